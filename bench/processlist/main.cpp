// Builds the process list from a Data folder of 10,000 processes: the archive scan and the
// list widget fill, with time and peak memory.
#include "archive/processlist.h"
#include "listfolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Returns the number after a field of /proc/self/status (kB for the memory fields), or -1 when the
// file cannot be read or has no such line.
long statusKb(const char *field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication exists, so the list widget can be built without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString data = dir.path() + "/Data/";
    if (!writeListFolder(data, count))
        return 1;
    // Taken after the folder is written, so the added memory covers only the scan and the widget
    // fill.
    const long rssBefore = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const archive::ProcessList list = archive::listProcesses(data);
    const double scanMs = t.nsecsElapsed() / 1e6;
    QListWidget widget;
    t.restart();
    widget.addItems(list.labels);
    widget.setCurrentRow(widget.count() - 1);
    const double fillMs = t.nsecsElapsed() / 1e6;
    std::printf("processlist.processes: %d count\n", int(list.fileNames.size()));
    std::printf("processlist.scan_ms: %.1f ms\n", scanMs);
    // This figure is printed only at the default size of 10,000.
    if (count == 10000)
        std::printf("archive.list_10k_ms: %.1f ms\n", scanMs);
    std::printf("processlist.widget_fill_ms: %.1f ms\n", fillMs);
    std::printf("processlist.total_ms: %.1f ms\n", scanMs + fillMs);
    std::printf("processlist.rss_added_kb: %ld kB\n", statusKb("VmRSS:") - rssBefore);
    std::printf("processlist.peak_rss_kb: %ld kB\n", statusKb("VmHWM:"));
    // Succeeds only when the scan found exactly as many processes as were written.
    return list.fileNames.size() == count ? 0 : 1;
}
