// Packing a process pair into a project file and unpacking it into the Data folder.
#include "projectfile.h"

#include "archivecheck.h"
#include "naming.h"
#include "prockeys.h"
#include "procfile.h"
#include "archivelock.h"
#include "paircommit.h"
#include "procwriter.h"
#include "base/atomicwrite.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/prompter.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <QFileInfo>
#include <QtEndian>

#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace archive {
namespace {

constexpr qint64 kHeader = 24;
constexpr qint64 kPiece = 4096;
// A parameters file is a few hundred bytes; a longer part is a length that lies, and is
// refused before it is read into memory.
constexpr qint64 kMaxParameters = 1 << 20;

// The checksum section that packing adds after the parameters file's own bytes. Readers of
// the format that do not know it skip it as an unknown section.
const QByteArray kPackSection = "[PackCheck]";
const QByteArray kKeyLength = "Parameters";
const QByteArray kKeyParamsSum = "ParametersSha256";
const QByteArray kKeyReadingsSum = "ReadingsSha256";

QByteArray sha256(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QByteArray packSection(const QByteArray &ini, const QByteArray &readingsSum)
{
    QByteArray s = ini.isEmpty() || ini.endsWith('\n') ? QByteArray() : QByteArray("\r\n");
    s += kPackSection + "\r\n";
    s += kKeyLength + '=' + QByteArray::number(ini.size()) + "\r\n";
    s += kKeyParamsSum + '=' + sha256(ini) + "\r\n";
    s += kKeyReadingsSum + '=' + readingsSum + "\r\n";
    return s;
}

struct PackCheck
{
    bool present = false;
    QByteArray paramsSum, readingsSum;
};

// Splits a packed parameters part into the parameters file and its checksums. False when
// the section is there but does not read as the one packing writes.
bool splitPackCheck(const QByteArray &part, QByteArray &ini, PackCheck &check)
{
    qsizetype at = part.lastIndexOf(kPackSection);
    while (at > 0 && part[at - 1] != '\n')
        at = part.lastIndexOf(kPackSection, at - 1);
    if (at < 0) {
        ini = part;
        return true;
    }
    check.present = true;
    qint64 length = -1;
    const QList<QByteArray> lines = part.mid(at + kPackSection.size()).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return false;
        const QByteArray k = line.left(eq), v = line.mid(eq + 1);
        bool ok = true;
        if (k == kKeyLength)
            length = v.toLongLong(&ok);
        else if (k == kKeyParamsSum)
            check.paramsSum = v;
        else if (k == kKeyReadingsSum)
            check.readingsSum = v;
        else
            return false;
        if (!ok)
            return false;
    }
    if (length < 0 || length > at || check.paramsSum.size() != 64 || check.readingsSum.size() != 64)
        return false;
    const QByteArray between = part.mid(length, at - length);
    if (!between.isEmpty() && between != "\r\n" && between != "\n")
        return false;
    ini = part.left(length);
    return true;
}

// Copies n bytes in pieces; returns ShortRead or ShortWrite on failure.
ProjectStatus copyBytes(QFile &from, QFile &to, qint64 n, QCryptographicHash *hash = nullptr)
{
    char buf[kPiece];
    while (n > 0) {
        const qint64 want = std::min(n, kPiece);
        const qint64 got = from.read(buf, want);
        if (got != want)
            return ProjectStatus::ShortRead;
        if (to.write(buf, got) != got)
            return ProjectStatus::ShortWrite;
        if (hash)
            hash->addData(QByteArrayView(buf, got));
        n -= got;
    }
    return ProjectStatus::Ok;
}

bool flushToDisk(QFile &f) { return f.flush() && ::fsync(f.handle()) == 0; }

// Hash of a readings file as it is now; nothing when it cannot be read whole.
std::optional<QByteArray> readingsSum(QFile &bin, qint64 size)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    char buf[kPiece];
    for (qint64 left = size; left > 0;) {
        const qint64 got = bin.read(buf, std::min(left, kPiece));
        if (got <= 0)
            return std::nullopt;
        h.addData(QByteArrayView(buf, got));
        left -= got;
    }
    return h.result().toHex();
}

QString readingsText(qint64 bytes, int channels) { return QString::number(channels > 0 ? bytes / (4 * channels) : bytes); }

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

