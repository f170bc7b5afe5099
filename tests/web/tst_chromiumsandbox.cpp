// The web engine's sandbox is decided before the engine starts: whether the
// environment turned it off, whether this machine can make the user namespaces it
// needs (a seccomp filter as a container runtime sets one takes them away), and a
// web engine that would end the process is not started: its pages get a notice.

#include "web/ChromiumSandbox.h"
#include "web/WebEngineModule.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

#include <memory>

#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ChromiumSandbox::Choice)

namespace {

enum class Deny { Nothing, NewUserInClone, NewUserInUnshare };

// Refuses (EPERM) the calls that make a user namespace, as Docker's default profile
// does; clone3 is refused as not there, so that a C library falls back to clone.
bool installFilter(Deny deny)
{
    if (deny == Deny::Nothing)
        return true;
    const unsigned call = deny == Deny::NewUserInClone ? SYS_clone : SYS_unshare;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The probe's answer in a child process under the filter: 1 usable, 0 not, -1 the
// filter could not be set.
int probeUnder(Deny deny)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!installFilter(deny))
            _exit(2);
        _exit(ChromiumSandbox::userNamespacesUsable() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 2 ? -1 : WEXITSTATUS(status);
}

} // namespace

class TestChromiumSandbox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void environmentTurnsItOff_data()
    {
        QTest::addColumn<QByteArray>("disable");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("off");
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << false;
        QTest::newRow("disable variable") << QByteArray("1") << QByteArray() << true;
        QTest::newRow("disable variable, empty") << QByteArray("") << QByteArray() << true;
        QTest::newRow("no-sandbox among flags") << QByteArray() << QByteArray("--disable-gpu  --no-sandbox") << true;
        QTest::newRow("another flag alone") << QByteArray() << QByteArray("--no-sandboxes --disable-gpu") << false;
    }

    void environmentTurnsItOff()
    {
        QFETCH(QByteArray, disable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, off);
        const QByteArray keptDisable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const bool hadDisable = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!disable.isNull())
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
        if (!flags.isNull())
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        const bool turnedOff = ChromiumSandbox::turnedOffByEnvironment();
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (hadDisable)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", keptDisable);
        QCOMPARE(turnedOff, off);
    }

    void userNamespacesProbe_data()
    {
        // What util-linux finds on this machine: a namespace with the user mapped,
        // and one more inside it.
        const bool machine =
            QProcess::execute(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"unshare"_s, u"--user"_s, u"true"_s}) == 0;
        QTest::addColumn<int>("deny");
        QTest::addColumn<int>("usable");
        QTest::newRow("as the machine allows") << int(Deny::Nothing) << int(machine);
        QTest::newRow("no new user namespace") << int(Deny::NewUserInClone) << 0;
        QTest::newRow("no nested user namespace") << int(Deny::NewUserInUnshare) << 0;
    }

    void userNamespacesProbe()
    {
        QFETCH(int, deny);
        QFETCH(int, usable);
        QCOMPARE(probeUnder(Deny(deny)), usable);
    }

    void choice_data()
    {
        using ChromiumSandbox::Choice;
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("turnedOff");
        QTest::addColumn<bool>("userNamespaces");
        QTest::addColumn<Choice>("choice");
        QTest::newRow("user") << false << false << true << Choice::Keep;
        QTest::newRow("user without namespaces") << false << false << false << Choice::Unusable;
        QTest::newRow("user, turned off") << false << true << false << Choice::AlreadyOff;
        QTest::newRow("root") << true << false << true << Choice::TurnOffAsRoot;
        QTest::newRow("root, turned off") << true << true << true << Choice::AlreadyOff;
    }

    void choice()
    {
        QFETCH(bool, root);
        QFETCH(bool, turnedOff);
        QFETCH(bool, userNamespaces);
        QFETCH(ChromiumSandbox::Choice, choice);
        QCOMPARE(ChromiumSandbox::choose({.root = root, .turnedOff = turnedOff, .userNamespaces = userNamespaces}),
                 choice);
    }

    // A program that did not turn the sandbox off at start, run as root: Chromium would
    // end it with the first web page. The engine is not started; its pages get a notice.
    void rootWithTheSandboxOnStartsNoEngine()
    {
        if (geteuid() != 0)
            QSKIP("runs as root only");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The web engine is not started: running as root"_s));
        QCOMPARE(WebEngineModule::engine(), nullptr);
        QCOMPARE(WebEngineModule::errorText(), ChromiumSandbox::unusableText());
        const std::unique_ptr<QWidget> notice(WebEngineModule::makeUnavailableNotice(nullptr));
        const QLabel *text = notice->findChild<QLabel *>();
        QVERIFY(text);
        QCOMPARE(text->text(), ChromiumSandbox::unusableText());
        QCOMPARE(text->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestChromiumSandbox)
#include "tst_chromiumsandbox.moc"
