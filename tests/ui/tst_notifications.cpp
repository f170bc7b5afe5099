/*
 * Checks the life of a notification from loading through its answer to its removal, mostly without
 * waiting for real time. The centre asks a scheduler for each delayed removal; the tests pass in a
 * hand-driven one that records the delay, the callback and whether it was cancelled, then run the
 * callbacks themselves. A removal must belong to the latest answer, so a later answer, a new
 * loading or a dismissal has to cancel the one before it. The last test puts a widget host on top
 * of the centre and follows the same changes through its cards and buttons.
 */
#include "ui/AppNotification.h"
#include "ui/AppNotificationCenter.h"
#include "ui/ClampedLabel.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Timed calls that the test runs by hand, recording what was asked.
struct ManualClock {
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        // Shared by the entry, its copies and the cancel function handed out, so a cancellation is
        // seen through all of them. It is also set when the call runs, so it really means "no
        // longer pending".
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    QList<Pending> started;

    AppNotificationCenter::Scheduler scheduler()
    {
        // The returned function keeps a pointer to this clock, so the clock must outlive every
        // centre using it; the tests declare it before the centre for that reason.
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            started.append({delay, std::move(fire)});
            // The cancel function holds the flag itself and not a reference into the list, which
            // may move its entries when it grows.
            auto cancelled = started.last().cancelled;
            return std::function<void()>([cancelled] { *cancelled = true; });
        };
    }
    // Runs every call of `delay` that is still pending, as the timer would.
    int elapse(std::chrono::milliseconds delay)
    {
        int fired = 0;
        // Walks a copy, because a callback may schedule again and append to the list being walked.
        // Calls added that way wait for the next elapse().
        const auto pending = started;
        for (const auto &p : pending) {
            // The flag is read just before each call, so a callback that cancels a later one in
            // the same pass is respected. Setting it first keeps a call from running twice.
            if (p.delay == delay && !*p.cancelled) {
                *p.cancelled = true;
                p.fire();
                ++fired;
            }
        }
        return fired;
    }
    int live() const
    {
        return int(std::count_if(started.begin(), started.end(), [](const Pending &p) { return !*p.cancelled; }));
    }
};

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadingStaysUntilAnswered()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        const QUuid id = center.showLoading(QStringLiteral("work:1"), QStringLiteral("正在添加"));
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(center.items().first().phase, AppNotificationPhase::Loading);
        // No delay was asked for at all: a loading item has no time limit of its own.
        QCOMPARE(clock.started.size(), 0);
        QVERIFY(!center.hasPendingDismiss(id));
    }

    void successGoesAfterThreeSecondsFailureAfterSix_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("success") << true << 3000;
        QTest::newRow("failure") << false << 6000;
    }

    void successGoesAfterThreeSecondsFailureAfterSix()
    {
        QFETCH(bool, success);
        QFETCH(int, delayMs);
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        const QUuid id = center.showLoading(QStringLiteral("k"), QStringLiteral("正在添加"));
        if (success)
            center.showSuccess(id, QStringLiteral("已添加"));
        else
            center.showFailure(id, QStringLiteral("添加失败"), QStringLiteral("网络错误"));
        QCOMPARE(clock.started.size(), 1);
        QCOMPARE(clock.started.first().delay, std::chrono::milliseconds(delayMs));
        QCOMPARE(center.items().first().phase, success ? AppNotificationPhase::Success : AppNotificationPhase::Failure);

        // Attached only now, so that the count covers the timed removal and nothing earlier.
        QSignalSpy removed(&center, &AppNotificationCenter::itemRemoved);
        QCOMPARE(clock.elapse(std::chrono::milliseconds(delayMs)), 1);
        QVERIFY(center.items().isEmpty());
        QCOMPARE(removed.count(), 1);
        QVERIFY(!center.hasPendingDismiss(id));
    }

    void defaultClockKeepsOnePendingRemoval()
    {
        // The built-in timers (the delays themselves are checked above, without waiting).
        AppNotificationCenter center;
        const QUuid id = center.showLoading(QStringLiteral("k"), QStringLiteral("t"));
        center.showSuccess(id, QStringLiteral("ok"));
        // A second answer while the first removal is pending; one removal must still be waiting
        // afterwards.
        center.showFailure(id, QStringLiteral("no"));
        QVERIFY(center.hasPendingDismiss(id));
        // The same key leads back to the same item, so this has to cancel the removal that was
        // pending under the old id.
        center.showLoading(QStringLiteral("k"), QStringLiteral("again"));
        QVERIFY(!center.hasPendingDismiss(id));
        center.showSuccess(id, QStringLiteral("ok"));
        center.dismiss(id);
        QVERIFY(!center.hasPendingDismiss(id));
        QVERIFY(center.items().isEmpty());
    }

    void sameKeyReusesTheItem()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        // An item ahead of the tested one, so that a reused item that lost its place would show up
        // at another index.
        const QUuid other = center.showLoading(QStringLiteral("a"), QStringLiteral("A"));
        const QUuid id = center.showLoading(QStringLiteral("b"), QStringLiteral("正在添加"), QStringLiteral("一"));
        // An empty function is enough: the test only asks whether a retry is present.
        center.showFailure(id, QStringLiteral("失败"), {}, [] {});
        QVERIFY(center.item(id)->retry);

        // A retry of the same work: same id, same place, loading again, no removal left.
        const QUuid again = center.showLoading(QStringLiteral("b"), QStringLiteral("再次添加"), QStringLiteral("二"));
        QCOMPARE(again, id);
        QCOMPARE(center.items().size(), 2);
        QCOMPARE(center.items().at(0).id, other);
        QCOMPARE(center.items().at(1).id, id);
        const auto *item = center.item(id);
        QCOMPARE(item->phase, AppNotificationPhase::Loading);
        QCOMPARE(item->title, QStringLiteral("再次添加"));
        QCOMPARE(item->message, QStringLiteral("二"));
        QVERIFY(!item->retry);
        QCOMPARE(clock.live(), 0);
        // The failure's six-second call is still in the list but cancelled, so none runs and both
        // items stay.
        QCOMPARE(clock.elapse(6000ms), 0);
        QCOMPARE(center.items().size(), 2);
    }

    void laterAnswerRestartsTheTime()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        const QUuid id = center.showLoading(QStringLiteral("k"), QStringLiteral("t"));
        center.showSuccess(id, QStringLiteral("ok"));
        center.showFailure(id, QStringLiteral("no"));
        QCOMPARE(clock.live(), 1);
        // The success asked for 3000 ms and was cancelled by the failure, so the item survives
        // that moment and goes only with the 6000 ms call.
        QCOMPARE(clock.elapse(3000ms), 0);
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(clock.elapse(6000ms), 1);
        QVERIFY(center.items().isEmpty());
    }

    void dismissRemovesAtOnceAndCancelsTheTimer()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        const QUuid id = center.showLoading(QStringLiteral("k"), QStringLiteral("t"));
        center.showSuccess(id, QStringLiteral("ok"));
        center.dismiss(id);
        QVERIFY(center.items().isEmpty());
        // Removing the item is not enough: a call left alive would still run later for an id that
        // no longer exists.
        QCOMPARE(clock.live(), 0);
    }

    void unknownIdsChangeNoCard()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        center.showLoading(QStringLiteral("k"), QStringLiteral("t"));
        const QUuid stranger = QUuid::createUuid();
        center.showSuccess(stranger, QStringLiteral("ok"));
        center.dismiss(stranger);
        QCOMPARE(center.items().size(), 1);
        // The removal is still scheduled; when it runs it removes nothing.
        center.showFailure(stranger, QStringLiteral("no"));
        QCOMPARE(clock.elapse(6000ms), 1);
        QCOMPARE(center.items().size(), 1);
        QVERIFY(!center.hasPendingDismiss(stranger));
    }

    void aTimerOutlivingItsCentreDoesNothing()
    {
        ManualClock clock;
        auto center = std::make_unique<AppNotificationCenter>(nullptr, clock.scheduler());
        const QUuid id = center->showLoading(QStringLiteral("k"), QStringLiteral("t"));
        center->showSuccess(id, QStringLiteral("ok"));
        QCOMPARE(clock.live(), 1);
        // A copy of the callback, to be run past the cancelled flag, which elapse() would respect.
        auto fire = clock.started.first().fire;
        center.reset();
        QCOMPARE(clock.live(), 0); // the centre cancelled its timer as it went

        // A timer that fires anyway touches nothing, not even a centre that took the
        // old one's place and holds a toast of the same key.
        AppNotificationCenter next(nullptr, clock.scheduler());
        const QUuid other = next.showLoading(QStringLiteral("k"), QStringLiteral("t"));
        QSignalSpy removed(&next, &AppNotificationCenter::itemRemoved);
        fire();
        QCOMPARE(removed.count(), 0);
        QVERIFY(next.item(other));
        QCOMPARE(next.items().size(), 1);
    }

    void cardsShowTheItems()
    {
        ManualClock clock;
        AppNotificationCenter center(nullptr, clock.scheduler());
        QWidget page;
        page.resize(800, 600);
        // The centre is declared before the page and so destroyed after it; the host never sees
        // its centre go first.
        auto *host = appNotifications(&page, &center);
        page.show();

        const QUuid first = center.showLoading(QStringLiteral("a"), QStringLiteral("正在添加《甲》"));
        const QUuid second = center.showLoading(QStringLiteral("b"), QStringLiteral("正在添加《乙》"), QString());
        QCOMPARE(host->cardCount(), 2);
        QWidget *card = host->card(second);
        QVERIFY(card);
        // isVisibleTo() asks whether the label would show if the card did, so the answer does not
        // depend on the window being mapped.
        QVERIFY(!card->findChild<ClampedLabel *>(QStringLiteral("toastMessage"))->isVisibleTo(card));
        QVERIFY(!card->findChild<QPushButton *>(QStringLiteral("toastRetry"))->isVisibleTo(card));

        // Oldest on top, 310 wide, 14 from the bottom-trailing corner.
        QVERIFY(host->card(first)->geometry().top() < card->geometry().top());
        QCOMPARE(card->width(), 310);
        // QRect::right() is the last pixel inside, so a gap of 14 in a page 800 wide ends the host
        // at 785.
        QCOMPARE(host->geometry().right(), page.width() - 14 - 1);
        QCOMPARE(host->geometry().bottom(), page.height() - 14 - 1);

        int retries = 0;
        center.showFailure(second, QStringLiteral("添加失败"), QStringLiteral("网络错误"), [&] { ++retries; });
        // Looked up in the card fetched before the failure: a change of phase updates the card in
        // place and does not replace it.
        auto *retry = card->findChild<QPushButton *>(QStringLiteral("toastRetry"));
        QVERIFY(retry->isVisibleTo(card));
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        retry->click();
        QCOMPARE(retries, 1);
        QCOMPARE(center.item(second)->phase, AppNotificationPhase::Failure); // retry alone changes nothing

        // A success card offers no retry.
        center.showSuccess(first, QStringLiteral("已添加"));
        QVERIFY(!host->card(first)->findChild<QPushButton *>(QStringLiteral("toastRetry"))->isVisibleTo(host->card(first)));

        auto *close = card->findChild<QToolButton *>(QStringLiteral("toastClose"));
        QCOMPARE(close->accessibleName(), QStringLiteral("关闭通知"));
        close->click();
        // The card must be out of the host's count as soon as the click returns; the card pointer
        // is not used after this.
        QCOMPARE(host->cardCount(), 1);
        QVERIFY(!center.item(second));
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