namespace {

// One import. A process of the archive longer than the imported one is kept unless
// overwriteLonger: the result is then Kept with the question to ask in `question`.
ProjectResult importOnce(const QString &projectPath, const QString &dataFolder, bool overwriteLonger, QString &question)
{
    ProjectResult r;
    r.path = projectPath;
    auto damaged = [&r](const QString &detail) {
        r.status = ProjectStatus::Damaged;
        r.detail = detail;
        return r;
    };
    QFile src(projectPath);
    if (!QFileInfo(projectPath).isFile() || !src.open(QIODevice::ReadOnly)) {
        r.status = ProjectStatus::CannotOpen;
        return r;
    }
    const QByteArray header = src.read(kHeader);
    if (header.size() < kHeader || !isProcessBaseName(header.left(11)))
        return damaged(QStringLiteral("the name field is not a process name"));
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const qint64 n1 = qFromLittleEndian<quint32>(h + 16);
    const qint64 n2 = qFromLittleEndian<quint32>(h + 20);
    if (n1 + n2 != src.size() - kHeader) // 64-bit sums: lengths near 4 GiB cannot wrap
        return damaged(QStringLiteral("the lengths do not add up to the file's size"));
    if (n1 > kMaxParameters)
        return damaged(QStringLiteral("a parameters part of %1 bytes").arg(n1));
    const QByteArray part = src.read(n1);
    if (part.size() != n1) {
        r.status = ProjectStatus::ShortRead;
        return r;
    }
    QByteArray iniBytes;
    PackCheck check;
    if (!splitPackCheck(part, iniBytes, check))
        return damaged(QStringLiteral("the checksum section is damaged"));
    if (check.present && sha256(iniBytes) != check.paramsSum)
        return damaged(QStringLiteral("the parameters do not match their checksum"));

    r.name = QString::fromLatin1(header.left(11));
    const QString base = dataFolder + r.name;
    // The pair is written and checked under names of this import's own, outside the folder's
    // lock, which it takes only to put the pair in place: a long copy holds nobody up. The
    // flock on the .ii says the import is alive, so no recovery takes its files meanwhile.
    const QString tag = QStringLiteral(".%1").arg(::getpid());
    const QString work[2] = {base + tag + ext::ImportIni, base + tag + ext::ImportBin};
    struct Cleanup
    {
        const QString *files;
        int held = -1;
        bool armed = true;
        ~Cleanup()
        {
            if (armed)
                for (int k = 1; k >= 0; --k)
                    QFile::remove(files[k]);
            if (held >= 0)
                ::close(held);
        }
    } cleanup{work};
    cleanup.held = ::open(QFile::encodeName(work[0]).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (cleanup.held < 0 || ::flock(cleanup.held, LOCK_EX | LOCK_NB) != 0) {
        r.status = ProjectStatus::CannotCreate;
        r.path = work[0];
        return r;
    }

    QCryptographicHash readings(QCryptographicHash::Sha256);
    for (int k = 0; k < 2; ++k) {
        QFile dst(work[k]);
        if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            r.status = ProjectStatus::CannotCreate;
            r.path = work[k];
            return r;
        }
        ProjectStatus s = ProjectStatus::Ok;
        if (k == 0)
            s = dst.write(iniBytes) == iniBytes.size() ? ProjectStatus::Ok : ProjectStatus::ShortWrite;
        else
            s = copyBytes(src, dst, n2, &readings);
        if (s == ProjectStatus::Ok && !flushToDisk(dst))
            s = ProjectStatus::ShortWrite;
        dst.close();
        if (s != ProjectStatus::Ok) {
            r.status = s;
            r.path = s == ProjectStatus::ShortRead ? projectPath : work[k];
            return r;
        }
    }
    if (check.present && readings.result().toHex() != check.readingsSum)
        return damaged(QStringLiteral("the readings do not match their checksum"));
    const std::vector<ArchiveProblem> problems = checkProcessFiles(work[0], n2);
    if (!problems.empty())
        return damaged(problems.front().what);
    const IniFile ini(work[0]);
    const std::optional<double> start = GetTDT(ini);
    if (!start || !nameFitsStart(r.name, *start))
        return damaged(QStringLiteral("the name field %1 is not the name of the process's start").arg(r.name));

    const QFileInfo older(base + ext::Bin);
    if (older.exists() && older.size() > n2 && !overwriteLonger) {
        AdapterTable table;
        GaugeTypeFill(ini, table);
        const int channels = GetGaugeNum(table);
        question =
            tr2("В архиве процесс %1 длиннее, чем в файле проекта (показаний: %2 и %3). Заменить его?",
                "The archive's process %1 is longer than the one in the project file (%2 readings against %3). Replace it?")
                .arg(r.name, readingsText(older.size(), channels), readingsText(n2, channels));
        r.status = ProjectStatus::Kept;
        r.path = base + ext::Ini;
        return r;
    }
    QString holder;
    const auto lock = ArchiveLock::acquire(dataFolder, ArchiveLock::Change, ArchiveLock::kChangeWaitMs, &holder);
    if (!lock) {
        const bool taken = errno == EWOULDBLOCK;
        r.status = taken ? ProjectStatus::Busy : ProjectStatus::CannotCreate;
        r.path = taken ? holder : ArchiveLock::path(dataFolder, ArchiveLock::Change);
        return r;
    }
    // The older pair stays whole until the new one is complete and in place.
    QString error, failedPath;
    if (!commitPair(base, work[0], work[1], error, &failedPath)) {
        r.status = ProjectStatus::CannotCreate;
        r.path = failedPath;
        return r;
    }
    cleanup.armed = false;
    r.path = base + ext::Ini;
    return r;
}

} // namespace

