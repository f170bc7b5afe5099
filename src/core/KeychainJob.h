#pragma once

#include <QString>

#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

#include <memory>

// One job on a secret of the Secret Service (through QtKeychain), looked up by service
// and account; never the plain-text fallback. The caller owns the job, gives it its
// data, runs it and reads error() and the data once run() has returned.
namespace KeychainJob {

struct Deleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template<typename J>
using Ptr = std::unique_ptr<J, Deleter>;

// J is ReadPasswordJob, WritePasswordJob or DeletePasswordJob.
template<typename J>
Ptr<J> make(const QString &service, const QString &account)
{
    Ptr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts the job and resumes once it has finished, whether it succeeded or not.
QCoro::Task<> run(QKeychain::Job *job);

} // namespace KeychainJob
