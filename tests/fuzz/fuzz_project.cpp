// A project file of any bytes imported into an archive that holds an older pair of the same
// name: refused whole, or its pair in place and readable; never a file outside Data.
#include "fuzzinput.h"

#include "archive/archivecheck.h"
#include "archive/projectfile.h"

#include <QDirIterator>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzzFolder();
    const QString source = folder + QStringLiteral("in.zrv4");
    writeFile(source, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    writeFile(folder + QStringLiteral("Data/230305_1430.ini"), "[ProcParam]\r\nPoint=0\r\n");
    writeFile(folder + QStringLiteral("Data/230305_1430.bin"), QByteArray());
    const archive::ProjectResult r = archive::importProject(source, folder + QStringLiteral("Data/"));
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f != source && !f.startsWith(folder + QStringLiteral("Data/")))
            std::abort();
    }
    if (r.status == archive::ProjectStatus::Ok && !QFile::exists(folder + QStringLiteral("Data/") + r.name + QStringLiteral(".ini")))
        std::abort();
    (void)archive::checkArchive(folder);
    return 0;
}
