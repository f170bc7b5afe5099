// The shelf in the main window through the real window system: the right-click menu
// of a card with real presses and releases, and the shelf by keyboard alone (the focus
// chain, moving among the cards, opening a book, the card menu, toggling a card in
// multi-select). With CORVANTA_SCREENSHOT_DIR set the picture of the shelf with the
// keyboard focus is kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "shelf/ShelfGroupSheet.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfView.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/LazyCardGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWidgetAction>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using Destination = AppState::Destination;

namespace {

QString nameOf(const QWidget *widget)
{
    if (!widget)
        return u"(none)"_s;
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Keys and buttons as the window system delivers them: to the window, which hands
// them to its focus widget or to the widget under the pointer.
void key(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void press(QWidget *widget, Qt::MouseButton button, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mousePress(window->windowHandle(), button, {}, widget->mapTo(window, at));
}

void release(QWidget *widget, Qt::MouseButton button, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mouseRelease(window->windowHandle(), button, {}, widget->mapTo(window, at));
}

void moveTo(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, at));
}

QMenu *openMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QWidget *rowOf(QMenu *menu, int action)
{
    return qobject_cast<QWidgetAction *>(menu->actions().at(action))->defaultWidget();
}

int changedPixels(const QImage &a, const QImage &b)
{
    int changed = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

struct Shelf {
    std::unique_ptr<AppFixture::Harness> h = harness(reader());
    std::unique_ptr<MainWindow> window;
    ShelfView *page = nullptr;
    LazyCardGrid *grid = nullptr;
    QStringList ids;
    QString groupID;

    // `books` books on the reader's shelf (the last three in a group when `group`),
    // the shelf page on screen in a window of `size`.
    void open(int books, bool group, QSize size = MainWindow::kMinimumSize)
    {
        const QString user = reader().providerUserId;
        for (int i = 0; i < books; ++i) {
            ids.append(h->backend.addCatalogueBook(u"藏书 %1"_s.arg(i + 1, 2, 10, QLatin1Char('0')), u"作者"_s));
            h->backend.putOnShelf(user, ids.last());
        }
        if (group)
            groupID = h->backend.addGroup(user, u"一组书"_s, ids.mid(books - 3));
        window = std::make_unique<MainWindow>(h->state.get(), h->defaults.get());
        window->resize(size);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ContentView *content = window->rootView()->contentView();
        QVERIFY(content);
        content->chooseRow(Destination::Shelf);
        page = qobject_cast<ShelfView *>(content->currentPage());
        QVERIFY(page);
        grid = page->itemGrid();
        QTRY_COMPARE(page->store()->content(), ShelfStore::Content::Items);
        QTRY_VERIFY(!page->store()->isLoading());
        QTest::qWait(100);
    }

    QPoint centreOfRow(int row) const { return grid->visualRect(grid->model()->index(row, 0)).center(); }

    int rowOf(const QString &itemID) const
    {
        for (int row = 0; row < page->itemModel()->rowCount(); ++row) {
            if (page->itemModel()->itemAt(row).id() == itemID)
                return row;
        }
        return -1;
    }

    // Requests that change something on the backend.
    int writes() const
    {
        int count = 0;
        for (const RecordedRequest &request : h->backend.server().requests())
            count += request.method != "GET";
        return count;
    }
};

} // namespace

class TestShelfKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    void cleanup()
    {
        if (QMenu *menu = openMenu())
            menu->close();
        AppAppearance::apply(u"light"_s);
    }

