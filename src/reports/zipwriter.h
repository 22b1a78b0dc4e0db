// A ZIP archive written through libzip, whose big entries are produced piece by piece while
// the archive is written (no temporary copy, memory flat whatever the entry's size). libzip
// writes beside the file and renames it into place at close(); a failed or cancelled archive
// leaves nothing behind.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <list>
#include <memory>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace reports {

class ZipWriter
{
public:
    enum class Piece { More, End, Stop };
    // Appends the entry's next bytes to `out`; End when it is complete, Stop to abandon the
    // archive (cancel or failure).
    using Producer = std::function<Piece(QByteArray &out)>;

    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool ok() const { return m_zip != nullptr && m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Entries in the order they are added; `stored` ones are not compressed.
    bool add(const char *name, const QByteArray &data, bool stored = false);
    // `level` 1 (fastest) to 9 (smallest) of deflate; 0 the library's default.
    bool addStream(const char *name, Producer producer, int level = 0);
    // Writes the archive; false with error() (the producers' Stop included).
    bool close();

private:
    struct Stream;
    bool added(long long index, const char *name);
    // The source as entry `name`, compressed by `method` at `level` (-1: the library's default).
    bool addSource(const char *name, zip_source_t *source, int method, int level);

    zip_t *m_zip = nullptr;
    QString m_error;
    std::list<QByteArray> m_buffers;
    std::list<std::unique_ptr<Stream>> m_streams;
};

} // namespace reports
