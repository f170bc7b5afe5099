#pragma once

// A whole AppState on a temporary user-defaults file, the in-memory backend and
// recording fakes of its neighbours. Header-only: each test of the folder includes it.

#include "FakeBackend.h"
#include "TestSupport.h"
#include "state/AppState.h"
#include "core/AsyncLatch.h"
#include "core/SettingsFile.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <stdexcept>

namespace AppFixture {

using namespace Qt::StringLiterals;

// One log that every fake writes to, so that tests can check the order of calls.
using CallLog = std::shared_ptr<QStringList>;

class FakeStatusItem final : public ReadingStatusItemPort {
public:
    explicit FakeStatusItem(CallLog log) : m_log(std::move(log)) {}
    void attach(AppState *appState) override { attached = appState; m_log->append(u"status.attach"_s); }
    void ensureStatusItem() override { m_log->append(u"status.ensure"_s); }
    void update(const ReadingSession &session) override
    {
        updates.append(session);
        m_log->append(u"status.update"_s);
    }
    void startTimer() override { m_log->append(u"status.startTimer"_s); }
    void hide() override { m_log->append(u"status.hide"_s); }

    AppState *attached = nullptr;
    QList<ReadingSession> updates;

private:
    CallLog m_log;
};

class FakeReadingWindow final : public ReadingWindowPort {
public:
    explicit FakeReadingWindow(CallLog log) : m_log(std::move(log)) {}
    void attach(AppState *appState) override { attached = appState; m_log->append(u"window.attach"_s); }
    void show(const ReadingSession &session) override
    {
        shown.append(session);
        // The controller applies the close-button rule itself when it shows the window.
        closeButtonEnabled = !session.isRunning() && !session.isSaving;
        m_log->append(u"window.show"_s);
    }
    void finish() override { m_log->append(u"window.finish"_s); }
    void setCloseButtonEnabled(bool enabled) override
    {
        closeButtonEnabled = enabled;
        m_log->append(enabled ? u"window.closeOn"_s : u"window.closeOff"_s);
    }

