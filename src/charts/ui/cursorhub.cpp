/*
 * Gives one shared hub; publish turns the window's process path into the shared process key and
 * re-emits the time as moved.
 */
#include "cursorhub.h"

#include "measure/archivefollow.h"

namespace charts {

CursorHub &CursorHub::instance()
{
    static CursorHub hub;
    return hub;
}

QString CursorHub::processKey(const QString &iniPath) { return measure::processKey(iniPath); }

void CursorHub::publish(QObject *source, const QString &iniPath, std::optional<double> time)
{
    Q_EMIT moved(source, processKey(iniPath), time);
}

} // namespace charts
