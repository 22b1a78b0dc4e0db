// The Debian package made from this build tree, as a user's system gets it: its fields, its
// files and their modes, and what comes out of it unpacked (the programs, the desktop files,
// the manual pages and the completion, which must cover every command of zarvo-cli's table).
#include "cli/cliargs.h"
#include "base/paths.h"
#include "tempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Midnight 2026-12-13 UTC: every file of a package made with this epoch carries it.
constexpr const char *kEpoch = "1797120000";
// The form in which dpkg-deb -c shows each entry's date and time; it is compared with those two
// columns of the listing.
constexpr const char *kEpochDate = "2026-12-13 00:00";

// code is -1 when the process did not start, did not finish in time or did not exit normally.
struct Result
{
    int code = -1;
    QString out, err;
};

// Starts the program and waits up to 10 s for it. Then it writes any input, closes stdin, and
// waits up to 180 s. On timeout the process is killed and reaped. Output is decoded as UTF-8.
Result run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
           const QString &cwd = QString(), const QByteArray &input = QByteArray())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, {}, program + " did not start"};
    if (!input.isEmpty())
        p.write(input);
    // Closed even when there is no input, so a child that reads stdin sees end of file instead of
    // waiting until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, program + " did not finish"};
    }
    // The exit code is only used for a normal exit; a crash reports -1 whatever exitCode holds.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The shell's command -v exits 0 only when the name resolves to something it could run.
bool haveProgram(const QString &name) { return run("sh", {"-c", "command -v " + name}).code == 0; }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// gzip -dc writes the decompressed text to standard output; a failure gives an empty string.
QString gunzip(const QString &path) { return run("gzip", {"-dc", path}).out; }

const QString kBuild = QStringLiteral(ZARVO_BUILD_DIR);
const QString kVersion = QStringLiteral(ZARVO_VERSION);

