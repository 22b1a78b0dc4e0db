// Publishing beside download --watch, and the collect command: the broker's options as the
// command line gives them, and what zarvo-cli prints of the publisher's and collector's states.
#pragma once

#include "cliargs.h"

#include "publish/broker.h"

#include <memory>

namespace bounds {
struct WarningLine;
}
namespace publish {
class Publisher;
}

namespace cli {

class TerminalUi;

// --<urlOption> URL [--credentials FILE] [--ca FILE] [--cert FILE --key FILE]. False with the
// reason and the exit code (BadUsage for the line, Failure for a credentials file refused).
bool brokerOptions(const Args &a, const QString &urlOption, publish::BrokerOptions &out, QString &error, int &code);

// The publisher of download --watch --publish: started once the registrar's id is known (the
// first download tells it), on the program folder's archive; its changes of state printed once
// each. Stopped (saying "offline") when it goes.
class WatchPublishing
{
public:
    WatchPublishing(publish::BrokerOptions options, TerminalUi &ui);
    ~WatchPublishing();
    // The connected registrar's id; the first one starts publishing, another is said and ignored.
    void follow(const QString &deviceId);
    // A bounds line of the per-reading check, sent while publishing runs.
    void warning(const bounds::WarningLine &line);

private:
    publish::BrokerOptions m_options;
    TerminalUi &m_ui;
    QString m_device;
    std::unique_ptr<publish::Publisher> m_publisher;
};

} // namespace cli
