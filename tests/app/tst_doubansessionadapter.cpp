// The application's Douban session port over the real session manager: its state as
// AppState mirrors it, and the reads that need a session failing without one.

#include "../douban/LookupTestSupport.h"
#include "../state/AppStateFixture.h"
#include "authors/AuthorWorksView.h"
#include "app/DoubanSessionAdapter.h"
#include "douban/DoubanSessionError.h"
#include "douban/DoubanSessionManager.h"

#include <QTest>

using namespace AppFixture;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DoubanSessionState)

namespace {

// A manager with no saved session, on test hosts; nothing here reaches the network.
std::unique_ptr<DoubanSessionManager> makeManager(const QTemporaryDir &dir)
{
    DoubanSessionOptions options;
    options.hosts = DoubanHosts::testing();
    options.settingsFile = dir.filePath(u"douban.ini"_s);
    return std::make_unique<DoubanSessionManager>(false, options);
}

} // namespace

class TestDoubanSessionAdapter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsTheState_data()
    {
        QTest::addColumn<DoubanConnectionState>("manager");
        QTest::addColumn<DoubanSessionState>("mirrored");
        const QDateTime expiry(QDate(2031, 2, 3), QTime(4, 5), Qt::UTC);
        QTest::newRow("connected") << DoubanConnectionState::connected(expiry) << DoubanSessionState::connected(expiry);
        QTest::newRow("connected, no expiry") << DoubanConnectionState::connected(std::nullopt)
                                              << DoubanSessionState::connected();
        QTest::newRow("connecting") << DoubanConnectionState::connecting()
                                    << DoubanSessionState{DoubanSessionState::Kind::Connecting, std::nullopt};
        QTest::newRow("expired") << DoubanConnectionState::expired()
                                 << DoubanSessionState{DoubanSessionState::Kind::Expired, std::nullopt};
        QTest::newRow("disconnected") << DoubanConnectionState::disconnected() << DoubanSessionState();
    }

    void convertsTheState()
    {
        QFETCH(DoubanConnectionState, manager);
        QFETCH(DoubanSessionState, mirrored);
        QCOMPARE(DoubanSessionAdapter::convert(manager), mirrored);
    }

    void forwardsTheManagersChanges()
    {
        QTemporaryDir dir;
        DoubanSessionAdapter adapter(makeManager(dir));
        QList<DoubanSessionState> seen;
        adapter.setOnStateChange([&seen](const DoubanSessionState &state) { seen.append(state); });
        TestSupport::await(adapter.ready());

        adapter.beginLogin();
        QCOMPARE(adapter.state().kind, DoubanSessionState::Kind::Connecting);
        adapter.cancelLogin(); // no cookies stored: back to disconnected
        adapter.manager()->markExpired();
        QCOMPARE(seen, (QList<DoubanSessionState>{{DoubanSessionState::Kind::Connecting, std::nullopt},
                                                  {},
                                                  {DoubanSessionState::Kind::Expired, std::nullopt}}));

        // Cleared, the handler hears nothing more.
        adapter.setOnStateChange({});
        adapter.beginLogin();
        QCOMPARE(seen.size(), 3);
    }

    void readsWithoutASessionAskForASignIn()
    {
        QTemporaryDir dir;
        DoubanSessionAdapter adapter(makeManager(dir));
        QCOMPARE(sessionErrorKind(TestSupport::failureOf(adapter.fetchBookDetail(u"1007305"_s, std::nullopt, {}))),
                 DoubanSessionError::Kind::NotConnected);
        QCOMPARE(sessionErrorKind(TestSupport::failureOf(adapter.lookupBook(u"9787536692930"_s, {}))),
                 DoubanSessionError::Kind::NotConnected);
        // Cookies without the login cookie are no sign-in.
        QNetworkCookie bid("bid", "b-1");
        bid.setDomain(u".douban.test"_s);
        QCOMPARE(sessionErrorKind(TestSupport::failureOf(adapter.resolveLogin({bid}, {}))),
                 DoubanSessionError::Kind::NotConnected);
    }

    // AppState over the real manager: the sign-in shows as connecting and ends where
    // the stored cookies say.
    void appStateMirrorsTheRealManager()
    {
        QTemporaryDir dir;
        QSettings defaults(dir.filePath(u"defaults.ini"_s), QSettings::IniFormat);
        QNetworkAccessManager network;
        AppStateOptions options;
        options.defaults = &defaults;
        options.network = &network;
        options.neighbours.doubanSession = std::make_unique<DoubanSessionAdapter>(makeManager(dir));
        AppState state(std::move(options));
        QVERIFY(state.doubanSessionManager()->manager());
        QCOMPARE(state.doubanConnectionState(), DoubanSessionState());

        CancellationToken leaving;
        QCoro::Task<> waiting = state.loginWithDouban(leaving);
        QCOMPARE(state.doubanConnectionState().kind, DoubanSessionState::Kind::Connecting);
        leaving.cancel(); // the attempt closes from the event loop
        QTRY_COMPARE(state.doubanConnectionState(), DoubanSessionState());
        QVERIFY(!state.doubanLogin());
        QVERIFY(TestSupport::holds<CancelledError>(TestSupport::failureOf(std::move(waiting))));
    }

    // An author's works page over the real manager and the fake Douban sites: the
    // first page, then the next one from where Douban's records ended.
    void worksPageReadsThroughTheAdapter()
    {
        LookupFixture douban;
        QVERIFY(douban.start());
        douban.signIn();
        douban.server().route("GET", u"/rexxar/api/v2/elessar/subject/27000001/"_s,
                              FakeResponse::json(TestSupport::fixture(u"douban/fixtures/personage.json"_s)));
        douban.server().route("GET", u"/rexxar/api/v2/elessar/work_collections/8800/works"_s,
                              FakeResponse::json(TestSupport::fixture(u"douban/fixtures/works.json"_s)));
        QTemporaryDir dir;
        QSettings defaults(dir.filePath(u"defaults.ini"_s), QSettings::IniFormat);
        QNetworkAccessManager network;
        AppStateOptions options;
        options.defaults = &defaults;
        options.network = &network;
        options.neighbours.doubanSession = std::make_unique<DoubanSessionAdapter>(std::move(douban.manager));
        AppState state(std::move(options));
        CategoryGroup group;
        group.id = u"g1"_s;
        group.name = u"刘慈欣"_s;
        group.authorId = u"27000001"_s;
        AuthorWorksView view(&state, group);

        view.setViewActive(true);
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(!view.errorMessage());
        QCOMPARE(view.displayedName(), u"刘慈欣"_s);
        QCOMPARE(view.total(), 41);
        QCOMPARE(view.nextStart(), 6); // six records, whatever became of them
        QVERIFY(view.hasMore());
        const qsizetype shown = view.works().size();
        QVERIFY(shown > 0);

        TestSupport::await(view.load(false));
        QVERIFY(!view.errorMessage());
        const QList<RecordedRequest> requests = douban.server().requests();
        QVERIFY(requests.last().target.contains("start=6&count=20"));
        QCOMPARE(view.nextStart(), 12);
    }
};

QTEST_MAIN(TestDoubanSessionAdapter)
#include "tst_doubansessionadapter.moc"
