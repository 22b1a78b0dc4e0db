// The serial port of the registrar over POSIX termios.
//
// One instance owns one port. The UI thread opens and closes it; the link thread reads, writes,
// counts and purges. Every operation takes the instance's lock, so a close from the UI thread
// never pulls a descriptor out from under a read in progress; after a close the link thread's
// next call sees -1 and its wait ends with "port closed".
//
// Opening is exclusive: an advisory lock on the device plus TIOCEXCL, so a second program (or a
// second instance here) finds the port "in use". A missing, busy or non-character device is not
// an error: Open() returns with Enabled() false. Misuse and driver failures throw CommError with
// the texts below. A device the user may not open is told apart (OpenDenied()), so the
// programs can name the cause instead of showing a missing port.
#pragma once

#include <QString>
#include <mutex>
#include <stdexcept>

namespace devlink {

enum TBaudRate { br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600,
                 br115200, br128000, br256000, br230400 };
enum TParity { paNone, paOdd, paEven, paMark, paSpace };
enum TStopBits { sb10, sb15, sb20 };
enum TDataBits { da4, da5, da6, da7, da8 };
enum TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };

class CommError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The system calls by which ports reach their devices. Tests replace them: the test machine
// runs as root, whom no file mode keeps out, so a denied open can only be made up here.
struct DeviceCalls
{
    int (*open)(const char *path, int flags);
    int (*access)(const char *path, int mode);
};
void setDeviceCalls(const DeviceCalls *calls); // nullptr: the system's own

// True when the device exists but this user may neither read nor write it (the group of
// serial devices is missing), judged without opening it.
bool deviceDenied(const QString &path);
// "No permission for <path>: add the user to the dialout group", in the current language.
QString deviceDeniedText(const QString &path);

class TComm
{
public:
    TComm() = default;
    ~TComm();
    TComm(const TComm &) = delete;
    TComm &operator=(const TComm &) = delete;

    void SetDeviceName(const QString &name); // only while closed
    QString DeviceName() const;
    void SetReadTimeout(int ms) { m_readTimeout = ms; }
    int ReadTimeout() const { return m_readTimeout; }
    void SetBaudRate(TBaudRate b);
    void SetParity(TParity p);
    void SetStopBits(TStopBits s);
    void SetDataBits(TDataBits d);
    void SetFlowControl(TFlowControl f) { m_flow = f; }

    void Open();
    void Close();
    bool Enabled() const;
    // The last Open() left the port closed because the device refused this user.
    bool OpenDenied() const;

    int InQueCount();
    int OutQueCount();
    void PurgeIn();
    // Returns as soon as count bytes are in, otherwise after ReadTimeout with what came; -1 closed.
    int Read(void *buffer, int count);
    // Waits up to ms for input to read: at once when some is waiting, as soon as some comes
    // otherwise. -1 closed.
    int WaitInput(int ms);
    // Returns once every byte is with the driver (or a write error stops it); -1 closed.
    int Write(const void *buffer, int count);
    void SetRTSState(bool on);
    void SetDTRState(bool on);

    static int baudValue(TBaudRate b);

private:
    void applyLine(); // under the lock, with an open port

    mutable std::mutex m_lock;
    int m_fd = -1;
    bool m_denied = false;
    QString m_device = QStringLiteral("Com2");
    int m_readTimeout = 1000;
    TBaudRate m_baud = br9600;
    TParity m_parity = paNone;
    TStopBits m_stop = sb10;
    TDataBits m_data = da8;
    TFlowControl m_flow = fcDefault;
};

} // namespace devlink
