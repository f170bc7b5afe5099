/*
 * Exercises AppState from the outside: which server address and user id it resolves, what an
 * account change resets, when a failure reaches the banner, and what sign-out leaves in memory and
 * on disk. Most tests make a Harness, seed its settings or shelf, call build() to create the
 * state, then act and compare published values, signal counts and the order of log entries.
 * Whatever the start should see must be in place before build(). Two tests create AppState
 * directly from AppStateOptions, to control the settings file or to leave the neighbours out.
 */
#include "AppStateFixture.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>

using namespace AppFixture;
using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
const QString kInvalidAddress = u"API 地址无效，请在设置中检查"_s;
const char kVariable[] = "CORVANTA_API_BASE_URL";
} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row too. The variable outranks the stored
    // address, so a value left by the shell or by a row that failed half way would redirect later
    // tests.
    void init() { qunsetenv(kVariable); }
    void cleanup() { qunsetenv(kVariable); }

    // ---- configuration --------------------------------------------------------------

    void emptyEnvironmentAddressFailsEveryClient()
    {
        // A variable that is set but empty still counts as set: the address resolves to an empty
        // string instead of falling back to the stored one. Making a client then throws before a
        // request goes out.
        Harness h;
        h.build();
        qputenv(kVariable, QByteArray());
        QCOMPARE(h.state->apiBaseURL(), QString());

        QSignalSpy banner(h.state.get(), &AppState::activeErrorMessageChanged);
        const auto quiet = [&] { return h.state->makeClient(false); };
        // A quiet client throws too but leaves the banner alone, so its caller has to deal with
        // the failure; the reporting one below also shows the text.
        QVERIFY_THROWS_EXCEPTION(APIClientError, quiet());
        QCOMPARE(banner.count(), 0);

        try {
            h.state->makeClient(true);
            QFAIL("an empty address made a client");
        } catch (const APIClientError &error) {
            QCOMPARE(error.kind(), APIClientError::Kind::InvalidBaseURL);
            QCOMPARE(error.message(), kInvalidAddress);
        }
        QCOMPARE(h.bannerText(), kInvalidAddress);
        QCOMPARE(h.backend.server().requestCount(), 0);
    }

    // Optional columns keep an absent value apart from an empty one. storedAfterStart is what the
    // settings hold once the state exists, resolved is what apiBaseURL() returns. They differ
    // where the environment is set, since that value is used but not written back.
    void addressResolution_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QByteArray>>("environment");
        QTest::addColumn<QString>("storedAfterStart");
        QTest::addColumn<QString>("resolved");

        const QString builtIn = u"https://built-in.corvanta.test"_s;
        const QString dev = u"http://dev.corvanta.test:3000"_s;
        const std::optional<QString> none;
        const std::optional<QByteArray> unset;
        QTest::newRow("nothing stored") << none << unset << builtIn << builtIn;
        QTest::newRow("development address migrated") << std::optional(dev) << unset << builtIn << builtIn;
        QTest::newRow("own address kept") << std::optional(u"https://mine.test/base"_s) << unset
                                          << u"https://mine.test/base"_s << u"https://mine.test/base"_s;
        QTest::newRow("invalid text kept") << std::optional(u"not an address"_s) << unset << u"not an address"_s
                                           << u"not an address"_s;
        QTest::newRow("development migrated, environment wins")
            << std::optional(dev) << std::optional(QByteArray("http://env.test:9")) << builtIn
            << u"http://env.test:9"_s;
        QTest::newRow("environment untrimmed") << none << std::optional(QByteArray(" http://env.test ")) << builtIn
                                               << u" http://env.test "_s;
    }

    void addressResolution()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QByteArray>, environment);
        QFETCH(QString, storedAfterStart);
        QFETCH(QString, resolved);

        // Settings and environment are both filled ahead of build(), because the stored address is
        // migrated during the start.
        Harness::Options options;
        options.storeBaseURL = stored.has_value();
        options.storedBaseURL = stored;
        Harness h(options);
        if (environment)
            qputenv(kVariable, *environment);
        h.build();

        QCOMPARE(h.defaults->value(AppState::kAPIBaseURLKey).toString(), storedAfterStart);
        QCOMPARE(h.state->apiBaseURL(), resolved);
        QCOMPARE(h.state->property("apiBaseURL").toString(), resolved);
        // Read on every use: a later change of the environment is seen at once.
        qunsetenv(kVariable);
        QCOMPARE(h.state->apiBaseURL(), storedAfterStart);
        // With variable and key both gone, the last step of the order is reached: environment,
        // stored address, built-in address.
        h.defaults->remove(AppState::kAPIBaseURLKey);
        QCOMPARE(h.state->apiBaseURL(), u"https://built-in.corvanta.test"_s);
    }

    // The signed-in user's provider id comes before the id stored on its own, which serves while
    // nobody is signed in. The results are stored-id, then signed-in, then an empty string for a
    // user whose id is empty.
    void userIDResolution()
    {
        Harness h;
        h.defaults->setValue(AppState::kProviderUserIDKey, u"stored-id"_s);
        h.build();
        QCOMPARE(h.state->userID(), u"stored-id"_s);

        h.state->setAuthUser(makeUser(u"signed-in"_s));
        QCOMPARE(h.state->userID(), u"signed-in"_s);
        h.state->setAuthUser(makeUser(QString())); // an empty provider id is used as it is
        QCOMPARE(h.state->userID(), QString());

        h.state->logout();
        // The stored id has to go as well, or userID() could fall back to it and requests after
        // sign-out would still carry a user.
        QCOMPARE(h.state->userID(), QString());
        QVERIFY(!h.defaults->contains(AppState::kProviderUserIDKey));
    }

    // An empty expectedUserID means that no user is restored. The tolerant row has a snake-case
    // key and odd text in emailVerified, yet still yields p-7; broken JSON or an array yields no
    // user and the start goes on.
    void storedUserRestored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expectedUserID");

        QTest::newRow("valid") << QByteArray(R"({"providerUserId":"p-42","name":"林"})") << u"p-42"_s;
        QTest::newRow("tolerant fields") << QByteArray(R"({"provider_user_id":"p-7","emailVerified":"x"})")
                                         << u"p-7"_s;
        QTest::newRow("not JSON") << QByteArray("{broken") << QString();
        QTest::newRow("not an object") << QByteArray("[1,2]") << QString();
    }

    void storedUserRestored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expectedUserID);

        Harness h;
        h.defaults->setValue(AppState::kAuthUserKey, stored);
        h.build();

        QCOMPARE(h.state->authUser().has_value(), !expectedUserID.isEmpty());
        QCOMPARE(h.state->userID(), expectedUserID);
        // Nothing is repaired or removed.
        QCOMPARE(h.defaults->value(AppState::kAuthUserKey).toByteArray(), stored);
    }

    // ---- account switch ---------------------------------------------------------------

    void accountSwitchResetsOnlyOnNewProviderID_data()
    {
        // Signing out counts as a change from an id to none, while a new name under the same id
        // does not reset anything.
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<std::optional<QString>>("to");
        QTest::addColumn<bool>("resets");

        const std::optional<QString> none;
        QTest::newRow("same id, new name") << std::optional(u"a"_s) << std::optional(u"a"_s) << false;
        QTest::newRow("other id") << std::optional(u"a"_s) << std::optional(u"b"_s) << true;
        QTest::newRow("sign-out") << std::optional(u"a"_s) << none << true;
        QTest::newRow("none to none") << none << none << false;
    }

    void accountSwitchResetsOnlyOnNewProviderID()
    {
        QFETCH(std::optional<QString>, from);
        QFETCH(std::optional<QString>, to);
        QFETCH(bool, resets);

        Harness h;
        h.seedShelf(from.value_or(QString()), {{u"三体"_s, 10}});
        h.build();
        if (from)
            h.state->setAuthUser(makeUser(*from));
        TestSupport::await(h.state->loadBooks());
        QCOMPARE(h.state->books().size(), from ? 1 : 0);

        // A load in flight and a running reading session.
        h.backend.delayNext("GET", u"/api/book"_s, 300);
        // The task starts running at the call, before anything awaits it, so the loading flag is
        // up on the next line and the account changes while the answer is held back for 300 ms.
        auto pending = h.state->loadBooks();
        QVERIFY(h.state->isLoadingBooks());
        h.state->startReading(makeBook(u"x"_s, u"书"_s));
        h.log->clear();
        const QList<UserBook> before = h.state->books();

        QSignalSpy userChanged(h.state.get(), &AppState::authUserChanged);
        QSignalSpy accountChanged(h.state.get(), &AccountScope::accountChanged);
        if (to)
            h.state->setAuthUser(makeUser(*to, u"新名字"_s));
        else
            h.state->setAuthUser(std::nullopt);
        // authUserChanged fires for a change in the user's data, accountChanged only when the id
        // differs. From a to a with a new name gives 1 and 0; from none to none gives 0 and 0.
        QCOMPARE(userChanged.count(), (from || to) ? 1 : 0);
        QCOMPARE(accountChanged.count(), resets ? 1 : 0);

        if (resets) {
            QVERIFY(h.state->books().isEmpty());
            QVERIFY(!h.state->isLoadingBooks());
            QVERIFY(!h.state->readingSession());
            QCOMPARE(*h.log, (QStringList{u"status.hide"_s, u"window.finish"_s}));
        } else {
            QCOMPARE(h.state->books(), before);
            QVERIFY(h.state->isLoadingBooks());
            QVERIFY(h.state->readingSession());
            QVERIFY(h.log->isEmpty());
        }
        TestSupport::await(std::move(pending));
        QVERIFY(!h.state->isLoadingBooks());
        // After a reset the late answer belongs to the old user and must not fill the list, so it
        // stays empty. With the id unchanged the same answer is accepted and gives one book.
        QCOMPARE(h.state->books().size(), (!resets && from) ? 1 : 0);
    }

    // Users are compared by value: a second object with equal fields is no change.
    void assigningTheSameUserAnnouncesNothing()
    {
        Harness h;
        h.build();
        h.state->setAuthUser(makeUser(u"a"_s));
        QSignalSpy userChanged(h.state.get(), &AppState::authUserChanged);
        h.state->setAuthUser(makeUser(u"a"_s));
        QCOMPARE(userChanged.count(), 0);
    }

    // ---- clients and the stale-result guard ------------------------------------------

    void clientCarriesAddressAndUser()
    {
        Harness h;
        h.build();
        h.signIn(u"u-1"_s);
        const APIClient client = h.state->makeClient(false);
        QCOMPARE(client.baseURL(), h.backend.baseUrl());
        QCOMPARE(client.userID(), u"u-1"_s);
        QVERIFY(!client.hasErrorHandler());
        QVERIFY(h.state->makeClient(true).hasErrorHandler());
    }

    void reportingClientDropsStaleFailures_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << QString();
        QTest::newRow("other user") << u"user"_s;
        QTest::newRow("other server") << u"server"_s;
        QTest::newRow("sign-out") << u"logout"_s;
    }

    // A reporting client belongs to the user and server it was made for. If either has changed
    // when a request fails, the caller still gets the failure but the banner stays empty, so no
    // error appears from an account or server already left.
    void reportingClientDropsStaleFailures()
    {
        QFETCH(QString, change);
        Harness h;
        h.build();
        h.signIn(u"u-1"_s);
        const APIClient client = h.state->makeClient(true);

        if (change == "user"_L1)
            h.signIn(u"u-2"_s);
        else if (change == "server"_L1)
            h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        else if (change == "logout"_L1)
            h.state->logout();

        h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"服务器忙"_s);
        QVERIFY(failureOf(client.setRead(u"b"_s, true)));
        QCOMPARE(h.bannerText(), change.isEmpty() ? u"服务器忙"_s : QString());
    }

    // ---- error banner -----------------------------------------------------------------

    void bannerTrimsAndIgnoresBlankTexts()
    {
        // White space around a text is cut, and a text with nothing else in it is ignored: the
        // message on show keeps its id and no signal goes out. The ideographic space U+3000 counts
        // as white space too.
        Harness h;
        h.build();
        h.state->showAPIError(u"  出错了\n"_s);
        QCOMPARE(h.bannerText(), u"出错了"_s);
        const QUuid id = h.state->activeErrorMessage()->id;

        QSignalSpy changed(h.state.get(), &AppState::activeErrorMessageChanged);
        h.state->showAPIError(u" \n\t\u3000"_s);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h.state->activeErrorMessage()->id, id);

        // The same text again is a new message.
        h.state->showAPIError(u"出错了"_s);
        QCOMPARE(changed.count(), 1);
        QVERIFY(h.state->activeErrorMessage()->id != id);
    }

    void newerMessageLivesAFullPeriod()
    {
        // With a period of 400 ms, the first message appears at 0 and the second at 250. The check
        // at about 500 lies after the first one's end at 400 and before the second one's at 650,
        // so it fails if the second inherits the first one's timer.
        Harness::Options options;
        options.bannerDuration = std::chrono::milliseconds(400);
        Harness h(options);
        h.build();

        h.state->showAPIError(u"第一条"_s);
        QTest::qWait(250);
        h.state->showAPIError(u"第二条"_s);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        QTest::qWait(250); // the first message's period is over by now
        QCOMPARE(h.bannerText(), u"第二条"_s);

        QTRY_VERIFY_WITH_TIMEOUT(!h.state->activeErrorMessage(), 3000);
        // Timers may fire slightly early and the clock starts just after the message is shown,
        // hence 390 and not 400.
        QVERIFY(sinceSecond.elapsed() >= 390);
    }

    void oldTimerNeverHidesANewerMessage()
    {
        // Here a dismissal comes between the two. The first message would end at 400 ms; the
        // second appears at about 200, ends at 600 and is checked at about 500. Dismissing must
        // disarm the old timer, or it would take the second message away.
        Harness::Options options;
        options.bannerDuration = std::chrono::milliseconds(400);
        Harness h(options);
        h.build();

        h.state->showAPIError(u"第一条"_s);
        QTest::qWait(100);
        h.state->dismissAPIError();
        QVERIFY(!h.state->activeErrorMessage());
        QTest::qWait(100);
        h.state->showAPIError(u"第二条"_s);
        QTest::qWait(300); // past the first message's period
        QCOMPARE(h.bannerText(), u"第二条"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!h.state->activeErrorMessage(), 3000);
    }

    // ---- sign-out ---------------------------------------------------------------------

    void logoutEndsTheAccountState()
    {
        Harness::Options options;
        options.doubanState = DoubanSessionState::connected();
        Harness h(options);
        h.seedShelf(u"u-1"_s, {{u"活着"_s, 0}});
        h.build();
        h.signIn(u"u-1"_s);
        // Written by hand so that the removal checked below has something to remove.
        h.defaults->setValue(AppState::kAuthUserKey, QJsonDocument(makeUser(u"u-1"_s).toJson()).toJson());
        TestSupport::await(h.state->loadBooks());
        // Differs from the initial Recommendations, so the last check shows that sign-out leaves
        // the selection alone.
        h.state->setSelection(AppState::Destination::Statistics);
        h.state->startReading(h.state->books().first());
        h.log->clear();

        h.state->logout();

        // The order is part of the contract: the feed is configured for an empty user id first,
        // then the reading session is closed, and the douban session is disconnected last.
        QCOMPARE(*h.log, (QStringList{u"feed.configure()"_s, u"status.hide"_s, u"window.finish"_s,
                                      u"douban.disconnect"_s}));
        QCOMPARE(h.feed->configured.last(), qMakePair(h.backend.baseUrl().toString(), QString()));
        QVERIFY(!h.state->readingSession());
        QVERIFY(!h.state->authUser());
        QVERIFY(h.state->books().isEmpty());
        QCOMPARE(h.state->doubanConnectionState(), DoubanSessionState());
        QVERIFY(!h.defaults->contains(AppState::kAuthUserKey));
        QVERIFY(!h.defaults->contains(AppState::kProviderUserIDKey));
        QVERIFY(h.defaults->contains(AppState::kAPIBaseURLKey));
        QCOMPARE(h.state->selection(), AppState::Destination::Statistics);

        // Signed out already: the reading neighbours are told again all the same.
        h.log->clear();
        h.state->logout();
        QVERIFY(h.log->contains(u"status.hide"_s));
        QVERIFY(h.log->contains(u"window.finish"_s));
    }

    // On a full disk the sign-out holds for this run, and the reader hears that the
    // next start will be signed in again.
    void aSignOutTheDiskRefusesIsShown()
    {
        Harness h;
        h.build();
        h.signIn(u"u-1"_s);
        // The signed-in state has to be on disk before the limit applies; its bytes are the
        // baseline for the last comparison.
        QVERIFY(SettingsFile::save(*h.defaults));
        const QByteArray saved = h.defaultsFile();
        {
            const FileSizeLimit full{16}; // the disk is full: not even the lock file is made
            h.state->logout();
        }
        QVERIFY(!h.state->authUser());
        QCOMPARE(h.bannerText(), AppState::signOutNotSavedText());
        // Memory says signed out while the file keeps its earlier bytes, which is why the banner
        // has to tell the reader.
        QCOMPARE(h.defaultsFile(), saved);
    }

    // A start whose first save meets a full disk (a file-size limit): QSettings used to
    // cut the file short, the signed-in user with it, and the next start was signed
    // out. The file stays whole and the next start is still signed in.
    void aSaveTheDiskRefusesKeepsTheReaderSignedIn()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"Corvanta.conf"_s);
        const ServerAddresses servers{u"https://built-in.corvanta.test"_s, u"http://dev.corvanta.test:3000"_s};
        AuthUser user = makeUser(u"1001"_s, u"豆友1001"_s);
        user.email = u"reader@example.com"_s;
        user.avatar = u"https://img1.doubanio.com/icon/u1001-7.jpg"_s;
        {
            QSettings defaults(path, SettingsFile::format());
            // An address the start moves to the built-in one, saving the defaults.
            defaults.setValue(AppState::kAPIBaseURLKey, servers.development);
            defaults.setValue(AppState::kAuthUserKey, QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
            defaults.setValue(AppState::kProviderUserIDKey, user.providerUserId);
            QVERIFY(SettingsFile::save(defaults));
        }
        const auto fileBytes = [](const QString &name) {
            QFile file(name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray saved = fileBytes(path);
        // Past the lock file QSettings writes beside it, short of the user's end.
        const qsizetype limit = saved.indexOf("providerUserID") - 8;
        // indexOf() gives -1 when the key is missing, which makes the limit -9, so this check also
        // catches a file that lacks the expected key.
        QVERIFY(limit > 256);
        // Settings and network are passed by pointer and belong to the caller, so both must
        // outlive the state. Where this is used, the state is declared last and therefore
        // destroyed first.
        const auto start = [&servers](QSettings &defaults, QNetworkAccessManager &network) {
            AppStateOptions options;
            options.defaults = &defaults;
            options.network = &network;
            options.servers = servers;
            return std::make_unique<AppState>(std::move(options));
        };
        QNetworkAccessManager network;
        {
            QSettings defaults(path, SettingsFile::format());
            const FileSizeLimit full{rlim_t(limit)};
            const auto state = start(defaults, network);
            QCOMPARE(state->authUser(), user);
            QCOMPARE(state->apiBaseURL(), servers.builtIn);
            defaults.sync(); // as QSettings does by itself later
        }
        QCOMPARE(fileBytes(path), saved);

        // The next start; a copy, since this process keeps what it read of a file.
        const QString next = folder.filePath(u"next/Corvanta.conf"_s);
        QVERIFY(QDir().mkpath(folder.filePath(u"next"_s)));
        QVERIFY(QFile::copy(path, next));
        QSettings defaults(next, SettingsFile::format());
        // The copy still names the development address, because the refused save changed nothing.
        // This start moves it again, with no limit in force.
        const auto state = start(defaults, network);
        QCOMPARE(state->authUser(), user);
    }

    // ---- construction and neighbours ------------------------------------------------

    void constructionWiresTheNeighbours()
    {
        Harness::Options options;
        const QDateTime expiry(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
        options.doubanState = DoubanSessionState::connected(expiry);
        Harness h(options);
        h.defaults->setValue(AppState::kAuthUserKey, QByteArray(R"({"providerUserId":"p-1"})"));
        h.build();

        QCOMPARE(h.statusItem->attached, h.state.get());
        QCOMPARE(h.readingWindow->attached, h.state.get());
        QCOMPARE(h.state->doubanConnectionState(), DoubanSessionState::connected(expiry));
        // Exactly one pair: construction configures the feed once, with the restored user already
        // known. Configuring it before the user is read would show an empty id here.
        QCOMPARE(h.feed->configured, (QList<QPair<QString, QString>>{{h.backend.baseUrl().toString(), u"p-1"_s}}));

        QCOMPARE(h.state->selection(), AppState::Destination::Recommendations);
        QVERIFY(h.state->books().isEmpty());
        QVERIFY(!h.state->isLoadingBooks());
        QVERIFY(!h.state->activeErrorMessage());
        QVERIFY(!h.state->doubanLogin());
        QVERIFY(!h.state->readingSession());
        QCOMPARE(h.state->authorCollectionRevision(), 0);

        // The session manager's state is mirrored, announced once per change.
        QSignalSpy stateChanged(h.state.get(), &AppState::doubanConnectionStateChanged);
        h.douban->change({DoubanSessionState::Kind::Expired, std::nullopt});
        // Repeating the same state is not announced, so the count stays at 1.
        h.douban->change({DoubanSessionState::Kind::Expired, std::nullopt});
        QCOMPARE(stateChanged.count(), 1);
        QCOMPARE(h.state->doubanConnectionState().kind, DoubanSessionState::Kind::Expired);

        // The feed store reports through the state's account scope: its failures
        // reach the banner.
        QCOMPARE(h.feed->scope, static_cast<AccountScope *>(h.state.get()));
        h.feed->scope->showAPIError(u"无法写入订阅文件"_s);
        QCOMPARE(h.bannerText(), u"无法写入订阅文件"_s);
    }

    void sharedWindowsReceiveTheState()
    {
        Harness h;
        h.build();
        h.state->showWebPage(QUrl(u"https://book.douban.com/"_s));
        h.state->showDoubanBook(u"1007305"_s, u"9787536692930"_s, u"三体"_s);
        QCOMPARE(h.windows.lastAppState, h.state.get());
        // Cleared so that the author search has to hand over the state itself; the pointer left by
        // the calls above would hide a missing one.
        h.windows.lastAppState = nullptr;
        h.state->showAuthorSearch(u"刘慈欣"_s);
        QCOMPARE(h.windows.lastAppState, h.state.get());
        QCOMPARE(h.log->mid(h.log->size() - 3),
                 (QStringList{u"browser(https://book.douban.com/,-)"_s, u"book(1007305,9787536692930,三体)"_s,
                              u"authors(刘慈欣)"_s}));
    }

    void runsWithStandIns()
    {
        // Only settings and network are supplied. The state must then provide its own stores,
        // write the installed built-in address into the empty settings, and still accept reading,
        // web page and sign-out calls with no windows given.
        QTemporaryDir folder;
        QSettings defaults(folder.filePath(u"d.ini"_s), QSettings::IniFormat);
        QNetworkAccessManager network;
        AppStateOptions options;
        options.defaults = &defaults;
        options.network = &network;
        AppState state(std::move(options));
        QCOMPARE(defaults.value(AppState::kAPIBaseURLKey).toString(), ServerAddresses::installed().builtIn);
        QVERIFY(state.recommendationsStore());
        QVERIFY(state.subscriptionStore());
        QCOMPARE(state.doubanConnectionState(), DoubanSessionState());
        state.startReading(makeBook(u"b"_s, u"书"_s));
        state.showWebPage(QUrl(u"https://example.test"_s));
        state.logout();
        QVERIFY(!state.readingSession());
    }

    void publishedValuesChangeOnlyOnChange()
    {
        Harness h;
        h.build();
        // The selection starts at Recommendations, so setting that is no change; Shelf is the
        // first, Shelf again is none and nullopt is the second. The revision goes from 0 to 0 and
        // then to 1, one change.
        QSignalSpy selection(h.state.get(), &AppState::selectionChanged);
        QSignalSpy revision(h.state.get(), &AppState::authorCollectionRevisionChanged);
        h.state->setSelection(AppState::Destination::Recommendations);
        h.state->setSelection(AppState::Destination::Shelf);
        h.state->setSelection(AppState::Destination::Shelf);
        h.state->setSelection(std::nullopt);
        h.state->setAuthorCollectionRevision(0);
        h.state->setAuthorCollectionRevision(1);
        QCOMPARE(selection.count(), 2);
        QCOMPARE(revision.count(), 1);
        // setProperty() returns true only for a declared, writable property; a misspelt name would
        // add a dynamic property and return false.
        QVERIFY(h.state->setProperty("authorCollectionRevision", 2));
        QCOMPARE(h.state->authorCollectionRevision(), 2);
        QCOMPARE(h.state->property("isLoadingBooks").toBool(), false);
    }

    void destinationRawValues()
    {
        // Matched by position with allDestinations(), so adding or reordering a destination means
        // changing this list too. The lookup back is case-sensitive and gives no value for an
        // unknown or empty text.
        const QStringList raw{u"recommendations"_s, u"shelf"_s,      u"authors"_s, u"subscriptions"_s,
                              u"category"_s,        u"statistics"_s, u"settings"_s};
        const QList<AppState::Destination> all = AppState::allDestinations();
        QCOMPARE(all.size(), raw.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(AppState::rawValue(all.at(i)), raw.at(i));
            QCOMPARE(AppState::destinationFromRawValue(raw.at(i)), all.at(i));
        }
        QVERIFY(!AppState::destinationFromRawValue(u"Shelf"_s));
        QVERIFY(!AppState::destinationFromRawValue(QString()));
    }
};

// Runs on a QCoreApplication: no display is needed, yet timers and network replies have an event
// loop. The moc include is there because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