    AppState *attached = nullptr;
    QList<ReadingSession> shown;
    std::optional<bool> closeButtonEnabled;

private:
    CallLog m_log;
};

// The Douban session as AppState sees it. Sign-ins resolve to `profile` (or fail once
// with `resolveFailure`); book reads return `book` (or fail with the next of
// `readFailures`). Every call is logged.
class FakeDoubanSession final : public DoubanSessionPort {
public:
    explicit FakeDoubanSession(CallLog log, DoubanSessionState initial) : current(initial), m_log(std::move(log))
    {
        profile.providerUserId = u"1001"_s;
        profile.profileURL = u"https://www.douban.com/people/1001/"_s;
        profile.name = u"豆友1001"_s;
        book.title = u"三体"_s;
        book.author = u"刘慈欣"_s;
        book.isbn = u"9787536692930"_s;
    }
    DoubanSessionState state() const override { return current; }
    void setOnStateChange(StateHandler handler) override { onStateChange = std::move(handler); }
    QCoro::Task<> ready() override
    {
        m_log->append(u"douban.ready"_s);
        co_return;
    }
    void disconnect() override
    {
        m_log->append(u"douban.disconnect"_s);
        change({});
    }
    void beginLogin() override
    {
        m_log->append(u"douban.beginLogin"_s);
        change({DoubanSessionState::Kind::Connecting, std::nullopt});
    }
    // What the manager does: only a connecting state returns to what the cookies give.
    void cancelLogin() override
    {
        m_log->append(u"douban.cancelLogin"_s);
        if (current.kind == DoubanSessionState::Kind::Connecting)
            change(signedIn ? DoubanSessionState::connected() : DoubanSessionState());
    }
    QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie> cookies, CancellationToken token) override
    {
        m_log->append(u"douban.resolveLogin"_s);
        resolvedCookies.append(cookies);
        token.throwIfCancelled();
        if (const std::exception_ptr failure = std::exchange(resolveFailure, nullptr))
            std::rethrow_exception(failure);
        signedIn = true;
        change(DoubanSessionState::connected());
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        DoubanAuthProfile result = profile;
        co_return result;
    }
    QCoro::Task<BookDetail> fetchBookDetail(QString subjectID, std::optional<QString> isbnHint,
                                            CancellationToken token) override
    {
        m_log->append(u"douban.fetchBookDetail(%1,%2)"_s.arg(subjectID, isbnHint.value_or(u"-"_s)));
        token.throwIfCancelled();
        if (!readFailures.isEmpty())
            std::rethrow_exception(readFailures.takeFirst());
        BookDetail result = book;
        co_return result;
    }
    QCoro::Task<DoubanBookLookup> lookupBook(QString isbn, CancellationToken token) override
    {
        m_log->append(u"douban.lookupBook(%1)"_s.arg(isbn));
        token.throwIfCancelled();
        if (!readFailures.isEmpty())
            std::rethrow_exception(readFailures.takeFirst());
        co_return DoubanBookLookup{lookupSubjectID, book};
    }
    QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                  CancellationToken token) override
    {
        m_log->append(u"douban.fetchAuthorWorks(%1,%2,%3)"_s.arg(personageID).arg(start).arg(count));
        const WorksSlice slice = co_await readWorks(start, count, token);
        AuthorWorksPage page;
        page.author = worksAuthor;
        page.total = slice.total;
        page.start = start;
        page.count = slice.returned;
        page.hasMore = slice.returned > 0 && start + slice.returned < slice.total;
        page.works = slice.works;
        co_return page;
    }
    QCoro::Task<DoubanWorksPage> fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                CancellationToken token) override
    {
        m_log->append(u"douban.fetchWorksPage(%1,%2,%3)"_s.arg(personageID).arg(start).arg(count));
        const WorksSlice slice = co_await readWorks(start, count, token);
        DoubanWorksPage page;
        page.total = slice.total;
        page.nextStart = start + slice.returned;
        page.hasMore = slice.returned > 0 && page.nextStart < slice.total;
        page.works = slice.works;
        co_return page;
    }

    QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString keyword, qint64 start, qint64 count,
                                                               CancellationToken token) override
    {
        m_log->append(u"douban.searchAuthors(%1,%2,%3)"_s.arg(keyword).arg(start).arg(count));
        if (searchGate) {
            const AsyncLatch gate = *searchGate;
            co_await gate.wait();
        }
        token.throwIfCancelled();
        if (!searchFailures.isEmpty())
            std::rethrow_exception(searchFailures.takeFirst());
        QList<DoubanAuthorSearchResult> hits = searchHits.value(keyword.trimmed());
        co_return hits;
    }

    // Douban's list of an author's work records as the works reads serve it: a record
    // without a value is one Douban returns but no work can be made of.
    void setWorks(const QList<std::optional<AuthorWork>> &records, std::optional<qint64> total = std::nullopt)
    {
        worksRecords = records;
        worksTotal = total.value_or(records.size());
    }

    // What the real manager does after it changed its state.
    void change(const DoubanSessionState &state)
    {
        current = state;
        if (onStateChange)
            onStateChange(current);
    }

    DoubanSessionState current;
    StateHandler onStateChange;
    DoubanAuthProfile profile;
    std::exception_ptr resolveFailure;
    QList<QList<QNetworkCookie>> resolvedCookies;
    bool signedIn = false;
    BookDetail book;
    QString lookupSubjectID = u"2567698"_s;
    QList<std::exception_ptr> readFailures;
    AuthorProfile worksAuthor;
    QList<std::optional<AuthorWork>> worksRecords;
    qint64 worksTotal = 0;
    // Each works read takes the next failure first, if any.
    QList<std::exception_ptr> worksFailures;
    // While set and closed, works reads wait for it.
    std::optional<AsyncLatch> worksGate;
    // The author hits per trimmed keyword; each search takes the next failure first.
    QHash<QString, QList<DoubanAuthorSearchResult>> searchHits;
    QList<std::exception_ptr> searchFailures;
    // While set and closed, searches wait for it.
    std::optional<AsyncLatch> searchGate;

