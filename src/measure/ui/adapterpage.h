// A settings window that edits one page of a numbered set at a time (one of the 33 adapters,
// one of the twenty reports): the page shown is stored before another one is chosen and when
// the window closes (Close, the Enter key released in a control, the close box), and the
// window's place and what else it keeps go into its section of the main settings file then.
// One instance (SingleWindow), not modal, deleted when closed. UI thread only.
#pragma once

#include "base/failuretexts.h"

#include <QString>
#include <QWidget>

#include <optional>

class IniFile;
class QListWidget;

class AdapterPageWindow : public QWidget
{
    Q_OBJECT
public:
    struct Setup
    {
        const char *objectName;
        const char *section;       // of the main settings file
        failures::Handler formClose;
        bool decimalComma;         // a point typed into a field is the decimal comma
        bool refreshesTable;       // the data table is redrawn after the window closed
        bool reportsUnstored;      // a main settings file not written on closing is reported
        bool refreshesGraphs = false; // and the open graphs too (the bounds and scales they draw)
    };

    bool modified() const { return m_modified; }

protected:
    AdapterPageWindow(QWidget *mainWindow, const Setup &setup);

    // Shows page m_page as stored, and stores the page shown.
    virtual void readPage() = 0;
    virtual void writePage() = 0;
    // Into the main settings file on closing, in one batch (storeLeftTop and the window's own).
    virtual void storeWindow(IniFile &main) = 0;

    // The page of list row `row` was chosen: the modified page shown is stored first.
    void choosePage(int row);
    // The Enter key released in any control closes the window.
    void closeOnEnter();
    // At the stored place (centred where none is stored), on a screen of this size.
    void restorePlace(QSize screen);
    void placeAt(std::optional<int> left, std::optional<int> top, QSize screen);
    void storeLeftTop(IniFile &main) const;
    // The stored page number under key, 1 when outside 1..count.
    int storedPage(const char *key, int count) const;
    QString section() const { return QString::fromLatin1(m_setup.section); }

    static QSize availableScreen();
    // "Module 1" ... "Module 33".
    static void addAdapters(QListWidget *list, int count);
    static QString sensorLabel(int sensor); // "Gauge №1"

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    int m_page = 1;
    bool m_modified = false;

private:
    Setup m_setup;
};
