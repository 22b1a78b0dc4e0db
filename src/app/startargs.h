// The windowed program's command line and its program folder. Read twice: once before the
// application object exists, so that --help, --version and a missing folder need no display,
// and once after it took the toolkit's own options (-platform, -style ...), for the file.
#pragma once

#include <QString>
#include <QStringList>

namespace startup {

enum ExitCode { Success = 0, Failure = 1, BadUsage = 2 };

struct Args
{
    bool help = false;
    bool version = false;
    bool desktop = false; // --desktop: the user's own folder, one copy per folder
    QString dir;          // --dir DIR
    QString file;         // a project file to import after start-up
    QString error;        // usage error (exit code 2); empty when the line is sound
};

// Before the toolkit has seen the line (toolkitPending), the toolkit's own options with their
// values and the file are passed over, and any other unknown option is already an error (so
// that it is reported without a display); afterwards every unknown option is an error.
Args parse(const QStringList &arguments, bool toolkitPending);
QString usage();

// The folder of a desktop start: $ZARVO_HOME when set, else <home>/Zarvo; absolute.
QString desktopFolder(const QString &zarvoHome, const QString &home);

} // namespace startup
