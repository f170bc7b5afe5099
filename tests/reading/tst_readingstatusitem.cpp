// The tray item of a reading session, on the headless tray (offscreen there is no
// system tray): its menu rows and tooltip through a session's life, its one timer,
// and its two commands, driven by a real AppState over the fake backend.

#include "../state/AppStateFixture.h"

#include "reading/ReadingStatusItemController.h"
#include "reading/ReadingTray.h"

#include "ui/AppTheme.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// The account that ItemFixture signs in and whose shelf entry is read back after a save.
const QString kUser = u"reader-1"_s;

// A signed-in reader with one book, whose AppState has the real tray item on a
// headless tray (and the recording fake of the reading window).
struct ItemFixture {
    // An author without a value leaves the key out of the book, which is a different case from an
    // empty author.
    explicit ItemFixture(std::optional<QString> author = u"刘慈欣"_s, qint64 seconds = 1000)
        : h(options(this))
    {
        QJsonObject book{{u"title"_s, u"三体"_s}};
        if (author)
            book.insert(u"author"_s, *author);
        bookID = h.backend.addCatalogueBook(book);
        h.backend.putOnShelf(kUser, bookID, false, seconds);
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
    }

    // Static, because it runs while h is still being constructed. The factory keeps the fixture's
    // address, so a fixture must stay where it was built and not be copied or moved.
    static Harness::Options options(ItemFixture *self)
    {
        Harness::Options result;
        result.makeStatusItem = [self] {
            // The inner factory makes the tray later, when the item needs one: before a session
            // starts, tray() is still null.
            auto item = std::make_unique<ReadingStatusItemController>(
                [] { return std::make_unique<HeadlessReadingTray>(); });
            // The address is taken before the return hands the item's ownership to the caller.
            self->item = item.get();
            return item;
        };
        return result;
    }

    void start() { h.state->startReading(h.state->books().first()); }

    // One firing of the item's timer, and the refresh it posts.
    void fire()
    {
        // The timer exists only while the item is shown. A failed check here leaves fire() alone,
        // and the calling test goes on.
        QVERIFY(item->timer());
        // The direct call runs the connected slot before it returns. That slot only posts the
        // refresh, so the rows change in processEvents() on the next line.
        QVERIFY(QMetaObject::invokeMethod(item->timer(), "timeout", Qt::DirectConnection));
        QCoreApplication::processEvents();
    }

    // A separator has no text of its own, so "--" marks its place and the order of the whole menu
    // can be compared at once.
    QStringList rows() const
    {
        QStringList texts;
        for (QAction *action : item->menu()->actions())
            texts.append(action->isSeparator() ? u"--"_s : action->text());
        return texts;
    }

    int saves() const { return h.requests("PATCH", u"/api/userBook"_s); }

    // A borrowed pointer, not an owner. It is declared before h so that its initialiser runs first
    // and cannot overwrite what the factory in h stores.
    ReadingStatusItemController *item = nullptr;
    QString bookID;
    Harness h;
};

} // namespace

