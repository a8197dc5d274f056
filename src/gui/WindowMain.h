#pragma once

class QApplication;

namespace orl::gui {

/// Opens the main window and runs until the operator exits. The start-up globals must be set (InitGlobal);
/// this installs the dialog operator, loads the settings, enters the off-line state, arms the 50-second
/// automatic start and runs the event loop. Returns the event loop's exit code.
int runWindow(QApplication& app);

} // namespace orl::gui
