/*
 * Caps a reply's size through two Qt signals: the announced length can end it before the body
 * arrives, and the running byte count catches a body whose length was absent or understated. Both
 * paths leave a mark on the reply that outlives the abort.
 */
#include "douban/DoubanAnswerLimit.h"

#include <QNetworkReply>

namespace {
constexpr const char *kExceeded = "corvanta.answerTooLarge";

void cut(QNetworkReply *reply)
{
    if (reply->isFinished() || reply->property(kExceeded).toBool())
        return;
    // Set before abort(), because abort() emits finished() and a handler running then may already
    // ask exceeded().
    reply->setProperty(kExceeded, true);
    reply->abort();
}
} // namespace

namespace DoubanAnswerLimit {

void watch(QNetworkReply *reply, qint64 maxBytes)
{
    if (!reply)
        return;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > maxBytes)
            cut(reply);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            cut(reply);
    });
}

bool exceeded(const QNetworkReply &reply)
{
    return reply.property(kExceeded).toBool();
}

} // namespace DoubanAnswerLimit
