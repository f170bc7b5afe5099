// Douban book windows on a real display: a new window per call, closing, the cascade;
// the book view's states, its add button and catalogue; a window closed while its
// load or its add is on the way; and, with CORVANTA_SCREENSHOT_DIR set, a picture.

#include "../state/AppStateFixture.h"
#include "books/BookDetailBlocks.h"
#include "books/CatalogueView.h"
#include "books/DoubanBookDetailView.h"
#include "books/DoubanBookDetailWindowController.h"
#include "ui/AppTheme.h"
#include "ui/RemoteImagePreview.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;
// Appears again as plain digits in the expected log lines, so a change here has to be made there
// too.
const QString kSubject = u"2567698"_s;

// Served by screenshot() alone; the 300 x 430 picture lets the window show a real cover instead of
// the placeholder.
QByteArray coverPng()
{
    QImage image(300, 430, QImage::Format_RGB32);
    image.fill(QColor(0x31475E));
    QPainter painter(&image);
    painter.fillRect(QRect(30, 60, 240, 90), QColor(0xE8D5A8));
    painter.fillRect(QRect(30, 330, 160, 24), QColor(255, 255, 255, 180));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Holds the signed-in application and the controller that opens the windows. `h` is declared
// before `controller`, because the windows are given its state and must not outlive it.
struct Fixture {
    Fixture()
    {
        h.build();
        h.signIn(kUser);
        // Signing in may leave entries of its own; clearing them lets the tests count calls from
        // zero.
        h.log->clear();
    }

    ~Fixture()
    {
        // Drops the controller first and then lets the event loop run for a moment, so that events
        // still queued for its windows are handled while the state and the fake backend exist.
        controller.reset();
        QTest::qWait(20);
    }

    // Opens a window without an ISBN hint, which is why the load is logged as "(2567698,-)". The
    // newest window is the last in the controller's list, so that is the one returned.
    DoubanBookDetailView *openWindow(const QString &title = u"三体"_s)
    {
        controller->show(kSubject, std::nullopt, title, h.state.get());
        return static_cast<DoubanBookDetailView *>(controller->windows().last());
    }

    // True means that the load has ended, not that it succeeded: secondFailedLoadShowsItsText uses
    // it after failures as well. The QPointer turns null if the window is destroyed during the
    // wait, and the result is then false.
    static bool loaded(QPointer<DoubanBookDetailView> view)
    {
        return QTest::qWaitFor([&] { return view && !view->model()->isLoading(); }, 10'000);
    }

    Harness h;
    std::unique_ptr<DoubanBookDetailWindowController> controller = std::make_unique<DoubanBookDetailWindowController>();
};

// Collects the labels at every depth, including hidden ones. A text missing from this list
// therefore has no label at all, which is stricter than not being visible.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

void writeScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // Gives the window time to finish painting, since the picture is taken from the screen itself.
    QTest::qWait(600);
    const QRect frame = window->frameGeometry();
    window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(folder + u'/' + name);
}

} // namespace

class TestDoubanBookWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fixes the decimal point for text formatted with the default locale; progressFirstThenTheBook
    // expects "8.0".
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void everyCallOpensItsOwnWindow();
    void thirdWindowCascadesFromTheSecond();
    void progressFirstThenTheBook();
    void ownedBookIsDisabled();
    void addTurnsOwnedAndReloadsTheList();
    void failedAddLeavesTheButton();
    void secondFailedLoadShowsItsText();
    void closedDuringLoad();
    void closedDuringAdd();
    void screenshot();
};

// Opens the same subject twice and expects two independent windows: each has its own load, and
// closing one leaves the other open and still listed.
void TestDoubanBookWindow::everyCallOpensItsOwnWindow()
{
    Fixture f;
    QPointer<DoubanBookDetailView> first = f.openWindow();
    QPointer<DoubanBookDetailView> second = f.openWindow();
    QCOMPARE(f.controller->windows().size(), 2);
    QVERIFY(first != second);
    QVERIFY(Fixture::loaded(first) && Fixture::loaded(second));
    // Each window loads the book on its own.
    QCOMPARE(f.h.log->filter(u"douban.fetchBookDetail"_s).size(), 2);

    for (DoubanBookDetailView *window : {first.data(), second.data()}) {
        QVERIFY(window->isWindow() && window->isVisible());
        // The title bar stays empty, so the book's title has to reach assistive technology through
        // the accessible name.
        QCOMPARE(window->windowTitle(), QString());
        QCOMPARE(window->accessibleName(), u"三体"_s);
        QCOMPARE(window->size(), QSize(960, 720));
        QCOMPARE(window->minimumSize(), QSize(780, 560));
        QVERIFY(!window->closeButton());
    }
    QVERIFY(QTest::qWaitForWindowActive(second));

    first->close();
    // Closing also destroys the window, but possibly not at once, so the test waits for the
    // QPointer to turn null before it reads the list.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(f.controller->windows(), (QList<QWidget *>{second.data()}));
    QVERIFY(second->isVisible());
}

