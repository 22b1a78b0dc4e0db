#include "cursorhub.h"

#include <QDir>
#include <QFileInfo>

namespace charts {

CursorHub &CursorHub::instance()
{
    static CursorHub hub;
    return hub;
}

QString CursorHub::processKey(const QString &iniPath) { return QDir::cleanPath(QFileInfo(iniPath).absoluteFilePath()); }

void CursorHub::publish(QObject *source, const QString &iniPath, std::optional<double> time)
{
    Q_EMIT moved(source, processKey(iniPath), time);
}

} // namespace charts
