/*
 * Implements the shared behaviour of the paged settings windows. Choosing a list row first stores
 * a modified page through the subclass's writePage, then shows the new page with readPage. Closing
 * stores the shown page, then writes the window's place and its other settings in one batch of the
 * main settings file, then asks for a graph or table refresh. An event filter installed on the
 * controls closes the window when Enter is released and, where the setup asks for it, turns a
 * typed point into a comma. Placement reads the stored left and top and clamps them to the screen,
 * centring the window where nothing is stored.
 */
#include "adapterpage.h"

#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "base/placement.h"
#include "base/refreshsignals.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>

#include <stdexcept>

AdapterPageWindow::AdapterPageWindow(QWidget *mainWindow, const Setup &setup)
    : QWidget(mainWindow, Qt::Dialog), m_setup(setup)
{
    // Closing destroys the window, so anything kept between openings must live in the settings
    // files.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(setup.objectName));
}

void AdapterPageWindow::choosePage(int row)
{
    // A row of -1 means the list has no current row; nothing is stored or read then.
    if (row < 0)
        return;
    if (m_modified)
        writePage();
    // List rows count from 0 and pages from 1, so row 0 is page 1.
    m_page = row + 1;
    readPage();
}

void AdapterPageWindow::closeOnEnter()
{
    // Only children that exist at this call get the filter, so call it after every control is
    // created.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

QSize AdapterPageWindow::availableScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

void AdapterPageWindow::restorePlace(QSize screen)
{
    const IniFile main(paths::mainIni());
    // The default centres the window: on a screen 1024 wide, a window 345 wide gets left (1024 -
    // 345) / 2 = 339.
    placeAt(main.readInteger(section(), settings::window::Left.name(), (screen.width() - width()) / 2),
            main.readInteger(section(), settings::window::Top.name(), (screen.height() - height()) / 2), screen);
}

void AdapterPageWindow::placeAt(std::optional<int> left, std::optional<int> top, QSize screen)
{
    move(clampToScreen({left.value_or((screen.width() - width()) / 2), top.value_or((screen.height() - height()) / 2)},
                       size(), screen));
}

void AdapterPageWindow::storeLeftTop(IniFile &main) const
{
    main.writeInteger(section(), settings::window::Left.name(), x());
    main.writeInteger(section(), settings::window::Top.name(), y());
}

int AdapterPageWindow::storedPage(const char *key, int count) const
{
    // A page outside the set would leave edits going to keys nothing reads.
    const int page = IniFile(paths::mainIni()).readInteger(section(), QString::fromLatin1(key), 1);
    // With count 20, a stored 25 or 0 gives page 1.
    return page < 1 || page > count ? 1 : page;
}

void AdapterPageWindow::addAdapters(QListWidget *list, int count)
{
    for (int n = 1; n <= count; ++n)
        list->addItem(tr2("Модуль ", "Module ") + QString::number(n));
}

QString AdapterPageWindow::sensorLabel(int sensor) { return tr2("Датчик №", "Gauge №") + QString::number(sensor); }

bool AdapterPageWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only the release of a key that is not auto-repeating counts, so holding Enter down
        // closes the window once.
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            close();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && m_setup.decimalComma) {
        // The program's decimal separator is the comma, whatever the keyboard gives.
        auto *key = static_cast<QKeyEvent *>(event);
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && !edit->isReadOnly() && key->text() == QLatin1String(".")) {
            // A comma key press with the same modifiers goes to the field, and returning true
            // swallows the point.
            QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, key->modifiers(), QStringLiteral(","));
            QCoreApplication::sendEvent(edit, &comma);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AdapterPageWindow::closeEvent(QCloseEvent *event)
{
    guarded(failureText(m_setup.formClose), [&] {
        // The shown page is stored before the window's own settings; a failure thrown in between
        // is caught and reported by guarded.
        if (m_modified)
            writePage();
        IniFile main(paths::mainIni());
        {
            IniFile::Batch batch(main);
            storeWindow(main);
            // A failed commit is reported only when the setup asks for it.
            if (!batch.commit() && m_setup.reportsUnstored)
                throw std::runtime_error("Zarvo32.ini not written");
        }
        // When both are set, the graph refresh is raised and the table refresh is not.
        if (m_setup.refreshesGraphs)
            SetRefreshEvents();
        else if (m_setup.refreshesTable)
            raiseTableRefresh();
    });
    // Accepted even after a reported failure, so the window always closes.
    event->accept();
}
