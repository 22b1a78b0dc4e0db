// A preload library that makes one call of the write family fail, to step through every write
// a program makes: LD_PRELOAD=libzarvo_failwrite.so with
//   FAILWRITE_DIR    absolute folder; only calls on files below it are counted
//   FAILWRITE_FROM   counting starts at the first counted call whose path contains this text
//                    (so start-up writes can be skipped); empty or unset: at once
//   FAILWRITE_N      the N-th counted call fails (1, 2, 3, ...); 0 or unset: none fails
//   FAILWRITE_ERRNO  EIO (default) or ENOSPC
//   FAILWRITE_LOG    file (outside FAILWRITE_DIR) that gets "failed <call> <path>" when the
//                    failure is injected and "calls <count>" when the program exits
//   FAILWRITE_KILL   1: the N-th counted call raises SIGKILL instead of failing (the log gets
//                    "killed <call> <path>" first), to stop a program at every write in turn
//   FAILWRITE_DELAY_MS each rename, link and removal below the folder first waits this long: a
//                    slow disk (a network share, an SD card), with FAILWRITE_N=0 to fail nothing
// The family: open/openat/creat for writing, write, pwrite, writev, fsync (of files and
// folders), fdatasync, ftruncate, truncate, rename, renameat, renameat2, link, linkat, unlink,
// unlinkat, mkdir, mkdirat, rmdir. A program linked with this library directly (a test) arms it
// through failwrite_arm instead of the environment.
#include "failwrite.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Settings from the environment or from failwrite_arm; dir has trailing slashes removed, and an n
// of 0 or less fails nothing.
struct Config
{
    std::string dir, from, log;
    // Which counted call fails, counting from 1.
    long n = 0;
    // The errno value that the failing call leaves.
    int err = EIO;
    // Raise SIGKILL at the chosen call instead of returning an error.
    bool kill = false;
    // Pause before each call whose name starts with rename, link or unlink below dir.
    long delayMs = 0;
};

// Never destroyed: other threads may still write while the program exits.
std::mutex &g_mutex = *new std::mutex; // guards the configuration and the counting
// Allocated and never freed, like the mutex, so calls made while static objects are destroyed
// still find valid settings.
Config &g_config = *new Config;
// Set at the first call below dir whose path contains from; until then, calls below dir are
// neither counted nor failed.
bool g_started = false;
// Counted calls since arming; the one whose count equals n fails.
long g_count = 0;
// Set when the failure fires; failwrite_injected reports it.
bool g_injected = false;

// Looks up the next definition of name after this library, which is the C library function that
// this wrapper hides. Each wrapper keeps the result in a static local, so the lookup runs once.
template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void appendLog(const std::string &line)
{
    // No log path means no logging.
    if (g_config.log.empty())
        return;
    // Opens and writes through the real functions: this library's own open and write would call
    // decide again, and decide already holds g_mutex, which is not recursive.
    static auto realOpen = real<int (*)(const char *, int, ...)>("open");
    static auto realWrite = real<ssize_t (*)(int, const void *, size_t)>("write");
    // Opened and closed for each line; O_APPEND puts every line at the current end, even when
    // several processes share the log.
    const int fd = realOpen(g_config.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!realWrite(fd, text.data(), text.size());
    ::close(fd);
}

struct Init
{
    // Runs at load time as a static object; without FAILWRITE_DIR nothing is armed and every call
    // goes straight through.
    Init()
    {
        const char *dir = std::getenv("FAILWRITE_DIR");
        if (!dir)
            return;
        const char *from = std::getenv("FAILWRITE_FROM");
        const char *n = std::getenv("FAILWRITE_N");
        const char *err = std::getenv("FAILWRITE_ERRNO");
        const char *log = std::getenv("FAILWRITE_LOG");
        const char *kill = std::getenv("FAILWRITE_KILL");
        // atol turns text that is not a number into 0, which fails nothing; any errno name other
        // than ENOSPC gives EIO.
        failwrite_arm(dir, from ? from : "", n ? std::atol(n) : 0, err && std::strcmp(err, "ENOSPC") == 0 ? ENOSPC : EIO);
        // The log, kill and delay settings are set apart from arming, because failwrite_arm does
        // not touch them.
        if (log)
            g_config.log = log;
        g_config.kill = kill && std::strcmp(kill, "1") == 0;
        if (const char *delay = std::getenv("FAILWRITE_DELAY_MS"))
            g_config.delayMs = std::atol(delay);
    }
    // Writes the final count at a normal exit; a process ended by SIGKILL never gets here.
    ~Init()
    {
        std::lock_guard lock(g_mutex);
        if (!g_config.dir.empty())
            appendLog("calls " + std::to_string(g_count));
    }
} g_init;

// Makes a path absolute so it can be compared with the folder. A relative path is joined to the
// working folder, or to the folder behind dirfd as read from /proc/self/fd. If that lookup fails,
// the relative path comes back unchanged and does not match an absolute folder.
std::string absolute(const char *path, int dirfd = AT_FDCWD)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return path;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        // readlink adds no terminating zero, so one byte is kept free for it.
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n < 0)
            return path;
        base[n] = 0;
    }
    return std::string(base) + "/" + path;
}

