// The windowed program. The program folder is the working directory.
#include "shell/formmain.h"
#include "shell/widgetprompter.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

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
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
            quitRequested = true;
            if (formPtr)
                closeSoon(formPtr);
            else if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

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
