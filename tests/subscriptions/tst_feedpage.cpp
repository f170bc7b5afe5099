// The feed page on the real store: what it lists, which state it shows, what its
// controls ask of the store, and what a click on a card does.
#include "FakeHttpServer.h"
#include "FeedWidgetFixtures.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedCardText.h"
#include "subscriptions/FeedListModel.h"
#include "subscriptions/SubscriptionFeedView.h"
#include "ui/PageStates.h"
#include "ui/PillTabBar.h"
#include "ui/TextPopover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;
using State = SubscriptionFeedView::ContentState;
using Kind = SubscriptionContentKind;

Q_DECLARE_METATYPE(SubscriptionFeedView::ContentState)
Q_DECLARE_METATYPE(SubscriptionFeedItem)

namespace {

QStringList titles(const QList<SubscriptionFeedItem> &items)
{
    QStringList result;
    for (const SubscriptionFeedItem &item : items)
        result.append(item.title);
    return result;
}

SubscriptionFeedItem titled(SubscriptionFeedItem item, const QString &title)
{
    item.title = title;
    return item;
}

// Sets the process's time zone and default locale while it lives, and puts both back.
class ZoneAndLocale {
public:
    ZoneAndLocale(const QByteArray &zone, const QLocale &locale)
        : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_zone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
        QLocale::setDefault(locale);
    }
    ~ZoneAndLocale()
    {
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        ::tzset();
        QLocale::setDefault(m_locale);
    }
    ZoneAndLocale(const ZoneAndLocale &) = delete;
    ZoneAndLocale &operator=(const ZoneAndLocale &) = delete;

private:
    bool m_hadZone;
    QByteArray m_zone;
    QLocale m_locale;
};

// A page on a signed-in state whose backend lists `subscribed` and whose feed file
// holds `items`; shown, with its first task settled.
struct Page {
    FeedWidgets::Setup setup;
    // The window's toolbar: it holds the page's row and may outlive the page.
    std::unique_ptr<QToolBar> toolbar;
    std::unique_ptr<SubscriptionFeedView> view;
    int year = FeedWidgets::year();

    void open(const QList<SubscribedAuthor> &subscribed, const QList<SubscriptionFeedItem> &items,
              const QStringList &readIDs = {}, const QJsonObject &updatedAt = {})
    {
        setup = FeedWidgets::setUp([&](FeedWidgets::Setup &s) {
            s.subscribe(subscribed);
            s.writeFeed(items, readIDs, updatedAt);
        });
        view = std::make_unique<SubscriptionFeedView>(setup.harness->state.get(), setup.store);
        view->setWallClock([clock = &setup.harness->clock] { return clock->current; });
        view->resize(900, 700);
        toolbar = std::make_unique<QToolBar>();
        for (QWidget *item : view->toolbarWidgets())
            toolbar->addWidget(item);
        toolbar->resize(900, 52);
        toolbar->show();
        view->show();
        QTRY_COMPARE(setup.store->snapshot().authors.size(), subscribed.size());
        QTRY_VERIFY(!setup.store->isSyncingSubscriptions());
    }
    ~Page()
    {
        view.reset();
        toolbar.reset();
        if (setup.answers)
            setup.answers->answerAll();
    }
};

} // namespace

class TestFeedPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theContentStateFollowsItsOrder_data()
    {
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("hasAuthors");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hasItems");
        QTest::addColumn<State>("state");
        QTest::newRow("first sync, also searching") << true << false << true << false << State::LoadingSubscriptions;
        QTest::newRow("sync with authors known") << true << true << false << true << State::List;
        QTest::newRow("searching, nothing listed") << false << true << true << false << State::Searching;
        QTest::newRow("searching with items") << false << true << true << true << State::List;
        QTest::newRow("no subscriptions") << false << false << false << false << State::NoSubscriptions;
        QTest::newRow("nothing listed") << false << true << false << false << State::NothingListed;
        QTest::newRow("list") << false << true << false << true << State::List;
    }
    void theContentStateFollowsItsOrder()
    {
        QFETCH(bool, syncing);
        QFETCH(bool, hasAuthors);
        QFETCH(bool, loading);
        QFETCH(bool, hasItems);
        QFETCH(State, state);
        QCOMPARE(SubscriptionFeedView::contentState(syncing, hasAuthors, loading, hasItems), state);
    }

    void searchAuthorsMatchesNamesAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        const QList<SubscribedAuthor> all{kYuHua, kLiu, {u"7"_s, u"Émile.Zola"_s}};
        QTest::newRow("empty") << QString() << QStringList{u"余华"_s, u"刘慈欣"_s, u"Émile.Zola"_s};
        QTest::newRow("blanks and line feeds") << u" \n\u3000 "_s << QStringList{u"余华"_s, u"刘慈欣"_s, u"Émile.Zola"_s};
        QTest::newRow("part of a name, trimmed") << u" 慈 "_s << QStringList{u"刘慈欣"_s};
        QTest::newRow("case and accents") << u"emile"_s << QStringList{u"Émile.Zola"_s};
        QTest::newRow("regex characters as text") << u"."_s << QStringList{u"Émile.Zola"_s};
        QTest::newRow("regex that would match all") << u".*"_s << QStringList{};
        QTest::newRow("the id is not searched") << u"1001"_s << QStringList{};
    }
    void searchAuthorsMatchesNamesAsText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        const QList<SubscribedAuthor> all{kYuHua, kLiu, {u"7"_s, u"Émile.Zola"_s}};
        QStringList found;
        for (const SubscribedAuthor &author : SubscriptionFeedView::searchAuthors(all, text))
            found.append(author.name);
        QCOMPARE(found, names);
    }

    void visibleItemsFiltersKindYearAuthorsAndRepeats()
    {
        const int year = 2025;
        const SubscriptionFeedItem yuEvent = titled(activity(kYuHua, year, u"a"_s), u"余华活动"_s);
        const SubscriptionFeedItem yuPost = titled(post(kYuHua, year, u"p"_s), u"余华动态"_s);
        const SubscriptionFeedItem liuEvent = titled(activity(kLiu, year, u"b"_s), u"刘慈欣活动"_s);
        const SubscriptionFeedItem oldEvent = titled(activity(kYuHua, year - 1, u"c"_s), u"去年"_s);
        const SubscriptionFeedItem repeat = titled(activity(kYuHua, year, u"a"_s), u"余华活动"_s);
        const QList<SubscriptionFeedItem> stored{yuEvent, yuPost, liuEvent, oldEvent, repeat};
        QCOMPARE(repeat.id(), yuEvent.id());

        QCOMPARE(titles(SubscriptionFeedView::visibleItems(stored, Kind::Activity, year, {kYuHua, kLiu})),
                 (QStringList{u"余华活动"_s, u"刘慈欣活动"_s}));
        QCOMPARE(titles(SubscriptionFeedView::visibleItems(stored, Kind::Personal, year, {kYuHua, kLiu})),
                 QStringList{u"余华动态"_s});
        QCOMPARE(titles(SubscriptionFeedView::visibleItems(stored, Kind::Activity, year, {kLiu})),
                 QStringList{u"刘慈欣活动"_s});
        QCOMPARE(titles(SubscriptionFeedView::visibleItems(stored, Kind::Activity, year - 1, {kYuHua})),
                 QStringList{u"去年"_s});
        QVERIFY(SubscriptionFeedView::visibleItems(stored, Kind::Activity, year, {}).isEmpty());
    }

    void theListUsesTheWallClocksYear()
    {
        Page page;
        const QList<SubscriptionFeedItem> items{activity(kYuHua, page.year, u"now"_s)};
        page.open({kYuHua}, items);
        QCOMPARE(page.view->visibleItems().size(), 1);
        // The next year begins on the wall: this year's entries leave the list.
        page.view->setWallClock([] { return QDateTime(QDate(2099, 1, 2), QTime(12, 0)); });
        QVERIFY(page.view->visibleItems().isEmpty());
    }

    void thePageShowsItsStatesAndControls()
    {
        Page page;
        page.open({}, {});
        QCOMPARE(page.view->contentState(), State::NoSubscriptions);
        QCOMPARE(page.view->welcomeView()->title(), u"订阅你关心的作家"_s);
        QCOMPARE(page.view->kindBar()->titles(), (QStringList{u"个人动态"_s, u"活动"_s}));
        QCOMPARE(page.view->kindBar()->selectedIndex(), 1);
        QVERIFY(!page.view->markAllReadButton()->isEnabled());
        QVERIFY(!page.view->searchButton()->isEnabled());
        QVERIFY(!page.view->updateTimeButton()->isVisible());
    }

    void aNameMatchingNobodyShowsItsNoticeAndStartsNoSearch()
    {
        Page page;
        const QList<SubscriptionFeedItem> items{activity(kYuHua, page.year, u"a"_s)};
        page.open({kYuHua}, items);
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        page.setup.answers->answerAll(items);
        QTRY_VERIFY(!page.setup.store->isLoading());
        const int asked = int(page.setup.answers->asked.size());
        page.view->searchField()->setText(u"莫言"_s);
        QCOMPARE(page.view->contentState(), State::NothingListed);
        QCOMPARE(page.view->unavailableView()->description(), u"没有找到这个名字的已订阅作家。"_s);
        QVERIFY(!page.view->searchAgainButton()->isEnabled());
        QVERIFY(!page.view->searchButton()->isEnabled());
        QTest::keyClick(page.view->searchField(), Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(int(page.setup.answers->asked.size()), asked);
        QVERIFY(!page.setup.store->isLoading());

        // A matching name lists again; this kind has nothing yet: the search hint.
        page.view->searchField()->setText(u"余"_s);
        QCOMPARE(page.view->contentState(), State::List);
        page.view->setSelectedKind(Kind::Personal);
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        page.setup.answers->answerAll();
        QTRY_COMPARE(page.view->contentState(), State::NothingListed);
        QCOMPARE(page.view->unavailableView()->description(), u"在搜索框输入作者名，查找个人动态。"_s);
        QCOMPARE(page.view->searchButton()->toolTip(), u"搜索匹配作者的个人动态"_s);
    }

    void markAllReadMarksOnlyTheListedItems()
    {
        Page page;
        const SubscriptionFeedItem yuEvent = activity(kYuHua, page.year, u"a"_s);
        const SubscriptionFeedItem liuEvent = activity(kLiu, page.year, u"b"_s);
        const SubscriptionFeedItem yuPost = post(kYuHua, page.year, u"p"_s);
        page.open({kYuHua, kLiu}, {yuEvent, liuEvent, yuPost});
        QCOMPARE(page.setup.store->unreadCount(), 3);
        page.view->searchField()->setText(u"余华"_s);
        page.view->markAllReadButton()->click();
        QTRY_COMPARE(page.setup.store->snapshot().readIDs, QSet<QString>{yuEvent.id()});
        QCOMPARE(page.setup.store->unreadCount(), 2);
        // Published once in the feed file.
        const QJsonObject file = readObject(page.setup.store->filePath());
        QCOMPARE(file.value("readIDs"_L1).toArray().size(), 1);
    }

    // Until the account's feed file was read (on a worker thread), the page shows
    // that it loads, also once the subscriptions came; then it lists the file's entries.
    void thePageLoadsUntilTheFeedFileWasRead()
    {
        std::unique_ptr<FeedFixtures::ReadGate> gate; // outlives the store, whose reads it holds
        Page page;
        page.setup = FeedWidgets::setUp([&](FeedWidgets::Setup &s) {
            s.subscribe({kYuHua});
            s.writeFeed(FeedWidgets::events(kYuHua, page.year, 2));
            gate = std::make_unique<FeedFixtures::ReadGate>(
                FeedFixtures::feedPath(s.directory(), s.harness->backend.baseUrl().toString(), s.userID()));
            *s.beforeRead = gate->hook();
        });
        page.view = std::make_unique<SubscriptionFeedView>(page.setup.harness->state.get(), page.setup.store);
        page.view->setWallClock([clock = &page.setup.harness->clock] { return clock->current; });
        page.view->resize(900, 700);
        page.view->show();
        QVERIFY(gate->entered());
        QVERIFY(page.setup.store->isReadingFile());
        QCOMPARE(page.view->contentState(), State::LoadingSubscriptions);
        QCOMPARE(page.view->spinnerText(), u"正在加载订阅…"_s);
        QTest::qWait(100); // the subscriptions may come meanwhile: the page still loads
        QCOMPARE(page.view->contentState(), State::LoadingSubscriptions);
        QCOMPARE(page.view->spinnerText(), u"正在加载订阅…"_s);

        gate->open();
        QTRY_COMPARE(page.view->contentState(), State::List);
        QCOMPARE(page.view->model()->rowCount(), 2);
    }

    // The first refresh of the subscriptions shows its spinner; when it fails, the
    // error row offers "重试", which refreshes again and goes once that succeeds.
    void theFirstRefreshShowsItsSpinnerThenItsErrorRow()
    {
        Page page;
        page.setup = FeedWidgets::setUp([](FeedWidgets::Setup &s) {
            s.subscribe({kYuHua});
            s.harness->backend.interceptNext(
                "GET", u"/api/userAuthorSubscription"_s,
                FakeResponse::json(R"({"code":500,"msg":"服务器繁忙"})", 500).withDelay(300));
        });
        page.view = std::make_unique<SubscriptionFeedView>(page.setup.harness->state.get(), page.setup.store);
        page.view->resize(900, 700);
        page.view->show();
        QTRY_VERIFY(page.setup.store->isSyncingSubscriptions());
        QCOMPARE(page.view->contentState(), State::LoadingSubscriptions);
        QCOMPARE(page.view->spinnerText(), u"正在加载订阅…"_s);
        QVERIFY(!page.view->errorRow()->isVisible());

        QTRY_VERIFY(page.view->errorRow()->isVisible());
        QVERIFY(page.view->errorLabel()->text().startsWith(u"订阅同步失败："_s));
        QCOMPARE(page.view->errorLabel()->text(), page.setup.store->subscriptionError());
        QCOMPARE(page.view->contentState(), State::NoSubscriptions);
        QVERIFY(page.view->retryButton()->isEnabled());

        page.view->retryButton()->click();
        QTRY_COMPARE(page.setup.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});
        QTRY_VERIFY(!page.view->errorRow()->isVisible());
        QVERIFY(page.setup.store->subscriptionError().isEmpty());
    }

    void aKindChangeCancelsAndSearchesAgainButTypingOnlyCancels()
    {
        Page page;
        page.open({kYuHua}, {});
        // The page's task asked this year's activity question: nothing was answered yet.
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        QCOMPARE(page.setup.answers->asked.back().kind, Kind::Activity);
        QVERIFY(page.setup.store->isLoading());
        QCOMPARE(page.view->contentState(), State::Searching);
        QCOMPARE(page.view->searchButton()->text(), u"停止搜索"_s);

        page.view->kindBar()->button(0)->click();
        QCOMPARE(page.view->selectedKind(), Kind::Personal);
        QTRY_COMPARE(page.setup.answers->asked.size(), size_t(2));
        QCOMPARE(page.setup.answers->asked.back().kind, Kind::Personal);
        QVERIFY(page.setup.store->isLoading());

        page.view->searchField()->setText(u"余"_s);
        QVERIFY(!page.setup.store->isLoading());
        QTest::qWait(30);
        QCOMPARE(page.setup.answers->asked.size(), size_t(2));
        QCOMPARE(page.view->searchButton()->text(), u"搜索"_s);
        // The search field's Return asks again, forced.
        QTest::keyClick(page.view->searchField(), Qt::Key_Return);
        QTRY_COMPARE(page.setup.answers->asked.size(), size_t(3));
    }

    void theSpinnerGivesWayToTheNotice()
    {
        Page page;
        page.open({kYuHua, kLiu}, {});
        QTRY_VERIFY(page.setup.store->isLoading());
        QCOMPARE(page.view->contentState(), State::Searching);
        QCOMPARE(page.view->spinnerText(), page.setup.store->searchProgress());
        QVERIFY(!page.view->spinnerText().isEmpty());
        QVERIFY(!page.view->noticeRow()->isVisible());

        // The first answer lists an item while the second question waits.
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        page.setup.answers->answer(0, {activity(kYuHua, page.year, u"a"_s)});
        QTRY_COMPARE(page.view->contentState(), State::List);
        QVERIFY(page.setup.store->isLoading());
        QVERIFY(page.view->noticeRow()->isVisible());
        QCOMPARE(page.view->noticeText(), page.setup.store->searchProgress());
    }

    void aNewAccountRerunsThePageTask()
    {
        Page page;
        page.open({kYuHua}, {});
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        page.setup.answers->answerAll();
        QTRY_VERIFY(!page.setup.store->isLoading());
        const QString other = u"2000002"_s;
        page.setup.harness->backend.addSubscription(other, kLiu.id, kLiu.name);
        page.setup.harness->signIn(other);
        QTRY_COMPARE(page.setup.store->snapshot().authors, QList<SubscribedAuthor>{kLiu});
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        QCOMPARE(page.setup.answers->asked.back().author, std::optional<SubscribedAuthor>(kLiu));
    }

    // The abbreviated date style of the reader's locale, not the numeric short one.
    void theUpdateTimeUsesTheAbbreviatedDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("date");
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << u"2025年6月1日"_s;
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << u"Jun 1, 2025"_s;
    }
    void theUpdateTimeUsesTheAbbreviatedDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, date);
        const ZoneAndLocale setting("UTC", locale);
        const QDateTime time(QDate(2025, 6, 1), QTime(9, 30), QTimeZone::utc());
        QCOMPARE(SubscriptionFeedView::updateTimeText(time),
                 u"更新于 "_s + date + u' ' + locale.toString(QTime(9, 30), QLocale::ShortFormat));
    }

    void thePopoverShowsTheLatestUpdate()
    {
        Page page;
        const QDateTime early(QDate(2024, 1, 5), QTime(8, 0), QTimeZone::utc());
        const QDateTime late(QDate(2024, 2, 9), QTime(10, 30), QTimeZone::utc());
        // Answer times of two questions (seconds since 2001), both still fresh.
        const QJsonObject updatedAt{
            {ExaSearchQuery{kYuHua, page.year, Kind::Activity}.id(), double(early.toSecsSinceEpoch() - 978307200)},
            {ExaSearchQuery{kYuHua, page.year, Kind::Personal}.id(), double(late.toSecsSinceEpoch() - 978307200)}};
        page.open({kYuHua}, {}, {}, updatedAt);
        QCOMPARE(page.view->latestUpdate(), std::optional<QDateTime>(late));
        QVERIFY(page.view->updateTimeButton()->isVisible());
        page.view->updateTimeButton()->click();
        QVERIFY(page.view->updateTimePopover());
        QCOMPARE(page.view->updateTimePopover()->text(), SubscriptionFeedView::updateTimeText(late));
        QVERIFY(page.view->updateTimePopover()->text().startsWith(u"更新于 "_s));
        // Leaving the page closes it.
        page.view->hide();
        QVERIFY(!page.view->updateTimePopover());

        // The toolbar may keep the row a moment after the page is gone: its controls
        // then do nothing.
        QPointer<QAbstractButton> updateTime = page.view->updateTimeButton();
        QPointer<QToolButton> markAll = page.view->markAllReadButton();
        QPointer<QLineEdit> field = page.view->searchField();
        page.view.reset();
        QVERIFY(updateTime && markAll && field);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(updateTime, &enter);
        updateTime->click();
        markAll->click();
        field->setText(u"余"_s);
    }

    // ---- cards ---------------------------------------------------------------------

    void aClickMarksReadThenOpens()
    {
        Page page;
        const SubscriptionFeedItem item = activity(kYuHua, page.year, u"a"_s);
        page.open({kYuHua}, {item});
        QObject::connect(page.setup.store, &SubscriptionFeedStore::snapshotChanged, page.view.get(),
                         [log = page.setup.harness->log] { log->append(u"marks"_s); });
        page.setup.harness->log->clear();
        QListView *list = page.view->list();
        QTRY_VERIFY(list->visualRect(page.view->model()->index(0)).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(page.view->model()->index(0)).center());
        // The link opens at once; the dot goes when the mark is saved.
        QCOMPARE(*page.setup.harness->log,
                 (QStringList{u"browser(%1,%2)"_s.arg(item.url.toString(), item.title)}));
        QVERIFY(page.view->model()->card(0).unread);
        QTRY_VERIFY(!page.view->model()->card(0).unread);
        QCOMPARE(page.setup.harness->log->last(), u"marks"_s);
        QVERIFY(page.setup.store->storageError().isEmpty());
    }

    void aFailedSaveKeepsTheDotAndStillOpens()
    {
        Page page;
        const SubscriptionFeedItem item = activity(kYuHua, page.year, u"a"_s);
        page.open({kYuHua}, {item});
        // The feed folder turns into a file: nothing can be saved there any more.
        QDir(page.setup.directory()).removeRecursively();
        writeBytes(page.setup.directory(), "x");
        page.view->openItem(item);
        page.setup.store->flushSaves();
        QCOMPARE(page.setup.store->storageError(), SubscriptionFeedStore::saveFailedText());
        QVERIFY(page.view->model()->card(0).unread);
        QCOMPARE(page.setup.store->unreadCount(), 1);
        QVERIFY(page.setup.harness->log->contains(u"browser(%1,%2)"_s.arg(item.url.toString(), item.title)));
    }

    void aTamperedLinkIsNotOpened_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("script") << u"javascript:alert(document.cookie)"_s;
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("user info") << u"https://reader:secret@www.douban.com/"_s;
        QTest::newRow("no host") << u"https:///path"_s;
        QTest::newRow("data") << u"data:text/html,<script>1</script>"_s;
    }
    void aTamperedLinkIsNotOpened()
    {
        QFETCH(QString, url);
        Page page;
        SubscriptionFeedItem item = activity(kYuHua, page.year, u"a"_s);
        item.url = QUrl(url);
        page.open({kYuHua}, {item});
        page.setup.harness->log->clear();
        page.view->openItem(item);
        for (const QString &line : *page.setup.harness->log)
            QVERIFY2(!line.startsWith(u"browser("_s), qPrintable(line));
        QCOMPARE(page.setup.harness->bannerText(), u"链接无效，无法打开。"_s);
        QTRY_VERIFY(page.setup.store->snapshot().readIDs.contains(item.id()));
    }

    void theCardTextsFollowTheEntry_data()
    {
        QTest::addColumn<SubscriptionFeedItem>("item");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("toolTip");

        SubscriptionFeedItem bare = activity(kYuHua, 2025, u"a"_s);
        bare.eventDate.reset();
        bare.location.reset();
        bare.structuredActivity.reset();
        QTest::newRow("event without date and place")
            << bare << QStringList{u"活动时间待确认"_s, u"活动地点待确认"_s} << u"查看原文：余华新书分享会"_s;

        SubscriptionFeedItem cancelled = activity(kYuHua, 2025, u"b"_s);
        cancelled.location = u"杭州"_s;
        cancelled.structuredActivity->cancelled = true;
        cancelled.structuredActivity->participants = {u"余华"_s, u"主持人"_s};
        QTest::newRow("cancelled with participants")
            << cancelled << QStringList{u"2025-03-07"_s, u"杭州"_s, u"主办方已宣布取消"_s, u"参与者：余华、主持人"_s}
            << u"来源依据：原文"_s;

        const QList<std::pair<QString, QString>> attendance{{u"confirmed"_s, u"原文确认参与"_s},
                                                            {u"not_attending"_s, u"原文明示不参与"_s},
                                                            {u"unknown"_s, u"本人是否参与未确认"_s},
                                                            {u"maybe"_s, u"本人是否参与未确认"_s}};
        for (const auto &[value, text] : attendance) {
            SubscriptionFeedItem item = activity(kYuHua, 2025, value);
            item.location = u"北京"_s;
            item.structuredActivity->attendance = value;
            item.structuredActivity->attendanceAuthor = u"余华"_s;
            QTest::newRow(qPrintable(u"attendance "_s + value))
                << item << QStringList{u"2025-03-07"_s, u"北京"_s, u"余华："_s + text} << u"来源依据：原文"_s;
        }
        SubscriptionFeedItem noAuthor = activity(kYuHua, 2025, u"c"_s);
        noAuthor.location = u"北京"_s;
        noAuthor.structuredActivity->attendance = u"not_attending"_s;
        QTest::newRow("no attendance author")
            << noAuthor << QStringList{u"2025-03-07"_s, u"北京"_s} << u"来源依据：原文"_s;

        SubscriptionFeedItem personal = post(kYuHua, 2025, u"p"_s);
        personal.personalUpdate->evidence = u"<b>新书</b>写完了"_s;
        QTest::newRow("personal post") << personal << QStringList{u"余华 · 微博"_s} << u"原文：<b>新书</b>写完了"_s;

        SubscriptionFeedItem mixed = activity(kYuHua, 2025, u"d"_s);
        mixed.location = u"上海"_s;
        mixed.personalUpdate = post(kYuHua, 2025, u"p"_s).personalUpdate;
        QTest::newRow("event with a post") << mixed << QStringList{u"2025-03-07"_s, u"上海"_s} << u"原文：原文"_s;
    }
    void theCardTextsFollowTheEntry()
    {
        QFETCH(SubscriptionFeedItem, item);
        QFETCH(QStringList, details);
        QFETCH(QString, toolTip);
        const FeedCardText card = FeedCardText::of(item, {kYuHua}, {});
        QStringList shown;
        for (const FeedCardText::Line &line : card.details)
            shown.append(line.text);
        QCOMPARE(shown, details);
        QCOMPARE(card.toolTip, toolTip);
        for (const FeedCardText::Line &line : card.details)
            QCOMPARE(line.tone == FeedCardText::Tone::Warning, line.text == u"主办方已宣布取消"_s);

        // The tool tip is escaped: markup from answers shows as text.
        FeedListModel model;
        model.setItems({item}, {kYuHua}, {});
        const QString rich = model.data(model.index(0), Qt::ToolTipRole).toString();
        QVERIFY(!rich.contains(u"<b>"_s));
        QVERIFY(rich.contains(card.toolTip.toHtmlEscaped()));
    }

    void aLongFeedReachesTheViewAPageAtATime()
    {
        QList<SubscriptionFeedItem> items;
        for (int i = 0; i < 100; ++i) {
            SubscriptionFeedItem item = activity(kYuHua, 2025, QString::number(i));
            item.image = u"/nonexistent/%1.jpg"_s.arg(i);
            items.append(item);
        }
        FeedListView view;
        auto *model = new FeedListModel(&view);
        view.setModel(model);
        view.resize(900, 700);
        view.show();
        model->setItems(items, {kYuHua}, {});
        QCOMPARE(model->rowCount(), FeedListModel::kPageSize);
        QTRY_VERIFY(view.cardDelegate()->paintedInLastFrame() > 0);
        // Only the painted cards ask for their covers (each once: these all fail).
        QVERIFY(view.cardDelegate()->paintedInLastFrame() < 10);
        QVERIFY(view.cardDelegate()->activeCovers() + view.cardDelegate()->failedCovers()
                <= view.cardDelegate()->paintedInLastFrame());
        QTRY_COMPARE(view.cardDelegate()->failedCovers(), view.cardDelegate()->paintedInLastFrame());

        // Read marks keep the rows given; the end of the list brings the rest.
        model->setItems(items, {kYuHua}, {items.first().id()});
        QCOMPARE(model->rowCount(), FeedListModel::kPageSize);
        for (int step = 0; step < 10 && model->rowCount() < items.size(); ++step) {
            view.scrollToBottom();
            QTest::qWait(20);
        }
        QCOMPARE(model->rowCount(), int(items.size()));
        QVERIFY(!model->canFetchMore({}));
        QCOMPARE(model->index(99).data(FeedListModel::IdRole).toString(), items.last().id());
        // A shorter list keeps the rows given; a list of other entries starts again
        // from its first page.
        model->setItems(items.mid(1), {kYuHua}, {});
        QCOMPARE(model->rowCount(), int(items.size()) - 1);
        QCOMPARE(model->index(0).data(FeedListModel::IdRole).toString(), items.at(1).id());
        model->setItems(FeedWidgets::events(kYuHua, 2025, 100, u"other"_s), {kYuHua}, {});
        QCOMPARE(model->rowCount(), FeedListModel::kPageSize);
    }

    // The reader far down the list stays on the card they read while answers land:
    // rows are inserted and removed, never reset to the first page.
    void theReadingPlaceSurvivesAnswers_data()
    {
        QTest::addColumn<bool>("answeredFirst"); // the answered author's entries lead the list
        QTest::newRow("new entry below the place") << false;
        QTest::newRow("entries above move to the end") << true;
    }
    void theReadingPlaceSurvivesAnswers()
    {
        QFETCH(bool, answeredFirst);
        Page page;
        const QList<SubscriptionFeedItem> yu = FeedWidgets::events(kYuHua, page.year, 100, u"y"_s);
        const QList<SubscriptionFeedItem> liu = FeedWidgets::events(kLiu, page.year, 20, u"l"_s);
        const double fresh = double(AppFixture::ManualClock().current.toSecsSinceEpoch() - 978307200);
        const QJsonObject updatedAt{{ExaSearchQuery{kYuHua, page.year, Kind::Activity}.id(), fresh},
                                    {ExaSearchQuery{kLiu, page.year, Kind::Activity}.id(), fresh}};
        page.open({kYuHua, kLiu}, answeredFirst ? liu + yu : yu + liu, {}, updatedAt);
        QCOMPARE(page.setup.answers->pendingCount(), 0);
        FeedListView *list = page.view->list();
        FeedListModel *model = page.view->model();
        const int place = answeredFirst ? 110 : 90; // the same entry: 余华's 91st
        while (model->rowCount() <= place + 10 && model->canFetchMore({}))
            model->fetchMore({});
        list->scrollTo(model->index(place), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        const QString readingID = model->id(place);
        QCOMPARE(readingID, yu.at(90).id());
        const int readingTop = list->visualRect(model->index(place)).top();
        QVERIFY(readingTop >= 0 && readingTop < 40);
        const int given = model->rowCount();

        // 刘慈欣's question is answered again, with one more entry.
        page.setup.store->search({kLiu}, Kind::Activity, true);
        QTRY_COMPARE(page.setup.answers->pendingCount(), 1);
        page.setup.answers->answer(0, liu + QList<SubscriptionFeedItem>{activity(kLiu, page.year, u"new"_s)});
        QTRY_COMPARE(page.setup.store->snapshot().items.size(), 121);
        QTRY_VERIFY(!page.setup.store->isLoading());
        QCoreApplication::processEvents();

        QVERIFY(model->rowCount() >= given - (answeredFirst ? 20 : 0));
        // 余华's entries lead the list now: the entry is row 90, where it was on screen.
        QCOMPARE(model->id(90), readingID);
        QCOMPARE(list->visualRect(model->index(90)).top(), readingTop);
    }

    // A cover that failed is not asked for again when parts of the list repaint, as
    // hovering does; the rows in view keep their picture state.
    void aFailedCoverIsAskedForOnce()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        QList<SubscriptionFeedItem> items;
        for (int i = 0; i < 12; ++i) {
            SubscriptionFeedItem item = activity(kYuHua, 2025, QString::number(i));
            item.image = server.url(u"/covers/%1.jpg"_s.arg(i)).toString();
            items.append(item);
        }
        FeedListView view;
        auto *model = new FeedListModel(&view);
        view.setModel(model);
        view.resize(900, 700);
        view.show();
        model->setItems(items, {kYuHua}, {});
        QTRY_VERIFY(view.cardDelegate()->paintedInLastFrame() > 1);
        int inView = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            inView += view.visualRect(model->index(row)).intersects(view.viewport()->rect()) ? 1 : 0;
        QVERIFY(inView > 1 && inView < items.size());
        QTRY_COMPARE(view.cardDelegate()->failedCovers(), inView);
        QCOMPARE(server.requestCount(), inView);

        for (int round = 0; round < 10; ++round) {
            view.viewport()->repaint(view.visualRect(model->index(round % 2)));
            QCoreApplication::processEvents();
            view.viewport()->repaint();
            QCoreApplication::processEvents();
        }
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), inView);
        QCOMPARE(view.cardDelegate()->failedCovers(), inView);
    }

    // The cards stand 28 from the sides, 16 below the list's top and 28 above its end.
    void theListIsInsetAtItsEnds()
    {
        const QList<SubscriptionFeedItem> items = FeedWidgets::events(kYuHua, 2025, 5);
        FeedListView view;
        auto *model = new FeedListModel(&view);
        view.setModel(model);
        view.resize(900, 500);
        view.show();
        model->setItems(items, {kYuHua}, {});
        QTRY_VERIFY(view.cardDelegate()->paintedInLastFrame() > 0);
        const QRect first = view.cardDelegate()->cardRect(model->index(0));
        QCOMPARE(first.top(), 16);
        QCOMPARE(first.left(), 28);
        QCOMPARE(view.viewport()->width() - first.right() - 1, 28);
        view.scrollToBottom();
        QCoreApplication::processEvents();
        const QRect last = view.cardDelegate()->cardRect(model->index(4));
        QCOMPARE(view.viewport()->height() - last.bottom() - 1, 28);
        // 16 between two cards.
        QCOMPARE(view.cardDelegate()->cardRect(model->index(4)).top()
                     - view.cardDelegate()->cardRect(model->index(3)).bottom() - 1,
                 16);
    }

    void theCardHeaderSummaryAndRelatedAuthors()
    {
        SubscriptionFeedItem item = activity(kYuHua, 2025, u"a"_s);
        item.title = u"余华和刘慈欣对谈"_s;
        item.summary = u"第一段\n第二段\n第三段"_s;
        const FeedCardText unread = FeedCardText::of(item, {kLiu, kMoYan, kYuHua}, {});
        QCOMPARE(unread.kindLabel, u"活动"_s);
        QVERIFY(unread.date.isEmpty());
        QVERIFY(unread.unread);
        QCOMPARE(unread.summary, u"第一段 第二段 第三段"_s);
        QCOMPARE(unread.related, u"相关作者：刘慈欣、余华"_s);
        QCOMPARE(unread.placeholderSymbol, u"calendar"_s);
        QVERIFY(unread.accessibleText().contains(u"未读"_s));

        const FeedCardText read = FeedCardText::of(item, {kMoYan}, {item.id()});
        QVERIFY(!read.unread);
        QVERIFY(read.related.isEmpty());
        QVERIFY(!read.accessibleText().contains(u"未读"_s));
        const FeedCardText personal = FeedCardText::of(post(kYuHua, 2025, u"p"_s), {kYuHua}, {});
        QCOMPARE(personal.placeholderSymbol, u"person.text.rectangle"_s);
        QVERIFY(!personal.date.isEmpty());
        QCOMPARE(personal.related, u"相关作者：余华"_s);
    }

    // A post's day is its day in Shanghai, the day the answer gave; the machine's own
    // zone used to move midnight there to the day before.
    void aPostKeepsItsDayInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles");
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai");
        QTest::newRow("Kiritimati") << QByteArray("Pacific/Kiritimati");
    }
    void aPostKeepsItsDayInEveryZone()
    {
        QFETCH(QByteArray, zone);
        const ZoneAndLocale setting(zone, QLocale(QLocale::Chinese, QLocale::China));
        QCOMPARE(QTimeZone::systemTimeZoneId(), zone);

        SubscriptionFeedItem item = post(kYuHua, 2025, u"p"_s);
        const QDateTime shanghaiMidnight(QDate(2025, 4, 2), QTime(0, 0), QTimeZone(8 * 3600));
        item.publishedAt = shanghaiMidnight;
        QCOMPARE(FeedCardText::of(item, {kYuHua}, {}).date, u"2025年4月2日"_s);
        item.publishedAt = shanghaiMidnight.addSecs(24 * 3600 - 1);
        QCOMPARE(FeedCardText::of(item, {kYuHua}, {}).date, u"2025年4月2日"_s);
    }
};

QTEST_MAIN(TestFeedPage)
#include "tst_feedpage.moc"
