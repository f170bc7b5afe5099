// The recommendations page offscreen on a real store (fake Douban site, cache folder
// of its own) inside an AppState whose windows are recorded: what it shows for each
// store state, what clicks open, the update-time popover and leaving mid-refresh.
#include "../state/AppStateFixture.h"
#include "FakeHttpServer.h"
#include "HomePageFixtures.h"
#include "recommendations/RecommendationCard.h"
#include "recommendations/RecommendationsStore.h"
#include "recommendations/RecommendationsView.h"
#include "ui/TextPopover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QNetworkProxy>
#include <QTest>
#include <QToolBar>

using namespace Qt::StringLiterals;
using namespace HomePageFixtures;
using Content = RecommendationsView::MainContent;

// Lets the enum travel through the test-data columns, which store values by their meta type.
Q_DECLARE_METATYPE(Content)

namespace {

DoubanHomeItem entry(const QString &id, const QString &title, const QString &url)
{
    DoubanHomeItem item;
    item.id = id;
    item.title = title;
    item.url = QUrl(url);
    return item;
}

// The fetch time is the present, so without issues the store finds the snapshot fresh and showing
// the page sends no request; with issues it is read again. The first book has id 100 and title 书0,
// the first activity and article have number 0, which is what the click test looks for.
DoubanHomeSnapshot snapshotWith(int books, int activities = 2, int articles = 2, QStringList issues = {})
{
    DoubanHomeSnapshot snapshot;
    for (int i = 0; i < books; ++i)
        snapshot.books << entry(QString::number(100 + i), u"书%1"_s.arg(i),
                                u"https://book.douban.test/subject/%1/"_s.arg(100 + i));
    for (int i = 0; i < activities; ++i)
        snapshot.activities << entry(u"www.douban.test/event/%1/"_s.arg(i), u"活动%1"_s.arg(i),
                                     u"https://www.douban.test/event/%1/"_s.arg(i));
    for (int i = 0; i < articles; ++i)
        snapshot.articles << entry(u"book.douban.test/review/%1/"_s.arg(i), u"资讯%1"_s.arg(i),
                                   u"https://book.douban.test/review/%1/"_s.arg(i));
    snapshot.issues = std::move(issues);
    snapshot.fetchedAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

// Sends the events straight to the widget, so no real pointer is needed and the effect can be
// checked on the next line. The position is in the widget's own coordinates and is used only for
// entering.
void hover(QWidget *widget, bool inside, QPointF at = QPointF(5, 5))
{
    if (inside) {
        QEnterEvent enter(at, widget->mapToGlobal(at), widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class TestRecommendationsView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mainContent_data();
    void mainContent();
    void bookCount_data();
    void bookCount();
    void noticesAndEmptySections();
    void clicksOpenWindows();
    void refreshDimsAndEnds();
    void updateTimePopover();
    void toolbarRow();
    void leavingDuringRefresh();
    void minimizingIsNoLeaving_data();
    void minimizingIsNoLeaving();
    void cardHoverAndEmptyPart();
    void cardsLineUpWithTheirHeaders();
    void theOpenPopoverFollowsAFinishedRefresh();

private:
    void makeStore(std::optional<DoubanHomeSnapshot> cached, int timeoutMs = 5000);
    std::unique_ptr<RecommendationsView> makeView();
    // Puts the page's toolbar row into a window toolbar, as the main window does.
    QToolBar *placeToolbarRow(RecommendationsView *view);
    // Keeps just the log lines for opened browser and book windows, in the order they were opened,
    // so other AppState activity does not disturb the comparison.
    QStringList windowCalls() const
    {
        QStringList calls;
        for (const QString &line : *m_harness->log)
            if (line.startsWith(u"browser("_s) || line.startsWith(u"book("_s))
                calls << line;
        return calls;
    }

    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppFixture::Harness> m_harness;
    std::unique_ptr<RecommendationsStore> m_store;
    // Owns the toolbar row once placeToolbarRow() has put it in; replacing the toolbar deletes the
    // row it held.
    std::unique_ptr<QToolBar> m_toolbar;
};

// No route is set here, so in a test that adds none any read of the site fails.
void TestRecommendationsView::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    m_dir = std::make_unique<QTemporaryDir>();
    m_harness = std::make_unique<AppFixture::Harness>();
    m_harness->build();
}

// Runs after the test function has returned, so its local pages are already gone. The store is
// destroyed before the server it talks to, and m_dir stays until the next init() replaces it.
void TestRecommendationsView::cleanup()
{
    m_toolbar.reset();
    m_store.reset();
    m_harness.reset();
    m_server.reset();
}

// The file is written and closed before the store is built, because the store reads it in its
// constructor. Passing nullopt writes nothing but does not delete a file from an earlier call
// either.
void TestRecommendationsView::makeStore(std::optional<DoubanHomeSnapshot> cached, int timeoutMs)
{
    if (cached) {
        QFile file(m_dir->filePath(u"douban-home-v1.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cached->encode());
    }
    RecommendationsStore::Options options{DoubanHomeClient(DoubanHosts::testing()), m_dir->path(), {}};
    options.client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server->port()));
    options.client.setTimeout(std::chrono::milliseconds(timeoutMs));
    m_store = std::make_unique<RecommendationsStore>(std::move(options));
}

// Showing the page starts its own load when the snapshot is missing, stale or incomplete, so the
// store may already be loading when this returns. makeStore() has to come first.
std::unique_ptr<RecommendationsView> TestRecommendationsView::makeView()
{
    auto view = std::make_unique<RecommendationsView>(m_harness->state.get(), m_store.get());
    view->resize(1000, 900);
    view->show();
    return view;
}

// addWidget() hands the row over to the toolbar, which from then on decides how long it lives, not
// the page.
QToolBar *TestRecommendationsView::placeToolbarRow(RecommendationsView *view)
{
    m_toolbar = std::make_unique<QToolBar>();
    for (QWidget *item : view->toolbarWidgets())
        m_toolbar->addWidget(item);
    m_toolbar->resize(900, 52);
    m_toolbar->show();
    return m_toolbar.get();
}

// whileLoading is what the page shows right after it appears, after is what it shows once the
// store is idle. The 200 ms delay keeps the first state alive long enough to be seen.
void TestRecommendationsView::mainContent_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<Content>("whileLoading");
    QTest::addColumn<Content>("after");
    QTest::addColumn<QString>("description");

    const QByteArray page = fullPage().toUtf8();
    QTest::newRow("first start, read succeeds")
        << false << FakeResponse::html(page).withDelay(200) << Content::Loading << Content::Sections << QString();
    // A page without any section makes the store report an error, and with no snapshot to fall
    // back on that message becomes the panel's description.
    QTest::newRow("first start, read fails")
        << false << FakeResponse::html("<html></html>").withDelay(200) << Content::Loading << Content::Failure
        << u"暂时无法读取豆瓣推荐，请稍后刷新，或打开豆瓣首页查看。"_s;
    // Nothing is loaded, so both states are the same and the routed answer goes unused.
    QTest::newRow("fresh cache") << true << FakeResponse::html(page) << Content::Sections << Content::Sections
                                 << QString();
}

void TestRecommendationsView::mainContent()
{
    QFETCH(bool, cached);
    QFETCH(FakeResponse, answer);
    QFETCH(Content, whileLoading);
    QFETCH(Content, after);
    QFETCH(QString, description);
    m_server->route("GET", u"/"_s, answer);
    makeStore(cached ? std::optional(snapshotWith(3)) : std::nullopt);

    // Before the page's own load: no snapshot and nothing running is the failure panel.
    RecommendationsView hidden(m_harness->state.get(), m_store.get());
    QCOMPARE(hidden.mainContent(), cached ? Content::Sections : Content::Failure);
    if (!cached)
        QCOMPARE(hidden.failureDescription(), u"请刷新重试。"_s);

    auto view = makeView();
    // Read without returning to the event loop, so the answer cannot have arrived yet.
    QCOMPARE(view->mainContent(), whileLoading);
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(view->mainContent(), after);
    QCOMPARE(m_server->requestCount(), cached ? 0 : 1);
    if (after == Content::Failure) {
        QCOMPARE(view->failureDescription(), description);
        // Asks relative to the page, so the result depends on the panel being chosen and not on
        // the window system.
        QVERIFY(view->reloadButton()->isVisibleTo(view.get()));
        QVERIFY(view->openDoubanButton()->isVisibleTo(view.get()));
    }
}

// The two rows sit on either side of the limit: ten books fit without a button, the eleventh is
// held back behind it.
void TestRecommendationsView::bookCount_data()
{
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("showMore");

    QTest::newRow("10") << 10 << 10 << false;
    QTest::newRow("11") << 11 << 10 << true;
}

void TestRecommendationsView::bookCount()
{
    QFETCH(int, books);
    QFETCH(int, shown);
    QFETCH(bool, showMore);
    makeStore(snapshotWith(books));
    auto view = makeView();

    QCOMPARE(view->bookCards().size(), shown);
    // The button does not exist at all when everything fits; it is not merely hidden.
    QCOMPARE(view->showMoreButton() != nullptr, showMore);
    if (!showMore)
        return;
    QCOMPARE(view->showMoreButton()->text(), u"显示更多"_s);
    view->showMoreButton()->click();
    QTRY_COMPARE(view->bookCards().size(), books);
    // Once the list is expanded there is nothing more to offer, so the button goes away.
    QVERIFY(!view->showMoreButton());
}

void TestRecommendationsView::noticesAndEmptySections()
{
    // Books are empty and listed as an issue, activities are empty without one, and articles are
    // listed but still have two items. That covers the three ways a section can look after a
    // partial read.
    DoubanHomeSnapshot snapshot = snapshotWith(0, 0, 2, {u"新书速递"_s, u"图书资讯"_s});
    makeStore(snapshot);
    auto view = makeView();
    QTRY_VERIFY(!m_store->isLoading()); // an incomplete snapshot is read again
    // The read failed (no route): the message line comes first, then the issues.
    QCOMPARE(view->mainContent(), Content::Sections);
    const QStringList notices = view->noticeTexts();
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices.last(), u"新书速递、图书资讯暂时无法更新，已有内容仍可浏览。"_s);
    // An empty section named in the issues says that it could not be read; one that is not named
    // just says it has no content.
    QCOMPARE(view->emptySectionText(u"新书速递"_s), u"暂时无法读取，请稍后刷新。"_s);
    QCOMPARE(view->emptySectionText(u"读书活动"_s), u"暂无内容"_s);
    // A section with an issue keeps showing the older items it has.
    QCOMPARE(view->articleCards().size(), 2);
}

void TestRecommendationsView::clicksOpenWindows()
{
    makeStore(snapshotWith(2));
    auto view = makeView();

    view->bookCards().first()->click();
    // A second click on the same card is passed on as a second call: the page itself does not
    // filter repeats.
    view->bookCards().first()->click();
    view->activityCards().at(1)->click();
    view->articleCards().first()->click();
    // The expected values follow from snapshotWith(): book 0 has id 100, and at(1) is the activity
    // whose path ends in event/1/.
    QCOMPARE(windowCalls(), (QStringList{u"book(100,-,书0)"_s, u"book(100,-,书0)"_s,
                                         u"browser(https://www.douban.test/event/1/,活动1)"_s,
                                         u"browser(https://book.douban.test/review/0/,资讯0)"_s}));

    // With nothing to show, the failure panel's "打开豆瓣" opens the site's root page.
    m_harness->log->clear();
    // makeStore(std::nullopt) leaves an existing file alone, so without this the new store would
    // load the two cached books and never reach the failure panel.
    QFile::remove(m_dir->filePath(u"douban-home-v1.json"_s));
    makeStore(std::nullopt);
    // Not shown, so no load starts and the failure panel stays in place for the click.
    RecommendationsView empty(m_harness->state.get(), m_store.get());
    QCOMPARE(empty.mainContent(), Content::Failure);
    empty.openDoubanButton()->click();
    QCOMPARE(windowCalls(), QStringList{u"browser(http://book.douban.test/,豆瓣读书)"_s});
}

void TestRecommendationsView::refreshDimsAndEnds()
{
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(4).toUtf8()).withDelay(300));
    makeStore(snapshotWith(2));
    auto view = makeView();
    // The cache is fresh, so appearing started no load and the content is at full strength.
    QCOMPARE(view->contentOpacityTarget(), 1.0);

    // The button forces a read even though the snapshot is fresh.
    view->refreshButton()->click();
    QVERIFY(m_store->isLoading());
    QCOMPARE(view->contentOpacityTarget(), RecommendationsView::kRefreshingOpacity);
    QVERIFY(view->refreshingPanel()->isVisible());
    QVERIFY(!view->refreshButton()->isEnabled());
    // The panel fades in over 0.15 s.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(view->refreshingPanel()->graphicsEffect());
    QVERIFY(fade);
    // Still low right after the click, which shows that the panel fades in rather than jumping to
    // full opacity. The 300 ms answer leaves time for the fade to finish before the panel is
    // hidden again.
    QVERIFY(fade->opacity() < 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(fade->opacity(), 1.0, 1000);

    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(view->contentOpacityTarget(), 1.0);
    QVERIFY(!view->refreshingPanel()->isVisible());
    QVERIFY(view->refreshButton()->isEnabled());
    // Four cards instead of the cached two: the refreshed snapshot has replaced the old one on the
    // page.
    QCOMPARE(view->bookCards().size(), 4);
}

