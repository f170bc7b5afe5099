// The subscribed authors: one backend run at a time per store, landing only while
// the account it started under is still the current one.
#include "subscriptions/SubscriptionFeedStore.h"

using namespace Qt::StringLiterals;

// Throws instead of returning a flag, so a stale run unwinds from any depth to the catch in
// runSubscription(). The pointer is tested first because the generation can only be read from a
// live store.
void SubscriptionFeedStore::ensureAccount(const QPointer<SubscriptionFeedStore> &self, const QUuid &token,
                                          const CancellationToken &cancel)
{
    if (!self || cancel.isCancelled() || self->m_accountGeneration != token)
        throw CancelledError();
}

bool SubscriptionFeedStore::isSubscribed(const QString &personageID) const
{
    return std::any_of(m_snapshot.authors.cbegin(), m_snapshot.authors.cend(),
                       [&personageID](const SubscribedAuthor &author) { return author.id == personageID; });
}

// The snapshot at the time of the call decides the direction. If a run is already going,
// synchronizeSubscriptions() drops the change, so the toggle is not queued.
QCoro::Task<> SubscriptionFeedStore::toggle(AuthorReference author)
{
    const QString personageID = author.personageID.value_or(QString());
    if (personageID.isEmpty() || m_scope.isEmpty())
        co_return;
    SubscriptionAction action = Subscribe{author};
    if (isSubscribed(personageID))
        action = Remove{personageID};
    co_await synchronizeSubscriptions(std::move(action));
}

QCoro::Task<> SubscriptionFeedStore::synchronizeSubscriptions(SubscriptionAction action)
{
    if (m_isSyncing) {
        // A refresh joins the running change and sends nothing; anything else is dropped.
        if (std::holds_alternative<Refresh>(action) && m_syncDone) {
            // Copied because the run resets m_syncDone before it opens the latch; a reference into
            // the optional would not outlive that.
            const AsyncLatch running = *m_syncDone;
            co_await running.wait();
        }
        co_return;
    }
    if (!m_subscriptionClient || m_scope.isEmpty())
        co_return;

    // Taken before the run starts: a later account change alters m_accountGeneration, and the run
    // then recognises itself as stale.
    const QUuid token = m_accountGeneration;
    setSyncing(true);
    if (const auto *subscribe = std::get_if<Subscribe>(&action))
        setUpdatingAuthorID(subscribe->author.personageID.value_or(QString()));
    else if (const auto *remove = std::get_if<Remove>(&action))
        setUpdatingAuthorID(remove->personageID);
    else
        setUpdatingAuthorID({});
    setSubscriptionError({});

    const AsyncLatch done;
    // Set before the run is started, since a QCoro task begins executing at once and may finish
    // without suspending. Assigned afterwards, the latch of a finished run would stay behind.
    m_syncDone = done;
    // The run goes on whatever happens to this caller.
    settle(runSubscription(QPointer(this), token, m_subscriptionClient, std::move(action), m_syncCancel, done));
    co_await done.wait();
}

