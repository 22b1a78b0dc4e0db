// zarvo-cli plot run as a user runs it, on processes written by hand: the SVG's line read back
// (spikes reached, breaks at error runs, the time window), the other outputs, and the exit
// codes with their one line on standard error.
#include "../measure_table/processfixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>


#include <cmath>
#include <functional>
#include <map>

namespace {

struct CliResult
{
    int code = -1;
    QByteArray out;
    QString err;
};

CliResult plot(const QString &folder, const QStringList &args)
{
    QProcess p;
    // Qt's note about a missing runtime folder would be a second line on standard error.
    static const QTemporaryDir runtime; // private to its user, as Qt wants it
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", QStringList{"--dir", folder, "plot"} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// 100,000 readings 10 s apart from 5.3.2023 14:30:00 of two channels: channel 1 is 20 with
// spikes at both ends, beside an error run and in the middle, and four error runs, each longer
// than two pixel columns of the whole process's picture (the reduction breaks the line
// between pixel columns); channel 2 rises slowly and has one error reading, at 12500.
constexpr int kReadings = 100000;
struct Spike
{
    int index;
    float value;
};
const Spike kSpikes[] = {{0, 95}, {99999, 90}, {33333, 80}, {9999, 65}, {10500, 55}, {70000, -10}};
struct Run
{
    int first, end;
};
const Run kErrorRuns[] = {{10000, 10500}, {25000, 25300}, {40000, 40300}, {60000, 60200}};
constexpr int kSingleError = 12500;

float reading(int c, int i)
{
    if (c == 1)
        return i == kSingleError ? NAN : 10 + i * 1e-4f;
    for (const Run &r : kErrorRuns)
        if (i >= r.first && i < r.end)
            return NAN;
    for (const Spike &s : kSpikes)
        if (s.index == i)
            return s.value;
    return 20;
}

// The polylines drawn in one stroke colour, in document order, in view box units.
std::vector<std::vector<QPointF>> polylines(const QByteArray &svg, const QString &stroke)
{
    std::vector<std::vector<QPointF>> out;
    QXmlStreamReader xml(svg);
    QStringList strokes{QString()};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString s = xml.attributes().value("stroke").toString();
            strokes << (s.isEmpty() ? strokes.last() : s);
            if (xml.name() == QLatin1String("polyline") && strokes.last() == stroke) {
                std::vector<QPointF> line;
                for (const QString &pair : xml.attributes().value("points").toString().split(' ', Qt::SkipEmptyParts)) {
                    const QStringList xy = pair.split(',');
                    line.emplace_back(xy.value(0).toDouble(), xy.value(1).toDouble());
                }
                out.push_back(line);
            }
        } else if (xml.isEndElement()) {
            strokes.removeLast();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

// The reading line of the paper colours.
const QString kLine = QStringLiteral("#008000");

class PlotCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.dir.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n");
        p.writeIni("230305_1430", kReadings, "10 sec", {"Adapter01=0,1,1"});
        std::vector<uint32_t> patterns;
        for (int i = 0; i < kReadings; ++i)
            for (int c = 0; c < 2; ++c) {
                const float v = reading(c, i);
                patterns.push_back(std::isnan(v) ? 0xFFFFFFFFu : ProcessFixture::f(v));
            }
        p.writeBin("230305_1430", patterns);
    }
    QString folder() const { return p.dir.path(); }

    ProcessFixture p;
};

// x of reading i and y of value v, fitted through two points each.
struct Mapping
{
    double x0, dx, y0, dy; // x = x0 + dx * i, y = y0 + dy * v
    double x(double i) const { return x0 + dx * i; }
    double y(double v) const { return y0 + dy * v; }
};
Mapping fit(double i1, double x1, double i2, double x2, double v1, double y1, double v2, double y2)
{
    const double dx = (x2 - x1) / (i2 - i1), dy = (y2 - y1) / (v2 - v1);
    return {x1 - dx * i1, dx, y1 - dy * v1, dy};
}

// The y most points lie at: the flat line of 20.
double commonY(const std::vector<std::vector<QPointF>> &lines)
{
    std::map<long, int> counts;
    for (const auto &l : lines)
        for (const QPointF &pt : l)
            ++counts[std::lround(pt.y() * 100)];
    return std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first / 100.0;
}

// The highest point drawn (SVG y grows downwards).
double topY(const std::vector<std::vector<QPointF>> &lines)
{
    double top = INFINITY;
    for (const auto &l : lines)
        for (const QPointF &pt : l)
            top = std::min(top, pt.y());
    return top;
}

bool reached(const std::vector<std::vector<QPointF>> &lines, double x, double y)
{
    for (const auto &l : lines)
        for (const QPointF &pt : l)
            if (std::abs(pt.x() - x) <= 1 && std::abs(pt.y() - y) <= 0.1)
                return true;
    return false;
}

} // namespace