// Finds the file behind a descriptor through its /proc link. A closed descriptor gives an empty
// string. Pipes and sockets give names that do not start with a slash, so they match no absolute
// folder and are never counted.
std::string pathOf(int fd)
{
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return {};
    target[n] = 0;
    return target;
}

// True when this call must fail (errno set); `delayMs` gets how long it waits first.
bool decide(const char *call, const std::string &path, long &delayMs)
{
    // One lock covers the match, the count and the log, so threads count each call once and only
    // one call can be the n-th.
    std::lock_guard lock(g_mutex);
    const Config &c = g_config;
    // The path must start with dir.
    if (c.dir.empty() || path.compare(0, c.dir.size(), c.dir) != 0)
        return false;
    // The match must end at a separator: with dir /tmp/a, both /tmp/a and /tmp/a/x pass but
    // /tmp/ab does not. The last test lets a dir of / alone pass, which arming keeps with its
    // slash.
    if (path.size() > c.dir.size() && path[c.dir.size()] != '/' && c.dir.back() != '/')
        return false;
    // A prefix match on the call name: rename also covers renameat and renameat2, link covers
    // linkat, and unlink covers unlinkat. The delay applies even before counting starts.
    for (const char *slow : {"rename", "link", "unlink"})
        if (std::strncmp(call, slow, std::strlen(slow)) == 0)
            delayMs = c.delayMs;
    // from only decides where counting begins; after that, every call below dir counts, whatever
    // its path.
    if (!g_started) {
        if (!c.from.empty() && path.find(c.from) == std::string::npos)
            return false;
        g_started = true;
    }
    // Counted before the n test, so failwrite_calls reports the total even when nothing is set to
    // fail.
    ++g_count;
    // Only the exact n-th call fails; later calls succeed again.
    if (c.n <= 0 || g_count != c.n)
        return false;
    g_injected = true;
    if (c.kill) {
        // The line is logged before the signal, because SIGKILL ends the process without
        // returning.
        appendLog(std::string("killed ") + call + " " + path);
        ::raise(SIGKILL);
    }
    appendLog(std::string("failed ") + call + " " + path);
    // errno is set last, so nothing after it can change the value.
    errno = c.err;
    return true;
}

