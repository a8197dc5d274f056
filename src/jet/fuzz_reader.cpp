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
    return 0;
}
