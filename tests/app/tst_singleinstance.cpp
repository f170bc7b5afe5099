// One copy of the application per user, tried with real processes: a later start
// hands over to the running copy and ends with 0, a crashed copy never blocks the
// next start, and a hung copy is never joined by a second one.
#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// One start of the helper program, which decides its role as the application does.
class Copy {
public:
    Copy(const QString &folder, int timeoutMs)
    {
        m_process.setProgram(QStringLiteral(SINGLE_INSTANCE_HELPER));
        m_process.setArguments({folder, QString::number(timeoutMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }

    ~Copy()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Waits until the copy has printed `line` `times` times.
    bool waitFor(const QByteArray &line, int times = 1, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (m_output.count(line + '\n') < times) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            if (m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
                m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    int exitCode(int ms = 30000)
    {
        if (!m_process.waitForFinished(ms) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }
    QByteArray output() const { return m_output; }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void aLaterStartHandsOverToTheRunningCopy()
    {
        Copy first(m_dir->path(), 10000);
        QVERIFY(first.waitFor("primary"));
        for (int start = 1; start <= 2; ++start) {
            Copy later(m_dir->path(), 10000);
            QCOMPARE(later.exitCode(), 0);
            QCOMPARE(later.output(), QByteArray());
            QVERIFY(first.waitFor("activated", start));
        }
    }

    void aCrashedCopyNeverBlocksTheNextStart()
    {
        {
            Copy crashed(m_dir->path(), 10000);
            QVERIFY(crashed.waitFor("primary"));
            crashed.signal(SIGKILL);
            QCOMPARE(crashed.exitCode(), -1);
        }
        // Its lock and socket are left behind, naming a process that is gone.
        QVERIFY(QFile::exists(m_dir->filePath(u"corvanta.lock"_s)));
        QVERIFY(QFile::exists(m_dir->filePath(u"corvanta.socket"_s)));

        Copy next(m_dir->path(), 10000);
        QVERIFY(next.waitFor("primary"));
        Copy later(m_dir->path(), 10000);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(next.waitFor("activated"));
    }

    // A running copy that does not answer (stopped here) is waited for, then the later
    // start ends with 3 and never runs beside it. The request stays queued: once the
    // running copy goes on, it comes to the front.
    void aHungCopyIsNeverJoined()
    {
        Copy hung(m_dir->path(), 10000);
        QVERIFY(hung.waitFor("primary"));
        hung.signal(SIGSTOP);
        Copy later(m_dir->path(), 1000);
        QCOMPARE(later.exitCode(), 3);
        QCOMPARE(later.output(), QByteArray());
        QVERIFY(QFile::exists(m_dir->filePath(u"corvanta.lock"_s)));
        hung.signal(SIGCONT);
        QVERIFY(hung.waitFor("activated"));
    }

    void aCleanEndFreesTheLock()
    {
        {
            SingleInstance first(m_dir->path());
            QCOMPARE(first.start(), SingleInstance::Role::Primary);
            QVERIFY(QFile::exists(first.lockPath()));
        }
        QVERIFY(!QFile::exists(m_dir->filePath(u"corvanta.lock"_s)));
        SingleInstance next(m_dir->path());
        QCOMPARE(next.start(std::chrono::milliseconds(500)), SingleInstance::Role::Primary);
    }

    // Another program of the user may connect too: only the one request brings the
    // window to the front, anything else is dropped.
    void onlyTheRequestActivates()
    {
        SingleInstance running(m_dir->path());
        QCOMPARE(running.start(), SingleInstance::Role::Primary);
        QSignalSpy activations(&running, &SingleInstance::activationRequested);
        const auto send = [&](const QByteArray &bytes) {
            QLocalSocket peer;
            peer.connectToServer(running.socketPath());
            if (!peer.waitForConnected(5000))
                return QByteArray("not connected");
            peer.write(bytes);
            peer.flush();
            // The running copy lives in this process: let it answer, or hang up.
            QByteArray answer;
            const QDeadlineTimer deadline(5000);
            while (!answer.contains('\n') && peer.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
                QTest::qWait(10);
                answer += peer.readAll();
            }
            return answer;
        };
        QCOMPARE(send("hello\n"), QByteArray());
        QCOMPARE(send(QByteArray(200, 'a')), QByteArray());
        QCOMPARE(activations.size(), 0);
        QCOMPARE(send("activate\n"), QByteArray("ok\n"));
        QCOMPARE(activations.size(), 1);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
