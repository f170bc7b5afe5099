#include "core/KeychainJob.h"

#include <qcoro/qcorosignal.h>

namespace KeychainJob {

QCoro::Task<> run(QKeychain::Job *job)
{
    // A job may report failure from inside start(); starting it from the event loop
    // lets the await below connect first.
    QMetaObject::invokeMethod(job, [job] { job->start(); }, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace KeychainJob
