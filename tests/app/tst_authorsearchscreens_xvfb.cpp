// The author-search window after a search, and the category destination with a
// group's books sheet, read from the real screen under Xvfb, light and dark. With
// CORVANTA_SCREENSHOT_DIR set the pictures are kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/RootView.h"
#include "authors/AuthorSearchView.h"
#include "authors/AuthorSearchWidgets.h"
#include "authors/AuthorSearchWindow.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/CategoryBooksView.h"
#include "authors/CategoryView.h"
#include "ui/LazyCardGrid.h"

#include <QCursor>
#include <QJsonObject>
#include <QListView>
#include <QScreen>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;
using Destination = AppState::Destination;

namespace {

// Distinct colours in a picture: a blank window has one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TestAuthorSearchScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    void cleanup()
    {
        AppAppearance::apply(u"light"_s);
        QTest::qWait(50);
    }

    void appearances_data() { appearanceRows(); }

    void authorSearchOnScreen_data() { appearances_data(); }

    void authorSearchOnScreen()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, suffix);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        h->douban->current = DoubanSessionState::connected();
        DoubanAuthorSearchResult hit;
        hit.author.id = u"27000001"_s;
        hit.author.personageID = u"27000001"_s;
        hit.author.name = u"刘慈欣"_s;
        h->douban->searchHits.insert(u"刘慈欣"_s, {hit});
        h->douban->worksAuthor.name = u"刘慈欣"_s;
        h->douban->worksAuthor.url = u"https://www.douban.com/personage/27000001/"_s;
        h->douban->worksAuthor.intro = u"中国科幻作家，代表作有《三体》三部曲、《球状闪电》等。"_s;
        QList<std::optional<AuthorWork>> records;
        const QStringList titles{u"三体"_s, u"球状闪电"_s, u"超新星纪元"_s, u"流浪地球"_s, u"乡村教师"_s};
        for (int i = 0; i < 12; ++i) {
            AuthorWork work;
            work.subjectId = QString::number(2567698 + i);
            work.title = titles[i % titles.size()];
            work.author = u"刘慈欣"_s;
            work.published = u"20%1"_s.arg(10 + i);
            work.publisher = u"重庆出版社"_s;
            work.rating = 8.1 + (i % 8) / 10.0;
            records.append(work);
        }
        h->douban->setWorks(records);
        // The add fails: the panel shows over the page.
        h->backend.failNext("POST", u"/api/userAuthor"_s, 500, u"作家服务暂不可用，请稍后再试"_s);

        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        AuthorSearchWindowController controller;
        controller.show(u"刘慈欣"_s, h->state.get());
        AuthorSearchWindow *window = controller.window();
        QVERIFY(window);
        window->move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->worksScreen());
        QTRY_COMPARE(window->worksScreen()->currentContent(), window->worksScreen()->contentView());
        TestSupport::await(window->view()->addAuthor(hit.author));
        QTRY_VERIFY(window->errorPanel());
        QTest::qWait(300);
        // The panel stands above the header: the author's name is not covered.
        QVERIFY(window->worksScreen()->header()->mapTo(window, QPoint(0, 0)).y()
                > window->errorPanel()->mapTo(window, QPoint(0, window->errorPanel()->height())).y());
        const QImage shot = grabOf(window);
        saveShot(shot, u"author-search%1.png"_s.arg(suffix));
        QVERIFY(colourCount(shot) > 20);
        window->close();
    }

    void categoryOnScreen_data() { appearances_data(); }

    void categoryOnScreen()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, suffix);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        const QString user = reader().providerUserId;
        const QStringList authors{u"刘慈欣"_s, u"王小波"_s, u"余华"_s, u"村上春树"_s, u"汪曾祺"_s, u"张爱玲"_s,
                                  u"卡尔维诺"_s, u"博尔赫斯"_s, u"阿城"_s};
        const QStringList series{u"地球往事"_s, u"时代三部曲"_s, u"新经典文库"_s, u"译文经典"_s};
        for (int i = 0; i < 36; ++i) {
            QJsonObject book{{u"title"_s, u"藏书 %1"_s.arg(i + 1)},
                             {u"author"_s, i % 11 == 10 ? QString() : authors[i % authors.size()]},
                             {u"published"_s, u"%1-%2"_s.arg(1990 + (i * 7) % 30).arg(1 + i % 12)}};
            if (i % 3 != 2)
                book.insert(u"series"_s, QJsonObject{{u"id"_s, u"series-%1"_s.arg(i % series.size())},
                                                     {u"title"_s, series[i % series.size()]}});
            h->backend.putOnShelf(user, h->backend.addCatalogueBook(book), i % 4 == 0);
        }

        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        ContentView window(h->state.get(), h->defaults.get());
        window.setGeometry(0, 0, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.chooseRow(Destination::Category);
        auto *page = qobject_cast<CategoryView *>(window.currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->currentContent(), static_cast<QWidget *>(page->grid()));
        QCOMPARE(page->grid()->model()->rowCount(), authors.size());
        QTest::qWait(300);
        const QImage grid = grabOf(&window);
        saveShot(grid, u"category%1.png"_s.arg(suffix));
        QVERIFY(colourCount(grid) > 20);

        if (!suffix.isEmpty())
            return;
        // The first card's sheet over the window.
        LazyCardGrid *cards = page->grid();
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(cards->model()->index(0, 0)).center());
        CategoryBooksView *sheet = window.findChild<CategoryBooksView *>();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_COMPARE(sheet->currentContent(), static_cast<QWidget *>(sheet->list()));
        QCOMPARE(sheet->list()->model()->rowCount(), 4);
        QTest::qWait(300);
        const QImage books = grabOf(sheet);
        saveShot(books, u"category-books.png"_s);
        QVERIFY(colourCount(books) > 10);
        sheet->close();
    }
};

QTEST_MAIN(TestAuthorSearchScreens)
#include "tst_authorsearchscreens_xvfb.moc"
