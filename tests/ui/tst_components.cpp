/*
 * Exercises interface components and their helper models one at a time; each test builds its own
 * objects, acts on them and reads their state, so none needs another to have run. Rules for zoom,
 * dividers, highlight geometry and toolbar order are compared as plain values, many of them from
 * data tables. Menu actions, image loading and toolbar repair finish in the event loop, so those
 * tests wait for the result, and some first check that nothing has happened yet.
 */
#include "ui/ClampedLabel.h"
#include "ui/ImageRequestResolver.h"
#include "ui/ImageSkeleton.h"
#include "ui/MacSplitView.h"
#include "ui/NativeContextMenu.h"
#include "ui/PillTabBar.h"
#include "ui/PreviewZoom.h"
#include "ui/RemoteImagePreview.h"
#include "ui/SheetCloseButton.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"
#include "ui/WebBrowserWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// A press as the windowing system delivers it, so that Qt turns a right press into the
// widget's context-menu request as it does for a real mouse.
void pressThroughWindow(QWidget *widget, Qt::MouseButton button, QPoint pos)
{
    // The position is in the widget's own coordinates and mapTo turns it into the window's.
    // windowHandle() is null until the native window exists, so callers show the window and wait
    // for its exposure first.
    QWidget *window = widget->window();
    QTest::mousePress(window->windowHandle(), button, {}, widget->mapTo(window, pos));
}

// Completes a click begun by pressThroughWindow. It is separate because opening a menu takes the
// press alone, while the test of a row inside an open menu sends both halves.
void releaseThroughWindow(QWidget *widget, Qt::MouseButton button, QPoint pos)
{
    QWidget *window = widget->window();
    QTest::mouseRelease(window->windowHandle(), button, {}, widget->mapTo(window, pos));
}

} // namespace

using SidebarToolbar::kFlexibleSpace;
using SidebarToolbar::kToggleSidebar;
using SidebarToolbar::kTrackingSeparator;

class TestComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- browser model (no web engine needed) ----

    void browserModelLoadsTheFirstAddressOnce_data()
    {
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("open, then the view") << true;
        QTest::newRow("the view, then open") << false;
    }

    // An address opened before there is a view is kept and handed to the load callback by
    // attach(); with a view attached, open() calls the callback itself. Either order must give one
    // load for one open, neither losing the address nor loading it twice.
    void browserModelLoadsTheFirstAddressOnce()
    {
        QFETCH(bool, openFirst);
        WebBrowserModel model;
        QObject view;
        QList<QUrl> loads;
        const QUrl url(QStringLiteral("https://book.douban.com/"));
        if (openFirst) {
            model.open(url);
            QVERIFY(loads.isEmpty());
            model.attach(&view, [&](const QUrl &u) { loads.append(u); });
        } else {
            model.attach(&view, [&](const QUrl &u) { loads.append(u); });
            QVERIFY(loads.isEmpty()); // nothing asked yet
            model.open(url);
        }
        QCOMPARE(loads, QList<QUrl>{url});
        model.open(url); // again: loads again
        QCOMPARE(loads.size(), 2);
    }

    void browserModelForgetsAGoneView()
    {
        WebBrowserModel model;
        int loads = 0;
        {
            // The scope ends the view's life while the model still has its callback. A later
            // open() must remember the address but not call the callback, since what it would load
            // into no longer exists.
            QObject view;
            model.attach(&view, [&](const QUrl &) { ++loads; });
        }
        model.open(QUrl(QStringLiteral("https://example.com/")));
        QCOMPARE(loads, 0);
        QCOMPARE(model.requestedUrl(), QUrl(QStringLiteral("https://example.com/")));
    }

    // ---- symbols ----

    void everySymbolOfTheComponentsIsBundled()
    {
        // The list is kept by hand, so a component that starts to use another symbol is covered
        // only once the name is added here.
        const QStringList used = {
            QStringLiteral("minus.magnifyingglass"), QStringLiteral("1.magnifyingglass"),
            QStringLiteral("plus.magnifyingglass"),  QStringLiteral("photo.badge.exclamationmark"),
            QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("xmark"),
            QStringLiteral("checkmark.circle.fill"), QStringLiteral("arrow.clockwise"),
            QStringLiteral("sidebar.left"),
        };
        for (const auto &name : used) {
            QVERIFY2(Symbols::has(name), qPrintable(name));
            const QPixmap pixmap = Symbols::pixmap(name, 24, Qt::red);
            QCOMPARE(pixmap.size(), QSize(24, 24));
            // Tinted: some pixel carries the colour.
            const QImage image = pixmap.toImage();
            // A blank pixmap has no pixel with alpha above 200, and one drawn in black has no red
            // above 200, so a hit needs both the shape and the requested colour. The loops stop at
            // the first such pixel.
            bool tinted = false;
            for (int y = 0; y < 24 && !tinted; ++y)
                for (int x = 0; x < 24 && !tinted; ++x)
                    tinted = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200;
            QVERIFY2(tinted, qPrintable(name));
        }
        QVERIFY(!Symbols::has(QStringLiteral("no.such.symbol")));
        // This spells an existing symbol as a path; names are looked up as names, so it must count
        // as unknown.
        QVERIFY(!Symbols::has(QStringLiteral("../symbols/xmark")));
        QVERIFY(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    }

    // ---- preview zoom ----

    void pinchIsClamped()
    {
        // The pinch factor multiplies the settled scale, and the result is held between 1 and 6.
        // From 1, a factor of 0.4 ends at 1 and a factor of 10 ends at 6; from the settled 6, a
        // factor of 0.5 then gives 3. pinchEnded is what makes the current scale the base of the
        // next pinch.
        PreviewZoom zoom;
        zoom.pinchChanged(0.4);
        zoom.pinchEnded();
        QCOMPARE(zoom.scale(), 1.0);
        QCOMPARE(zoom.offset(), QPointF());
        QCOMPARE(zoom.settledOffset(), QPointF());
        zoom.pinchChanged(10);
        zoom.pinchEnded();
        QCOMPARE(zoom.scale(), 6.0);
        QCOMPARE(zoom.settledScale(), 6.0);
        // The next pinch starts from the settled scale.
        zoom.pinchChanged(0.5);
        QCOMPARE(zoom.scale(), 3.0);
    }

    void dragPansOnlyWhenZoomed()
    {
        PreviewZoom zoom;
        // At scale 1 the picture cannot be panned, so this drag must leave no trace, not even in
        // the settled offset that the later drags build on.
        zoom.dragChanged({30, -20});
        zoom.dragEnded();
        QCOMPARE(zoom.offset(), QPointF());
        zoom.setScale(2);
        zoom.dragChanged({30, -20});
        zoom.dragEnded();
        QCOMPARE(zoom.offset(), QPointF(30, -20));
        // A drag is measured from the settled offset, not from zero: (30, -20) plus (5, 5) gives
        // (35, -15). Without dragEnded after the previous drag there would be nothing settled to
        // add to.
        zoom.dragChanged({5, 5});
        QCOMPARE(zoom.offset(), QPointF(35, -15));
    }

    void buttonsStepByHalf_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<bool>("zoomIn");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("keepsOffset");
        // Landing on 1 recentres, because no panning is possible there, while a step that lands
        // above 1 keeps the offset. At the limits the half step is cut off: 1.0 - 0.5 stays 1.0
        // and 6.0 + 0.5 stays 6.0.
        QTest::newRow("out from 1.5 recentres") << 1.5 << false << 1.0 << false;
        QTest::newRow("out from 2 keeps the offset") << 2.0 << false << 1.5 << true;
        QTest::newRow("out at 1 stays") << 1.0 << false << 1.0 << false;
        QTest::newRow("in from 2") << 2.0 << true << 2.5 << true;
        QTest::newRow("in at 6 stays") << 6.0 << true << 6.0 << true;
    }

    void buttonsStepByHalf()
    {
        QFETCH(double, from);
        QFETCH(bool, zoomIn);
        QFETCH(double, expected);
        QFETCH(bool, keepsOffset);
        PreviewZoom zoom;
        zoom.setScale(from);
        zoom.dragChanged({10, 10});
        zoom.dragEnded();
        zoomIn ? zoom.zoomIn() : zoom.zoomOut();
        QCOMPARE(zoom.scale(), expected);
        QCOMPARE(zoom.settledScale(), expected);
        // The drag above took effect only if the starting scale was over 1, so a row that starts
        // at 1 has a zero offset before the button is pressed.
        const QPointF offset = from > 1 ? QPointF(10, 10) : QPointF();
        QCOMPARE(zoom.offset(), keepsOffset ? offset : QPointF());
    }

    void resetReturnsToActualSize()
    {
        // Scale and offset are both settled before the reset, so it has to clear the settled
        // values along with the current ones. One left behind would become the base of the next
        // gesture and make the picture jump.
        PreviewZoom zoom;
        zoom.setScale(3);
        zoom.dragChanged({40, 40});
        zoom.dragEnded();
        zoom.resetTransform();
        QCOMPARE(zoom.scale(), 1.0);
        QCOMPARE(zoom.settledScale(), 1.0);
        QCOMPARE(zoom.offset(), QPointF());
        QCOMPARE(zoom.settledOffset(), QPointF());
    }

    void previewLayoutAndFailurePanel()
    {
        QWidget owner;
        // A file that does not exist makes the load fail without any network, which is the way to
        // the failure panel here.
        RemoteImagePreview preview(QStringLiteral("file:///nonexistent/cover.png"), &owner);
        QCOMPARE(preview.minimumSize(), QSize(720, 560));
        QCOMPARE(preview.zoomOutButton()->accessibleName(), QStringLiteral("缩小"));
        QCOMPARE(preview.actualSizeButton()->accessibleName(), QStringLiteral("实际大小"));
        QCOMPARE(preview.zoomInButton()->accessibleName(), QStringLiteral("放大"));
        preview.resize(800, 600);
        preview.show();
        QTRY_VERIFY(preview.image()->visiblePhase().isFailure());
        auto *title = preview.findChild<QLabel *>(QStringLiteral("failureTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("图片加载失败"));
        QCOMPARE(preview.findChild<QLabel *>(QStringLiteral("failureDescription"))->text(), QStringLiteral("请稍后重试"));
        // The tool bar stays usable and leaves the panel alone.
        preview.zoomInButton()->click();
        // One click adds the half step to the initial scale of 1.0, even though no picture has
        // loaded.
        QCOMPARE(preview.zoom().scale(), 1.5);
        QVERIFY(preview.findChild<QLabel *>(QStringLiteral("failureTitle")));
        // The close button sits 16 points in from the top trailing corner.
        QCOMPARE(preview.closeButton()->geometry().topRight(), QPoint(800 - 16 - 1, 16));
    }

    void previewableImageWithoutSourceIsDisabled_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("missing") << QString() << false;
        // Spaces alone count as no source and disable the image just as a null string does.
        QTest::newRow("blank") << QStringLiteral("  ") << false;
        QTest::newRow("path") << QStringLiteral("covers/a.png") << true;
    }

    void previewableImageWithoutSourceIsDisabled()
    {
        QFETCH(QString, source);
        QFETCH(bool, enabled);
        PreviewableRemoteImage image(source);
        image.resize(100, 150);
        QCOMPARE(image.isEnabled(), enabled);
        QCOMPARE(image.toolTip(), QStringLiteral("点击预览图片"));
        image.show();
        // The click is sent in the disabled rows too, where it must open nothing.
        QTest::mouseClick(&image, Qt::LeftButton);
        QCOMPARE(image.showsPreview(), enabled);
        if (enabled) {
            // The close button closes the preview only.
            image.preview()->closeButton()->click();
            QTRY_VERIFY(!image.showsPreview());
            QVERIFY(image.isVisible());
        }
    }

    // Mended: the image going away with its preview still open (the sheet that holds
    // it closed) tears the preview down first, while the image is still whole.
    void previewableImageDestroyedWithItsPreviewOpen()
    {
        // On the heap, so that the test can delete the image at a moment of its choosing while the
        // preview is open.
        auto *image = new PreviewableRemoteImage(QStringLiteral("https://img.example.com/cover.jpg"));
        image->resize(100, 150);
        image->show();
        QTest::mouseClick(image, Qt::LeftButton);
        QVERIFY(image->showsPreview());
        // The QPointer turns null when the preview is destroyed, which shows that it went with the
        // image. The spy outlives its sender and must stay at zero: a change announced during
        // destruction would reach listeners that may still use the half-destroyed image.
        QPointer<RemoteImagePreview> preview = image->preview();
        QSignalSpy closed(image, &PreviewableRemoteImage::showsPreviewChanged);
        delete image;
        QVERIFY(preview.isNull());
        QCOMPARE(closed.count(), 0);
    }

    // ---- placeholder ----

    void skeletonHighlight_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("band");
        QTest::addColumn<qreal>("travel");
        // Band and travel do not simply scale with the width. At 20 the band is 1.8 times the
        // width and the travel 4 times; at 200 they are 0.75 and 1.8 times, so a narrow
        // placeholder still gets a visible sweep.
        QTest::newRow("narrow") << qreal(20) << qreal(36) << qreal(80);
        QTest::newRow("wide") << qreal(200) << qreal(150) << qreal(360);
    }

    void skeletonHighlight()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, band);
        QFETCH(qreal, travel);
        const QSizeF size(width, 30);
        // Phase 0 centres the band, and -1 and 1 put it one travel to either side. At width 200
        // the centre goes from 100 - 360 = -260 to 100 + 360 = 460; with a band of 150, both ends
        // lie wholly outside the placeholder.
        const QRectF atCentre = ImageSkeleton::highlightRect(size, 0);
        QCOMPARE(atCentre.width(), band);
        QCOMPARE(atCentre.center().x(), width / 2);
        QCOMPARE(ImageSkeleton::highlightRect(size, 1).center().x() - atCentre.center().x(), travel);
        QCOMPARE(ImageSkeleton::highlightRect(size, -1).center().x() - atCentre.center().x(), -travel);
    }

    void skeletonAnimatesOnlyOnScreen()
    {
        // Animation follows visibility, not construction: it is off until show() and stops on
        // hide(), so a placeholder that nobody sees causes no repaints.
        ImageSkeleton skeleton(8);
        QCOMPARE(skeleton.accessibleName(), QStringLiteral("图片加载中"));
        QVERIFY(!skeleton.isAnimating());
        skeleton.show();
        QVERIFY(skeleton.isAnimating());
        // isAnimating() tells only that the animation is switched on; an offset rising above -1
        // shows that it advances.
        QTRY_VERIFY(skeleton.shimmerOffset() > -1);
        skeleton.hide();
        QVERIFY(!skeleton.isAnimating());
    }

    // ---- banner and close button ----

    void bannerButtonNeedsTitleAndAction_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("button");
        QTest::newRow("both") << QStringLiteral("重试") << true << true;
        QTest::newRow("title only") << QStringLiteral("重试") << false << false;
        QTest::newRow("action only") << QString() << true << false;
        QTest::newRow("neither") << QString() << false << false;
    }

    void bannerButtonNeedsTitleAndAction()
    {
        QFETCH(QString, title);
        QFETCH(bool, withAction);
        QFETCH(bool, button);
        int runs = 0;
        // Left empty, this std::function is how a caller says there is no action. The banner has
        // to test for that, as calling an empty one throws.
        std::function<void()> action;
        if (withAction)
            action = [&] { ++runs; };
        ErrorBanner banner(QStringLiteral("加载失败"), title, action);
        QCOMPARE(banner.actionButton() != nullptr, button);
        // Searching the children as well catches a button that was created but is not reported by
        // actionButton().
        QCOMPARE(banner.findChildren<QPushButton *>().size(), button ? 1 : 0);
        if (button) {
            banner.actionButton()->click();
            QCOMPARE(runs, 1);
            QCOMPARE(banner.actionButton()->text(), title);
        }
    }

    void bannerMessageIsPlainAndAtMostTwoLines()
    {
        // The tags have to appear as typed, so that a message containing markup is not rendered as
        // rich text. Four lines of input leave at least one too many for the two-line limit.
        ErrorBanner banner(QStringLiteral("<b>第一行</b>\n第二行\n第三行\n第四行"));
        banner.resize(400, 80);
        banner.show();
        // Line breaks depend on the label's width, so the lines are read only after the layout has
        // given it its share of the 400 pixels.
        QTRY_VERIFY(banner.messageLabel()->width() > 200);
        const QStringList lines = banner.messageLabel()->visibleLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("<b>第一行</b>"));
        QVERIFY(lines.last().startsWith(QStringLiteral("第二行")));
        // The second visible line may run on into the third line's text or be cut with an ellipsis
        // (U+2026); both forms are accepted.
        QVERIFY(lines.last().contains(QStringLiteral("第三行")) || lines.last().endsWith(QChar(0x2026)));
    }

    void clampedLabelCutsTheLastLine()
    {
        QFont font;
        // A size in pixels keeps the font's size independent of the screen's resolution, though
        // the glyph widths still depend on the installed font.
        font.setPixelSize(14);
        const QString text = QStringLiteral("一段很长很长的错误信息，").repeated(20);
        const QStringList lines = ClampedLabel::layoutLines(text, font, 200, 2);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        // The ellipsis counts towards the width: text cut to 200 pixels with the mark added
        // afterwards would be too wide.
        QVERIFY(QFontMetrics(font).horizontalAdvance(lines.last()) <= 200);
        QCOMPARE(ClampedLabel::layoutLines(QStringLiteral("短"), font, 200, 2).size(), 1);
    }

    void closeButtonClosesItsOwnDialogOnly()
    {
        QDialog sheet;
        sheet.show();
        // inner is a child of sheet and the button a child of inner, so the button must stop at
        // the nearest dialog above it. Going on to the outermost one would take the sheet down as
        // well.
        QDialog inner(&sheet);
        auto *close = new SheetCloseButton(&inner);
        inner.show();
        QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
        QCOMPARE(close->accessibleName(), QStringLiteral("关闭"));
        QCOMPARE(close->size(), QSize(26, 26));
        close->click();
        QVERIFY(!inner.isVisible());
        // The button closes the dialog as a cancel, so code waiting on the result does not take it
        // for a confirmation.
        QCOMPARE(inner.result(), int(QDialog::Rejected));
        QVERIFY(sheet.isVisible());
    }

    // ---- context menu ----

    void menuIndexesCountSeparators()
    {
        // Each action records its entry's position in the list, separators included, so 删除 is 2
        // although it is the second real item. A menu that numbered only its real items would run
        // or report the wrong entry.
        QList<int> ran;
        const QList<NativeMenuEntry> entries = {
            {QStringLiteral("打开"), QStringLiteral("arrow.clockwise"), false, [&] { ran.append(0); }},
            NativeMenuEntry::separator(),
            {QStringLiteral("删除"), QStringLiteral("xmark"), true, [&] { ran.append(2); }},
            {QStringLiteral("无图标"), std::nullopt, false, [&] { ran.append(3); }},
            {QStringLiteral("无此符号"), QStringLiteral("no.such.symbol"), false, {}},
        };
        // The menu is owned here and is never shown; its actions are triggered directly.
        std::unique_ptr<QMenu> menu(NativeContextMenu::buildMenu(entries));
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        QVERIFY(!actions.at(0)->isSeparator());
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->data().toInt(), 2);
        QVERIFY(actions.at(3)->isSeparator()); // a title without a symbol is a separator
        // Triggered against menu order, so that the expected {2, 0} proves the queued actions run
        // in the order they were chosen.
        actions.at(2)->trigger();
        actions.at(0)->trigger();
        actions.at(4)->trigger(); // no action: nothing happens
        QVERIFY(ran.isEmpty()); // the actions run from the event loop, in order
        QTRY_COMPARE(ran, (QList<int>{2, 0}));

        // Each row is drawn by a widget held in a QWidgetAction, so its colour is read from that
        // widget and not from the action.
        auto *destructive = qobject_cast<ThemedMenuItemView *>(qobject_cast<QWidgetAction *>(actions.at(2))->defaultWidget());
        QVERIFY(destructive);
        QVERIFY(destructive->isDestructive());
        QCOMPARE(destructive->foreground(), QColor(0xFF, 0x3B, 0x30));
    }

    void menuRowCutsLongTitles()
    {
        ThemedMenuItemView row(QStringLiteral("一个非常非常非常非常非常非常非常非常长的菜单标题"), QStringLiteral("xmark"), false);
        row.resize(210, 30);
        QVERIFY(row.visibleTitle().endsWith(QChar(0x2026)));
        // The row keeps 42 + 8 pixels of its width from the title, which leaves 160 of the 210.
        // The shortened title, ellipsis included, has to fit in them.
        QVERIFY(QFontMetrics(row.font()).horizontalAdvance(row.visibleTitle()) <= 210 - 42 - 8);
    }

    void onlyTheRightButtonOpensTheMenu()
    {
        QWidget content;
        auto *child = new QPushButton(QStringLiteral("书"), &content);
        child->resize(100, 30);
        int clicks = 0;
        connect(child, &QPushButton::clicked, [&] { ++clicks; });
        int chosen = 0;
        // The menu is attached to content alone, yet the press on its child button further down
        // must open it too.
        NativeContextMenu menu(&content, {{QStringLiteral("甲"), QStringLiteral("xmark"), false, [&] { chosen = 1; }}});
        QSignalSpy opened(&menu, &NativeContextMenu::menuOpened);
        content.resize(200, 100);
        content.show();

        QTest::mouseClick(child, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(opened.count(), 0);
        // A Control-click asks for a context menu on macOS; here it has to remain an ordinary
        // click that reaches the button.
        QTest::mouseClick(child, Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(clicks, 2);
        QCOMPARE(opened.count(), 0);

        QVERIFY(QTest::qWaitForWindowExposed(&content));
        pressThroughWindow(child, Qt::RightButton, QPoint(10, 10));
        // Read straight after the press, so the menu opens without waiting for the release and
        // does not hold the caller until it is closed. A blocking menu would leave the test stuck
        // in the line above.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(clicks, 2);
        QCOMPARE(menu.openMenu()->actions().first()->text(), QStringLiteral("甲"));
        menu.openMenu()->close();

        // Entries changed between two clicks: the next menu shows the new ones.
        menu.setEntries({{QStringLiteral("乙"), QStringLiteral("xmark"), false, [&] { chosen = 2; }}});
        // The point lies outside the 100 x 30 button, so this press lands on content itself and
        // covers the case without a child in between.
        pressThroughWindow(&content, Qt::RightButton, QPoint(150, 50));
        QCOMPARE(opened.count(), 2);
        // A QPointer, because the menu may be deleted once its action has been chosen; the close
        // at the end is then skipped.
        const QPointer<QMenu> second = menu.openMenu();
        QCOMPARE(second->actions().first()->text(), QStringLiteral("乙"));
        second->actions().first()->trigger();
        QTRY_COMPARE(chosen, 2);
        if (second)
            second->close();
    }

    void anActionMayDeleteItsOwnContent()
    {
        auto *content = new QWidget;
        content->resize(200, 100);
        QStringList log;
        // The action reads this copy after deleting content. If the running callable were stored
        // only in something that dies with content, its captures would be destroyed under it. The
        // string is long so that its text lies in memory of its own, where a read after
        // destruction is more likely to show.
        const QString kept = QStringLiteral("整本书的标题，长到不在短字符串里");
        auto *menu = new NativeContextMenu(content);
        // The shelf removes the row the menu belongs to, then goes on with its own state.
        menu->setEntries({{QStringLiteral("删除"), QStringLiteral("trash"), true, [content, &log, kept] {
                               delete content;
                               log.append(kept);
                           }}});
        QSignalSpy opened(menu, &NativeContextMenu::menuOpened);
        content->show();
        QVERIFY(QTest::qWaitForWindowExposed(content));
        pressThroughWindow(content, Qt::RightButton, QPoint(20, 20));
        QCOMPARE(opened.count(), 1);
        // From here on the menu is watched through a QPointer, because choosing the entry leads to
        // its destruction and the last check needs to see that.
        const QPointer<QMenu> open = menu->openMenu();
        QVERIFY(open);
        QVERIFY(!open->parent()); // not a child of the content it may outlive
        open->actions().first()->trigger();
        QVERIFY(log.isEmpty()); // not inside the menu's own call
        QTRY_COMPARE(log, QStringList{kept});
        QTRY_VERIFY(!open); // the menu went with the content
    }

    void aRightClickInsideAnOpenMenuOpensNoOtherMenu()
    {
        QWidget content;
        content.resize(200, 100);
        int chosen = 0;
        NativeContextMenu menu(&content, {{QStringLiteral("甲"), QStringLiteral("xmark"), false, [&] { ++chosen; }}});
        QSignalSpy opened(&menu, &NativeContextMenu::menuOpened);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        pressThroughWindow(&content, Qt::RightButton, QPoint(20, 20));
        QCOMPARE(opened.count(), 1);
        QMenu *open = menu.openMenu();
        // The menu is a window of its own, so it has to be exposed as well before a press can be
        // sent through its handle.
        QVERIFY(QTest::qWaitForWindowExposed(open));
        auto *row = qobject_cast<QWidgetAction *>(open->actions().first())->defaultWidget();
        pressThroughWindow(row, Qt::RightButton, QPoint(10, 10));
        releaseThroughWindow(row, Qt::RightButton, QPoint(10, 10));
        // Had the press inside the row also been taken as a request for the content's menu, this
        // count would be 2.
        QCOMPARE(opened.count(), 1);
        QTRY_COMPARE(chosen, 1); // the row answers as a left click would
    }

    // ---- pill tab bar ----

    void pillDividers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("dividers");
        QTest::newRow("three, middle selected") << 3 << 1 << QList<int>{};
        QTest::newRow("three, first selected") << 3 << 0 << QList<int>{1};
        QTest::newRow("three, last selected") << 3 << 2 << QList<int>{0};
        QTest::newRow("two") << 2 << 0 << QList<int>{};
        QTest::newRow("two, second") << 2 << 1 << QList<int>{};
        QTest::newRow("one") << 1 << 0 << QList<int>{};
        QTest::newRow("none selected") << 4 << -1 << QList<int>{0, 1, 2};
        // A divider can follow each item but the last, and it disappears when either neighbour is
        // selected. With five items and 2 selected the candidates are 0 to 3; those after 1 and 2
        // touch the selection, which leaves 0 and 3.
        QTest::newRow("five, middle") << 5 << 2 << QList<int>{0, 3};
    }

    void pillDividers()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QList<int>, dividers);
        QStringList titles;
        for (int i = 0; i < count; ++i)
            titles.append(QStringLiteral("选项%1").arg(i));
        PillTabBar bar(titles, QStringLiteral("方式"));
        bar.setSelectedIndex(selected);
        QCOMPARE(bar.visibleDividers(), dividers);
        // The rule is asked again through the static dividerAfter and must agree with what the bar
        // itself reports. The loop includes the last item, where the rule has to say no.
        QList<int> byRule;
        for (int i = 0; i < count; ++i) {
            if (PillTabBar::dividerAfter(i, count, selected))
                byRule.append(i);
            QCOMPARE(bar.button(i)->accessibleDescription(),
                     i == selected ? QStringLiteral("已选中") : QStringLiteral("未选中"));
        }
        QCOMPARE(byRule, dividers);
    }

    void pillPressWritesTheSelection()
    {
        PillTabBar bar({QStringLiteral("二维码"), QStringLiteral("短信"), QStringLiteral("密码")}, QStringLiteral("登录方式"), true);
        // Both spies are set up before the first selection so that it is counted. activated
        // follows presses, giving 2 for the two clicks; selectionChanged follows changed values,
        // giving one for the initial 0 and one for 2, while the repeated press adds none.
        QSignalSpy activated(&bar, &PillTabBar::activated);
        QSignalSpy changed(&bar, &PillTabBar::selectionChanged);
        bar.setSelectedIndex(0);
        bar.show();
        bar.button(2)->click();
        QCOMPARE(bar.selectedIndex(), 2);
        bar.button(2)->click(); // pressing the selected one writes it again
        QCOMPARE(activated.count(), 2);
        QCOMPARE(changed.count(), 2); // 0, then 2
        QCOMPARE(bar.accessibleName(), QStringLiteral("登录方式"));
        QCOMPARE(bar.button(2)->font().pixelSize(), 12);
        QCOMPARE(bar.layout()->contentsMargins().left(), 2);
        // Without the third argument, which is true above, the bar takes its larger form: font 14
        // and margin 3 in place of 12 and 2.
        PillTabBar normal({QStringLiteral("a")}, QStringLiteral("x"));
        QCOMPARE(normal.button(0)->font().pixelSize(), 14);
        QCOMPARE(normal.layout()->contentsMargins().left(), 3);
    }

    // ---- split view ----

    void toolbarRule_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString a = QStringLiteral("search"), b = QStringLiteral("add");
        QTest::newRow("empty") << QStringList{} << QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator};
        QTest::newRow("already arranged") << QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator}
                                          << QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator};
        // A toggle that is already there keeps its place, and only what it lacks beside it is
        // added: here the separator after it, in the last row the flexible space before it.
        QTest::newRow("toggle at 3 after a space") << QStringList{a, b, kFlexibleSpace, kToggleSidebar}
                                                   << QStringList{a, b, kFlexibleSpace, kToggleSidebar, kTrackingSeparator};
        QTest::newRow("everything replaced") << QStringList{a, b}
                                             << QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator, a, b};
        // A missing toggle enters at the front with a flexible space of its own. The space already
        // present is not reused, so two remain, while the existing separator is not doubled.
        QTest::newRow("toggle removed") << QStringList{kFlexibleSpace, kTrackingSeparator}
                                        << QStringList{kFlexibleSpace, kToggleSidebar, kFlexibleSpace, kTrackingSeparator};
        QTest::newRow("toggle without space") << QStringList{a, kToggleSidebar, kTrackingSeparator}
                                              << QStringList{a, kFlexibleSpace, kToggleSidebar, kTrackingSeparator};
    }

    void toolbarRule()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QCOMPARE(SidebarToolbar::arranged(before), after);
        // The rule is applied again whenever the toolbar changes, so its own result has to satisfy
        // it; otherwise each run would add more items.
        QCOMPARE(SidebarToolbar::arranged(after), after); // a second run inserts nothing
        QVERIFY(SidebarToolbar::insertions(after).isEmpty());
    }

    void collapsedFlagGoesBothWays()
    {
        auto *sidebar = new QWidget;
        auto *detail = new QWidget;
        MacSplitView split(sidebar, detail, 210);
        split.resize(900, 600);
        split.show();
        QCOMPARE(sidebar->width(), 210);
        // Created after show(), so the counts below cover only the changes made from here on.
        QSignalSpy changes(&split, &MacSplitView::sidebarCollapsedChanged);

        split.setSidebarCollapsed(true);
        // Setting the value it already has must not signal again, or code that mirrors the flag in
        // both directions could keep answering itself.
        split.setSidebarCollapsed(true); // once only
        QCOMPARE(changes.count(), 1);
        QVERIFY(!sidebar->isVisible());
        // The detail pane takes over the sidebar's 210 pixels and fills the whole 900. The wait
        // allows for a layout that settles in a later event.
        QTRY_COMPARE(detail->width(), 900);

        split.toggleSidebarAction()->trigger(); // the toolbar button
        // The toolbar action goes through the same flag as the setter, so it is announced in the
        // same way and listeners need not know which side made the change.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
        QVERIFY(!split.isSidebarCollapsed());

        // Shrinking the window keeps the sidebar at its width.
        split.resize(400, 300);
        // At 400 wide the detail pane is left with at most 190, so all of the loss falls on it and
        // none on the sidebar.
        QTRY_COMPARE(sidebar->width(), 210);
        QVERIFY(sidebar->isVisible());

        split.setSidebarWidth(240);
        QTRY_COMPARE(sidebar->width(), 240);
    }

    void toolbarItemsAreInstalledAndRestored()
    {
        QMainWindow window;
        auto *split = new MacSplitView(new QWidget, new QWidget, 210);
        window.setCentralWidget(split);
        auto *toolbar = window.addToolBar(QStringLiteral("main"));
        auto *search = toolbar->addAction(QStringLiteral("搜索"));
        // The object name is what identifiers() reports for an action that is not one of the three
        // sidebar items; the visible text plays no part.
        search->setObjectName(QStringLiteral("search"));
        window.resize(1000, 700);
        window.show();

        split->installToolbarItems(toolbar);
        QCOMPARE(MacSplitView::identifiers(toolbar),
                 (QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator, QStringLiteral("search")}));
        auto *toggle = toolbar->widgetForAction(split->toggleSidebarAction());
        QVERIFY(toggle);
        // Tab reaches it; a click does not take the focus.
        QCOMPARE(toggle->focusPolicy(), Qt::TabFocus);

        // Removing everything: the next turn puts the three back in front.
        const auto all = toolbar->actions();
        // Goes through a copy of the list, because each removal changes the toolbar's own.
        for (auto *action : all)
            toolbar->removeAction(action);
        auto *added = toolbar->addAction(QStringLiteral("新"));
        added->setObjectName(QStringLiteral("new"));
        // The repair waits for the event loop, so all the removals and the added action are seen
        // together. The three items therefore go in as one block ahead of "new".
        QTRY_COMPARE(MacSplitView::identifiers(toolbar),
                     (QStringList{kFlexibleSpace, kToggleSidebar, kTrackingSeparator, QStringLiteral("new")}));

        // Removing only the toggle: it comes back at 0 with a space of its own.
        toolbar->removeAction(split->toggleSidebarAction());
        // The same case as "toggle removed" in toolbarRule_data, now on a live toolbar: the old
        // flexible space stays behind the returned toggle, so two are expected.
        QTRY_COMPARE(MacSplitView::identifiers(toolbar),
                     (QStringList{kFlexibleSpace, kToggleSidebar, kFlexibleSpace, kTrackingSeparator, QStringLiteral("new")}));
    }
};

QTEST_MAIN(TestComponents)
#include "tst_components.moc"
