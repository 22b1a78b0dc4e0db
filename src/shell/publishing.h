// The publishing window (Parameters -> Publishing...): whether the station publishes its
// archive to an MQTT broker, the broker's URL, the credentials file and the TLS files. OK checks
// them as zarvo-cli checks its options and stays open, saying why, on a value that cannot be
// used; what it accepts goes to Zarvo32.ini [Publish] and the main window applies it at once.
// One instance, not modal, deleted when closed. UI thread only.
#pragma once

#include "station/publishing.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// What the user reads about settings that cannot be used, naming this window's fields.
QString publishFaultText(station::BrokerFault fault, const QString &reason);

class TfrmPublishing : public QWidget
{
    Q_OBJECT
public:
    // `stored` runs after OK stored the settings.
    static void open(QWidget *mainWindow, std::function<void()> stored);
    static TfrmPublishing *instance(); // the open window, or nullptr

private:
    TfrmPublishing(QWidget *mainWindow, std::function<void()> stored);
    void FormCreate();
    void buildLayout();
    // A field with its "..." button that picks a file into it.
    QLineEdit *fileField(const char *name, const char *ru, const char *en, int row);
    station::PublishSettings fields() const;
    void btnOkClick();

    std::function<void()> m_stored;
    QCheckBox *cbPublish = nullptr;
    QLineEdit *edUrl = nullptr, *edCredentials = nullptr, *edCa = nullptr, *edCert = nullptr, *edKey = nullptr;
};