// The position of the last window opened has to be remembered even when no window is left: the
// third one steps on from the second after both are closed.
void TestDoubanBookWindow::thirdWindowCascadesFromTheSecond()
{
    Fixture f;
    QPointer<DoubanBookDetailView> first = f.openWindow();
    QPointer<DoubanBookDetailView> second = f.openWindow();
    const QRect available = second->screen()->availableGeometry();
    // Copied now, because the second window is gone by the time the third is compared with it.
    const QPoint secondAt = second->pos();
    QVERIFY(available.contains(second->frameGeometry()));
    // The expected corner comes from WindowCascade::place() and not from adding kStep alone, since
    // it also takes the window's size and the available area into account.
    QCOMPARE(secondAt, WindowCascade::place(first->pos() + QPoint(WindowCascade::kStep, WindowCascade::kStep),
                                            second->size(), available)
                           .topLeft);
    first->close();
    second->close();
    // Waits until the list is empty, so the third window can't take its position from one still
    // open.
    QTRY_VERIFY(f.controller->windows().isEmpty());

    QPointer<DoubanBookDetailView> third = f.openWindow();
    QCOMPARE(third->pos(),
             WindowCascade::place(secondAt + QPoint(WindowCascade::kStep, WindowCascade::kStep), third->size(), available)
                 .topLeft);
    QVERIFY(available.contains(third->frameGeometry()));
}

// Follows one window from its progress panel to the finished book, with a catalogue of twelve
// chapters and without a summary or cover.
void TestDoubanBookWindow::progressFirstThenTheBook()
{
    Fixture f;
    f.h.douban->book.catalog.clear();
    for (int i = 1; i <= 12; ++i)
        f.h.douban->book.catalog.append(CatalogItem{u"c%1"_s.arg(i), u"第%1章"_s.arg(i), i});
    // A whole number on purpose: it must still be shown with one decimal, as "8.0".
    f.h.douban->book.rating = 8;
    f.h.douban->book.summary = QString(); // an empty summary shows no card
    QPointer<DoubanBookDetailView> view = f.openWindow();
    // No event has been processed since the window opened, so the load can't have finished and the
    // progress panel must be in front. The cast gives both sides the same type, which QCOMPARE
    // needs.
    QCOMPARE(view->stack()->currentWidget(), static_cast<QWidget *>(view->loadingPanel()));
    QVERIFY(labelTexts(view->loadingPanel()).contains(u"正在读取图书详情…"_s));
    QVERIFY(Fixture::loaded(view));
    QCOMPARE(view->stack()->currentWidget(), static_cast<QWidget *>(view->scrollArea()));

    QStringList metadata;
    for (const SymbolLabel *label : view->metadataRow()->labels())
        metadata.append(label->text());
    // The second entry is the text for an unknown publisher: a missing value gets a label of its
    // own and is not left out of the row.
    QCOMPARE(metadata, (QStringList{u"刘慈欣"_s, u"未知出版社"_s, u"ISBN 9787536692930"_s, u"8.0"_s}));
    QVERIFY(!view->metadataRow()->isOneLine());
    QCOMPARE(view->addButton()->text(), u"加入藏书"_s);
    QVERIFY(view->addButton()->isEnabled());
    QVERIFY(!labelTexts(view).contains(u"内容简介"_s));
    auto *header = view->findChild<SymbolLabel *>(u"catalogHeader"_s);
    QVERIFY(header);
    // The number in the header is the count of chapters, and the next check finds the same twelve
    // as rows.
    QCOMPARE(header->text(), u"目录（12）"_s);
    QCOMPARE(view->catalogueView()->model()->rowCount(), 12);
    QCOMPARE(view->catalogueView()->style(), CatalogueView::Style::List);
    // A book without cover: the placeholder, at the cover's size.
    QTRY_VERIFY(view->coverBlock()->findChild<CoverFailure *>());
    QCOMPARE(view->coverBlock()->size(), QSize(250, 360));
    // The load asked for the subject, stored the book without shelving it.
    QVERIFY(f.h.log->contains(u"douban.fetchBookDetail(2567698,-)"_s));
    QCOMPARE(f.h.backend.shelf(kUser).size(), 0);
}

