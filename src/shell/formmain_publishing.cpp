// Main window: the station's publishing, set from Zarvo32.ini [Publish] at start-up and by the
// publishing window; the broker's changes of state in the status bar and the history.
#include "formmain.h"

#include "publishing.h"

#include "base/inifile.h"
#include "station/station.h"

#include <QAction>

void TForm1::PublishingCreate()
{
    station::Publishing &p = m_station->publishing();
    connect(&p, &station::Publishing::stateChanged, this, [this](publish::LinkState, const QString &text) { SetStatusBarGeneral(text); });
    connect(&p, &station::Publishing::note, this, &TForm1::SetStatusBarGeneral);
    connect(&p, &station::Publishing::problem, this, &TForm1::SetStatusBarGeneral);
    connect(action("itmPublishing"), &QAction::triggered, this, &TForm1::itmPublishingClick);
    publishingFollowSettings();
}

void TForm1::itmPublishingClick() { TfrmPublishing::open(this, [this] { publishingFollowSettings(); }); }

void TForm1::publishingFollowSettings()
{
    const station::PublishSettings s = station::readPublishSettings(*m_ini);
    if (m_publishApplied && *m_publishApplied == s)
        return;
    m_publishApplied = std::make_unique<station::PublishSettings>(s);
    std::optional<publish::BrokerOptions> broker;
    if (s.on) {
        QString reason;
        const station::BrokerFault fault = station::brokerOptions(s, broker.emplace(), reason);
        if (fault != station::BrokerFault::None) {
            // Settings that were good when stored (a credentials file opened to others since).
            broker.reset();
            SetStatusBarGeneral(publishFaultText(fault, reason));
        }
    }
    m_station->publishing().setBroker(std::move(broker));
}
