// The shelf page on a real screen with a realistic shelf; writes its pictures when
// CORVANTA_SCREENSHOT_DIR is set.

#include "ShelfFixture.h"
#include "ScreenPictures.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfGroupSheet.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfView.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QLineEdit>
#include "ui/LazyCardGrid.h"
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

using namespace ShelfFixture;

// Starts the shelf page against a local test backend, steers it into one state after another and
// photographs the screen in each. Every test fills the backend through a Harness first, then shows
// a ShelfView in a QMainWindow, waits for the store to report its content, and acts through the
// store or through mouse events on the grid's viewport. Pictures are taken between those steps, so
// their order decides what each one shows. The reduced-motion variable and the application palette
// are shared by the whole process, so a test that changes them has to leave them as the next one
// expects.
class TestShelfScreens : public QObject {
    Q_OBJECT

private:
    void seed(Harness &h)
    {
        // The position in this list matters: seed() groups books by index and pictures() picks its
        // pair the same way. There are 28 books; five go into two groups, so the grid has 28 - 5 +
        // 2 = 25 rows.
        const QList<std::pair<QString, QString>> books{
            {u"三体 第一部"_s, u"刘慈欣"_s}, {u"三体 第二部"_s, u"刘慈欣"_s}, {u"三体 第三部"_s, u"刘慈欣"_s},
            {u"活着"_s, u"余华"_s},          {u"许三观卖血记"_s, u"余华"_s},   {u"兄弟"_s, u"余华"_s},
            {u"边城"_s, u"沈从文"_s},        {u"围城"_s, u"钱锺书"_s},         {u"红楼梦"_s, u"曹雪芹"_s},
            {u"西游记"_s, u"吴承恩"_s},      {u"水浒传"_s, u"施耐庵"_s},       {u"平凡的世界"_s, u"路遥"_s},
            {u"白鹿原"_s, u"陈忠实"_s},      {u"长恨歌"_s, u"王安忆"_s},       {u"呐喊"_s, u"鲁迅"_s},
            {u"彷徨"_s, u"鲁迅"_s},          {u"朝花夕拾"_s, u"鲁迅"_s},       {u"骆驼祥子"_s, u"老舍"_s},
            {u"茶馆"_s, u"老舍"_s},          {u"中国史（上）"_s, u"吕思勉"_s}, {u"中国史（下）"_s, u"吕思勉"_s},
            {u"文化苦旅"_s, u"余秋雨"_s},    {u"撒哈拉的故事"_s, u"三毛"_s},   {u"倾城之恋"_s, u"张爱玲"_s},
            {u"1984"_s, u"乔治·奥威尔"_s},   {u"百年孤独"_s, u"马尔克斯"_s},   {u"《人间失格》"_s, u"太宰治"_s},
            {u"<b>标记</b>与书"_s, QString()}};
        QStringList ids;
        for (const auto &[title, author] : books)
            ids.append(h.addBook(title, author));
        // Indexes 14 to 16 are 呐喊, 彷徨 and 朝花夕拾, and 17 and 18 are 骆驼祥子 and 茶馆. A title inserted
        // before them shifts the members.
        h.backend.addGroup(kReader, u"鲁迅全集"_s, {ids.at(14), ids.at(15), ids.at(16)});
        h.backend.addGroup(kReader, u"老舍作品"_s, {ids.at(17), ids.at(18)});
        m_ids = ids;
    }

    // A QVERIFY that fails in here returns from this helper alone; the calling test carries on
    // with its next line, including any palette it still has to put back.
    void picture(QWidget *window, const QString &name)
    {
        QTest::qWait(400);
        QCoreApplication::processEvents();
        const QRect frame = window->frameGeometry();
        // Window 0 is the screen itself, so the picture holds whatever lies within the window's
        // frame, decorations and dialogs on top included. A dialog reaching past that frame is cut
        // off at its edge.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                          frame.height());
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        // Without the variable the grab is still checked, just not written. The folder must exist
        // already, since saving does not create it.
        if (!folder.isEmpty())
            QVERIFY(shot.save(folder + u'/' + name));
    }

    // Ids of the seeded books in list order, filled by seed(). The other tests keep a local list
    // of their own.
    QStringList m_ids;