// The book is on the reader's shelf before the window opens, so the load itself has to bring back
// the owned state.
void TestDoubanBookWindow::ownedBookIsDisabled()
{
    Fixture f;
    const QString id = f.h.backend.addCatalogueBook(
        QJsonObject{{u"title"_s, u"三体"_s}, {u"subjectId"_s, kSubject}, {u"isbn"_s, u"9787536692930"_s}});
    f.h.backend.putOnShelf(kUser, id);
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    QCOMPARE(view->addButton()->text(), u"已收藏"_s);
    QVERIFY(!view->addButton()->isEnabled());
    // The window shows the id of the book already in the catalogue, so the load found that one and
    // made no second copy.
    QCOMPARE(view->model()->detail()->id, id);
}

void TestDoubanBookWindow::addTurnsOwnedAndReloadsTheList()
{
    Fixture f;
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    // The shown ISBN is what the add hands on, not the window's hint.
    f.h.douban->book.isbn = u"9787536692930"_s;
    // The load left an entry without an ISBN. With the log empty, the entry checked below can come
    // from the add alone.
    f.h.log->clear();
    view->addButton()->click();
    // Read straight after the click, with no event loop between: the model has to be marked as
    // adding, and the button disabled, before the request is answered. A second click then finds
    // the button disabled.
    QVERIFY(view->model()->isAdding());
    QVERIFY(!view->addButton()->isEnabled());
    QTRY_COMPARE(view->addButton()->text(), u"已收藏"_s);
    QVERIFY(!view->addButton()->isEnabled());
    QVERIFY(!view->model()->isAdding());
    QVERIFY(f.h.log->contains(u"douban.fetchBookDetail(2567698,9787536692930)"_s));
    QCOMPARE(f.h.backend.shelf(kUser).size(), 1);
    // The application's own list is checked besides the backend's shelf: the add must also refresh
    // what the rest of the program shows.
    QCOMPARE(f.h.state->books().size(), 1);
    QCOMPARE(f.h.state->books().first().title, u"三体"_s);
}

void TestDoubanBookWindow::failedAddLeavesTheButton()
{
    Fixture f;
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    // Set up after the load has ended, because the load stores the book as well and could
    // otherwise use up the failure meant for the add.
    f.h.backend.failNext("POST", u"/api/book"_s, 500, u"保存失败"_s);
    view->addButton()->click();
    // The click marks the model as adding at once, so this wait can't pass before the request has
    // failed.
    QTRY_VERIFY(!view->model()->isAdding());
    QCOMPARE(view->addButton()->text(), u"加入藏书"_s);
    QVERIFY(view->addButton()->isEnabled());
    // A failed add keeps the book on screen and reports through the banner; the failure panel is
    // for a load that failed.
    QCOMPARE(view->stack()->currentWidget(), static_cast<QWidget *>(view->scrollArea()));
    QCOMPARE(f.h.bannerText(), u"保存失败"_s);
    QCOMPARE(f.h.backend.shelf(kUser).size(), 0);
}

// The two queued errors are used up in order: the first load gets one, the first retry gets the
// other, and the second retry finds none left and succeeds.
void TestDoubanBookWindow::secondFailedLoadShowsItsText()
{
    Fixture f;
    f.h.douban->readFailures = {std::make_exception_ptr(AppError(u"豆瓣暂时无法访问"_s)),
                                std::make_exception_ptr(AppError(u"页面结构已变化"_s))};
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    QCOMPARE(view->stack()->currentWidget(), static_cast<QWidget *>(view->failurePanel()));
    QCOMPARE(view->failurePanel()->description(), u"豆瓣暂时无法访问"_s);
    QCOMPARE(f.h.bannerText(), u"豆瓣暂时无法访问"_s);

    // The retry has to mark the model as loading within the click. Otherwise loaded() would return
    // at once and the old text would still be there.
    view->failurePanel()->retryButton()->click();
    QVERIFY(Fixture::loaded(view));
    QCOMPARE(view->failurePanel()->description(), u"页面结构已变化"_s);

    view->failurePanel()->retryButton()->click();
    QVERIFY(Fixture::loaded(view));
    QCOMPARE(view->stack()->currentWidget(), static_cast<QWidget *>(view->scrollArea()));
}

