#include "web/ChromiumSandbox.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
const char kChromiumFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";

bool runsAsRoot()
{
    // Chromium looks at the real user; a set-user-id start counts as well.
    return getuid() == 0 || geteuid() == 0;
}

// Only raw system calls: the child of a clone in a process with threads.
bool writeWhole(const char *path, const char *text, size_t length)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text, length) == ssize_t(length);
    close(fd);
    return written;
}

} // namespace

namespace ChromiumSandbox {

Choice choose(const Facts &facts)
{
    if (facts.turnedOff)
        return Choice::AlreadyOff;
    if (facts.root)
        return Choice::TurnOffAsRoot;
    return facts.userNamespaces ? Choice::Keep : Choice::Unusable;
}

bool turnedOffByEnvironment()
{
    if (qEnvironmentVariableIsSet(kDisableSandbox))
        return true;
    const QList<QByteArray> flags = qgetenv(kChromiumFlags).simplified().split(' ');
    return flags.contains("--no-sandbox");
}

bool userNamespacesUsable()
{
    // The maps are written as text made before the clone: the child calls nothing
    // that may take a lock another thread held.
    char uidMap[64];
    char gidMap[64];
    const int uidLength = std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", unsigned(geteuid()), unsigned(geteuid()));
    const int gidLength = std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", unsigned(getegid()), unsigned(getegid()));
    // A process in a new user namespace, as Chromium makes its sandboxed children.
    const long pid = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Inside, the sandbox makes one more namespace, which needs the user mapped.
        writeWhole("/proc/self/setgroups", "deny", 4);
        const bool mapped = writeWhole("/proc/self/uid_map", uidMap, size_t(uidLength))
                            && writeWhole("/proc/self/gid_map", gidMap, size_t(gidLength));
        _exit(mapped && unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid_t(pid), &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void prepareProcess()
{
    if (choose({.root = runsAsRoot(), .turnedOff = turnedOffByEnvironment()}) != Choice::TurnOffAsRoot)
        return;
    // As a flag rather than QTWEBENGINE_DISABLE_SANDBOX, which Qt would announce too.
    const QByteArray flags = qgetenv(kChromiumFlags).trimmed();
    qputenv(kChromiumFlags, flags.isEmpty() ? QByteArray("--no-sandbox") : flags + " --no-sandbox");
    std::fputs("Corvanta runs as root: its web pages run without the web engine's sandbox.\n", stderr);
}

bool engineCanStart()
{
    static const bool canStart = [] {
        Facts facts{.root = runsAsRoot(), .turnedOff = turnedOffByEnvironment()};
        // Only a sandbox that will be made needs the namespaces.
        if (!facts.turnedOff && !facts.root)
            facts.userNamespaces = userNamespacesUsable();
        const Choice choice = choose(facts);
        if (choice == Choice::TurnOffAsRoot)
            qWarning("The web engine is not started: running as root, and its sandbox was not turned off at start");
        else if (choice == Choice::Unusable)
            qWarning("The web engine is not started: no user namespaces for its sandbox");
        return choice == Choice::Keep || choice == Choice::AlreadyOff;
    }();
    return canStart;
}

QString unusableText()
{
    return u"这台电脑不允许网页组件启动安全沙箱，网页暂时不能显示。其他功能不受影响。"_s;
}

} // namespace ChromiumSandbox