private:
    struct WorksSlice {
        QList<AuthorWork> works;
        qint64 returned = 0;
        qint64 total = 0;
    };
    QCoro::Task<WorksSlice> readWorks(qint64 start, qint64 count, CancellationToken token)
    {
        if (worksGate) {
            const AsyncLatch gate = *worksGate;
            co_await gate.wait();
        }
        token.throwIfCancelled();
        if (!worksFailures.isEmpty())
            std::rethrow_exception(worksFailures.takeFirst());
        WorksSlice slice;
        slice.total = worksTotal;
        for (qint64 i = start; i < std::min<qint64>(start + count, worksRecords.size()); ++i) {
            ++slice.returned;
            if (worksRecords.at(i))
                slice.works.append(*worksRecords.at(i));
        }
        co_return slice;
    }

    CallLog m_log;
};

class FakeSubscriptionStore final : public SubscriptionStorePort {
public:
    explicit FakeSubscriptionStore(CallLog log) : m_log(std::move(log)) {}
    void attach(AccountScope *accountScope) override { scope = accountScope; }
    void configure(const QString &baseURL, const QString &userID) override
    {
        configured.append({baseURL, userID});
        m_log->append(u"feed.configure(%1)"_s.arg(userID));
    }
    void synchronizeSubscriptions() override
    {
        ++synchronizations;
        m_log->append(u"feed.synchronize"_s);
    }
    QObject *object() override { return nullptr; }

    AccountScope *scope = nullptr;
    QList<QPair<QString, QString>> configured;
    int synchronizations = 0;

private:
    CallLog m_log;
};

class FakeWindows final : public BrowserWindowPort, public DoubanBookWindowsPort, public AuthorSearchWindowPort {
public:
    explicit FakeWindows(CallLog log) : m_log(std::move(log)) {}
    void show(const QUrl &url, const std::optional<QString> &title) override
    {
        m_log->append(u"browser(%1,%2)"_s.arg(url.toString(), title.value_or(u"-"_s)));
    }
    void show(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title,
              AppState *appState) override
    {
        lastAppState = appState;
        m_log->append(u"book(%1,%2,%3)"_s.arg(subjectID, isbnHint.value_or(u"-"_s), title));
    }
    void show(const QString &initialQuery, AppState *appState) override
    {
        lastAppState = appState;
        m_log->append(u"authors(%1)"_s.arg(initialQuery));
    }

    AppState *lastAppState = nullptr;

private:
    CallLog m_log;
};

// Forwards one window role to the shared FakeWindows (AppState owns each port).
template<typename Port>
class WindowForwarder;

template<>
class WindowForwarder<BrowserWindowPort> final : public BrowserWindowPort {
public:
    explicit WindowForwarder(FakeWindows *target) : m_target(target) {}
    void show(const QUrl &url, const std::optional<QString> &title) override
    {
        static_cast<BrowserWindowPort *>(m_target)->show(url, title);
    }

private:
    FakeWindows *m_target;
};

template<>
class WindowForwarder<DoubanBookWindowsPort> final : public DoubanBookWindowsPort {
public:
    explicit WindowForwarder(FakeWindows *target) : m_target(target) {}
    void show(const QString &subjectID, const std::optional<QString> &isbnHint, const QString &title,
              AppState *appState) override
    {
        static_cast<DoubanBookWindowsPort *>(m_target)->show(subjectID, isbnHint, title, appState);
    }

private:
    FakeWindows *m_target;
};

template<>
class WindowForwarder<AuthorSearchWindowPort> final : public AuthorSearchWindowPort {
public:
    explicit WindowForwarder(FakeWindows *target) : m_target(target) {}
    void show(const QString &initialQuery, AppState *appState) override
    {
        static_cast<AuthorSearchWindowPort *>(m_target)->show(initialQuery, appState);
    }

private:
    FakeWindows *m_target;
};

