/*
 * Keeps one registrar's table of process numbers in memory, loaded from and saved to its Config
 * bitmap file as little-endian 16-bit entries. BitmapFileRead fills the table once and records the
 * path that BitmapFileWrite later uses, so a write before any load fails. AddProcNumToBitmap puts
 * a number at a position by shifting the whole table, so an earlier copy of that number moves
 * there.
 */
#include "bitmap.h"

#include "paircommit.h"
#include "base/atomicwrite.h"

#include <QFile>
#include <QtEndian>

namespace archive {

QString ReadBitmap::path(const QString &configFolder, const QString &deviceId)
{
    return configFolder + QStringLiteral("Bitmap") + deviceId + QStringLiteral(".bin");
}

void ReadBitmap::BitmapFileRead(const QString &configFolder, const QString &deviceId)
{
    if (m_loaded)
        return;
    // The table is cleared before the file is opened, so a missing file leaves every entry zero. A
    // short file keeps zeros past its end, and an odd last byte is ignored.
    m_table.fill(0);
    m_loaded = true;
    m_path = path(configFolder, deviceId);
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.read(kEntries * 2);
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        m_table[size_t(i / 2)] = qFromLittleEndian<uint16_t>(bytes.constData() + i);
}

bool ReadBitmap::BitmapFileWrite(QString *error) const
{
    if (m_path.isEmpty())
        return false;
    QByteArray bytes(kEntries * 2, '\0');
    for (int i = 0; i < kEntries; ++i)
        qToLittleEndian<uint16_t>(m_table[size_t(i)], bytes.data() + 2 * i);
    const int err = writeFileAtomically(m_path, bytes); // never half a table
    if (err == 0)
        return true;
    if (error)
        *error = writeFailureText(m_path, err);
    return false;
}

bool ReadBitmap::BitmapFileDelete(const QString &configFolder, const QString &deviceId)
{
    m_loaded = false;
    const QString p = path(configFolder, deviceId);
    // A file that is already absent counts as deleted. Clearing m_loaded makes the next read load
    // the file again.
    return !QFile::exists(p) || QFile::remove(p);
}

bool ReadBitmap::CheckProcessAlredyReaded(uint16_t number) const
{
    for (int i = 0; i < kRecordingSlot; ++i)
        if (m_table[size_t(i)] == number)
            return true;
    return false;
}

void ReadBitmap::AddProcNumToBitmap(int p, uint16_t n)
{
    if (p == kRecordingSlot) {
        m_table[kRecordingSlot] = n;
        return;
    }
    if (p < 0 || p > 984 || m_table[size_t(p)] == n)
        return;
    int found = -1;
    for (int i = 0; i <= 983; ++i)
        if (m_table[size_t(i)] == n) {
            found = i;
            break;
        }
    if (found < 0) {
        m_table[size_t(p)] = n;
        return;
    }
    // Found earlier than the position, the table shifts up by the gap: with found 2 and position
    // 5, each entry moves 3 places up and positions 0..2 become zero. The shift below mirrors
    // this.
    if (found < p) {
        const int d = p - found;
        for (int pos = 983; pos >= d; --pos)
            m_table[size_t(pos)] = m_table[size_t(pos - d)];
        for (int pos = 0; pos < d; ++pos)
            m_table[size_t(pos)] = 0;
    } else {
        const int d = found - p;
        for (int pos = 0; pos <= 984 - d; ++pos)
            m_table[size_t(pos)] = m_table[size_t(pos + d)];
        for (int pos = 985 - d; pos <= 984; ++pos)
            m_table[size_t(pos)] = 0;
    }
}

} // namespace archive
