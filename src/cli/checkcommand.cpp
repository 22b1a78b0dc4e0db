// check: the whole-process bounds check of the windowed program without a window; standard
// output gets the warnings window's lines.
#include "commands.h"

#include "archive/processlist.h"
#include "archive/procfile.h"
#include "bounds/alarmsettings.h"
#include "bounds/boundset.h"
#include "bounds/processscan.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QFileInfo>

#include <cstdio>

namespace cli {

// Every early exit goes through fail (exit 1) or usageError (exit 2); only a completed scan
// chooses between Success and LinesFound.
int runCheck(const Args &a)
{
    // Both switches together are rejected before the archive or Alarm.ini is read.
    if (a.has(QStringLiteral("errors")) && a.has(QStringLiteral("no-errors")))
        return usageError(a.command, QStringLiteral("--errors and --no-errors exclude each other"));
    QString iniPath;
    if (a.positional.isEmpty()) {
        // The newest process, the one the window selects at start.
        const archive::ProcessList list = archive::listProcesses(paths::dataFolder());
        // An empty archive leaves nothing to default to, so the command fails rather than
        // guessing.
        if (list.fileNames.isEmpty())
            return fail(QStringLiteral("there is no data to check: the archive %1 is empty").arg(paths::dataFolder()));
        // The list is ordered oldest first, so its last entry is the newest.
        iniPath = paths::dataFolder() + list.fileNames.last();
        // The parameters file and its readings file must both be regular files; the first error
        // found ends the command.
        for (const QString &p : {iniPath, archive::readingsPath(iniPath)})
            if (const QString error = archive::notRegularFileError(p); !error.isEmpty())
                return fail(error);
    } else {
        QString error;
        iniPath = resolveProcess(a.positional.at(0), error);
        if (iniPath.isEmpty())
            return fail(error);
    }
    const IniFile alarm(paths::alarmIni());
    // --errors turns error readings on, --no-errors turns them off, and with neither flag the
    // SensorErrors switch of Alarm.ini decides.
    const bool errorsOn = a.has(QStringLiteral("errors"))
                          || (!a.has(QStringLiteral("no-errors"))
                              && bounds::alarmSwitch(alarm, bounds::AlarmSwitch::SensorErrors));
    const QString name = QFileInfo(iniPath).completeBaseName();

    useArchiveLanguage(); // sensor names and time stamps as the window shows them
    const bounds::CheckPlan plan = bounds::planCheck(iniPath, bounds::usableBounds());
    if (plan.outcome == bounds::CheckPlan::Outcome::NoData)
        return fail(QStringLiteral("there is no data to check: process %1 has no readings").arg(name));
    if (plan.outcome == bounds::CheckPlan::Outcome::BadStart)
        return fail(QStringLiteral("process %1: the start is not a calendar date").arg(name));
    const int fd = bounds::openReadings(plan);
    // A negative descriptor means the readings file could not be opened.
    if (fd < 0)
        return fail(QStringLiteral("can't read data file %1").arg(plan.readingsPath));
    const bounds::ScanResult result = bounds::scanProcess({fd, int(plan.channels.size()), plan.table.point, plan.bounds, errorsOn});
    // Readings alone are not enough: with no sensor that has a usable bound there is nothing to
    // check, which is a failure, not a clean result.
    if (result.boundedSensors == 0)
        return fail(QStringLiteral("no usable bound for the sensors of process %1 (see %2)").arg(name, paths::alarmIni()));
    // A short data file is only a note on standard error. For example, 500 scanned of 720 still
    // prints the lines and keeps the exit code.
    if (result.scanned < plan.table.point)
        std::fprintf(stderr, "zarvo-cli: checked %lld of %d readings: the data file is shorter\n",
                     (long long)result.scanned, plan.table.point);
    const std::vector<bounds::WarningLine> lines = bounds::stretchLines(result, plan);
    for (const bounds::WarningLine &line : lines) {
        // Each line is written as UTF-8 bytes with its own newline.
        const QByteArray bytes = (line.text + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }
    // Standard output is flushed before the exit code is returned, so every line is out first.
    std::fflush(stdout);
    return lines.empty() ? Success : LinesFound;
}

} // namespace cli
