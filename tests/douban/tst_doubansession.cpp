// The session store against a real gnome-keyring and the application's web profile:
// start-up from the saved item, the state machine, the Cookie headers, sign-out, and
// keychain failures that must not bring a session back.
#include "DoubanTestSupport.h"
#include "TestSupport.h"
#include "douban/DoubanWebCookieStore.h"
#include "web/WebProfile.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;
using StateKind = DoubanConnectionState::Kind;

Q_DECLARE_METATYPE(DoubanConnectionState::Kind)

namespace {

QByteArray itemOf(const QList<StoredDoubanCookie> &records)
{
    return StoredDoubanCookie::encodeList(records);
}

bool hasWebCookie(DoubanWebCookieStore *store, const QByteArray &name, const QByteArray &value = {})
{
    const auto cookies = store->cookies();
    return std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie &cookie) {
        return cookie.name() == name && (value.isEmpty() || cookie.value() == value);
    });
}

// The mirror, one cookie a line, with the Secure flag; no values.
QString describe(const QList<QNetworkCookie> &cookies)
{
    QStringList lines;
    for (const auto &cookie : cookies)
        lines.append(QString::fromUtf8(cookie.name()) + u' ' + cookie.domain() + cookie.path()
                     + (cookie.isSecure() ? u" secure"_s : u" plain"_s));
    lines.sort();
    return lines.join(u'\n');
}

// The names in the Cookie header of the request for `path` at `host`; none when it
// did not arrive.
std::optional<QStringList> cookiesSentTo(const FakeHttpServer &server, const QString &host, const QString &path)
{
    const QList<RecordedRequest> requests = server.requests();
    const auto request = std::find_if(requests.begin(), requests.end(), [&](const RecordedRequest &r) {
        return r.path == path && r.host.startsWith(host);
    });
    if (request == requests.end())
        return std::nullopt;
    return DoubanCookies::cookieNames(QString::fromLatin1(request->header("Cookie")));
}

bool load(QWebEnginePage &page, const QUrl &url)
{
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    return loaded.wait(20000) && loaded.constFirst().constFirst().toBool();
}

// The cookies `page` sends with a plain http page of `host` that `server` answers.
std::optional<QStringList> cookiesSentOverPlainHttp(FakeHttpServer &server, QWebEnginePage &page, const QString &host)
{
    server.clearRequests();
    server.route("GET", u"/plain"_s, FakeResponse::html("<p>plain</p>"));
    if (!load(page, QUrl(u"http://"_s + host + u"/plain"_s)))
        return std::nullopt;
    return cookiesSentTo(server, host, u"/plain"_s);
}

// The fake server's https answers carry a certificate of its own.
void acceptFakeCertificates(QWebEnginePage &page)
{
    QObject::connect(&page, &QWebEnginePage::certificateError, &page, [](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError accepted = error;
        accepted.acceptCertificate();
    });
}

// What a script of the site's https page reads as document.cookie (the Secure cookies
// among them); none when the page did not answer.
std::optional<QString> documentCookieAt(const QUrl &url)
{
    QWebEnginePage page(WebProfile::shared());
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(u"<p>reads</p>"_s, url);
    if (!loaded.wait(20000))
        return std::nullopt;
    std::optional<QString> text;
    page.runJavaScript(u"document.cookie"_s, [&text](const QVariant &result) { text = result.toString(); });
    if (!QTest::qWaitFor([&] { return text.has_value(); }, 20000))
        return std::nullopt;
    return text;
}

// The names of the cookies the profile gives a script of the site's https page.
std::optional<QStringList> cookiesScriptsSeeAt(const QUrl &url)
{
    const auto text = documentCookieAt(url);
    if (!text)
        return std::nullopt;
    return DoubanCookies::cookieNames(*text);
}

// The value of `name` a script of the site's https page reads; an empty text when the
// cookie is not there, none when the page did not answer.
std::optional<QString> cookieValueScriptsSeeAt(const QUrl &url, const QString &name)
{
    const auto text = documentCookieAt(url);
    if (!text)
        return std::nullopt;
    for (const QString &piece : text->split(u';', Qt::SkipEmptyParts)) {
        const QString pair = piece.trimmed();
        if (pair.startsWith(name + u'='))
            return pair.mid(name.size() + 1);
    }
    return QString();
}

// The application's loop held busy while the site's page acts: `before` ms, then the
// page runs `script` (the engine goes on meanwhile), then `after` ms.
struct SiteWhileBusy {
    int before = 0;
    QString script;
    int after = 0;

