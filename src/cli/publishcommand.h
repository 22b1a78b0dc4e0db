// Publishing beside download --watch, and the collect command: the broker's options as the
// command line gives them, and what zarvo-cli prints of the publisher's and collector's states.
#pragma once

#include "cliargs.h"

#include "publish/broker.h"


namespace station {
class Publishing;
}

namespace cli {

class TerminalUi;

// --<urlOption> URL [--credentials FILE] [--ca FILE] [--cert FILE --key FILE]. False with the
// reason and the exit code (BadUsage for the line, Failure for a credentials file refused).
bool brokerOptions(const Args &a, const QString &urlOption, publish::BrokerOptions &out, QString &error, int &code);

// Hands the broker to the station's publishing and prints its changes of state and notes
// (standard output) and its problems (standard error) as they come.
void showPublishing(station::Publishing &publishing, TerminalUi &ui, const publish::BrokerOptions &options);

} // namespace cli
