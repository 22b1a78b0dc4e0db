// list, show, export, pack, unpack and ports: the archive and the port list seen through
// the same readers as the windowed program's process list, data table and project files.
#include "commands.h"

#include "archive/archive.h"
#include "archive/archivecheck.h"
#include "archive/processlist.h"
#include "archive/prockeys.h"
#include "archive/procfile.h"
#include "archive/projectfile.h"
#include "link/comm.h"
#include "link/portlist.h"
#include "measure/csvrows.h"
#include "measure/datatablemodel.h"
#include "measure/readingsfile.h"
#include "base/atomicwrite.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace cli {
namespace {

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Fills the table model as the window does; false with the reason when it cannot.
bool fillModel(measure::DataTableModel &model, const QString &iniPath, QString &error)
{
    switch (model.fill(iniPath).status) {
    case measure::DataTableModel::FillStatus::NoReadings:
        error = archive::cantReadDataText() + archive::readingsPath(iniPath);
        return false;
    case measure::DataTableModel::FillStatus::BadStartDate:
        error = QStringLiteral("%1: the start is not a calendar date").arg(QFileInfo(iniPath).fileName());
        return false;
    default: return true;
    }
}

} // namespace

namespace {
// The pair found for a name, or empty with the reason when one of its files must not be read.
QString readablePair(const QString &iniPath, QString &error)
{
    for (const QString &p : {iniPath, archive::readingsPath(iniPath)})
        if (error = archive::notRegularFileError(p); !error.isEmpty())
            return {};
    return iniPath;
}

QString findProcess(const QString &name, QString &error);
} // namespace

// A process named by its base name ("230305_1430", ".ini" allowed) or by its index in the
// list. Empty with the reason in `error` when there is no such process, or when its files are
// not regular files (a pipe would hang every reader).
QString resolveProcess(const QString &name, QString &error)
{
    const QString iniPath = findProcess(name, error);
    return iniPath.isEmpty() ? iniPath : readablePair(iniPath, error);
}

namespace {
QString findProcess(const QString &name, QString &error)
{
    const archive::ProcessList list = archive::listProcesses(paths::dataFolder());
    bool isIndex = false;
    const int index = name.toInt(&isIndex);
    if (isIndex && !name.contains('_')) {
        if (index < 0 || index >= list.fileNames.size()) {
            error = list.fileNames.isEmpty() ? QStringLiteral("process %1: the archive is empty").arg(name)
                                             : QStringLiteral("process %1: no such index (0 to %2)").arg(name).arg(list.fileNames.size() - 1);
            return {};
        }
        return paths::dataFolder() + list.fileNames.at(index);
    }
    QString base = name;
    if (base.endsWith(archive::ext::Ini))
        base.chop(archive::ext::Ini.size());
    if (list.fileNames.contains(base + archive::ext::Ini))
        return paths::dataFolder() + base + archive::ext::Ini;
    // The list leaves out a pipe or a folder in the place of the parameters file: it is named,
    // not called absent.
    if (archive::isProcessFileName(base + archive::ext::Ini, archive::ext::Ini.mid(1)))
        if (QString e = archive::notRegularFileError(paths::dataFolder() + base + archive::ext::Ini); !e.isEmpty()) {
            error = std::move(e);
            return {};
        }
    error = QStringLiteral("process %1 is not in the archive %2").arg(name, paths::dataFolder());
    return {};
}
} // namespace

void useArchiveLanguage()
{
    const IniFile ini(paths::mainIni());
    const QString id = settings::get(ini, settings::program::LangId);
    lang::set(id.isEmpty() || id == QLatin1String("Eng") ? lang::English : lang::Russian);
}

QString openProcess(const QString &name, measure::DataTableModel &model, QString &error)
{
    const QString iniPath = resolveProcess(name, error);
    if (iniPath.isEmpty())
        return {};
    useArchiveLanguage();
    return fillModel(model, iniPath, error) ? iniPath : QString();
}

int runPorts(const Args &)
{
    IniFile ini(paths::mainIni());
    const ports::Listing listing = ports::listPorts(ini);
    // Numbers given now are kept, as the windowed program keeps them.
    ports::storeMappings(ini, listing.newMappings);
    for (const ports::FoundPort &p : listing.ports) {
        out(QStringLiteral("%1\t%2\t%3\n").arg(p.number).arg(p.path, p.friendlyName));
        if (devlink::deviceDenied(p.path)) {
            std::fflush(stdout);
            std::fprintf(stderr, "zarvo-cli: %s\n", devlink::deviceDeniedText(p.path).toUtf8().constData());
        }
    }
    if (listing.ports.isEmpty())
        std::fprintf(stderr, "no serial ports found (see [Ports] in %s)\n", paths::mainIni().toUtf8().constData());
    return Success;
}

