// LCD page exchanges through the whole path (request helper, link thread, checksum) against
// the simulator: unpaced for the program's own rate, then at 38400 baud for the share of the
// wire time in the measured time.
#include "link/devicelink.h"
#include "base/inifile.h"
#include "base/paths.h"

#include <QCoreApplication>
#include <QThread>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using devlink::Lamp;

namespace {

class QuietUi : public devlink::LinkUi
{
public:
    void showLinkStatus(const QString &) override {}
    void generalStatus(const QString &) override {}
    void setPortText(const QString &) override {}
    void setLamp(Lamp l) override { m_lamp = l; }
    Lamp lamp() const override { return m_lamp; }
    void abortProgram(int code) override { std::exit(code); }

private:
    Lamp m_lamp = Lamp::ButtonFace;
};

// Returns the elapsed milliseconds of `pages` page reads, or -1 on a failed read.
double run(const QStringList &simArgs, int pages, int *failures)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttySIM");
    QProcess sim;
    sim.start(QString(ZARVO_BIN_DIR) + "/zarvo-regsim",
              QStringList{QString(ZARVO_SOURCE_DIR) + "/tools/regsim/scenarios/basic-lcd.json", "--link", link} + simArgs);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000))
        return -1;
    paths::setProgramFolder(dir.path());
    IniFile ini(dir.filePath("Zarvo32.ini"));
    ini.writeString("Ports", "AutoScan", "No");
    ini.writeString("Ports", "COM7", link);
    QuietUi ui;
    double ms = -1;
    {
        devlink::DeviceLink dl(ui, ini);
        dl.startupPortCheck();
        QElapsedTimer wait;
        wait.start();
        while (!dl.state().connected() && wait.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        if (dl.state().connected()) {
            uint8_t buf[proto::kPageReply];
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < pages; ++i)
                if (dl.proc().FlashPageRd(uint16_t(200 + i % 256), buf) != 0)
                    ++*failures;
            ms = double(t.nsecsElapsed()) / 1e6;
        }
    }
    sim.terminate();
    sim.waitForFinished(3000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    const int fastPages = 2000;
    const double fastMs = run({}, fastPages, &failures);
    if (fastMs > 0)
        std::printf("link_pages.unpaced_pages_per_s: %.1f pages/s\n", fastPages * 1000.0 / fastMs);
    const int pacedPages = 256;
    const double pacedMs = run({"--baud", "38400"}, pacedPages, &failures);
    // A page exchange carries 4 request bytes and 258 reply bytes of 10 bits each.
    const double wireMs = pacedPages * (4 + proto::kPageReply) * 10.0 * 1000.0 / 38400.0;
    if (pacedMs > 0) {
        std::printf("link_pages.paced_ms_per_page: %.2f ms\n", pacedMs / pacedPages);
        std::printf("link_pages.wire_ms_per_page: %.2f ms\n", wireMs / pacedPages);
        std::printf("link_pages.wire_ratio: %.3f ratio\n", wireMs / pacedMs);
    }
    std::printf("link_pages.failed_reads: %d reads\n", failures);
    return fastMs > 0 && pacedMs > 0 ? 0 : 1;
}
