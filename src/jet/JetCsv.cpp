// CSV export/import and text-to-value conversion.
#include "jet/JetCsv.h"
#include "jet/JetInternal.h"

#include <cmath>
#include <cstdlib>

namespace orl::jet {

namespace {

std::string csvField(const std::string& s, bool alwaysQuote)
{
    if (!alwaysQuote && s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string r = "\"";
    for (char c : s) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

struct CsvField {
    std::string text;
    bool quoted = false;
};

// Splits CSV text into records of fields (RFC 4180: quotes, doubled quotes, line breaks inside quotes).
std::vector<std::vector<CsvField>> parseCsv(const std::string& s)
{
    std::vector<std::vector<CsvField>> rows;
    std::vector<CsvField> row;
    CsvField f;
    size_t i = 0;
    if (s.size() >= 3 && uint8_t(s[0]) == 0xEF && uint8_t(s[1]) == 0xBB && uint8_t(s[2]) == 0xBF)
        i = 3;
    bool inQuotes = false, any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        any = true;
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    f.text += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                f.text += c;
            }
        } else if (c == '"') {
            inQuotes = true;
            f.quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(f));
            f = {};
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            row.push_back(std::move(f));
            f = {};
            rows.push_back(std::move(row));
            row.clear();
            any = false;
        } else {
            f.text += c;
        }
    }
    if (any) {
        row.push_back(std::move(f));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

bool parseValue(const Column& c, const std::string& text, Value& out, std::string* error)
{
    try {
        switch (c.type) {
        case ColType::Binary:
        case ColType::Ole: {
            // Hexadecimal digits, two per byte; an empty field of a binary column is an empty value, not NULL.
            if (text.size() % 2)
                throw JetError("'" + text + "' is not hexadecimal bytes (column " + c.name + ")");
            std::string bytes;
            for (size_t i = 0; i < text.size(); i += 2) {
                const auto nib = [&](char h) {
                    if (!std::isxdigit(static_cast<unsigned char>(h)))
                        throw JetError("'" + text + "' is not hexadecimal bytes (column " + c.name + ")");
                    return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
                };
                bytes.push_back(char(nib(text[i]) * 16 + nib(text[i + 1])));
            }
            out = Value::binary(bytes);
            return true;
        }
        case ColType::Guid: {
            Value g = Value::str(text);
            g.kind = Value::Kind::Guid;
            out = coerceValue(c, g);
            return true;
        }
        default:
            out = coerceValue(c, Value::str(text));
            return true;
        }
    } catch (const JetError& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

bool exportCsv(Database& db, const Table& t, std::ostream& out, std::string* error)
{
    std::string line;
    for (size_t i = 0; i < t.columns.size(); ++i)
        line += (i ? "," : "") + csvField(t.columns[i].name, false);
    out << line << "\n";
    return db.readRows(t, [&](const std::vector<Value>& row) {
        std::string l;
        for (size_t i = 0; i < row.size(); ++i) {
            if (i)
                l += ',';
            // An empty text or binary value is "" so that it reads back apart from NULL (an empty field).
            const ColType ty = t.columns[i].type;
            const bool quoteEmpty = ty == ColType::Text || ty == ColType::Memo || ty == ColType::Binary
                                    || ty == ColType::Ole;
            if (!row[i].isNull())
                l += csvField(row[i].toString(), quoteEmpty && row[i].text.empty());
        }
        out << l << "\n";
        return bool(out);
    }, error);
}

bool importCsv(Database& db, const std::string& tableName, const std::string& csv, int64_t* rows, std::string* error)
{
    // A copy: the first insert may re-read the file (another writer changed it) and rebuild the table list.
    const std::string table = tableName;
    const Table* found = db.table(table);
    if (!found) {
        if (error)
            *error = "no table " + table;
        return false;
    }
    const Table copy = *found;
    const Table* t = &copy;
    const auto records = parseCsv(csv);
    if (records.empty()) {
        if (error)
            *error = "the CSV file is empty (a header line of column names is needed)";
        return false;
    }
    std::vector<int> map;
    for (const auto& h : records[0]) {
        const int ci = t->columnIndex(h.text);
        if (ci < 0) {
            if (error)
                *error = "table " + t->name + " has no column " + h.text;
            return false;
        }
        map.push_back(ci);
    }
    int64_t n = 0;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& rec = records[r];
        if (rec.size() == 1 && rec[0].text.empty() && !rec[0].quoted)
            continue; // blank line
        if (rec.size() != map.size()) {
            if (error)
                *error = "line " + std::to_string(r + 1) + ": " + std::to_string(rec.size()) + " fields, "
                         + std::to_string(map.size()) + " expected";
            return false;
        }
        std::vector<Value> values(t->columns.size());
        for (size_t k = 0; k < rec.size(); ++k) {
            const Column& c = t->columns[size_t(map[k])];
            if (rec[k].text.empty() && !rec[k].quoted)
                continue;
            std::string why;
            if (!parseValue(c, rec[k].text, values[size_t(map[k])], &why)) {
                if (error)
                    *error = "line " + std::to_string(r + 1) + ": " + why;
                return false;
            }
        }
        if (!db.insertRow(t->name, values, error))
            return false;
        ++n;
    }
    if (rows)
        *rows = n;
    return true;
}

} // namespace orl::jet