// Time moves on the harness clock and reaches the rows through fire(). Most of what is checked
// goes through the item AppState made for itself; lateFiringChangesNothing() builds one more by
// hand, because that one has to outlive the AppState.
class TestReadingStatusItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theTrayFollowsTheDesktop()
    {
        // Offscreen there is no tray: the item lives on, headless.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(ReadingTray::make()->isHeadless());
    }

    // The symbol sits on the desktop's panel: dark on a light panel, light on a dark
    // one, whatever appearance the reader chose for Corvanta's windows.
    void theSymbolFollowsTheDesktopNotTheApp_data()
    {
        QTest::addColumn<bool>("appDark");
        QTest::addColumn<bool>("desktopDark");
        // The two mixed rows show which setting the symbol follows. When both agree, either source
        // would give the same result.
        QTest::newRow("dark app, light panel") << true << false;
        QTest::newRow("light app, dark panel") << false << true;
        QTest::newRow("both light") << false << false;
        QTest::newRow("both dark") << true << true;
    }

    void theSymbolFollowsTheDesktopNotTheApp()
    {
        QFETCH(bool, appDark);
        QFETCH(bool, desktopDark);
        const QPalette saved = QGuiApplication::palette();
        // The palette and the desktop flag belong to the whole process, and a failed check returns
        // early, so a guard resets them. The palette returns to the saved one, the flag to false.
        const auto restore = qScopeGuard([&] {
            QGuiApplication::setPalette(saved);
            AppTheme::setDesktopIsDark(false);
        });
        // Both settings are in place before the item exists, so its first icon is already made for
        // them.
        QGuiApplication::setPalette(AppTheme::palette(appDark));
        AppTheme::setDesktopIsDark(desktopDark);
        ItemFixture f;
        f.start();
        // The cast holds because the fixture's factory makes nothing but headless trays, and
        // icon() is read from that type.
        const QImage symbol =
            static_cast<HeadlessReadingTray *>(f.item->tray())->icon().pixmap(QSize(32, 32)).toImage();
        int lightness = 0;
        int inked = 0;
        for (int y = 0; y < symbol.height(); ++y) {
            for (int x = 0; x < symbol.width(); ++x) {
                const QColor pixel = symbol.pixelColor(x, y);
                // Only nearly opaque pixels count. The empty background and the soft edges would
                // distort the average.
                if (pixel.alpha() > 200) {
                    lightness += pixel.lightness();
                    ++inked;
                }
            }
        }
        // An icon with nothing drawn fails here, before the division by inked.
        QVERIFY(inked > 0);
        // Lightness runs from 0 to 255, so an average above 128 means a light symbol, as a dark
        // panel needs.
        QCOMPARE(lightness / inked > 128, desktopDark);
    }

    void startShowsTheItem()
    {
        ItemFixture f;
        // Neither tray nor timer is made ahead of time: both appear with the session.
        QVERIFY(!f.item->tray());
        QVERIFY(!f.item->timer());
        f.start();

        QVERIFY(f.item->tray());
        QVERIFY(f.item->tray()->isVisible());
        QCOMPARE(f.item->tray()->menu(), f.item->menu());
        QCOMPARE(f.rows(), (QStringList{u"三体"_s, u"刘慈欣"_s, u"00:00:00"_s, u"--"_s, u"暂停阅读"_s,
                                        u"结束阅读并关闭"_s}));
        QCOMPARE(f.item->tray()->toolTip(), u"阅读中 · 00:00:00"_s);
        // A disabled action cannot be triggered, so the title, author and time rows act as plain
        // text in the menu.
        for (QAction *row : {f.item->bookItem(), f.item->authorItem(), f.item->timeItem()})
            QVERIFY(!row->isEnabled());
        QVERIFY(f.item->timer()->isActive());
        QCOMPARE(f.item->timer()->interval(), 1000);
    }

    // The rows at each stage of a session: running, paused, saving, after a failed save.
    void rowsFollowTheSession_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("pauseTitle");
        QTest::addColumn<bool>("pauseEnabled");
        QTest::addColumn<QString>("finishTitle");
        QTest::addColumn<bool>("finishEnabled");

        QTest::newRow("running") << u"running"_s << u"00:01:05"_s << u"暂停阅读"_s << true << u"结束阅读并关闭"_s
                                 << true;
        QTest::newRow("paused") << u"paused"_s << u"00:01:05"_s << u"继续阅读"_s << true << u"结束阅读并关闭"_s
                                << true;
        // While saving, the first command keeps its paused title and both commands are off, so the
        // menu can neither resume the session nor begin a second save.
        QTest::newRow("saving") << u"saving"_s << u"00:01:05"_s << u"继续阅读"_s << false << u"正在保存…"_s
                                << false;
        // The same rows as when paused: the menu does not show the error, which is read from the
        // session instead.
        QTest::newRow("failed save") << u"failed"_s << u"00:01:05"_s << u"继续阅读"_s << true
                                     << u"结束阅读并关闭"_s << true;
    }

    void rowsFollowTheSession()
    {
        QFETCH(QString, stage);
        QFETCH(QString, time);
        QFETCH(QString, pauseTitle);
        QFETCH(bool, pauseEnabled);
        QFETCH(QString, finishTitle);
        QFETCH(bool, finishEnabled);

        ItemFixture f;
        f.start();
        f.h.clock.advance(65.4);
        std::optional<QCoro::Task<>> saving;
        if (stage == "paused"_L1)
            f.h.state->stopReading();
        if (stage == "saving"_L1) {
            // The 300 ms delay keeps the save open during the checks. The task is kept and awaited
            // only at the end, while the fixture still exists.
            f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
            saving = f.h.state->finishReading();
        }
        if (stage == "failed"_L1) {
            f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);
            TestSupport::await(f.h.state->finishReading());
            QCOMPARE(f.h.state->readingSession()->errorMessage, u"保存失败"_s);
        }
        // Time stands still while paused or saving: a firing later shows the same.
        if (stage != "running"_L1)
            f.h.clock.advance(30);
        // Had the count gone on, 65.4 + 30 = 95.4 s would show as 00:01:35.
        f.fire();

        QCOMPARE(f.item->timeItem()->text(), time);
        QCOMPARE(f.item->tray()->toolTip(), u"阅读中 · "_s + time);
        QCOMPARE(f.item->pauseResumeItem()->text(), pauseTitle);
        QCOMPARE(f.item->pauseResumeItem()->isEnabled(), pauseEnabled);
        QCOMPARE(f.item->finishItem()->text(), finishTitle);
        QCOMPARE(f.item->finishItem()->isEnabled(), finishEnabled);
        QVERIFY(!f.item->finishItem()->icon().isNull());
        QVERIFY(f.item->timer()->isActive()); // pausing and saving leave it running
        if (saving)
            TestSupport::await(std::move(*saving));
    }

    void unknownAuthor_data()
    {
        // The optional keeps a missing author apart from an empty one. Both lead to the same text.
        QTest::addColumn<std::optional<QString>>("author");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << std::optional<QString>() << u"未知作者"_s;
        QTest::newRow("empty") << std::optional<QString>(QString()) << u"未知作者"_s;
        QTest::newRow("spaces and an ideographic space") << std::optional<QString>(u"  \u3000 \n"_s) << u"未知作者"_s;
        // Spaces are ignored only when deciding whether there is a name. A real name is shown with
        // its outer spaces.
        QTest::newRow("kept as written") << std::optional<QString>(u" 刘慈欣 "_s) << u" 刘慈欣 "_s;
    }

    void unknownAuthor()
    {
        QFETCH(std::optional<QString>, author);
        QFETCH(QString, shown);
        ItemFixture f(author);
        f.start();
        QCOMPARE(f.item->authorItem()->text(), shown);
    }

    // The limit includes one second itself: 0.9 s leaves the command off, 0.9 + 0.1 = 1 s turns it
    // on.
    void finishOffUntilOneSecond()
    {
        ItemFixture f;
        f.start();
        QVERIFY(!f.item->finishItem()->isEnabled());
        f.h.clock.advance(0.9);
        f.fire();
        QVERIFY(!f.item->finishItem()->isEnabled());
        f.h.clock.advance(0.1);
        f.fire();
        QVERIFY(f.item->finishItem()->isEnabled());
    }

    void hundredHours()
    {
        ItemFixture f;
        f.start();
        // 360000 / 3600 = 100 hours. The hours grow to a third digit and neither wrap nor stop at
        // 99.
        f.h.clock.advance(360000);
        f.fire();
        QCOMPARE(f.item->timeItem()->text(), u"100:00:00"_s);
        QCOMPARE(f.item->tray()->toolTip(), u"阅读中 · 100:00:00"_s);
    }

    void commandsDriveTheSession()
    {
        ItemFixture f;
        f.start();
        f.h.clock.advance(20);
        // The row changes its title as soon as the command has run, with no firing of the timer in
        // between.
        f.item->pauseResumeItem()->trigger();
        QVERIFY(!f.h.state->readingSession()->isRunning());
        QCOMPARE(f.item->pauseResumeItem()->text(), u"继续阅读"_s);
        f.item->pauseResumeItem()->trigger();
        QVERIFY(f.h.state->readingSession()->isRunning());
        f.h.clock.advance(10);

        f.fire();
        f.item->finishItem()->trigger();
        QTRY_VERIFY(!f.h.state->readingSession());
        QCOMPARE(f.saves(), 1);
        // 20 s before the pause and 10 s after it: 1000 + 20 + 10 = 1030.
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1030);
        // The saved session took the item away.
        QVERIFY(!f.item->tray());
        // After the session the accessors return null, so a caller must not use a row or the timer
        // without checking.
        QVERIFY(!f.item->menu());
        QVERIFY(!f.item->timer());
        QVERIFY(!f.item->pauseResumeItem());
    }

    void secondStartTimerKeepsOneTimer()
    {
        ItemFixture f;
        f.start();
        QPointer<QTimer> first = f.item->timer();
        f.item->startTimer();
        // No event loop has run since startTimer(), so a null QPointer means the old timer was
        // deleted within that call and cannot fire again.
        QVERIFY(!first);
        QVERIFY(f.item->timer()->isActive());
    }

    void hideIsHarmlessTwiceAndWithoutASession()
    {
        ItemFixture f;
        f.h.state->logout(); // no session: AppState hides the item anyway
        QVERIFY(!f.item->tray());
        f.item->hide();
        QVERIFY(!f.item->tray());

        ItemFixture g;
        g.start();
        // Hiding takes away the tray and the timer but not the session, which is still there to be
        // passed to update() below.
        g.item->hide();
        g.item->hide();
        QVERIFY(!g.item->tray());
        QVERIFY(!g.item->timer());
        g.item->update(*g.h.state->readingSession()); // rows are gone: nothing to update
    }

    // A firing whose refresh runs after the session ended, or after AppState went
    // away, changes nothing.
    void lateFiringChangesNothing()
    {
        ItemFixture f;
        // A local item, so it survives the reset of the state further down. The fixture's own item
        // is left to AppState.
        ReadingStatusItemController item([] { return std::make_unique<HeadlessReadingTray>(); });
        item.attach(f.h.state.get());
        f.start();
        // AppState drives only the item it made, so the steps of showing this one are done by
        // hand: the rows first, then their content, then the timer.
        item.ensureStatusItem();
        item.update(*f.h.state->readingSession());
        item.startTimer();
        // If a late refresh were applied, the rows would read 00:00:12 instead of the 00:00:00
        // from update().
        f.h.clock.advance(12);

        QVERIFY(QMetaObject::invokeMethod(item.timer(), "timeout", Qt::DirectConnection));
        f.h.state->logout(); // the session ends before the posted refresh runs
        QCoreApplication::processEvents();
        QCOMPARE(item.timeItem()->text(), u"00:00:00"_s);
        QCOMPARE(item.tray()->toolTip(), u"阅读中 · 00:00:00"_s);

        // The second round: this refresh is posted while the AppState exists and runs after its
        // destruction, so it must notice that the state is gone.
        QVERIFY(QMetaObject::invokeMethod(item.timer(), "timeout", Qt::DirectConnection));
        f.h.state.reset();
        QCoreApplication::processEvents();
        QCOMPARE(item.timeItem()->text(), u"00:00:00"_s);
        // Nobody has hidden this item, so its rows are still there and can be triggered without a
        // state behind them.
        item.pauseResumeItem()->trigger(); // nothing to drive
        item.finishItem()->trigger();
    }
};

// QMenu is a widget, so these tests need a full QApplication even though the tray is headless.
QTEST_MAIN(TestReadingStatusItem)
#include "tst_readingstatusitem.moc"
