/*
 * Implements Prompter with Qt widgets. Each box or dialog takes owner() as its parent, and boxes
 * take the application title as caption. ask translates Prompter's button flags to Qt's standard
 * buttons and the answer back again. message blocks until closed. notice keeps its non-modal boxes
 * in m_notices and raises an open one with the same text instead of opening another. File dialogs
 * convert the pipe-separated filter with qtFilter, and colours cross as 24-bit RGB values.
 */
#include "widgetprompter.h"

#include "language.h"
#include "base/lang.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {
// Any value not listed becomes NoButton, which adds nothing to the button set.
QMessageBox::StandardButton toQt(Prompter::Button b)
{
    switch (b) {
    case Prompter::Ok: return QMessageBox::Ok;
    case Prompter::Cancel: return QMessageBox::Cancel;
    case Prompter::Abort: return QMessageBox::Abort;
    case Prompter::Retry: return QMessageBox::Retry;
    case Prompter::Ignore: return QMessageBox::Ignore;
    case Prompter::Yes: return QMessageBox::Yes;
    case Prompter::No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}
} // namespace

QWidget *WidgetPrompter::owner() const
{
    // The window the user works in: a box owned by the main window would lift the main
    // window over it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_parent;
}

Prompter::Button WidgetPrompter::ask(Icon icon, const QString &text, int buttons, Button def)
{
    QMessageBox box(owner());
    box.setWindowTitle(appTitle());
    box.setText(text);
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Warning,
                                              QMessageBox::Critical, QMessageBox::Question};
    // Indexed by Icon's value, so Icon must keep the order none, information, warning, critical,
    // question.
    box.setIcon(icons[icon]);
    QMessageBox::StandardButtons qb;
    // buttons is a bit set of Prompter::Button values; each set bit adds its Qt button.
    for (Button b : {Ok, Cancel, Abort, Retry, Ignore, Yes, No})
        if (buttons & b)
            qb |= toQt(b);
    box.setStandardButtons(qb);
    box.setDefaultButton(toQt(def));
    const int r = box.exec();
    // The pressed standard button is mapped back by trying each Prompter button. A result that
    // matches none returns def.
    for (Button b : {Ok, Cancel, Abort, Retry, Ignore, Yes, No})
        if (r == toQt(b))
            return b;
    return def;
}

void WidgetPrompter::message(const QString &text)
{
    QMessageBox box(owner());
    box.setWindowTitle(appTitle());
    box.setText(text);
    box.exec();
}

void WidgetPrompter::notice(const QString &text)
{
    // Closed boxes have deleted themselves and read as null; dropping them first keeps the loop
    // from touching a deleted box.
    m_notices.removeAll(nullptr);
    for (const QPointer<QMessageBox> &open : std::as_const(m_notices))
        if (open->text() == text) {
            open->raise();
            return;
        }
    auto *box = new QMessageBox(owner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(appTitle());
    box->setText(text);
    box->show();
    m_notices.append(box);
}

QString WidgetPrompter::qtFilter(const QString &filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    // Reads name|pattern pairs; a trailing name without a pattern is dropped. "All files|*.*"
    // becomes "All files (*.*)", and a name that already holds "(" is kept as it is.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        if (!name.contains('('))
            name += " (" + parts[i + 1] + ')';
        out << name;
    }
    return out.join(QStringLiteral(";;"));
}

QString WidgetPrompter::openFileName(const QString &title, const QString &filter, const QString &preset)
{
    return QFileDialog::getOpenFileName(owner(), title, preset, qtFilter(filter));
}

QString WidgetPrompter::saveFileName(const QString &title, const QString &filter, const QString &preset)
{
    return QFileDialog::getSaveFileName(owner(), title, preset, qtFilter(filter));
}

int WidgetPrompter::chooseLanguage()
{
    TfrmLanguage chooser;
    chooser.exec();
    // -1 when the chooser closed without a choice.
    return chooser.choice();
}

std::optional<unsigned> WidgetPrompter::chooseColor(unsigned initial)
{
    // Only the low 24 bits count, so any alpha is dropped: 0x12FF8800 arrives as 0xFF8800. A
    // cancelled dialog gives an invalid colour, which becomes nullopt.
    const QColor c = QColorDialog::getColor(QColor::fromRgb(QRgb(initial & 0xFFFFFFu)), owner());
    if (!c.isValid())
        return std::nullopt;
    return unsigned(c.rgb() & 0xFFFFFFu);
}
