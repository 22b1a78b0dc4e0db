// Packing a process pair into a project file and unpacking it into the Data folder.
#include "projectfile.h"

#include "prockeys.h"
#include "procfile.h"
#include "archivelock.h"
#include "paircommit.h"
#include "procwriter.h"
#include "base/lang.h"

#include <QFile>

#include <cerrno>
#include <QFileInfo>
#include <QtEndian>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace archive {
namespace {

constexpr qint64 kHeader = 24;
constexpr qint64 kPiece = 4096;

// Copies n bytes in pieces; returns ShortRead or ShortWrite on failure.
ProjectStatus copyBytes(QFile &from, QFile &to, qint64 n)
{
    char buf[kPiece];
    while (n > 0) {
        const qint64 want = std::min(n, kPiece);
        const qint64 got = from.read(buf, want);
        if (got != want)
            return ProjectStatus::ShortRead;
        if (to.write(buf, got) != got)
            return ProjectStatus::ShortWrite;
        n -= got;
    }
    return ProjectStatus::Ok;
}

bool flushToDisk(QFile &f) { return f.flush() && ::fsync(f.handle()) == 0; }

} // namespace

bool isProcessBaseName(const QByteArray &f)
{
    if (f.size() < 11 || f[6] != '_')
        return false;
    for (int i = 0; i < 11; ++i)
        if (i != 6 && (f[i] < '0' || f[i] > '9'))
            return false;
    return true;
}

ProjectResult importProject(const QString &projectPath, const QString &dataFolder)
{
    ProjectResult r;
    r.path = projectPath;
    QFile src(projectPath);
    if (!src.open(QIODevice::ReadOnly)) {
        r.status = ProjectStatus::CannotOpen;
        return r;
    }
    const QByteArray header = src.read(kHeader);
    if (header.size() < kHeader || !isProcessBaseName(header.left(11))) {
        r.status = ProjectStatus::Damaged;
        return r;
    }
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const qint64 n1 = qFromLittleEndian<quint32>(h + 16);
    const qint64 n2 = qFromLittleEndian<quint32>(h + 20);
    if (n1 + n2 != src.size() - kHeader) { // 64-bit sums: lengths near 4 GiB cannot wrap
        r.status = ProjectStatus::Damaged;
        return r;
    }
    r.name = QString::fromLatin1(header.left(11));
    QString holder;
    const auto lock = ArchiveLock::acquire(dataFolder, ArchiveLock::Change, ArchiveLock::kChangeWaitMs, &holder);
    if (!lock) {
        const bool taken = errno == EWOULDBLOCK;
        r.status = taken ? ProjectStatus::Busy : ProjectStatus::CannotCreate;
        r.path = taken ? holder : ArchiveLock::path(dataFolder, ArchiveLock::Change);
        return r;
    }
    const QString base = dataFolder + r.name;
    const QString work[2] = {base + ext::WorkIni, base + ext::WorkBin};
    const qint64 lengths[2] = {n1, n2};
    for (int k = 0; k < 2; ++k) {
        QFile dst(work[k]);
        if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            r.status = ProjectStatus::CannotCreate;
            r.path = work[k];
            QFile::remove(work[0]);
            return r;
        }
        ProjectStatus s = copyBytes(src, dst, lengths[k]);
        if (s == ProjectStatus::Ok && !flushToDisk(dst))
            s = ProjectStatus::ShortWrite;
        dst.close();
        if (s != ProjectStatus::Ok) {
            r.status = s;
            r.path = s == ProjectStatus::ShortRead ? projectPath : work[k];
            QFile::remove(work[0]);
            QFile::remove(work[1]);
            return r;
        }
    }
    // The older pair stays whole until the new one is complete and in place.
    QString error, failedPath;
    if (!commitPair(base, error, &failedPath)) {
        r.status = ProjectStatus::CannotCreate;
        r.path = failedPath;
        QFile::remove(work[0]);
        QFile::remove(work[1]);
        return r;
    }
    r.path = base + ext::Ini;
    return r;
}

ProjectResult exportProject(const QString &iniPath, const QString &projectPath)
{
    ProjectResult r;
    QFile ini(iniPath), bin(readingsPath(iniPath));
    for (QFile *f : {&ini, &bin})
        if (!f->open(QIODevice::ReadOnly)) {
            r.status = ProjectStatus::CannotOpen;
            r.path = f->fileName();
            return r;
        }
    r.name = QFileInfo(iniPath).fileName().left(11);
    if (ini.size() > UINT32_MAX || bin.size() > UINT32_MAX) {
        r.status = ProjectStatus::TooLarge;
        r.path = ini.size() > UINT32_MAX ? iniPath : bin.fileName();
        return r;
    }
    QFile out(projectPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        r.status = ProjectStatus::CannotCreate;
        r.path = projectPath;
        return r;
    }
    QByteArray header(kHeader, '\0');
    const QByteArray name = r.name.toLatin1();
    std::copy(name.begin(), name.end(), header.begin());
    qToLittleEndian<quint32>(quint32(ini.size()), header.data() + 16);
    qToLittleEndian<quint32>(quint32(bin.size()), header.data() + 20);
    if (out.write(header) != kHeader) {
        r.status = ProjectStatus::ShortWrite;
        r.path = projectPath;
        return r;
    }
    for (QFile *f : {&ini, &bin}) {
        const ProjectStatus s = copyBytes(*f, out, f->size());
        if (s != ProjectStatus::Ok) {
            r.status = s;
            r.path = s == ProjectStatus::ShortRead ? f->fileName() : projectPath;
            return r;
        }
    }
    if (!out.flush()) {
        r.status = ProjectStatus::ShortWrite;
        r.path = projectPath;
    }
    return r;
}

QString projectCantCreateText() { return cantCreateFileText(); }

QString projectDamagedText() { return tr2("Файл не читается или испорчен", "File is not readable or damaged"); }
QString projectCantReadText() { return tr2("Не удается прочитать файл данных ", "Can't read data file "); }

} // namespace archive
