#include "subscriptions/ExaKeyStore.h"

#include "core/AppError.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template<typename J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template<typename J>
JobPtr<J> makeJob(const ExaKeyStore &store)
{
    JobPtr<J> job(new J(store.service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(store.account);
    return job;
}

// A job may report failure from inside start(); starting it from the event loop lets
// the await below connect first.
QCoro::Task<> runJob(QKeychain::Job *job)
{
    QMetaObject::invokeMethod(job, [job] { job->start(); }, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

ExaKeyStore::ExaKeyStore(QString service, QString account)
    : service(std::move(service))
    , account(std::move(account))
{
}

QString ExaKeyStore::readFailedText()
{
    return u"无法访问系统钥匙串，无法读取 Exa API Key。"_s;
}

QString ExaKeyStore::saveFailedText()
{
    return u"无法访问系统钥匙串，Exa API Key 未保存。"_s;
}

QString ExaKeyStore::removeFailedText()
{
    return u"无法访问系统钥匙串，Exa API Key 未移除。"_s;
}

QString ExaKeyStore::controlCharacterText()
{
    return u"Exa API Key 不能包含换行或控制字符。"_s;
}

QString ExaKeyStore::acceptedKey(const QString &typed)
{
    // A line break anywhere, even at an end, is refused rather than trimmed: it says
    // that something other than the key was pasted.
    if (std::any_of(typed.cbegin(), typed.cend(), isControl))
        throw AppError(controlCharacterText());
    const QString key = typed.trimmed();
    if (key.isEmpty())
        throw AppError(u"请输入 Exa API Key。"_s);
    return key;
}

QCoro::Task<std::optional<QString>> ExaKeyStore::read() const
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(*this);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw AppError(readFailedText());
    co_return job->textData();
}

QCoro::Task<> ExaKeyStore::save(QString key) const
{
    auto job = makeJob<QKeychain::WritePasswordJob>(*this);
    job->setTextData(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw AppError(saveFailedText());
}

QCoro::Task<> ExaKeyStore::remove() const
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(*this);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw AppError(removeFailedText());
}
