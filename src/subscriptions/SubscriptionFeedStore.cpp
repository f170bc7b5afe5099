// The feed store: the account scope, the feed file and the read marks. The
// subscription runs and the question runs are in their own files.
#include "subscriptions/SubscriptionFeedStore.h"

#include "backend/JsonReading.h"
#include "core/CheckedFile.h"
#include "core/OffThread.h"
#include "core/ReferenceDate.h"
#include "subscriptions/ExaKeyStore.h"
#include "subscriptions/FeedCalendar.h"
#include "subscriptions/FeedJson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kQuestionPrefix = u"exa:answer:"_s;

// Years of answers stay far below this; a larger file is not ours to load whole.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// The older layout's members: the authors it listed, and whether it had any of its
// keys at all.
struct LegacySubscriptions {
    std::optional<QList<SubscribedAuthor>> authors;
    bool hadLegacyKeys = false;

    static LegacySubscriptions fromJson(const QJsonObject &object)
    {
        LegacySubscriptions legacy;
        const QJsonValue authors = object.value("authors"_L1);
        if (authors.isArray()) {
            QList<SubscribedAuthor> list;
            const QJsonArray array = authors.toArray();
            for (qsizetype i = 0; i < array.size(); ++i)
                list.append(SubscribedAuthor::fromJson(array.at(i), Json::indexPath(u"authors"_s, i)));
            legacy.authors = std::move(list);
        } else if (!authors.isUndefined() && !authors.isNull()) {
            Json::throwFor(authors, "authors"_L1, {}, u"应为列表"_s);
        }
        const std::optional<QString> city = Json::optionalString(object, "city"_L1, {});
        legacy.hadLegacyKeys = legacy.authors.has_value() || city.has_value();
        return legacy;
    }
};

QCoro::Task<std::optional<QString>> readStoredKey()
{
    const ExaKeyStore store;
    std::optional<QString> key = co_await store.read();
    co_return key;
}

} // namespace

// ---- snapshot ----------------------------------------------------------------------

namespace {

// The feed file's members other than "items".
QJsonObject membersBesideItems(const SubscriptionFeedStore::Snapshot &snapshot)
{
    QStringList ids(snapshot.readIDs.cbegin(), snapshot.readIDs.cend());
    ids.sort(); // any order will do; a stable one keeps the file from changing for nothing
    QJsonObject times;
    for (auto it = snapshot.updatedAt.cbegin(); it != snapshot.updatedAt.cend(); ++it)
        times.insert(it.key(), referenceSeconds(it.value()));
    QJsonObject object{{"readIDs"_L1, FeedJson::textArray(ids)}, {"updatedAt"_L1, times}};
    if (snapshot.subscriptionsMigrated)
        object.insert("subscriptionsMigrated"_L1, *snapshot.subscriptionsMigrated);
    if (snapshot.subscriptionMigrationID)
        object.insert("subscriptionMigrationID"_L1, *snapshot.subscriptionMigrationID);
    return object;
}

} // namespace

QJsonObject SubscriptionFeedStore::Snapshot::toJson() const
{
    QJsonObject object = membersBesideItems(*this);
    object.insert("items"_L1, FeedJson::objectArray(items));
    return object;
}

SubscriptionFeedStore::Snapshot SubscriptionFeedStore::Snapshot::fromJson(const QJsonObject &object)
{
    Snapshot snapshot;
    const QJsonValue items = object.value("items"_L1);
    if (!items.isArray())
        Json::throwFor(items, "items"_L1, {}, u"应为列表"_s);
    const QJsonArray itemArray = items.toArray();
    for (qsizetype i = 0; i < itemArray.size(); ++i)
        snapshot.items.append(SubscriptionFeedItem::fromJson(itemArray.at(i), Json::indexPath(u"items"_s, i)));
    const QList<QString> ids = FeedJson::requiredTexts(object, "readIDs"_L1, {});
    snapshot.readIDs = QSet<QString>(ids.cbegin(), ids.cend());
    const QJsonValue times = object.value("updatedAt"_L1);
    if (!times.isObject())
        Json::throwFor(times, "updatedAt"_L1, {}, u"应为对象"_s);
    const QJsonObject timeObject = times.toObject();
    for (auto it = timeObject.constBegin(); it != timeObject.constEnd(); ++it) {
        const QString path = u"updatedAt."_s + it.key();
        if (!it.value().isDouble())
            throw DecodingError(DecodingError::Kind::TypeMismatch, path, u"应为日期"_s);
        const std::optional<QDateTime> date = fromReferenceSeconds(it.value().toDouble());
        if (!date)
            throw DecodingError(DecodingError::Kind::DataCorrupted, path, u"日期无效"_s);
        snapshot.updatedAt.insert(it.key(), *date);
    }
    snapshot.subscriptionsMigrated = Json::optionalBool(object, "subscriptionsMigrated"_L1, {});
    snapshot.subscriptionMigrationID = Json::optionalString(object, "subscriptionMigrationID"_L1, {});
    return snapshot;
}

