// zarvo-cli: downloads and exports of the registrar's processes without a display, on the
// same core as the windowed program. The program folder is --dir or the working directory.
#include "archive/archivelock.h"
#include "cliargs.h"
#include "commands.h"

#include "archive/processlist.h"
#include "charts/draw/chartoutput.h"
#include "measure/units.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const cli::Args a = cli::parse(arguments);
    // Reports lay out text, which needs fonts and so a GUI application: on the offscreen
    // platform, so no display is needed. plot draws on the chart widget, which wants widgets,
    // on the same platform. The other commands stay Core-only.
    std::unique_ptr<QCoreApplication> app;
    const bool runs = !a.help && !a.version && a.error.isEmpty();
    if (a.command == QLatin1String("report") && runs) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (a.command == QLatin1String("plot") && runs) {
        app = charts::pictureApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-cli"));
    archive::ArchiveLock::setProgramName(QStringLiteral("zarvo-cli ") + a.command);
    if (a.version) {
        std::fputs("zarvo-cli " ZARVO_VERSION "\n", stdout);
        return cli::Success;
    }
    if (a.help) {
        std::fputs((a.command.isEmpty() ? cli::usage() : cli::commandHelp(a.command)).toUtf8().constData(), stdout);
        return cli::Success;
    }
    if (!a.error.isEmpty())
        return cli::usageError(a.command, a.error);

    const QString dir = a.dir.isEmpty() ? QDir::currentPath() : a.dir;
    if (a.command == QLatin1String("collect"))
        QDir().mkpath(dir); // where the collected registrars' folders go
    if (!QFileInfo(dir).isDir())
        return cli::fail(QStringLiteral("program folder %1 does not exist").arg(dir));
    const QString folder = QFileInfo(dir).absoluteFilePath();
    paths::setProgramFolder(folder.endsWith('/') ? folder : folder + '/');
    // The command's own texts are English; the archive's texts follow the folder (list, show).
    lang::set(lang::English);
    units::load(IniFile(paths::dimensionsIni()));
    // Every command on the archive says so when its folder cannot be read: never "empty".
    static const QStringList kNoArchive = {"ports", "dump", "dump-info", "clock", "collect"};
    if (!kNoArchive.contains(a.command))
        if (const QString error = archive::dataFolderError(paths::dataFolder()); !error.isEmpty())
            return cli::fail(error);

    if (a.command == QLatin1String("ports"))
        return cli::runPorts(a);
    if (a.command == QLatin1String("download"))
        return cli::runDownload(a);
    if (a.command == QLatin1String("list"))
        return cli::runList(a);
    if (a.command == QLatin1String("show"))
        return cli::runShow(a);
    if (a.command == QLatin1String("export"))
        return cli::runExport(a);
    if (a.command == QLatin1String("report"))
        return cli::runReport(a);
    if (a.command == QLatin1String("verify"))
        return cli::runVerify(a);
    if (a.command == QLatin1String("dump"))
        return cli::runDump(a);
    if (a.command == QLatin1String("dump-info"))
        return cli::runDumpInfo(a);
    if (a.command == QLatin1String("clock"))
        return cli::runClock(a);
    if (a.command == QLatin1String("pack"))
        return cli::runPack(a);
    if (a.command == QLatin1String("check"))
        return cli::runCheck(a);
    if (a.command == QLatin1String("plot"))
        return cli::runPlot(a);
    if (a.command == QLatin1String("collect"))
        return cli::runCollect(a);
    if (a.command == QLatin1String("unpack")) {
        QDir().mkpath(paths::dataFolder());
        return cli::runUnpack(a);
    }
    return cli::usageError(QString(), QStringLiteral("no command given"));
}
