// The category page and a group's books sheet: raw values, loads that overlap (only
// the newest lands and ends the loading state), failures in banner and panel, the
// cards' symbol, the sheet's grouping, its request and its rows.
#include "../state/AppStateFixture.h"
#include "authors/CategoryBooksView.h"
#include "authors/CategoryGroups.h"
#include "authors/CategoryView.h"
#include "ui/PageStates.h"
#include "ui/PillTabBar.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>

using namespace AppFixture;
using namespace Qt::StringLiterals;

// Lets optional values be used as data columns. For the category type, an empty optional is the
// expected result for a raw value that names no type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<CategoryType>)

namespace {

const QString kUser = u"reader-1"_s;
// The list of groups and the books of one group are asked for at the same path; the sheet adds
// mode=books. A delay, an answer or a failure set for this path therefore applies to whichever of
// the two requests comes next.
const QString kPath = u"/api/userBook/categories"_s;

struct Page {
    Harness h;
    // Declared after the harness and so destroyed before it, since it was given a pointer to the
    // harness's state.
    std::unique_ptr<CategoryGroups> groups;

    explicit Page(Harness::Options options = {}) : h(std::move(options))
    {
        h.build();
        h.signIn(kUser);
        // The three books make two author groups, 刘慈欣 with two books and 王小波 with one. 球状闪电 has no
        // series, so the series type also lists two groups.
        seed(u"三体"_s, u"刘慈欣"_s, u"2008-1"_s, u"s1"_s, u"地球往事"_s);
        seed(u"球状闪电"_s, u"刘慈欣"_s, u"2005-5"_s, {}, {});
        seed(u"黄金时代"_s, u"王小波"_s, u"1994"_s, u"s2"_s, u"时代三部曲"_s);
        groups = std::make_unique<CategoryGroups>(h.state.get());
    }
    void seed(const QString &title, const QString &author, const QString &published, const QString &seriesID,
              const QString &series)
    {
        QJsonObject book{{u"title"_s, title}, {u"author"_s, author}, {u"published"_s, published}};
        // Without a series id the key is left out of the book altogether, so the book belongs to
        // no series group.
        if (!seriesID.isEmpty())
            book.insert(u"series"_s, QJsonObject{{u"id"_s, seriesID}, {u"title"_s, series}});
        h.backend.putOnShelf(kUser, h.backend.addCatalogueBook(book));
    }
    QStringList names() const
    {
        QStringList list;
        for (const CategoryGroup &group : groups->groups())
            list.append(group.name);
        return list;
    }
};

QByteArray envelope(const QByteArray &data)
{
    // The data is pasted in as raw JSON, which lets a test send missing or wrongly typed fields
    // inside an otherwise successful answer.
    return R"({"code":200,"msg":"ok","data":)" + data + "}";
}

} // namespace

