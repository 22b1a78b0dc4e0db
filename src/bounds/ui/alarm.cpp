/*
 * Implements the warnings window and the windowed program's RowWarnings. TfrmAlarm collects lines
 * in addLine and inserts them into its read-only list in one queued flushLines call per turn of
 * the event loop, widening itself through SetFrmAlarmSize first; list() flushes before it returns.
 * AlarmWarnings holds a QPointer to the current window: it makes and places one for the first row
 * and shows it with each line. The pointer clears itself when the closed window deletes itself, so
 * the next row makes a new window.
 */
#include "alarm.h"

#include "alarmsound.h"
#include "bounds/alarmplacement.h"
#include "colours.h"

#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/lang.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>

namespace {

// Incremented before use, so instance numbers start at 1 and 0 stays free to mean no window.
int s_lastInstance = 0;
constexpr int kMargin = 8;
constexpr int kTop = 40; // below the counter and the button

QSize screenSize()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // This size is used when there is no primary screen.
    return s ? s->size() : QSize(1024, 768);
}

// Swallows every key that would change the text; selection and copying keys pass.
class ReadOnlyKeys : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Only key presses are filtered; key releases and mouse selection pass untouched.
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        // Returning true swallows the key; only copy, select all, and the arrow, paging, Home and
        // End keys reach the edit.
        return !(k->matches(QKeySequence::Copy) || k->matches(QKeySequence::SelectAll) || k->key() == Qt::Key_Up
                 || k->key() == Qt::Key_Down || k->key() == Qt::Key_PageUp || k->key() == Qt::Key_PageDown
                 || k->key() == Qt::Key_Home || k->key() == Qt::Key_End || k->key() == Qt::Key_Left
                 || k->key() == Qt::Key_Right);
    }
};

} // namespace

TfrmAlarm::TfrmAlarm(QWidget *mainWindow) : QWidget(mainWindow, Qt::Window), m_instance(++s_lastInstance)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets show() bring the window up without taking the focus from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("frmAlarm%1").arg(m_instance));
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("LabelCount"));
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("BtnOk"));
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The filter has the edit as its parent, so it is deleted with the edit.
    RichEdit1->installEventFilter(new ReadOnlyKeys(RichEdit1));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    setTexts();
}

void TfrmAlarm::setTexts()
{
    setWindowTitle(tr2("Выход значений за пределы", "Excess parameters"));
    m_ok->setText(tr2("Ознакомлен", "OK"));
    m_counterPrefix = tr2("Сообщений: ", "Messages: ");
    m_counter->setText(m_counterPrefix + QString::number(m_count));
}

void TfrmAlarm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_counter->setGeometry(kMargin, kMargin, 150, 24);
    // The button is centred: a width of 479 gives x = (479 - 100) / 2 = 189.
    m_ok->setGeometry((width() - 100) / 2, kMargin, 100, 26);
    RichEdit1->setGeometry(kMargin, kTop, width() - 2 * kMargin, height() - kTop - kMargin);
}

void TfrmAlarm::addLine(const bounds::WarningLine &line)
{
    // The widest pending line in pixels is kept, so one resize in flushLines covers the whole
    // batch.
    m_pendingWidth = std::max(m_pendingWidth, RichEdit1->fontMetrics().horizontalAdvance(line.text));
    m_pending.push_back(line);
    ++m_count;
    m_counter->setText(m_counterPrefix + QString::number(m_count));
    // At most one flush is queued at a time; later lines join the pending batch.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &TfrmAlarm::flushLines, Qt::QueuedConnection);
    }
}

void TfrmAlarm::flushLines()
{
    m_flushQueued = false;
    if (m_pending.empty())
        return;
    SetFrmAlarmSize(this, m_pendingWidth);
    // The first line of an empty document goes into its existing block and every other line starts
    // a new block, so the list never begins with an empty line.
    const bool first = RichEdit1->document()->isEmpty();
    QTextCursor cursor(RichEdit1->document());
    // Groups all the inserts of the batch into one edit operation on the document.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (i > 0 || !first)
            cursor.insertBlock();
        format.setForeground(bounds::lineColour(m_pending[i].kind, RichEdit1->palette()));
        cursor.insertText(m_pending[i].text, format);
    }
    cursor.endEditBlock();
    m_pending.clear();
    m_pendingWidth = 0;
}

QPlainTextEdit *TfrmAlarm::list()
{
    // Flushing first lets callers see lines added earlier in the same turn of the event loop.
    flushLines();
    return RichEdit1;
}

void TfrmAlarm::place(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    move(bounds::alarmWindowPosition(frameGeometry().size(), mainWindow->frameGeometry(), mainWindow->isMaximized(),
                                     screenSize()));
}

void SetFrmAlarmSize(TfrmAlarm *window, int width)
{
    // guarded reports any exception under the failure text instead of letting it leave the
    // function.
    guarded(failureText("SetFrmAlarmSize"), [&] {
        const int client = bounds::alarmClientWidth(window->width(), window->findChild<QPlainTextEdit *>(QStringLiteral("RichEdit1"))->width(), width,
                                                    screenSize().width());
        // The window is resized only when the computed width differs from its current width.
        if (client != window->width())
            window->resize(client, window->height());
        window->raise();
    });
}

void AlarmWarnings::rowStarting()
{
    if (m_current)
        return;
    // Placed at once: the window stays hidden until its first line, and its size, all the
    // placement needs, is set when it is made. Waiting here would only hold the download.
    auto *w = new TfrmAlarm(m_main);
    m_current = w;
    w->place(m_main);
}

void AlarmWarnings::addLine(const bounds::WarningLine &line)
{
    if (!m_current)
        rowStarting();
    // A line that comes without rowStarting still gets a window.
    m_current->addLine(line);
    m_current->show();
}

void AlarmWarnings::rowChecked(int lines)
{
    // The sound plays once per row that had lines, not once per line.
    if (lines > 0)
        alarmSound().play();
}