// A clock the test moves by hand.
struct ManualClock {
    QDateTime current = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    void advance(double seconds) { current = current.addMSecs(qRound64(seconds * 1000)); }
};

inline AuthUser makeUser(const QString &providerUserId, const QString &name = u"读者"_s)
{
    AuthUser user;
    user.id = u"backend-"_s + providerUserId;
    user.providerUserId = providerUserId;
    user.name = name;
    return user;
}

inline UserBook makeBook(const QString &id, const QString &title, qint64 readingSeconds = 0, bool isRead = false)
{
    UserBook book;
    book.id = id;
    book.title = title;
    book.readingSeconds = readingSeconds;
    book.isRead = isRead;
    return book;
}

// The AppState under test with its surroundings. Every member lives as long as the
// harness; AppState owns the fakes, the harness keeps plain pointers to them.
class Harness {
public:
    struct Options {
        std::optional<QString> storedBaseURL; // none: the backend's address
        bool storeBaseURL = true;              // false: nothing under "apiBaseURL"
        std::chrono::milliseconds bannerDuration{5000};
        DoubanSessionState doubanState;
        // The transport of each Douban sign-in attempt; none: the application's.
        std::function<std::unique_ptr<DoubanLoginClient>()> loginClient;
        ServerAddresses servers{u"https://built-in.corvanta.test"_s, u"http://dev.corvanta.test:3000"_s};
        // The feed store in place of the recording fake (then `feed` stays null).
        std::function<std::unique_ptr<SubscriptionStorePort>(Harness &)> subscriptionStore;
        // The real reading neighbours in place of the recording fakes (whose pointers
        // then stay null).
        std::function<std::unique_ptr<ReadingStatusItemPort>()> makeStatusItem;
        std::function<std::unique_ptr<ReadingWindowPort>()> makeReadingWindow;
    };

    Harness() : Harness(Options{}) {}
    explicit Harness(Options options) { setUp(std::move(options)); }
    ~Harness()
    {
        // Answers still on their way from the local backend land first: a reply whose
        // manager goes away never resumes the coroutine awaiting it.
        QTest::qWait(50);
        state.reset();
        defaults.reset();
        // Closes the client's connections (also idle ones it opened ahead) and lets the
        // server see it: a socket still open when FakeHttpServer goes away calls back
        // into its destroyed members.
        network.reset();
        QTest::qWait(20);
    }

    // Writes user defaults before the state is built (e.g. a stored user).
    void build()
    {
        AppStateOptions options;
        options.defaults = defaults.get();
        options.network = network.get();
        options.servers = m_options.servers;
        options.clock = [clock = &clock] { return clock->current; };
        options.errorBannerDuration = m_options.bannerDuration;
        options.makeDoubanLoginClient = m_options.loginClient;

        auto statusItemPtr = std::make_unique<FakeStatusItem>(log);
        auto readingWindowPtr = std::make_unique<FakeReadingWindow>(log);
        auto doubanPtr = std::make_unique<FakeDoubanSession>(log, m_options.doubanState);
        auto feedPtr = std::make_unique<FakeSubscriptionStore>(log);
        statusItem = statusItemPtr.get();
        readingWindow = readingWindowPtr.get();
        douban = doubanPtr.get();
        feed = feedPtr.get();
        options.neighbours.readingStatusItem = std::move(statusItemPtr);
        options.neighbours.readingWindow = std::move(readingWindowPtr);
        if (m_options.makeStatusItem) {
            options.neighbours.readingStatusItem = m_options.makeStatusItem();
            statusItem = nullptr;
        }
        if (m_options.makeReadingWindow) {
            options.neighbours.readingWindow = m_options.makeReadingWindow();
            readingWindow = nullptr;
        }
        options.neighbours.doubanSession = std::move(doubanPtr);
        if (m_options.subscriptionStore) {
            feed = nullptr;
            options.neighbours.subscriptionStore = m_options.subscriptionStore(*this);
        } else {
            options.neighbours.subscriptionStore = std::move(feedPtr);
        }
        options.neighbours.browserWindow = std::make_unique<WindowForwarder<BrowserWindowPort>>(&windows);
        options.neighbours.doubanBookWindows = std::make_unique<WindowForwarder<DoubanBookWindowsPort>>(&windows);
        options.neighbours.authorSearchWindow = std::make_unique<WindowForwarder<AuthorSearchWindowPort>>(&windows);
        state = std::make_unique<AppState>(std::move(options));
    }