class Package : public ::testing::Test
{
protected:
    // Made once for every check: CPack packs the binaries already built (with the distribution's
    // hardening flags, cmake/Hardening.cmake).
    // Its own route would first re-check every target of the tree through the build tool; the
    // install script it runs is the same, so the package is the same byte for byte.
    static void SetUpTestSuite()
    {
        // The temporary folder owns every artifact of the suite; TearDownTestSuite removes it.
        s_dir = std::make_unique<QTemporaryDir>();
        s_root = s_dir->filePath("root");
        // The architecture appears in both the package file name and its Architecture field.
        s_arch = run("dpkg", {"--print-architecture"}).out.trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // SOURCE_DATE_EPOCH fixes the time of every packaged file, which the listing test compares
        // with kEpochDate.
        env.insert("SOURCE_DATE_EPOCH", kEpoch);
        // An empty CPACK_INSTALL_CMAKE_PROJECTS combined with the tree's install script installs
        // from the built tree without building. CMAKE_INSTALL_DO_STRIP=1 strips the programs,
        // which a later test checks. The working directory is the build tree.
        const Result made = run("cpack", {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", s_dir->filePath("out"),
                                          "-D", "CPACK_INSTALL_CMAKE_PROJECTS=", "-D", "CPACK_INSTALL_SCRIPTS=" + kBuild + "/cmake_install.cmake",
                                          "-D", "CMAKE_INSTALL_DO_STRIP=1"},
                                env, kBuild);
        // The name must be zarvo_VERSION-1_ARCH.deb. A differently named file counts as a failure
        // even when cpack exits 0.
        s_deb = s_dir->filePath("out/zarvo_" + kVersion + "-1_" + s_arch + ".deb");
        if (made.code != 0 || !QFileInfo::exists(s_deb)) {
            // Failures are stored rather than asserted, so every test reports the same cause
            // through SetUp.
            s_error = "cpack failed: " + made.out + made.err;
            return;
        }
        // dpkg -x only unpacks the data files into s_root; nothing is installed.
        const Result unpacked = run("dpkg", {"-x", s_deb, s_root});
        if (unpacked.code != 0)
            s_error = "dpkg -x failed: " + unpacked.err;
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    // Each test stops here when the shared package could not be made or unpacked.
    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    static QString root(const QString &rel) { return s_root + '/' + rel; }
    // dpkg-deb -f prints the value of the named control field.
    static QString field(const QString &name) { return run("dpkg-deb", {"-f", s_deb, name}).out.trimmed(); }

    // static inline lets these be defined in the class and shared by every test of the suite.
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_root, s_deb, s_arch, s_error;
};

// Every file the package holds, with its mode; nothing else may be in it.
QMap<QString, QString> expectedFiles()
{
    // Maps each path, relative to the unpacked root, to its mode in the form dpkg-deb -c prints.
    QMap<QString, QString> files;
    for (const char *bin : {"usr/bin/zarvo", "usr/bin/zarvo-cli"})
        files.insert(bin, "-rwxr-xr-x");
    // mid(1) drops the first character of ZARVO_UNIT_DIR, so an absolute folder such as
    // /lib/systemd/system becomes the relative form the listing uses.
    QStringList data = {"usr/share/zarvo/Alarm.wav",
                        "usr/share/applications/org.zarvo.Zarvo.desktop",
                        "usr/share/mime/packages/org.zarvo.Zarvo.xml",
                        "usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml",
                        "usr/share/icons/hicolor/scalable/apps/org.zarvo.Zarvo.svg",
                        "usr/share/man/man1/zarvo.1.gz",
                        "usr/share/man/man1/zarvo-cli.1.gz",
                        "usr/share/bash-completion/completions/zarvo-cli",
                        "usr/share/doc/zarvo/copyright",
                        "usr/share/doc/zarvo/changelog.gz",
                        "usr/share/doc/zarvo/changelog.Debian.gz",
                        "usr/share/doc/zarvo/examples/70-zarvo-serial.rules",
                        QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-download@.service",
                        QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-collect@.service",
                        QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-plot@.service",
                        QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-plot@.timer"};
    // ZARVO_ICON_SIZES is a space-separated list; a size of 48, for example, expects
    // usr/share/icons/hicolor/48x48/apps/org.zarvo.Zarvo.png.
    for (const QString &size : QString(ZARVO_ICON_SIZES).split(' '))
        data << "usr/share/icons/hicolor/" + size + 'x' + size + "/apps/org.zarvo.Zarvo.png";
    // The help pages are the pages and pictures of docs/, not the manual pages' sources.
    const QString docs = qEnvironmentVariable("ZARVO_SOURCE") + "/docs";
    const QStringList help = {"*.html", "*.css", "*.png", "*.svg", "*.jpg"};
    // Walks docs/ and all its subfolders for the listed patterns, keeping each path relative to
    // docs/.
    for (QDirIterator it(docs, help, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString rel = QDir(docs).relativeFilePath(it.next());
        if (!rel.startsWith("man/"))
            data << "usr/share/zarvo/help/" + rel;
    }
    // Every file that is not one of the two programs is expected with mode 0644.
    for (const QString &f : data)
        files.insert(f, "-rw-r--r--");
    return files;
}

} // namespace

TEST_F(Package, ControlFieldsAndNoMaintainerScripts)
{
    EXPECT_EQ(field("Package"), "zarvo");
    EXPECT_EQ(field("Version"), kVersion + "-1");
    EXPECT_EQ(field("Architecture"), s_arch);
    EXPECT_EQ(field("Section"), "science");
    EXPECT_EQ(field("Priority"), "optional");
    const QString depends = field("Depends");
    // The pattern puts the name between the start or ", " and a space, comma or end. A version
    // constraint after a space still matches, but a longer package name that begins with dep does
    // not.
    for (const char *dep : {"libqt6gui6", "libqt6widgets6", "libqt6network6", "fonts-liberation2", "libc6"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(dep)))) << dep << " in " << depends.toStdString();
    EXPECT_EQ(field("Recommends"), "qt6-wayland, qt6-translations-l10n");
    EXPECT_EQ(field("Suggests"), "bash-completion");
    // The maintainer address must end in the reserved .invalid domain.
    EXPECT_TRUE(field("Maintainer").endsWith(".invalid>")) << field("Maintainer").toStdString();
    const QString description = field("Description");
    EXPECT_TRUE(description.contains("data logger") && description.contains("регистратор")) << "both languages";

    const QString control = s_dir->filePath("control");
    // dpkg-deb -e extracts the control archive. Allowing only control and md5sums rejects any
    // maintainer script.
    ASSERT_EQ(run("dpkg-deb", {"-e", s_deb, control}).code, 0);
    EXPECT_EQ(QDir(control).entryList(QDir::Files, QDir::Name), QStringList({"control", "md5sums"}))
        << "dpkg's triggers refresh the icon, desktop and MIME caches; no scripts";
}

TEST_F(Package, HoldsExactlyTheInstalledFilesRootOwnedWithTheirModesAndTheGivenTime)
{
    const Result listing = run("dpkg-deb", {"-c", s_deb});
    ASSERT_EQ(listing.code, 0) << listing.err.toStdString();
    const QMap<QString, QString> expected = expectedFiles();
    QMap<QString, QString> files;
    QSet<QString> dirs, neededDirs;
    // Collects every ancestor folder of each expected file, stopping before "."; usr/bin/zarvo,
    // for example, adds usr/bin and usr.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        for (QString d = QFileInfo(it.key()).path(); d != "."; d = QFileInfo(d).path())
            neededDirs.insert(d);
    for (const QString &line : listing.out.split('\n', Qt::SkipEmptyParts)) {
        // Each listing line has six fields: mode, owner/group, size, date, time and path. A path
        // containing a space would give more, and the assert stops there.
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 6) << line.toStdString();
        EXPECT_EQ(f[1], "root/root") << line.toStdString();
        EXPECT_EQ(f[3] + ' ' + f[4], kEpochDate) << line.toStdString();
        // mid(2) drops the leading "./"; the root entry "./" becomes an empty string, removed
        // after the loop.
        QString path = f[5].mid(2); // "./usr/bin/zarvo"
        if (path.endsWith('/')) {
            path.chop(1);
            EXPECT_EQ(f[0], "drwxr-xr-x") << line.toStdString();
            dirs.insert(path);
        } else {
            files.insert(path, f[0]);
        }
        EXPECT_FALSE(line.contains(kBuild)) << line.toStdString();
    }
    // QMap equality compares keys and values, so an extra file, a missing file or a wrong mode
    // each fail.
    EXPECT_EQ(files, expected);
    dirs.remove(QString());
    // Every listed folder must be an ancestor of some expected file.
    EXPECT_EQ(dirs, neededDirs) << "no folder without a file of ours";

