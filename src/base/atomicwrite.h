// Whole-file writes that a crash, a full disk or a failing device never leave half done: the
// bytes go to a temporary file beside the target (target + ".~tmp"), which is flushed to the
// disk and renamed over the target. On failure the temporary file is removed and the target
// is as it was.
#pragma once

#include <QByteArray>
#include <QString>

// 0 when the file reached the disk, else the errno of the step that failed.
int writeFileAtomically(const QString &path, const QByteArray &bytes);