// Decides under the lock, then sleeps outside it, so a delayed rename does not block other
// threads' calls.
bool inject(const char *call, const std::string &path)
{
    long delayMs = 0;
    const bool fail = decide(call, path, delayMs);
    // nanosleep can change errno, so the value left by decide is saved and put back.
    const int err = errno;
    if (delayMs > 0) {
        // Example: 1500 ms becomes 1 s and 500000000 ns.
        timespec wait{delayMs / 1000, (delayMs % 1000) * 1000000};
        // An interrupted sleep resumes with the time left, which nanosleep stored back into wait.
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    errno = err;
    return fail;
}

// Any of these flags counts as opening for writing; a read-only open passes through uncounted.
bool writing(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

} // namespace

extern "C" {

// Resets the start, the count and the injected flag together with the new settings, so one process
// can be armed again for the next call number; log, kill and delay are kept.
void failwrite_arm(const char *dir, const char *from, long n, int err)
{
    std::lock_guard lock(g_mutex);
    g_config.dir = dir ? dir : "";
    // Trailing slashes are dropped so that decide sees one form of the folder; a lone / stays.
    while (g_config.dir.size() > 1 && g_config.dir.back() == '/')
        g_config.dir.pop_back();
    g_config.from = from ? from : "";
    g_config.n = n;
    g_config.err = err;
    g_started = false;
    g_count = 0;
    g_injected = false;
}

long failwrite_calls()
{
    std::lock_guard lock(g_mutex);
    return g_count;
}

int failwrite_injected()
{
    std::lock_guard lock(g_mutex);
    return g_injected ? 1 : 0;
}

// The mode argument is read from the variable arguments only when O_CREAT or O_TMPFILE is set, and
// 0 is passed otherwise. Only opens for writing go through inject.
#define OPEN_LIKE(name)                                                                                 \
    int name(const char *path, int flags, ...)                                                          \
    {                                                                                                   \
        mode_t mode = 0;                                                                                \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                            \
            va_list ap;                                                                                 \
            va_start(ap, flags);                                                                        \
            mode = mode_t(va_arg(ap, int));                                                             \
            va_end(ap);                                                                                 \
        }                                                                                               \
        if (writing(flags) && inject(#name, absolute(path)))                                            \
            return -1;                                                                                  \
        static auto f = real<int (*)(const char *, int, ...)>(#name);                                   \
        return f(path, flags, mode);                                                                    \
    }
// Both the plain and the 64 names are wrapped, because a program built with large-file support
// calls the 64 names directly.
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                               \
    int name(int dirfd, const char *path, int flags, ...)                                               \
    {                                                                                                   \
        mode_t mode = 0;                                                                                \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                            \
            va_list ap;                                                                                 \
            va_start(ap, flags);                                                                        \
            mode = mode_t(va_arg(ap, int));                                                             \
            va_end(ap);                                                                                 \
        }                                                                                               \
        if (writing(flags) && inject(#name, absolute(path, dirfd)))                                     \
            return -1;                                                                                  \
        static auto f = real<int (*)(int, const char *, int, ...)>(#name);                              \
        return f(dirfd, path, flags, mode);                                                             \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

int creat(const char *path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
// creat goes through this library's own open wrappers, so it is counted and logged under the name
// open or open64.
int creat64(const char *path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t write(int fd, const void *buf, size_t n)
{
    // Every write is checked, including terminal and pipe output; only files below the folder are
    // counted.
    if (inject("write", pathOf(fd)))
        return -1;
    static auto f = real<ssize_t (*)(int, const void *, size_t)>("write");
    return f(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    if (inject("writev", pathOf(fd)))
        return -1;
    static auto f = real<ssize_t (*)(int, const struct iovec *, int)>("writev");
    return f(fd, iov, count);
}

#define PWRITE_LIKE(name, off)                                                                          \
    ssize_t name(int fd, const void *buf, size_t n, off offset)                                        \
    {                                                                                                   \
        if (inject(#name, pathOf(fd)))                                                                  \
            return -1;                                                                                  \
        static auto f = real<ssize_t (*)(int, const void *, size_t, off)>(#name);                      \
        return f(fd, buf, n, offset);                                                                   \
    }
// The 64 variant takes an off64_t offset; otherwise the call is the same.
PWRITE_LIKE(pwrite, off_t)
PWRITE_LIKE(pwrite64, off64_t)

#define FD_CALL(name)                                                                                   \
    int name(int fd)                                                                                    \
    {                                                                                                   \
        if (inject(#name, pathOf(fd)))                                                                  \
            return -1;                                                                                  \
        static auto f = real<int (*)(int)>(#name);                                                      \
        return f(fd);                                                                                   \
    }
FD_CALL(fsync)
FD_CALL(fdatasync)

#define TRUNCATE_LIKE(name, off)                                                                        \
    int name(int fd, off length)                                                                        \
    {                                                                                                   \
        if (inject(#name, pathOf(fd)))                                                                  \
            return -1;                                                                                  \
        static auto f = real<int (*)(int, off)>(#name);                                                 \
        return f(fd, length);                                                                           \
    }
TRUNCATE_LIKE(ftruncate, off_t)
TRUNCATE_LIKE(ftruncate64, off64_t)

#define PATH_TRUNCATE_LIKE(name, off)                                                                   \
    int name(const char *path, off length)                                                              \
    {                                                                                                   \
        if (inject(#name, absolute(path)))                                                              \
            return -1;                                                                                  \
        static auto f = real<int (*)(const char *, off)>(#name);                                        \
        return f(path, length);                                                                         \
    }
PATH_TRUNCATE_LIKE(truncate, off_t)
PATH_TRUNCATE_LIKE(truncate64, off64_t)

int rename(const char *from, const char *to)
{
    // Only the destination is matched, so a rename out of the folder to a path outside it is not
    // counted.
    if (inject("rename", absolute(to)) )
        return -1;
    static auto f = real<int (*)(const char *, const char *)>("rename");
    return f(from, to);
}

int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    if (inject("renameat", absolute(to, tofd)))
        return -1;
    static auto f = real<int (*)(int, const char *, int, const char *)>("renameat");
    return f(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    if (inject("renameat2", absolute(to, tofd)))
        return -1;
    static auto f = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return f(fromfd, from, tofd, to, flags);
}

int link(const char *from, const char *to)
{
    if (inject("link", absolute(to)))
        return -1;
    static auto f = real<int (*)(const char *, const char *)>("link");
    return f(from, to);
}

int linkat(int fromfd, const char *from, int tofd, const char *to, int flags)
{
    if (inject("linkat", absolute(to, tofd)))
        return -1;
    static auto f = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    return f(fromfd, from, tofd, to, flags);
}

#define PATH_CALL(name)                                                                                 \
    int name(const char *path)                                                                          \
    {                                                                                                   \
        if (inject(#name, absolute(path)))                                                              \
            return -1;                                                                                  \
        static auto f = real<int (*)(const char *)>(#name);                                             \
        return f(path);                                                                                 \
    }
// rmdir, like mkdir, matches none of the delay prefixes, so both are counted but never delayed.
PATH_CALL(unlink)
PATH_CALL(rmdir)

int unlinkat(int dirfd, const char *path, int flags)
{
    // Covers removal of both files and folders; the flags are passed on unread.
    if (inject("unlinkat", absolute(path, dirfd)))
        return -1;
    static auto f = real<int (*)(int, const char *, int)>("unlinkat");
    return f(dirfd, path, flags);
}

int mkdir(const char *path, mode_t mode)
{
    if (inject("mkdir", absolute(path)))
        return -1;
    static auto f = real<int (*)(const char *, mode_t)>("mkdir");
    return f(path, mode);
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    if (inject("mkdirat", absolute(path, dirfd)))
        return -1;
    static auto f = real<int (*)(int, const char *, mode_t)>("mkdirat");
    return f(dirfd, path, mode);
}

} // extern "C"
