/*
 * Builds two modal touch keypads, an alphanumeric one and a numeric one, each fetched through
 * instance() and created on first use. ShowInput2 sets the prompt, loads the default text, places
 * the pad at the bottom right and runs it. It copies the display into value only when the pad is
 * accepted. In the alphanumeric pad the display keeps focus, so a physical keyboard or card reader
 * types straight into it. In the numeric pad the display cannot take focus, and typed keys reach
 * the dialog's keyPressEvent instead.
 */
#include "gui/Keypads.h"

#include "gui/DialogHooks.h"
#include "gui/TouchUi.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orl::gui {
namespace {

// With CustomizeWindowHint and only WindowTitleHint, the window keeps its title bar but shows no
// close, minimise or maximise buttons. The pads are left through the 離開 button or the keyboard.
constexpr Qt::WindowFlags kNoTitleButtons = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

QLabel* statusPanel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumHeight(28);
    return l;
}

// Returns the first key whose caption matches exactly, or nullptr when none does. The backspace
// key has no caption and is never in the list, so backButton() is the only way to reach it.
QPushButton* findKey(const QList<QPushButton*>& keys, const QString& caption)
{
    for (QPushButton* b : keys) {
        if (b->text() == caption)
            return b;
    }
    return nullptr;
}

QLineEdit* bigDisplay(QWidget* parent, int pointSize)
{
    auto* d = new QLineEdit(parent);
    QFont f = d->font();
    f.setPointSize(pointSize);
    f.setBold(true);
    d->setFont(f);
    d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return d;
}

QPushButton* backspaceKey(QWidget* parent)
{
    QPushButton* b = touchButton(QString(), parent);
    b->setIcon(parent->style()->standardIcon(QStyle::SP_ArrowBack));
    b->setIconSize(QSize(32, 32));
    b->setObjectName(QStringLiteral("cmdBack"));
    return b;
}

} // namespace

// ---------------------------------------------------------------- frmANumKey

frmANumKey::frmANumKey(QWidget* parent)
    : QDialog(parent, kNoTitleButtons)
{
    setObjectName(QStringLiteral("frmANumKey"));
    setModal(true);

    m_display = bigDisplay(this, 24);
    m_display->setObjectName(QStringLiteral("txtDisplay"));

    auto* letters = new QGridLayout;
    QStringList signs;
    // The grid holds 26 letters and 4 signs, 30 keys in all. Each goes to row i/6 and column i%6,
    // which makes 5 rows of 6. For example, "Z" (index 25) lands at row 4, column 1, and "-"
    // (index 29) at row 4, column 5.
    for (char c = 'A'; c <= 'Z'; ++c)
        signs << QString(QLatin1Char(c));
    signs << QStringLiteral("%") << QStringLiteral("/") << QStringLiteral(".") << QStringLiteral("-");
    for (int i = 0; i < signs.size(); ++i) {
        QPushButton* b = touchButton(signs[i], this);
        // Each key's caption is captured by value, so every lambda appends its own text.
        connect(b, &QPushButton::clicked, this, [this, t = signs[i]]() { press(t); });
        letters->addWidget(b, i / 6, i % 6);
        m_keys << b;
    }

    auto* digits = new QGridLayout;
    // The empty slot in the last row leaves row 3, column 2 free for the backspace key added
    // below.
    const char* rows[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", "00", nullptr}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (!rows[r][c])
                continue;
            const QString t = QString::fromLatin1(rows[r][c]);
            QPushButton* b = touchButton(t, this, 20);
            connect(b, &QPushButton::clicked, this, [this, t]() { press(t); });
            digits->addWidget(b, r, c);
            m_keys << b;
        }
    }
    m_back = backspaceKey(this);
    connect(m_back, &QPushButton::clicked, this, [this]() {
        // On an empty display, size()-1 is -1, and left() with a negative count returns the whole
        // string, so the display stays empty.
        m_display->setText(m_display->text().left(m_display->text().size() - 1));
        // A touch key can take focus away from the display. refocus returns focus to the display
        // and puts the cursor at the end, so typed text and card reads keep appending.
        refocus();
    });
    digits->addWidget(m_back, 3, 2);
    m_leave = touchButton(QStringLiteral("離開"), this);
    connect(m_leave, &QPushButton::clicked, this, &QDialog::reject);
    m_clear = touchButton(QStringLiteral("清除"), this);
    connect(m_clear, &QPushButton::clicked, this, [this]() {
        m_display->clear();
        refocus();
    });
    m_ok = touchButton(QStringLiteral("確定"), this, 20);
    m_ok->setDefault(true);
    m_ok->setMinimumHeight(120);
    m_ok->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    digits->addWidget(m_leave, 0, 3);
    digits->addWidget(m_clear, 1, 3);
    // The OK key covers rows 2 and 3 of column 3, under the leave and clear keys.
    digits->addWidget(m_ok, 2, 3, 2, 1);
    // Enter on the display (physical keyboard) confirms through the default button.

    auto* right = new QVBoxLayout;
    right->addWidget(m_display);
    right->addLayout(digits);
    auto* top = new QHBoxLayout;
    top->addLayout(letters);
    top->addLayout(right);

    m_status = statusPanel(this);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_status);
}

QPushButton* frmANumKey::key(const QString& caption) const
{
    return findKey(m_keys, caption);
}

QString frmANumKey::statusText() const
{
    return m_status->text();
}

void frmANumKey::press(const QString& text)
{
    m_display->setText(m_display->text() + text);
    refocus();
}

