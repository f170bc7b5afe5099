/*
 * Keeps one secret in the system keychain and runs the work on it one job at a time. The keychain
 * class wraps a single read, write or delete; the vault chains such calls with latches, each job
 * waiting for the latch of the job before it and opening its own at the end. A marker in the
 * settings outlasts a restart and says that a delete is still owed, in which case a restore
 * deletes instead of reading. Jobs hold the shared state themselves, so they can finish after the
 * vault is gone. The tail and the delete counter have no lock, so calls and jobs belong on one
 * thread.
 */
#include "douban/DoubanCookieKeychain.h"

#include "core/KeychainJob.h"
#include "core/SettingsFile.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString kDeletePendingKey = u"douban/sessionDeletePending"_s;

} // namespace

QCoro::Task<DoubanCookieKeychain::ReadResult> DoubanCookieKeychain::loadData() const
{
    const auto job = KeychainJob::make<QKeychain::ReadPasswordJob>(service, account);
    co_await KeychainJob::run(job.get());
    ReadResult result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = ReadResult::Status::Found;
        result.data = job->binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.status = ReadResult::Status::NotFound;
        break;
    // Any other error is kept apart from NotFound, so that runRestore() can report it instead of
    // taking the reader for signed out.
    default:
        result.status = ReadResult::Status::Failed;
        break;
    }
    co_return result;
}

