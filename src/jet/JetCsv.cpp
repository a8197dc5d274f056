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

bool parseInt(const std::string& t, int64_t& v)
{
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long x = std::strtoll(t.c_str(), &end, 10);
    if (errno == 0 && *end == 0) {
        v = x;
        return true;
    }
    const double d = std::strtod(t.c_str(), &end);
    if (*end != 0 || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18)
        return false;
    v = int64_t(d);
    return true;
}

// Decimal text to an integer scaled by 10^scale, exactly; false on overflow or junk.
bool parseScaled(const std::string& t0, int scale, __int128& out)
{
    std::string t = t0;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    __int128 v = 0;
    int frac = -1, digits = 0;
    bool roundUp = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        ++digits;
        if (frac >= 0) {
            if (frac == scale) {
                if (frac == scale && !roundUp && c >= '5')
                    roundUp = true;
                continue;
            }
            ++frac;
        }
        v = v * 10 + (c - '0');
        if (v > (__int128(1) << 100))
            return false;
    }
    if (digits == 0)
        return false;
    for (int k = frac < 0 ? 0 : frac; k < scale; ++k)
        v *= 10;
    if (roundUp)
        ++v;
    out = neg ? -v : v;
    return true;
}

} // namespace

bool parseValue(const Column& c, const std::string& text, Value& out, std::string* error)
{
    auto bad = [&]() {
        if (error)
            *error = "value '" + text + "' does not fit column " + c.name + " (" + typeName(c.type) + ")";
        return false;
    };
    switch (c.type) {
    case ColType::Bool: {
        const std::string l = lower(text);
        if (l == "1" || l == "-1" || l == "true" || l == "yes" || l == "y")
            out = Value::boolean(true);
        else if (l == "0" || l == "false" || l == "no" || l == "n" || l.empty())
            out = Value::boolean(false);
        else
            return bad();
        return true;
    }
    case ColType::Byte:
    case ColType::Int:
    case ColType::Long: {
        int64_t v;
        if (!parseInt(text, v))
            return bad();
        out = Value::integer(v);
        return true;
    }
    case ColType::Money: {
        __int128 v;
        if (!parseScaled(text, 4, v) || v > INT64_MAX || v < INT64_MIN)
            return bad();
        out = Value::currency(int64_t(v));
        return true;
    }
    case ColType::Numeric: {
        __int128 v;
        if (!parseScaled(text, c.scale, v))
            return bad();
        out = Value::decimal(text);
        return true;
    }
    case ColType::Float:
    case ColType::Double: {
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0)
            return bad();
        out = Value::real(d);
        return true;
    }
    case ColType::DateTime: {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        char sep1 = 0, sep2 = 0;
        const int n = std::sscanf(text.c_str(), "%d%c%d%c%d %d:%d:%d", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s);
        if (n < 5 || (sep1 != '-' && sep1 != '/') || sep2 != sep1 || mo < 1 || mo > 12 || d < 1 || d > 31
            || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || y < 100 || y > 9999)
            return bad();
        out = Value::dateTime(toOleDate(y, mo, d, h, mi, s));
        return true;
    }
    case ColType::Binary:
    case ColType::Ole: {
        if (text.size() % 2)
            return bad();
        std::string bytes;
        for (size_t i = 0; i < text.size(); i += 2) {
            char* end = nullptr;
            const std::string two = text.substr(i, 2);
            const long b = std::strtol(two.c_str(), &end, 16);
            if (*end != 0)
                return bad();
            bytes.push_back(char(b));
        }
        out = Value::binary(bytes);
        return true;
    }
    case ColType::Guid:
        out = Value::str(text);
        out.kind = Value::Kind::Guid;
        return true;
    case ColType::Text:
    case ColType::Memo:
        out = Value::str(text);
        return true;
    }
    return bad();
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
            const bool isText = t.columns[i].type == ColType::Text || t.columns[i].type == ColType::Memo;
            if (!row[i].isNull())
                l += csvField(row[i].toString(), isText && row[i].text.empty());
        }
        out << l << "\n";
        return bool(out);
    }, error);
}

bool importCsv(Database& db, const std::string& table, const std::string& csv, int64_t* rows, std::string* error)
{
    const Table* t = db.table(table);
    if (!t) {
        if (error)
            *error = "no table " + table;
        return false;
    }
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