    // Nothing unpacked names the build tree or the sources.
    const QByteArray source = qgetenv("ZARVO_SOURCE");
    // Reads every unpacked file whole, binaries included, since embedded paths or debug data could
    // name either tree.
    for (QDirIterator it(s_root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QByteArray bytes = readFile(it.next());
        EXPECT_FALSE(bytes.contains(kBuild.toUtf8()) || bytes.contains(source)) << it.filePath().toStdString();
    }
}

TEST_F(Package, ProgramsRunFromTheUnpackedTreeWithoutADisplay)
{
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // Without these variables a GUI toolkit finds no display, so each run below must be answered
    // before the toolkit needs one.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(v);
    const Result cliVersion = run(root("usr/bin/zarvo-cli"), {"--version"}, bare);
    EXPECT_EQ(cliVersion.code, 0);
    EXPECT_EQ(cliVersion.out, "zarvo-cli " + kVersion + "\n");
    const Result version = run(root("usr/bin/zarvo"), {"--version"}, bare);
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, "zarvo " + kVersion + "\n");
    const Result help = run(root("usr/bin/zarvo"), {"--help"}, bare);
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: zarvo ")) << help.out.toStdString();
    // A usage error is ours, told before the toolkit would need a display.
    const Result bogus = run(root("usr/bin/zarvo"), {"--bogus"}, bare);
    // 2 is the code expected for a usage error, apart from 0 for success.
    EXPECT_EQ(bogus.code, 2) << bogus.err.toStdString();
    EXPECT_EQ(bogus.err, "zarvo: unknown option --bogus\nRun 'zarvo --help' for usage.\n");
    const Result cliHelp = run(root("usr/bin/zarvo-cli"), {"--help"}, bare);
    EXPECT_EQ(cliHelp.code, 0);
    for (const cli::CommandInfo &c : cli::commandTable())
        EXPECT_TRUE(cliHelp.out.contains("  " + c.name + ' ')) << c.name.toStdString();

