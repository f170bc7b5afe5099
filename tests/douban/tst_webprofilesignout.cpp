// Signing out while the web profile has not applied the session's cookies yet (Qt
// holds cookie operations back until a page of the profile has loaded something):
// the session's own cookies are deleted by name, not only those the store reported.
// Its own executable: no page of the profile may have loaded before the sign-out.
#include "DoubanTestSupport.h"
#include "TestSupport.h"
#include "douban/DoubanWebCookieStore.h"
#include "web/WebProfile.h"

#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

class TestWebProfileSignOut : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void signOutDeletesTheSessionsOwnCookies()
    {
        DoubanFixture f;
        QVERIFY(f.start());
        QVERIFY(TestSupport::await(f.keychain->save(StoredDoubanCookie::encodeList(
            {makeRecord(u"dbcl2"_s, u"\"6:w\""_s), makeRecord(u"ck"_s, u"c6"_s)}))));
        auto options = f.options();
        options.webProfile = nullptr; // the application's own profile
        // Whatever the store reports later is no longer watched for.
        options.webPurgeWindow = std::chrono::milliseconds(1);
        DoubanSessionManager manager(true, options);
        TestSupport::await(manager.ready());
        WebProfile::shared(); // the copy is queued in the profile, not yet applied or reported
        QVERIFY(!manager.webCookies()->isLive());

        manager.disconnect();
        QTest::qWait(50);

        // A page loads: the profile applies what was queued, in order.
        WebProfileWaker waker;
        QVERIFY(waker.wake());
        QNetworkCookie marker("marker", "1");
        marker.setDomain(u".douban.test"_s);
        marker.setPath(u"/"_s);
        WebProfile::shared()->cookieStore()->setCookie(marker);
        const auto has = [&](const QByteArray &name) {
            const auto cookies = manager.webCookies()->cookies();
            return std::any_of(cookies.begin(), cookies.end(),
                               [&](const QNetworkCookie &cookie) { return cookie.name() == name; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(has("marker"), 20000);
        QVERIFY(!has("dbcl2"));
        QVERIFY(!has("ck"));

        TestSupport::await(manager.keychainSettled());
        WebProfile::shared()->cookieStore()->deleteAllCookies();
    }
};

QTEST_MAIN(TestWebProfileSignOut)
#include "tst_webprofilesignout.moc"
