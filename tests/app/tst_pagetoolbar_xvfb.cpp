// The window toolbar on a real display: every page's row is laid out one way, in a
// band of one height, so the sidebar does not move between pages; the title leads and
// a search field comes last. With CORVANTA_SCREENSHOT_DIR set the pages' pictures
// are kept for `scripts/dev screenshot`, light and dark.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/SidebarRow.h"
#include "ui/PageToolbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QToolBar>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;
using Destination = AppState::Destination;

class TestPageToolbar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
    }

    void cleanup() { AppAppearance::apply(u"light"_s); }

    void everyPageSharesOneToolbarLayout_data() { appearanceRows(); }

    void everyPageSharesOneToolbarLayout()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, suffix);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.setGeometry(40, 40, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = window.findChild<ContentView *>();
        QVERIFY(content);
        QToolBar *toolbar = window.mainToolBar();
        const QList<SidebarRow *> rows = content->rows();
        QVERIFY(!rows.isEmpty());
        std::optional<int> firstRowY;
        QStringList titled;
        for (SidebarRow *row : rows) {
            content->chooseRow(row->destination());
            QTest::qWait(100); // the layout settles
            const QString name = row->title();
            QCOMPARE(toolbar->height(), MainToolBar::kHeight);
            const int y = rows.first()->mapTo(&window, QPoint()).y();
            if (!firstRowY)
                firstRowY = y;
            QVERIFY2(y == *firstRowY, qPrintable(name));
            QLabel *title = nullptr;
            for (QLabel *label : toolbar->findChildren<QLabel *>(u"pageTitle"_s))
                title = label->isVisible() ? label : title;
            if (!title)
                continue; // a stand-in page without a toolbar row
            titled.append(name);
            QCOMPARE(title->text(), content->currentPage()->windowTitle());
            const QRect titleArea(title->mapTo(&window, QPoint()), title->size());
            QVERIFY2(titleArea.top() >= 0 && titleArea.bottom() < toolbar->height(), qPrintable(name));
            // The title leads: nothing of the page's row stands before it.
            for (QWidget *widget : title->parentWidget()->parentWidget()->findChildren<QWidget *>()) {
                if (widget->isVisible() && widget != title && !widget->isAncestorOf(title))
                    QVERIFY2(widget->mapTo(&window, QPoint()).x() >= titleArea.left(), qPrintable(name));
            }
            for (QLineEdit *field : toolbar->findChildren<QLineEdit *>()) {
                if (!field->isVisible())
                    continue;
                // The search field stands last, at the trailing side, as wide on every page.
                QCOMPARE(field->width(), PageToolbarLayout::kSearchWidth);
                const int fieldLeft = field->mapTo(&window, QPoint()).x();
                QVERIFY2(fieldLeft > titleArea.right(), qPrintable(name));
                for (QAbstractButton *button : toolbar->findChildren<QAbstractButton *>()) {
                    if (button->isVisible() && !field->isAncestorOf(button))
                        QVERIFY2(button->mapTo(&window, QPoint()).x() < fieldLeft, qPrintable(name));
                }
            }
            if (row->destination() == Destination::Shelf || row->destination() == Destination::Statistics) {
                QTest::qWait(300); // what the display shows catches up
                saveShot(grabOf(&window), u"toolbar-%1%2.png"_s.arg(int(row->destination())).arg(suffix));
            }
        }
        // The pages with real stores in this harness each show their title.
        for (const QString &name : {u"我的藏书"_s, u"作家收藏"_s, u"藏书分类"_s, u"藏书统计"_s})
            QVERIFY2(titled.contains(name), qPrintable(titled.join(u',')));
    }
};

QTEST_MAIN(TestPageToolbar)
#include "tst_pagetoolbar_xvfb.moc"