void TestRecommendationsView::updateTimePopover()
{
    makeStore(snapshotWith(1));
    auto view = makeView();
    // isVisible() needs visible ancestors, so the button has to sit in a shown toolbar before the
    // next check can hold.
    placeToolbarRow(view.get());
    QAbstractButton *symbol = view->updateTimeButton();
    QVERIFY(symbol->isVisible());
    QCOMPARE(symbol->accessibleName(), u"查看更新时间"_s);

    // Hovering opens the popover and leaving closes it; a click toggles it without the pointer
    // having to stay.
    hover(symbol, true);
    QVERIFY(view->showsUpdateTime());
    QVERIFY(view->updateTimePopover());
    QVERIFY(view->updateTimePopover()->text().startsWith(u"更新于 "_s));
    QCOMPARE(view->updateTimePopover()->text(), RecommendationsView::updateTimeText(m_store->snapshot()->fetchedAt));
    hover(symbol, false);
    QVERIFY(!view->showsUpdateTime());

    symbol->click();
    QVERIFY(view->showsUpdateTime());
    symbol->click();
    QVERIFY(!view->showsUpdateTime());

    // Opened by a click, the popover would otherwise stay, so hiding the page has to close it and
    // give up the object as well.
    symbol->click();
    view->hide(); // switching destinations hides the page
    QVERIFY(!view->showsUpdateTime());
    QVERIFY(!view->updateTimePopover());

    // Without a snapshot there is no symbol.
    makeStore(std::nullopt);
    QFile::remove(m_dir->filePath(u"douban-home-v1.json"_s));
    // Points at a folder that does not exist, so this store starts without a snapshot.
    RecommendationsStore::Options options{DoubanHomeClient(DoubanHosts::testing()), m_dir->filePath(u"none"_s), {}};
    RecommendationsStore empty(std::move(options));
    RecommendationsView bare(m_harness->state.get(), &empty);
    // The page was never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the button itself is hidden.
    QVERIFY(!bare.updateTimeButton()->isVisibleTo(&bare));
}