    void run(QWebEnginePage &page) const
    {
        QThread::msleep(before);
        if (!script.isEmpty())
            page.runJavaScript(script);
        QThread::msleep(after);
    }
};

} // namespace

Q_DECLARE_METATYPE(SiteWhileBusy)

class TestDoubanSession : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void initTestCase()
    {
        // Pages of the web profile at any host name reach m_pages.
        QVERIFY(m_pages.listen());
        QVERIFY(m_pages.tunnelHttps());
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_pages.port()));
        QVERIFY(waker.wake());
    }
    void cleanupTestCase() { waker.reset(); }
    void init();
    void cleanup();

    void startupMatrix_data();
    void startupMatrix();
    void readRightAfterStart();
    void stateTable();
    void cookieHeaders();
    void acceptSavesAndDisconnectForgets();
    void restoreCopiesIntoWebProfile();
    void sessionTravelsOverHttpsOnly();
    void cookiesTheSiteSetsLaterTravelOverHttpsOnly_data();
    void cookiesTheSiteSetsLaterTravelOverHttpsOnly();
    void cookiesTheSiteClearsStayCleared_data();
    void cookiesTheSiteClearsStayCleared();
    void copiesKeepWhatTheSiteSetLast_data();
    void copiesKeepWhatTheSiteSetLast();
    void failedUpdateDoesNotReviveOtherAccount();
    void failedDeleteIsReportedAndRetried();
    void signOutDuringRestoreWins();

private:
    std::unique_ptr<DoubanSessionManager> makeManager(bool load);
    QByteArray storedItem();

    FakeHttpServer m_pages;
    WebProfileWaker waker;
    std::unique_ptr<DoubanFixture> f;
    std::shared_ptr<FailingKeychain> keychain;
    QList<DoubanConnectionState> notified;
};

void TestDoubanSession::init()
{
    f = std::make_unique<DoubanFixture>();
    QVERIFY(f->start());
    keychain = std::make_shared<FailingKeychain>(f->keychain->service, f->keychain->account);
    notified.clear();
}

void TestDoubanSession::cleanup()
{
    if (keychain) {
        keychain->failRemove = false;
        TestSupport::await(keychain->remove());
    }
    if (WebProfile::exists())
        WebProfile::shared()->cookieStore()->deleteAllCookies();
    f.reset();
}

std::unique_ptr<DoubanSessionManager> TestDoubanSession::makeManager(bool load)
{
    auto options = f->options();
    options.keychain = keychain;
    auto manager = std::make_unique<DoubanSessionManager>(load, options);
    manager->setOnStateChange([this](const DoubanConnectionState &state) { notified.append(state); });
    return manager;
}

QByteArray TestDoubanSession::storedItem()
{
    const auto read = TestSupport::await(DoubanCookieKeychain(keychain->service, keychain->account).loadData());
    return read.status == DoubanCookieKeychain::ReadResult::Status::Found ? read.data : QByteArray("<none>");
}

