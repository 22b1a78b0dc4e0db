/*
 * Builds the About dialog: a bold application title, a version line and one OK button that accepts
 * the dialog. versionText joins the compile-time version macro with the build date taken from the
 * compiler's date, written with an English short month name in English and with archive::monthName
 * in any other language.
 */
#include "aboutbox.h"

#include "archive/procfile.h"
#include "base/lang.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QDate buildDate()
{
    // The compiler's date pads a day below 10 with a space ("Mmm  d yyyy"); simplified() collapses
    // it to one so the "MMM d yyyy" format matches, and the C locale reads English month names
    // whatever the system locale is.
    return QLocale(QLocale::C).toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}
} // namespace

QString TAboutBox::versionText()
{
    const QDate d = buildDate();
    const QString version = QStringLiteral(ZARVO_VERSION);
    if (lang::current() == lang::English)
        return "Version " + version + ", " + QString::number(d.day()) + ' '
               + QLocale(QLocale::C).monthName(d.month(), QLocale::ShortFormat) + ' ' + QString::number(d.year());
    return QString::fromUtf8("Версия ") + version + QString::fromUtf8(" от ") + QString::number(d.day()) + ' '
           + archive::monthName(d.month()) + ' ' + QString::number(d.year());
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr2("О программе ", "About ") + QStringLiteral("Zarvo32"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("<b>") + appTitle() + QStringLiteral("</b>"), this);
    auto *version = new QLabel(versionText(), this);
    version->setObjectName("lblVersion");
    layout->addWidget(name);
    layout->addWidget(version);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The toolkit's Russian leaves "OK" in Latin letters.
    buttons->button(QDialogButtonBox::Ok)->setText(tr2("Готово", "OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
