#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// One copy of the application per user. The first start holds a lock file in the
// user's runtime folder and listens on a local socket beside it; a later start finds
// the lock held, asks the running copy to come to the front and ends, so two copies
// never write the same files. A copy that crashed leaves a lock naming a dead process:
// the next start takes it over (and the socket with it).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this copy runs: it holds the lock and answers later starts
        HandedOver, // the running copy confirmed it comes to the front: end with status 0
        NoAnswer,   // a running copy holds the lock but did not answer in time: end, never run beside it
    };

    // How long a later start waits for the running copy to answer. The running copy
    // answers from its event loop, so this covers a copy busy starting up.
    static constexpr std::chrono::milliseconds kAnswerTimeout{10'000};

    // `folder` holds the lock and the socket; private to the user (see runtimeFolder).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR, 0700); empty when there is none fit for use.
    static QString runtimeFolder();

    // Decides this copy's role; call once, with the QCoreApplication made. Blocks for
    // at most `timeout` while a running copy is asked.
    Role start(std::chrono::milliseconds timeout = kAnswerTimeout);

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    // A later start asked this copy to come to the front.
    void activationRequested();

private:
    void listen();
    void serve(QLocalSocket *socket);
    bool askRunningCopy(const QDeadlineTimer &deadline) const;

    QString m_folder;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
