// The desktop's dark preference read from a stand-in of the desktop portal on a private
// session bus of the test's own.
#include "programfolder.h"
#include "shell/appearance.h"
#include "shell/formmain.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Answers Read for the colour scheme and announces changes, as the desktop portal does.
// Lives on a thread of its own: the program asks it with a blocking call.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Written by the test thread and read by Read on the portal's thread, so it is atomic.
    std::atomic<uint> scheme{0};

    void announce(uint value)
    {
        scheme = value;
        // With this as context the lambda runs on the portal's thread, and the signal goes out
        // from there.
        QMetaObject::invokeMethod(this, [this, value] {
            Q_EMIT SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(value));
        });
    }

public Q_SLOTS:
    // The reply is a variant wrapped in another variant; any other group or key gets an empty
    // string in the same wrapping.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme.load())));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

// Starts a private dbus-daemon for each test, points the session bus address at it, and serves the
// portal object on a named connection of its own.
class PrivateBus : public ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --print-address writes the bus address as the first line of output, and that line is
        // read below.
        m_daemon.start(daemon, {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return m_daemon.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The program's session bus connection, opened later by TForm1, reaches this daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

        // A connection of its own, so the portal and the program are two separate clients on the
        // bus.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, "fake-portal");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
        m_thread.start();
        // Moved after registration, once the thread runs; from then on calls from the bus are
        // served on that thread.
        portal->moveToThread(&m_thread);
    }
    void TearDown() override
    {
        // Deleted on its own thread, while its connection still exists.
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(portal, [p = portal] { delete p; }, Qt::BlockingQueuedConnection);
        else
            delete portal;
        // The thread stops only after the portal is gone, then the connection is dropped and the
        // daemon killed.
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus("fake-portal");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_daemon.kill();
        m_daemon.waitForFinished();
        ProgramFolder::TearDown();
    }

    // Deleted in TearDown, on the portal thread if that thread is running.
    FakePortal *portal = new FakePortal;

private:
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
};

// The application palette's window colour, used to tell a dark look from a light one.
QColor window() { return QApplication::palette().color(QPalette::Window); }

} // namespace

TEST_F(PrivateBus, FirstStartOnADarkDesktopTakesTheSystemLookAndFollowsTheDesktop)
{
    // Scheme 1 is dark, so the program starts under a desktop that prefers dark.
    portal->scheme = 1;
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    EXPECT_TRUE(form.look()->desktopPrefersDark());
    EXPECT_FALSE(form.look()->skinned());
    QAction *system = nullptr;
    for (QAction *a : form.findChildren<QAction *>())
        if (a->text() == "Windows")
            system = a;
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->isChecked());
    // A lightness under 128 means the system look took the dark palette.
    EXPECT_LT(window().lightness(), 128);

    // Scheme 2 is light; the palette must follow without a restart.
    portal->announce(2); // the desktop turns light
    ASSERT_TRUE(waitFor([&] { return !form.look()->desktopPrefersDark(); }));
    EXPECT_GT(window().lightness(), 128);

    // A skin stays as chosen whatever the desktop prefers.
    for (QAction *a : form.findChildren<QAction *>())
        if (a->text() == "Topaz")
            a->trigger();
    portal->announce(1);
    ASSERT_TRUE(waitFor([&] { return form.look()->desktopPrefersDark(); }));
    // Topaz keeps its own window colour even after the desktop turns dark again.
    EXPECT_EQ(window(), appearance::skinPalette("Topaz").color(QPalette::Window));
    form.close();
    EXPECT_EQ(iniValue("FormMain", "Skin"), "Topaz (internal)");
}

TEST_F(PrivateBus, StoredSkinWinsOverADarkDesktopAndALightDesktopStartsWithTheDefaultSkin)
{
    portal->scheme = 1;
    settings("[Config]\r\nLangId=Eng\r\n[FormMain]\r\nSkin=Desert (internal)\r\n");
    {
        TForm1 form;
        // The stored Desert skin is used although the desktop prefers dark.
        EXPECT_TRUE(form.look()->skinned());
        EXPECT_EQ(window(), appearance::skinPalette("Desert").color(QPalette::Window));
    }
    // Scheme 0 with no stored skin: the start falls back to the default skin name.
    portal->scheme = 0;
    settings("[Config]\r\nLangId=Eng\r\n");
    TForm1 form;
    EXPECT_FALSE(form.look()->desktopPrefersDark());
    EXPECT_EQ(form.look()->storedName(), "Elegant (internal)");
}

#include "portal_test.moc"
