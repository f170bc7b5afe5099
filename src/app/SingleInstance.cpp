#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kAcknowledged = "ok\n";
// Nothing longer than one request is ever read from a connection.
constexpr qint64 kMaxLineBytes = 64;
// A connection that says nothing is dropped after this.
constexpr int kIdleConnectionMs = 5000;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_lock(QDir(m_folder).filePath(u"corvanta.lock"_s))
{
    // A lock is stale only when the process it names is gone, never because of its
    // age: the running copy may have started days ago.
    m_lock.setStaleLockTime(std::chrono::milliseconds::zero());
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: whoever takes the lock next finds no listener.
    delete m_server;
}

QString SingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath() const
{
    return m_lock.fileName();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(u"corvanta.socket"_s);
}

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds timeout)
{
    if (m_folder.isEmpty()) {
        qWarning("No runtime folder: a second copy of the application cannot be told apart");
        return Role::Primary;
    }
    const QDeadlineTimer deadline(timeout);
    while (true) {
        // tryLock takes over the lock of a copy that crashed.
        if (m_lock.tryLock(0)) {
            listen();
            return Role::Primary;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            qWarning("The single-copy lock cannot be used (%s): running unguarded", qPrintable(lockPath()));
            return Role::Primary;
        }
        // A running copy holds the lock. It listens moments after taking it; until
        // then, or while it is busy, ask again.
        if (askRunningCopy(deadline))
            return Role::HandedOver;
        if (deadline.hasExpired())
            return Role::NoAnswer;
        QThread::msleep(50);
    }
}

void SingleInstance::listen()
{
    // A socket left by a crashed copy: the lock is ours, so nobody listens there.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    if (!m_server->listen(socketPath()))
        qWarning("A second copy of the application cannot reach this one: %s", qPrintable(m_server->errorString()));
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLineBytes)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxLineBytes + 1);
        if (line != kActivate) {
            socket->abort();
            return;
        }
        socket->write(kAcknowledged);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT activationRequested();
    });
}

bool SingleInstance::askRunningCopy(const QDeadlineTimer &deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxLineBytes) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    return answer == kAcknowledged;
}
