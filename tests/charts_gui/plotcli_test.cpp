// zarvo-cli plot against the windows it draws for: its PNG of a column graph and of a graph
// set must be the windows' own "Save graph to file" PNG, pixel for pixel.
#include "graphfixture.h"

#include "charts/ui/graphunivers.h"

#include <QAction>
#include <QImage>
#include <QProcess>

namespace {

struct CliResult
{
    int code = -1;
    QString out, err;
};

CliResult runCli(const QString &folder, const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("ZARVO_BIN") + "/zarvo-cli", QStringList{"--dir", folder} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Pixels that differ between two pictures of the same size.
int differingPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// A slow wave with a spike, an error run and a bound that the line crosses.
float wave(int c, int i)
{
    if (c == 0 && i >= 700 && i < 760)
        return NAN;
    if (i == 1234)
        return 60;
    return float(20 + 3 * c + 5 * std::sin(i / 300.0));
}

} // namespace

TEST_F(GraphFixture, CliPlotPngIsTheWindowsSavedPngPixelForPixel)
{
    p.dir.write("Config/Alarm.ini", "[Min]\r\nA1D1_On=Yes\r\nA1D1_Val=17\r\n[Max]\r\nA1D1_On=Yes\r\nA1D1_Val=24,5\r\n");
    const QString ini = writeProcess("230305_1430", 3000, 2, wave);
    QDir().mkpath(p.dir.file("out"));
    // The column's two heading cells, as the table gives them to the window.
    const CliResult shown = runCli(p.dir.path(), {"show", "230305_1430", "--rows", "1"});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    const QStringList rows = shown.out.split('\n');
    ASSERT_GE(rows.size(), 2);

    struct Case
    {
        const char *name;
        std::function<QWidget *()> open;
        std::function<charts::ChartPlot *(QWidget *)> plot;
        QStringList chart; // the options choosing the same chart
    };
    const Case cases[] = {
        {"column graph",
         [&]() -> QWidget * { return open(ini, 0, rows[0].split('\t').value(2), rows[1].split('\t').value(2)); },
         [](QWidget *w) { return static_cast<TfrmGraph *>(w)->plot(); },
         {"--column", "1"}},
        {"graph set",
         [&]() -> QWidget * {
             TfrmGraphUnivers *w = TfrmGraphUnivers::open(nullptr, ini);
             EXPECT_TRUE(waitUntil([&] { return w->fillCount() > 0; }, 5000));
             return w;
         },
         [](QWidget *w) { return static_cast<TfrmGraphUnivers *>(w)->plot(); },
         {"--set", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *window = c.open();
        window->resize(741, 463);
        QCoreApplication::processEvents();
        charts::ChartPlot *plot = c.plot(window);
        plot->replot();
        const QString saved = p.dir.file(QString("out/window-%1.png").arg(c.chart[0].mid(2)));
        prompter.fileAnswers.push_back(saved);
        window->findChild<QAction *>("ASaveToFile")->trigger();
        ASSERT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

        const QSize size = plot->size() * 2;
        const QString drawn = p.dir.file(QString("out/cli-%1.png").arg(c.chart[0].mid(2)));
        const CliResult r = runCli(p.dir.path(), QStringList{"plot", "230305_1430"} + c.chart
                                                     + QStringList{"--size", QString("%1x%2").arg(size.width()).arg(size.height()), drawn});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QImage fromWindow(saved), fromCli(drawn);
        ASSERT_EQ(fromWindow.size(), size);
        ASSERT_EQ(fromCli.size(), size);
        EXPECT_EQ(differingPixels(fromWindow, fromCli), 0);
        // Not two empty frames: the green line is there.
        int green = 0;
        for (int y = 0; y < fromCli.height(); ++y)
            for (int x = 0; x < fromCli.width(); ++x) {
                const QRgb px = fromCli.pixel(x, y);
                green += qGreen(px) > qRed(px) + 60 && qGreen(px) > qBlue(px) + 60;
            }
        EXPECT_GT(green, 1000);
        window->close();
    }
}
