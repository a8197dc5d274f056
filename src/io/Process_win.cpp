#include "io/Process.h"

#include <QProcess>

#include <windows.h>

namespace orl::detail {

void applyWindowStyle(QProcess& process, int windowStyle)
{
    // The style values are the SW_ codes 0–6 (SW_HIDE … SW_SHOWMINNOACTIVE).
    process.setCreateProcessArgumentsModifier([windowStyle](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = static_cast<WORD>(windowStyle);
    });
}

} // namespace orl::detail
