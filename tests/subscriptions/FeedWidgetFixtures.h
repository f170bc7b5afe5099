#pragma once

// The feed's widgets on a whole application state: the real feed store on a
// temporary folder, the harness's clock and backend, questions answered by hand.
#include "../state/AppStateFixture.h"
#include "FeedStoreFixtures.h"
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"

#include <QJsonArray>

namespace FeedWidgets {

using namespace Qt::StringLiterals;

inline AuthUser reader()
{
    AuthUser user = AppFixture::makeUser(u"1000001"_s, u"林间读者"_s);
    user.avatar = QString(); // no picture: nothing is requested
    return user;
}

// The harness's year (its clock stands in March).
inline int year()
{
    return ExaSearchQuery::yearContaining(AppFixture::ManualClock().current);
}

struct Setup {
    std::unique_ptr<AppFixture::Harness> harness;
    std::shared_ptr<FeedFixtures::FakeAnswers> answers = std::make_shared<FeedFixtures::FakeAnswers>();
    // Runs on the reading thread before each read of a feed file; set it in `prepare`.
    std::shared_ptr<std::function<void(const QString &)>> beforeRead =
        std::make_shared<std::function<void(const QString &)>>();
    SubscriptionFeedStore *store = nullptr;

    QString directory() const { return harness->folder.filePath(u"feed"_s); }
    QString userID() const { return reader().providerUserId; }

    // Writes the feed file of the signed-in account.
    void writeFeed(const QList<SubscriptionFeedItem> &items, const QStringList &readIDs = {},
                   const QJsonObject &updatedAt = {}) const
    {
        const QJsonObject file{{"items", FeedFixtures::itemsJson(items)},
                               {"readIDs", QJsonArray::fromStringList(readIDs)},
                               {"updatedAt", updatedAt}};
        FeedFixtures::writeBytes(
            FeedFixtures::feedPath(directory(), harness->backend.baseUrl().toString(), userID()),
            FeedFixtures::compact(file));
    }
    // Puts the authors on the backend's subscription list of the reader.
    void subscribe(const QList<SubscribedAuthor> &authors) const
    {
        for (const SubscribedAuthor &author : authors)
            harness->backend.addSubscription(userID(), author.id, author.name);
    }

    Setup() = default;
    Setup(Setup &&) = default;
    Setup &operator=(Setup &&) = default;
    ~Setup()
    {
        if (answers)
            FeedFixtures::drain(answers.get(), nullptr);
    }
};

// A signed-in state whose subscription neighbour is the real store. `prepare` runs
// before the state is built (and binds the store to the reader's feed file).
inline Setup setUp(const std::function<void(Setup &)> &prepare = {}, bool signedIn = true)
{
    Setup setup;
    AppFixture::Harness::Options options;
    options.subscriptionStore = [answers = setup.answers, beforeRead = setup.beforeRead](AppFixture::Harness &h) {
        SubscriptionFeedStore::Options feed;
        feed.directory = h.folder.filePath(u"feed"_s);
        feed.now = [clock = &h.clock] { return clock->current; };
        feed.searchOperation = answers->operation();
        feed.keyProvider = FeedFixtures::keyOf(u"exa-key"_s);
        feed.beforeRead = [beforeRead](const QString &path) {
            if (*beforeRead)
                (*beforeRead)(path);
        };
        return std::unique_ptr<SubscriptionStorePort>(new SubscriptionFeedStoreNeighbour(std::move(feed)));
    };
    setup.harness = std::make_unique<AppFixture::Harness>(std::move(options));
    if (signedIn) {
        const AuthUser user = reader();
        setup.harness->defaults->setValue(AppState::kAuthUserKey,
                                          QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
        setup.harness->defaults->setValue(AppState::kProviderUserIDKey, user.providerUserId);
    }
    if (prepare)
        prepare(setup);
    setup.harness->build();
    setup.store = qobject_cast<SubscriptionFeedStore *>(setup.harness->state->subscriptionStore()->object());
    return setup;
}

// `count` events of `author` in `year`, each at its own address.
inline QList<SubscriptionFeedItem> events(const SubscribedAuthor &author, int year, int count,
                                          const QString &prefix = u"e"_s)
{
    QList<SubscriptionFeedItem> items;
    for (int i = 0; i < count; ++i)
        items.append(FeedFixtures::activity(author, year, prefix + QString::number(i)));
    return items;
}

} // namespace FeedWidgets
