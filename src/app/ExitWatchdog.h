#pragma once

#include <chrono>

// The way out of the process: from the moment the application has decided to end
// (QCoreApplication::aboutToQuit, whatever ended it) until the process is gone. On it
// run the feed file's last flush, the settings save after exec(), the destructors and
// the thread pools' waits in Qt's post routines; a disk that hangs or a task that never
// ends would otherwise hold the process for ever, with its windows already closed.
namespace ExitWatchdog {

// How long the way out may take.
inline constexpr std::chrono::milliseconds kBound{5000};

// On the application's aboutToQuit the way out begins for TerminationSignals (a
// SIGTERM or SIGHUP within its grace of the decision to end changes nothing; one
// after it, or a second SIGINT, ends the process at once), and a process still on its
// way out `bound` later logs one line and ends with _exit(1). Call once, right after
// the QApplication is made: aboutToQuit runs its slots in the order they were
// connected, and a slot connected before this one could hold the way out before it is
// watched and before the signals follow the way out's rule.
void install(std::chrono::milliseconds bound = kBound);

} // namespace ExitWatchdog
