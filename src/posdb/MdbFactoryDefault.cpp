#include "posdb/MdbFactory.h"

namespace orl {

// Stand-in until the Access engine's connection provides the real definition, which takes precedence.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((weak))
#endif
std::unique_ptr<Connection> openMdb(const QString& path, QString* error)
{
    Q_UNUSED(path);
    if (error)
        *error = QStringLiteral("無法連線到備份資料檔");
    return nullptr;
}

} // namespace orl