void TestRecommendationsView::toolbarRow()
{
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(3).toUtf8()).withDelay(200));
    makeStore(snapshotWith(2));
    auto view = makeView();
    // The page hands out one widget that holds the title and the buttons, not one widget for each
    // of them.
    const QList<QWidget *> row = view->toolbarWidgets();
    QCOMPARE(row.size(), 1);
    QToolBar *toolbar = placeToolbarRow(view.get());
    QTRY_VERIFY(view->refreshButton()->isVisible());

    // The title at the leading end, the refresh button at the trailing end of the row.
    auto *title = view->titleBlock()->findChild<QLabel *>();
    QCOMPARE(title->text(), u"读书推荐"_s);
    // Plain text keeps the label from interpreting its content as markup.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // Both areas are mapped into the toolbar's coordinates, since only there can their edges be
    // compared.
    const QRect titleArea(view->titleBlock()->mapTo(toolbar, QPoint()), view->titleBlock()->size());
    const QRect refreshArea(view->refreshButton()->mapTo(toolbar, QPoint()), view->refreshButton()->size());
    QVERIFY(titleArea.right() < refreshArea.left());
    // Allows up to 60 pixels of margin at the end of the 900 wide toolbar.
    QVERIFY(refreshArea.right() > toolbar->width() - 60);
    QVERIFY(view->updateTimeButton()->isVisible());

    // Taken off with the page's destination: the toolbar deletes the row and the page,
    // still loading, touches none of it.
    view->refreshButton()->click();
    QVERIFY(m_store->isLoading());
    // actions() returns a list of its own, so removing from the toolbar inside the loop is fine.
    // Deleting the action deletes the widget that addWidget() wrapped in it, and with it the
    // page's buttons.
    for (QAction *action : toolbar->actions()) {
        toolbar->removeAction(action);
        delete action;
    }
    // The page must notice that its row is gone and answer null instead of keeping stale pointers,
    // because the running load will still want to update the buttons.
    QVERIFY(!view->refreshButton());
    QVERIFY(!view->updateTimeButton());
    QTRY_VERIFY(!m_store->isLoading());
    // The load outlives the row and its result still reaches the cards.
    QCOMPARE(view->bookCards().size(), 3);
    QVERIFY(view->toolbarWidgets().isEmpty());

    // A page gone before its placed row: hovering the row does nothing.
    auto again = makeView();
    placeToolbarRow(again.get());
    // A QPointer turns null when the button is deleted, so the check after the reset shows that
    // the row stays with the toolbar when its page dies.
    QPointer<QAbstractButton> symbol = again->updateTimeButton();
    again.reset();
    QVERIFY(symbol);
    // The button can still receive events here, so its handlers must not reach into the destroyed
    // page.
    hover(symbol, true);
    hover(symbol, false);
}