void TestDoubanSession::startupMatrix_data()
{
    const QDateTime now(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
    QTest::addColumn<QByteArray>("item"); // "<none>": no item
    QTest::addColumn<bool>("load");
    QTest::addColumn<StateKind>("state");
    QTest::addColumn<QDateTime>("expiry"); // invalid: none
    QTest::addColumn<int>("cookies");

    QTest::newRow("no item") << QByteArray("<none>") << true << StateKind::Disconnected << QDateTime() << 0;
    QTest::newRow("undecodable item") << QByteArray("not json") << true << StateKind::Expired << QDateTime() << 0;
    QTest::newRow("record lacking a key")
        << QByteArray(R"([{"name":"dbcl2","value":"1:x","domain":".douban.test","path":"/"}])") << true
        << StateKind::Expired << QDateTime() << 0;
    QTest::newRow("only dead cookies")
        << itemOf({makeRecord(u"dbcl2"_s, u"\"1:x\""_s, now.addSecs(-1)), makeRecord(u"ck"_s, u"c"_s, now)}) << true
        << StateKind::Expired << QDateTime() << 0;
    QTest::newRow("live cookies without dbcl2") << itemOf({makeRecord(u"ck"_s, u"c"_s)}) << true
                                                << StateKind::Expired << QDateTime() << 1;
    QTest::newRow("live dbcl2 with expiry")
        << itemOf({makeRecord(u"bid"_s, u"b"_s, now.addSecs(-1)), makeRecord(u"dbcl2"_s, u"\"1:x\""_s, now.addDays(30)),
                   makeRecord(u"ck"_s, u"c"_s)})
        << true << StateKind::Connected << now.addDays(30) << 2;
    QTest::newRow("live dbcl2 without expiry") << itemOf({makeRecord(u"dbcl2"_s, u"\"1:x\""_s)}) << true
                                               << StateKind::Connected << QDateTime() << 1;
    QTest::newRow("two dbcl2, first one reported")
        << itemOf({makeRecord(u"dbcl2"_s, u"a"_s, now.addDays(2)), makeRecord(u"dbcl2"_s, u"b"_s, now.addDays(9))})
        << true << StateKind::Connected << now.addDays(2) << 2;
    QTest::newRow("dead first dbcl2 is dropped before the expiry is read")
        << itemOf({makeRecord(u"dbcl2"_s, u"a"_s, now.addDays(-2)), makeRecord(u"dbcl2"_s, u"b"_s, now.addDays(9))})
        << true << StateKind::Connected << now.addDays(9) << 1;
    QTest::newRow("saved session not loaded") << itemOf({makeRecord(u"dbcl2"_s, u"\"1:x\""_s)}) << false
                                              << StateKind::Disconnected << QDateTime() << 0;
}

void TestDoubanSession::startupMatrix()
{
    QFETCH(QByteArray, item);
    QFETCH(bool, load);
    QFETCH(StateKind, state);
    QFETCH(QDateTime, expiry);
    QFETCH(int, cookies);

    if (item != "<none>")
        QVERIFY(TestSupport::await(keychain->save(item)));
    keychain->saves = 0;
    auto manager = makeManager(load);
    QCOMPARE(manager->state().kind, StateKind::Disconnected); // nothing is known before the keychain answers
    TestSupport::await(manager->ready());
    QVERIFY(manager->isReady());

    const auto expected = state == StateKind::Connected
                              ? DoubanConnectionState::connected(expiry.isValid() ? std::optional(expiry) : std::nullopt)
                              : DoubanConnectionState{state, std::nullopt};
    QCOMPARE(manager->state(), expected);
    QCOMPARE(manager->cookies().size(), cookies);
    // The restore reports its state once; a manager that does not load reports nothing.
    QCOMPARE(notified, load ? QList<DoubanConnectionState>{expected} : QList<DoubanConnectionState>{});
    // Starting never rewrites the item.
    QCOMPARE(storedItem(), item);
    QCOMPARE(keychain->saves, 0);
}

void TestDoubanSession::readRightAfterStart()
{
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"5:x\""_s), makeRecord(u"ck"_s, u"c"_s)}))));
    auto manager = makeManager(true);
    // A Douban read right after start waits for the restore instead of finding no session.
    auto read = [](DoubanSessionManager *m) -> QCoro::Task<std::optional<QString>> {
        co_await m->ready();
        co_return m->cookieHeader();
    };
    QCOMPARE(TestSupport::await(read(manager.get())), std::optional<QString>(u"dbcl2=\"5:x\"; ck=c"_s));
    QCOMPARE(manager->state().kind, StateKind::Connected);
}