    TempFolder empty;
    // An empty folder has nothing to list, so list must succeed with no output.
    const Result list = run(root("usr/bin/zarvo-cli"), {"--dir", empty.path(), "list"}, bare);
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, "");

    for (const char *program : {"usr/bin/zarvo", "usr/bin/zarvo-cli"}) {
        const Result dynamic = run("readelf", {"-d", root(program)});
        ASSERT_EQ(dynamic.code, 0);
        // Neither program may carry a library search path, so libraries come only from the
        // system's usual places.
        EXPECT_FALSE(dynamic.out.contains("RUNPATH") || dynamic.out.contains("RPATH")) << program;
        const Result sections = run("readelf", {"-S", "-W", root(program)});
        // After stripping, no symbol table and no debug section may remain.
        EXPECT_FALSE(sections.out.contains(".symtab") || sections.out.contains(".debug_")) << program << " is stripped";
    }
    // The help action's search finds the pages where the package put them.
    EXPECT_EQ(paths::helpIndex(root("usr/bin")), QDir::cleanPath(root("usr/share/zarvo/help/index.html")));
}

TEST_F(Package, ProgramsCarryTheDistributionsHardening)
{
    for (const char *program : {"usr/bin/zarvo", "usr/bin/zarvo-cli"}) {
        SCOPED_TRACE(program);
        const QString path = root(program);
        // Position-independent: a shared object's type.
        EXPECT_TRUE(run("readelf", {"-h", path}).out.contains(QRegularExpression("Type:\\s+DYN ")));
        // Relocations read-only once bound, and all bound at start-up.
        EXPECT_TRUE(run("readelf", {"-l", "-W", path}).out.contains("GNU_RELRO"));
        const QString dynamic = run("readelf", {"-d", path}).out;
        // Bind-now shows either as BIND_NOW in FLAGS or as NOW in FLAGS_1, depending on the
        // linker.
        EXPECT_TRUE(dynamic.contains(QRegularExpression("\\(FLAGS\\)\\s+BIND_NOW|\\(FLAGS_1\\)\\s+Flags:.*\\bNOW\\b")))
            << dynamic.toStdString();
        // The stack protector's and the fortified functions' entries into the C library.
        const QString symbols = run("readelf", {"--dyn-syms", "-W", path}).out;
        EXPECT_TRUE(symbols.contains(QRegularExpression("\\b__stack_chk_fail\\b")));
        // The lookbehind rejects a match ending in __stack_chk, so only another checked function,
        // such as __memcpy_chk, satisfies this.
        EXPECT_TRUE(symbols.contains(QRegularExpression("\\b__\\w+_chk\\b(?<!__stack_chk)"))) << "a fortified function";
    }

    // The distribution's package checker finds no hardening to ask for, at any level (on the
    // everyday build's programs it names bindnow and fortify). 0 and 1 are its verdicts; 2
    // would be a checker that could not look.
    ASSERT_TRUE(haveProgram("lintian")) << "scripts/deps.sh installs lintian";
    // --no-cfg ignores any user configuration, --pedantic adds the lowest level of tags, and a
    // display limit of 0 shows every instance of a tag.
    const Result lint = run("lintian", {"--no-cfg", "--display-info", "--pedantic", "--tag-display-limit", "0", s_deb});
    ASSERT_TRUE(lint.code == 0 || lint.code == 1) << lint.code << ' ' << lint.err.toStdString();
    EXPECT_FALSE(lint.out.contains("hardening-")) << lint.out.toStdString();
}

