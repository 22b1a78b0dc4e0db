#include "processlist.h"

#include "archivelock.h"
#include "paircommit.h"
#include "prockeys.h"
#include "procfile.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/logging.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace archive {

bool isProcessFileName(const QString &fileName, const QString &ext)
{
    return fileName.size() == 12 + ext.size() && fileName[6] == '_' && fileName[11] == '.'
           && fileName.endsWith(ext, Qt::CaseInsensitive);
}

namespace {
// Temporary files of IniFile's atomic writes to a process's .ini or working .i.
const QString kIniTemp = QStringLiteral("ini.~tmp"), kWorkIniTemp = QStringLiteral("i.~tmp");
} // namespace

bool isLeftoverFileName(const QString &name)
{
    for (const QString &ext : {ext::WorkIni, ext::WorkBin, ext::AsideIni, ext::AsideBin})
        if (isProcessFileName(name, ext.mid(1)))
            return true;
    return isProcessFileName(name, kIniTemp) || isProcessFileName(name, kWorkIniTemp);
}

bool isImportFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{6}_\\d{4}\\.\\d+\\.(ii|bb)$"));
    return pattern.match(name).hasMatch();
}

bool importRunning(const QString &dataFolder, const QString &name)
{
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString ii = folder + name.chopped(3) + ext::ImportIni;
    const int fd = ::open(QFile::encodeName(ii).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int recoverArchive(const QString &dataFolder)
{
    QDir dir(dataFolder);
    if (!dir.exists())
        return 0;
    const auto lock = ArchiveLock::acquire(dataFolder, ArchiveLock::Change, ArchiveLock::kChangeWaitMs);
    if (!lock)
        return -1;
    int handled = 0;
    QStringList all = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : all)
        if (isProcessFileName(name, ext::AsideIni.mid(1)) || isProcessFileName(name, ext::AsideBin.mid(1))) {
            if (!restorePair(dir.filePath(name.left(11))))
                qCWarning(lcArchive) << "older pair left aside:" << name;
            ++handled;
        }
    if (handled)
        all = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : all)
        if ((isLeftoverFileName(name) && !name.endsWith(QLatin1Char('~')))
            || (isImportFileName(name) && !importRunning(dataFolder, name))) {
            if (QFile::remove(dir.filePath(name)))
                ++handled;
            else
                qCWarning(lcArchive) << "debris left in place:" << name;
        }
    return handled;
}

namespace {
// A label built from missing start keys would read as another date ("5 march , - ..."): a
// process is listed by its own label only when its whole start can be read.
bool startReadable(const IniFile &ini)
{
    for (const QString &k : {key::StartDay, key::StartMonth, key::StartYear})
        if (ini.readString(key::ProcParam, k).trimmed().isEmpty())
            return false;
    return GetTDT(ini).has_value();
}
} // namespace

QString damagedLabel(const QString &fileName)
{
    return tr2("повреждён: ", "damaged: ") + fileName.left(11);
}

ProcessList listProcesses(const QString &dataFolder)
{
    ProcessList out;
    const QDir dir(dataFolder);
    // Names listed and parameters read of one state of the folder: a commit beside would
    // otherwise take a listed pair aside before its parameters are read.
    const HeldFolder still(dataFolder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QSet<QString> present(names.begin(), names.end());
    for (const QString &name : names) {
        QString params = name;
        if (isProcessFileName(name, ext::AsideIni.mid(1))) {
            // A pair set aside by a commit in progress (or cut short) is the process until the
            // new one is in place: listed under its own name, with its own parameters.
            if (present.contains(name.chopped(1)))
                continue;
            params = name.chopped(1);
        } else if (!isProcessFileName(name, QStringLiteral("ini"))) {
            continue;
        }
        IniFile ini(dir.filePath(name));
        out.fileNames << params;
        // Each read looks at the file anew, so a file gone between two reads (a folder read
        // without its lock) can leave no label: it is listed as damaged then.
        std::optional<QString> label;
        if (startReadable(ini))
            label = processLabel(ini);
        out.labels << (label ? *label : damagedLabel(params));
    }
    return out;
}

QString dataFolderError(const QString &dataFolder)
{
    const QByteArray path = QFile::encodeName(dataFolder);
    struct stat st;
    int err = 0;
    if (::stat(path.constData(), &st) != 0) {
        err = errno;
        // Missing is an archive with nothing in it yet; a link to nothing is no folder.
        if (err == ENOENT && ::lstat(path.constData(), &st) != 0)
            err = 0;
    } else if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
    } else if (DIR *d = ::opendir(path.constData())) {
        ::closedir(d);
    } else {
        err = errno;
    }
    if (err == 0)
        return {};
    return QStringLiteral("the archive folder %1 cannot be read: %2").arg(dataFolder, QString::fromLocal8Bit(std::strerror(err)));
}

QString notRegularFileError(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return QStringLiteral("%1 is not a regular file and is not read").arg(path);
}

int selectionAfterRebuild(int remembered, int count)
{
    if (remembered != -1 && remembered < count)
        return remembered;
    return count > 0 ? count - 1 : -1;
}

} // namespace archive