void frmANumKey::refocus()
{
    m_display->setFocus();
    m_display->setCursorPosition(m_display->text().size());
}

QString frmANumKey::stripCardTrack(const QString& text)
{
    // Both markers are removed only when at least one character sits between them. For example,
    // ";1234?" becomes "1234", while ";?" and "1234" come back unchanged.
    if (text.size() > 2 && text.startsWith(u';') && text.endsWith(u'?'))
        return text.mid(1, text.size() - 2);
    return text;
}

bool frmANumKey::ShowInput2(QString& value, const QString& prompt, const QString& def)
{
    QFont f = m_display->font();
    f.setPointSize(24);
    m_display->setFont(f);
    // With an empty prompt, a fixed title is used and the status panel is cleared. Otherwise the
    // prompt becomes both the title and the status text.
    if (prompt.isEmpty()) {
        setWindowTitle(QStringLiteral("英文數字輸入視窗"));
        m_status->clear();
    } else {
        setWindowTitle(prompt);
        m_status->setText(prompt);
    }
    m_display->setText(def);
    PlaceBottomRight(this);
    refocus();
    // On rejection the method returns before value is written.
    if (execDialog(this) != QDialog::Accepted)
        return false;
    value = stripCardTrack(m_display->text());
    return true;
}

frmANumKey& frmANumKey::instance()
{
    // The QPointer becomes null if the pad is deleted, and the next call then builds a new one.
    // The pad has no parent, so it is a top-level window.
    static QPointer<frmANumKey> s;
    if (!s)
        s = new frmANumKey;
    return *s;
}

// ---------------------------------------------------------------- frmNumKey

frmNumKey::frmNumKey(QWidget* parent)
    : QDialog(parent, kNoTitleButtons)
{
    setObjectName(QStringLiteral("frmNumKey"));
    setModal(true);

    m_display = bigDisplay(this, 36);
    m_display->setObjectName(QStringLiteral("txtDisplay"));
    m_display->setReadOnly(true);
    // A read-only display that cannot take focus keeps the text from being edited directly. Key
    // presses that the focused button does not use go on to keyPressEvent.
    m_display->setFocusPolicy(Qt::NoFocus);

    auto* grid = new QGridLayout;
    const char* rows[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", "00", "."}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString t = QString::fromLatin1(rows[r][c]);
            QPushButton* b = touchButton(t, this, 22);
            connect(b, &QPushButton::clicked, this, [this, t]() {
                append(t);
                // Focus returns to OK after every key, so Enter confirms the input at any point.
                m_ok->setFocus();
            });
            grid->addWidget(b, r, c);
            m_keys << b;
        }
    }
    m_back = backspaceKey(this);
    connect(m_back, &QPushButton::clicked, this,
            [this]() { m_display->setText(m_display->text().left(m_display->text().size() - 1)); });
    m_clear = touchButton(QStringLiteral("清除"), this);
    connect(m_clear, &QPushButton::clicked, m_display, &QLineEdit::clear);
    m_leave = touchButton(QStringLiteral("離開"), this);
    connect(m_leave, &QPushButton::clicked, this, &QDialog::reject);
    m_ok = touchButton(QStringLiteral("確定"), this, 22);
    m_ok->setDefault(true);
    m_ok->setMinimumHeight(120);
    m_ok->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(m_back, 0, 3);
    grid->addWidget(m_clear, 1, 3);
    grid->addWidget(m_leave, 2, 3);
    // OK covers all four rows of column 4, to the right of the backspace, clear and leave keys.
    grid->addWidget(m_ok, 0, 4, 4, 1);

    m_status = statusPanel(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_display);
    main->addLayout(grid);
    main->addWidget(m_status);
}

QPushButton* frmNumKey::key(const QString& caption) const
{
    return findKey(m_keys, caption);
}

QString frmNumKey::statusText() const
{
    return m_status->text();
}

void frmNumKey::append(const QString& text)
{
    m_display->setText(m_display->text() + text);
}

void frmNumKey::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    // Minus is accepted here even though no touch key produces it. When the event carries no text,
    // the key code is used as the character; Qt's codes for 0–9, '-' and '.' equal their ASCII
    // values, so Key_5 gives "5".
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Minus || k == Qt::Key_Period) {
        append(e->text().isEmpty() ? QString(QChar(k)) : e->text());
    } else if (k == Qt::Key_Backspace) {
        m_display->setText(m_display->text().left(m_display->text().size() - 1));
    } else if (k == Qt::Key_Delete) {
        m_display->clear();
    } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // The base handler is never called, so the keys handled here decide accept and reject
        // themselves, and all other keys are ignored.
        accept();
    } else if (k == Qt::Key_Escape) {
        reject();
    }
    // Any other key does nothing.
}

bool frmNumKey::ShowInput2(QString& value, const QString& prompt, const QString& def)
{
    // The same caption fills the status panel and the window title.
    const QString caption = prompt.isEmpty() ? QStringLiteral("數字輸入視窗") : prompt;
    m_status->setText(caption);
    setWindowTitle(caption);
    m_display->setText(def);
    PlaceBottomRight(this);
    // Starting with OK focused lets Enter confirm the default text straight away.
    m_ok->setFocus();
    if (execDialog(this) != QDialog::Accepted)
        return false;
    value = m_display->text();
    return true;
}

frmNumKey& frmNumKey::instance()
{
    static QPointer<frmNumKey> s;
    if (!s)
        s = new frmNumKey;
    return *s;
}

} // namespace orl::gui
