#include "modal.h"

#include <QDialog>

namespace charts {

namespace {
std::function<void(QDialog &)> &hook()
{
    static std::function<void(QDialog &)> h;
    return h;
}
} // namespace

int runModal(QDialog &dialog)
{
    if (!hook())
        return dialog.exec();
    dialog.setResult(0);
    dialog.show();
    // A copy: the hook may install another for a dialog it opens.
    const std::function<void(QDialog &)> play = hook();
    play(dialog);
    return dialog.result();
}

void setModalHook(std::function<void(QDialog &)> h) { hook() = std::move(h); }

} // namespace charts