class TestCategories : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    void rawValuesAreExact_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<CategoryType>>("type");
        QTest::newRow("author") << u"author"_s << std::optional(CategoryType::Author);
        QTest::newRow("series") << u"series"_s << std::optional(CategoryType::Series);
        QTest::newRow("year") << u"year"_s << std::optional(CategoryType::Year);
        // Matching neither folds case nor trims blanks: "Author" and " author" name no type. For
        // known values the test also checks the way back, from the type to the same text.
        QTest::newRow("capital") << u"Author"_s << std::optional<CategoryType>();
        QTest::newRow("leading blank") << u" author"_s << std::optional<CategoryType>();
        QTest::newRow("empty") << QString() << std::optional<CategoryType>();
    }

    void rawValuesAreExact()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<CategoryType>, type);
        QCOMPARE(CategoryTypes::fromRawValue(raw), type);
        if (type)
            QCOMPARE(CategoryTypes::rawValue(*type), raw);
    }

    void loadsTheGroupsOfTheType()
    {
        Page p;
        QCOMPARE(p.groups->content(), CategoryGroups::Content::Empty); // before its load starts
        // load() runs at once up to its first wait, so the state is already Loading when the call
        // returns. Keeping the task lets the test look at that state before the answer arrives.
        QCoro::Task<> load = p.groups->load();
        QCOMPARE(p.groups->content(), CategoryGroups::Content::Loading);
        TestSupport::await(std::move(load));
        QCOMPARE(p.names(), (QStringList{u"刘慈欣"_s, u"王小波"_s}));
        QCOMPARE(p.groups->groups().first().bookCount, 2);
        QCOMPARE(p.h.lastRequest("GET", kPath).target, QByteArray("/api/userBook/categories?type=author"));
        QCOMPARE(p.groups->loadedType(), CategoryType::Author);
        QCOMPARE(p.groups->content(), CategoryGroups::Content::Listed);
    }

    void outOfOrderAnswersLeaveOnlyTheLastType()
    {
        Page p;
        p.h.backend.delayNext("GET", kPath, 300); // the author answer comes last
        p.groups->appear();
        // The author request must have arrived before the type changes. Otherwise the delay set
        // above could fall on a later request, and no late author answer would exist.
        QTRY_COMPARE(p.h.requests("GET", kPath), 1);
        p.groups->setType(CategoryType::Year);
        // Replaces the year load immediately, so two older loads are now superseded and only the
        // series answer may fill the grid.
        p.groups->setType(CategoryType::Series);
        QTRY_VERIFY(!p.groups->isLoading());
        QCOMPARE(p.names(), (QStringList{u"地球往事"_s, u"时代三部曲"_s}));
        // Longer than the 300 ms delay, so the author answer has come in by the time the names are
        // compared again.
        QTest::qWait(400); // the late author answer is dropped
        QCOMPARE(p.names(), (QStringList{u"地球往事"_s, u"时代三部曲"_s}));
        QCOMPARE(p.groups->loadedType(), CategoryType::Series);
        QVERIFY(!p.groups->isLoading());
        const int sent = p.h.requests("GET", kPath);
        p.groups->setType(CategoryType::Series); // the same tab: nothing
        QTest::qWait(50);
        QCOMPARE(p.h.requests("GET", kPath), sent);
        QVERIFY(!p.groups->isLoading());
    }

    void onlyTheActiveLoadEndsTheLoadingState()
    {
        Page p;
        // Delays are used in the order they were set: 100 ms for the first load, 400 ms for the
        // second. Waiting for the first request before starting the second load keeps that
        // assignment fixed.
        p.h.backend.delayNext("GET", kPath, 100); // answered first, but superseded
        p.h.backend.delayNext("GET", kPath, 400);
        QCoro::Task<> first = p.groups->load();
        QTRY_COMPARE(p.h.requests("GET", kPath), 1);
        QCoro::Task<> second = p.groups->load();
        TestSupport::await(std::move(first));
        // The first load has finished, but it is no longer the newest. It may neither end the
        // loading state nor put its groups on the page, even though nothing else is shown yet.
        QVERIFY(p.groups->isLoading());
        QVERIFY(p.groups->groups().isEmpty());
        TestSupport::await(std::move(second));
        QVERIFY(!p.groups->isLoading());
        QCOMPARE(p.names().size(), 2);
    }

    void failuresEmptyTheGridAndReachBannerAndPanel_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("server message") << QByteArray(R"({"code":500,"msg":"分类服务暂不可用"})") << 500
                                        << u"分类服务暂不可用"_s;
        // Status 200 does not make an answer usable. A group lacking its name or its count fails
        // the whole load with a general text, while a server error shows the server's own message.
        QTest::newRow("group without name") << envelope(R"([{"id":"1","book_count":2}])") << 200
                                            << u"服务器返回了无法识别的数据"_s;
        QTest::newRow("group without book_count") << envelope(R"([{"id":"1","name":"刘慈欣"}])") << 200
                                                  << u"服务器返回了无法识别的数据"_s;
    }

    void failuresEmptyTheGridAndReachBannerAndPanel()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, text);
        Page p;
        // A good load comes first, so the failing one has a grid to empty. The loaded type is
        // still Author afterwards because the failure does not touch it.
        TestSupport::await(p.groups->load());
        QVERIFY(!p.groups->groups().isEmpty());
        p.h.backend.interceptNext("GET", kPath, FakeResponse::json(answer, status));
        TestSupport::await(p.groups->load()); // a reload over the grid
        QVERIFY(p.groups->groups().isEmpty());
        QCOMPARE(p.groups->errorMessage(), text);
        QCOMPARE(p.groups->content(), CategoryGroups::Content::Failed);
        QCOMPARE(p.h.bannerText(), text);
        QCOMPARE(p.groups->loadedType(), CategoryType::Author); // kept
    }

    void anInvalidAddressShowsInBannerAndPanelAtEveryTry()
    {
        Harness::Options options;
        options.storedBaseURL = u"no address"_s;
        Page p(options);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Puts another text into the banner before each try. The second try must then report
            // the bad address again, even though it is the same error as before.
            p.h.state->showAPIError(u"其他"_s);
            TestSupport::await(p.groups->load());
            QCOMPARE(p.groups->errorMessage(), u"API 地址无效，请在设置中检查"_s);
            QCOMPARE(p.h.bannerText(), u"API 地址无效，请在设置中检查"_s);
        }
        // The address is rejected before anything is sent, so the fake backend saw no request on
        // either try.
        QCOMPARE(p.h.requests("GET", kPath), 0);
    }

    void cardsKeepTheSymbolOfTheirGroupsAndTheSheetTheirType()
    {
        Page p;
        CategoryView page(p.h.state.get());
        page.show();
        QTRY_VERIFY(!page.groups()->isLoading());
        QCOMPARE(page.groups()->symbol(), u"person.text.rectangle"_s);
        const CategoryGroup liu = page.groups()->groups().first();

        // Holds the series answer back for 300 ms, leaving time to examine the page while its
        // selected type and its loaded groups disagree.
        p.h.backend.delayNext("GET", kPath, 300);
        page.groups()->setType(CategoryType::Series);
        QVERIFY(page.groups()->isReloading());
        QCOMPARE(page.veil()->isActive(), true);
        QCOMPARE(page.currentContent(), page.grid()); // the old grid stays, dimmed
        // The symbol belongs to the groups on screen, which are still authors, and not to the tab
        // just chosen. It changes only when the series groups arrive.
        QCOMPARE(page.groups()->symbol(), u"person.text.rectangle"_s);

        // A card of the author grid clicked now: its sheet asks for author books.
        auto *sheet = qobject_cast<CategoryBooksView *>(page.openGroup(liu));
        QVERIFY(sheet);
        // The sheet takes the type its card was loaded with. Asking for series books under an
        // author's name would not find the two books expected below.
        QCOMPARE(sheet->books()->type(), u"author"_s);
        QTRY_VERIFY(!sheet->books()->isLoading());
        const RecordedRequest asked = p.h.lastRequest("GET", kPath);
        QCOMPARE(asked.queryValue(u"type"_s), u"author"_s);
        QCOMPARE(sheet->books()->books().size(), 2);
        sheet->close();

        QTRY_VERIFY(!page.groups()->isLoading());
        QCOMPARE(page.groups()->symbol(), u"books.vertical"_s);
        QCOMPARE(page.groups()->sheetType(), u"series"_s);
    }

    void thePageShowsItsStates()
    {
        Page p;
        CategoryView page(p.h.state.get());
        const QList<QWidget *> items = page.toolbarWidgets();
        // A new page counts as empty, not as loading; showing it is what starts the load.
        QCOMPARE(page.currentContent(), page.emptyPanel()); // until its load starts
        QCOMPARE(page.emptyPanel()->title(), u"暂无藏书分类"_s);
        page.show();
        QCOMPARE(page.currentContent(), page.loadingPanel());
        QVERIFY(!page.refreshButton()->isEnabled());
        QTRY_COMPARE(page.currentContent(), page.grid());
        QVERIFY(page.refreshButton()->isEnabled());
        QCOMPARE(page.grid()->model()->rowCount(), 2);

        // A failed refresh over the grid: the grid goes, the panel shows the text.
        p.h.backend.failNext("GET", kPath, 503, u"分类服务暂不可用"_s);
        // A refresh over an existing grid keeps the grid under the veil until the answer comes.
        // The failure then removes both the veil and the rows, so old groups are not left beside
        // an error.
        page.refreshButton()->click();
        QVERIFY(page.veil()->isActive());
        QTRY_COMPARE(page.currentContent(), page.failurePanel());
        QVERIFY(!page.veil()->isActive());
        QCOMPARE(page.failurePanel()->description(), u"分类服务暂不可用"_s);
        QCOMPARE(page.grid()->model()->rowCount(), 0);
        page.reloadButton()->click();
        // After a failure there is no grid to dim, so the reload shows the loading panel instead
        // of the veil.
        QCOMPARE(page.currentContent(), page.loadingPanel());
        QTRY_COMPARE(page.currentContent(), page.grid());
        delete items.first();
    }

    void aRefreshedTabBarFollowsTheType()
    {
        Page p;
        CategoryView page(p.h.state.get());
        const QList<QWidget *> items = page.toolbarWidgets();
        QCOMPARE(items.size(), 1);
        QVERIFY(page.tabBar());
        QCOMPARE(page.tabBar()->titles(), (QStringList{u"作家"_s, u"丛书"_s, u"出版年份"_s}));
        QCOMPARE(page.tabBar()->selectedIndex(), 0);
        // Stands for a click on the third tab. The bar's selected index then has to follow the
        // type, so both are checked.
        emit page.tabBar()->activated(2);
        QCOMPARE(page.groups()->type(), CategoryType::Year);
        QCOMPARE(page.tabBar()->selectedIndex(), 2);
        delete items.first();
    }

    // ---- the books sheet ------------------------------------------------------------------

    void theSheetAsksByTypeNameModeAndIdInOrder()
    {
        Page p;
        CategoryGroup group;
        group.id = u"s1"_s;
        group.name = u"地球往事"_s;
        group.bookCount = 1;
        group.authorId = u"27000001"_s; // never sent
        CategoryBooksView sheet(p.h.state.get(), group, u"series"_s, {});
        QCOMPARE(sheet.currentContent(), sheet.loadingPanel()); // the first frame
        sheet.show();
        QTRY_VERIFY(!sheet.books()->isLoading());
        const RecordedRequest asked = p.h.lastRequest("GET", kPath);
        // The whole target is compared, so the order type, name, mode and id is fixed as well. The
        // name is percent-encoded UTF-8, with 地 becoming %E5%9C%B0.
        QCOMPARE(asked.target, QByteArray("/api/userBook/categories?type=series&name=%E5%9C%B0%E7%90%83%E5%BE%80%E4%BA%8B"
                                          "&mode=books&id=s1"));
        QCOMPARE(sheet.books()->books().size(), 1);
        QCOMPARE(sheet.currentContent(), sheet.list());
    }

    void theTitleCountsTheGroupNotTheRows()
    {
        Page p;
        QJsonArray books;
        for (int i = 0; i < 10; ++i)
            books.append(QJsonObject{{u"id"_s, QString::number(i)}, {u"title"_s, u"书%1"_s.arg(i)}});
        p.h.backend.interceptNext("GET", kPath,
                                  FakeResponse::json(envelope(QJsonDocument(books).toJson(QJsonDocument::Compact))));
        CategoryGroup group;
        group.id = u"刘慈欣"_s;
        group.name = u"刘慈欣"_s;
        // The group claims 12 books while the answer holds 10. The heading must keep the group's
        // figure, and the list shows just the rows received.
        group.bookCount = 12;
        CategoryBooksView sheet(p.h.state.get(), group, u"author"_s, {});
        sheet.show();
        QTRY_VERIFY(!sheet.books()->isLoading());
        QCOMPARE(sheet.windowTitle(), u"刘慈欣 · 12 本"_s);
        QCOMPARE(sheet.heading()->text(), u"刘慈欣 · 12 本"_s);
        QCOMPARE(sheet.list()->model()->rowCount(), 10);
        QVERIFY(sheet.delegate()->coverRequests() <= 10);
    }

    void coversAreAskedForVisibleRowsOnly()
    {
        Page p;
        QJsonArray books;
        // Far more rows than fit in the window, each with a cover address, so a delegate that
        // asked for every cover would reach 300 requests.
        for (int i = 0; i < 300; ++i)
            books.append(QJsonObject{{u"id"_s, QString::number(i)}, {u"title"_s, u"书%1"_s.arg(i)},
                                     {u"cover"_s, u"http://127.0.0.1:9/c%1.jpg"_s.arg(i)}});
        p.h.backend.interceptNext("GET", kPath,
                                  FakeResponse::json(envelope(QJsonDocument(books).toJson(QJsonDocument::Compact))));
        CategoryGroup group;
        group.id = u"g"_s;
        group.name = u"丛书"_s;
        group.bookCount = 300;
        CategoryBooksView sheet(p.h.state.get(), group, u"series"_s, {});
        sheet.resize(620, 560);
        sheet.show();
        QTRY_COMPARE(sheet.currentContent(), sheet.list());
        QTest::qWait(100);
        const int rowHeight = sheet.list()->visualRect(sheet.list()->model()->index(0, 0)).height();
        // The division rounds down, and the extra two allow for a row cut off at the top and at
        // the bottom. With a viewport of 500 and rows of 80, for instance, the bound is 6 + 2 = 8.
        const int visible = sheet.list()->viewport()->height() / rowHeight + 2;
        // Without this check a list that had painted nothing would also satisfy the upper bound.
        QVERIFY(sheet.delegate()->coverRequests() > 0);
        QVERIFY2(sheet.delegate()->coverRequests() <= visible,
                 qPrintable(u"%1 covers for %2 visible rows"_s.arg(sheet.delegate()->coverRequests()).arg(visible)));
    }

    void authorLine_data()
    {
        QTest::addColumn<std::optional<QString>>("author");
        QTest::addColumn<QString>("line");
        QTest::newRow("absent") << std::optional<QString>() << u"未知作者"_s;
        QTest::newRow("empty") << std::optional<QString>(QString()) << u"未知作者"_s;
        QTest::newRow("blanks") << std::optional<QString>(u" \n\u3000"_s) << u"未知作者"_s;
        // Blanks only decide whether the author counts as unknown. A name that has other
        // characters is returned as it is, with its outer blanks.
        QTest::newRow("blanks around kept") << std::optional<QString>(u" 刘慈欣 "_s) << u" 刘慈欣 "_s;
    }

    void authorLine()
    {
        QFETCH(std::optional<QString>, author);
        QFETCH(QString, line);
        UserBook book;
        book.author = author;
        QCOMPARE(CategoryBooks::authorLine(book), line);
    }

    void anIllTypedBookFailsTheSheetAndRetryLoadsAgain()
    {
        Page p;
        // The title is a number where text is expected, and that one field fails the whole answer.
        // Only the next request gets this answer, so the reload further down reads the seeded
        // shelf and finds the one book by 王小波.
        p.h.backend.interceptNext("GET", kPath, FakeResponse::json(envelope(R"([{"id":"1","title":7}])")));
        CategoryGroup group;
        group.id = u"王小波"_s;
        group.name = u"王小波"_s;
        group.bookCount = 1;
        CategoryBooksView sheet(p.h.state.get(), group, u"author"_s, {});
        sheet.show();
        QTRY_VERIFY(!sheet.books()->isLoading());
        QCOMPARE(sheet.currentContent(), sheet.failurePanel());
        QCOMPARE(sheet.failurePanel()->title(), u"加载失败"_s);
        QVERIFY(sheet.failurePanel()->description().contains(u"title"_s)); // the client's own words
        QCOMPARE(p.h.bannerText(), sheet.failurePanel()->description());
        sheet.reloadButton()->click();
        // The click must leave the failure panel at once, before the new answer has arrived.
        QCOMPARE(sheet.currentContent(), sheet.loadingPanel());
        QTRY_COMPARE(sheet.currentContent(), sheet.list());
        QCOMPARE(sheet.list()->model()->rowCount(), 1);
    }

    void anAnswerAfterTheSheetClosedTouchesNothing()
    {
        Page p;
        p.h.backend.delayNext("GET", kPath, 200);
        CategoryGroup group;
        group.id = u"王小波"_s;
        group.name = u"王小波"_s;
        auto *sheet = new CategoryBooksView(p.h.state.get(), group, u"author"_s, {});
        sheet->show();
        // Makes sure the request is really under way before the sheet is deleted. The wait
        // afterwards is longer than the 200 ms delay, so the answer comes in when the sheet no
        // longer exists.
        QTRY_COMPARE(p.h.requests("GET", kPath), 1);
        delete sheet;
        QTest::qWait(300);
        QCOMPARE(p.h.bannerText(), QString());
    }

    // Closing the sheet ends its load: a failure answered afterwards reaches no banner.
    void aSheetClosedWhileLoadingReportsNothing()
    {
        Page p;
        p.h.backend.interceptNext(
            "GET", kPath,
            FakeResponse::json(R"({"code":503,"msg":"分类服务暂不可用"})", 503).withDelay(300));
        CategoryGroup group;
        group.id = u"王小波"_s;
        group.name = u"王小波"_s;
        // QPointer turns null when its object is destroyed. That lets the test observe that
        // close() also deletes the sheet, which is why nothing here deletes it by hand.
        QPointer<CategoryBooksView> sheet = new CategoryBooksView(p.h.state.get(), group, u"author"_s, {});
        sheet->show();
        QTRY_COMPARE(p.h.requests("GET", kPath), 1);
        QVERIFY(sheet->books()->isLoading());
        sheet->close();
        QTRY_VERIFY(!sheet); // it goes with its close
        // Outlasts the 300 ms delay of the failing answer, so an empty banner means that the
        // failure was ignored and not that it is still on its way.
        QTest::qWait(500);
        QCOMPARE(p.h.bannerText(), QString());
    }

    void aRowOpensTheSheetsCopy()
    {
        Page p;
        CategoryGroup group;
        group.id = u"王小波"_s;
        group.name = u"王小波"_s;
        std::optional<UserBook> opened;
        CategoryBooksView sheet(p.h.state.get(), group, u"author"_s,
                                [&opened](AppState *, const UserBook &book, QWidget *) { opened = book; });
        sheet.show();
        QTRY_COMPARE(sheet.currentContent(), sheet.list());
        // The rectangle is taken only after the list is the current content, because before that
        // there is no first row to measure.
        const QRect first = sheet.list()->visualRect(sheet.list()->model()->index(0, 0));
        // Anywhere in the row, the empty middle too.
        QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {}, QPoint(first.center().x(), first.center().y()));
        QVERIFY(opened);
        QCOMPARE(opened->title, u"黄金时代"_s);
    }
};

// Supplies main() with an application object and runs the slots of the class. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCategories)
#include "tst_categories.moc"
