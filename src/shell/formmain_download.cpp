// Main window: the station's downloads, started once a minute by its schedule, by the
// read-new-data command and by the full re-read; how each ended, in the status bar.
#include "formmain.h"

#include "link/devicelink.h"
#include "base/failuretexts.h"
#include "base/lang.h"
#include "base/prompter.h"
#include "station/station.h"
#include "statusbar.h"

#include <QAction>
#include <QTime>

void TForm1::DownloadCreate()
{
    action("AUpdateRead")->setEnabled(true);
    action("ARetryRd")->setEnabled(true);
    connect(action("AUpdateRead"), &QAction::triggered, this, &TForm1::AUpdateReadExecute);
    connect(action("ARetryRd"), &QAction::triggered, this, &TForm1::ARetryRdExecute);
    connect(m_station.get(), &station::Station::downloadEnded, this, &TForm1::downloadEnded);
}

station::MinuteSchedule *TForm1::downloadSchedule() const { return m_station->schedule(); }

void TForm1::AUpdateReadExecute()
{
    if (m_station)
        m_station->download(false);
}

void TForm1::ARetryRdExecute()
{
    if (m_station)
        m_station->download(true);
}

void TForm1::downloadEnded(const station::DownloadOutcome &outcome)
{
    if (outcome.threw)
        reportException(failureText("Form1::AUpdateReadExecute"));
    // A download that gave up (no parameters, a header that cannot be read) or ended early
    // (a link error, an unplug, a file that cannot be written, Cancel) says so, and leaves
    // no "Reading new data" or request text behind.
    if (outcome.interrupted()) {
        StatusBar1->showProgress(false);
        StatusBar1->setGeneralText(QString());
        StatusBar1->setLinkText(tr2("Чтение прервано - ", "Reading interrupted - ")
                                + QTime::currentTime().toString(QStringLiteral("hh:mm")));
        SetStatusBarGeneral(tr2("Чтение новых данных прервано", "Reading of new data interrupted"));
    } else if (!outcome.started && !outcome.ended) {
        StatusBar1->setGeneralText(QString());
    }
}
