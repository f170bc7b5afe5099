// The shelf cards' texts and fan, and the drag session: plain values, no window.

#include "shelf/ShelfCards.h"
#include "shelf/ShelfDragSession.h"
#include "ui/ImageSkeleton.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A book given no group is loose: `groupId` stays without a value. The title is derived from the
// id, so two books made with the same id are alike in both.
UserBook book(const QString &id, std::optional<QString> group = std::nullopt)
{
    UserBook made;
    made.id = id;
    made.title = u"书"_s + id;
    made.groupId = std::move(group);
    return made;
}

// Keeps the order of the list, so comparing its result checks where a book stands as well as
// whether it is there.
QStringList idsOf(const QList<UserBook> &books)
{
    QStringList ids;
    for (const UserBook &b : books)
        ids.append(b.id);
    return ids;
}

} // namespace

class TestShelfCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected numbers follow one pattern. With p the cover's distance from the middle of the
    // fan, in steps, the angle is 13p and the offset is (27p, 9|p|). Four covers have p = -1.5,
    // -0.5, 0.5 and 1.5, so the first gets -19.5 degrees and (-40.5, 13.5); with an odd count the
    // middle cover lies straight at (0, 0).
    void fanGeometry_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qreal>>("angles");
        QTest::addColumn<QList<QPointF>>("offsets");
        QTest::newRow("none") << 0 << QList<qreal>{} << QList<QPointF>{};
        QTest::newRow("one") << 1 << QList<qreal>{0} << QList<QPointF>{{0, 0}};
        QTest::newRow("two") << 2 << QList<qreal>{-6.5, 6.5} << QList<QPointF>{{-13.5, 4.5}, {13.5, 4.5}};
        QTest::newRow("three") << 3 << QList<qreal>{-13, 0, 13} << QList<QPointF>{{-27, 9}, {0, 0}, {27, 9}};
        QTest::newRow("four") << 4 << QList<qreal>{-19.5, -6.5, 6.5, 19.5}
                              << QList<QPointF>{{-40.5, 13.5}, {-13.5, 4.5}, {13.5, 4.5}, {40.5, 13.5}};
        // The fan stops at four covers, and the steps are centred on the covers shown, not on the
        // seven counted.
        QTest::newRow("seven shows four") << 7 << QList<qreal>{-19.5, -6.5, 6.5, 19.5}
                                          << QList<QPointF>{{-40.5, 13.5}, {-13.5, 4.5}, {13.5, 4.5}, {40.5, 13.5}};
    }
    void fanGeometry()
    {
        QFETCH(int, count);
        QFETCH(QList<qreal>, angles);
        QFETCH(QList<QPointF>, offsets);
        const QList<ShelfCards::FanPlacement> placements = ShelfCards::fanPlacements(count);
        // The sizes must agree first: a mismatch ends the test here, before `at(i)` could reach
        // past the shorter list.
        QCOMPARE(placements.size(), angles.size());
        for (int i = 0; i < placements.size(); ++i) {
            QCOMPARE(placements.at(i).angle, angles.at(i));
            QCOMPARE(placements.at(i).offset, offsets.at(i));
        }
    }

    // A fan fits inside its card: two covers keep the Part's placements, three and
    // four (whose outer covers would reach past the 170 x 220 area) shrink about the
    // fan's middle until every cover is inside, drawn pixels included.
    void fanFitsInsideTheCard_data()
    {
        QTest::addColumn<int>("count");
        // `asPlaced` says that `fanFit` leaves the covers where `fanPlacements` puts them, so its
        // transform is the identity.
        QTest::addColumn<bool>("asPlaced");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("two") << 2 << true;
        QTest::newRow("three") << 3 << false;
        QTest::newRow("four") << 4 << false;
        QTest::newRow("six shows four") << 6 << false;
    }
    void fanFitsInsideTheCard()
    {
        QFETCH(int, count);
        QFETCH(bool, asPlaced);
        // The card stands away from the canvas's corner so that a cover reaching out of the area
        // still lands on the canvas and is seen. The area runs from (70, 50) to (240, 270) on a
        // canvas of 300 x 360, which leaves at least 50 pixels on each side.
        const QRectF card(QPointF(60, 40), ShelfCards::kCardSize);
        const QRectF area(card.topLeft() + QPointF(10, 10), QSizeF(170, 220));
        const QSizeF cover(94, 148);
        // These are the bounds after any shrinking, which is why they have to lie inside the area
        // for three and four covers too.
        const QRectF bounds = ShelfCards::fanBounds(area, count, cover);
        QVERIFY2(area.contains(bounds), qPrintable(u"%1,%2 %3x%4"_s.arg(bounds.x()).arg(bounds.y())
                                                      .arg(bounds.width()).arg(bounds.height())));
        QVERIFY(card.contains(bounds));
        QCOMPARE(ShelfCards::fanFit(area, count, cover).isIdentity(), asPlaced);
        // Either direction may be the one that limits the fan, so one is enough: wider than 160 or
        // taller than 210. Without this check a fan shrunk to a dot would pass.
        if (!asPlaced) // shrunk no more than needed: it spans the area's width but for the inset
            QVERIFY(bounds.width() > area.width() - 10 || bounds.height() > area.height() - 10);

        // Drawn without the card's clipping, nothing opaque lands outside the area.
        QList<UserBook> books;
        for (int i = 0; i < count; ++i)
            books.append(book(QString::number(i)));
        QImage canvas(300, 360, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency makes a pixel's alpha tell whether something was painted
        // there.
        canvas.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&canvas);
            ShelfCards::paintCoverFan(painter, ShelfCards::CardTheme::current(), area, books, cover, nullptr);
        }
        // Grows into the bounding box of the opaque pixels: joining a null rectangle with a pixel
        // gives just that pixel.
        QRect drawn;
        for (int y = 0; y < canvas.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                if (qAlpha(row[x]) > 128) // the covers; their shadows are fainter
                    drawn |= QRect(x, y, 1, 1);
            }
        }
        // A fan that painted nothing fails here, rather than as a misleading message about its
        // place.
        QVERIFY(!drawn.isEmpty());
        // The area has whole coordinates, so aligning it adds no slack: opaque pixels may lie in
        // columns 70 to 239 and rows 50 to 269.
        QVERIFY2(area.toAlignedRect().contains(drawn), qPrintable(u"%1,%2 %3x%4"_s.arg(drawn.x()).arg(drawn.y())
                                                                     .arg(drawn.width()).arg(drawn.height())));
    }

    // The sweep over a loading cover, drawn over a card with a still placeholder,
    // looks as the skeleton's own band drawn there: the card's sweep (from one
    // picture of the band) and the band filled directly differ by rounding at most.
    // A card with marks is drawn with its marks apart; they go over the sweep. Either
    // way the layers give the card painted with its sweep, pixel for pixel.
    void sweepOverAStillCard_data()
    {
        QTest::addColumn<qreal>("sweep");
        QTest::addColumn<qreal>("hover");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPointF>("place");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<bool>("isSelecting");
        const QPointF at(12, 12);
        QTest::newRow("entering, at rest") << qreal(-0.45) << qreal(0) << qreal(1) << at << false << false;
        QTest::newRow("middle, at rest") << qreal(0) << qreal(0) << qreal(1) << at << false << false;
        QTest::newRow("leaving, hovered") << qreal(0.4) << qreal(1) << qreal(1) << at << false << false;
        QTest::newRow("gone") << qreal(1) << qreal(0) << qreal(1) << at << false << false;
        QTest::newRow("pixel ratio 2") << qreal(0.1) << qreal(0) << qreal(2) << at << false << false;
        // Both directions fall between pixels here: with the card at x 12.3 and a hover of 0.4,
        // the cover's corner is at (22.3, 21.6), so the sweep's edges have to be blended as the
        // band's are.
        QTest::newRow("between pixels") << qreal(0.1) << qreal(0.4) << qreal(1) << QPointF(12.3, 12) << false << false;
        QTest::newRow("read, under the read mark") << qreal(0.3) << qreal(0) << qreal(1) << at << true << false;
        QTest::newRow("selecting, under the circle") << qreal(-0.6) << qreal(1) << qreal(1) << at << false << true;
        QTest::newRow("read and selecting, ratio 2") << qreal(0) << qreal(0) << qreal(2) << at << true << true;
    }
    void sweepOverAStillCard()
    {
        QFETCH(qreal, sweep);
        QFETCH(qreal, hover);
        QFETCH(qreal, ratio);
        QFETCH(QPointF, place);
        QFETCH(bool, isRead);
        QFETCH(bool, isSelecting);
        UserBook loading = book(u"7"_s);
        // The book has a cover address while `empty` answers that no picture has come, which keeps
        // the card at its placeholder. Nothing is fetched.
        loading.cover = u"https://example.invalid/7.jpg"_s;
        loading.isRead = isRead;
        const QRectF frame(place, ShelfCards::kCardSize);
        const auto empty = [](int, const QString &, QSizeF) { return ImagePhase::empty(); };
        // The last value is the sweep. It is -1 here, where the card painted in one go below gets
        // the row's own value, so this card's placeholder stays still and the sweep can be laid
        // over it separately.
        ShelfCards::BookCardState apart{isSelecting, false, hover, -1};
        apart.marksApart = true;
        const ShelfCards::CardTheme theme = ShelfCards::CardTheme::current();
        // Paints the three layers in their fixed order: card, whatever `sweepOver` draws, marks.
        // Drawing the marks earlier would let the sweep tint them.
        const auto paint = [&](const std::function<void(QPainter &)> &sweepOver) {
            QImage image((QSizeF(220, 310) * ratio).toSize(), QImage::Format_RGB32);
            // The ratio has to be set before the painter starts. At ratio 2 the image has 440 x
            // 620 pixels while the drawing still uses coordinates of 220 x 310.
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(250, 249, 247));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            ShelfCards::paintBookCard(painter, theme, frame, loading, apart, empty);
            sweepOver(painter);
            ShelfCards::paintCoverMarks(painter, theme, frame, loading, apart);
            return image;
        };
        // Hovering lifts the cover by up to one pixel: the top is at 22 at rest and at 21 when
        // fully hovered. `paintCoverSweep` is given the frame and the hover and must arrive at
        // this same rectangle by itself.
        const QRectF cover(frame.topLeft() + QPointF(10, 10 - hover), QSizeF(170, 220));
        const QImage band = paint([&](QPainter &painter) {
            // The render hint is undone afterwards, because the marks are drawn next with the same
            // painter and must be drawn alike in all the pictures.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            ImageSkeleton::paintHighlight(painter, cover, 12, sweep, theme.shine);
            painter.restore();
        });
        const QImage swept =
            paint([&](QPainter &painter) { ShelfCards::paintCoverSweep(painter, theme, frame, hover, sweep); });
        // The same layers without a sweep, as the base for telling whether the band changed
        // anything.
        const QImage still = paint([](QPainter &) {});
        int differs = 0;
        for (int y = 0; y < band.height(); ++y) {
            for (int x = 0; x < band.width(); ++x) {
                const QRgb a = band.pixel(x, y);
                const QRgb b = swept.pixel(x, y);
                // The channel that differs most decides. Alpha is left out, as the images are
                // opaque.
                const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                           std::abs(qBlue(a) - qBlue(b))});
                // A channel of 200 against 201 passes as rounding; 200 against 202 fails at once,
                // naming the pixel.
                if (most > 1)
                    QFAIL(qPrintable(u"(%1, %2) differs by %3"_s.arg(x).arg(y).arg(most)));
                // Counted exactly, without the tolerance above, so even a change of one step in a
                // channel shows that the sweep is there.
                differs += still.pixel(x, y) != b;
            }
        }
        // The band shows while it crosses the cover, and nothing once it is gone.
        QCOMPARE(differs > 0, ImageSkeleton::highlightRect(cover.size(), sweep).intersects(QRectF(QPointF(), cover.size())));
        // Same size, ratio and background as in `paint`; any other start would make the exact
        // comparison below fail.
        QImage direct((QSizeF(220, 310) * ratio).toSize(), QImage::Format_RGB32);
        direct.setDevicePixelRatio(ratio);
        direct.fill(QColor(250, 249, 247));
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing);
            // `marksApart` is not set here, so this single call has to paint the card, its sweep
            // and its marks together.
            ShelfCards::paintBookCard(painter, theme, frame, loading, {isSelecting, false, hover, sweep}, empty);
        }
        // No rounding is allowed here, unlike against the band: a card assembled from layers must
        // not be distinguishable from one painted whole.
        QCOMPARE(swept, direct);
    }

    void fanBooks_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<QString>("preview"); // "" none; "m1" a member; "x" another book
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no preview") << 3 << QString() << QStringList{u"m0"_s, u"m1"_s, u"m2"_s};
        // A previewed book that is already a member keeps its place and is not shown twice.
        QTest::newRow("a member over its own group") << 5 << u"m1"_s
                                                     << QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s};
        // The visiting book takes the first of the four places, so m3, which would show without
        // it, drops out.
        QTest::newRow("another book first") << 5 << u"x"_s << QStringList{u"x"_s, u"m0"_s, u"m1"_s, u"m2"_s};
        QTest::newRow("five members show four") << 5 << QString() << QStringList{u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s};
        QTest::newRow("no members") << 0 << QString() << QStringList{};
        QTest::newRow("no members, a book over it") << 0 << u"x"_s << QStringList{u"x"_s};
    }
    void fanBooks()
    {
        QFETCH(int, members);
        QFETCH(QString, preview);
        QList<UserBook> books;
        for (int i = 0; i < members; ++i)
            books.append(book(u"m%1"_s.arg(i), u"g"_s));
        // The preview is made without a group even when it is "m1", so `fanBooks` cannot recognise
        // a member by its `groupId`.
        const std::optional<UserBook> previewBook =
            preview.isEmpty() ? std::nullopt : std::optional<UserBook>(book(preview));
        QTEST(idsOf(ShelfCards::fanBooks(books, previewBook)), "expected");
    }

    void authorLine_data()
    {
        QTest::addColumn<std::optional<QString>>("author");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << std::optional<QString>() << u"未知作者"_s;
        QTest::newRow("empty") << std::optional<QString>(u""_s) << u"未知作者"_s;
        // The ideographic space counts as blank too, so a name made only of such spaces gets the
        // fallback.
        QTest::newRow("spaces") << std::optional<QString>(u" \u3000 "_s) << u"未知作者"_s;
        // The text comes back neither stripped nor escaped, so it has to be displayed as plain
        // text.
        QTest::newRow("markup as typed") << std::optional<QString>(u"<b>余华</b>"_s) << u"<b>余华</b>"_s;
    }
    void authorLine()
    {
        QFETCH(std::optional<QString>, author);
        UserBook b = book(u"1"_s);
        b.author = author;
        QTEST(ShelfCards::authorLine(b), "shown");
    }

    void cardTexts()
    {
        QCOMPARE(ShelfCards::draftName(QString()), u"新书组"_s);
        QCOMPARE(ShelfCards::draftName(u" \n "_s), u"新书组"_s);
        // Only a wholly blank name is replaced; one with text keeps its leading spaces.
        QCOMPARE(ShelfCards::draftName(u"  三体"_s), u"  三体"_s);
        QCOMPARE(ShelfCards::groupSecondLine(0, false), u"0 本书"_s);
        // The invitation to drop takes the place of the count, whatever the count is.
        QCOMPARE(ShelfCards::groupSecondLine(3, true), u"松开加入书组"_s);
        QCOMPARE(ShelfCards::groupAccessibleLabel(ShelfGroup{u"g"_s, u"鲁迅"_s}, 3), u"书组 鲁迅，3 本书"_s);
        // The label speaks of all seven books although the fan draws four.
        QCOMPARE(ShelfCards::fanAccessibleLabel(7), u"7 本书的扇形封面"_s);
        // The first argument is the selection mode, the second whether the book is selected;
        // outside the mode the second has no effect.
        QCOMPARE(ShelfCards::bookAccessibleHint(false, true), u"打开图书详情"_s);
        QCOMPARE(ShelfCards::bookAccessibleHint(true, true), u"取消选择"_s);
        QCOMPARE(ShelfCards::bookAccessibleHint(true, false), u"选择图书"_s);
    }

    void acceptedTargets_data()
    {
        QTest::addColumn<QString>("bookGroup"); // "" loose
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<QString>("targetID");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loose book on another") << QString() << false << u"2"_s << true;
        QTest::newRow("loose book on itself") << QString() << false << u"1"_s << false;
        // Only a loose book can be dropped on a book; one in a group can move to another group, as
        // the last row shows.
        QTest::newRow("grouped book on a book") << u"g"_s << false << u"2"_s << false;
        QTest::newRow("loose book on a group") << QString() << true << u"g"_s << true;
        QTest::newRow("member on its own group") << u"g"_s << true << u"g"_s << false;
        QTest::newRow("member on another group") << u"g"_s << true << u"h"_s << true;
    }
    void acceptedTargets()
    {
        QFETCH(QString, bookGroup);
        QFETCH(bool, isGroup);
        QFETCH(QString, targetID);
        // Loose has to be passed as no value at all, not as a group whose id is empty.
        const UserBook dragged = book(u"1"_s, bookGroup.isEmpty() ? std::nullopt : std::optional<QString>(bookGroup));
        const ShelfDragTarget target = isGroup ? ShelfDragTarget::group(targetID) : ShelfDragTarget::book(targetID);
        QTEST(ShelfDragSession::accepts(dragged, target), "accepted");

        // The session applies the same rule to whatever lies under the pointer.
        ShelfDragSession session;
        // The target is reported at any point, so whether the session takes it depends on the rule
        // alone. It is captured by value because the session keeps the function.
        session.setHitTest([target](QPointF) { return std::optional<ShelfDragTarget>(target); });
        session.update(dragged, QPointF(5, 5));
        QFETCH(bool, accepted);
        QCOMPARE(session.target().has_value(), accepted);
    }

    // Each property signals only when it changes: moving over the same card sends
    // locations only, and finishing twice sends nothing the second time.
    void signalsOnlyOnChange()
    {
        ShelfDragSession session;
        const ShelfDragTarget card = ShelfDragTarget::book(u"2"_s);
        // The card fills everything left of x = 100, so the moves below enter and leave it by x
        // alone.
        session.setHitTest([card](QPointF point) {
            return point.x() < 100 ? std::optional<ShelfDragTarget>(card) : std::nullopt;
        });
        // The spies must be listening before the first update, or its three signals would be
        // missed.
        QSignalSpy active(&session, &ShelfDragSession::activeBookChanged);
        QSignalSpy location(&session, &ShelfDragSession::locationChanged);
        QSignalSpy target(&session, &ShelfDragSession::targetChanged);
        const UserBook dragged = book(u"1"_s);

        session.update(dragged, {10, 10});
        // The same point again sends nothing; the move to x = 20 then adds a location but no
        // target, being over the same card.
        session.update(dragged, {10, 10});
        session.update(dragged, {20, 10});
        QCOMPARE(active.count(), 1);
        QCOMPARE(location.count(), 2);
        QCOMPARE(target.count(), 1);

        session.update(dragged, {200, 10});
        QCOMPARE(target.count(), 2);
        QVERIFY(!session.target());
        session.update(dragged, {50, 10});
        // `finish` hands back the target it held before clearing it. Coming back onto the card
        // made the third target change and clearing makes the fourth; the book's start and end
        // make two.
        QCOMPARE(session.finish(), std::optional<ShelfDragTarget>(card));
        QCOMPARE(active.count(), 2);
        QCOMPARE(target.count(), 4);
        QVERIFY(!session.activeBook() && !session.location() && !session.target());
        // With no drag running, `finish` returns no target.
        QVERIFY(!session.finish());
        QCOMPARE(active.count(), 2);
        // Five locations: (10, 10), (20, 10), (200, 10), (50, 10) and the clearing.
        QCOMPARE(location.count(), 5);
        QCOMPARE(target.count(), 4);
    }
};

// Creates the application object before the tests run, which drawing text into an image needs even
// without a window.
QTEST_MAIN(TestShelfCards)
#include "tst_shelfcards.moc"
