/*
 * Holds the table of subcommands (their names, positional-argument bounds, options and help texts)
 * and parses a command line against it. parse walks the arguments once: --help, -h and --version
 * are taken anywhere, --dir anywhere, and any other option only after the command word, since it
 * is looked up in that command's entry. The first word that is not an option picks the command and
 * later words become positional. Only the first usage error is kept. commandTable hands the same
 * table out as Qt types, and intOption checks a number option after parsing.
 */
#include "cliargs.h"

namespace cli {
namespace {

// One option as the table writes it.
struct Option
{
    // Matched exactly, case and all, against the text after "--" and before any "=".
    const char *name;
    bool takesValue;
    // Null means any value. commandTable turns null into an empty list, and parse itself accepts
    // any value.
    const char *values = nullptr; // the words the value may be, space-separated, when fixed
};

// One subcommand: its name, how many positional arguments it takes, its options and its help text.
struct Command
{
    const char *name;
    // Checked by parse only after every argument is read. verify's 1000 serves as its upper limit;
    // check takes 0 or 1, so its PROCESS is optional.
    int minPositional, maxPositional;
    std::initializer_list<Option> options;
    // Returned by commandHelp, read as UTF-8.
    const char *help;
};

// The order here is the order commandTable reports. Names should not repeat, since find returns
// the first match.
const Command kCommands[] = {
    {"ports", 0, 0, {},
     "Usage: zarvo-cli [--dir DIR] ports\n"
     "Lists the serial ports found: number, device path and friendly name, one per line,\n"
     "tab-separated. Ports are numbered by [Ports] in Zarvo32.ini; with AutoScan=Yes (the\n"
     "default) serial devices not numbered yet get the lowest free numbers, which are stored.\n"},
    {"download", 0, 0,
     {{"port", true}, {"device", true}, {"full", false}, {"watch", false}, {"retry", true}, {"interval", true},
      {"connect-timeout", true}, {"verbose", false}, {"publish", true}, {"credentials", true}, {"ca", true},
      {"cert", true}, {"key", true}},
     "Usage: zarvo-cli [--dir DIR] download [--port N | --device PATH] [--full] [--watch]\n"
     "                 [--retry N] [--interval SECONDS] [--connect-timeout SECONDS] [--verbose]\n"
     "                 [--publish URL [--credentials FILE] [--ca FILE] [--cert FILE --key FILE]]\n"
     "Finds the registrar (the remembered ports first, then every port found), recognises its\n"
     "family and downloads every process the archive lacks, appending to the process that is\n"
     "still being recorded.\n"
     "  --port N           use port COM<N> of [Ports]\n"
     "  --device PATH      use this device; it gets a port number in [Ports] (the number it\n"
     "                     already has, else the lowest free one), as the windowed program\n"
     "                     would give it\n"
     "  --full             full re-read: forget what was read and download everything again;\n"
     "                     a damaged pair (one verify names) is written again in its place,\n"
     "                     keeping the comment its parameters file still holds\n"
     "  --watch            keep running and download again at every whole minute of the\n"
     "                     clock until SIGINT or SIGTERM, which end it after the current step\n"
     "  --retry N          answer the registrar's Retry/Cancel questions with Retry N times,\n"
     "                     then Cancel (default 0: cancel at once)\n"
     "  --interval SECONDS with --watch: download every SECONDS instead of at whole minutes\n"
     "                     (for testing)\n"
     "  --connect-timeout SECONDS  how long to wait for the registrar to answer (default 10)\n"
     "  --verbose          also print the link's status texts and messages\n"
     "Progress is a bar on a terminal and plain \"progress N%\" lines otherwise.\n"
     "One download writes a folder at a time: a download that finds another one (of the window\n"
     "or of zarvo-cli) at work says which and ends with exit code 4; with --watch it says so\n"
     "and tries again at the next download.\n"
     "  --publish URL      with --watch: also publish the archive's readings to an MQTT broker,\n"
     "                     mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, under\n"
     "                     PREFIX/<registrar's id>/ (see docs/publish.html). Publishing resumes\n"
     "                     where the broker's acknowledgements stopped (Data/.publish-<id>) and\n"
     "                     never holds up a download; each change of its state is printed once.\n"
     "  --credentials FILE the broker's user name (first line) and password (second line), from a\n"
     "                     file only its owner can read\n"
     "  --ca FILE          mqtts: the certificate authority of the broker's certificate\n"
     "  --cert FILE --key FILE  mqtts: this computer's client certificate and its key\n"},
    {"collect", 0, 0, {{"broker", true}, {"credentials", true}, {"ca", true}, {"cert", true}, {"key", true}},
     "Usage: zarvo-cli [--dir DIR] collect --broker URL [--credentials FILE] [--ca FILE]\n"
     "                 [--cert FILE --key FILE]\n"
     "Subscribes to the readings every registrar publishes under the URL's prefix and writes them\n"
     "into DIR/<registrar's id>/Data/ as ordinary processes, so every command here (with\n"
     "--dir DIR/<id>) and the windowed program read them. The broker keeps what arrives while the\n"
     "collector is away (a persistent session, QoS 1); readings already held are skipped, and\n"
     "missing ones are asked from the publisher again. Runs until SIGINT or SIGTERM.\n"
     "  --broker URL       mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX\n"
     "  --credentials FILE, --ca FILE, --cert FILE --key FILE  as for download --publish\n"
     "Exit codes: 0 stopped by a signal; 1 the broker refused the connection (user name or\n"
     "password), a credentials file others can read, or a folder that cannot be written;\n"
     "2 bad usage.\n"},
    {"list", 0, 0, {},
     "Usage: zarvo-cli [--dir DIR] list\n"
     "Lists the archive's processes, oldest first: index, base name and the label of the\n"
     "process list, tab-separated. Nothing is changed: leftovers of interrupted downloads are\n"
     "put away by the next download (or verify --repair).\n"},
    {"show", 1, 1, {{"rows", true}},
     "Usage: zarvo-cli [--dir DIR] show PROCESS [--rows N | --rows FIRST-LAST]\n"
     "Prints the process as the data table shows it, tab-separated: the two heading rows,\n"
     "then date, time and the values in the chosen units; \"...\" marks an error reading.\n"
     "  --rows N           only the first N readings\n"
     "  --rows FIRST-LAST  readings FIRST to LAST, counted from 1 (LAST may be omitted)\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"export", 2, 2, {{"format", true, "csv"}},
     "Usage: zarvo-cli [--dir DIR] export PROCESS --format csv FILE\n"
     "Writes the process as comma-separated values: a header line (\"Time\", then each\n"
     "sensor's name, type and unit), then one line per reading with its time in ISO 8601\n"
     "(2023-03-05T14:30:00) and the values in the chosen units with a decimal point; error\n"
     "readings are empty. Degrees-minutes-seconds are written as decimal degrees. FILE \"-\"\n"
     "writes to standard output.\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"report", 2, 2, {{"report", true}, {"format", true, "xlsx xls ods pdf html rtf odt txt csv"}, {"from", true}, {"to", true}, {"every", true}},
     "Usage: zarvo-cli [--dir DIR] report PROCESS --report N [--format F]\n"
     "                 [--from TIME] [--to TIME] [--every K] FILE\n"
     "Writes report N (1 to 20, shown in the menu or not) of the process, as described in\n"
     "Config/Reports.ini, with the folder's units, sensor names and language: the same pages\n"
     "and files as the windowed program's preview and export.\n"
     "  --report N         the report's number, 1 to 20\n"
     "  --format F         xlsx (Excel workbook), xls (Excel 97 workbook), ods (OpenDocument\n"
     "                     spreadsheet), pdf, html, rtf, odt (OpenDocument text), txt (plain\n"
     "                     text, fixed-width columns) or csv; without it the extension of FILE\n"
     "                     decides\n"
     "  --from TIME        only readings from TIME on (\"5.3.2023 14:30\", \"5.3.2023 14:30:10\",\n"
     "                     \"2023-03-05T14:30:00\" or a date alone)\n"
     "  --to TIME          only readings up to TIME (inclusive; a date alone means its end)\n"
     "  --every K          every K-th reading from the first in range (default 1)\n"
     "FILE \"-\" writes CSV, HTML, TXT or RTF to standard output. A file is written beside its name and\n"
     "renamed over it when complete. Exit codes: 0 written; 1 the report has no data in this\n"
     "process or the file cannot be written; 2 a number outside 1 to 20, an unknown format or a\n"
     "bad time.\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"plot", 2, 2,
     {{"column", true}, {"set", true}, {"from", true}, {"to", true}, {"size", true}, {"title", true},
      {"no-bounds", false}, {"points", false}, {"no-points", false}, {"format", true, "png svg pdf"}},
     "Usage: zarvo-cli [--dir DIR] plot PROCESS (--column N | --set S) [--from TIME] [--to TIME]\n"
     "                 [--size WxH] [--title TEXT] [--no-bounds] [--points | --no-points]\n"
     "                 [--format png|svg|pdf] FILE\n"
     "Draws the column graph of one column, or a graph set, of the process into FILE without a\n"
     "window, as the windowed program draws it: the same line (broken at error readings, every\n"
     "spike kept), bound lines of Config/Alarm.ini, axes by Config/Scale.ini, units of\n"
     "Config/Dimensions.ini and the language of [Config] LangId. The PNG is what the graph\n"
     "window's \"Save graph to file\" writes for a chart of half its size.\n"
     "  --column N         the column graph of value column N (from 1, as show prints them)\n"
     "  --set S            graph set S (1 to 40) of Config/GrSet<S>, as its window draws it\n"
     "  --from TIME        the time axis from TIME (\"2023-03-05\", \"2023-03-05T14:30:00\" or\n"
     "                     \"5.3.2023 14:30\"); the value axis fits the readings shown\n"
     "  --to TIME          the time axis up to TIME (inclusive; a date alone means its end)\n"
     "  --size WxH         the picture in pixels, 100 to 10000 each (default 1200x600); the\n"
     "                     chart is laid out as a window's chart of half that size\n"
     "  --title TEXT       the title over the chart (default: the window's header or title)\n"
     "  --no-bounds        without the bound lines\n"
     "  --points, --no-points  with or without the points (default: the window's switch)\n"
     "  --format F         png, svg or pdf; without it the extension of FILE decides\n"
     "PNG and SVG are WxH pixels; the SVG keeps the line as one polyline per unbroken stretch,\n"
     "in time order. PDF puts the chart on an A4 landscape page at the same aspect, as vectors.\n"
     "FILE \"-\" writes PNG (or SVG with --format svg) to standard output. A file is written\n"
     "beside its name and renamed over it when complete.\n"
     "Exit codes: 0 written; 1 no such process, column or set columns in it, an unreadable\n"
     "readings file or a FILE that cannot be written (no file is left); 2 bad usage.\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"dump", 0, 0, {{"port", true}, {"device", true}, {"retry", true}, {"connect-timeout", true}, {"verbose", false}},
     "Usage: zarvo-cli [--dir DIR] dump [--port N | --device PATH] [--retry N]\n"
     "                 [--connect-timeout SECONDS] [--verbose]\n"
     "Connects to the registrar as download does and copies its whole memory into the program\n"
     "folder: Flash.bin (LCD 1 MiB; TFT 8 MiB) and for TFT EEPROM.bin (128 KiB), with Dump.ini\n"
     "recording the family, device, version, times, each file's size and SHA-256 and, for LCD,\n"
     "the parameters block. Each file is written beside its name and replaces the old one only\n"
     "when complete, so a failure keeps the previous dump. SIGINT or SIGTERM cancel it.\n"
     "  --port N, --device PATH, --retry N, --connect-timeout SECONDS, --verbose  as for download\n"
     "Exit codes: 0 complete; 1 failed or cancelled (where it stopped on standard error).\n"},
    {"dump-info", 0, 0, {},
     "Usage: zarvo-cli [--dir DIR] dump-info\n"
     "Checks Flash.bin and EEPROM.bin of the program folder against Dump.ini (sizes and\n"
     "SHA-256) and prints what Dump.ini records; for an LCD dump it lists the processes of the\n"
     "dump's header ring, newest first: number, start, readings (the live count for the\n"
     "process being recorded), values per reading, period and header page.\n"
     "Exit codes: 0 the files match; 1 a file is missing or does not match, or no Dump.ini.\n"},
    {"clock", 0, 0, {{"port", true}, {"device", true}, {"retry", true}, {"connect-timeout", true}, {"verbose", false}},
     "Usage: zarvo-cli [--dir DIR] clock [--port N | --device PATH] [--retry N]\n"
     "                 [--connect-timeout SECONDS] [--verbose]\n"
     "Connects to the registrar as download does and sets a TFT registrar's clock to this\n"
     "computer's, sent at the start of a second.\n"
     "Exit codes: 0 the registrar took the time; 1 it refused it (the difference is too big),\n"
     "did not answer, is of the LCD family (no clock command) or no registrar answered.\n"},
    {"pack", 2, 2, {},
     "Usage: zarvo-cli [--dir DIR] pack PROCESS FILE.zrv4\n"
     "Packs the process into a project file to move it to another computer.\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"verify", 0, 1000, {{"repair", false}},
     "Usage: zarvo-cli [--dir DIR] verify [--repair] [PROCESS...]\n"
     "Checks the archive as every reader relies on it, and changes nothing: each process's\n"
     "parameters file (readable, the keys readers need, the start a calendar date, the stop\n"
     "at start + (Point - 1) x period, \"???\" only without a stop date, adapters readable),\n"
     "its readings file (Point x 4 x active channels bytes), no working files (.i, .b) beside\n"
     "it; leftovers of interrupted downloads; and each Config/Bitmap*.bin (1972 bytes, no\n"
     "process number twice). Prints one line per problem, \"<file>: <what is wrong>\", then a\n"
     "summary line. Without PROCESS the whole archive and the bitmaps are checked. While a\n"
     "download writes the folder, its working files are not counted as problems.\n"
     "  --repair   first put away what an interrupted download left (older pairs set aside are\n"
     "             put back, working files removed), as the next download would; refused while\n"
     "             a download writes the folder. Nothing else is changed.\n"
     "Exit codes: 0 consistent, 3 problems found, 1 the folder cannot be read, 2 bad usage,\n"
     "4 a download holds the folder (--repair).\n"
     "PROCESS is a base name (230305_1430) or an index of the list.\n"},
    {"check", 0, 1, {{"errors", false}, {"no-errors", false}},
     "Usage: zarvo-cli [--dir DIR] check [PROCESS] [--errors | --no-errors]\n"
     "Checks every reading of the process against the bounds of Config/Alarm.ini, as the\n"
     "window's Checking boundary values does, and prints the warnings window's lines: one per\n"
     "stretch of readings beyond a bound (and of error readings with --errors), at most 1000\n"
     "and a closing line. Lines are in the language of [Config] LangId.\n"
     "  --errors           report error readings of bounded sensors\n"
     "  --no-errors        do not (default: [Global] ErrorEnable of Config/Alarm.ini)\n"
     "PROCESS is a base name (230305_1430) or an index of the list; default the newest.\n"
     "Exit codes: 0 no reading beyond a bound, 3 lines printed, 1 nothing could be checked\n"
     "(no data, no usable bound, an unreadable file, no such process), 2 bad usage.\n"},
    {"unpack", 1, 1, {{"force", false}},
     "Usage: zarvo-cli [--dir DIR] unpack FILE.zrv4 [--force]\n"
     "Checks the project file and puts its process into the archive, replacing a process of\n"
     "the same name; a damaged file changes nothing. The parameters must be those of a\n"
     "process (the keys verify checks, the readings' length that Point and the adapters give,\n"
     "the name that the start gives) and, when the file was packed with checksums, both parts\n"
     "must match them.\n"
     "  --force            also replace a process that has more readings than the file\n"
     "                     (without it such a process is kept and the exit code is 1)\n"},
};

// A linear, case-sensitive search by exact name; null for an unknown or empty name.
const Command *find(const QString &name)
{
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

} // namespace

bool isCommand(const QString &name) { return find(name) != nullptr; }

// Converts every command and option to the Qt types of cliargs.h, in table order, for whatever
// must cover every command and option.
QList<CommandInfo> commandTable()
{
    QList<CommandInfo> table;
    for (const Command &c : kCommands) {
        CommandInfo info{QString::fromLatin1(c.name), {}};
        // A fixed-words string is split on spaces, skipping empty parts: "png svg pdf" gives three
        // words, and a null one gives an empty list.
        for (const Option &o : c.options)
            info.options.append({QString::fromLatin1(o.name), o.takesValue,
                                 QString::fromLatin1(o.values ? o.values : "").split(' ', Qt::SkipEmptyParts)});
        table.append(info);
    }
    return table;
}

// These three are handled by parse itself, not by the table; -h is accepted too but is not listed
// here.
QStringList globalOptions() { return {QStringLiteral("dir"), QStringLiteral("help"), QStringLiteral("version")}; }

// Printed when no command is named or the command is unknown; commandHelp falls back to it.
QString usage()
{
    return QStringLiteral(
        "Usage: zarvo-cli [--dir DIR] COMMAND [OPTIONS]\n"
        "Downloads and exports of the registrar's processes without a display, in the program\n"
        "folder DIR (default: the current directory) with its Zarvo32.ini, Config and Data.\n"
        "Commands:\n"
        "  ports                      list the serial ports found\n"
        "  download                   download new processes from the registrar\n"
        "  collect --broker URL       collect published readings into DIR/<registrar>/Data\n"
        "  list                       list the archive's processes\n"
        "  show PROCESS               print a process as the data table shows it\n"
        "  export PROCESS --format csv FILE   write a process as comma-separated values\n"
        "  report PROCESS --report N FILE     write a report (PDF, spreadsheets, documents, text)\n"
        "  plot PROCESS --column N FILE       draw a column graph (or --set S) as PNG, SVG or PDF\n"
        "  dump                       copy the registrar's memory into Flash.bin (and EEPROM.bin)\n"
        "  dump-info                  check a memory dump against its Dump.ini\n"
        "  clock                      set a TFT registrar's clock to this computer's\n"
        "  pack PROCESS FILE.zrv4     write a project file\n"
        "  unpack FILE.zrv4 [--force] read a project file into the archive\n"
        "  verify [PROCESS...]        check the archive's files, changing nothing\n"
        "  check [PROCESS]            check a process against the bounds\n"
        "Run 'zarvo-cli COMMAND --help' for a command's options; 'zarvo-cli --version' prints the\n"
        "version.\n"
        "Exit codes: 0 success, 1 failure (the reason on standard error), 2 bad usage;\n"
        "verify: 3 when the archive has problems; check: 3 when readings beyond their bounds were\n"
        "found; 4 when another program holds the archive's lock (download, unpack, verify --repair).\n");
}

// An empty or unknown command name gives the general usage, so --help given alone prints the
// overview.
QString commandHelp(const QString &command)
{
    const Command *c = find(command);
    return c ? QString::fromUtf8(c->help) : usage();
}

// Reads the arguments without the program name. On a usage error the returned Args carries the
// first error's text, and its other fields hold whatever was read until then.
Args parse(const QStringList &arguments)
{
    Args a;
    const Command *cmd = nullptr;
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        // Accepted before or after the command. A word consumed as an option's value is never seen
        // here, so "--dir --help" sets the folder to "--help".
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
            continue;
        }
        // Only recorded here; what --version prints is decided by the caller.
        if (arg == QLatin1String("--version")) {
            a.version = true;
            continue;
        }
        // A bare "--" is not an option: it falls through and is taken as the command word or a
        // positional argument.
        if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            QString name = arg.mid(2), value;
            bool inlineValue = false;
            // The name must be at least one character before "=": "--rows=1-10" gives name "rows"
            // and value "1-10", while "--=x" keeps "=x" as the name, which no option matches.
            if (const int eq = name.indexOf('='); eq > 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
                inlineValue = true;
            }
            bool takesValue = false;
            // --dir belongs to no command, so it is accepted on either side of the command word.
            if (name == QLatin1String("dir")) {
                takesValue = true;
            } else {
                const Option *opt = nullptr;
                // Options are looked up only in the command already seen, so "--port 3 download"
                // reports "options follow the command".
                if (cmd)
                    for (const Option &o : cmd->options)
                        if (name == QLatin1String(o.name))
                            opt = &o;
                if (!opt) {
                    // Only the first error is kept, and reading goes on so that --help later on
                    // the line is still noticed.
                    if (a.error.isEmpty())
                        a.error = cmd ? QStringLiteral("unknown option --%1 for %2").arg(name, a.command)
                                      : QStringLiteral("unknown option --%1 (options follow the command)").arg(name);
                    // The unknown option's value is not skipped. The next word is then read as a
                    // command or positional argument, which does not matter once the error is set.
                    continue;
                }
                takesValue = opt->takesValue;
            }
            // A value in a separate word is the next argument, whatever it looks like, even if it
            // begins with "--".
            if (takesValue && !inlineValue) {
                if (i + 1 >= arguments.size()) {
                    if (a.error.isEmpty())
                        a.error = QStringLiteral("option --%1 needs a value").arg(name);
                    continue;
                }
                value = arguments[++i];
            } else if (!takesValue && inlineValue) {
                if (a.error.isEmpty())
                    a.error = QStringLiteral("option --%1 takes no value").arg(name);
                continue;
            }
            // Repeating a value option keeps the last value, since insert replaces it; a repeated
            // flag is appended again, which has() does not mind.
            if (name == QLatin1String("dir"))
                a.dir = value;
            else if (takesValue)
                a.values.insert(name, value);
            else
                a.flags << name;
            continue;
        }
        // The first word that is not an option is the command. An unknown word sets the error, and
        // the following word is tried as the command in turn.
        if (!cmd) {
            cmd = find(arg);
            if (!cmd) {
                if (a.error.isEmpty())
                    a.error = QStringLiteral("unknown command '%1'").arg(arg);
                continue;
            }
            a.command = arg;
            continue;
        }
        // Words after the command are kept in order; their count is checked only after the loop.
        a.positional << arg;
    }
    // Help and version return before the command checks, so "--help" alone has an empty command
    // and no error. A set error is returned with whatever was read.
    if (a.help || a.version || !a.error.isEmpty())
        return a;
    // An empty line, or one with only --dir, ends here.
    if (!cmd) {
        a.error = QStringLiteral("no command given");
        return a;
    }
    // For example, "export 3" gives "export: missing argument", and "check A B" names B, the word
    // at index maxPositional, as unexpected.
    if (a.positional.size() < cmd->minPositional)
        a.error = QStringLiteral("%1: missing argument").arg(a.command);
    else if (a.positional.size() > cmd->maxPositional)
        a.error = QStringLiteral("%1: unexpected argument '%2'").arg(a.command, a.positional.at(cmd->maxPositional));
    return a;
}

// An absent option returns true and leaves out untouched, so the caller presets the default. For
// example, interval stays 0 without --interval.
bool intOption(const Args &a, const QString &name, int min, int max, int &out, QString &error)
{
    if (!a.values.contains(name))
        return true;
    bool ok = false;
    const int v = a.values.value(name).toInt(&ok);
    // A text that is not a number and a number out of range get the same message: --interval 0
    // with bounds 1 and 86400 gives "--interval needs a whole number from 1 to 86400".
    if (!ok || v < min || v > max) {
        error = QStringLiteral("--%1 needs a whole number from %2 to %3").arg(name).arg(min).arg(max);
        return false;
    }
    // out is written only after the value has passed both checks.
    out = v;
    return true;
}

} // namespace cli