// Hiding the page counts as leaving: the load is cancelled, no message appears and the cached
// snapshot stays. Minimizing is different, see minimizingIsNoLeaving().
void TestRecommendationsView::leavingDuringRefresh()
{
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(4).toUtf8()).withDelay(400));
    makeStore(snapshotWith(2));
    auto view = makeView();
    view->refreshButton()->click();
    QVERIFY(m_store->isLoading());

    view->hide();
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_store->errorMessage(), std::nullopt);
    // 500 ms from here is past the 400 ms at which the server answers.
    QTest::qWait(500); // the late answer is dropped
    QCOMPARE(m_store->snapshot()->books.size(), 2);

    // Destroying a page while it loads also ends the load silently.
    auto again = makeView();
    again->refreshButton()->click();
    QVERIFY(m_store->isLoading());
    again.reset();
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_store->errorMessage(), std::nullopt);
}

// A load can begin in two ways, by the button or by the page appearing with a stale snapshot, and
// minimizing must spare both.
void TestRecommendationsView::minimizingIsNoLeaving_data()
{
    QTest::addColumn<bool>("byRefresh");
    QTest::newRow("refresh of a fresh snapshot") << true;
    QTest::newRow("reload of a stale snapshot") << false;
}

// Minimizing the window hides the page without leaving it: the load in flight goes
// on and its result lands, also when the window comes back before it ends.
void TestRecommendationsView::minimizingIsNoLeaving()
{
    QFETCH(bool, byRefresh);
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(4).toUtf8()).withDelay(300));
    DoubanHomeSnapshot cached = snapshotWith(2);
    // Two hours is past the refresh limit, so showing the page starts the load by itself.
    if (!byRefresh)
        cached.fetchedAt = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    makeStore(cached);
    auto view = makeView();
    if (byRefresh)
        view->refreshButton()->click();
    QVERIFY(m_store->isLoading());

    view->setWindowState(Qt::WindowMinimized);
    // Platforms differ in whether a minimized window still counts as visible, so either outcome is
    // accepted.
    QVERIFY(!view->isVisible() || view->isMinimized());
    // Gives the window-state and hide events time to arrive; a load cancelled by them would show
    // on the next line. 50 ms is well short of the 300 ms answer.
    QTest::qWait(50);
    QVERIFY(m_store->isLoading());
    view->setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_store->errorMessage(), std::nullopt);
    QCOMPARE(m_store->snapshot()->books.size(), 4);
    // One request in all: coming back neither restarts the running load nor adds another.
    QCOMPARE(m_server->requestCount("GET", u"/"_s), 1);
}

