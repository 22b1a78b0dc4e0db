// The windowed program. The program folder is the working directory.
#include "base/stopsignals.h"
#include "shell/formmain.h"
#include "shell/widgetprompter.h"

#include <QApplication>
#include <QTimer>

// Closes whatever modal box is open first: the main window may only close from the outer
// event loop, never from inside a box that the link thread is waiting for.
void closeSoon(TForm1 *form)
{
    QTimer::singleShot(0, form, [form] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            closeSoon(form);
            return;
        }
        form->close();
    });
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo32"));
    WidgetPrompter prompter;
    setPrompter(&prompter);

    // SIGTERM and SIGINT close the main window, so its state is stored as on any close. A
    // signal during start-up is kept until the window exists.
    TForm1 *formPtr = nullptr;
    bool quitRequested = false;
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &app, [&] {
        quitRequested = true;
        if (formPtr)
            closeSoon(formPtr);
        else if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });

    TForm1 form;
    prompter.setParent(&form);
    form.createHistoryWindow();
    formPtr = &form;
    int rc = 0;
    if (quitRequested) {
        form.close();
    } else {
        form.show();
        rc = app.exec();
    }
    setPrompter(nullptr);
    return rc;
}
