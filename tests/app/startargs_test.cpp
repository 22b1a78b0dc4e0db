// The windowed program's command line, before and after the toolkit took its own options,
// and the folder of a desktop start.
#include "app/startargs.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// Splits on single spaces and drops empty parts, so the empty line gives no words and "--dir=
// x.zrv4" gives the two words "--dir=" and "x.zrv4".
QStringList words(const char *line) { return QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts); }
} // namespace

TEST(StartArgs, LinesGiveTheirPartsOrTheFault)
{
    // Each row holds one command line, whether the toolkit's options are still in it, and what
    // parse must report; an empty text means no value or no error.
    const struct
    {
        const char *line;
        bool toolkitPending;
        const char *dir, *file;
        bool desktop;
        const char *error;
    } cases[] = {
        {"", false, "", "", false, ""},
        {"--dir /srv/lab", false, "/srv/lab", "", false, ""},
        {"--dir=rel a.zrv4", false, "rel", "a.zrv4", false, ""},
        {"b.zrv4 --desktop", false, "", "b.zrv4", true, ""},
        {"--dir", false, "", "", false, "option --dir needs a value"},
        {"--dir= x.zrv4", false, "", "x.zrv4", false, "option --dir needs a value"},
        {"--dir a --desktop", false, "a", "", true, "--dir and --desktop exclude each other"},
        {"a.zrv4 b.zrv4", false, "", "a.zrv4", false, "unexpected argument 'b.zrv4': one project file at a time"},
        {"--bogus", false, "", "", false, "unknown option --bogus"},
        {"-x a.zrv4", false, "", "a.zrv4", false, "unknown option -x"},
        // Before the toolkit: its options, their values and the file are passed over; an
        // option that is neither ours nor the toolkit's is an error already.
        {"-platform offscreen a.zrv4 --dir /x", true, "/x", "", false, ""},
        {"--platform=offscreen -reverse --style Fusion -qwindowgeometry 10x10 a.zrv4", true, "", "", false, ""},
        {"-platform offscreen --bogus a.zrv4 --dir /x", true, "/x", "", false, "unknown option --bogus"},
        {"--bogus", true, "", "", false, "unknown option --bogus"},
        {"-stylex", true, "", "", false, "unknown option -stylex"},
        {"-style fusion --desktop --dir /x", true, "/x", "", true, "--dir and --desktop exclude each other"},
    };
    // A faulty line still reports what was taken around the fault: "a.zrv4 b.zrv4" keeps a.zrv4 as
    // the file, and "--dir a --desktop" keeps both the dir and desktop.
    for (const auto &c : cases) {
        const startup::Args a = startup::parse(words(c.line), c.toolkitPending);
        EXPECT_EQ(a.error, c.error) << c.line;
        EXPECT_EQ(a.dir, c.dir) << c.line;
        EXPECT_EQ(a.file, c.file) << c.line;
        EXPECT_EQ(a.desktop, c.desktop) << c.line;
        // No row asks for help or version, so both must stay unset.
        EXPECT_FALSE(a.help || a.version) << c.line;
    }
    // --help and --version are seen in both modes, even after a toolkit option with its value or
    // after a file.
    for (bool pending : {true, false}) {
        EXPECT_TRUE(startup::parse(words("-platform xcb --help"), pending).help);
        EXPECT_TRUE(startup::parse(words("a.zrv4 --version"), pending).version);
    }
}

TEST(StartArgs, DesktopFolderIsZarvoHomeElseZarvoInTheHomeFolder)
{
    // An empty first argument gives the Zarvo folder inside the home folder.
    EXPECT_EQ(startup::desktopFolder("", "/home/ann"), "/home/ann/Zarvo");
    // A given absolute folder is kept as it is, with its trailing slash dropped.
    EXPECT_EQ(startup::desktopFolder("/data/lab1/", "/home/ann"), "/data/lab1");
    // A relative folder is resolved against the current directory.
    EXPECT_EQ(startup::desktopFolder("campaign", "/home/ann"), QDir::current().absoluteFilePath("campaign"));
}