TEST_F(Package, DesktopEntryMetadataMimeTypeAndIconsAreValid)
{
    const QString entry = root("usr/share/applications/org.zarvo.Zarvo.desktop");
    const Result desktop = run("desktop-file-validate", {entry});
    EXPECT_EQ(desktop.code, 0);
    // Output and errors together must be empty: no error, warning or hint.
    EXPECT_EQ(desktop.out + desktop.err, "");
    const QString text = QString::fromUtf8(readFile(entry));
    // The trailing newline makes each check match a whole value, not a prefix of a longer one.
    for (const char *line : {"Exec=zarvo --desktop %f\n", "Icon=org.zarvo.Zarvo\n", "MimeType=application/x-zarvo-project;\n"})
        EXPECT_TRUE(text.contains(line)) << line;

    const Result appstream = run("appstreamcli", {"validate", "--no-net", root("usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml")});
    EXPECT_EQ(appstream.code, 0) << appstream.out.toStdString() << appstream.err.toStdString();
    const QString metainfo = QString::fromUtf8(readFile(root("usr/share/metainfo/org.zarvo.Zarvo.metainfo.xml")));
    EXPECT_TRUE(metainfo.contains("<release version=\"" + kVersion + "\" date=\"")) << "the project's version";

    // The MIME database built from our file alone knows project files by name.
    const QString mime = s_dir->filePath("mime");
    // update-mime-database reads the packages/ subfolder. A database built from this one copy is
    // not affected by the system's MIME files.
    QDir().mkpath(mime + "/packages");
    QFile::copy(root("usr/share/mime/packages/org.zarvo.Zarvo.xml"), mime + "/packages/org.zarvo.Zarvo.xml");
    const Result database = run("update-mime-database", {mime});
    EXPECT_EQ(database.code, 0) << database.err.toStdString();
    // globs2 must map the .zrv4 pattern to the project type.
    EXPECT_TRUE(readFile(mime + "/globs2").contains("application/x-zarvo-project:*.zrv4"));

    for (const QString &size : QString(ZARVO_ICON_SIZES).split(' ')) {
        const QImage icon(root("usr/share/icons/hicolor/" + size + 'x' + size + "/apps/org.zarvo.Zarvo.png"));
        // A size string such as "48" must give a 48×48 image.
        EXPECT_EQ(icon.size(), QSize(size.toInt(), size.toInt())) << size.toStdString();
        EXPECT_TRUE(icon.hasAlphaChannel()) << size.toStdString();
    }
}

