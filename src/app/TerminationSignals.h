#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl+C in a terminal, a
// closed terminal) arrive as the signal `received` on the event loop. The handler only
// writes the signal's number into a pipe; nothing else is safe inside it. One object
// at a time; the default actions return when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // Gives the three signals their default action back, whether or not an object has
    // them: once the application has decided to end, nothing reads the pipe any more,
    // and one more signal must end the process.
    static void restoreDefaultActions();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