void TestRecommendationsView::cardHoverAndEmptyPart()
{
    // A content that will not grow past 60: the card still spans the width offered.
    auto *content = new QWidget;
    content->setFixedSize(60, 40);
    RecommendationCard card(content);
    // The height is asked for the chosen width, as a layout would do, so the shadow room above and
    // below is included.
    card.resize(300, card.heightForWidth(300));
    card.show();
    int clicks = 0;
    connect(&card, &QAbstractButton::clicked, [&] { ++clicks; });

    QCOMPARE(content->x(), RecommendationCard::shadowMargins().left()); // at the leading edge
    // The content is only 60 wide, so x = 280 lies far to its right and the click can only be
    // taken by the card itself.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(280, 20)); // the empty trailing part
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));  // on the content
    QCOMPARE(clicks, 2);
    // Two pixels above the lower edge is inside the shadow room, so the count must stay at 2.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, card.height() - 2)); // the shadow below
    QCOMPARE(clicks, 2);

    // The shadow room around the outline is no part of the card for the pointer.
    const QMargins shadow = RecommendationCard::shadowMargins();
    // Half of the left and top margins is a point inside the widget but outside the outline:
    // entering there must not count as hovering.
    hover(&card, true, QPointF(shadow.left() / 2.0, shadow.top() / 2.0));
    QVERIFY(!card.isHovered());
    // From here on the pointer only moves within the widget. Hover therefore has to follow each
    // move and cannot rest on enter and leave events alone.
    QTest::mouseMove(&card, QPoint(150, card.height() - shadow.bottom() / 2));
    QVERIFY(!card.isHovered());
    QTest::mouseMove(&card, QPoint(20, 20));
    QVERIFY(card.isHovered());
    QTest::mouseMove(&card, QPoint(card.width() - shadow.right() / 2, 20));
    QVERIFY(!card.isHovered());
    // Resets the state, so the next enter is tested as one that lands directly on the outline.
    hover(&card, false);
    hover(&card, true, QPointF(20, 20));
    QVERIFY(card.isHovered());
    // The lift is animated, so the position is compared only after the progress has reached its
    // end.
    QTRY_COMPARE(card.hoverProgress(), 1.0);
    QCOMPARE(content->y(), RecommendationCard::shadowMargins().top() - 1); // lifted by a point
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(card.isHovered()); // a click does not change it
    hover(&card, false);
    QVERIFY(!card.isHovered());
    QTRY_COMPARE(card.hoverProgress(), 0.0);
}

