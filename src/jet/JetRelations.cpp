// Relationships with referential integrity (MSysRelationships), kept as Access keeps them: a row whose parent is
// missing is refused, and deleting a parent row deletes its child rows (cascading) or is refused.
#include "jet/JetImpl.h"

namespace orl::jet {

namespace {

// Builds the relationship list from MSysRelationships, which holds one row per column pair. Rows
// are grouped into one Relationship by name, child and parent, compared without case, and the
// column pairs are kept in icolumn order. A missing table, or any of the five required name
// columns missing, gives an empty list.
std::vector<Relationship> loadRelationships(const Database& db)
{
    std::vector<Relationship> out;
    const Table* t = db.table("MSysRelationships");
    if (!t)
        return out;
    // Absent columns give -1. grbit and icolumn are optional: without them the flags are 0 and
    // every row has order 0.
    const int cName = t->columnIndex("szRelationship"), cChild = t->columnIndex("szObject"),
              cCol = t->columnIndex("szColumn"), cParent = t->columnIndex("szReferencedObject"),
              cPCol = t->columnIndex("szReferencedColumn"), cFlags = t->columnIndex("grbit"),
              cOrder = t->columnIndex("icolumn");
    if (cName < 0 || cChild < 0 || cCol < 0 || cParent < 0 || cPCol < 0)
        return out;
    // Each decoded row is paired with its icolumn value so that the pairs can be sorted before
    // grouping.
    std::vector<std::pair<int64_t, std::vector<Value>>> rows;
    Database::Impl::forEachRow(db, *t, [&](uint32_t, int, const uint8_t* r, size_t n) {
        auto v = Database::Impl::decodeRow(db, *t, r, n);
        rows.push_back({cOrder >= 0 ? v[size_t(cOrder)].i : 0, std::move(v)});
        return true;
    });
    // stable_sort keeps file order among equal icolumn values, for example when icolumn is absent
    // and every key is 0.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, v] : rows) {
        const auto text = [&](int c) { return v[size_t(c)].isNull() ? std::string() : v[size_t(c)].text; };
        // A row lacking any table or column name is skipped, so no relationship gets half a column
        // pair.
        if (text(cChild).empty() || text(cParent).empty() || text(cCol).empty() || text(cPCol).empty())
            continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const Relationship& r) {
            return iequals(r.name, text(cName)) && iequals(r.child, text(cChild)) && iequals(r.parent, text(cParent));
        });
        // The first row of a relationship creates it and supplies its grbit flags; later rows only
        // add column pairs.
        if (it == out.end()) {
            out.push_back({text(cName), text(cChild), text(cParent), {}, cFlags >= 0 ? v[size_t(cFlags)].i : 0});
            it = out.end() - 1;
        }
        it->columns.push_back({text(cCol), text(cPCol)});
    }
    return out;
}

// Compares one key part through the text forms of the two values. If either side is Text, case is
// ignored, so "abc" matches "ABC"; otherwise the text forms must be equal exactly.
bool sameKeyPart(const Value& a, const Value& b)
{
    if (a.kind == Value::Kind::Text || b.kind == Value::Kind::Text)
        return iequals(a.toString(), b.toString()); // Access compares text keys without regard to case
    return a.toString() == b.toString();
}

/// Column positions of a relationship's columns in the child and the parent table.
void columnsOf(const Relationship& r, const Table& child, const Table& parent, std::vector<int>& cc,
               std::vector<int>& pc)
{
    // cc and pc are appended in the order of r.columns, so cc[k] and pc[k] always describe the
    // same pair. A name found in neither table throws.
    for (const auto& [c, p] : r.columns) {
        cc.push_back(child.columnIndex(c));
        pc.push_back(parent.columnIndex(p));
        if (cc.back() < 0 || pc.back() < 0)
            throw JetError("relationship " + r.name + " names a column that does not exist (" + c + " / " + p + ")");
    }
}

// Decodes every row of t into memory before the caller looks at any of them.
std::vector<std::vector<Value>> allRows(const Database& db, const Table& t)
{
    std::vector<std::vector<Value>> rows;
    Database::Impl::forEachRow(db, t, [&](uint32_t, int, const uint8_t* r, size_t n) {
        rows.push_back(Database::Impl::decodeRow(db, t, r, n));
        return true;
    });
    return rows;
}

} // namespace

// Loads the relationships once per Database and keeps them in m_relations; the returned reference
// lasts as long as that cache.
const std::vector<Relationship>& Database::Impl::relationships(Database& db)
{
    if (!db.m_relations)
        db.m_relations = std::make_unique<RelationCache>(RelationCache{loadRelationships(db)});
    return db.m_relations->list;
}

