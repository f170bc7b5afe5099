/*
 * Checks how the root widget stacks its three layers: a base that depends on whether someone is
 * signed in, a veil that carries the sign-in dialog, and an error banner above both. Each test
 * builds its own state and root view, changes the state or presents a dialog, then looks at
 * geometry, stacking and the effect of simulated clicks. Errors enter through the state's
 * showAPIError(), and a click on the banner clears them there again, so the state and the view are
 * checked together. The signed-out screen factory has to be set before the first root view is
 * made.
 */
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "ui/ClampedLabel.h"
#include "ui/StatusBanner.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

class TestRootView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The real signed-out screen is a web page; these tests run without a web engine.
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    void theBaseFollowsTheSignedInUser()
    {
        auto h = harness();
        // The view gets raw pointers into the harness, so the harness is declared first: locals
        // are destroyed in reverse order, and the view goes before what it points to.
        RootView root(h->state.get(), h->defaults.get());
        QVERIFY(qobject_cast<SignedOutPlaceholder *>(root.base()));
        h->signIn(u"1"_s);
        ContentView *content = root.contentView();
        QVERIFY(content);
        // Another account keeps the content; it follows the account itself.
        h->signIn(u"2"_s);
        // The same pointer, not just the same type: switching accounts must not rebuild the page,
        // while signing out replaces it with the signed-out screen.
        QCOMPARE(root.contentView(), content);
        h->state->logout();
        QVERIFY(qobject_cast<SignedOutPlaceholder *>(root.base()));
    }

    void theVeilSwallowsClicksAndTheBaseTakesNoFocus()
    {
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(900, 600);
        // Something clickable and focusable in the base.
        auto *button = new QPushButton(u"下面的按钮"_s, root.base());
        button->setGeometry(20, 20, 120, 30);
        auto *field = new QLineEdit(root.base());
        field->setGeometry(20, 60, 120, 30);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QSignalSpy pressed(button, &QPushButton::clicked);

        auto *dialog = new QPushButton(u"对话框"_s);
        dialog->setFixedSize(200, 120);
        root.presentSignIn(dialog);
        SignInVeil *veil = root.signInVeil();
        QVERIFY(veil && veil->isVisible());
        QCOMPARE(veil->geometry(), root.rect());
        // Both centres are compared in root coordinates; the tolerance of 2 pixels leaves room for
        // the rounding of halves.
        QVERIFY((dialog->mapTo(&root, dialog->rect().center()) - root.rect().center()).manhattanLength() <= 2);
        QVERIFY(!root.base()->isEnabled());

        // A click on the veil where the button lies reaches nothing below.
        QTest::mouseClick(veil, Qt::LeftButton, {}, QPoint(40, 35));
        QCOMPARE(pressed.count(), 0);
        // The click above went straight to the veil and shows that it passes nothing on. This
        // shows the other half: a pointer at that place, inside the button's 20 to 139 by 20 to
        // 49, would hit the veil.
        QCOMPARE(root.childAt(QPoint(40, 35)), veil);
        // Qt gives no focus to a disabled widget, so typing cannot reach the covered field either.
        field->setFocus();
        QVERIFY(!field->hasFocus());
        QVERIFY(!button->isEnabled());

        root.dismissSignIn();
        QVERIFY(!root.signInVeil());
        QVERIFY(root.base()->isEnabled());
        // The same button now counts a click, which proves that the zero above came from the veil
        // and not from a button that never worked.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
    }

    // At the window's minimum height the dialog scrolls instead of being cut off.
    void aDialogTallerThanTheWindowScrolls()
    {
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(920, 580);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto *dialog = new QWidget;
        // The dialog is 760 high in a window of 580, so at least 180 pixels must be scrollable.
        // The button, at 700 to 729 in the dialog, starts out below the window's edge.
        dialog->setFixedSize(520, 760);
        auto *last = new QPushButton(u"取消"_s, dialog);
        last->setGeometry(200, 700, 120, 30);
        root.presentSignIn(dialog);
        QScrollArea *scroller = root.signInVeil()->scroller();
        QCOMPARE(scroller->height(), root.height());
        QVERIFY(scroller->verticalScrollBar()->maximum() >= 760 - 580);
        scroller->ensureWidgetVisible(last);
        const QRect shown(last->mapTo(&root, QPoint(0, 0)), last->size());
        QVERIFY(root.rect().contains(shown));
        // Beside the dialog the veil still takes the clicks.
        QCOMPARE(root.childAt(QPoint(10, 290)), root.signInVeil());
    }

    void theBannerShowsTheErrorAndAnyClickInItsAreaDismissesIt_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("message") << u"centre"_s;
        QTest::newRow("side padding") << u"left padding"_s;
        QTest::newRow("top padding") << u"top padding"_s;
        QTest::newRow("beside a narrow message") << u"frame edge"_s;
    }

    void theBannerShowsTheErrorAndAnyClickInItsAreaDismissesIt()
    {
        QFETCH(QString, where);
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(1000, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        h->state->showAPIError(u"短"_s);
        BannerArea *area = root.bannerArea();
        QVERIFY(root.showsBanner());
        // Polled, because the area need not be at the top edge as soon as the error is set.
        QTRY_COMPARE(area->pos().y(), 0);
        QCOMPARE(area->banner()->message(), u"短"_s);
        // The area keeps its full width even for a one-character message, and the banner inside is
        // narrower. That difference is the empty space which the "frame edge" row clicks.
        QCOMPARE(area->width(), BannerArea::kMaxBannerWidth + 2 * BannerArea::kSidePadding);
        QCOMPARE(area->geometry().center().x(), root.rect().center().x());
        QVERIFY(area->banner()->width() < BannerArea::kMaxBannerWidth);

        // The "message" row keeps this centre point; the other rows move it into a padding or just
        // inside the frame, 4 pixels past the side padding.
        QPoint at = area->rect().center();
        if (where == u"left padding")
            at = QPoint(5, area->height() / 2);
        else if (where == u"top padding")
            at = QPoint(area->width() / 2, 4);
        else if (where == u"frame edge")
            at = QPoint(BannerArea::kSidePadding + 4, area->height() - 4);
        QTest::mouseClick(area, Qt::LeftButton, {}, at);
        // The error and the banner flag are cleared within the click itself; only the hiding of
        // the area may take longer, so only that is polled.
        QVERIFY(!h->state->activeErrorMessage());
        QVERIFY(!root.showsBanner());
        QTRY_VERIFY(!area->isVisible());
    }

    void aNewErrorReplacesTheTextInPlace()
    {
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(1000, 700);
        root.show();
        h->state->showAPIError(u"第一条"_s);
        QTRY_COMPARE(root.bannerArea()->pos().y(), 0);
        h->state->showAPIError(u"第二条"_s);
        // Checked without waiting: the new text is there at once and the area has not left the top
        // edge to come in again.
        QCOMPARE(root.bannerArea()->banner()->message(), u"第二条"_s);
        QCOMPARE(root.bannerArea()->pos().y(), 0);
        QVERIFY(root.showsBanner());
    }

    void anErrorDuringASignInShowsAboveTheVeil()
    {
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(1000, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.presentSignIn(new QWidget);
        h->state->showAPIError(u"登录失败"_s);
        QTRY_COMPARE(root.bannerArea()->pos().y(), 0);
        const QPoint inBanner = root.bannerArea()->geometry().center();
        // The banner belongs to the root's own window and is not a separate popup.
        QCOMPARE(root.childAt(inBanner)->window(), &root);
        // The topmost child there may be the area itself or a widget inside it; the veil, which
        // covers the whole root, would fail both tests.
        QVERIFY(root.bannerArea()->isAncestorOf(root.childAt(inBanner)) || root.childAt(inBanner) == root.bannerArea());
        QTest::mouseClick(root.bannerArea(), Qt::LeftButton);
        QVERIFY(!h->state->activeErrorMessage());
        // Dismissing the error must not end the sign-in underneath.
        QVERIFY(root.signInVeil());
    }

    void theBannerUsesPlainText()
    {
        auto h = harness();
        RootView root(h->state.get(), h->defaults.get());
        root.resize(1000, 700);
        root.show();
        h->state->showAPIError(u"<b>粗</b> &amp; <i>斜</i>"_s);
        ClampedLabel *label = root.bannerArea()->banner()->messageLabel();
        // The label gets the height it asks for at this width, so that clamping cannot shorten the
        // line being compared.
        label->resize(400, label->heightForWidth(400));
        // What the label draws: the markup as written, tags and entity included, not
        // a bold character and an italic one.
        QCOMPARE(label->visibleLines(), QStringList{u"<b>粗</b> &amp; <i>斜</i>"_s});
        // Assistive tools get the same unaltered text as the eye.
        QCOMPARE(root.bannerArea()->banner()->accessibleName(), u"<b>粗</b> &amp; <i>斜</i>"_s);
    }
};

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