// Each section's cards: their outlines (not their shadow room) start at the header's
// leading edge, 28 in from the page, and 16 below the header.
void TestRecommendationsView::cardsLineUpWithTheirHeaders()
{
    // Every section gets at least one card, since the first card of each is measured below.
    makeStore(snapshotWith(6, 3, 2));
    auto view = makeView();
    auto *sections = view->findChild<QWidget *>(u"recommendationSections"_s);
    QVERIFY(sections);
    QTRY_VERIFY(!view->bookCards().isEmpty() && view->bookCards().first()->isVisible());
    // The headers come back in the order books, activities, articles, which firstCards has to
    // match for the comparison by index.
    const QList<QWidget *> headers = sections->findChildren<QWidget *>(u"sectionHeader"_s);
    QCOMPARE(headers.size(), 3);
    const QList<RecommendationCard *> firstCards{view->bookCards().first(), view->activityCards().first(),
                                                 view->articleCards().first()};
    for (int i = 0; i < 3; ++i) {
        QWidget *header = headers.at(i);
        // The first item in the header's layout is its symbol, whose left edge marks where the
        // header visibly begins.
        QWidget *symbol = header->layout()->itemAt(0)->widget();
        const QPoint headerStart = symbol->mapTo(sections, QPoint(0, 0));
        const int headerBottom = header->mapTo(sections, QPoint(0, header->height())).y();
        RecommendationCard *card = firstCards.at(i);
        // The rectangle has the outline's size but still starts at the card's own corner; the left
        // and top margins are added next. For the outline to start at x = 28, the card itself must
        // begin at 28 minus its left shadow margin.
        const QRect outline(card->mapTo(sections, QPoint(0, 0)),
                            card->size().shrunkBy(RecommendationCard::shadowMargins()));
        const QPoint shape = outline.topLeft() + QPoint(RecommendationCard::shadowMargins().left(),
                                                        RecommendationCard::shadowMargins().top());
        QCOMPARE(headerStart.x(), 28);
        QCOMPARE(shape.x(), headerStart.x());
        // Measured from the header's lower edge to the outline, so the shadow room reaches up into
        // the 16 pixel gap.
        QCOMPARE(shape.y(), headerBottom + 16);
    }
}