TEST_F(Package, ManualPagesRenderCleanlyAndCoverEveryCommandAndOption)
{
    QMap<QString, QString> pages;
    for (const char *page : {"zarvo.1", "zarvo-cli.1"}) {
        const QString path = s_dir->filePath(page);
        // Kept in pages for the checks below, and also written uncompressed so groff can read it.
        pages[page] = gunzip(root("usr/share/man/man1/") + page + ".gz");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pages[page].toUtf8());
        out.close();
        // -ww turns on all warnings and -z discards the rendered output, so only the exit code and
        // stderr are checked.
        const Result groff = run("groff", {"-man", "-ww", "-z", path});
        EXPECT_EQ(groff.code, 0) << page;
        EXPECT_EQ(groff.err, "") << page;
        EXPECT_TRUE(pages[page].startsWith(QStringLiteral(".TH ZARVO"))) << page;
        // The first line, the .TH header, must carry "zarvo" and the project version.
        EXPECT_TRUE(pages[page].section('\n', 0, 0).contains("zarvo " + kVersion)) << page;
    }

    // zarvo-cli.1: a subsection per command, naming each of its options and their values.
    const QString cli = pages["zarvo-cli.1"];
    QMap<QString, QString> sections;
    QString current;
    // Groups lines under the first word of each .SS heading, with quotes removed and "\-"
    // unescaped, so `.SS "verify ID"` becomes the key verify. A .SH heading ends the current
    // subsection, and lines after it belong to none.
    for (const QString &line : cli.split('\n')) {
        if (line.startsWith(".SS ") || line.startsWith(".SH "))
            current = line.startsWith(".SS ") ? line.mid(4).remove('"').replace("\\-", "-").section(' ', 0, 0) : QString();
        else if (!current.isEmpty())
            sections[current] += line + '\n';
    }
    // Writes an option as roff source, with every hyphen escaped: "dry-run" becomes \-\-dry\-run.
    auto roff = [](const QString &option) -> QString { return QStringLiteral("\\-\\-") + QString(option).replace("-", "\\-"); };
    // The name must not be followed by a letter, digit or "\-", so \-\-port is not satisfied by
    // \-\-portable or \-\-port\-list.
    auto names = [](const QString &text, const QString &word) {
        return text.contains(QRegularExpression(QRegularExpression::escape(word) + QStringLiteral("(?![A-Za-z0-9]|\\\\-)")));
    };
    for (const cli::CommandInfo &c : cli::commandTable()) {
        // Reports the missing subsection and goes on to check the other commands.
        if (!sections.contains(c.name)) {
            ADD_FAILURE() << "docs/man/zarvo-cli.1 has no \".SS " << c.name.toStdString() << "\" with the command's options";
            continue;
        }
        for (const cli::OptionInfo &o : c.options) {
            EXPECT_TRUE(names(sections[c.name], roff(o.name))) << c.name.toStdString() << " --" << o.name.toStdString();
            // Each allowed value only needs to appear somewhere in the command's subsection.
            for (const QString &v : o.values)
                EXPECT_TRUE(sections[c.name].contains(v)) << c.name.toStdString() << " --" << o.name.toStdString() << ' ' << v.toStdString();
        }
    }
    // Global options may appear anywhere in the page, not only in a command's subsection.
    for (const QString &o : cli::globalOptions())
        EXPECT_TRUE(names(cli, roff(o))) << "--" << o.toStdString();
    for (const char *o : {"dir", "desktop", "help", "version"})
        EXPECT_TRUE(names(pages["zarvo.1"], roff(o))) << "zarvo --" << o;
}

