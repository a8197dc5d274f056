// CSV export/import and text-to-value conversion.
#include "jet/JetCsv.h"
#include "jet/JetInternal.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

namespace orl::jet {

namespace {

// Returns s unchanged unless it holds a comma, quote, CR or LF, or alwaysQuote is set. Otherwise
// it wraps s in quotes and doubles each inner quote, so a"b becomes "a""b". With alwaysQuote, an
// empty string becomes "".
std::string csvField(const std::string& s, bool alwaysQuote)
{
    if (!alwaysQuote && s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string r = "\"";
    for (char c : s) {
        // Each quote is doubled, and CsvReader turns a doubled quote back into one.
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

// Both an empty quoted field and an empty unquoted one have empty text. The quoted flag is what
// lets importCsv tell "" (an empty value) from an empty field (NULL).
struct CsvField {
    std::string text;
    bool quoted = false;
};

// Reads CSV records one at a time (RFC 4180: quotes, doubled quotes, line breaks inside quotes), so that a large
// file is never held whole.
class CsvReader {
public:
    // Only a reference to the stream is kept, so the stream must outlive the reader.
    explicit CsvReader(std::istream& in)
        : m_in(in)
    {
    }

    /// The next record; false at the end of the input.
    bool next(std::vector<CsvField>& rec)
    {
        rec.clear();
        // A UTF-8 byte order mark is skipped once, and only before the first record.
        if (m_first) {
            m_first = false;
            if (peek() == char(0xEF)) {
                get();
                if (peek() == char(0xBB)) {
                    get();
                    if (peek() == char(0xBF))
                        get();
                }
            }
        }
        // Returns false only when no byte is left. A last line with no line break still yields a
        // record through the end-of-input branch below.
        if (peek() == EOF)
            return false;
        CsvField f;
        bool inQuotes = false;
        for (;;) {
            const int c = get();
            // End of input ends the current record as it stands, even inside an unclosed quoted
            // section.
            if (c == EOF) {
                rec.push_back(std::move(f));
                return true;
            }
            if (inQuotes) {
                if (c == '"') {
                    // Inside quotes, "" adds one literal quote and a lone quote closes the
                    // section. Characters after the closing quote still join the same field, so
                    // "ab"c gives abc.
                    if (peek() == '"') {
                        f.text += '"';
                        get();
                    } else {
                        inQuotes = false;
                    }
                } else {
                    f.text += char(c);
                }
            } else if (c == '"') {
                inQuotes = true;
                f.quoted = true;
            } else if (c == ',') {
                rec.push_back(std::move(f));
                f = {};
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && peek() == '\n')
                    get();
                rec.push_back(std::move(f));
                return true;
            } else {
                f.text += char(c);
            }
        }
    }

private:
    // Bytes are returned as 0..255 through unsigned char, so a 0xFF byte is never mistaken for EOF
    // (-1).
    int peek()
    {
        if (m_pos == m_len && !fill())
            return EOF;
        return static_cast<unsigned char>(m_buf[m_pos]);
    }
    int get()
    {
        if (m_pos == m_len && !fill())
            return EOF;
        return static_cast<unsigned char>(m_buf[m_pos++]);
    }
    // A short read at the end of the stream still supplies the gcount() bytes it got. fill()
    // returns false only when nothing more could be read.
    bool fill()
    {
        m_in.read(m_buf, sizeof m_buf);
        m_len = size_t(m_in.gcount());
        m_pos = 0;
        return m_len > 0;
    }

    std::istream& m_in;
    char m_buf[65536];
    size_t m_pos = 0, m_len = 0;
    bool m_first = true;
};

} // namespace

// Any conversion failure is thrown as a JetError and turned here into false plus its message.
// Binary and OLE columns are parsed as hexadecimal. Guid text is tagged with the Guid kind, and
// every other type goes to coerceValue as plain text.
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
                    // h | 0x20 lowercases a letter, so 'A' and 'a' both give 10. Example: "0F"
                    // gives 0 * 16 + 15 = 15.
                    return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
                };
                bytes.push_back(char(nib(text[i]) * 16 + nib(text[i + 1])));
            }
            out = Value::binary(bytes);
            return true;
        }
        case ColType::Guid: {
            // The kind is set so that coerceValue receives a Guid-kind value rather than a plain
            // string.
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

// The header names are quoted only when needed. Rows then stream through readRows, and the result
// is readRows' result.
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
            // A NULL writes nothing between the commas, which importCsv reads back as NULL.
            if (!row[i].isNull())
                l += csvField(row[i].toString(), quoteEmpty && row[i].text.empty());
        }
        out << l << "\n";
        // A failed write returns false, which stops forEachRow before the next row.
        return bool(out);
    }, error);
}

bool importCsv(Database& db, const std::string& tableName, std::istream& in, int64_t* rows, std::string* error)
{
    // A copy: the first insert may re-read the file (another writer changed it) and rebuild the table list.
    const std::string table = tableName;
    // Lookup is case-insensitive.
    const Table* found = db.table(table);
    if (!found) {
        if (error)
            *error = "no table " + table;
        return false;
    }
    // The definition is copied as well, so t and its columns stay valid for the whole import.
    const Table copy = *found;
    const Table* t = &copy;
    CsvReader reader(in);
    std::vector<CsvField> rec;
    // A header record is required, even for a file with no data rows.
    if (!reader.next(rec)) {
        if (error)
            *error = "the CSV file is empty (a header line of column names is needed)";
        return false;
    }
    std::vector<int> map;
    // Each header field must name a column, matched case-insensitively, and the header may list
    // columns in any order or only some of them. map[k] is the table column index for field k.
    for (const auto& h : rec) {
        const int ci = t->columnIndex(h.text);
        if (ci < 0) {
            if (error)
                *error = "table " + t->name + " has no column " + h.text;
            return false;
        }
        map.push_back(ci);
    }
    int64_t n = 0;
    std::vector<Value> values;
    // line counts records, not physical lines, starting at 2 after the header. A quoted field with
    // line breaks makes later numbers fall behind the file's lines.
    for (size_t line = 2; reader.next(rec); ++line) {
        // A line holding only "" is one quoted field and is therefore not skipped.
        if (rec.size() == 1 && rec[0].text.empty() && !rec[0].quoted)
            continue; // blank line
        if (rec.size() != map.size()) {
            if (error)
                *error = "line " + std::to_string(line) + ": " + std::to_string(rec.size()) + " fields, "
                         + std::to_string(map.size()) + " expected";
            return false;
        }
        // Every row is reset to NULLs, so columns missing from the header and empty unquoted
        // fields stay NULL.
        values.assign(t->columns.size(), Value());
        for (size_t k = 0; k < rec.size(); ++k) {
            const Column& c = t->columns[size_t(map[k])];
            if (rec[k].text.empty() && !rec[k].quoted)
                continue;
            std::string why;
            if (!parseValue(c, rec[k].text, values[size_t(map[k])], &why)) {
                if (error)
                    *error = "line " + std::to_string(line) + ": " + why;
                return false;
            }
        }
        // Import stops at the first row that fails. Rows inserted before it are not removed here,
        // and *rows is left unset.
        if (!db.insertRow(t->name, values, error))
            return false;
        ++n;
    }
    if (rows)
        *rows = n;
    return true;
}

bool importCsv(Database& db, const std::string& table, const std::string& csv, int64_t* rows, std::string* error)
{
    // Wraps the text in a stream so both overloads share one parser.
    std::istringstream in(csv);
    return importCsv(db, table, in, rows, error);
}

} // namespace orl::jet
