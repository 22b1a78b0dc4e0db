#include "processlist.h"

#include "procfile.h"
#include "base/inifile.h"
#include "base/logging.h"

#include <QDir>
#include <QFile>

namespace archive {

bool isProcessFileName(const QString &fileName, const QString &ext)
{
    return fileName.size() == 12 + ext.size() && fileName[6] == '_' && fileName[11] == '.'
           && fileName.endsWith(ext, Qt::CaseInsensitive);
}

ProcessList buildProcessList(const QString &dataFolder)
{
    ProcessList out;
    QDir dir(dataFolder);
    if (!dir.exists())
        return out;
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &ext : {QStringLiteral("i"), QStringLiteral("b")})
        for (const QString &name : all)
            if (isProcessFileName(name, ext) && !QFile::remove(dir.filePath(name)))
                qCWarning(lcArchive) << "debris left in place:" << name;
    for (const QString &name : all) {
        if (!isProcessFileName(name, QStringLiteral("ini")))
            continue;
        IniFile ini(dir.filePath(name));
        if (const auto label = processLabel(ini)) {
            out.fileNames << name;
            out.labels << *label;
        }
    }
    return out;
}

int selectionAfterRebuild(int remembered, int count)
{
    if (remembered != -1 && remembered < count)
        return remembered;
    return count > 0 ? count - 1 : -1;
}

} // namespace archive
