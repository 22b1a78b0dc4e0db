// The subcommands of zarvo-cli. Each takes the parsed line, works in the program folder set
// by paths::setProgramFolder, and returns the exit code; a failure prints its one-line
// reason on standard error through fail().
#pragma once

#include "cliargs.h"

#include <optional>

namespace measure {
class DataTableModel;
}

namespace cli {

// The reason on standard error; returns the exit code (Failure unless told).
int fail(const QString &reason, int code = 1);
int usageError(const QString &command, const QString &reason);

int runPorts(const Args &a);
int runDownload(const Args &a);
int runList(const Args &a);
int runShow(const Args &a);
int runExport(const Args &a);
int runPack(const Args &a);
int runUnpack(const Args &a);
int runReport(const Args &a);
int runVerify(const Args &a);
int runDump(const Args &a);
int runDumpInfo(const Args &a);
int runClock(const Args &a);
int runCheck(const Args &a);
int runPlot(const Args &a);
int runCollect(const Args &a);

// The parameters file of a process named by its base name or its index in the list; empty
// with the reason in `error` when there is none.
QString resolveProcess(const QString &name, QString &error);

// "5.3.2023 14:30[:10]", "2023-03-05T14:30[:00]" or a date alone (its start, or with
// endOfDay its last second); nothing for another text.
std::optional<double> parseTime(const QString &text, bool endOfDay);

// Makes the program folder's language current for the texts of the archive ([Config] LangId:
// "Eng" English, another word Russian, none English); the command's own texts stay English.
void useArchiveLanguage();

// The process named on the command line filled into the model as the window fills its table
// (headings in the archive's language); its parameters file, or empty with the reason.
QString openProcess(const QString &name, measure::DataTableModel &model, QString &error);

} // namespace cli