void TestDoubanSession::stateTable()
{
    auto manager = makeManager(false);
    const auto connecting = DoubanConnectionState::connecting();
    const auto expired = DoubanConnectionState::expired();
    const auto disconnected = DoubanConnectionState::disconnected();
    QSignalSpy signal(manager.get(), &DoubanSessionManager::stateChanged);

    manager->markExpired(); // also from disconnected
    QCOMPARE(notified, (QList{expired}));
    manager->beginLogin();
    manager->beginLogin(); // reported again
    QCOMPARE(notified, (QList{expired, connecting, connecting}));
    manager->cancelLogin(); // nothing stored
    QCOMPARE(notified.constLast(), disconnected);
    manager->cancelLogin(); // not connecting: no call
    QCOMPARE(notified.size(), 4);
    QCOMPARE(signal.size(), 4);

    // accept() without a Douban "dbcl2" changes nothing.
    manager->accept({makeCookie("dbcl2", "1:x", u".example.test"_s), makeCookie("ck", "c")});
    manager->accept({makeCookie("dbcl2", "1:x", u".DOUBAN.TEST"_s)});
    QCOMPARE(notified.size(), 4);
    QVERIFY(manager->cookies().isEmpty());

    // A dead "dbcl2" is still a session to accept; it is then expired.
    const QDateTime soon = f->now.addSecs(60);
    manager->accept({makeCookie("ck", "c"), makeCookie("dbcl2", "\"1:x\"", u".douban.test"_s, soon),
                     makeCookie("other", "o", u".example.test"_s)});
    QCOMPARE(notified.constLast(), DoubanConnectionState::connected(soon));
    QCOMPARE(manager->cookies().size(), 2);
    manager->cancelLogin(); // connected: no call
    QCOMPARE(notified.size(), 5);

    manager->beginLogin();
    manager->cancelLogin(); // a live "dbcl2" is stored
    QCOMPARE(notified.constLast(), DoubanConnectionState::connected(soon));
    f->now = soon; // the "dbcl2" cookie dies
    manager->beginLogin();
    manager->cancelLogin();
    QCOMPARE(notified.constLast(), expired);

    manager->collectionIDs().insert(u"1"_s, u"2"_s);
    manager->disconnect();
    QCOMPARE(notified.constLast(), disconnected);
    QVERIFY(manager->cookies().isEmpty());
    QVERIFY(manager->collectionIDs().isEmpty());
    TestSupport::await(manager->keychainSettled());

    // Equality: dates count for connected only.
    QVERIFY(DoubanConnectionState::connected(std::nullopt) != DoubanConnectionState::connected(soon));
    QVERIFY(DoubanConnectionState::connected(soon) == DoubanConnectionState::connected(soon));
    QVERIFY((DoubanConnectionState{StateKind::Expired, soon}) == expired);
}

void TestDoubanSession::cookieHeaders()
{
    auto manager = makeManager(false);
    // Nothing stored: none, and the state stays.
    QCOMPARE(manager->cookieHeader(), std::nullopt);
    QCOMPARE(manager->cookieHeader(QUrl(u"http://book.douban.test/"_s), std::nullopt), std::nullopt);
    QVERIFY(notified.isEmpty());

    const QDateTime later = f->now.addDays(1);
    manager->accept({makeCookie("z", "1"), makeCookie("dbcl2", "\"7:x\"", u".douban.test"_s, later),
                     makeCookie("gone", "g", u".douban.test"_s, f->now.addSecs(-1)),
                     makeCookie("bk", "b", u"book.douban.test"_s), makeCookie("ck", "c")});
    notified.clear();
    QCOMPARE(manager->cookieHeader(), u"z=1; dbcl2=\"7:x\"; bk=b; ck=c"_s);
    QCOMPARE(manager->cookieHeader(QUrl(u"http://m.douban.test/rexxar/"_s), std::nullopt),
             u"z=1; dbcl2=\"7:x\"; ck=c"_s);
    QCOMPARE(manager->cookieHeader(QUrl(u"http://book.douban.test/"_s), QSet<QString>{u"bk"_s, u"dbcl2"_s}),
             u"dbcl2=\"7:x\"; bk=b"_s);
    QCOMPARE(manager->cookieHeader(QUrl(u"http://example.test/"_s), std::nullopt), std::nullopt);
    QVERIFY(notified.isEmpty());

    // The "dbcl2" cookie has died: no header, and the session is expired.
    f->now = later;
    QCOMPARE(manager->cookieHeader(), std::nullopt);
    QCOMPARE(notified, (QList{DoubanConnectionState::expired()}));
    QCOMPARE(manager->cookieHeader(QUrl(u"http://book.douban.test/"_s), std::nullopt), std::nullopt);
    QCOMPARE(notified.size(), 2);
    TestSupport::await(manager->keychainSettled());
}

void TestDoubanSession::acceptSavesAndDisconnectForgets()
{
    auto manager = makeManager(false);
    QSignalSpy failures(manager.get(), &DoubanSessionManager::keychainFailed);
    manager->accept({makeCookie("dbcl2", "\"8:x\""), makeCookie("ck", "c")});
    TestSupport::await(manager->keychainSettled());
    QCOMPARE(StoredDoubanCookie::decodeList(storedItem()), manager->cookies());

    // Someone else's cookie in the shared profile survives the sign-out; Douban's do not.
    auto *web = manager->webCookies();
    web->setCookie(makeCookie("dbcl2", "\"8:x\""));
    web->setCookie(makeCookie("keep", "k", u".example.test"_s));
    QTRY_VERIFY(hasWebCookie(web, "dbcl2") && hasWebCookie(web, "keep"));

    manager->disconnect();
    TestSupport::await(manager->keychainSettled());
    QCOMPARE(storedItem(), QByteArray("<none>"));
    QTRY_VERIFY(!hasWebCookie(web, "dbcl2"));
    QVERIFY(hasWebCookie(web, "keep"));
    QCOMPARE(failures.size(), 0);

    // The next start finds nothing.
    auto next = makeManager(true);
    TestSupport::await(next->ready());
    QCOMPARE(next->state().kind, StateKind::Disconnected);
}