// ---- the store ---------------------------------------------------------------------

SubscriptionFeedStore::SubscriptionFeedStore(Options options, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(options.directory))
    , m_now(std::move(options.now))
    , m_searchOperation(std::move(options.searchOperation))
    , m_clientFactory(std::move(options.clientFactory))
    , m_keyProvider(std::move(options.keyProvider))
    , m_exaTimeout(options.exaTimeout)
    , m_beforeRead(std::move(options.beforeRead))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_clientFactory)
        m_clientFactory = &APIAuthorSubscriptionRemote::make;
    if (!m_keyProvider)
        m_keyProvider = &readStoredKey;
    // The year's entries leave the count when the next year begins in Shanghai.
    m_newYearTimer.setSingleShot(true);
    connect(&m_newYearTimer, &QTimer::timeout, this, [this] {
        publishUnreadCount();
        armNewYearTimer();
    });
    armNewYearTimer();
    m_writer.setBeforeWrite(std::move(options.beforeWrite));
    connect(&m_writer, &FeedFileWriter::saved, this, &SubscriptionFeedStore::saved);
    // Nothing the reader did is lost when the application quits.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_writer.flush(QDeadlineTimer(kQuitFlushBound)))
                qWarning("feed file: a save is still being written as the application quits");
        });
}

SubscriptionFeedStore::~SubscriptionFeedStore()
{
    // Requests in flight end as cancellations; their runs find the store gone.
    m_searchCancel.cancel();
    m_syncCancel.cancel();
    // A read under way lands nowhere; whatever waits for it must not touch the store.
    if (m_reading)
        m_reading->abandon();
    m_writer.flush();
}

QString SubscriptionFeedStore::readFailedText()
{
    return u"订阅记录读取失败。原文件已保留，本次不会覆盖。"_s;
}

QString SubscriptionFeedStore::saveFailedText()
{
    return u"订阅记录保存失败，请稍后重试。"_s;
}

QString SubscriptionFeedStore::keyReadFailedText()
{
    return u"无法读取 Exa API Key，请检查系统钥匙串。"_s;
}

QString SubscriptionFeedStore::fileNameFor(const QString &baseURL, const QString &userID)
{
    if (userID.isEmpty())
        return {};
    const QByteArray scope = (baseURL + u'\n' + userID).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex()) + u".json"_s;
}

QString SubscriptionFeedStore::migrationIDFor(const QByteArray &fileBytes)
{
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256).toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-'
           + hex.mid(20, 12);
}

QDateTime SubscriptionFeedStore::now() const
{
    return m_now();
}

void SubscriptionFeedStore::report(const QString &text) const
{
    if (m_onError)
        m_onError(text);
}

void SubscriptionFeedStore::configure(const QString &baseURL, const QString &userID)
{
    const QString scope = userID.isEmpty() ? QString() : baseURL + u'\n' + userID;
    if (scope == m_scope)
        return;

    // Everything of the previous account stops and can no longer land.
    m_searchCancel.cancel();
    m_searchCancel = CancellationToken();
    m_syncCancel.cancel();
    m_syncCancel = CancellationToken();
    m_syncDone.reset();
    m_accountGeneration = QUuid::createUuid();
    m_generation = QUuid::createUuid();
    // The previous account's saves reach its file before anything of the next one.
    flushSaves();
    m_pendingSaves.clear();
    // A read of the previous account's file under way lands nowhere, and what waited
    // for it is not done for the next account.
    const bool wasReading = m_reading.has_value();
    if (m_reading)
        m_reading->open();
    m_reading.reset();
    m_readWhileReading.clear();
    m_searchAfterReading.reset();
    m_subscriptionClient.reset();
    setSyncing(false);
    setUpdatingAuthorID({});
    setSubscriptionError({});
    m_scope = scope;
    setSnapshot(Snapshot{});
    setHead(m_snapshot);
    m_legacyAuthors.clear();
    setStorageError({});
    setLoading(false);
    m_filePath.clear();
    setSearchProgress({});
    if (!m_scope.isEmpty()) {
        try {
            m_subscriptionClient = m_clientFactory(baseURL, userID);
        } catch (const AppError &error) {
            // The feed file is still this account's: only the backend is out of reach.
            setSubscriptionError(error.message());
            report(error.message());
        }
        m_filePath = QDir(m_directory).filePath(fileNameFor(baseURL, userID));
        // Reading and decoding years of entries takes a while: not on this thread.
        m_reading = AsyncLatch();
        settle(readInBackground(QPointer(this), m_accountGeneration, m_filePath, m_beforeRead));
    }
    if (wasReading != m_reading.has_value())
        Q_EMIT isReadingFileChanged();
}