TEST_F(Package, CompletionOffersCommandsOptionsPortsAndProcessesInPlainBash)
{
    // A program folder: two processes, two mapped ports (the section and keys in any case).
    TempFolder f;
    f.write("Data/230305_1430.ini", "[ProcParam]\r\n");
    // A .bin file beside one process; both processes are expected as IDs, and neither is offered
    // twice.
    f.write("Data/230305_1430.bin", "");
    f.write("Data/230306_0900.ini", "[ProcParam]\r\n");
    // The only .zrv4 file, used for path completion after unpack.
    f.write("mail/230307_1000.zrv4", "x");
    // Keys in [ports] come in both cases. COM5 sits under [Other], so it must not be offered as a
    // port.
    f.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n[ports]\r\nAutoScan=No\r\nCOM3=/dev/ttyUSB0\r\ncom12=/dev/ttyACM0\r\n[Other]\r\nCOM5=/x\r\n");
    // Cleaned so the folder is written the same way in the typed lines and in the expected dir +
    // "/mail".
    const QString dir = QDir::cleanPath(f.path());

    // Readline's view of a line: "=" is a word of its own, the cursor at the end.
    const QString script = "source " + root("usr/share/bash-completion/completions/zarvo-cli") + R"(
complete -p zarvo-cli >/dev/null || exit 3
while IFS= read -r line; do
    spaced=${line//=/ = }
    read -ra COMP_WORDS <<< "$spaced"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _zarvo_cli zarvo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[*]}"
done
)";
    // Each case pairs a typed line with the set of words completion must offer for it.
    QList<QPair<QString, QSet<QString>>> cases;
    // Sets make the order of the offered words irrelevant; duplicates are caught by the size check
    // at the end.
    auto expect = [&](const QString &line, const QStringList &words) { cases.append({line, QSet<QString>(words.begin(), words.end())}); };
    QStringList commands;
    for (const cli::CommandInfo &c : cli::commandTable()) {
        commands << c.name;
        QStringList options = {"--help"};
        for (const cli::OptionInfo &o : c.options) {
            options << "--" + o.name;
            // An option with fixed values must complete them both after a space and after "=".
            if (!o.values.isEmpty()) {
                expect("zarvo-cli " + c.name + " --" + o.name + ' ', o.values);
                expect("zarvo-cli " + c.name + " --" + o.name + '=', o.values);
            }
        }
        // Every command's option list also includes --help.
        expect("zarvo-cli " + c.name + " --", options);
    }
    expect("zarvo-cli ", commands);
    expect("zarvo-cli --", {"--dir", "--help", "--version"});
    expect("zarvo-cli --dir " + dir + " show ", {"230305_1430", "230306_0900"});
    expect("zarvo-cli --dir=" + dir + " pack 230305", {"230305_1430"});
    expect("zarvo-cli export ", {"230305_1430", "230306_0900"}); // the working directory's archive
    expect("zarvo-cli --dir " + dir + " verify ", {"230305_1430", "230306_0900"});
    // IDs already on the line are not offered again.
    expect("zarvo-cli --dir " + dir + " verify 230306_0900 ", {"230305_1430"}); // each once
    expect("zarvo-cli --dir " + dir + " verify 230306_0900 230305_1430 ", {});
    // Port numbers come from the COM keys of [ports], read without regard to case.
    expect("zarvo-cli --dir " + dir + " download --port ", {"3", "12"});
    // The digit already typed after "=" narrows the ports to those that begin with it.
    expect("zarvo-cli --dir " + dir + " download --port=1", {"12"});
    expect("zarvo-cli unpack mail/", {"mail/230307_1000.zrv4"});
    // Completes a folder in --dir's argument by its path.
    expect("zarvo-cli --dir " + dir + "/ma", {dir + "/mail"});

    QByteArray input;
    // One line per case. The script answers each line in turn, so reply i belongs to case i.
    for (const auto &c : cases)
        input += c.first.toUtf8() + '\n';
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points at the temporary folder, so the user's own files cannot change what completes.
    env.insert("HOME", dir);
    // --norc and --noprofile give a bash without startup files, so only the completion file
    // defines anything. The working directory is the program folder, which export relies on.
    const Result r = run("bash", {"--norc", "--noprofile", "-c", script}, env, dir, input);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList replies = r.out.split('\n');
    // At least as many, since the final newline adds one empty element.
    ASSERT_GE(replies.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        // "${COMPREPLY[*]}" joins the words with spaces, and they are split back here; a word
        // containing a space would count as two.
        const QStringList got = replies[i].split(' ', Qt::SkipEmptyParts);
        EXPECT_EQ(QSet<QString>(got.begin(), got.end()), cases[i].second)
            << "data/completion/zarvo-cli completes \"" << cases[i].first.toStdString() << '"';
        EXPECT_EQ(got.size(), cases[i].second.size()) << "offered twice: \"" << cases[i].first.toStdString() << '"';
    }
}

