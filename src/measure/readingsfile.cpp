#include "readingsfile.h"

namespace measure {

ReadingsFile::~ReadingsFile() { close(); }

bool ReadingsFile::open(const QString &path, int channels)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_channels = channels < 0 ? 0 : channels;
    map();
    return true;
}

void ReadingsFile::close()
{
    unmap();
    if (m_file.isOpen())
        m_file.close();
    m_records = 0;
    m_channels = 0;
}

void ReadingsFile::unmap()
{
    if (m_map)
        m_file.unmap(m_map);
    m_map = nullptr;
    m_mapped = 0;
    m_records = 0;
}

bool ReadingsFile::map()
{
    const qint64 size = m_file.size();
    const qint64 recordBytes = qint64(m_channels) * 4;
    if (recordBytes == 0 || size < recordBytes)
        return true; // nothing to map: no channels or not even one record
    const qint64 usable = size - size % recordBytes;
    m_map = m_file.map(0, usable);
    if (!m_map)
        return false;
    m_mapped = usable;
    m_records = usable / recordBytes;
    return true;
}

} // namespace measure