QCoro::Task<bool> DoubanCookieKeychain::save(QByteArray data) const
{
    const auto job = KeychainJob::make<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(data);
    co_await KeychainJob::run(job.get());
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> DoubanCookieKeychain::remove() const
{
    const auto job = KeychainJob::make<QKeychain::DeletePasswordJob>(service, account);
    co_await KeychainJob::run(job.get());
    // A missing item counts as success; otherwise a delete with nothing to delete would keep the
    // marker set and be retried at each restore.
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

DoubanCookieKeychain::DoubanCookieKeychain(QString service, QString account)
    : service(std::move(service))
    , account(std::move(account))
{
}

struct DoubanSessionVault::Shared {
    std::shared_ptr<const DoubanCookieKeychain> keychain;
    QString settingsFile;
    std::function<void(const QString &)> failureHandler;
    // The latch of the newest job; it is open when no work is left.
    AsyncLatch tail;
    int queuedDeletes = 0; // removes queued and not yet finished

    std::unique_ptr<QSettings> settings() const
    {
        if (settingsFile.isEmpty())
            return std::make_unique<QSettings>();
        return std::make_unique<QSettings>(settingsFile, SettingsFile::format());
    }
    // Clearing removes the key, and deletePending() reads a missing key as false.
    void setDeletePending(bool pending) const
    {
        const auto store = settings();
        if (pending)
            store->setValue(kDeletePendingKey, true);
        else
            store->remove(kDeletePendingKey);
        // Written out at once, because the marker has to survive the program ending before the job
        // does.
        SettingsFile::save(*store);
    }
    bool deletePending() const { return settings()->value(kDeletePendingKey, false).toBool(); }
    void report(const QString &text) const
    {
        if (failureHandler)
            failureHandler(text);
    }
};

DoubanSessionVault::DoubanSessionVault(std::shared_ptr<const DoubanCookieKeychain> keychain, QString settingsFile)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->keychain = std::move(keychain);
    m_shared->settingsFile = std::move(settingsFile);
    // The first job has no predecessor, so its latch must be open already or the queue would never
    // start.
    m_shared->tail.open();
}

DoubanSessionVault::~DoubanSessionVault()
{
    // Running jobs still hold the shared state; an emptied handler keeps report() from calling
    // into an owner that has gone.
    m_shared->failureHandler = nullptr;
}

void DoubanSessionVault::setFailureHandler(std::function<void(const QString &)> handler)
{
    m_shared->failureHandler = std::move(handler);
}

QString DoubanSessionVault::saveFailedText()
{
    return u"无法把豆瓣登录状态保存到系统钥匙串，下次启动需要重新登录豆瓣"_s;
}

QString DoubanSessionVault::deleteFailedText()
{
    return u"无法从系统钥匙串删除豆瓣登录状态，将在下次启动时重试"_s;
}

QString DoubanSessionVault::readFailedText()
{
    return u"无法读取系统钥匙串中的豆瓣登录状态"_s;
}

bool DoubanSessionVault::deletePending() const
{
    return m_shared->deletePending();
}

// Puts a closed latch at the tail and returns the one before it. The caller must start a job with
// the new tail as its `mine`: a latch that is not opened blocks later jobs and settled(). After
// restore() and then save(), the save waits for the restore's latch and the tail is the save's
// own.
AsyncLatch DoubanSessionVault::enqueue()
{
    AsyncLatch previous = m_shared->tail;
    m_shared->tail = AsyncLatch();
    return previous;
}

// Not a coroutine itself: the place in the queue is taken at the call, and the running job does
// not need the vault.
QCoro::Task<DoubanSessionVault::Restored> DoubanSessionVault::restore()
{
    const AsyncLatch previous = enqueue();
    return runRestore(m_shared, previous, m_shared->tail);
}

void DoubanSessionVault::save(QByteArray data)
{
    const AsyncLatch previous = enqueue();
    // The returned task is dropped on purpose; a QCoro task starts at once and runs on without its
    // handle.
    runSave(m_shared, std::move(data), previous, m_shared->tail);
}

void DoubanSessionVault::remove()
{
    // Marked before the job runs: a sign-out that never completes is still undone
    // at the next start.
    m_shared->setDeletePending(true);
    // Counted at the call, so that a save still ahead in the queue knows of this delete. With
    // save() then remove(), the save finishes with the count at 1 and leaves the marker; the
    // delete brings it to 0 and clears it.
    ++m_shared->queuedDeletes;
    const AsyncLatch previous = enqueue();
    runRemove(m_shared, previous, m_shared->tail);
}

QCoro::Task<> DoubanSessionVault::settled()
{
    // A copy of the current tail: jobs queued during the wait get newer latches and are not waited
    // for.
    const AsyncLatch tail = m_shared->tail;
    co_await tail.wait();
}

QCoro::Task<DoubanSessionVault::Restored> DoubanSessionVault::runRestore(std::shared_ptr<Shared> shared,
                                                                         AsyncLatch previous, AsyncLatch mine)
{
    co_await previous.wait();
    Restored restored;
    try {
        // Read only after the earlier jobs have ended, so a delete that went through among them
        // has already cleared the marker.
        if (shared->deletePending()) {
            // The reader signed out and the item may still be there: it must not come back.
            const bool removed = co_await shared->keychain->remove();
            if (removed) {
                shared->setDeletePending(false);
            } else {
                shared->report(deleteFailedText());
            }
            // Holds even when the delete failed: the reader stays signed out, and the marker is
            // still set for the next try.
            restored.status = Restored::Status::NotFound;
        } else {
            const auto read = co_await shared->keychain->loadData();
            switch (read.status) {
            case DoubanCookieKeychain::ReadResult::Status::Found:
                restored.status = Restored::Status::Found;
                restored.data = read.data;
                break;
            case DoubanCookieKeychain::ReadResult::Status::NotFound:
                restored.status = Restored::Status::NotFound;
                break;
            case DoubanCookieKeychain::ReadResult::Status::Failed:
                restored.status = Restored::Status::Failed;
                shared->report(readFailedText());
                break;
            }
        }
    } catch (...) {
        // The exception is kept inside so that the latch below is still opened; otherwise later
        // jobs would wait forever.
        restored.status = Restored::Status::Failed;
    }
    mine.open();
    co_return restored;
}

QCoro::Task<> DoubanSessionVault::runSave(std::shared_ptr<Shared> shared, QByteArray data, AsyncLatch previous,
                                          AsyncLatch mine)
{
    co_await previous.wait();
    try {
        // (Each co_await stands alone: GCC 12 mishandles one inside a condition.)
        const bool saved = co_await shared->keychain->save(data);
        if (saved) {
            // The new session has replaced the old item, so an older delete is no longer owed,
            // unless another one is queued behind this save.
            if (shared->queuedDeletes == 0)
                shared->setDeletePending(false);
        } else {
            // The old item may hold another account's session: it must not come back
            // at the next start, so remove it (and retry then if that fails too).
            shared->setDeletePending(true);
            const bool removed = co_await shared->keychain->remove();
            if (removed && shared->queuedDeletes == 0)
                shared->setDeletePending(false);
            // Reported even when the clean-up worked, since the session will be absent at the next
            // start either way.
            shared->report(saveFailedText());
        }
    } catch (...) {
        shared->report(saveFailedText());
    }
    mine.open();
}

QCoro::Task<> DoubanSessionVault::runRemove(std::shared_ptr<Shared> shared, AsyncLatch previous, AsyncLatch mine)
{
    co_await previous.wait();
    bool removed = false;
    try {
        removed = co_await shared->keychain->remove();
    } catch (...) {
        removed = false;
    }
    // Lowered before the test so that the job does not count itself. With two deletes queued, the
    // first leaves 1 and keeps the marker, the second reaches 0 and may clear it.
    --shared->queuedDeletes;
    if (removed) {
        if (shared->queuedDeletes == 0)
            shared->setDeletePending(false);
    } else {
        // Set again because a restore that ran after remove() was called may have cleared it.
        shared->setDeletePending(true);
        shared->report(deleteFailedText());
    }
    mine.open();
}