void TestDoubanSession::restoreCopiesIntoWebProfile()
{
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"3:y\""_s), makeRecord(u"ck"_s, u"c"_s)}))));
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    QCOMPARE(manager->state().kind, StateKind::Connected);
    QTRY_VERIFY(hasWebCookie(manager->webCookies(), "dbcl2", "\"3:y\"") && hasWebCookie(manager->webCookies(), "ck"));
}

void TestDoubanSession::sessionTravelsOverHttpsOnly()
{
    // As Douban sets them: without the Secure flag.
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"4:s\""_s), makeRecord(u"ck"_s, u"c4"_s)}))));
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    auto *web = manager->webCookies();
    // A plain cookie that the profile sends over http: one of another site, since the
    // site's own go over https only, whoever sets them.
    QNetworkCookie marker("marker", "1");
    marker.setDomain(u".example.test"_s);
    marker.setPath(u"/"_s);
    WebProfile::shared()->cookieStore()->setCookie(marker);
    QTRY_VERIFY(hasWebCookie(web, "dbcl2", "\"4:s\"") && hasWebCookie(web, "ck") && hasWebCookie(web, "marker"));

    // The in-app browser follows a plain http link into the site, and one to the other.
    m_pages.clearRequests();
    m_pages.route("GET", u"/plain"_s, FakeResponse::html("<p>plain</p>"));
    QWebEnginePage page(WebProfile::shared());
    QVERIFY(load(page, QUrl(u"http://book.douban.test/plain"_s)));
    QVERIFY(load(page, QUrl(u"http://www.example.test/plain"_s)));
    const auto elsewhere = cookiesSentTo(m_pages, u"www.example.test"_s, u"/plain"_s);
    QVERIFY(elsewhere);
    QVERIFY2(elsewhere->contains(u"marker"_s), qPrintable(elsewhere->join(u',')));
    const auto sent = cookiesSentTo(m_pages, u"book.douban.test"_s, u"/plain"_s);
    QVERIFY(sent);
    QVERIFY2(!sent->contains(u"dbcl2"_s) && !sent->contains(u"ck"_s), qPrintable(sent->join(u',')));
}

void TestDoubanSession::cookiesTheSiteSetsLaterTravelOverHttpsOnly_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("application signed in") << true;
    // The reader signs in on the site itself, in the in-app browser.
    QTest::newRow("application signed out") << false;
}