    // Covers in a colour of their own each, with a band where a printed title would be.
    static FakeResponse cover(const RecordedRequest &request)
    {
        // The same path gives the same colour within a run. The remainders bound it to hue 0 to
        // 359, saturation 90 to 159 and value 150 to 209: a seed of 725 gives 5, 90 + 25 = 115 and
        // 150 + 5 = 155.
        const uint seed = qHash(request.path);
        QImage image(180, 260, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(seed % 360), 90 + int(seed % 70), 150 + int(seed % 60)));
        {
            // The painter's block ends before the image is encoded, so painting is finished by
            // then.
            QPainter painter(&image);
            painter.fillRect(QRect(18, 40, 144, 46), QColor(255, 255, 255, 150));
            painter.fillRect(QRect(18, 200, 90, 10), QColor(0, 0, 0, 60));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return FakeResponse::bytes(bytes, "image/png");
    }

    // Searches the model row by row and returns the centre in viewport coordinates, which is what
    // the mouse events need. The point holds for the current scroll position and layout only, so
    // take it after any scrolling. An id that is not in the model gives the point (0, 0). Item ids
    // carry a prefix, as in "book:" plus the id the backend gave.
    QPoint centreOf(ShelfView *view, const QString &itemID)
    {
        for (int row = 0; row < view->itemModel()->rowCount(); ++row) {
            if (view->itemModel()->itemAt(row).id() == itemID)
                return view->itemGrid()->visualRect(view->itemModel()->index(row)).center();
        }
        return {};
    }

private Q_SLOTS:
    // The pictures of states are still frames.
    void init() { qputenv("CORVANTA_REDUCED_MOTION", "1"); }
    // Runs after each data row too, so the "0" set by motionPictures() does not outlast it.
    void cleanup() { qunsetenv("CORVANTA_REDUCED_MOTION"); }

    void pictures()
    {
        Harness h;
        seed(h);
        // Has to be set before the view is shown, because the first load must be the one that
        // fails. It covers a single request, so the refresh further down gets the real shelf.
        h.backend.failNext("GET", u"/api/userShelf"_s, 502, u"书架服务暂时不可用，请稍后再试"_s);
        QMainWindow window;
        auto *view = new ShelfView(h.state.get());
        QToolBar *toolbar = window.addToolBar(u"工具栏"_s);
        toolbar->setMovable(false);
        for (QWidget *item : view->toolbarWidgets())
            toolbar->addWidget(item);
        // The window takes ownership of the view. It is declared after the harness and therefore
        // destroyed first, while the state the view uses still exists.
        window.setCentralWidget(view);
        window.resize(1000, 680);
        window.move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Failed);
        picture(&window, u"shelf-load-failed.png"_s);