    // A right press and its release at one point: the menu opens under the pointer
    // and stays open; the release chooses nothing, on a book, on a group and in the
    // group sheet.
    void aRightClickOpensTheMenuAndChoosesNothing_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("book") << u"book"_s;
        QTest::newRow("group") << u"group"_s;
        QTest::newRow("book in the group sheet") << u"sheet"_s;
    }

    void aRightClickOpensTheMenuAndChoosesNothing()
    {
        QFETCH(QString, card);
        Shelf shelf;
        shelf.open(8, true);
        if (QTest::currentTestFailed())
            return;
        QWidget *surface = shelf.grid->viewport();
        QPoint at = shelf.centreOfRow(shelf.rowOf(u"book:"_s + shelf.ids.first()));
        if (card == u"group") {
            at = shelf.centreOfRow(shelf.rowOf(u"group:"_s + shelf.groupID));
        } else if (card == u"sheet") {
            // The group opens with a click, as the reader opens it.
            const QPoint group = shelf.centreOfRow(shelf.rowOf(u"group:"_s + shelf.groupID));
            press(surface, Qt::LeftButton, group);
            release(surface, Qt::LeftButton, group);
            QTRY_VERIFY(shelf.page->groupSheet());
            QVERIFY(QTest::qWaitForWindowExposed(shelf.page->groupSheet()));
            auto *sheetGrid = shelf.page->groupSheet()->findChild<LazyCardGrid *>(u"groupSheetBooks"_s);
            QVERIFY(sheetGrid);
            QTRY_COMPARE(sheetGrid->model()->rowCount(), 3);
            surface = sheetGrid->viewport();
            at = sheetGrid->visualRect(sheetGrid->model()->index(0, 0)).center();
        }
        const int writesBefore = shelf.writes();

        press(surface, Qt::RightButton, at);
        QTRY_VERIFY(openMenu());
        const QPointer<QMenu> menu = openMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The menu opened under the pointer: its first row lies there.
        const QPoint pointer = surface->mapToGlobal(at);
        QVERIFY2(menu->geometry().adjusted(-2, -2, 2, 2).contains(pointer), "the menu is not under the pointer");
        release(surface, Qt::RightButton, at);
        QTest::qWait(400);

        QVERIFY2(menu, "the release chose a row and closed the menu");
        QCOMPARE(openMenu(), menu);
        QVERIFY(menu->isVisible());
        QCOMPARE(shelf.writes(), writesBefore);
        QVERIFY(!shelf.page->nameDialog());
        QVERIFY(!shelf.page->store()->renamingGroup());
        QVERIFY(!shelf.page->store()->isSelecting());
        QVERIFY(!shelf.page->store()->pendingDeleteGroup());

        // The menu still chooses: a click on its first row.
        QWidget *first = rowOf(menu, 0);
        press(first, Qt::LeftButton, first->rect().center());
        release(first, Qt::LeftButton, first->rect().center());
        QTRY_VERIFY(!menu || !menu->isVisible()); // closed, and deleted with it
        if (card == u"group")
            QTRY_VERIFY(shelf.page->store()->renamingGroup());
        else
            QTRY_COMPARE(shelf.writes(), writesBefore + 1); // the read mark, once
    }

    // Pressing on a card, dragging to a row and releasing there chooses that row,
    // once the menu has been open a moment.
    void aPressDraggedToARowChoosesIt()
    {
        Shelf shelf;
        shelf.open(6, false);
        if (QTest::currentTestFailed())
            return;
        QWidget *surface = shelf.grid->viewport();
        const QPoint at = shelf.centreOfRow(1);
        press(surface, Qt::RightButton, at);
        QTRY_VERIFY(openMenu());
        const QPointer<QMenu> menu = openMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QWidget *multiSelect = rowOf(menu, 2);
        QCOMPARE(menu->actions().at(2)->text(), u"多选"_s);
        moveTo(multiSelect, multiSelect->rect().center() - QPoint(20, 0));
        moveTo(multiSelect, multiSelect->rect().center());
        QTest::qWait(400);
        release(multiSelect, Qt::RightButton, multiSelect->rect().center());
        QTRY_VERIFY(shelf.page->store()->isSelecting());
        QCOMPARE(shelf.page->store()->selectedBookIDs(), QSet<QString>{shelf.page->itemModel()->itemAt(1).book().id});
        QTRY_VERIFY(!menu || !menu->isVisible());
    }

    // Tab reaches the cards and every stop on the way shows that it has the focus;
    // then the arrows, Home/End and Page Up/Down move the current card, Return opens
    // it, the menu key and Shift+F10 open its menu at it, and Space toggles it in
    // multi-select.
    void theShelfByKeyboardAlone()
    {
        Shelf shelf;
        shelf.open(40, false, {1180, 760});
        if (QTest::currentTestFailed())
            return;
        QWidget *window = shelf.window.get();
        LazyCardGrid *grid = shelf.grid;

        // One round of Tab from the search field, through the window system.
        QLineEdit *search = shelf.page->searchField();
        search->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), search);
        QList<QWidget *> chain{search};
        QHash<QWidget *, QImage> focused;
        QHash<QWidget *, QImage> unfocused;
        focused.insert(search, search->grab().toImage());
        for (int i = 0; i < 40; ++i) {
            QWidget *before = QApplication::focusWidget();
            key(window, Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now);
            unfocused.insert(before, before->grab().toImage());
            if (now == search)
                break;
            chain.append(now);
            focused.insert(now, now->grab().toImage());
        }
        QStringList names;
        for (QWidget *stop : chain)
            names.append(nameOf(stop));
        qInfo() << "focus chain:" << names;
        QVERIFY2(chain.contains(grid), qPrintable(names.join(u", "_s)));
        // No stop is invisible: each is on screen and looks focused.
        for (QWidget *stop : chain) {
            QVERIFY2(stop->isVisible() && !stop->visibleRegion().isEmpty(), qPrintable(nameOf(stop)));
            QVERIFY2(unfocused.contains(stop), qPrintable(nameOf(stop)));
            QVERIFY2(changedPixels(focused.value(stop), unfocused.value(stop)) > 20, qPrintable(nameOf(stop)));
        }

        // The grid has the focus, its first card is current and ringed on screen.
        while (QApplication::focusWidget() != grid)
            key(window, Qt::Key_Tab);
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(FocusRing::shows(grid));
        QTest::qWait(200);
        const QRect card = grid->visualRect(grid->currentIndex()).adjusted(-8, -8, 8, 8);
        const QImage ringed = ScreenPictures::grabOf(grid->viewport()).copy(card);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(window), u"shelf-keyboard-focus.png"_s));
        // Without the focus the card has no ring: the pictures differ around it.
        key(window, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(!grid->hasFocus());
        QTest::qWait(200);
        const QImage plain = ScreenPictures::grabOf(grid->viewport()).copy(card);
        QVERIFY2(changedPixels(ringed, plain) > 400, "no ring around the current card");
        key(window, Qt::Key_Tab);
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->currentIndex().row(), 0);

        const int columns = grid->gridLayout().columns;
        QVERIFY(columns >= 3);
        key(window, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 1);
        key(window, Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), 1 + columns);
        key(window, Qt::Key_Left);
        QCOMPARE(grid->currentIndex().row(), columns);
        key(window, Qt::Key_End);
        QCOMPARE(grid->currentIndex().row(), 39);
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
        key(window, Qt::Key_Home);
        QCOMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);

        // A page: the rows one viewport height holds, and the content moves by as much.
        const int rows = grid->rowsPerPage();
        QCOMPARE(rows, qRound(double(grid->viewport()->height())
                              / (grid->gridLayout().cardHeight + grid->gridLayout().gap)));
        QVERIFY(rows >= 2);
        key(window, Qt::Key_PageDown);
        QCOMPARE(grid->currentIndex().row(), rows * columns);
        const int pitch = grid->gridLayout().cardHeight + grid->gridLayout().gap;
        QCOMPARE(grid->verticalScrollBar()->value(), std::min(rows * pitch, grid->verticalScrollBar()->maximum()));
        key(window, Qt::Key_PageUp);
        QCOMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);

        // The menu key, then Shift+F10: the card's menu, at the card.
        key(window, Qt::Key_Right);
        const QPoint centre = grid->viewport()->mapToGlobal(grid->visualRect(grid->currentIndex()).center());
        for (const auto &[menuKey, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                                 std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            key(window, menuKey, modifiers);
            QTRY_VERIFY(openMenu());
            const QPointer<QMenu> menu = openMenu();
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QCOMPARE(menu->actions().at(1)->text(), u"开始阅读"_s);
            QVERIFY((menu->geometry().topLeft() - centre).manhattanLength() <= 4);
            QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!openMenu());
        }
        QCOMPARE(shelf.writes(), 0);

        // Return opens the current book.
        const UserBook book = shelf.page->itemModel()->itemAt(grid->currentIndex().row()).book();
        key(window, Qt::Key_Return);
        QTRY_VERIFY(shelf.page->store()->selectedBook());
        QCOMPARE(shelf.page->store()->selectedBook()->id, book.id);
    }

    // In a group's sheet too, Return opens the current book: its inspector comes up.
    void returnOpensABookInTheGroupSheet()
    {
        Shelf shelf;
        shelf.open(6, true);
        if (QTest::currentTestFailed())
            return;
        const QPoint group = shelf.centreOfRow(shelf.rowOf(u"group:"_s + shelf.groupID));
        press(shelf.grid->viewport(), Qt::LeftButton, group);
        release(shelf.grid->viewport(), Qt::LeftButton, group);
        QTRY_VERIFY(shelf.page->groupSheet());
        QVERIFY(QTest::qWaitForWindowExposed(shelf.page->groupSheet()));
        auto *sheetGrid = shelf.page->groupSheet()->findChild<LazyCardGrid *>(u"groupSheetBooks"_s);
        QVERIFY(sheetGrid);
        QTRY_COMPARE(sheetGrid->model()->rowCount(), 3);
        sheetGrid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sheetGrid->currentIndex().isValid());
        const auto inspectors = [] {
            int count = 0;
            for (QWidget *widget : QApplication::allWidgets())
                count += widget->inherits("BookInspectorView") && widget->isVisible();
            return count;
        };
        QCOMPARE(inspectors(), 0);
        key(shelf.page->groupSheet(), Qt::Key_Return);
        QTRY_COMPARE(inspectors(), 1);
        QCOMPARE(shelf.writes(), 0);
    }

    void spaceTogglesACardInMultiSelect()
    {
        Shelf shelf;
        shelf.open(6, false);
        if (QTest::currentTestFailed())
            return;
        QWidget *window = shelf.window.get();
        LazyCardGrid *grid = shelf.grid;
        const auto idAt = [&](int row) { return shelf.page->itemModel()->itemAt(row).book().id; };
        // Outside multi-select Space neither selects nor opens.
        grid->setFocus(Qt::TabFocusReason);
        key(window, Qt::Key_Space);
        QVERIFY(!shelf.page->store()->isSelecting());
        QVERIFY(!shelf.page->store()->selectedBook());

        shelf.page->store()->beginSelection(idAt(0));
        key(window, Qt::Key_Right);
        key(window, Qt::Key_Space);
        QCOMPARE(shelf.page->store()->selectedBookIDs(), (QSet<QString>{idAt(0), idAt(1)}));
        key(window, Qt::Key_Space);
        QCOMPARE(shelf.page->store()->selectedBookIDs(), QSet<QString>{idAt(0)});
        // Return in multi-select toggles as a click does; it opens nothing.
        key(window, Qt::Key_Return);
        QCOMPARE(shelf.page->store()->selectedBookIDs(), (QSet<QString>{idAt(0), idAt(1)}));
        QVERIFY(!shelf.page->store()->selectedBook());
    }

    // The empty shelf at the smallest window, light and dark: its description whole.
    void theEmptyShelf_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }

    void theEmptyShelf()
    {
        QFETCH(QString, appearance);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.resize(MainWindow::kMinimumSize);
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *content = window.rootView()->contentView();
        content->chooseRow(Destination::Shelf);
        auto *page = qobject_cast<ShelfView *>(content->currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->store()->content(), ShelfStore::Content::Empty);
        QLabel *description = nullptr;
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (label->text() == u"新增一本书，开始整理你的藏书。"_s && label->isVisible())
                description = label;
        }
        QVERIFY(description);
        QVERIFY(description->height() >= description->heightForWidth(description->width()));
        QTest::qWait(200);
        QVERIFY(ScreenPictures::saveShot(ScreenPictures::grabOf(&window),
                                         appearance == u"dark"_s ? u"empty-shelf-dark.png"_s : u"empty-shelf.png"_s));
    }

    // A search shows its results from the top, wherever the list was.
    void searchResultsStartAtTheTop()
    {
        Shelf shelf;
        shelf.open(60, false);
        if (QTest::currentTestFailed())
            return;
        QScrollBar *bar = shelf.grid->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(bar->value() > 0);
        shelf.page->searchField()->setText(u"藏书 1"_s);
        QTRY_COMPARE(shelf.page->itemModel()->rowCount(), 10); // 藏书 10 to 藏书 19
        QCOMPARE(bar->value(), 0);
        const QRect first = shelf.grid->visualRect(shelf.grid->model()->index(0, 0));
        QVERIFY(shelf.grid->viewport()->rect().contains(first));
    }
};

QTEST_MAIN(TestShelfKeys)
#include "tst_shelfkeys_xvfb.moc"