struct SubscriptionFeedStore::FileRead {
    // There was a file (else nothing was read, and the feed starts empty).
    bool found = false;
    // It cannot be used: the account's feed is not saved, so the file stays as it is.
    bool refused = false;
    // The feed to publish (a refused file may still give its entries).
    std::optional<Snapshot> snapshot;
    // The older layout's authors waiting for their import.
    QList<SubscribedAuthor> legacyAuthors;
    // The older layout's members go from the file at once (nothing left to import).
    bool rewrite = false;
};

SubscriptionFeedStore::FileRead SubscriptionFeedStore::readFile(const QString &path)
{
    FileRead read;
    QFile file(path);
    if (!file.exists())
        return read;
    read.found = true;
    read.refused = true;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return read;
    // Bounded even when the file grows while it is read.
    const QByteArray bytes = file.read(file.size() + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes)
        return read;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return read;
    const QJsonObject object = document.object();
    Snapshot snapshot;
    try {
        snapshot = Snapshot::fromJson(object);
    } catch (const DecodingError &) {
        return read;
    }
    LegacySubscriptions legacy;
    try {
        legacy = LegacySubscriptions::fromJson(object);
    } catch (const DecodingError &) {
        read.snapshot = std::move(snapshot);
        return read;
    }

    read.refused = false;
    if (snapshot.subscriptionsMigrated != true) {
        read.legacyAuthors = legacy.authors.value_or(QList<SubscribedAuthor>{});
        // An id the file already holds wins, so every attempt sends the same one.
        if (!read.legacyAuthors.isEmpty() && !snapshot.subscriptionMigrationID)
            snapshot.subscriptionMigrationID = migrationIDFor(bytes);
    }
    snapshot.items.removeIf([](const SubscriptionFeedItem &item) {
        return !item.sourceID.startsWith(kQuestionPrefix) || item.kind == SubscriptionContentKind::Interview;
    });
    for (auto it = snapshot.updatedAt.begin(); it != snapshot.updatedAt.end();)
        it = it.key().startsWith(kQuestionPrefix) ? std::next(it) : snapshot.updatedAt.erase(it);
    read.rewrite = legacy.hadLegacyKeys && read.legacyAuthors.isEmpty();
    read.snapshot = std::move(snapshot);
    return read;
}

QCoro::Task<> SubscriptionFeedStore::readInBackground(QPointer<SubscriptionFeedStore> self, QUuid account,
                                                      QString path, std::function<void(const QString &)> beforeRead)
{
    auto reading = offThread([path, beforeRead = std::move(beforeRead)] {
        if (beforeRead)
            beforeRead(path);
        return readFile(path);
    });
    FileRead read = co_await std::move(reading);
    // The store may be gone, or bound to another account since.
    if (!self || self->m_accountGeneration != account)
        co_return;
    self->fileRead(std::move(read));
}

