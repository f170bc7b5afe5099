/*
 * Runs the statistics page against a fake backend and checks when it loads, which figures it shows
 * and how it draws the distribution. Books described as Seed values go through seed() onto the
 * backend's shelf; they reach the state's list only through a load, started by loadList() or by
 * showing the page over an empty list. The page then computes its cards, progress bar, chart and
 * ranking list from that list, and the small helpers read these back as plain strings and numbers.
 * Requests counted at the backend show whether a load took place, and snapshotCount() shows
 * whether the figures were computed again.
 */
#include "../state/AppStateFixture.h"

#include "reading/DistributionChart.h"
#include "reading/MetricCard.h"
#include "reading/RankingList.h"
#include "reading/StatisticsDisplayMode.h"
#include "reading/StatisticsSection.h"
#include "reading/StatisticsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QProgressBar>
#include <QValueAxis>

using namespace AppFixture;
using namespace TestSupport;
using namespace Qt::StringLiterals;
using ChartMode = BookStatistics::ChartMode;

namespace {

// The shelf filled by seed() and the sign-in in harness() must use the same id, or the reader
// would not see the seeded books.
const QString kUser = u"reader-1"_s;

// One book to put on the shelf. A field left at its default is left out of the backend's record,
// so a test names only what it is about. The publisher is optional because it is sent whenever it
// is set, whatever it holds, while the other text fields are sent only when not empty.
struct Seed {
    QString title;
    QString author = {};
    std::optional<QString> publisher = std::nullopt;
    QString published = {};
    QString price = {};
    bool isRead = false;
};

// Writes to the backend only. A state that already has its list does not notice until the next
// load, which oneSnapshotPerList() relies on.
void seed(Harness &h, const QList<Seed> &books)
{
    for (const Seed &book : books) {
        QJsonObject fields{{u"title"_s, book.title}};
        if (!book.author.isEmpty())
            fields.insert(u"author"_s, book.author);
        if (book.publisher)
            fields.insert(u"publisher"_s, *book.publisher);
        if (!book.published.isEmpty())
            fields.insert(u"published"_s, book.published);
        if (!book.price.isEmpty())
            fields.insert(u"price"_s, book.price);
        // Each book carries 600 seconds of reading, so the total time follows from the number of
        // books: three books give 1800 s, shown as 30 minutes.
        h.backend.putOnShelf(kUser, h.backend.addCatalogueBook(fields), book.isRead, 600);
    }
}

// A signed-in harness whose backend holds `books`; the state's list is still empty.
std::unique_ptr<Harness> harness(const QList<Seed> &books = {})
{
    auto h = std::make_unique<Harness>();
    seed(*h, books);
    // The state is used only after build(), so signing in and making a view come later.
    h->build();
    h->signIn(kUser);
    return h;
}

// Waits for the load to end, so the list can be read on return. Each call asks the backend again,
// even when the list is already there.
void loadList(Harness &h)
{
    await(h.state->loadBooks());
}

// The labels as handed to the axis, in HTML-escaped form and from the bottom bar upwards. Use
// chartTexts() for what the reader sees.
QStringList categories(const StatisticsView &view)
{
    return view.chart()->categoryAxis()->categories();
}

// In the same order as categories(), so the two lists can be compared index by index.
QList<qreal> barValues(const StatisticsView &view)
{
    QList<qreal> values;
    for (int i = 0; i < view.chart()->bars()->count(); ++i)
        values.append(view.chart()->bars()->at(i));
    return values;
}

// What the chart's labels read as text, after Qt Charts has turned them from HTML.
QStringList chartTexts(const StatisticsView &view)
{
    QStringList texts;
    // Searches the whole scene, so titles and axis numbers may turn up beside the category labels.
    // Tests should look for a text in the result, not compare the complete list.
    const QList<QGraphicsItem *> items = view.chart()->chart()->scene()->items();
    for (QGraphicsItem *item : items) {
        if (auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item))
            texts.append(text->toPlainText());
    }
    return texts;
}

