// The command line: what is accepted, what is a usage error, and where the values land.
#include "cli/cliargs.h"

#include <gtest/gtest.h>

using cli::parse;

namespace {
// Splits on single spaces and drops empty parts, so an empty line gives an empty list, which is
// what the "no command given" case relies on.
QStringList words(const char *line) { return QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts); }
} // namespace

TEST(CliArgs, SoundLinesGiveTheirParts)
{
    // Options before the command (--dir) are accepted, and both "--name value" and "--name=value"
    // work; --watch takes no value and shows only through has().
    const cli::Args a = parse(words("--dir /srv/log download --port 7 --watch --interval=5 --retry 2"));
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(a.command, "download");
    EXPECT_EQ(a.dir, "/srv/log");
    EXPECT_EQ(a.value("port"), "7");
    EXPECT_EQ(a.value("interval"), "5");
    EXPECT_EQ(a.value("retry"), "2");
    EXPECT_TRUE(a.has("watch"));
    EXPECT_FALSE(a.has("full"));

    // Options may sit between positionals and after them, --dir included; the positionals keep
    // their order.
    const cli::Args e = parse(words("export 230305_1430 --format csv out.csv --dir d"));
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.positional, QStringList({"230305_1430", "out.csv"}));
    EXPECT_EQ(e.value("format"), "csv");
    EXPECT_EQ(e.dir, "d");
}

TEST(CliArgs, UsageErrorsNameTheFault)
{
    // Each line is paired with the exact error text parse must report for it.
    const struct
    {
        const char *line;
        const char *error;
    } cases[] = {
        {"", "no command given"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"list --port 3", "unknown option --port for list"},
        {"--full download", "unknown option --full (options follow the command)"},
        {"show", "show: missing argument"},
        {"show 1 2", "show: unexpected argument '2'"},
        {"export 1", "export: missing argument"},
        {"download --port", "option --port needs a value"},
        {"download --full=yes", "option --full takes no value"},
        {"unpack", "unpack: missing argument"},
    };
    // The line is streamed on failure so the failing case can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(parse(words(c.line)).error, c.error) << c.line;
}

TEST(CliArgs, HelpAndVersionWinOverMissingArguments)
{
    // Without --help, "show" alone is a missing-argument error; help still wins and keeps the
    // command.
    const cli::Args a = parse(words("show --help"));
    EXPECT_TRUE(a.help);
    EXPECT_EQ(a.command, "show");
    EXPECT_TRUE(cli::commandHelp("show").contains("--rows"));
    EXPECT_TRUE(parse(words("--help")).help);
    for (const char *line : {"--version", "show --version", "--dir /x --version"}) {
        const cli::Args v = parse(words(line));
        EXPECT_TRUE(v.version) << line;
        EXPECT_EQ(v.error, "") << line;
    }
}

TEST(CliArgs, NumberOptionsAreCheckedAgainstTheirRange)
{
    const struct
    {
        const char *line;
        bool ok;
        int value;
    } cases[] = {
        {"download --port 1", true, 1},   {"download --port 255", true, 255}, {"download --port 0", false, -1},
        {"download --port 256", false, -1}, {"download --port x", false, -1},  {"download --port 3.5", false, -1},
        {"download", true, -1},
    };
    for (const auto &c : cases) {
        // v starts at -1 and must stay so when intOption sets nothing: "--port 256" is outside
        // 1..255 and fails, while a plain "download" without --port succeeds with v unchanged.
        int v = -1;
        QString error;
        EXPECT_EQ(cli::intOption(parse(words(c.line)), "port", 1, 255, v, error), c.ok) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
        // An error message appears exactly when the check fails.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.line;
    }
}