// True when at least one enforced relationship names this table as its child, compared without
// case.
bool Database::Impl::hasParents(Database& db, const Table& child)
{
    for (const Relationship& r : relationships(db))
        if (r.enforced() && iequals(r.child, child.name))
            return true;
    return false;
}

// Throws unless every enforced relationship with this table as child finds a parent row whose key
// columns equal the row's key values.
void Database::Impl::checkParentsExist(Database& db, const Table& child, const std::vector<Value>& row)
{
    for (const Relationship& r : relationships(db)) {
        if (!r.enforced() || !iequals(r.child, child.name))
            continue;
        const Table* parent = db.table(r.parent);
        if (!parent)
            throw JetError("relationship " + r.name + " refers to a missing table " + r.parent);
        std::vector<int> cc, pc;
        columnsOf(r, child, *parent, cc, pc);
        std::vector<Value> key;
        bool anyNull = false;
        // Each key value is first passed through coerceValue for the child column, the same step
        // encodeRow applies before writing.
        for (int c : cc) {
            key.push_back(coerceValue(child.columns[size_t(c)], row[size_t(c)]));
            anyNull = anyNull || key.back().isNull();
        }
        if (anyNull)
            continue; // a row without a parent key is allowed, as in Access
        bool found = false;
        // A linear scan of the parent table. Returning !found ends the scan at the first row whose
        // key parts all match.
        forEachRow(db, *parent, [&](uint32_t, int, const uint8_t* p, size_t n) {
            const auto v = decodeRow(db, *parent, p, n);
            bool same = true;
            for (size_t k = 0; k < pc.size() && same; ++k)
                same = sameKeyPart(v[size_t(pc[k])], key[k]);
            found = same;
            return !found;
        });
        if (!found) {
            // The message lists the child key columns, for example "CustomerID = 7, Region =
            // North".
            std::string shown;
            for (size_t k = 0; k < key.size(); ++k)
                shown += (k ? ", " : "") + r.columns[k].first + " = " + key[k].toString();
            throw JetError("table " + child.name + ": no row in " + r.parent + " has " + shown + " (relationship "
                           + r.name + " requires one)");
        }
    }
}

// Applies a delete of rows from parentName to its child tables; deleted holds the decoded parent
// rows. A restricting relationship throws if any child row refers to those rows. A cascading one
// deletes the referring rows through deleteRowsAt, passing depth + 1.
void Database::Impl::deleteChildren(Database& db, const std::string& parentName,
                                    const std::vector<std::vector<Value>>& deleted, int depth)
{
    if (deleted.empty())
        return;
    // Bounds how deeply cascades may nest.
    if (depth > 16)
        throw JetError("relationships of " + parentName + " cascade too deep");
    const std::vector<Relationship> relations = relationships(db); // a copy: deletes below may reload
    for (const Relationship& r : relations) {
        if (!r.enforced() || !iequals(r.parent, parentName))
            continue;
        if (iequals(r.child, r.parent))
            throw JetError("table " + parentName + " is related to itself (relationship " + r.name
                           + "); deleting from it is not supported");
        // A relationship whose tables are gone is skipped here, whereas checkParentsExist throws
        // for a missing parent.
        const Table* childT = db.table(r.child);
        const Table* parentT = db.table(r.parent);
        if (!childT || !parentT)
            continue;
        // Copies the table definition, so the code below holds no pointer into db across
        // deleteRowsAt.
        const Table child = *childT;
        std::vector<int> cc, pc;
        columnsOf(r, child, *parentT, cc, pc);
        // A child row refers to the deleted rows when every key part is non-null and matches the
        // paired parent column of some deleted row. A row with any null key part never matches.
        const auto refers = [&](const std::vector<Value>& row) {
            for (const auto& gone : deleted) {
                bool same = true;
                for (size_t k = 0; k < cc.size() && same; ++k)
                    same = !row[size_t(cc[k])].isNull() && sameKeyPart(row[size_t(cc[k])], gone[size_t(pc[k])]);
                if (same)
                    return true;
            }
            return false;
        };
        // Without cascade, a single referring child row refuses the whole delete.
        if (!r.cascadeDelete()) {
            for (const auto& row : allRows(db, child))
                if (refers(row))
                    throw JetError("rows of " + r.child + " refer to the rows to delete from " + parentName
                                   + " (relationship " + r.name + "); delete them first");
            continue;
        }
        // n and why receive the count and the failure reason; a failed cascade is turned into a
        // JetError carrying that reason.
        int64_t n = 0;
        std::string why;
        if (!db.deleteRowsAt(child.name, refers, &n, &why, depth + 1))
            throw JetError(why);
    }
}

} // namespace orl::jet
