// The windowed program. The program folder is the working directory, --dir DIR or, for a
// desktop start, the user's own folder (startargs.h).
#include "archive/archivelock.h"
#include "singlecopy.h"
#include "startargs.h"

#include "base/stopsignals.h"
#include "shell/formmain.h"
#include "shell/widgetprompter.h"
#include "base/lang.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
int failure(int code, const QString &reason)
{
    std::fprintf(stderr, "zarvo: %s\n", reason.toUtf8().constData());
    if (code == startup::BadUsage)
        std::fputs("Run 'zarvo --help' for usage.\n", stderr);
    return code;
}

// The desktop folder is made before any settings are read, so its question follows the
// system's language; the settings' language applies from start-up on.
bool makeDesktopFolder(const QString &folder)
{
    const lang::Index before = lang::current();
    lang::set(QLocale::system().language() == QLocale::Russian ? lang::Russian : lang::English);
    const bool made = createFolderAsking(folder);
    lang::set(before);
    return made;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/org.zarvo.Zarvo.png").arg(size), QSize(size, size));
    return icon;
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
    const QString launchFolder = QDir::currentPath();
    QStringList line;
    for (int i = 1; i < argc; ++i)
        line << QString::fromLocal8Bit(argv[i]);
    const startup::Args early = startup::parse(line, true);
    if (early.version) {
        std::fputs("zarvo " ZARVO_VERSION "\n", stdout);
        return startup::Success;
    }
    if (early.help) {
        std::fputs(startup::usage().toUtf8().constData(), stdout);
        return startup::Success;
    }
    if (!early.error.isEmpty())
        return failure(startup::BadUsage, early.error);
    if (!early.dir.isEmpty() && !QDir::setCurrent(early.dir))
        return failure(startup::Failure, QStringLiteral("program folder %1 does not exist").arg(early.dir));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo32"));
    archive::ArchiveLock::setProgramName(QStringLiteral("the Zarvo window"));
    // The window is matched with its launcher and icon by this name (X11 and Wayland alike).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zarvo.Zarvo"));
    QApplication::setWindowIcon(programIcon());
    const startup::Args args = startup::parse(app.arguments().mid(1), false);
    if (!args.error.isEmpty())
        return failure(startup::BadUsage, args.error);
    const QString file = args.file.isEmpty() ? QString() : QDir(launchFolder).absoluteFilePath(args.file);

    WidgetPrompter prompter;
    setPrompter(&prompter);
    struct PrompterReset
    {
        ~PrompterReset() { setPrompter(nullptr); }
    } prompterReset;

    // Files handed over by later copies wait here until the window exists.
    TForm1 *formPtr = nullptr;
    QStringList pendingFiles;
    auto importPending = [&] {
        QTimer::singleShot(0, &app, [&] {
            if (!formPtr)
                return;
            while (!pendingFiles.isEmpty())
                formPtr->importProjectFile(pendingFiles.takeFirst());
        });
    };
    std::unique_ptr<SingleCopy> single;
    if (args.desktop) {
        const QString folder = startup::desktopFolder(qEnvironmentVariable("ZARVO_HOME"), QDir::homePath());
        if (!makeDesktopFolder(folder))
            return startup::Failure;
        QDir::setCurrent(folder);
        single = std::make_unique<SingleCopy>(folder);
        switch (single->start(file)) {
        case SingleCopy::Start::HandedOver: return startup::Success;
        case SingleCopy::Start::Failed: return failure(startup::Failure, single->error());
        case SingleCopy::Start::First: break;
        }
        QObject::connect(single.get(), &SingleCopy::handedOver, &app, [&](const QString &handed) {
            if (formPtr) {
                formPtr->setWindowState((formPtr->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                formPtr->show();
                formPtr->raise();
                formPtr->activateWindow();
            }
            if (!handed.isEmpty()) {
                pendingFiles << handed;
                importPending();
            }
        });
    }

    // SIGTERM and SIGINT close the main window, so its state is stored as on any close. A
    // signal during start-up is kept until the window exists.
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
        if (!file.isEmpty())
            pendingFiles.prepend(file);
        importPending();
        rc = app.exec();
    }
    formPtr = nullptr;
    setPrompter(nullptr);
    return rc;
}