TEST_F(PlotCli, SvgLineReachesEverySpikeAndBreaksAtEveryErrorRun)
{
    const CliResult r = plot(folder(), {"230305_1430", "--column", "1", "--no-points", "--format", "svg", "-"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto lines = polylines(r.out, kLine);
    // One polyline per stretch between the error runs, in time order.
    ASSERT_EQ(lines.size(), std::size(kErrorRuns) + 1);
    for (const auto &l : lines) {
        ASSERT_GE(l.size(), 2u);
        for (size_t k = 1; k < l.size(); ++k)
            EXPECT_GE(l[k].x(), l[k - 1].x());
    }
    for (size_t k = 1; k < lines.size(); ++k)
        EXPECT_GT(lines[k].front().x(), lines[k - 1].back().x());

    // The first and last readings are the line's ends; 20 is where most points lie and 95
    // (the first reading) the top.
    const Mapping m = fit(0, lines.front().front().x(), kReadings - 1, lines.back().back().x(), 20, commonY(lines), 95, topY(lines));
    for (const Spike &s : kSpikes)
        EXPECT_TRUE(reached(lines, m.x(s.index), m.y(s.value))) << "spike of " << s.value << " at reading " << s.index;
    // Each stretch ends at the reading before its error run and the next starts after it.
    for (size_t k = 0; k < std::size(kErrorRuns); ++k) {
        EXPECT_NEAR(lines[k].back().x(), m.x(kErrorRuns[k].first - 1), 1) << "run " << k;
        EXPECT_NEAR(lines[k + 1].front().x(), m.x(kErrorRuns[k].end), 1) << "run " << k;
    }
}

TEST_F(PlotCli, FromAndToNarrowTheTimeAxisAndTheValueAxisFollows)
{
    // Readings 20700 (8.3.2023 00:00) to 46619 (10.3.2023 23:59:50): the spike of 80 and the
    // runs at 25000 and 40000 are inside; the spikes of 95 and 90 are not.
    const CliResult r = plot(folder(), {"230305_1430", "--column", "1", "--no-points", "--from", "2023-03-08", "--to",
                                        "2023-03-10", "--format", "svg", "-"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto lines = polylines(r.out, kLine);
    ASSERT_EQ(lines.size(), 3u);
    // The breaks inside give the time scale, the flat line and the spike of 80 (now the top)
    // the value scale.
    const Mapping m = fit(24999, lines[0].back().x(), 40300, lines[2].front().x(), 20, commonY(lines), 80, topY(lines));
    EXPECT_TRUE(reached(lines, m.x(33333), m.y(80)));
    EXPECT_NEAR(lines[1].front().x(), m.x(25300), 1);
    EXPECT_NEAR(lines[1].back().x(), m.x(39999), 1);
    // The line runs from the axis start to its end: the first and last readings in range.
    EXPECT_NEAR(lines.front().front().x(), m.x(20700), 1);
    EXPECT_NEAR(lines.back().back().x(), m.x(46619.9), 1);

    // The same process drawn whole has the top spike of 95 far above: here the axis fits 80.
    const CliResult whole = plot(folder(), {"230305_1430", "--column", "1", "--no-points", "--format", "svg", "-"});
    const auto all = polylines(whole.out, kLine);
    const Mapping w = fit(0, all.front().front().x(), kReadings - 1, all.back().back().x(), 20, commonY(all), 95, topY(all));
    EXPECT_GT(std::abs(m.y(80) - m.y(20)), 1.15 * std::abs(w.y(80) - w.y(20))) << "the value axis follows the window";
}

TEST_F(PlotCli, AWindowOfFewerReadingsThanPixelsBreaksAtASingleErrorReading)
{
    // 7.3.2023 00:30 to 01:30: readings 12240 to 12600 on a thousand pixels, each drawn.
    const CliResult r = plot(folder(), {"230305_1430", "--column", "2", "--no-points", "--from", "2023-03-07T00:30", "--to",
                                        "2023-03-07T01:30", "--format", "svg", "-"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto lines = polylines(r.out, kLine);
    ASSERT_EQ(lines.size(), 2u);
    // Every reading is a point, one step apart; the break spans the one error reading.
    const double step = (lines[1].back().x() - lines[0].front().x()) / double(lines[0].size() + lines[1].size());
    for (const auto &l : lines)
        for (size_t k = 1; k < l.size(); ++k)
            ASSERT_NEAR(l[k].x() - l[k - 1].x(), step, 0.01) << k;
    EXPECT_NEAR(lines[1].front().x() - lines[0].back().x(), 2 * step, 0.01) << "the gap is the one reading";
}

TEST_F(PlotCli, OutputsBySizeFormatAndTarget)
{
    QDir().mkpath(p.dir.file("out"));
    struct Case
    {
        QStringList args;
        QString file; // empty: standard output
        QSize png;    // the PNG's size, or invalid for another format
        const char *start;
    };
    const Case cases[] = {
        {{"--column", "2", p.dir.file("out/a.png")}, "out/a.png", {1200, 600}, "\x89PNG"},
        {{"--column", "2", "--size", "301x201", "-"}, "", {301, 201}, "\x89PNG"},
        {{"--set", "1", "--size", "640x480", "--format", "png", p.dir.file("out/set.img")}, "out/set.img", {640, 480}, "\x89PNG"},
        {{"--column", "1", p.dir.file("out/b.PDF")}, "out/b.PDF", {}, "%PDF"},
        {{"--column", "1", "--format", "svg", "-"}, "", {}, "<?xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = plot(folder(), QStringList{"230305_1430"} + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray bytes = c.file.isEmpty() ? r.out : p.dir.read(c.file);
        EXPECT_TRUE(bytes.startsWith(c.start));
        if (c.png.isValid()) {
            EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), c.png);
        }
    }
    // PDF: one A4 landscape page.
    const QByteArray pdf = p.dir.read("out/b.PDF");
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 842")) << "A4 landscape";
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 1);
    // --title replaces the header; the SVG names its title.
    const CliResult titled = plot(folder(), {"230305_1430", "--column", "1", "--title", "Day 1", "--format", "svg", "-"});
    EXPECT_TRUE(titled.out.contains("<title>Day 1</title>"));
    const CliResult header = plot(folder(), {"230305_1430", "--column", "1", "--format", "svg", "-"});
    EXPECT_TRUE(header.out.contains("<title>Graphic Ad1D1, Temperature, °C</title>")) << header.out.left(600).toStdString();
}

TEST_F(PlotCli, ExitCodesWithOneLineOnStandardErrorAndNoFileLeft)
{
    p.dir.write("Config/GrSet2", "[GrSet2]\r\nG1=No\r\nG2=No\r\n");
    p.dir.write("blocked", "a file where a folder should be");
    p.dir.write("Data/230306_0900.ini", "[ProcParam]\r\nStartTime=09:00:00\r\nStartDay=6\r\nStartMonth=3\r\nStartYear=2023\r\n"
                                        "StopTime=???\r\nPoint=10\r\nPeriod=10 sec\r\nAdapter01=0,1\r\n");
    QDir().mkpath(p.dir.file("out"));
    const QString target = p.dir.file("out/x.png");
    struct Case
    {
        QStringList args;
        int code;
        const char *says; // a word of the line on standard error
    };
    const Case cases[] = {
        {{"230399_0000", "--column", "1", target}, 1, "not in the archive"},
        {{"230305_1430", "--column", "3", target}, 1, "no column 3"},
        {{"230305_1430", "--set", "2", target}, 1, "plots no column"},
        {{"230306_0900", "--column", "1", target}, 1, "230306_0900.bin"}, // no readings file
        {{"230305_1430", "--column", "1", p.dir.file("blocked/x.png")}, 1, "blocked/x.png"},
        {{"230305_1430", target}, 2, "--column"},
        {{"230305_1430", "--column", "1", "--set", "1", target}, 2, "--column"},
        {{"230305_1430", "--set", "41", target}, 2, "--set"},
        {{"230305_1430", "--column", "0", target}, 2, "--column"},
        {{"230305_1430", "--column", "1", "--size", "50x600", target}, 2, "--size"},
        {{"230305_1430", "--column", "1", "--size", "big", target}, 2, "--size"},
        {{"230305_1430", "--column", "1", "--from", "yesterday", target}, 2, "--from"},
        {{"230305_1430", "--column", "1", "--from", "2023-03-09", "--to", "2023-03-08", target}, 2, "after"},
        {{"230305_1430", "--column", "1", p.dir.file("out/x.txt")}, 2, "--format"},
        {{"230305_1430", "--column", "1", "--format", "gif", target}, 2, "gif"},
        {{"230305_1430", "--column", "1", "--format", "pdf", "-"}, 2, "standard output"},
        {{"230305_1430", "--column", "1", "--points", "--no-points", target}, 2, "exclude"},
        {{"230305_1430", "--column", "1"}, 2, "missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = plot(folder(), c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        if (c.code == 1) {
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        }
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(QDir(p.dir.file("out")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(p.dir.file("blocked/x.png")));
}

// A target folder nobody can write into, root included (the tests run as root in CI, where no
// folder mode keeps a file out): its path runs through a regular file. Nothing may be left
// beside that file, and the file itself stays as it was.
TEST_F(PlotCli, UnwritableTargetFolderLeavesNoFile)
{
    const QString place = p.dir.file("place");
    QDir().mkpath(place);
    const QByteArray plain = "a plain file in the target folder's way";
    p.dir.write("place/plain", plain);
    const QString target = place + "/plain/shots/x.png";
    const CliResult r = plot(folder(), {"230305_1430", "--column", "1", target});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(target)) << r.err.toStdString();
    EXPECT_EQ(QDir(place).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{"plain"});
    EXPECT_EQ(p.dir.read("place/plain"), plain);
}

// A folder the window never started in keeps its graph sets in the settings file, as older
// programs kept them: the set plotted is the one the window shows once it has moved them to
// their files, and every set moves at once.
TEST_F(PlotCli, GraphSetsStillInTheSettingsFileAreMovedAsTheWindowMovesThem)
{
    ASSERT_FALSE(QFileInfo::exists(p.dir.file("Config")));
    p.dir.write("Zarvo32.ini", "[Config]\r\nLangId=Eng\r\n[GrSet3]\r\nTitle=Old boiler\r\nG1=No\r\n"
                               "[GrSet4]\r\nG1=No\r\nG2=No\r\n");
    const CliResult r = plot(folder(), {"230305_1430", "--set", "3", "--format", "svg", "-"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("<title>Old boiler</title>")) << r.out.left(600).toStdString();
    const QByteArray main = p.dir.read("Zarvo32.ini");
    EXPECT_FALSE(main.contains("GrSet")) << main.toStdString();
    EXPECT_TRUE(main.contains("LangId=Eng"));
    EXPECT_EQ(p.dir.read("Config/GrSet3"), QByteArray("[GrSet3]\r\nTitle=Old boiler\r\nG1=No\r\n"));

    const CliResult none = plot(folder(), {"230305_1430", "--set", "4", "--format", "svg", "-"});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains("plots no column")) << none.err.toStdString();
}