void SubscriptionFeedStore::fileRead(FileRead read)
{
    if (read.snapshot) {
        // The backend's authors may have come first; they are never in the file.
        read.snapshot->authors = m_snapshot.authors;
        if (!read.refused)
            m_legacyAuthors = read.legacyAuthors;
        setSnapshot(*read.snapshot);
        setHead(m_snapshot);
    }
    if (read.refused) {
        // The file stays as it is: nothing of this account writes it any more.
        m_filePath.clear();
        setStorageError(readFailedText());
        report(readFailedText());
    }
    AsyncLatch reading = *m_reading;
    m_reading.reset();
    if (read.rewrite)
        commit(m_snapshot, false);
    Q_EMIT isReadingFileChanged();
    reading.open();
    // What the reader asked for meanwhile builds on the feed just read.
    if (!m_readWhileReading.isEmpty())
        markRead(std::exchange(m_readWhileReading, {}));
    if (const std::optional<SearchRequest> request = std::exchange(m_searchAfterReading, std::nullopt))
        search(request->authors, request->kind, request->force);
}

// The one way a change reaches the feed: it becomes the newest state at once (the
// next change builds on it) and is published once its save succeeded. A failed save
// publishes nothing; when no other save is under way, the newest state falls back to
// the published one, so the change is as if never made.
void SubscriptionFeedStore::commit(const Snapshot &snapshot, bool completingMigration,
                                   std::function<void(bool)> done)
{
    // Nothing is saved before the file was read: it would lose what the file holds.
    if (m_filePath.isEmpty() || m_reading) {
        if (done)
            done(false);
        return;
    }
    setHead(snapshot);
    const quint64 sequence = ++m_saveSequence;
    m_pendingSaves.emplace(sequence, PendingSave{snapshot, std::move(done)});
    // While an older list waits for its import it stays in the file, with its
    // migration id, so that a failing import loses neither the list nor the feed.
    const QList<SubscribedAuthor> legacy = completingMigration ? QList<SubscribedAuthor>() : m_legacyAuthors;
    FeedFileWriter::Save save;
    save.sequence = sequence;
    save.path = m_filePath;
    save.items = snapshot.items;
    save.itemsRevision = m_headItemsRevision;
    save.rest = [snapshot, legacy] {
        QJsonObject object = membersBesideItems(snapshot);
        if (!legacy.isEmpty())
            object.insert("authors"_L1, FeedJson::objectArray(legacy));
        return object;
    };
    m_writer.save(std::move(save));
}

QCoro::Task<bool> SubscriptionFeedStore::save(Snapshot snapshot, bool completingMigration)
{
    AsyncLatch finished;
    const auto taken = std::make_shared<bool>(false);
    commit(snapshot, completingMigration, [finished, taken](bool ok) mutable {
        *taken = ok;
        finished.open();
    });
    co_await finished.wait();
    co_return *taken;
}

void SubscriptionFeedStore::saved(quint64 sequence, bool ok)
{
    // The save named and those it replaced before they were written.
    std::vector<PendingSave> ended;
    while (!m_pendingSaves.empty() && m_pendingSaves.begin()->first <= sequence) {
        ended.push_back(std::move(m_pendingSaves.begin()->second));
        m_pendingSaves.erase(m_pendingSaves.begin());
    }
    if (ended.empty())
        return; // of an account left since
    if (ok) {
        setSnapshot(ended.back().snapshot);
        setStorageError({});
    } else {
        if (m_pendingSaves.empty())
            setHead(m_snapshot);
        setStorageError(saveFailedText());
        report(saveFailedText());
    }
    for (PendingSave &pending : ended) {
        if (pending.done)
            pending.done(ok);
    }
}

void SubscriptionFeedStore::setHead(const Snapshot &snapshot)
{
    // Lists that share their data are the same list; any other gets a new revision,
    // and with it new JSON from the writer.
    if (snapshot.items.constData() != m_head.items.constData() || snapshot.items.size() != m_head.items.size())
        ++m_headItemsRevision;
    m_head = snapshot;
}

void SubscriptionFeedStore::flushSaves()
{
    m_writer.flush();
}

void SubscriptionFeedStore::setSnapshot(Snapshot snapshot)
{
    // Entries are replaced, never edited in place: another list is another revision.
    // (Comparing 20,000 entries one by one would cost more than the recount saves.)
    if (snapshot.items.constData() != m_snapshot.items.constData() || snapshot.items.size() != m_snapshot.items.size())
        ++m_itemsRevision;
    if (snapshot.authors != m_snapshot.authors)
        ++m_authorsRevision;
    if (snapshot.readIDs != m_snapshot.readIDs)
        ++m_readRevision;
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged();
    // Counted once the current work is done: a configure, a file read and a refresh
    // in one turn of the event loop cost one recount, not three.
    if (!m_unreadCountPending) {
        m_unreadCountPending = true;
        QMetaObject::invokeMethod(this, &SubscriptionFeedStore::publishUnreadCount, Qt::QueuedConnection);
    }
}

void SubscriptionFeedStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void SubscriptionFeedStore::setSearchProgress(const QString &text)
{
    if (m_searchProgress == text)
        return;
    m_searchProgress = text;
    Q_EMIT searchProgressChanged();
}

void SubscriptionFeedStore::setStorageError(const QString &text)
{
    if (m_storageError == text)
        return;
    m_storageError = text;
    Q_EMIT storageErrorChanged();
}

void SubscriptionFeedStore::setSyncing(bool syncing)
{
    if (m_isSyncing == syncing)
        return;
    m_isSyncing = syncing;
    Q_EMIT isSyncingSubscriptionsChanged();
}

void SubscriptionFeedStore::setUpdatingAuthorID(const QString &id)
{
    if (m_updatingAuthorID == id)
        return;
    m_updatingAuthorID = id;
    Q_EMIT updatingAuthorIDChanged();
}

void SubscriptionFeedStore::setSubscriptionError(const QString &text)
{
    if (m_subscriptionError == text)
        return;
    m_subscriptionError = text;
    Q_EMIT subscriptionErrorChanged();
}

// ---- read marks --------------------------------------------------------------------

int SubscriptionFeedStore::subscribedYear() const
{
    return ExaSearchQuery::yearContaining(now());
}

const QList<SubscriptionFeedItem> &SubscriptionFeedStore::subscribedItems() const
{
    const QList<qsizetype> &positions = subscribedPositions();
    if (m_subscribedItemsKey == m_itemsKey)
        return m_subscribedItems;
    const QList<SubscriptionFeedItem> &items = m_snapshot.items;
    if (positions.size() == items.size()) {
        m_subscribedItems = items; // every entry: the same list, shared
    } else {
        m_subscribedItems.clear();
        m_subscribedItems.reserve(positions.size());
        for (const qsizetype at : positions)
            m_subscribedItems.append(items.at(at));
    }
    m_subscribedItemsKey = m_itemsKey;
    return m_subscribedItems;
}

bool SubscriptionFeedStore::subscribedIDsDistinct() const
{
    subscribedPositions();
    return m_idCounts.size() == m_subscribedItemIDs.size();
}

