#pragma once

#include "backend/AuthorRecords.h"
#include "core/Async.h"
#include "core/AsyncLatch.h"
#include "core/Cancellation.h"
#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/AuthorSubscriptionRemote.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/FeedFileWriter.h"
#include "subscriptions/SubscriptionFeedClient.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <variant>

// The one state holder of the subscriptions feed, bound to one account (server
// address and user id) at a time. Per account it keeps one feed file (entries, read
// marks, answer times, the state of the one-time import of an older subscription
// list); the subscribed authors themselves live on the backend and only in memory
// here. GUI thread only; everything it publishes has a change signal:
//
// - snapshot() / snapshotChanged: the feed of the account (authors, entries, read marks,
//   answer times). Pages build on subscribedItems() rather than on snapshot().items.
// - subscribedItems(): this year's entries (Asia/Shanghai) of a subscribed author, in
//   stored order; unreadCount() / unreadCountChanged: the distinct unread ids among
//   them. Both are cached and always current when read; the signal comes from the
//   event loop after a change of the count (also when a new year begins).
// - isLoading / isLoadingChanged and searchProgress / searchProgressChanged: a question
//   run is going and how far it got ("正在查询余华的活动 · 1/3").
// - isSyncingSubscriptions, updatingAuthorID (the personage id being subscribed or
//   removed; empty when none): a subscription change runs; subscribe buttons disable.
// - storageError, subscriptionError: the last failure of the feed file and of the
//   subscription list; empty when none. Every such failure and every failure line of a
//   question run also goes to the error handler (setOnError), once.
//
// configure() reads the account's feed file on a worker thread; until that read lands
// (isReadingFile), the snapshot is empty, read marks and searches asked for wait for it,
// and nothing is saved, so the file is never written before it was read. A read that
// lands after another configure() is dropped.
//
// Saves run on a writer thread of their own (the latest waiting save wins). A change
// is published in snapshot() only once its save succeeded, so a read mark shows as
// taken only when it is on disk; the next change builds on the newest state asked
// for, saved or not. configure(), flushSaves() and the store's end wait for the saves
// under way, the application's quit for at most kQuitFlushBound.
//
// Asynchronous work is tied to tokens taken before it awaits: a question run lands
// only while `generation` is unchanged, a subscription run only while the account is;
// cancelSearch() and configure() renew them, so late answers change nothing.
class SubscriptionFeedStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString searchProgress READ searchProgress NOTIFY searchProgressChanged)
    Q_PROPERTY(QString storageError READ storageError NOTIFY storageErrorChanged)
    Q_PROPERTY(bool isSyncingSubscriptions READ isSyncingSubscriptions NOTIFY isSyncingSubscriptionsChanged)
    Q_PROPERTY(QString updatingAuthorID READ updatingAuthorID NOTIFY updatingAuthorIDChanged)
    Q_PROPERTY(QString subscriptionError READ subscriptionError NOTIFY subscriptionErrorChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool isReadingFile READ isReadingFile NOTIFY isReadingFileChanged)