// Takes everything by value, because the coroutine can outlive both its caller and the store.
// Whichever way it ends, it opens `done`; otherwise the waiting callers would never resume.
QCoro::Task<> SubscriptionFeedStore::runSubscription(QPointer<SubscriptionFeedStore> self, QUuid token,
                                                     std::shared_ptr<AuthorSubscriptionRemote> client,
                                                     SubscriptionAction action, CancellationToken cancel,
                                                     AsyncLatch done)
{
    if (!self) {
        done.open();
        co_return;
    }
    std::exception_ptr failure;
    try {
        ensureAccount(self, token, cancel);
        // Runs before every action, a refresh included: a list fetched before the import could
        // lack the older authors. If it throws, the action is not sent.
        auto migrating = migrateSubscriptions(self, client, token, cancel);
        co_await std::move(migrating);
        ensureAccount(self, token, cancel);

        if (std::holds_alternative<Refresh>(action)) {
            auto fetching = client->fetchAuthorSubscriptions(cancel);
            QList<SubscribedAuthor> authors = co_await std::move(fetching);
            ensureAccount(self, token, cancel);
            self->setServerAuthors(authors);
        } else if (const auto *subscribe = std::get_if<Subscribe>(&action)) {
            auto subscribing = client->subscribeAuthor(subscribe->author, cancel);
            const SubscribedAuthor stored = co_await std::move(subscribing);
            ensureAccount(self, token, cancel);
            // The id the backend returned decides; the author moves to the end.
            QList<SubscribedAuthor> authors = self->m_snapshot.authors;
            // With [A, B, C] and a reply for B the list becomes [A, C, B], so subscribing twice
            // leaves no duplicate.
            authors.removeIf([&stored](const SubscribedAuthor &author) { return author.id == stored.id; });
            authors.append(stored);
            self->setServerAuthors(authors);
        } else if (const auto *remove = std::get_if<Remove>(&action)) {
            const QString id = remove->personageID;
            auto removing = client->unsubscribeAuthor(id, cancel);
            co_await std::move(removing);
            ensureAccount(self, token, cancel);
            // Read after the wait, not before it, so the removal applies to the list as it is now.
            QList<SubscribedAuthor> authors = self->m_snapshot.authors;
            authors.removeIf([&id](const SubscribedAuthor &author) { return author.id == id; });
            self->setServerAuthors(authors);
        }
    } catch (...) {
        // Only kept here, so that success and failure go through the same closing steps.
        failure = std::current_exception();
    }

    // A cancelled run or one of an earlier account fails silently: its error would mean nothing to
    // the account now shown.
    const bool current = self && !cancel.isCancelled() && self->m_accountGeneration == token;
    if (failure && current && !isRequestCancellation(failure)) {
        const QString text = u"订阅同步失败："_s + errorMessage(failure);
        self->setSubscriptionError(text);
        self->report(text);
    }
    // Cancellation is not tested here: a cancelled run of the same account must still clear its
    // flags. A run of an earlier account leaves them alone, as they may describe a newer run.
    if (self && self->m_accountGeneration == token) {
        self->setSyncing(false);
        self->setUpdatingAuthorID({});
        self->m_syncDone.reset();
    }
    // Opened last, so that resumed callers find the flags already cleared.
    done.open();
}

QCoro::Task<> SubscriptionFeedStore::migrateSubscriptions(QPointer<SubscriptionFeedStore> self,
                                                          std::shared_ptr<AuthorSubscriptionRemote> client,
                                                          QUuid token, CancellationToken cancel)
{
    ensureAccount(self, token, cancel);
    // The older layout's authors are known once the account's file was read.
    if (self->m_reading) {
        // A copy keeps the wait independent of m_reading, and of the store, staying in place.
        const AsyncLatch reading = *self->m_reading;
        co_await reading.wait();
        ensureAccount(self, token, cancel);
    }
    if (self->m_legacyAuthors.isEmpty())
        co_return;
    const std::optional<QString> migrationID = self->m_snapshot.subscriptionMigrationID;
    if (!migrationID)
        co_return;
    auto importing = client->importAuthorSubscriptions(self->m_legacyAuthors, *migrationID, cancel);
    co_await std::move(importing);
    ensureAccount(self, token, cancel);

    // Import, mark in the file, then clear the list: stopping between two steps repeats the import
    // instead of losing authors.
    Snapshot migrated = self->m_head;
    migrated.subscriptionsMigrated = true;
    auto saving = self->save(std::move(migrated), true);
    const bool saved = co_await std::move(saving);
    ensureAccount(self, token, cancel);
    if (saved) {
        self->m_legacyAuthors.clear();
        co_return;
    }
    // The backend has the authors, the file still lists them: the next run imports
    // again under the same id.
    const QString storage = self->m_storageError;
    throw APIClientError::server(storage.isEmpty() ? u"旧订阅记录清理失败"_s : storage);
}

// The comparison has to precede setSnapshot(), which replaces the list it compares with. m_head
// gets the same authors because migrateSubscriptions() builds its saved copy from it.
void SubscriptionFeedStore::setServerAuthors(const QList<SubscribedAuthor> &authors)
{
    // Same ids and names in the same order: the questions stay the same.
    if (authors != m_snapshot.authors)
        cancelSearch();
    Snapshot copy = m_snapshot;
    copy.authors = authors;
    setSnapshot(std::move(copy));
    m_head.authors = authors; // never stored: no save
}
