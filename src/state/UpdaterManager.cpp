/*
 * Fetches the update feed, compares its version with the running one and reports the outcome.
 * checkForUpdates starts the coroutine check and passes its result on through checkFinished; check
 * sends the request, gives the body to parseUpdateFeed and turns an AppError into a Failed result.
 * m_checking is set while a check runs and makes canCheckForUpdates false, which keeps
 * checkForUpdates from starting another. The manager may be destroyed while the answer is awaited,
 * so later steps reach it through a QPointer.
 */
#include "state/UpdaterManager.h"

#include "core/AppError.h"
#include "core/Cancellation.h"
#include "core/Network.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

using namespace Qt::StringLiterals;

UpdateCheckResult parseUpdateFeed(const QByteArray &json, const QVersionNumber &current)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject feed = document.object();
    const QString version = feed.value("version"_L1).toString().trimmed();
    // A leading "v" would stop the parse: "v1.3.0" is read as 1.3.0, while the result keeps the
    // feed's own spelling.
    const QVersionNumber newest = QVersionNumber::fromString(version.startsWith(u'v') ? version.mid(1) : version);
    // Unreadable JSON gives an empty object, so the lookups above are harmless and one test here
    // covers bad JSON, a missing version and one without a leading number.
    if (!document.isObject() || newest.isNull())
        throw AppError(u"更新信息无法识别"_s);

    UpdateCheckResult result;
    result.newestVersion = version;
    result.notes = feed.value("notes"_L1).toString();
    // Only a secure web page is offered for opening.
    const QUrl page(feed.value("url"_L1).toString(), QUrl::StrictMode);
    // A page that fails the test leaves releasePage empty; the version is still reported.
    if (page.isValid() && page.scheme() == "https"_L1 && !page.host().isEmpty())
        result.releasePage = page;
    // Compared number by number, not as text, so 1.10.0 is newer than 1.9.0.
    result.outcome = QVersionNumber::compare(newest, current) > 0 ? UpdateCheckResult::Outcome::NewVersion
                                                                   : UpdateCheckResult::Outcome::UpToDate;
    return result;
}

UpdaterManager::UpdaterManager(QUrl feedURL, QVersionNumber currentVersion, QNetworkAccessManager *network,
                               QObject *parent)
    : QObject(parent)
    , m_feedURL(std::move(feedURL))
    , m_currentVersion(std::move(currentVersion))
    , m_network(network)
{
}

UpdaterManager *UpdaterManager::shared()
{
    // The application object must exist before the first call: it supplies the version and, as
    // parent, owns the manager.
    static UpdaterManager *manager = new UpdaterManager(
        QUrl(QStringLiteral(CORVANTA_UPDATE_FEED_URL)),
        QVersionNumber::fromString(QCoreApplication::applicationVersion()), Network::shared(),
        QCoreApplication::instance());
    return manager;
}

void UpdaterManager::setChecking(bool checking)
{
    // The signal follows the combined value, so with an invalid feed address it stays false and
    // nothing is emitted.
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (before != canCheckForUpdates())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

void UpdaterManager::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    QPointer self(this);
    check().then([self](const UpdateCheckResult &result) {
        if (self)
            Q_EMIT self->checkFinished(result);
    });
}

QCoro::Task<UpdateCheckResult> UpdaterManager::check()
{
    QPointer self(this);
    // Copied into the coroutine's frame, since members may be gone once the reply arrives.
    const QVersionNumber current = m_currentVersion;
    setChecking(true);
    // The feed's size cap holds while it arrives: a feed that is too large is cut off.
    QNetworkRequest request = Network::makeRequest(m_feedURL, Network::RequestPolicy::updateFeed());
    request.setRawHeader("Accept", "application/json");

    UpdateCheckResult result;
    try {
        const ReplyPtr reply = co_await awaitReply(Network::send(m_network, request));
        if (Network::answerTooLarge(*reply))
            throw AppError(u"更新信息无法识别"_s);
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError::fromReply(*reply);
        result = parseUpdateFeed(Network::takeBody(*reply), current);
    } catch (const AppError &error) {
        // The exception ends here, so the lines below still run and the command becomes available
        // again after a failure.
        result.outcome = UpdateCheckResult::Outcome::Failed;
        result.error = u"检查更新失败：%1"_s.arg(error.message());
    }
    if (self)
        self->setChecking(false);
    co_return result;
}
