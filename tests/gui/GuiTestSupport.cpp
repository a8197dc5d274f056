#include "GuiTestSupport.h"

#include "core/Globals.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace orl::test {
namespace {

// One QApplication for the whole program; every dialog answers without an operator.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        orl::gui::setUnattended(true);
    }
    void TearDown() override
    {
        // Dialogs made on first use live as long as the program; the application is left to the process end.
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

TempHome::TempHome()
{
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("LOG"));
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    Globals& g = globals();
    g.programDir = m_dir.path();
    g.iniPath = m_dir.filePath(QStringLiteral("Orlune.INI"));
    g.logPath = m_dir.filePath(QStringLiteral("Orlune.LOG"));
    g.errPath = m_dir.filePath(QStringLiteral("Orlune.ERR"));
}

TempHome::~TempHome()
{
    if (m_oldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
}

} // namespace orl::test
