#pragma once

#include <QObject>

#include <chrono>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop session ending, Ctrl+C in a terminal, a
// closed terminal) are requests to end the application. A burst of them is one
// request: systemd follows SIGTERM with SIGHUP at once, and a closed terminal may send
// SIGHUP more than once.
//
// A signal within kRepeatedRequestGrace of the decision to end belongs to it, unless it
// is a second SIGINT (Ctrl+C pressed twice); any other is a second request and ends
// at once. Only the handler knows when a signal came, so it judges each one on its
// arrival: while the event loop runs, it marks the moment of the first request and
// writes the signal's number and its judgement into a pipe, which arrive as the signal
// `received` however late the loop reads them. Once the way out has begun
// (beginWayOut) nothing reads the pipe any more, and the handler ends the process on
// a second request itself, by that signal's default action. Only async-signal-safe
// calls are made inside it, on lock-free atomics.
//
// One object at a time. When it goes, the default actions return, unless the way out
// has begun: then the handler stays, needing no object, until the process is gone.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Requests within this time of the decision to end belong to it.
    static constexpr std::chrono::milliseconds kRepeatedRequestGrace{1000};

    // A new object starts from no decision and no SIGINT.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // The application has decided to end: notes the moment, unless an earlier request
    // (a signal, the session manager's end) already has. The grace counts from it.
    static void decideToEnd();
    // A decision to end was made kRepeatedRequestGrace or longer ago.
    static bool graceHasPassed();
    // The event loop has ended and the way out runs (the application's aboutToQuit):
    // decides to end if nothing had yet, and from now on the handler applies the rule
    // itself.
    static void beginWayOut();

Q_SIGNALS:
    // `endsAtOnce`: on its arrival the signal was a second request.
    void received(int signalNumber, bool endsAtOnce);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
