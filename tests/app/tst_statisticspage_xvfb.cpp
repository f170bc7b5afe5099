// The statistics destination in the main window, read from the real screen under
// Xvfb: the chart's bars and the ranked list as the reader sees them, light and dark,
// over some sixty varied books of the fake backend. With CORVANTA_SCREENSHOT_DIR set
// the pictures are kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/RootView.h"
#include "app/MainWindow.h"
#include "reading/DistributionChart.h"
#include "reading/MetricCard.h"
#include "reading/RankingList.h"
#include "reading/StatisticsDisplayMode.h"
#include "reading/StatisticsSection.h"
#include "reading/StatisticsView.h"
#include "ui/AppTheme.h"

#include <QBarSet>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;
using Destination = AppState::Destination;

namespace {

// Sixty books with the variety of a real collection: a few prolific authors, an empty
// and a missing publisher, dates in several shapes, prices with notes and without.
void seedCollection(FakeBackend &backend, const QString &user)
{
    const QStringList authors{u"余华"_s,   u"村上春树"_s, u"汪曾祺"_s, u"刘慈欣"_s, u"张爱玲"_s,   u"阿城"_s,
                              u"马尔克斯"_s, u"卡尔维诺"_s, u"史铁生"_s, u"王小波"_s, u"迟子建"_s, u"博尔赫斯"_s};
    const QStringList publishers{u"人民文学出版社"_s, u"上海译文出版社"_s, u"南海出版公司"_s,
                                 u"生活·读书·新知三联书店"_s, u"重庆出版社"_s, u"北京十月文艺出版社"_s};
    const QStringList dates{u"2012-8"_s, u"1998年10月"_s, u"2008-1-1"_s, u"2019"_s, u"2015-6"_s, u"2021-3"_s,
                            u"1987"_s,   u"2004-9"_s,     u"2010-5"_s,   u"不详"_s};
    const QStringList prices{u"39.00元"_s, u"¥28.00"_s, u"59.80元"_s, u"128.00元（全3册）"_s, u"45"_s,
                             u"免费"_s,    u"22.00"_s,  u"88.00元"_s, u"168.00"_s,            u"35.50元"_s};
    for (int i = 0; i < 60; ++i) {
        // Earlier authors write more of the collection.
        const int author = (i * i + 3 * i) % 47 % authors.size();
        QJsonObject book{{u"title"_s, u"藏书 %1"_s.arg(i + 1)},
                         {u"author"_s, authors[author]},
                         {u"published"_s, dates[(i * 7) % dates.size()]},
                         {u"price"_s, prices[(i * 3 + author) % prices.size()]}};
        if (i % 13 != 5)
            book.insert(u"publisher"_s, publishers[(i + author) % publishers.size()]);
        backend.putOnShelf(user, backend.addCatalogueBook(book), i % 3 != 1, qint64(i) * 977);
    }
}

} // namespace

class TestStatisticsPage : public QObject {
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

