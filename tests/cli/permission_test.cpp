// zarvo-cli names a serial device that refuses the user on standard error, so that it does not
// pass for a missing port. The test runs as root, whom no file mode keeps out: the port
// layer's calls refuse instead.
#include "cli/commands.h"
#include "fakedevice.h"
#include "link/comm.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The one device path the replaced calls refuse; each other path reaches the real system call.
QString g_refusingDevice;
bool refuses(const char *path)
{
    // The path is compared as local 8-bit text, so only the exact path the port layer passes for
    // the fake device is refused.
    if (QString::fromLocal8Bit(path) != g_refusingDevice)
        return false;
    // EACCES is the errno a refused open or access sets for a file the user may not use.
    errno = EACCES;
    return true;
}
// Replacements for open and access: for the refusing path they return -1 with errno already set;
// otherwise they make the real call with the same arguments.
const devlink::DeviceCalls kRefusing{[](const char *path, int flags) { return refuses(path) ? -1 : ::open(path, flags); },
                            [](const char *path, int mode) { return refuses(path) ? -1 : ::access(path, mode); }};
} // namespace

TEST(CliPermissions, PortsAndDownloadNameTheDeviceThatRefusesTheUser)
{
    lang::set(lang::English);
    TempFolder t;
    FakeDevice dev;
    paths::setProgramFolder(t.path());
    IniFile(paths::mainIni()).writeString("Ports", "AutoScan", "No");
    IniFile(paths::mainIni()).writeString("Ports", "COM3", dev.path());
    g_refusingDevice = dev.path();
    devlink::setDeviceCalls(&kRefusing);
    // The destructor puts back the real device calls at every exit from the test, so a later test
    // in the same run does not inherit the refusing ones.
    struct Restore
    {
        ~Restore() { devlink::setDeviceCalls(nullptr); }
    } restore;
    const std::string line = "zarvo-cli: No permission for " + dev.path().toStdString() + ": add the user to the dialout group\n";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::runPorts(cli::parse({"ports"})), cli::Success);
    const std::string listed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    // rfind at position 0 only matches at the start: the listing must begin with port number 3, a
    // tab, the device path and a tab.
    EXPECT_EQ(listed.rfind("3\t" + dev.path().toStdString() + "\t", 0), 0u) << "the port is still listed: " << listed;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A one-second connect timeout keeps the failing download short; the refused open makes it
    // return Failure.
    EXPECT_EQ(cli::runDownload(cli::parse({"download", "--port", "3", "--connect-timeout", "1"})), cli::Failure);
    testing::internal::GetCapturedStdout();
    // The permission line comes first, then the general line naming COM3 and its path.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              line + "zarvo-cli: port COM3 (" + dev.path().toStdString() + ") could not be opened\n");

    // With the real calls back, the root user opens the fake device and the ports command writes
    // nothing to standard error.
    devlink::setDeviceCalls(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cli::runPorts(cli::parse({"ports"}));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a device that lets the user in is not named";
}