        view->store()->startRefresh();
        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Items);
        QCOMPARE(view->itemGrid()->model()->rowCount(), 25); // 30 books, 5 of them in 2 groups
        // One character longer than the title 红楼梦, so nothing matches. The result is compared at
        // once, without waiting: the search applies within setText().
        view->searchField()->setText(u"红楼梦续"_s);
        QCOMPARE(view->store()->content(), ShelfStore::Content::NoResults);
        picture(&window, u"shelf-no-results.png"_s);

        view->searchField()->clear();
        // The store takes plain book ids, without the "book:" prefix of the grid's items. Books 0
        // and 1 both lie outside the seeded groups.
        QVERIFY(view->store()->proposeGroup(m_ids.at(1), m_ids.at(0)));
        QVERIFY(view->nameDialog());
        QVERIFY(QTest::qWaitForWindowExposed(view->nameDialog()));
        QCOMPARE(view->nameDialog()->windowTitle(), u"创建书组"_s);
        picture(&window, u"shelf-name-dialog.png"_s);
        view->store()->cancelNewGroup();
    }

    // The grid with covers, read marks and group fans, light and dark; selecting;
    // a drag over a book; the group sheet.
    void gridPictures()
    {
        Harness h;
        FakeHttpServer &server = h.backend.server();
        server.route("GET", u"/covers/*"_s, &TestShelfScreens::cover);
        const QList<std::pair<QString, QString>> books{
            {u"三体 第一部"_s, u"刘慈欣"_s}, {u"三体 第二部"_s, u"刘慈欣"_s}, {u"三体 第三部"_s, u"刘慈欣"_s},
            {u"活着"_s, u"余华"_s},          {u"许三观卖血记"_s, u"余华"_s},   {u"兄弟"_s, u"余华"_s},
            {u"边城"_s, u"沈从文"_s},        {u"围城"_s, u"钱锺书"_s},         {u"红楼梦"_s, u"曹雪芹"_s},
            {u"西游记"_s, u"吴承恩"_s},      {u"水浒传"_s, u"施耐庵"_s},       {u"平凡的世界"_s, u"路遥"_s},
            {u"白鹿原"_s, u"陈忠实"_s},      {u"长恨歌"_s, u"王安忆"_s},       {u"呐喊"_s, u"鲁迅"_s},
            {u"彷徨"_s, u"鲁迅"_s},          {u"朝花夕拾"_s, u"鲁迅"_s},       {u"故事新编"_s, u"鲁迅"_s},
            {u"野草"_s, u"鲁迅"_s},          {u"骆驼祥子"_s, u"老舍"_s},       {u"茶馆"_s, u"老舍"_s},
            {u"一部很长很长的书名，长到一行放不下的小说"_s, u"一位名字也很长的作者"_s},
            {u"百年孤独"_s, u"加西亚·马尔克斯"_s}, {u"无封面的书"_s, QString()}};
        QStringList ids;
        for (int i = 0; i < books.size(); ++i) {
            QJsonObject record{{u"title"_s, books.at(i).first}, {u"author"_s, books.at(i).second}};
            // The last book gets no cover field, so the pictures include a card without one.
            if (i != books.size() - 1)
                record.insert(u"cover"_s, server.url(u"/covers/%1.png"_s.arg(i)).toString());
            ids.append(h.backend.addCatalogueBook(record));
            // The last argument is true for indexes 1, 5, 9, 13, 17 and 21, which spreads the read
            // marks over loose and grouped books.
            h.backend.putOnShelf(kReader, ids.last(), i % 4 == 1);
        }
        // mid(14, 5) takes indexes 14 to 18, the five 鲁迅 books; mid(19, 2) takes 19 and 20, the
        // two by 老舍.
        h.backend.addGroup(kReader, u"鲁迅全集"_s, ids.mid(14, 5));
        h.backend.addGroup(kReader, u"老舍作品"_s, ids.mid(19, 2));
        h.backend.addGroup(kReader, u"空书组"_s, {});

        QMainWindow window;
        auto *view = new ShelfView(h.state.get());
        QToolBar *toolbar = window.addToolBar(u"工具栏"_s);
        toolbar->setMovable(false);
        for (QWidget *item : view->toolbarWidgets())
            toolbar->addWidget(item);
        window.setCentralWidget(view);
        window.resize(1180, 760);
        window.move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Items);
        QTest::qWait(600); // covers
        picture(&window, u"shelf.png"_s);
        QApplication::setPalette(AppTheme::palette(true));
        picture(&window, u"shelf-dark.png"_s);
        // The palette belongs to the application, so without this the remaining pictures and later
        // tests would be dark.
        QApplication::setPalette(AppTheme::palette(false));

        view->store()->beginSelection(ids.at(3));
        view->store()->toggleSelected(ids.at(7));
        picture(&window, u"shelf-selecting.png"_s);
        view->store()->endSelection();

        // Holds a drag of 三体 第二部 over 三体 第一部, the pointer just below its centre.
        QWidget *viewport = view->itemGrid()->viewport();
        // Scrolling comes before the two points are measured, as it moves every card's rectangle.
        for (int row = 0; row < view->itemModel()->rowCount(); ++row) {
            if (view->itemModel()->itemAt(row).id() == u"book:"_s + ids.at(0))
                view->itemGrid()->scrollTo(view->itemModel()->index(row), QAbstractItemView::PositionAtCenter);
        }
        QTest::qWait(300);
        const QPoint from = centreOf(view, u"book:"_s + ids.at(1));
        const QPoint over = centreOf(view, u"book:"_s + ids.at(0)) + QPoint(30, 40);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // Six even steps, the last landing exactly on the goal: from (300, 200) to (90, 260) the
        // first is (265, 210). Each event reports the left button as held, which makes it a drag
        // and not a hover. sendEvent() delivers before it returns, so the target can be compared
        // straight after the loop.
        for (int i = 1; i <= 6; ++i) {
            const QPoint at = from + (over - from) * i / 6;
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
        }
        QCOMPARE(view->dragSession()->target(), std::optional(ShelfDragTarget::book(ids.at(0))));
        picture(&window, u"shelf-dragging.png"_s);
        // Released over the margin: nothing happens.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!view->nameDialog());

        view->store()->setOpenedGroup(view->store()->snapshot()->groups.first());
        QTRY_VERIFY(view->groupSheet());
        QVERIFY(QTest::qWaitForWindowExposed(view->groupSheet()));
        picture(&window, u"shelf-group-sheet.png"_s);
        view->groupSheet()->reject();
    }

    // The motion caught mid-way, light and dark: a hover easing in, the combine
    // preview appearing, and a loading cover's sweep.
    void motionPictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void motionPictures()
    {
        QFETCH(bool, dark);
        // Overrides what init() set for this row, before the view exists, since these pictures
        // need the animations running.
        qputenv("CORVANTA_REDUCED_MOTION", "0");
        QApplication::setPalette(AppTheme::palette(dark));
        Harness h;
        FakeHttpServer &server = h.backend.server();
        server.route("GET", u"/covers/*"_s, &TestShelfScreens::cover);
        // One cover that takes its time: its card sweeps.
        FakeResponse slow = cover(RecordedRequest{});
        // Far longer than the test needs: the fixed waits up to the picture of the sweep add up to
        // 1.45 s, so this cover is still outstanding then.
        slow.delayMs = 20000;
        server.route("GET", u"/slow/*"_s, slow);
        const QStringList titles{u"三体 第一部"_s, u"三体 第二部"_s, u"活着"_s, u"边城"_s, u"围城"_s,
                                 u"红楼梦"_s,      u"西游记"_s,      u"呐喊"_s, u"彷徨"_s, u"茶馆"_s};
        QStringList ids;
        for (int i = 0; i < titles.size(); ++i) {
            // Index 3, 边城, is the one book sent to the slow route.
            const QString path = i == 3 ? u"/slow/%1.png"_s : u"/covers/%1.png"_s;
            ids.append(h.backend.addCatalogueBook(
                QJsonObject{{u"title"_s, titles.at(i)}, {u"author"_s, u"作者"_s},
                            {u"cover"_s, server.url(path.arg(i)).toString()}}));
            h.backend.putOnShelf(kReader, ids.last());
        }
        h.backend.addGroup(kReader, u"鲁迅"_s, ids.mid(7, 2));

        QMainWindow window;
        auto *view = new ShelfView(h.state.get());
        window.setCentralWidget(view);
        window.resize(1180, 760);
        window.move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(view->store()->content(), ShelfStore::Content::Items);
        QTest::qWait(800);
        const QString suffix = dark ? u"-dark.png"_s : u".png"_s;
        QWidget *viewport = view->itemGrid()->viewport();

        // The hover, about halfway through its 0.16 s.
        const QPoint hovered = centreOf(view, u"book:"_s + ids.at(2));
        // From outside the cards (the pointer may still rest where a last run left it).
        QTest::mouseMove(viewport, QPoint(3, 3));
        QTest::qWait(300);
        QTest::mouseMove(viewport, hovered);
        // Must stay under the 160 ms of the animation, or the picture shows the finished hover.
        QTest::qWait(50);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), u"shelf-hover-midway"_s + suffix));
        QTest::qWait(300);

        // The sweep over the card whose cover is still on its way.
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), u"shelf-loading-cover"_s + suffix));

        // The combine preview as it appears over 三体 第一部.
        const QPoint from = centreOf(view, u"book:"_s + ids.at(1));
        const QPoint over = centreOf(view, u"book:"_s + ids.at(0)) + QPoint(20, 30);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i) {
            const QPoint at = from + (over - from) * i / 6;
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
        }
        // The pointer is held still for both pictures: the first catches the preview appearing,
        // and the one after a further 300 ms shows it settled.
        QTest::qWait(90);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), u"shelf-combine-appearing"_s + suffix));
        QTest::qWait(300);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), u"shelf-combine"_s + suffix));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(3, 3));

        // Cards leaving and the stayers on their way, a search typed mid-flight.
        view->store()->setSearchText(u"三体"_s);
        // Of the nine items, eight loose books and a group, the two 三体 books stay and seven leave.
        // A much longer wait would show just the filtered grid at rest.
        QTest::qWait(120);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window), u"shelf-filter-flight"_s + suffix));
        QApplication::setPalette(AppTheme::palette(false));
    }
};

// The tests build widgets, set a palette and grab the screen, so they need the full QApplication
// this macro creates.
QTEST_MAIN(TestShelfScreens)
#include "tst_shelfscreens_xvfb.moc"
