// Runs the body of a handler; a failure is reported with the handler's own text
// ("Exception in Form1::StringGrid1KeyDown()", "Исключение в frmGraph::GraphicFill") and the
// program goes on. UI thread.
#pragma once

#include "base/prompter.h"

#include <QString>

template <typename F>
void guarded(const QString &failureText, F &&body)
{
    try {
        body();
    } catch (...) {
        reportException(failureText);
    }
}
