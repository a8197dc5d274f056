// libFuzzer target: any bytes given to the reader must give a database or an error, never a crash.
#include "jet/JetDatabase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto db = orl::jet::Database::fromBytes(std::vector<uint8_t>(data, data + size), &error);
    if (!db)
        return 0;
    for (const auto& name : db->tableNames(true)) {
        const orl::jet::Table* t = db->table(name);
        size_t n = 0;
        db->readRows(*t, [&](const std::vector<orl::jet::Value>& row) {
            for (const auto& v : row)
                n += v.toString().size();
            return n < (1u << 24);
        }, &error);
    }
    // Writing into a damaged file must fail cleanly too (in memory only: no file behind this database).
    const auto names = db->tableNames();
    if (!names.empty() && size > 0 && (data[size - 1] & 1)) {
        const orl::jet::Table* t = db->table(names.front());
        std::vector<orl::jet::Value> row(t->columns.size());
        if (!row.empty())
            row[0] = orl::jet::Value::str("12");
        db->insertRow(names.front(), row, &error);
        int64_t n = 0;
        if (db->table(names.front()))
            db->deleteRows(names.front(), {}, &n, &error);
    }
    return 0;
}