void TestDoubanSession::cookiesTheSiteSetsLaterTravelOverHttpsOnly()
{
    QFETCH(bool, signedIn);
    const QByteArray saved = itemOf({makeRecord(u"dbcl2"_s, u"\"4:s\""_s), makeRecord(u"ck"_s, u"c4"_s)});
    if (signedIn)
        QVERIFY(TestSupport::await(keychain->save(saved)));
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    auto *web = manager->webCookies();
    if (signedIn)
        QTRY_VERIFY(hasWebCookie(web, "dbcl2", "\"4:s\"") && hasWebCookie(web, "ck", "c4"));
    QSignalSpy added(web, &DoubanWebCookieStore::cookieAdded);

    // A page of the site (over https there) sets or renews the session by script,
    // without the Secure flag; one cookie is the host's alone.
    QWebEnginePage site(WebProfile::shared());
    QSignalSpy siteLoaded(&site, &QWebEnginePage::loadFinished);
    site.setHtml(u"<script>document.cookie = 'dbcl2=\"4:t\"; domain=.douban.test; path=/';"
                 "document.cookie = 'ck=c5; domain=.douban.test; path=/';"
                 "document.cookie = 'll=108288; path=/';</script>"_s,
                 QUrl(u"https://www.douban.test/"_s));
    QVERIFY(siteLoaded.wait(20000));
    // A plain http page of the site sets more in its answer.
    m_pages.route("GET", u"/welcome"_s,
                  FakeResponse::html("<p>welcome</p>")
                      .withHeader("Set-Cookie", "bid=b5; Domain=.douban.test; Path=/")
                      .withHeader("Set-Cookie", "ap_v=1; Path=/"));
    QWebEnginePage page(WebProfile::shared());
    QVERIFY(load(page, QUrl(u"http://www.douban.test/welcome"_s)));

    // Each stays with the page's value, and with the Secure flag, once the store has
    // been told of it.
    const auto secure = [web](const QByteArray &name, const QByteArray &value) {
        const auto cookies = web->cookies();
        return std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie &cookie) {
            return cookie.name() == name && cookie.value() == value && cookie.isSecure();
        });
    };
    const bool madeSecure = QTest::qWaitFor(
        [&] {
            return secure("dbcl2", "\"4:t\"") && secure("ck", "c5") && secure("ll", "108288")
                   && secure("bid", "b5") && secure("ap_v", "1");
        },
        10000);

    // The in-app browser then follows a plain http link into the site.
    const auto sent = cookiesSentOverPlainHttp(m_pages, page, u"www.douban.test"_s);
    QVERIFY(sent);
    QVERIFY2(sent->isEmpty(), qPrintable(sent->join(u',')));
    QVERIFY2(madeSecure, qPrintable(describe(web->cookies())));

    // Once made Secure a cookie is left alone: nothing more comes. Each replaced the
    // plain one, a cookie of one host among them.
    const int reported = int(added.size());
    QTest::qWait(1000);
    QCOMPARE(int(added.size()), reported);
    QCOMPARE(describe(web->cookies()), u"ap_v www.douban.test/ secure\n"
                                       "bid .douban.test/ secure\n"
                                       "ck .douban.test/ secure\n"
                                       "dbcl2 .douban.test/ secure\n"
                                       "ll www.douban.test/ secure"_s);

    // The application's session goes on as it was, its keychain item unchanged: the
    // web profile's cookies never make the application's session.
    TestSupport::await(manager->keychainSettled());
    if (signedIn) {
        QCOMPARE(manager->state().kind, StateKind::Connected);
        QCOMPARE(manager->cookieHeader(), std::optional<QString>(u"dbcl2=\"4:s\"; ck=c4"_s));
        QCOMPARE(storedItem(), saved);
    } else {
        QCOMPARE(manager->state().kind, StateKind::Disconnected);
        QVERIFY(manager->cookies().isEmpty());
        QCOMPARE(storedItem(), QByteArray("<none>"));
    }
}

void TestDoubanSession::cookiesTheSiteClearsStayCleared_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("byScript"); // else by the answers' headers
    QTest::newRow("script, application signed in") << true << true;
    QTest::newRow("script, application signed out") << false << true;
    QTest::newRow("answer and redirect, application signed in") << true << false;
    QTest::newRow("answer and redirect, application signed out") << false << false;
}