int runList(const Args &)
{
    useArchiveLanguage();
    const archive::ProcessList list = archive::listProcesses(paths::dataFolder());
    for (int i = 0; i < list.fileNames.size(); ++i)
        out(QStringLiteral("%1\t%2\t%3\n").arg(i).arg(QFileInfo(list.fileNames[i]).completeBaseName(), list.labels.value(i)));
    return Success;
}

int runShow(const Args &a)
{
    int first = 0, last = -1; // readings, 0-based, inclusive; last -1: to the end
    if (a.values.contains(QStringLiteral("rows"))) {
        const QString rows = a.value(QStringLiteral("rows"));
        bool ok1 = true, ok2 = true;
        if (const int dash = rows.indexOf('-'); dash >= 0) {
            first = rows.left(dash).toInt(&ok1) - 1;
            const QString tail = rows.mid(dash + 1);
            last = tail.isEmpty() ? -1 : tail.toInt(&ok2) - 1;
            if (ok1 && ok2 && (first < 0 || (last >= 0 && last < first)))
                ok1 = false;
        } else {
            last = rows.toInt(&ok1) - 1;
            if (last < -1)
                ok1 = false;
        }
        if (!ok1 || !ok2)
            return usageError(a.command, QStringLiteral("--rows needs N or FIRST-LAST (from 1), not '%1'").arg(rows));
    }
    QString error;
    measure::DataTableModel model;
    const QString iniPath = openProcess(a.positional.at(0), model, error);
    if (iniPath.isEmpty())
        return fail(error);
    const int readings = model.gridRowCount() - 2;
    const int end = last < 0 ? readings - 1 : std::min(last, readings - 1);
    auto row = [&](int r) {
        QString text;
        for (int c = 0; c < model.gridColumnCount(); ++c)
            text += (c ? QStringLiteral("\t") : QString()) + model.cellText(c, r);
        out(text + QLatin1Char('\n'));
    };
    row(0);
    row(1);
    for (int k = first; k <= end; ++k)
        row(k + 2);
    return Success;
}

int runExport(const Args &a)
{
    const QString format = a.value(QStringLiteral("format"));
    if (format.isEmpty())
        return usageError(a.command, QStringLiteral("--format is required (csv)"));
    if (format != QLatin1String("csv"))
        return usageError(a.command, QStringLiteral("unknown format '%1' (csv)").arg(format));
    QString error;
    measure::DataTableModel model;
    const QString iniPath = openProcess(a.positional.at(0), model, error);
    if (iniPath.isEmpty())
        return fail(error);
    // The values come from the file the table was filled with, opened with its parameters.
    const std::vector<archive::Channel> &channels = model.channels();
    const measure::ReadingsFile &readings = model.readings();

    // A named file is written beside itself and renamed at the end: a failure keeps the
    // older file of that name.
    const QString target = a.positional.at(1);
    const bool toStdout = target == QLatin1String("-");
    std::fflush(stdout);
    AtomicFile file(target);
    if (!(toStdout ? file.openStandardOutput() : file.open()))
        return fail(QStringLiteral("cannot create %1: %2").arg(target, file.errorString()));

    QStringList headings;
    std::vector<uint8_t> types;
    for (size_t c = 0; c < channels.size(); ++c) {
        headings << measure::csv::heading(model.headingText(int(c) + 2, 0), channels[c].type);
        types.push_back(channels[c].type);
    }
    QByteArray block = measure::csv::headerLine(headings);
    const int count = model.gridRowCount() - 2;
    std::vector<uint32_t> patterns(channels.size());
    for (int k = 0; k < count; ++k) {
        for (size_t c = 0; c < channels.size(); ++c)
            patterns[c] = readings.pattern(k, int(c)).value_or(0xFFFFFFFFu); // past the end: no value
        measure::csv::appendRow(block, model.start() + k * model.period(), types, patterns.data());
        if (block.size() > (1 << 16)) {
            if (!file.write(block))
                return fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
            block.clear();
        }
    }
    if (!file.write(block) || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    return Success;
}

int runPack(const Args &a)
{
    QString error;
    const QString iniPath = resolveProcess(a.positional.at(0), error);
    if (iniPath.isEmpty())
        return fail(error);
    // A file that cannot be read is named by the packing itself, which reads a pair a commit
    // has set aside as well.
    const QString target = a.positional.at(1);
    const archive::ProjectResult r = archive::exportProject(iniPath, target);
    switch (r.status) {
    case archive::ProjectStatus::Ok: return Success;
    case archive::ProjectStatus::CannotOpen:
    case archive::ProjectStatus::ShortRead:
    case archive::ProjectStatus::TooLarge: return fail(archive::cantReadDataText() + r.path);
    default:
        return fail(archive::projectCantCreateText() + QStringLiteral(": ") + target
                    + (r.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.detail)));
    }
}

