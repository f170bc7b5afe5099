// The question runs: which questions are due, asking them (personal posts up to three
// at once, everything else one after another), and merging each answer as it comes.
#include "subscriptions/SubscriptionFeedStore.h"

#include "core/OffThread.h"
#include "subscriptions/ExaError.h"
#include "subscriptions/SubscriptionFeedClient.h"

#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Finds the questions that are due, asks them and merges the answers into the feed. search()
// either defers the request while the feed file is being read or passes it to start(), which marks
// the store as loading and launches runSearch(). That reads the key and hands the questions to the
// sequential or the concurrent run; both get answers from ask() and keep them through merge(). A
// run holds the generation and cancellation token it began with, and cancelSearch() replaces the
// store's, so the run checks isCurrentRun() after waiting and before it touches the store.
QString authorName(const ExaSearchQuery &query)
{
    return query.author ? query.author->name : u"作家"_s;
}

// Errors after which a personal run starts no further question: the key or the
// account cannot ask anything more now.
bool stopsScheduling(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null,
    // which holds because callers pass the error of a failed answer.
    try {
        std::rethrow_exception(error);
    } catch (const ExaError &exa) {
        switch (exa.errorCase()) {
        case ExaError::Case::MissingKey:
        case ExaError::Case::Unauthorized:
        case ExaError::Case::RateLimited:
        case ExaError::Case::Quota:
            return true;
        case ExaError::Case::Http:
            // A plain HTTP failure is judged by its status: 429 stops the run from starting more,
            // while 500 does not, so the next author is still asked.
            return QList<int>{401, 402, 403, 429, 432, 433}.contains(exa.status());
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace

struct SubscriptionFeedStore::PersonalResult {
    enum class Outcome { Success, Failure, Cancelled };
    ExaSearchQuery query;
    // A child that finds its token cancelled before it asks leaves this default in place.
    Outcome outcome = Outcome::Cancelled;
    QList<SubscriptionFeedItem> entries;
    QString message;
    bool stopScheduling = false;
};

// The children of one personal run: their results in order of completion, and the
// gate the run waits at while none is ready.
struct SubscriptionFeedStore::PersonalGroup {
    std::deque<PersonalResult> finished;
    // Children started whose result is not yet in finished. The run counts a child up before
    // starting it, and the child counts itself down.
    int running = 0;
    // Set just while the run waits. A child that ends at another time finds it empty and merely
    // queues its result.
    std::optional<AsyncLatch> wake;
};

bool SubscriptionFeedStore::isCurrentRun(const QPointer<SubscriptionFeedStore> &self, const QUuid &token,
                                         const CancellationToken &cancel)
{
    // The pointer is tested first, since m_generation may be read only while the store exists. The
    // generation also changes when configure() switches accounts.
    return self && !cancel.isCancelled() && self->m_generation == token;
}

QList<ExaSearchQuery> SubscriptionFeedStore::queriesForSubscriptions(const QList<SubscribedAuthor> &authors,
                                                                     SubscriptionContentKind kind) const
{
    QList<ExaSearchQuery> queries;
    for (const SubscribedAuthor &author : authors) {
        if (isSubscribed(author.id))
            queries.append(ExaSearchQuery{author, ExaSearchQuery::yearContaining(now()), kind});
    }
    return queries;
}

QList<ExaSearchQuery> SubscriptionFeedStore::queriesToFetch(const QList<ExaSearchQuery> &queries, bool force) const
{
    // One reading of the clock serves the whole list, so all questions are measured against the
    // same moment.
    const QDateTime current = now();
    QList<ExaSearchQuery> due;
    for (const ExaSearchQuery &query : queries) {
        // Answers still being saved count: the newest state decides.
        const auto answered = m_head.updatedAt.constFind(query.id());
        // merge() records a time even for an answer without entries, so a question that found
        // nothing counts as answered and is not asked again until it ages.
        bool isDue = force || answered == m_head.updatedAt.cend();
        if (!isDue) {
            // A time in the future is not trusted; an age of exactly the limit is due.
            const qint64 ageMs = answered.value().msecsTo(current);
            // An answer stamped 12:00 and checked at 11:59 has an age of -60000 ms and is due, so
            // a clock set back cannot keep it fresh for long.
            isDue = ageMs < 0 || ageMs >= kAnswerFreshSeconds * 1000;
        }
        if (isDue)
            due.append(query);
    }
    return due;
}

void SubscriptionFeedStore::search(const QList<SubscribedAuthor> &authors, SubscriptionContentKind kind, bool force)
{
    // A request made during a run is dropped, not queued.
    if (m_isLoading || m_scope.isEmpty() || authors.isEmpty())
        return;
    // One request is remembered; a later one replaces it. fileRead() takes it out and calls
    // search() again.
    if (m_reading) {
        // What is due depends on the answers in the file: asked once it was read.
        m_searchAfterReading = SearchRequest{authors, kind, force};
        return;
    }
    const QList<ExaSearchQuery> queries = queriesForSubscriptions(authors, kind);
    if (queriesToFetch(queries, force).isEmpty())
        return;
    start(queries, force);
}

void SubscriptionFeedStore::start(const QList<ExaSearchQuery> &queries, bool force)
{
    // One question of another kind is enough to send the whole list through the sequential run.
    const bool allPersonal = std::all_of(queries.cbegin(), queries.cend(), [](const ExaSearchQuery &query) {
        return query.kind == SubscriptionContentKind::Personal;
    });
    QList<ExaSearchQuery> due = queriesToFetch(queries, force);
    if (allPersonal) {
        // One answer per personal question: the same author twice is asked once.
        QSet<QString> seen;
        // The first occurrence stays and the order is kept: A, B, A becomes A, B.
        due.removeIf([&seen](const ExaSearchQuery &query) {
            const QString id = query.id();
            if (seen.contains(id))
                return true;
            seen.insert(id);
            return false;
        });
    }
    if (m_isLoading || m_scope.isEmpty() || due.isEmpty())
        return;
    // Loading must be set before the call: a QCoro task starts running at once, and the end of
    // runSearch() clears the flag.
    setLoading(true);
    settle(runSearch(QPointer(this), m_generation, std::move(due), allPersonal, Asker{m_searchOperation, m_exaTimeout},
                     m_keyProvider, m_searchCancel));
}

void SubscriptionFeedStore::cancelSearch()
{
    // The old token is cancelled before it is replaced, since the running coroutines hold copies
    // of that one. With the new generation the old run no longer clears loading and progress
    // itself, so both are reset here.
    m_searchCancel.cancel();
    m_searchCancel = CancellationToken();
    m_generation = QUuid::createUuid();
    m_searchAfterReading.reset();
    setLoading(false);
    setSearchProgress({});
}

QCoro::Task<bool> SubscriptionFeedStore::merge(ExaSearchQuery query, QList<SubscriptionFeedItem> entries)
{
    // A newer answer replaces everything the question gave before, also with nothing.
    const QString id = query.id();
    // The lambda captures the id alone and takes the lists as arguments, so it can run in the pool
    // without the store. With 10 entries, 3 of them from this question, and 2 new ones, the result
    // has 10 - 3 + 2 = 9.
    const auto replaced = [id](const QList<SubscriptionFeedItem> &items, const QList<SubscriptionFeedItem> &entries) {
        QList<SubscriptionFeedItem> result;
        result.reserve(items.size() + entries.size());
        for (const SubscriptionFeedItem &item : items) {
            if (item.sourceID != id)
                result.append(item);
        }
        result.append(entries);
        return result;
    };
    // The new list copies every entry, years of them in a long feed: that is work for
    // the pool, not for the window.
    const QPointer<SubscriptionFeedStore> self(this);
    // The account is compared, not the run's generation: an answer already being merged when the
    // search is cancelled is still kept.
    const QUuid account = m_accountGeneration;
    // Holding this copy keeps the list's buffer alive, and any edit of m_head.items would detach
    // from it. An equal data pointer after the wait therefore proves that the list is unchanged.
    const QList<SubscriptionFeedItem> base = m_head.items;
    auto building = offThread([replaced, base, entries] { return replaced(base, entries); });
    QList<SubscriptionFeedItem> items = co_await std::move(building);
    if (!self || m_accountGeneration != account)
        co_return false; // the store or its account went meanwhile
    Snapshot copy = m_head;
    // Entries that changed meanwhile are built on once more, here.
    const bool sameBase = base.constData() == m_head.items.constData() && base.size() == m_head.items.size();
    copy.items = sameBase ? std::move(items) : replaced(m_head.items, entries);
    // The time is stored in the same snapshot as the entries, so a failed save publishes neither.
    copy.updatedAt.insert(id, now());
    auto saving = save(std::move(copy), false);
    const bool kept = co_await std::move(saving);
    co_return kept;
}

QCoro::Task<> SubscriptionFeedStore::runSearch(QPointer<SubscriptionFeedStore> self, QUuid token,
                                               QList<ExaSearchQuery> due, bool allPersonal, Asker asker,
                                               KeyProvider keys, CancellationToken cancel)
{
    // The key is read for each run, once the run shows as loading.
    auto reading = keys();
    // capture() turns a thrown error into an outcome, so a failed key read still reaches the
    // cleanup at the end.
    TaskOutcome<std::optional<QString>> key = co_await capture(std::move(reading));
    if (!isCurrentRun(self, token, cancel))
        co_return;
    if (key.failed()) {
        self->report(keyReadFailedText());
    } else {
        // An absent key becomes an empty string, which SubscriptionFeedClient::request() refuses
        // as a missing key.
        const QString apiKey = key.take().value_or(QString());
        if (allPersonal) {
            auto asking = searchPersonalConcurrently(self, token, due, apiKey, asker, cancel);
            co_await std::move(asking);
        } else {
            auto asking = searchSequentially(self, token, due, apiKey, asker, cancel);
            co_await std::move(asking);
        }
    }
    // A superseded run leaves both alone: whoever superseded it has reset them.
    if (self && self->m_generation == token) {
        self->setLoading(false);
        self->setSearchProgress({});
    }
}

QCoro::Task<QList<SubscriptionFeedItem>> SubscriptionFeedStore::ask(ExaSearchQuery query, QString apiKey,
                                                                    Asker asker,
                                                                    CancellationToken cancel)
{
    // An injected operation replaces the client and receives neither the cancellation token nor
    // the timeout, so callers must check for cancellation once it returns.
    if (asker.operation) {
        auto answering = asker.operation(std::move(query), std::move(apiKey));
        QList<SubscriptionFeedItem> entries = co_await std::move(answering);
        co_return entries;
    }
    auto answering =
        SubscriptionFeedClient::fetch(std::move(query), std::move(apiKey), std::move(cancel), asker.exaTimeout);
    QList<SubscriptionFeedItem> entries = co_await std::move(answering);
    co_return entries;
}

QCoro::Task<> SubscriptionFeedStore::searchSequentially(QPointer<SubscriptionFeedStore> self, QUuid token,
                                                        QList<ExaSearchQuery> due, QString apiKey,
                                                        Asker asker, CancellationToken cancel)
{
    const qsizetype total = due.size();
    for (qsizetype position = 0; position < total; ++position) {
        if (!isCurrentRun(self, token, cancel))
            co_return;
        const ExaSearchQuery query = due.at(position);
        const QString kind = contentKindText(query.kind);
        // Names the question about to be asked, so the first of three shows 1/3 before its answer
        // has come.
        self->setSearchProgress(u"正在查询"_s + authorName(query) + u"的"_s + kind + u" · "_s
                                + QString::number(position + 1) + u'/' + QString::number(total));
        auto asking = ask(query, apiKey, asker, cancel);
        TaskOutcome<QList<SubscriptionFeedItem>> answer = co_await capture(std::move(asking));
        if (!isCurrentRun(self, token, cancel))
            co_return;
        if (answer.succeeded()) {
            auto merging = self->merge(query, answer.take());
            // Waiting for the save keeps the questions in order. A failed save has already been
            // reported by saved(), so nothing is added here.
            if (!co_await std::move(merging))
                co_return; // not kept: the run ends here
            continue;
        }
        // The first failure ends the run; a caller's cancellation says nothing.
        if (!answer.isCancellation())
            self->report(authorName(query) + u" · "_s + kind + u"："_s + errorMessage(answer.error()));
        co_return;
    }
}

QCoro::Task<> SubscriptionFeedStore::askPersonal(std::shared_ptr<PersonalGroup> group, ExaSearchQuery query,
                                                 QString apiKey, Asker asker, CancellationToken cancel)
{
    PersonalResult result;
    result.query = query;
    if (!cancel.isCancelled()) {
        auto asking = ask(query, apiKey, asker, cancel);
        TaskOutcome<QList<SubscriptionFeedItem>> answer = co_await capture(std::move(asking));
        // Cancellation is tested first, so an answer that arrives after the run was cancelled is
        // discarded.
        if (cancel.isCancelled() || answer.isCancellation()) {
            result.outcome = PersonalResult::Outcome::Cancelled;
        } else if (answer.succeeded()) {
            result.outcome = PersonalResult::Outcome::Success;
            result.entries = answer.take();
        } else {
            result.outcome = PersonalResult::Outcome::Failure;
            result.message = errorMessage(answer.error());
            result.stopScheduling = stopsScheduling(answer.error());
        }
    }
    // The result must be queued and the count lowered before the latch opens, because the resumed
    // run reads both.
    group->finished.push_back(std::move(result));
    --group->running;
    if (group->wake)
        group->wake->open();
}

QCoro::Task<> SubscriptionFeedStore::searchPersonalConcurrently(QPointer<SubscriptionFeedStore> self, QUuid token,
                                                                QList<ExaSearchQuery> due, QString apiKey,
                                                                Asker asker, CancellationToken cancel)
{
    if (!isCurrentRun(self, token, cancel))
        co_return;
    const qsizetype total = due.size();
    const auto progress = [total](qsizetype completed) {
        return u"正在查询个人动态 · 已完成 "_s + QString::number(completed) + u'/' + QString::number(total);
    };
    self->setSearchProgress(progress(0));

    // The children stop with the run, or on their own when a save fails.
    const LinkedCancellation children({cancel});
    // Shared with the children, which write their results into it when they end.
    const auto group = std::make_shared<PersonalGroup>();
    // Index of the next question to start. With five questions and three at once, 0 to 2 start
    // here and next is 3; later results bring in 3 and 4.
    qsizetype next = 0;
    qsizetype completed = 0;
    bool stop = false;
    bool leaving = false;
    for (; next < std::min<qsizetype>(total, kParallelQuestions); ++next) {
        // Counted before the call, since a child can finish inside it and count itself down.
        ++group->running;
        settle(askPersonal(group, due.at(next), apiKey, asker, children.token()));
    }
    // The loop ends when no child is running and no result is left, so even a cancelled run waits
    // for its children to report.
    while (group->running > 0 || !group->finished.empty()) {
        if (group->finished.empty()) {
            // A fresh latch for each wait, as an opened one would no longer hold the run back.
            // There is no co_await between the empty check and storing it, so no child's end is
            // missed.
            const AsyncLatch wake;
            group->wake = wake;
            co_await wake.wait();
            group->wake.reset();
            continue;
        }
        const PersonalResult result = std::move(group->finished.front());
        group->finished.pop_front();
        if (leaving)
            continue; // a cancelled child winding down
        if (!isCurrentRun(self, token, cancel)) {
            // Leaving does not return at once: the children are told to stop and the loop drains
            // their results. After a failed save the store thus keeps showing as loading until
            // they have ended.
            children.token().cancel();
            leaving = true;
            continue;
        }
        // Failures count too, so five questions with one failure still reach 5/5.
        ++completed;
        if (result.outcome == PersonalResult::Outcome::Success) {
            auto merging = self->merge(result.query, result.entries);
            const bool kept = co_await std::move(merging);
            // Checked again because merge() waits for the save and can return true for a run that
            // was cancelled meanwhile.
            if (!kept || !isCurrentRun(self, token, cancel)) {
                children.token().cancel();
                leaving = true;
                continue;
            }
        } else if (result.outcome == PersonalResult::Outcome::Failure) {
            self->report(authorName(result.query) + u" · 个人动态："_s + result.message);
            // Once set it stays set. If one of three children hits the quota, the other two are
            // still awaited and merged, but a fourth is not started.
            stop = stop || result.stopScheduling;
        }
        self->setSearchProgress(progress(completed));
        // One finished child makes room for one new question, so the number running never exceeds
        // kParallelQuestions.
        if (!stop && next < total) {
            ++group->running;
            settle(askPersonal(group, due.at(next), apiKey, asker, children.token()));
            ++next;
        }
    }
}
