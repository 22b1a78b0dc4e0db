// Modal windows of the charts (the set configuration, the point style chooser) are shown
// through runModal, so that a test plays the user through a hook instead of a blocking
// exec(). UI thread only.
#pragma once

#include <functional>

class QDialog;

namespace charts {

// The dialog's result: exec(), or the hook's doing when one is installed (the hook gets the
// dialog shown and must finish it with done()).
int runModal(QDialog &dialog);
void setModalHook(std::function<void(QDialog &)> hook); // empty restores exec()

} // namespace charts
