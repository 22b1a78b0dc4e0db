/*
 * Turns the windowed program's command line into an Args value, and supplies the usage text and
 * the folder of a desktop start. parse walks the words once, records the flags, the value of --dir
 * and a single file, and keeps only the first usage error through its local fail. While
 * toolkitPending is set, it steps over the toolkit's options (and their values) and over bare
 * words, so the file is taken on the reading made after the toolkit has removed its own options.
 * toolkitOption recognises a toolkit option by its bare name in the two lists.
 */
#include "startargs.h"

#include <QDir>
#include <QFileInfo>

namespace startup {

namespace {
// The toolkit's own options (with one dash or two), those that take the next word as value
// first. Anything else that looks like an option is ours or a usage error, found before the
// toolkit needs a display.
const QStringList kToolkitWithValue = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),   QStringLiteral("qmljsdebugger"),      QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"), QStringLiteral("qwindowicon"),        QStringLiteral("icon"),
    QStringLiteral("qwindowtitle"), QStringLiteral("title"),          QStringLiteral("session"),
    QStringLiteral("display"),  QStringLiteral("style"),              QStringLiteral("stylesheet"),
    QStringLiteral("name"),     QStringLiteral("qwindowcolorspace")};
const QStringList kToolkitFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability")};

// The name of a toolkit option without its dashes and "=value", or nothing.
QString toolkitOption(const QString &arg)
{
    // A word without a leading dash, or a lone "-", is no option: parse then treats "-" like a
    // file name.
    if (!arg.startsWith('-') || arg.size() < 2)
        return {};
    // "--style=fusion" becomes "style=fusion" here and "style" on the next line; "-platform"
    // becomes "platform".
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    name = name.section('=', 0, 0);
    // Only names in the two lists count, so "--dir" gives "dir", which is not listed, and the
    // result is empty.
    return kToolkitWithValue.contains(name) || kToolkitFlags.contains(name) ? name : QString();
}
} // namespace

Args parse(const QStringList &arguments, bool toolkitPending)
{
    Args a;
    // Later errors never replace the first, so the message names the earliest wrong word.
    auto fail = [&a](const QString &reason) {
        if (a.error.isEmpty())
            a.error = reason;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
        } else if (arg == QLatin1String("--version")) {
            a.version = true;
        } else if (arg == QLatin1String("--desktop")) {
            a.desktop = true;
        } else if (arg == QLatin1String("--dir") || arg.startsWith(QLatin1String("--dir="))) {
            // "--dir" is 5 characters, so a longer word is the "--dir=VALUE" form: "--dir=/tmp"
            // gives "/tmp". The short form takes the next word whatever it is, even one starting
            // with a dash.
            if (arg.size() > 5)
                a.dir = arg.mid(6);
            else if (i + 1 < arguments.size())
                a.dir = arguments[++i];
            else
                fail(QStringLiteral("option --dir needs a value"));
            // Catches "--dir=" and an empty next word, which leave dir empty without any error
            // yet.
            if (a.dir.isEmpty() && a.error.isEmpty())
                fail(QStringLiteral("option --dir needs a value"));
        } else if (toolkitPending && !toolkitOption(arg).isEmpty()) {
            // The toolkit's option and its value: the toolkit reads them.
            if (kToolkitWithValue.contains(toolkitOption(arg)) && !arg.contains('=') && i + 1 < arguments.size())
                ++i;
        } else if (toolkitPending && !(arg.startsWith('-') && arg.size() > 1)) {
            // a.file stays empty on this reading.
            continue; // the file, taken on the second reading
        } else if (arg.startsWith('-') && arg.size() > 1) {
            // While toolkitPending is set, only dash words that are not toolkit options get here;
            // afterwards every unrecognised dash word does.
            fail(QStringLiteral("unknown option %1").arg(arg));
        } else if (a.file.isEmpty()) {
            // The first bare word is the file; any further one is an error.
            a.file = arg;
        } else {
            // With "a.zrv4 b.zrv4" the error names "b.zrv4".
            fail(QStringLiteral("unexpected argument '%1': one project file at a time").arg(arg));
        }
    }
    // Checked after the loop, so the order of the two options does not matter. An earlier error
    // wins because fail keeps the first.
    if (a.desktop && !a.dir.isEmpty())
        fail(QStringLiteral("--dir and --desktop exclude each other"));
    return a;
}

// The exit codes listed match startup::ExitCode.
QString usage()
{
    return QStringLiteral(
        "Usage: zarvo [--dir DIR | --desktop] [FILE.zrv4]\n"
        "The windowed program of the Zarvo registrar. Its program folder (Zarvo32.ini, Config,\n"
        "Data, Debug.log, Flash.bin, Screenshot.jpg) is the working directory at start.\n"
        "  --dir DIR     change to DIR first: it becomes the program folder\n"
        "  --desktop     the program folder is $ZARVO_HOME, else ~/Zarvo, created when missing;\n"
        "                one copy runs per folder: a second start hands its file to the copy\n"
        "                running, raises its window and ends\n"
        "  FILE.zrv4     import this project file after start-up, as File > Open does\n"
        "  --version     print the version and end\n"
        "  --help        print this help and end\n"
        "The toolkit's own options (-platform NAME, -style NAME, ...) are taken too.\n"
        "Exit codes: 0 success, 1 failure (the reason on standard error), 2 bad usage.\n");
}

QString desktopFolder(const QString &zarvoHome, const QString &home)
{
    // An empty zarvoHome falls back to a fixed subfolder of home: "/home/u" gives "/home/u/Zarvo".
    const QString folder = zarvoHome.isEmpty() ? home + QStringLiteral("/Zarvo") : zarvoHome;
    // A relative value is resolved against the current working directory, and cleanPath folds
    // "a/../b" and doubled slashes.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace startup
