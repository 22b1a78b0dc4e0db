// The command line of zarvo-cli: subcommands, their options and help texts. Parsing only;
// no command runs here. A usage error is reported as text for exit code 2.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace cli {

enum ExitCode {
    Success = 0,
    Failure = 1,
    BadUsage = 2,
    LinesFound = 3, // check: readings beyond their bounds were found
    Busy = 4,       // another program holds the archive's lock (download, unpack, verify --repair)
};
// verify: the archive has problems. "Ran and found something" shares its code with check.
constexpr ExitCode ProblemsFound = LinesFound;

struct Args
{
    QString command;              // "ports", "download", ... ; empty with --help alone
    QString dir;                  // --dir, the program folder; empty = current directory
    QMap<QString, QString> values; // options with a value, by name without dashes
    QStringList flags;            // options without a value
    QStringList positional;
    bool help = false;
    bool version = false;         // --version: the program's name and version, nothing else
    QString error;                // usage error; empty when the line is sound

    bool has(const QString &flag) const { return flags.contains(flag); }
    QString value(const QString &name, const QString &def = QString()) const { return values.value(name, def); }
};

Args parse(const QStringList &arguments); // without the program name
QString usage();                          // the general help
QString commandHelp(const QString &command);
bool isCommand(const QString &name);

// The command table as data, for whatever must cover every command and option (the manual
// page and the completion are checked against it).
struct OptionInfo
{
    QString name;       // without dashes
    bool takesValue = false;
    QStringList values; // the words the value may be, when they are fixed
};
struct CommandInfo
{
    QString name;
    QList<OptionInfo> options;
};
QList<CommandInfo> commandTable();
QStringList globalOptions(); // without dashes: dir, help, version

// A number option: true and the value when it is a whole number within [min, max].
bool intOption(const Args &a, const QString &name, int min, int max, int &out, QString &error);

} // namespace cli