ProjectResult importProject(const QString &projectPath, const QString &dataFolder, bool overwriteLonger)
{
    QString question;
    const ProjectResult r = importOnce(projectPath, dataFolder, overwriteLonger, question);
    // Asked with the folder's lock let go, since the user may take their time while the other
    // programs on the folder go on; a Yes imports again, replacing whatever is there then.
    if (r.status != ProjectStatus::Kept
        || prompter().ask(Prompter::Question, question, Prompter::Yes | Prompter::No, Prompter::No) != Prompter::Yes)
        return r;
    return importOnce(projectPath, dataFolder, true, question);
}

ProjectResult exportProject(const QString &iniPath, const QString &projectPath)
{
    ProjectResult r;
    std::optional<HeldPair> pair(std::in_place, iniPath);
    QFile ini(pair->iniPath()), bin(pair->binPath());
    for (QFile *f : {&ini, &bin})
        if (!QFileInfo(f->fileName()).isFile() || !f->open(QIODevice::ReadOnly)) {
            r.status = ProjectStatus::CannotOpen;
            r.path = f->fileName();
            return r;
        }
    pair.reset(); // both files open: what they hold stays theirs
    r.name = QFileInfo(iniPath).fileName().left(11);
    const qint64 binSize = bin.size();
    if (ini.size() > kMaxParameters || binSize > UINT32_MAX) {
        r.status = ProjectStatus::TooLarge;
        r.path = ini.size() > kMaxParameters ? iniPath : bin.fileName();
        return r;
    }
    const QByteArray iniBytes = ini.readAll();
    const std::optional<QByteArray> sum = readingsSum(bin, binSize);
    if (iniBytes.size() != ini.size() || !sum || !bin.seek(0)) {
        r.status = ProjectStatus::ShortRead;
        r.path = sum ? iniPath : bin.fileName();
        return r;
    }
    const QByteArray part = iniBytes + packSection(iniBytes, *sum);

    AtomicFile out(projectPath);
    if (!out.open()) {
        r.status = ProjectStatus::CannotCreate;
        r.path = projectPath;
        r.detail = out.errorString();
        return r;
    }
    QByteArray header(kHeader, '\0');
    const QByteArray name = r.name.toLatin1();
    std::copy(name.begin(), name.end(), header.begin());
    qToLittleEndian<quint32>(quint32(part.size()), header.data() + 16);
    qToLittleEndian<quint32>(quint32(binSize), header.data() + 20);
    auto shortWrite = [&] {
        r.status = ProjectStatus::ShortWrite;
        r.path = projectPath;
        r.detail = out.errorString();
        return r;
    };
    if (!out.write(header) || !out.write(part))
        return shortWrite();
    // The readings are copied as they were summed: a file that changes meanwhile (a download
    // appending) would pack readings that do not match their checksum.
    QCryptographicHash copied(QCryptographicHash::Sha256);
    char buf[kPiece];
    for (qint64 left = binSize; left > 0;) {
        const qint64 got = bin.read(buf, std::min(left, kPiece));
        if (got <= 0) {
            r.status = ProjectStatus::ShortRead;
            r.path = bin.fileName();
            return r;
        }
        copied.addData(QByteArrayView(buf, got));
        if (!out.write(buf, got))
            return shortWrite();
        left -= got;
    }
    if (copied.result().toHex() != *sum) {
        r.status = ProjectStatus::ShortRead;
        r.path = bin.fileName();
        return r;
    }
    if (!out.commit())
        return shortWrite();
    return r;
}

QString projectCantCreateText() { return cantCreateFileText(); }

QString projectDamagedText() { return tr2("Файл не читается или испорчен", "File is not readable or damaged"); }

} // namespace archive