int runVerify(const Args &a)
{
    // Names are resolved without the process list's clean-up: verify changes nothing.
    const archive::ProcessList list = archive::listProcesses(paths::dataFolder());
    QStringList bases;
    for (const QString &name : a.positional) {
        bool isIndex = false;
        const int index = name.toInt(&isIndex);
        if (isIndex && !name.contains('_')) {
            if (index < 0 || index >= list.fileNames.size())
                return fail(QStringLiteral("process %1: no such index").arg(name));
            bases << list.fileNames.at(index).left(11);
        } else {
            bases << (name.endsWith(archive::ext::Ini) ? name.chopped(archive::ext::Ini.size()) : name);
        }
    }
    QString holder;
    const archive::Archive data(paths::dataFolder());
    std::unique_ptr<archive::ArchiveLock> downloadLock;
    if (a.has(QStringLiteral("repair"))) {
        // Working files can be told from debris only while no download writes the folder.
        downloadLock = data.lockDownload(&holder);
        if (!downloadLock)
            return fail(archive::archiveBusyText(holder), Busy);
        if (data.recover() < 0)
            return fail(archive::archiveBusyText(QString()), Busy);
    }
    // A download at work has working files beside the pairs it writes: not problems.
    const bool downloading = !downloadLock && data.downloading(&holder);
    archive::ArchiveCheck check = archive::checkArchive(paths::programFolder(), bases);
    if (!check.readable)
        return fail(QStringLiteral("the archive in %1 cannot be read").arg(paths::programFolder()));
    if (downloading) {
        out(QStringLiteral("a download is in progress (%1): its working files are not counted\n").arg(holder.isEmpty() ? QStringLiteral("another program") : holder));
        std::erase_if(check.problems, [](const archive::ArchiveProblem &p) { return p.leftover; });
    }
    for (const archive::ArchiveProblem &p : check.problems)
        out(p.file + QStringLiteral(": ") + p.what + QLatin1Char('\n'));
    const QString counted = QStringLiteral("%1 process%2 and %3 bitmap%4 checked")
                                .arg(check.processes)
                                .arg(check.processes == 1 ? "" : "es")
                                .arg(check.bitmaps)
                                .arg(check.bitmaps == 1 ? "" : "s");
    if (check.problems.empty()) {
        out(counted + QStringLiteral(": consistent\n"));
        return Success;
    }
    out(counted + QStringLiteral(": %1 problem%2\n").arg(check.problems.size()).arg(check.problems.size() == 1 ? "" : "s"));
    return ProblemsFound;
}

int runUnpack(const Args &a)
{
    const QString source = a.positional.at(0);
    const QString fileName = QFileInfo(source).fileName();
    if (!QFileInfo(source).isFile() || !QFileInfo(source).isReadable())
        return fail(archive::projectDamagedText() + QStringLiteral(": ") + source);
    const archive::ProjectResult r = archive::Archive(paths::dataFolder()).import(source, a.has(QStringLiteral("force")));
    switch (r.status) {
    case archive::ProjectStatus::Ok:
        std::fprintf(stdout, "%s\n", r.name.toUtf8().constData());
        return Success;
    case archive::ProjectStatus::Kept:
        return fail(QStringLiteral("%1 kept: the archive's process is longer than the imported one (--force replaces it)").arg(r.name));
    case archive::ProjectStatus::Damaged:
        return fail(archive::projectDamagedText() + QStringLiteral(": ") + fileName
                    + (r.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.detail)));
    case archive::ProjectStatus::CannotOpen:
    case archive::ProjectStatus::ShortRead: return fail(archive::projectDamagedText() + QStringLiteral(": ") + fileName);
    case archive::ProjectStatus::Busy: return fail(archive::archiveBusyText(r.path), Busy);
    default: return fail(archive::projectCantCreateText() + QStringLiteral(": ") + r.path);
    }
}

} // namespace cli
