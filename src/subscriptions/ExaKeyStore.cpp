/*
 * Keeps the Exa key as one keychain entry, found by service and account. Each operation makes its
 * own job, awaits it and turns the job's error code into an AppError with a fixed text.
 * acceptedKey is a separate step for typed input: save writes what it is given, so the caller has
 * to run the check first.
 */
#include "subscriptions/ExaKeyStore.h"

#include "core/AppError.h"
#include "core/KeychainJob.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isControl(QChar c)
{
    // The control category covers tab, carriage return and line feed; the Unicode line and
    // paragraph separators have categories of their own and are therefore named.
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
    // "  abc " gives "abc", while "abc\n" has already been refused above.
    const QString key = typed.trimmed();
    if (key.isEmpty())
        throw AppError(u"请输入 Exa API Key。"_s);
    return key;
}

QCoro::Task<std::optional<QString>> ExaKeyStore::read() const
{
    const auto job = KeychainJob::make<QKeychain::ReadPasswordJob>(service, account);
    co_await KeychainJob::run(job.get());
    // A missing entry is an answer, not a failure; it has to be tested before the general check,
    // which would throw for it.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw AppError(readFailedText());
    co_return job->textData();
}

QCoro::Task<> ExaKeyStore::save(QString key) const
{
    const auto job = KeychainJob::make<QKeychain::WritePasswordJob>(service, account);
    job->setTextData(key);
    co_await KeychainJob::run(job.get());
    if (job->error() != QKeychain::NoError)
        throw AppError(saveFailedText());
}

QCoro::Task<> ExaKeyStore::remove() const
{
    const auto job = KeychainJob::make<QKeychain::DeletePasswordJob>(service, account);
    co_await KeychainJob::run(job.get());
    // A missing entry passes, so removing twice succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw AppError(removeFailedText());
}