    // Signs a user in the way the sign-in does: the user record and the stored id.
    void signIn(const QString &providerUserId)
    {
        state->setAuthUser(makeUser(providerUserId));
        defaults->setValue(AppState::kProviderUserIDKey, providerUserId);
    }

    // Seeds the backend shelf of `user` with catalogue books; returns their ids.
    QStringList seedShelf(const QString &user, const QList<std::pair<QString, qint64>> &titlesAndSeconds)
    {
        QStringList ids;
        for (const auto &[title, seconds] : titlesAndSeconds) {
            const QString id = backend.addCatalogueBook(title);
            backend.putOnShelf(user, id, false, seconds);
            ids.append(id);
        }
        return ids;
    }

    QByteArray defaultsFile() const
    {
        QFile file(defaults->fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString bannerText() const
    {
        return state->activeErrorMessage() ? state->activeErrorMessage()->text : QString();
    }

    int requests(const QByteArray &method, const QString &path) const
    {
        return backend.server().requestCount(method, path);
    }

    // The newest request of `method` to `path`.
    RecordedRequest lastRequest(const QByteArray &method, const QString &path) const
    {
        const QList<RecordedRequest> all = backend.server().requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->method == method && it->path == path)
                return *it;
        }
        return {};
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();
    FakeBackend backend;
    ManualClock clock;
    CallLog log = std::make_shared<QStringList>();
    FakeWindows windows{log};
    FakeStatusItem *statusItem = nullptr;
    FakeReadingWindow *readingWindow = nullptr;
    FakeDoubanSession *douban = nullptr;
    FakeSubscriptionStore *feed = nullptr;
    std::unique_ptr<AppState> state;

private:
    void setUp(Options options)
    {
        m_options = std::move(options);
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        if (!backend.listen())
            throw std::runtime_error("the fake backend cannot listen");
        // The application's own format: its saves fail where the disk refuses them.
        defaults = std::make_unique<QSettings>(folder.filePath(u"defaults.ini"_s), SettingsFile::format());
        if (m_options.storeBaseURL)
            defaults->setValue(AppState::kAPIBaseURLKey,
                               m_options.storedBaseURL.value_or(backend.baseUrl().toString()));
    }

    Options m_options;
};

// How the backend answers the next save of reading time.
enum class SaveAnswer {
    Saved, // after 150 ms
    Fails, // status 503, "服务不可用"
    None,  // never
};

inline void answerNextReadingSave(FakeBackend &backend, SaveAnswer answer)
{
    switch (answer) {
    case SaveAnswer::Saved:
        backend.delayNext("PATCH", u"/api/userBook"_s, 150);
        break;
    case SaveAnswer::Fails:
        backend.failNext("PATCH", u"/api/userBook"_s, 503, u"服务不可用"_s);
        break;
    case SaveAnswer::None:
        backend.interceptNext("PATCH", u"/api/userBook"_s, FakeResponse::neverAnswer());
        break;
    }
}

// Ends the saves left without an answer (SaveAnswer::None), so that nothing awaits
// one past the test: a reply whose manager goes away never resumes its coroutine.
inline bool endUnansweredSaves(Harness &h)
{
    for (QNetworkReply *reply : h.network->findChildren<QNetworkReply *>())
        reply->abort();
    return QTest::qWaitFor([&h] { return !h.state->readingSession() || !h.state->readingSession()->isSaving; });
}

} // namespace AppFixture

Q_DECLARE_METATYPE(AppFixture::SaveAnswer)
