/*
 * Connects the core operator interface to the touch-screen dialogs; each override forwards to the
 * matching dialog in the implementation file.
 */
#pragma once
#include "core/Operator.h"

namespace orl::gui {

/// Answers every operator question with the touch-screen dialogs.
class GuiOperator : public orl::Operator {
public:
    // Returns the dialog's choice index, where 0 means the first caption in buttons.
    int confirm(const QString& text, const QString& title, const QStringList& buttons) override;
    std::optional<QDate> pickDate(const QString& title, std::optional<QDate> preset) override;
    std::optional<int> pickList(const QString& title, const QStringList& headers, const QList<PickRow>& rows) override;
    std::optional<QString> input(const QString& prompt, const QString& defaultValue, bool numeric) override;
    void message(const QString& text, int seconds) override;
    void topMessage(const QString& text, int seconds) override;
    void alert(const QString& title, const QString& text) override;
    void beep() override;
};

} // namespace orl::gui