// An open update-time popover tells the time of the snapshot a refresh brought, as
// the feed page's does.
void TestRecommendationsView::theOpenPopoverFollowsAFinishedRefresh()
{
    m_server->route("GET", u"/"_s, FakeResponse::html(fullPage(3).toUtf8()).withDelay(200));
    DoubanHomeSnapshot old = snapshotWith(2);
    // A fixed date in the past makes the snapshot stale, so the page reloads it, and makes the old
    // text sure to differ from the new one.
    old.fetchedAt = QDateTime(QDate(2024, 3, 1), QTime(8, 30), Qt::UTC);
    makeStore(old);
    auto view = makeView();
    placeToolbarRow(view.get());
    QVERIFY(m_store->isLoading()); // the old snapshot is reloaded on appearing
    // Opened by a click, so the popover stays without a hovering pointer while the load runs.
    view->updateTimeButton()->click();
    QVERIFY(view->updateTimePopover());
    const QString before = RecommendationsView::updateTimeText(old.fetchedAt);
    QCOMPARE(view->updateTimePopover()->text(), before);

    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_store->snapshot()->books.size(), 3);
    // Taking over the new snapshot must update the open popover and not close it.
    QVERIFY(view->showsUpdateTime());
    QVERIFY(view->updateTimePopover());
    QCOMPARE(view->updateTimePopover()->text(), RecommendationsView::updateTimeText(m_store->snapshot()->fetchedAt));
    // Rules out that both texts are equal because the time did not make it into them.
    QVERIFY(view->updateTimePopover()->text() != before);
}

// Widgets need a full QApplication, unlike the store's test, which runs without a GUI.
QTEST_MAIN(TestRecommendationsView)
#include "tst_recommendationsview.moc"