const QList<qsizetype> &SubscriptionFeedStore::subscribedPositions() const
{
    const int year = subscribedYear();
    const auto key = std::make_tuple(m_itemsRevision, m_authorsRevision, year);
    if (m_itemsKey == key)
        return m_subscribedPositions;
    if (m_matchersRevision != m_authorsRevision) {
        m_matchers.clear();
        for (const SubscribedAuthor &author : m_snapshot.authors)
            m_matchers.append(AuthorMatcher(author));
        m_matchersRevision = m_authorsRevision;
    }
    // An answer replaces the entries of its own question; every other question's
    // entries are what they were, and so is their verdict.
    const std::pair<quint64, int> entriesKey{m_authorsRevision, year};
    if (m_questionEntriesKey != entriesKey) {
        m_questionEntries.clear();
        m_idCounts.clear();
        m_questionEntriesKey = entriesKey;
    }
    const auto countIDs = [this](const QuestionEntries &entries, int step) {
        for (const QString &id : entries.ids) {
            int &count = m_idCounts[id];
            count += step;
            if (count == 0)
                m_idCounts.remove(id);
        }
    };
    // Each entry's question, numbered in order of appearance: one lookup per entry.
    const QList<SubscriptionFeedItem> &items = m_snapshot.items;
    QHash<QString, int> questionNumbers;
    QList<QList<qsizetype>> questionPositions;
    QList<int> questionOf(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto number = questionNumbers.find(items.at(i).sourceID);
        if (number == questionNumbers.end()) {
            number = questionNumbers.insert(items.at(i).sourceID, int(questionPositions.size()));
            questionPositions.emplace_back();
        }
        questionPositions[*number].append(i);
        questionOf[i] = *number;
    }
    QHash<QString, QuestionEntries> questions;
    questions.reserve(questionNumbers.size());
    for (auto it = questionNumbers.cbegin(); it != questionNumbers.cend(); ++it) {
        const QList<qsizetype> &positions = questionPositions.at(it.value());
        const auto known = m_questionEntries.find(it.key());
        const bool same = known != m_questionEntries.end() && known->items.size() == positions.size()
                          && std::equal(positions.cbegin(), positions.cend(), known->items.cbegin(),
                                        [&items](qsizetype at, const SubscriptionFeedItem &item) {
                                            return items.at(at) == item;
                                        });
        if (same) {
            questions.insert(it.key(), std::move(*known));
            m_questionEntries.erase(known);
            continue;
        }
        if (known != m_questionEntries.end()) {
            countIDs(*known, -1);
            m_questionEntries.erase(known);
        }
        QuestionEntries entries;
        for (const qsizetype at : positions) {
            const SubscriptionFeedItem &item = items.at(at);
            const bool subscribed =
                item.contentYear() == std::optional<qint64>(year)
                && std::any_of(m_matchers.cbegin(), m_matchers.cend(),
                               [&item](const AuthorMatcher &matcher) { return item.matches(matcher); });
            entries.items.append(item);
            entries.subscribed.append(subscribed);
            // Building an id is not free; a read mark should only cost the lookups.
            if (subscribed)
                entries.ids.append(item.id());
        }
        countIDs(entries, +1);
        questions.insert(it.key(), std::move(entries));
    }
    // Questions no entry stands for any more.
    for (const QuestionEntries &gone : std::as_const(m_questionEntries))
        countIDs(gone, -1);
    m_questionEntries = std::move(questions);

    // Positions and ids only: copying every entry of a long feed would cost more than
    // all the rest.
    QList<const QuestionEntries *> entriesOf(questionPositions.size());
    for (auto it = questionNumbers.cbegin(); it != questionNumbers.cend(); ++it)
        entriesOf[it.value()] = &*m_questionEntries.constFind(it.key());
    QList<std::pair<qsizetype, qsizetype>> next(questionPositions.size()); // per question: next entry and id
    m_subscribedPositions.clear();
    m_subscribedItemIDs.clear();
    m_subscribedPositions.reserve(items.size());
    m_subscribedItemIDs.reserve(items.size());
    for (qsizetype at = 0; at < items.size(); ++at) {
        const int question = questionOf.at(at);
        const QuestionEntries &entries = *entriesOf.at(question);
        auto &[entry, id] = next[question];
        if (!entries.subscribed.at(entry++))
            continue;
        m_subscribedPositions.append(at);
        m_subscribedItemIDs.append(entries.ids.at(id++));
    }
    m_itemsKey = key;
    return m_subscribedPositions;
}

const QStringList &SubscriptionFeedStore::subscribedItemIDs() const
{
    subscribedPositions();
    return m_subscribedItemIDs;
}

int SubscriptionFeedStore::unreadCount() const
{
    const int year = subscribedYear();
    const auto key = std::make_tuple(m_itemsRevision, m_authorsRevision, m_readRevision, year);
    if (m_countKey == key)
        return m_unreadCount;
    subscribedPositions(); // brings the distinct ids up to date
    m_unreadCount = int(std::count_if(m_idCounts.keyBegin(), m_idCounts.keyEnd(),
                                      [this](const QString &id) { return !m_snapshot.readIDs.contains(id); }));
    m_countKey = key;
    return m_unreadCount;
}

void SubscriptionFeedStore::markRead(const QList<SubscriptionFeedItem> &items)
{
    if (m_reading) {
        m_readWhileReading.append(items);
        return;
    }
    Snapshot copy = m_head;
    for (const SubscriptionFeedItem &item : items)
        copy.readIDs.insert(item.id());
    commit(copy, false); // reported by commit itself
}

void SubscriptionFeedStore::publishUnreadCount()
{
    m_unreadCountPending = false;
    const int count = unreadCount();
    if (count == m_publishedUnreadCount)
        return;
    m_publishedUnreadCount = count;
    Q_EMIT unreadCountChanged();
}

void SubscriptionFeedStore::armNewYearTimer()
{
    const QDateTime current = now();
    const int year = ExaSearchQuery::yearContaining(current);
    const QDateTime newYear(QDate(year + 1, 1, 1), QTime(0, 0), FeedCalendar::zone());
    // At most a day at a time: a clock set forward (or a long sleep) is caught up daily.
    const qint64 wait = std::clamp<qint64>(current.msecsTo(newYear), 0, 24LL * 3600 * 1000);
    m_newYearTimer.start(int(wait));
}
