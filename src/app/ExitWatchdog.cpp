#include "app/ExitWatchdog.h"

#include "app/TerminationSignals.h"

#include <QCoreApplication>

#include <string>
#include <thread>

#include <unistd.h>

namespace ExitWatchdog {

void install(std::chrono::milliseconds bound)
{
    QCoreApplication *application = QCoreApplication::instance();
    Q_ASSERT(application);
    QObject::connect(
        application, &QCoreApplication::aboutToQuit, application,
        [bound] {
            TerminationSignals::beginWayOut();
            const std::string line = "Corvanta: still ending after " + std::to_string(bound.count())
                + " ms; ending the process now\n";
            // The thread shares nothing the way out destroys: when the process ends
            // first, it goes with it. No Qt in it: Qt may be half torn down by then.
            std::thread([bound, line] {
                std::this_thread::sleep_for(bound);
                [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
                ::_exit(1);
            }).detach();
        },
        Qt::SingleShotConnection);
}

} // namespace ExitWatchdog