public:
    // A question is not asked again for this long after its answer, unless forced.
    static constexpr qint64 kAnswerFreshSeconds = 31'536'000;
    // Personal-posts questions asked at once.
    static constexpr int kParallelQuestions = 3;
    // How long the application's quit waits for the saves under way. A write held
    // longer (a disk that hangs) no longer holds up the rest of the way out; the
    // store's end still waits for it.
    static constexpr std::chrono::milliseconds kQuitFlushBound{2000};

    // The feed of one account as a value.
    struct Snapshot {
        QList<SubscribedAuthor> authors; // as the backend lists them; never stored
        QList<SubscriptionFeedItem> items;
        QSet<QString> readIDs;
        QHash<QString, QDateTime> updatedAt; // question id -> when its answer was merged
        std::optional<bool> subscriptionsMigrated;
        std::optional<QString> subscriptionMigrationID;

        // The feed file's object: "items", "readIDs", "updatedAt", and the two
        // migration members when set.
        QJsonObject toJson() const;
        // Strict: throws DecodingError for a missing or ill-typed member.
        static Snapshot fromJson(const QJsonObject &object);

        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    // One change of the subscriptions.
    struct Subscribe {
        AuthorReference author;
    };
    struct Remove {
        QString personageID;
    };
    struct Refresh {};
    using SubscriptionAction = std::variant<Subscribe, Remove, Refresh>;

    using Clock = std::function<QDateTime()>;
    // Answers a question in place of the Exa client (tests, pictures).
    using SearchOperation = std::function<QCoro::Task<QList<SubscriptionFeedItem>>(ExaSearchQuery, QString)>;
    // The subscription client of an account; throws for an unusable address.
    using ClientFactory = std::function<std::shared_ptr<AuthorSubscriptionRemote>(const QString &, const QString &)>;
    // The access key, read at each question run; none when none is stored. Throws
    // when the keychain cannot be read.
    using KeyProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options {
        QString directory;               // the folder of the feed files; made on the first save
        Clock now;                       // empty: the system clock
        SearchOperation searchOperation; // empty: the Exa client
        ClientFactory clientFactory;     // empty: the backend client
        KeyProvider keyProvider;         // empty: the application's ExaKeyStore
        // How long one question to the Exa client may wait for the server.
        std::chrono::milliseconds exaTimeout = SubscriptionFeedClient::kTimeout;
        // Runs on the reading thread before each read of a feed file, with its path
        // (tests: a slow disk, which thread reads).
        std::function<void(const QString &)> beforeRead;
        // Runs on the writer thread before each write of a feed file, with its path
        // (tests: a disk that holds a write).
        std::function<void(const QString &)> beforeWrite;
    };

    explicit SubscriptionFeedStore(Options options, QObject *parent = nullptr);
    ~SubscriptionFeedStore() override;

    static QString readFailedText();
    static QString saveFailedText();
    static QString keyReadFailedText();
    // "<sha256 of the scope>.json"; empty for no account.
    static QString fileNameFor(const QString &baseURL, const QString &userID);
    // The 8-4-4-4-12 form of the first half of the bytes' SHA-256.
    static QString migrationIDFor(const QByteArray &fileBytes);

    const Snapshot &snapshot() const { return m_snapshot; }
    bool isLoading() const { return m_isLoading; }
    const QString &searchProgress() const { return m_searchProgress; }
    const QString &storageError() const { return m_storageError; }
    bool isSyncingSubscriptions() const { return m_isSyncing; }
    const QString &updatingAuthorID() const { return m_updatingAuthorID; }
    const QString &subscriptionError() const { return m_subscriptionError; }
    // The account's feed file is being read (see configure()).
    bool isReadingFile() const { return m_reading.has_value(); }
    // The feed file of the account; empty without an account or after a failed read.
    const QString &filePath() const { return m_filePath; }
    // The authors an older feed file listed, waiting for their import.
    const QList<SubscribedAuthor> &legacyAuthors() const { return m_legacyAuthors; }

    // Receives every storage, subscription and question failure text.
    void setOnError(std::function<void(const QString &)> handler) { m_onError = std::move(handler); }

    // Binds the store to the account of this server and user (an empty user: none).
    // The same pair again does nothing, and reads nothing again. The saves of the
    // previous account are written before it returns; the new account's file is read
    // on a worker thread and published when it lands.
    void configure(const QString &baseURL, const QString &userID);

    // Subscriptions. Only one change runs at a time: a refresh asked for meanwhile
    // waits for it and sends nothing; a subscribe or remove is dropped. Never throws;
    // failures are published.
    QCoro::Task<> synchronizeSubscriptions(SubscriptionAction action);
    // Subscribes the author by personage id, or removes the subscription.
    QCoro::Task<> toggle(AuthorReference author);
    bool isSubscribed(const QString &personageID) const;

    // Questions. Starts a run for the subscribed ones among `authors` when a question
    // of theirs is due (or always with `force`); returns at once.
    void search(const QList<SubscribedAuthor> &authors, SubscriptionContentKind kind, bool force);
    // Stops the running run; whatever it still receives is dropped.
    void cancelSearch();
    QList<ExaSearchQuery> queriesForSubscriptions(const QList<SubscribedAuthor> &authors,
                                                  SubscriptionContentKind kind) const;
    QList<ExaSearchQuery> queriesToFetch(const QList<ExaSearchQuery> &queries, bool force) const;

    // Read marks. The list stays valid until the store next changes.
    const QList<SubscriptionFeedItem> &subscribedItems() const;
    // Where the entries of subscribedItems() stand in snapshot().items, in the same
    // order: a page lists them without copying a long feed's entries.
    const QList<qsizetype> &subscribedPositions() const;
    // The ids of subscribedItems(), in the same order.
    const QStringList &subscribedItemIDs() const;
    // Whether subscribedItemIDs() holds no id twice.
    bool subscribedIDsDistinct() const;
    int unreadCount() const;
    // Marks the entries read and saves at once (also when nothing is new); the marks
    // are published when the save succeeded.
    void markRead(const QList<SubscriptionFeedItem> &items);
    // Waits for the saves under way and publishes their outcomes before it returns.
    void flushSaves();
    // The year (Asia/Shanghai, by the store's clock) subscribedItems() holds.
    int subscribedYear() const;

Q_SIGNALS:
    void snapshotChanged();
    void isLoadingChanged();
    void searchProgressChanged();
    void storageErrorChanged();
    void isSyncingSubscriptionsChanged();
    void updatingAuthorIDChanged();
    void subscriptionErrorChanged();
    void unreadCountChanged();
    void isReadingFileChanged();

private:
    struct PersonalResult;
    // Who answers a run's questions: the search operation, else the Exa client.
    struct Asker {
        SearchOperation operation;
        std::chrono::milliseconds exaTimeout;
    };
    struct PersonalGroup;

    // Takes the snapshot as the newest and saves it in the background (see the .cpp);
    // `done` hears on the GUI thread whether it was taken.
    void commit(const Snapshot &snapshot, bool completingMigration, std::function<void(bool)> done = {});
    // The same, awaited.
    QCoro::Task<bool> save(Snapshot snapshot, bool completingMigration);
    void saved(quint64 sequence, bool ok);
    void setHead(const Snapshot &snapshot);
    void setSnapshot(Snapshot snapshot);
    void setServerAuthors(const QList<SubscribedAuthor> &authors);
    void setLoading(bool loading);
    void setSearchProgress(const QString &text);
    void setStorageError(const QString &text);
    void setSyncing(bool syncing);
    void setUpdatingAuthorID(const QString &id);
    void setSubscriptionError(const QString &text);
    void report(const QString &text) const;
    // What a read of the feed file found (made on the reading thread).
    struct FileRead;
    static FileRead readFile(const QString &path);
    static QCoro::Task<> readInBackground(QPointer<SubscriptionFeedStore> self, QUuid account, QString path,
                                          std::function<void(const QString &)> beforeRead);
    // Publishes the read of the current account's file, then what waited for it.
    void fileRead(FileRead read);
    // Merges an answer and saves it; false when it was not kept.
    QCoro::Task<bool> merge(ExaSearchQuery query, QList<SubscriptionFeedItem> entries);
    void start(const QList<ExaSearchQuery> &queries, bool force);
    void publishUnreadCount();
    void armNewYearTimer();
    QDateTime now() const;

    // Throws CancelledError once a subscription run no longer counts: the store is
    // gone, the account changed or the run was cancelled.
    static void ensureAccount(const QPointer<SubscriptionFeedStore> &self, const QUuid &token,
                              const CancellationToken &cancel);
    // Whether a question run still counts.
    static bool isCurrentRun(const QPointer<SubscriptionFeedStore> &self, const QUuid &token,
                             const CancellationToken &cancel);
    static QCoro::Task<> runSubscription(QPointer<SubscriptionFeedStore> self, QUuid token,
                                         std::shared_ptr<AuthorSubscriptionRemote> client,
                                         SubscriptionAction action, CancellationToken cancel, AsyncLatch done);
    static QCoro::Task<> migrateSubscriptions(QPointer<SubscriptionFeedStore> self,
                                              std::shared_ptr<AuthorSubscriptionRemote> client, QUuid token,
                                              CancellationToken cancel);
    static QCoro::Task<> runSearch(QPointer<SubscriptionFeedStore> self, QUuid token, QList<ExaSearchQuery> due,
                                   bool allPersonal, Asker asker, KeyProvider keys,
                                   CancellationToken cancel);
    static QCoro::Task<> searchSequentially(QPointer<SubscriptionFeedStore> self, QUuid token,
                                            QList<ExaSearchQuery> due, QString apiKey, Asker asker,
                                            CancellationToken cancel);
    static QCoro::Task<> searchPersonalConcurrently(QPointer<SubscriptionFeedStore> self, QUuid token,
                                                    QList<ExaSearchQuery> due, QString apiKey,
                                                    Asker asker, CancellationToken cancel);
    static QCoro::Task<> askPersonal(std::shared_ptr<PersonalGroup> group, ExaSearchQuery query, QString apiKey,
                                     Asker asker, CancellationToken cancel);
    static QCoro::Task<QList<SubscriptionFeedItem>> ask(ExaSearchQuery query, QString apiKey,
                                                        Asker asker, CancellationToken cancel);

    // Constant.
    QString m_directory;
    Clock m_now;
    SearchOperation m_searchOperation;
    ClientFactory m_clientFactory;
    KeyProvider m_keyProvider;
    std::chrono::milliseconds m_exaTimeout;
    std::function<void(const QString &)> m_beforeRead;

    // Published.
    Snapshot m_snapshot;
    // The newest state asked for: the published one with the saves under way. Changes
    // build on it.
    Snapshot m_head;
    quint64 m_headItemsRevision = 0;
    quint64 m_saveSequence = 0;
    struct PendingSave {
        Snapshot snapshot;
        std::function<void(bool)> done;
    };
    std::map<quint64, PendingSave> m_pendingSaves;
    FeedFileWriter m_writer;
    bool m_isLoading = false;
    QString m_searchProgress;
    QString m_storageError;
    bool m_isSyncing = false;
    QString m_updatingAuthorID;
    QString m_subscriptionError;

    std::function<void(const QString &)> m_onError;
    QString m_filePath;
    QString m_scope;
    QUuid m_generation = QUuid::createUuid();
    CancellationToken m_searchCancel;
    QUuid m_accountGeneration = QUuid::createUuid();
    CancellationToken m_syncCancel;
    std::optional<AsyncLatch> m_syncDone; // the running subscription run's end
    QList<SubscribedAuthor> m_legacyAuthors;
    std::shared_ptr<AuthorSubscriptionRemote> m_subscriptionClient;
    // While the account's file is read: opened when the read lands (or the account
    // changes), abandoned when the store goes.
    std::optional<AsyncLatch> m_reading;
    // Asked for while the file was read; done once it landed.
    QList<SubscriptionFeedItem> m_readWhileReading;
    struct SearchRequest {
        QList<SubscribedAuthor> authors;
        SubscriptionContentKind kind;
        bool force;
    };
    std::optional<SearchRequest> m_searchAfterReading;

    // The read-mark cache: matchers per author list, subscribed items per (items,
    // authors, year), the count per those and the read marks.
    quint64 m_itemsRevision = 0;
    quint64 m_authorsRevision = 0;
    quint64 m_readRevision = 0;
    mutable QList<AuthorMatcher> m_matchers;
    mutable std::optional<quint64> m_matchersRevision;
    mutable std::optional<std::tuple<quint64, quint64, int>> m_itemsKey;
    mutable QList<qsizetype> m_subscribedPositions; // in m_snapshot.items
    mutable QStringList m_subscribedItemIDs;       // aligned with m_subscribedPositions
    // The entries at m_subscribedPositions, copied only when asked for.
    mutable QList<SubscriptionFeedItem> m_subscribedItems;
    mutable std::optional<std::tuple<quint64, quint64, int>> m_subscribedItemsKey;
    // Per question (source id): its entries, which of them are subscribed and their
    // ids, for one author list and year; an answer re-examines its own question only.
    struct QuestionEntries {
        QList<SubscriptionFeedItem> items;
        QList<bool> subscribed;
        QStringList ids; // of the subscribed ones, in order
    };
    mutable QHash<QString, QuestionEntries> m_questionEntries;
    // The ids of the subscribed entries of every question, each with the number of
    // entries that carry it: kept as questions change, not rebuilt for each answer.
    mutable QHash<QString, int> m_idCounts;
    mutable std::optional<std::pair<quint64, int>> m_questionEntriesKey; // authors revision, year
    mutable std::optional<std::tuple<quint64, quint64, quint64, int>> m_countKey;
    mutable int m_unreadCount = 0;
    int m_publishedUnreadCount = 0;
    bool m_unreadCountPending = false;
    QTimer m_newYearTimer;
};