    void theScreenShowsTheDistribution_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("picture");
        QTest::newRow("chart, light") << u"light"_s << u"chart"_s << u"statistics.png"_s;
        QTest::newRow("chart, dark") << u"dark"_s << u"chart"_s << u"statistics-dark.png"_s;
        QTest::newRow("text, light") << u"light"_s << u"text"_s << u"statistics-text.png"_s;
        QTest::newRow("text, dark") << u"dark"_s << u"text"_s << u"statistics-text-dark.png"_s;
    }

    void theScreenShowsTheDistribution()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, display);
        QFETCH(QString, picture);
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        seedCollection(h->backend, reader().providerUserId);
        h->defaults->setValue(StatisticsDisplayMode::kKey, display);

        // The pointer away from the window: no card is hovered in the picture.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        // The main window's content at the main window's size.
        ContentView window(h->state.get(), h->defaults.get());
        window.setGeometry(0, 0, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *content = &window;
        content->chooseRow(Destination::Statistics);
        auto *page = qobject_cast<StatisticsView *>(content->currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->snapshot().bookCount, 60);
        QTest::qWait(400);
        saveShot(screen().copy(globalRect(&window)), picture);

        // The distribution in view, then what it draws is what the screen shows.
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(page->distributionSection(), 0, 0);
        QTest::qWait(300);
        const QImage shown = screen();
        QWidget *distribution = display == u"text" ? static_cast<QWidget *>(page->rankingList())
                                                   : static_cast<QWidget *>(page->chart());
        QVERIFY(distribution->isVisible());
        // Drawn from the scrolled column, which paints the background behind it.
        QWidget *column = scroll->widget();
        const QImage drawn = column->grab(QRect(distribution->mapTo(column, QPoint(0, 0)), distribution->size())).toImage();
        QVERIFY2(difference(shown.copy(globalRect(distribution)), drawn) < 4,
                 "the distribution does not show on the screen");
        // Bars end in the accent colour; the list has none.
        const int accent = pixelsNear(shown.copy(globalRect(distribution)), AppTheme::button());
        if (display == u"text") {
            QCOMPARE(page->rankingList()->rows().size(), 8);
            QCOMPARE(accent, 0);
        } else {
            QCOMPARE(page->chart()->bars()->count(), 8);
            QVERIFY2(accent > 500, qPrintable(u"%1 accent pixels"_s.arg(accent)));
        }
    }

    // At the smallest main window the cards wrap to fewer columns: every figure shows
    // whole and no card runs off the pane; wide, the rows hold three and two cards.
    void theCardsFitTheSmallestWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("smallest window") << MainWindow::kMinimumSize.width();
        // A hundred pixels less: what larger system fonts take from the smallest window.
        QTest::newRow("narrower than the smallest window") << 820;
        QTest::newRow("wide window") << 1600;
    }

    void theCardsFitTheSmallestWindow()
    {
        QFETCH(int, width);
        // Money reads the same under an English default.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto h = harness(reader());
        const QString user = reader().providerUserId;
        // 13815 hours 45 minutes of reading; 169,547 yuan of books.
        h->backend.putOnShelf(user, h->backend.addCatalogueBook(QJsonObject{{u"title"_s, u"长书"_s},
                                                                            {u"author"_s, u"作者甲"_s},
                                                                            {u"price"_s, u"¥169000.00"_s}}),
                              true, qint64(13815) * 3600 + 45 * 60);
        h->backend.putOnShelf(user, h->backend.addCatalogueBook(QJsonObject{{u"title"_s, u"短书"_s},
                                                                            {u"author"_s, u"作者乙"_s},
                                                                            {u"price"_s, u"547.00元"_s}}));
        ContentView window(h->state.get(), h->defaults.get());
        window.setGeometry(0, 0, width, MainWindow::kMinimumSize.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.chooseRow(Destination::Statistics);
        auto *page = qobject_cast<StatisticsView *>(window.currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->snapshot().bookCount, 2);
        QTest::qWait(200);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

        QCOMPARE(page->card(u"累计阅读"_s)->value(), u"13815 小时 45 分"_s);
        QCOMPARE(page->card(u"总定价"_s)->value(), u"¥169,547.00"_s);
        auto *scroll = page->findChild<QScrollArea *>();
        QWidget *pane = scroll->viewport();
        QVERIFY(scroll->widget()->width() <= pane->width());
        for (const QString &title : {u"藏书"_s, u"已读"_s, u"累计阅读"_s, u"作家"_s, u"总定价"_s}) {
            MetricCard *card = page->card(title);
            QLabel *value = card->valueLabel();
            QVERIFY2(value->width() >= value->sizeHint().width(),
                     qPrintable(u"%1: %2 of %3"_s.arg(title).arg(value->width()).arg(value->sizeHint().width())));
            const QRect inPane(card->mapTo(pane, QPoint(0, 0)), card->size());
            QVERIFY2(inPane.left() >= 0 && inPane.right() < pane->width(), qPrintable(title));
            QVERIFY2(card->rect().contains(QRect(value->mapTo(card, QPoint(0, 0)), value->size())), qPrintable(title));
        }
        if (width >= 1600) {
            QCOMPARE(page->cardColumns(0), 3);
            QCOMPARE(page->cardColumns(1), 2);
        }
        if (width == MainWindow::kMinimumSize.width())
            saveShot(screen().copy(globalRect(&window)), u"statistics-smallest.png"_s);
    }
};

QTEST_MAIN(TestStatisticsPage)
#include "tst_statisticspage_xvfb.moc"