// Mended: closing a window while its load is on the way aborts the load; nothing is
// shown for it and nothing is stored.
void TestDoubanBookWindow::closedDuringLoad()
{
    Fixture f;
    // Holds back the request that stores the book, so there is time to close the window with the
    // load half done.
    f.h.backend.delayNext("POST", u"/api/book"_s, 400);
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QTRY_COMPARE(f.h.log->filter(u"douban.fetchBookDetail"_s).size(), 1);
    // Gives the load time to get from the fetch to the delayed request; at 100 ms its answer is
    // still about 300 ms away.
    QTest::qWait(100);
    view->close();
    QTRY_VERIFY(view.isNull());
    QVERIFY(f.controller->windows().isEmpty());
    // Longer than the 400 ms delay, so a late answer has come in by now and would have shown a
    // banner.
    QTest::qWait(600);
    QCOMPARE(f.h.bannerText(), QString());
    QCOMPARE(f.h.backend.shelf(kUser).size(), 0);
}

// Mended: an add already sent still reaches the shelf after its window closed.
void TestDoubanBookWindow::closedDuringAdd()
{
    Fixture f;
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    // Set after the load, so that the delay falls on the add's request and not on the load's.
    f.h.backend.delayNext("POST", u"/api/book"_s, 400);
    view->addButton()->click();
    // Lets the add's request go out; the window then closes well before the 400 ms are over.
    QTest::qWait(100);
    view->close();
    QTRY_VERIFY(view.isNull());
    QTRY_COMPARE(f.h.backend.shelf(kUser).size(), 1);
    // The list is refreshed although the view that started the add is gone, so that step can't
    // depend on the window.
    QTRY_COMPARE(f.h.state->books().size(), 1);
    QCOMPARE(f.h.bannerText(), QString());
}

void TestDoubanBookWindow::screenshot()
{
    // QSKIP reports the test as skipped, where a plain return would count it as passed.
    if (qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR").isEmpty())
        QSKIP("pictures only with CORVANTA_SCREENSHOT_DIR");
    Fixture f;
    FakeHttpServer images;
    QVERIFY(images.listen());
    images.route("GET", u"/cover.png"_s, FakeResponse::bytes(coverPng(), "image/png"));
    // A reference to the book the fake source hands out, so it has to be filled in before the
    // window opens and loads it.
    BookDetail &book = f.h.douban->book;
    book.cover = images.url(u"/cover.png"_s).toString();
    book.subtitle = u"地球往事三部曲之一"_s;
    book.publisher = u"重庆出版社"_s;
    book.published = u"2008-1"_s;
    book.pages = u"302"_s;
    book.rating = 8.8;
    book.summary = u"文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"
                   u"但在按下发射键的那一刻，历经劫难的叶文洁没有意识到，她彻底改变了人类的命运。"_s;
    book.authorIntro = u"刘慈欣，1963 年生，山西阳泉人，中国科幻小说代表作家。"_s;
    book.catalog.clear();
    // The two arg() calls fill %1 and then %2: i = 3 gives "第3章 疯狂年代".
    for (int i = 1; i <= 12; ++i)
        book.catalog.append(CatalogItem{u"c%1"_s.arg(i), u"第%1章 %2"_s.arg(i).arg(u"疯狂年代"_s), i});
    QApplication::setPalette(AppTheme::palette(false));
    QPointer<DoubanBookDetailView> view = f.openWindow();
    QVERIFY(Fixture::loaded(view));
    // The cover is fetched after the book's data, so without this wait the picture could show the
    // window before its cover has arrived.
    QTRY_VERIFY(view->coverBlock()->image()->image()->visiblePhase().isSuccess());
    writeScreenshot(view, u"douban-book.png"_s);
}

QTEST_MAIN(TestDoubanBookWindow)
#include "tst_doubanbookwindow_xvfb.moc"
