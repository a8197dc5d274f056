// Orlune's own reader/writer of Access (Jet 4) database files. Pure C++: no Qt, so it can be fuzzed and
// used by the small orlune-mdb tool.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orl::jet {

class WriterLock;
class PageStore;
struct RelationCache;

/// What identifies a file's content on disk: it changes with every commit (each commit is a new file).
struct FileStamp {
    uint64_t id = 0, size = 0, mtime = 0;
    bool operator==(const FileStamp& o) const { return id == o.id && size == o.size && mtime == o.mtime; }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

enum class ColType : uint8_t {
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    Long = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

/// Name of a column type as the tools print it ("Text", "Long Integer" ...).
std::string typeName(ColType t);

/// One cell. Text is UTF-8; Currency holds the value × 10,000; Decimal holds its value as plain decimal text;
/// DateTime holds days since 1899-12-30 (the stored double); Binary holds raw bytes in `text`.
struct Value {
    enum class Kind { Null, Bool, Int, Double, Currency, Decimal, DateTime, Text, Binary, Guid };
    Kind kind = Kind::Null;
    bool b = false;
    int64_t i = 0;
    double d = 0;
    std::string text;

    static Value null() { return {}; }
    static Value boolean(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
    static Value integer(int64_t v) { Value x; x.kind = Kind::Int; x.i = v; return x; }
    static Value real(double v) { Value x; x.kind = Kind::Double; x.d = v; return x; }
    static Value currency(int64_t scaled) { Value x; x.kind = Kind::Currency; x.i = scaled; return x; }
    static Value decimal(std::string v) { Value x; x.kind = Kind::Decimal; x.text = std::move(v); return x; }
    static Value dateTime(double oleDays) { Value x; x.kind = Kind::DateTime; x.d = oleDays; return x; }
    static Value str(std::string v) { Value x; x.kind = Kind::Text; x.text = std::move(v); return x; }
    static Value binary(std::string bytes) { Value x; x.kind = Kind::Binary; x.text = std::move(bytes); return x; }
    bool isNull() const { return kind == Kind::Null; }
    /// Text form as mdb-export writes it (dates "MM/DD/YY hh:mm:ss" are not used: ISO "YYYY-MM-DD hh:mm:ss").
    std::string toString() const;
    /// Numeric value of numbers, booleans and dates; 0 for text that is no number.
    double toDouble() const;
};

/// Calendar helpers for the stored date doubles (the OLE convention, negative days before 1899-12-30).
double toOleDate(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
void fromOleDate(double v, int& year, int& month, int& day, int& hour, int& minute, int& second);

struct Column {
    std::string name;
    ColType type = ColType::Text;
    uint16_t number = 0;     ///< column number (null mask bit)
    uint16_t varIndex = 0;   ///< position among variable columns
    uint16_t fixedOffset = 0;
    uint16_t length = 0;     ///< bytes (text: 2 per character)
    uint8_t flags = 0;       ///< 0x01 fixed, 0x04 AutoNumber
    uint8_t extFlags = 0;    ///< 0x01 compressed Unicode
    uint8_t precision = 0;
    uint8_t scale = 0;
    uint32_t lvOwnedMap = 0; ///< memo/OLE: row pointer of the map of its long-value pages (0 when none)
    uint32_t lvFreeMap = 0;
    bool isFixed() const { return flags & 0x01; }
    bool isAutoNumber() const { return flags & 0x04; }
};

struct RealIndex {
    int number = 0;
    std::vector<std::pair<uint16_t, bool>> columns; ///< column number, ascending
    uint32_t usageMap = 0;   ///< row pointer (row << 24 | page) of the index's page map
    uint32_t rootPage = 0;
    uint8_t flags = 0;       ///< 0x01 unique, 0x02 ignore nulls, 0x08 required
    size_t blockPos = 0;     ///< where its definition block starts in the table definition
    size_t countPos = 0;     ///< where its unique-key count is kept in the table definition
};

struct LogicalIndex {
    std::string name;
    int number = 0;
    int realIndex = 0;
    uint8_t type = 0;        ///< 1 primary key, 2 foreign key
};

struct Table {
    std::string name;
    uint32_t tdefPage = 0;
    bool system = false;
    uint32_t rowCount = 0;
    uint32_t autoNumber = 0;
    std::vector<Column> columns;     ///< in definition order
    std::vector<RealIndex> realIndexes;
    std::vector<LogicalIndex> logicalIndexes;
    uint32_t ownedMap = 0;   ///< row pointer of the owned-pages map
    uint32_t freeMap = 0;    ///< row pointer of the free-space map
    int columnIndex(std::string_view name) const; ///< -1 when missing; letter case ignored
};

/// A column of a table to create. `size` is the character count of Text, precision for Numeric.
struct ColumnSpec {
    std::string name;
    ColType type = ColType::Text;
    int size = 50;
    bool autoNumber = false;
    int scale = 0;
};

struct TableSpec {
    std::string name;
    std::vector<ColumnSpec> columns;
};

/// An open database file. Pages are read from the file as they are needed (a small cache keeps the recent ones);
/// changed and new pages are kept in memory and reach the file only through commit(), which writes the new content
/// beside the file (unchanged pages copied from the old one) and moves it over the old one, so that other readers, a crash or a full
/// disk only ever see the previous or the new file. The first change after a commit takes the writer lock (the
/// ".ldb" lock file Access uses) and reads the file again if another writer changed it; commit() or rollback()
/// gives the lock back. A second writer waits for it (lockWaitMs), then fails with a clear message.
/// Every method catches its own failures and reports them through the error text; a refused change drops every
/// uncommitted change (the file is read again), so callers commit what they want to keep first.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Opens an existing file.
    static std::unique_ptr<Database> open(const std::string& path, std::string* error, bool readOnly = false);
    /// Reads a database from memory (no file behind it; commit() fails). For tools and fuzzing.
    static std::unique_ptr<Database> fromBytes(std::vector<uint8_t> bytes, std::string* error);
    /// Creates a new empty database (system catalog only) with the given tables and writes it to `path`.
    static std::unique_ptr<Database> create(const std::string& path, const std::vector<TableSpec>& tables,
                                            std::string* error);

    const std::string& path() const { return m_path; }
    /// Names of the user tables, in catalog order.
    std::vector<std::string> tableNames(bool withSystem = false) const;
    /// The table by name, letter case ignored; nullptr when missing.
    const Table* table(std::string_view name) const;

    /// Calls `row` for every live row of the table, in storage order; the callback returns false to stop.
    bool readRows(const Table& t, const std::function<bool(const std::vector<Value>&)>& row, std::string* error);

    /// Inserts one row (values by column position; missing trailing values are NULL). AutoNumber columns
    /// given NULL get the next number, which lastIdentity() then reports. A row whose parent row (an enforced
    /// relationship) is missing is refused.
    bool insertRow(const std::string& table, const std::vector<Value>& values, std::string* error);
    /// The AutoNumber assigned by the last insert (0 when that table has none), as "SELECT @@IDENTITY" gives it.
    int64_t lastIdentity() const { return m_lastIdentity; }
    /// Deletes the rows for which `match` is true (every row when it is empty); the count goes to `deleted`.
    /// Child rows in a cascading relationship go with them; other enforced relationships refuse the delete.
    bool deleteRows(const std::string& table, const std::function<bool(const std::vector<Value>&)>& match,
                    int64_t* deleted, std::string* error);
    /// Adds a table to the database.
    bool createTable(const TableSpec& tableDef, std::string* error);

    /// Writes the changes since the last commit to the file. On failure the file keeps its previous content
    /// and the in-memory state is reloaded from it.
    bool commit(std::string* error);
    /// Drops uncommitted changes.
    bool rollback(std::string* error);
    bool hasChanges() const;
    /// True when another writer has replaced the file since it was read here.
    bool changedOnDisk() const;
    /// Reads the file again (only without uncommitted changes).
    bool reload(std::string* error);
    /// How long a change waits for another writer to finish (milliseconds).
    void setLockWait(int ms) { m_lockWaitMs = ms; }

    /// The page count of the file.
    uint32_t pageCount() const;
    static constexpr size_t kPageSize = 4096;

    // Internals, public for the engine's own helpers.
    struct Impl;

private:
    Database();
    bool load(std::string* error);
    /// Opens the file for reading its pages (the table list is kept).
    bool openPages(std::string* error);
    bool deleteRowsAt(const std::string& table, const std::function<bool(const std::vector<Value>&)>& match,
                      int64_t* deleted, std::string* error, int depth);
    bool loadCatalog(std::string* error);

    std::string m_path;
    bool m_readOnly = false;
    std::unique_ptr<WriterLock> m_lock;
    FileStamp m_stamp;
    int m_lockWaitMs = 5000;
    std::unique_ptr<PageStore> m_pages;
    std::unique_ptr<RelationCache> m_relations; ///< relationships as last read (reset when they may change)
    std::vector<Table> m_tables;
    int64_t m_lastIdentity = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_insertPage; ///< table definition page -> page taking new rows
    std::vector<std::pair<uint32_t, uint32_t>> m_lvalPage;   ///< table definition page -> page taking memo rows
    friend struct Impl;
};

/// The table layouts of the two upload data file templates.
std::vector<TableSpec> entryTemplate();
std::vector<TableSpec> rq3ProtoTemplate();

} // namespace orl::jet