// Joins each row as position|name|count, for example "2|2021|2 本", so one comparison covers
// content and order.
QStringList rowTexts(const StatisticsView &view)
{
    QStringList rows;
    for (const RankingList::Row &row : view.rankingList()->rows())
        rows.append(u"%1|%2|%3"_s.arg(row.position->text(), row.name->text(), row.count->text()));
    return rows;
}

// Clicks the real button, so the button's wiring is tested too. A failed comparison here returns
// from this helper only; the test is marked as failed but runs on.
void choose(StatisticsView &view, ChartMode mode)
{
    QTest::mouseClick(view.modeButton(mode), Qt::LeftButton);
    QCOMPARE(view.chartMode(), mode);
}

} // namespace

// Every test makes its own harness and declares it before the view. The view gets plain pointers
// to the state and the settings, and this order destroys the view first.
class TestStatisticsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // An address set in the developer's shell must not affect the run, and the fixed locale
        // keeps formatted text the same on every machine.
        qunsetenv("CORVANTA_API_BASE_URL");
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    // ---- loading ------------------------------------------------------------------------

    void showingWithAnEmptyListLoadsOnce()
    {
        auto h = harness({{u"活着"_s, u"余华"_s, u"作家出版社"_s, u"2012-8"_s, u"20.00元"_s, true},
                          {u"围城"_s, u"钱锺书"_s, u"人民文学出版社"_s, u"1991-2"_s, u"19.00"_s}});
        StatisticsView view(h->state.get(), h->defaults.get());
        // Making the page sends nothing; the load starts when it is shown.
        QCOMPARE(h->requests("GET", u"/api/book"_s), 0);
        view.show();
        QTRY_COMPARE(h->state->books().size(), 2);
        QCOMPARE(h->requests("GET", u"/api/book"_s), 1);
        QCOMPARE(view.card(u"藏书"_s)->value(), u"2 本"_s);
        QCOMPARE(view.card(u"已读"_s)->value(), u"1 本"_s);
        QCOMPARE(view.card(u"作家"_s)->value(), u"2 位"_s);
        // 20.00 and 19.00 add up to 39.00: the currency suffix on the first price does not keep it
        // out of the sum.
        QCOMPARE(view.card(u"总定价"_s)->value(), u"¥39.00"_s);

        // Shown again with a list: nothing more, even though the list may be stale.
        view.hide();
        view.show();
        // Gives an unwanted request time to reach the backend before the count is checked.
        QTest::qWait(100);
        QCOMPARE(h->requests("GET", u"/api/book"_s), 1);
    }

    void showingWithAListLoadsNothing()
    {
        auto h = harness({{u"活着"_s, u"余华"_s}});
        loadList(*h);
        QCOMPARE(h->requests("GET", u"/api/book"_s), 1);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QTest::qWait(100);
        QCOMPARE(h->requests("GET", u"/api/book"_s), 1);
        QCOMPARE(view.card(u"藏书"_s)->value(), u"1 本"_s);
    }

    // What counts is whether the list is empty at the moment of showing, not whether a load has
    // been made before.
    void eachShowingOfAnEmptyListLoads()
    {
        auto h = harness();
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QTRY_COMPARE(h->requests("GET", u"/api/book"_s), 1);
        // The first load must be over before the page is shown again, so that the second showing
        // meets an idle state.
        QTRY_VERIFY(!h->state->isLoadingBooks());
        view.hide();
        view.show();
        QTRY_COMPARE(h->requests("GET", u"/api/book"_s), 2);
        QTest::qWait(100);
        QCOMPARE(h->requests("GET", u"/api/book"_s), 2);
    }

    void leavingThePageDropsItsLoad()
    {
        auto h = harness({{u"活着"_s, u"余华"_s}});
        h->backend.delayNext("GET", u"/api/book"_s, 300);
        {
            // The inner block destroys the page while its request is still waiting out the 300 ms
            // delay.
            StatisticsView view(h->state.get(), h->defaults.get());
            view.show();
            QTRY_COMPARE(h->requests("GET", u"/api/book"_s), 1);
        }
        // Waits well past the delay, so a late answer would have arrived and filled the list if
        // the load were still alive.
        QTest::qWait(600);
        QVERIFY(h->state->books().isEmpty());
        QVERIFY(!h->state->isLoadingBooks());
    }

    // ---- figures ------------------------------------------------------------------------

    void anEmptyListShowsZerosAndThePlaceholder()
    {
        auto h = harness();
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QTRY_COMPARE(h->requests("GET", u"/api/book"_s), 1);
        QTRY_VERIFY(!h->state->isLoadingBooks());
        QCOMPARE(view.card(u"藏书"_s)->value(), u"0 本"_s);
        QCOMPARE(view.card(u"已读"_s)->value(), u"0 本"_s);
        QCOMPARE(view.card(u"累计阅读"_s)->value(), u"0 分钟"_s);
        QCOMPARE(view.card(u"作家"_s)->value(), u"0 位"_s);
        QCOMPARE(view.card(u"总定价"_s)->value(), u"¥0.00"_s);
        QVERIFY(view.emptyProgress()->isVisible());
        QVERIFY(!view.progressBar()->isVisible());
        QVERIFY(view.distributionSection()->isVisible());

        // Authors come from the books, so no books means no bars. The price bands are fixed, so
        // all five stay, each at zero.
        QCOMPARE(view.chart()->bars()->count(), 0);
        choose(view, ChartMode::Price);
        QCOMPARE(barValues(view), (QList<qreal>{0, 0, 0, 0, 0}));
    }

    void readingProgress()
    {
        auto h = harness({{u"一"_s, u"甲"_s, {}, {}, {}, true}, {u"二"_s, u"乙"_s}, {u"三"_s, u"丙"_s}});
        loadList(*h);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QVERIFY(!view.emptyProgress()->isVisible());
        QVERIFY(view.progressBar()->isVisible());
        // The bar runs from no books to all books: one of three is read, which leaves two unread.
        QCOMPARE(view.progressBar()->maximum(), 3);
        QCOMPARE(view.progressBar()->value(), 1);
        QCOMPARE(view.readLabel()->text(), u"已读 1 本"_s);
        QCOMPARE(view.unreadLabel()->text(), u"未读 2 本"_s);
        QCOMPARE(view.card(u"累计阅读"_s)->value(), u"30 分钟"_s);
    }

    // ---- distribution -----------------------------------------------------------------

    void theTextListNumbersRowsInYearOrder()
    {
        // 2021-1 and 2021-5 count together under 2021. The unreadable date, the missing one and
        // "20xx" all fall under 未知, which comes after the known years.
        auto h = harness({{u"a"_s, u"甲"_s, {}, u"2021-1"_s},
                          {u"b"_s, u"甲"_s, {}, u"2021-5"_s},
                          {u"c"_s, u"甲"_s, {}, u"1999"_s},
                          {u"d"_s, u"甲"_s, {}, u"不详"_s},
                          {u"e"_s, u"甲"_s},
                          {u"f"_s, u"甲"_s, {}, u"20xx"_s}});
        // Stored before the page is made, so the page opens with the text list.
        h->defaults->setValue(StatisticsDisplayMode::kKey, u"text"_s);
        loadList(*h);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QVERIFY(view.rankingList()->isVisible());
        QVERIFY(!view.chart()->isVisible());
        choose(view, ChartMode::Year);
        // Numbered by place in the list, which is in year order, not by frequency.
        QCOMPARE(rowTexts(view), (QStringList{u"1|1999|1 本"_s, u"2|2021|2 本"_s, u"3|未知|3 本"_s}));
        // Dividers stand only between rows: two for three rows, none for a single row.
        QCOMPARE(view.rankingList()->dividerCount(), 2);

        choose(view, ChartMode::Author);
        QCOMPARE(rowTexts(view), QStringList{u"1|甲|6 本"_s});
        QCOMPARE(view.rankingList()->dividerCount(), 0);
    }

    void thePriceModeShowsFiveBarsFirstOnTop()
    {
        // 20 and 29.9995 fall below 30, the latter without being rounded up; 45 falls in 30–60 and
        // 120 in 100–150. 免费 holds no number and is counted in no band, so the bars add up to four
        // for five books.
        auto h = harness({{u"a"_s, u"甲"_s, {}, {}, u"20元"_s},
                          {u"b"_s, u"甲"_s, {}, {}, u"29.9995"_s},
                          {u"c"_s, u"甲"_s, {}, {}, u"45"_s},
                          {u"d"_s, u"甲"_s, {}, {}, u"¥120.00"_s},
                          {u"e"_s, u"甲"_s, {}, {}, u"免费"_s}});
        loadList(*h);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.resize(900, 1400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.chart()->isVisible());
        QCOMPARE(view.chart()->valueAxis()->titleText(), u"藏书数量"_s);

        choose(view, ChartMode::Price);
        // Added from the last band, so that the first band is drawn on top.
        QCOMPARE(categories(view),
                 (QStringList{u"150 以上"_s, u"100–150"_s, u"60–100"_s, u"30–60"_s, u"30 以下"_s}));
        QCOMPARE(barValues(view), (QList<qreal>{0, 1, 0, 1, 2}));
        QCOMPARE(view.chart()->valueAxis()->titleText(), u"图书数量"_s);
        QCOMPARE(view.chart()->series()->labelsPosition(), QAbstractBarSeries::LabelsOutsideEnd);
        QApplication::processEvents();
        QChart *chart = view.chart()->chart();
        // Index 4 was added last and is the first band, index 0 the last band. Positions grow
        // downwards, so the smaller y is the higher bar.
        const qreal top = chart->mapToPosition(QPointF(0, 4), view.chart()->series()).y();
        const qreal bottom = chart->mapToPosition(QPointF(0, 0), view.chart()->series()).y();
        QVERIFY2(top < bottom, "the first band is drawn above the last");

        choose(view, ChartMode::Publisher);
        QCOMPARE(view.chart()->valueAxis()->titleText(), u"藏书数量"_s);
    }

    void markupInALabelShowsAsTyped()
    {
        // The second author is literally the five characters "&amp;". Without escaping, the chart
        // would show it as a single "&" and would take the first author's tags as formatting.
        auto h = harness({{u"a"_s, u"<b>x</b>"_s, u""_s}, {u"b"_s, u"&amp;"_s, u"三联书店"_s}});
        loadList(*h);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.resize(900, 1400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        QVERIFY(categories(view).contains(u"&lt;b&gt;x&lt;/b&gt;"_s));
        const QStringList texts = chartTexts(view);
        QVERIFY2(texts.contains(u"<b>x</b>"_s), qPrintable(texts.join(u", "_s)));
        QVERIFY2(texts.contains(u"&amp;"_s), qPrintable(texts.join(u", "_s)));

        // The empty publisher is a category of its own, not dropped.
        choose(view, ChartMode::Publisher);
        QCOMPARE(categories(view).size(), 2);
        QVERIFY(categories(view).contains(QString(u""_s)));
        QCOMPARE(barValues(view), (QList<qreal>{1, 1}));

        StatisticsDisplayMode::store(h->defaults.get(), u"text"_s);
        choose(view, ChartMode::Author);
        QStringList names;
        for (const RankingList::Row &row : view.rankingList()->rows()) {
            // The list shows plain text, so its names must arrive unescaped, unlike the chart's
            // categories.
            QCOMPARE(row.name->textFormat(), Qt::PlainText);
            names.append(row.name->text());
        }
        QCOMPARE(names, (QStringList{u"&amp;"_s, u"<b>x</b>"_s}));
    }

    void theDisplayModeFollowsTheSettingsAtOnce_data()
    {
        // Only the exact word "text" selects the list; any other value, including one in different
        // case, gives the chart.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("text");
        QTest::newRow("text") << u"text"_s << true;
        QTest::newRow("chart") << u"chart"_s << false;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("other case") << u"Text"_s << false;
        QTest::newRow("unknown") << u"pie"_s << false;
    }

    void theDisplayModeFollowsTheSettingsAtOnce()
    {
        QFETCH(QString, stored);
        QFETCH(bool, text);
        auto h = harness({{u"a"_s, u"甲"_s}});
        loadList(*h);
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QVERIFY(view.chart()->isVisible()); // nothing stored: the chart

        // The settings window writes while the page is shown; no event loop turn needed.
        StatisticsDisplayMode::store(h->defaults.get(), stored);
        QCOMPARE(view.rankingList()->isVisible(), text);
        QCOMPARE(view.chart()->isVisible(), !text);
        // The list holds no rows while the chart is shown; they are filled in on the switch to
        // text.
        QCOMPARE(rowTexts(view), text ? QStringList{u"1|甲|1 本"_s} : QStringList());

        // A page made afterwards reads the stored value.
        StatisticsView later(h->state.get(), h->defaults.get());
        later.show();
        QCOMPARE(later.rankingList()->isVisible(), text);
    }

    void oneSnapshotPerList()
    {
        // A snapshot is taken once when the page is made, over the empty list, and again when the
        // list changes. Switching the mode or the display and repainting must reuse it.
        auto h = harness({{u"a"_s, u"甲"_s}});
        StatisticsView view(h->state.get(), h->defaults.get());
        QCOMPARE(view.snapshotCount(), 1);
        view.show();
        QTRY_COMPARE(view.snapshotCount(), 2); // the loaded list
        for (ChartMode mode : BookStatistics::allChartModes())
            choose(view, mode);
        StatisticsDisplayMode::store(h->defaults.get(), u"text"_s);
        StatisticsDisplayMode::store(h->defaults.get(), u"chart"_s);
        view.repaint();
        QCOMPARE(view.snapshotCount(), 2);

        // The new book is only on the backend at this point; the load that follows changes the
        // list and brings the third snapshot.
        seed(*h, {{u"b"_s, u"乙"_s}});
        loadList(*h);
        QCOMPARE(view.snapshotCount(), 3);
        QCOMPARE(view.card(u"作家"_s)->value(), u"2 位"_s);
        loadList(*h); // the same list again: no change, no snapshot
        QCOMPARE(view.snapshotCount(), 3);
    }

    void theModeStartsAtAuthor()
    {
        auto h = harness();
        StatisticsView view(h->state.get(), h->defaults.get());
        QCOMPARE(view.chartMode(), ChartMode::Author);
        QVERIFY(view.modeButton(ChartMode::Author)->isChecked());
        QCOMPARE(view.modeGroup()->buttons().size(), 4);
        QStringList titles;
        for (ChartMode mode : BookStatistics::allChartModes())
            titles.append(view.modeButton(mode)->text());
        QCOMPARE(titles, (QStringList{u"作家"_s, u"出版社"_s, u"价格"_s, u"年份"_s}));
    }

    // ---- cards ----------------------------------------------------------------------------

    void hoveringACardLiftsItAndBack()
    {
        auto h = harness();
        StatisticsView view(h->state.get(), h->defaults.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        MetricCard *card = view.card(u"藏书"_s);
        const QRectF rest = card->outline();
        // The events are sent straight to the card, so the result does not depend on where the
        // real pointer is. The lift is animated, so the outline is compared only once the progress
        // has reached its end value: one pixel up at 1, back at rest at 0.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(card, &enter);
        QVERIFY(card->isHovered());
        QTRY_COMPARE(card->hoverProgress(), 1.0);
        QCOMPARE(card->outline(), rest.translated(0, -1));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);
        QTRY_COMPARE(card->hoverProgress(), 0.0);
        QCOMPARE(card->outline(), rest);
    }
};

QTEST_MAIN(TestStatisticsView)
#include "tst_statisticsview.moc"
