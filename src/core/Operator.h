#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace orl {

/// One row of a pick list: the cells shown, left to right.
using PickRow = QStringList;

/// Every question the program asks the operator goes through this interface.
/// The window answers with dialogs, the headless front end with defaults and log lines,
/// and tests with scripted answers.
class Operator {
public:
    virtual ~Operator() = default;

    /// Confirmation dialog. Returns the index of the chosen button (0 = first), -1 when closed without choice.
    virtual int confirm(const QString& text, const QString& title, const QStringList& buttons) = 0;
    /// Calendar. `preset` is the day shown first; nullopt on cancel.
    virtual std::optional<QDate> pickDate(const QString& title, std::optional<QDate> preset) = 0;
    /// Pick list with column headers; returns the row index, nullopt on cancel.
    virtual std::optional<int> pickList(const QString& title, const QStringList& headers,
                                        const QList<PickRow>& rows) = 0;
    /// Keypad input; nullopt on cancel.
    virtual std::optional<QString> input(const QString& prompt, const QString& defaultValue, bool numeric) = 0;
    /// Message window that closes by itself after `seconds` (0 = waits for the operator).
    virtual void message(const QString& text, int seconds) = 0;
    /// Message window that stays above every other window and beeps while it waits.
    virtual void topMessage(const QString& text, int seconds) { message(text, seconds); }
    /// Modal warning box (error-log alerts and warnings of the start steps).
    virtual void alert(const QString& title, const QString& text) = 0;
    virtual void beep() = 0;
};

/// Answers without waiting: first button, preset day, first row, default value.
/// Every question's text goes to the program log and stderr.
class HeadlessOperator : public Operator {
public:
    int confirm(const QString& text, const QString& title, const QStringList& buttons) override;
    std::optional<QDate> pickDate(const QString& title, std::optional<QDate> preset) override;
    std::optional<int> pickList(const QString& title, const QStringList& headers, const QList<PickRow>& rows) override;
    std::optional<QString> input(const QString& prompt, const QString& defaultValue, bool numeric) override;
    void message(const QString& text, int seconds) override;
    void alert(const QString& title, const QString& text) override;
    void beep() override {}
};

/// The process-wide operator; headless until a front end installs its own.
Operator& op();
void setOperator(Operator* o);

} // namespace orl