void TestDoubanSession::cookiesTheSiteClearsStayCleared()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, byScript);
    if (signedIn)
        QVERIFY(TestSupport::await(
            keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"4:s\""_s), makeRecord(u"ck"_s, u"c4"_s)}))));
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    auto *web = manager->webCookies();
    if (signedIn)
        QTRY_VERIFY(hasWebCookie(web, "dbcl2") && hasWebCookie(web, "ck"));

    // The site sets three cookies without the Secure flag and clears two of them right
    // away, one by Max-Age and one by a date gone by.
    QWebEnginePage page(WebProfile::shared());
    if (byScript) {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(u"<p>site</p>"_s, QUrl(u"https://www.douban.test/"_s));
        QVERIFY(loaded.wait(20000));
        // The application is busy when the first cookie is reported: the engine applies
        // the rest of the script, the removals too, before the store hears of them.
        connect(web, &DoubanWebCookieStore::cookieAdded, web, [busy = true](const QNetworkCookie &) mutable {
            if (std::exchange(busy, false))
                QThread::msleep(500);
        });
        page.runJavaScript(u"document.cookie = 'kept=k1; domain=.douban.test; path=/';"
                           "document.cookie = 'gone=g1; domain=.douban.test; path=/';"
                           "document.cookie = 'lapsed=l1; path=/';"
                           "document.cookie = 'gone=; domain=.douban.test; path=/; max-age=0';"
                           "document.cookie = 'lapsed=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT';"_s);
    } else {
        // Over https, as the site answers: an answer over plain http cannot touch a
        // cookie that goes over https only. The clearing answer comes once the copies
        // with the flag are in.
        acceptFakeCertificates(page);
        m_pages.route("GET", u"/setting"_s,
                      FakeResponse::redirect("https://www.douban.test/cleared")
                          .withHeader("Set-Cookie", "kept=k1; Domain=.douban.test; Path=/")
                          .withHeader("Set-Cookie", "gone=g1; Domain=.douban.test; Path=/")
                          .withHeader("Set-Cookie", "lapsed=l1; Path=/"));
        m_pages.route("GET", u"/cleared"_s,
                      FakeResponse::html("<p>cleared</p>")
                          .withHeader("Set-Cookie", "gone=; Domain=.douban.test; Path=/; Max-Age=0")
                          .withHeader("Set-Cookie", "lapsed=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT")
                          .withDelay(300));
        m_pages.clearRequests();
        QVERIFY(load(page, QUrl(u"https://www.douban.test/setting"_s)));
        QCOMPARE(m_pages.requestCount("GET", u"/cleared"_s), 1);
    }

    // The one left goes over https only, as ever; the cleared ones never come back.
    QTRY_VERIFY_WITH_TIMEOUT(hasWebCookie(web, "kept", "k1"), 10000);
    QTest::qWait(1000);
    QVERIFY2(!hasWebCookie(web, "gone") && !hasWebCookie(web, "lapsed"), qPrintable(describe(web->cookies())));
    const auto cookies = web->cookies();
    const auto kept = std::find_if(cookies.begin(), cookies.end(),
                                   [](const QNetworkCookie &cookie) { return cookie.name() == "kept"; });
    QVERIFY(kept != cookies.end());
    QVERIFY2(kept->isSecure(), qPrintable(describe(cookies)));

    // What the profile itself holds: what a page of the site sees, and what goes with
    // a plain http request.
    const auto seen = cookiesScriptsSeeAt(QUrl(u"https://www.douban.test/"_s));
    QVERIFY(seen);
    QVERIFY2(seen->contains(u"kept"_s) && !seen->contains(u"gone"_s) && !seen->contains(u"lapsed"_s),
             qPrintable(seen->join(u',')));
    const auto sent = cookiesSentOverPlainHttp(m_pages, page, u"www.douban.test"_s);
    QVERIFY(sent);
    QVERIFY2(sent->isEmpty(), qPrintable(sent->join(u',')));
}

void TestDoubanSession::copiesKeepWhatTheSiteSetLast_data()
{
    // The site sets "v1"; the application is busy once right after the store hears of
    // it, and once while it hears of v1's removal. The site's page acts meanwhile (its
    // own timers would wait for the next whole second in a page nobody sees).
    QTest::addColumn<SiteWhileBusy>("afterFirst");
    QTest::addColumn<SiteWhileBusy>("onRemoval");
    QTest::addColumn<QByteArray>("last");
    // The copy of v1 would land over v2, and v2's own copy be dropped with it.
    QTest::newRow("renewed while the application is busy")
        << SiteWhileBusy{150, u"document.cookie = 'sess=v2; domain=.douban.test; path=/';"_s, 450}
        << SiteWhileBusy{} << QByteArray("v2");
    // The copy of v1 brings the cleared cookie back; taking it back would meet v3.
    QTest::newRow("cleared and set again while the application is busy")
        << SiteWhileBusy{50, u"document.cookie = 'sess=; domain=.douban.test; path=/; max-age=0';"_s, 250}
        << SiteWhileBusy{100, u"document.cookie = 'sess=v3; domain=.douban.test; path=/';"_s, 800}
        << QByteArray("v3");
}

