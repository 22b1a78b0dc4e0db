/*
 * Adapts in-memory parts and piece-by-piece producers to libzip sources and turns the first
 * failure into a message. add() keeps each buffer in m_buffers and addStream() a Stream in
 * m_streams, both lists so addresses stay put, because libzip reads the sources only when close()
 * writes the archive. During that write libzip calls Stream::callback, whose reads pull pieces
 * from the producer on demand. After any failure ok() is false, later calls do nothing, and the
 * destructor discards the archive.
 */
#include "zipwriter.h"

#include <QFile>

#include <zip.h>

#include <cstring>
#include <ctime>

namespace reports {

struct ZipWriter::Stream
{
    Producer producer;
    QByteArray pending;
    qsizetype at = 0;
    bool ended = false;
    zip_error_t error{};

    // Open, close and free need no work because the Stream lives in m_streams as long as the
    // writer; a command not in the supports bitmap fails as unsupported.
    static zip_int64_t callback(void *self, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *s = static_cast<Stream *>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_READ: return s->read(static_cast<char *>(data), length);
        case ZIP_SOURCE_STAT: {
            // The size is not known beforehand: libzip then writes the entry as ZIP64.
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->mtime = std::time(nullptr);
            st->valid |= ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    // Fills libzip's buffer from pending, calling the producer each time pending is used up; after
    // End the rest of pending is drained, then a short count and finally 0 tell libzip the entry
    // is complete. Stop sets ZIP_ER_CANCELLED, which makes close() fail.
    zip_int64_t read(char *data, zip_uint64_t length)
    {
        zip_uint64_t copied = 0;
        while (copied < length) {
            if (at == pending.size()) {
                if (ended)
                    break;
                pending.clear();
                at = 0;
                const Piece p = producer(pending);
                if (p == Piece::Stop) {
                    zip_error_set(&error, ZIP_ER_CANCELLED, 0);
                    return -1;
                }
                ended = p == Piece::End;
                continue;
            }
            const zip_uint64_t n = std::min<zip_uint64_t>(length - copied, zip_uint64_t(pending.size() - at));
            std::memcpy(data + copied, pending.constData() + at, n);
            at += qsizetype(n);
            copied += n;
        }
        return zip_int64_t(copied);
    }
};

ZipWriter::ZipWriter(const QString &path)
{
    int code = 0;
    // With ZIP_TRUNCATE an existing file at path is replaced, not added to.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        m_error = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
    }
}

ZipWriter::~ZipWriter()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipWriter::added(long long index, const char *name)
{
    if (index < 0) {
        m_error = QString::fromLocal8Bit(zip_strerror(m_zip)) + QStringLiteral(" (%1)").arg(QLatin1String(name));
        return false;
    }
    return true;
}

bool ZipWriter::add(const char *name, const QByteArray &data, bool stored)
{
    if (!ok())
        return false;
    // The buffer stays in m_buffers because zip_source_buffer with freep 0 reads its bytes later,
    // at close.
    const QByteArray &kept = m_buffers.emplace_back(data);
    return addSource(name, zip_source_buffer(m_zip, kept.constData(), zip_uint64_t(kept.size()), 0), stored ? ZIP_CM_STORE : -1, 0);
}

bool ZipWriter::addStream(const char *name, Producer producer, int level)
{
    if (!ok())
        return false;
    Stream &stream = *m_streams.emplace_back(std::make_unique<Stream>());
    stream.producer = std::move(producer);
    zip_error_init(&stream.error);
    return addSource(name, zip_source_function(m_zip, &Stream::callback, &stream), level > 0 ? ZIP_CM_DEFLATE : -1, level);
}

bool ZipWriter::addSource(const char *name, zip_source_t *source, int method, int level)
{
    if (!source)
        return added(-1, name);
    const zip_int64_t index = zip_file_add(m_zip, name, source, ZIP_FL_ENC_UTF_8);
    // zip_file_add does not take the source when it fails, so it is freed here.
    if (index < 0)
        zip_source_free(source);
    if (!added(index, name))
        return false;
    if (method >= 0 && zip_set_file_compression(m_zip, zip_uint64_t(index), method, zip_uint32_t(level)) != 0)
        return added(-1, name);
    return true;
}

bool ZipWriter::close()
{
    if (!ok())
        return false;
    if (zip_close(m_zip) != 0) {
        // A failed write or rename says what the system said ("No space left on device"), as
        // the other exports do; the library's own failures say what it tried.
        zip_error_t *e = zip_get_error(m_zip);
        m_error = zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0
                      ? QString::fromLocal8Bit(std::strerror(zip_error_code_system(e)))
                      : QString::fromLocal8Bit(zip_strerror(m_zip));
        return false; // the destructor discards it
    }
    // zip_close has freed the archive; ok() is false from now on, so nothing more can be added.
    m_zip = nullptr;
    return true;
}

} // namespace reports
