// Exa's answers: the structured answer of each kind of question checked against its
// citations, and the error text of a refused request.

#include "Fuzz.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/SubscriptionFeedClient.h"

CORVANTA_FUZZ_HARNESS
{
    const QByteArray body = Fuzz::bytes(data, size);
    SubscribedAuthor author;
    author.id = QStringLiteral("1234");
    author.name = QStringLiteral("余华");
    for (const SubscriptionContentKind kind : {SubscriptionContentKind::Activity, SubscriptionContentKind::Personal}) {
        const ExaSearchQuery query{author, 2025, kind};
        Fuzz::refused([&] { SubscriptionFeedClient::parse(body, 200, query); });
    }
    Fuzz::refused([&] { SubscriptionFeedClient::checkStatus(401, {200}, body, QStringLiteral("exa-key")); });
    return 0;
}