TEST_F(Package, ServicesRunTheInstalledCliAndPassSystemdsCheck)
{
    const QString unit = QString::fromUtf8(readFile(root(QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-download@.service")));
    // The download unit must run the installed CLI on its own state folder, with access to serial
    // devices through the dialout group.
    for (const char *line : {"ExecStart=/usr/bin/zarvo-cli --dir /var/lib/zarvo/%i download --watch --retry 3\n",
                             "DynamicUser=yes\n", "StateDirectory=zarvo/%i\n", "WorkingDirectory=/var/lib/zarvo/%i\n",
                             "SupplementaryGroups=dialout\n", "ProtectSystem=strict\n"})
        EXPECT_TRUE(unit.contains(line)) << line;
    EXPECT_FALSE(unit.contains("\nPrivateDevices=")) << "it would hide the serial ports";

    // Another prefix: the unit goes beside it and names the program there.
    const QString prefix = s_dir->filePath("local");
    // Installs the same build tree under another prefix, so the unit's program path can be checked
    // against that prefix.
    const Result installed = run("cmake", {"--install", kBuild, "--prefix", prefix});
    ASSERT_EQ(installed.code, 0) << installed.err.toStdString();
    const QString local = QString::fromUtf8(readFile(prefix + "/lib/systemd/system/zarvo-download@.service"));
    EXPECT_TRUE(local.contains("ExecStart=" + prefix + "/bin/zarvo-cli --dir")) << local.toStdString();
    EXPECT_TRUE(QFileInfo(prefix + "/bin/zarvo").isExecutable());
    EXPECT_TRUE(QFileInfo(prefix + "/share/zarvo/help/index.html").isFile());

    // The daily plot runs as the download's user on the same archive, yesterday into Charts/.
    const QString plotUnit = QString::fromUtf8(readFile(root(QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-plot@.service")));
    for (const char *line : {"User=zarvo-%i\n", "StateDirectory=zarvo/%i\n", "Type=oneshot\n"})
        EXPECT_TRUE(plotUnit.contains(line) && unit.contains("User=zarvo-%i\n")) << line;
    EXPECT_TRUE(plotUnit.contains("exec /usr/bin/zarvo-cli --dir /var/lib/zarvo/%i plot ")) << plotUnit.toStdString();
    const QString timer = QString::fromUtf8(readFile(root(QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-plot@.timer")));
    // Persistent=true makes a run the timer missed happen at the next boot.
    EXPECT_TRUE(timer.contains("OnCalendar=") && timer.contains("Persistent=true\n")) << timer.toStdString();
    EXPECT_TRUE(QFileInfo(prefix + "/lib/systemd/system/zarvo-plot@.timer").isFile());

    // The collector: its own user and state folder, the broker from its instance's file.
    const QString collectUnit = QString::fromUtf8(readFile(root(QString(ZARVO_UNIT_DIR).mid(1) + "/zarvo-collect@.service")));
    for (const char *line : {"ExecStart=/usr/bin/zarvo-cli --dir /var/lib/zarvo-collect/%i collect --broker ${ZARVO_BROKER} $ZARVO_COLLECT_OPTIONS\n",
                             "DynamicUser=yes\n", "StateDirectory=zarvo-collect/%i\n", "EnvironmentFile=/etc/zarvo/collect-%i.conf\n"})
        EXPECT_TRUE(collectUnit.contains(line)) << line;

    // The skip comes after the text checks, so those still run where systemd is absent.
    if (!haveProgram("systemd-analyze"))
        GTEST_SKIP() << "no systemd here to check the units";
    // The check wants the program a unit runs to exist: point it at the unpacked one.
    const QString units = s_dir->filePath("units");
    QDir().mkpath(units);
    for (const QString name : {"zarvo-download@.service", "zarvo-collect@.service", "zarvo-plot@.service", "zarvo-plot@.timer"}) {
        QFile copy(units + '/' + name);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        const QString text = QString::fromUtf8(readFile(root(QString(ZARVO_UNIT_DIR).mid(1) + '/' + name)));
        // Replaces the absolute program path with the unpacked copy, since the check requires the
        // program to exist.
        copy.write(QString(text).replace("/usr/bin/zarvo-cli", root("usr/bin/zarvo-cli")).toUtf8());
    }
    // Each template is named with the instance lab1, which fills %i.
    const Result verify = run("systemd-analyze", {"verify", "--man=no", units + "/zarvo-download@lab1.service",
                                                  units + "/zarvo-collect@lab1.service", units + "/zarvo-plot@lab1.service",
                                                  units + "/zarvo-plot@lab1.timer"});
    EXPECT_EQ(verify.code, 0);
    // Output and errors together must be empty, so not even a warning is allowed.
    EXPECT_EQ(verify.out + verify.err, "");
}
