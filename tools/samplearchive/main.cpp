// zarvo-sample FOLDER: writes the demo's sample archive into FOLDER/Data.
#include "samplearchive.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A wrong argument count exits with 2, a failed write with 1; the trailing slash below matters
    // because file names are appended directly.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarvo-sample PROGRAM_FOLDER\n");
        return 2;
    }
    const QString data = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Data/");
    if (!sample::writeDemoArchive(data)) {
        std::fprintf(stderr, "zarvo-sample: cannot write %s\n", qPrintable(data));
        return 1;
    }
    return 0;
}