void TestDoubanSession::copiesKeepWhatTheSiteSetLast()
{
    QFETCH(SiteWhileBusy, afterFirst);
    QFETCH(SiteWhileBusy, onRemoval);
    QFETCH(QByteArray, last);
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    auto *web = manager->webCookies();

    QWebEnginePage page(WebProfile::shared());
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(u"<p>site</p>"_s, QUrl(u"https://www.douban.test/"_s));
    QVERIFY(loaded.wait(20000));
    const auto isFirst = [](const QNetworkCookie &cookie) {
        return cookie.name() == "sess" && cookie.value() == "v1" && !cookie.isSecure();
    };
    // From the event after the report: the store has done with the report by then.
    connect(web, &DoubanWebCookieStore::cookieAdded, web, [&](const QNetworkCookie &cookie) {
        if (isFirst(cookie))
            QTimer::singleShot(0, web, [&] { afterFirst.run(page); });
    });
    connect(web, &DoubanWebCookieStore::cookieRemoved, web, [&](const QNetworkCookie &cookie) {
        if (isFirst(cookie))
            std::exchange(onRemoval, {}).run(page);
    });
    page.runJavaScript(u"document.cookie = 'sess=v1; domain=.douban.test; path=/';"_s);

    // The site's last value stays, with the Secure flag, in the mirror and in the profile.
    const auto holdsLast = [&] {
        const auto cookies = web->cookies();
        return std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie &cookie) {
            return cookie.name() == "sess" && cookie.value() == last && cookie.isSecure();
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(holdsLast(), qPrintable(describe(web->cookies())), 10000);
    QTest::qWait(1000);
    QVERIFY2(holdsLast(), qPrintable(describe(web->cookies())));
    QCOMPARE(cookieValueScriptsSeeAt(QUrl(u"https://www.douban.test/"_s), u"sess"_s),
             std::optional(QString::fromLatin1(last)));
    const auto sent = cookiesSentOverPlainHttp(m_pages, page, u"www.douban.test"_s);
    QVERIFY(sent);
    QVERIFY2(sent->isEmpty(), qPrintable(sent->join(u',')));
}

void TestDoubanSession::failedUpdateDoesNotReviveOtherAccount()
{
    // Account A's session is saved; signing in as B cannot write the keychain.
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"1:A\""_s)}))));
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    QSignalSpy failures(manager.get(), &DoubanSessionManager::keychainFailed);
    keychain->failSave = true;
    manager->accept({makeCookie("dbcl2", "\"2:B\"")});
    TestSupport::await(manager->keychainSettled());

    // B is signed in for this run, and told that it will not last.
    QCOMPARE(manager->state().kind, StateKind::Connected);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), DoubanSessionVault::saveFailedText());
    // A's item is gone, so the next start cannot bring A back.
    QCOMPARE(storedItem(), QByteArray("<none>"));
    auto next = makeManager(true);
    TestSupport::await(next->ready());
    QCOMPARE(next->state().kind, StateKind::Disconnected);
    QVERIFY(next->cookies().isEmpty());
}

void TestDoubanSession::failedDeleteIsReportedAndRetried()
{
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"1:A\""_s)}))));
    {
        auto manager = makeManager(true);
        TestSupport::await(manager->ready());
        QSignalSpy failures(manager.get(), &DoubanSessionManager::keychainFailed);
        keychain->failRemove = true;
        manager->disconnect();
        TestSupport::await(manager->keychainSettled());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), DoubanSessionVault::deleteFailedText());
        QVERIFY(storedItem() != "<none>"); // still there
    }

    // Still failing at the next start: the signed-out session is not restored.
    {
        auto manager = makeManager(true);
        QSignalSpy failures(manager.get(), &DoubanSessionManager::keychainFailed);
        TestSupport::await(manager->ready());
        QCOMPARE(manager->state().kind, StateKind::Disconnected);
        QVERIFY(manager->cookies().isEmpty());
        QCOMPARE(failures.size(), 1);
    }

    // Once the keychain works again, the delete goes through before anything is restored.
    keychain->failRemove = false;
    const int removesBefore = keychain->removes;
    auto manager = makeManager(true);
    TestSupport::await(manager->ready());
    QCOMPARE(keychain->removes, removesBefore + 1);
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
    QCOMPARE(storedItem(), QByteArray("<none>"));

    // A later sign-in is saved and restored as usual: the marker is gone.
    manager->accept({makeCookie("dbcl2", "\"2:B\"")});
    TestSupport::await(manager->keychainSettled());
    auto next = makeManager(true);
    TestSupport::await(next->ready());
    QCOMPARE(next->state().kind, StateKind::Connected);
    QCOMPARE(next->cookies().constFirst().value, u"\"2:B\""_s);
}

void TestDoubanSession::signOutDuringRestoreWins()
{
    QVERIFY(TestSupport::await(keychain->save(itemOf({makeRecord(u"dbcl2"_s, u"\"1:A\""_s)}))));
    auto manager = makeManager(true);
    auto pending = manager->ready(); // the restore is running
    manager->disconnect();
    TestSupport::await(std::move(pending));
    QCOMPARE(manager->state().kind, StateKind::Disconnected);
    QVERIFY(manager->cookies().isEmpty());
    TestSupport::await(manager->keychainSettled());
    QCOMPARE(storedItem(), QByteArray("<none>"));
}

QTEST_MAIN(TestDoubanSession)
#include "tst_doubansession.moc"
