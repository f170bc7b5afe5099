// The subscribe button follows the store: busy for the author being changed, every
// other button disabled meanwhile with its label kept, never usable without an id.
#include "FeedStoreFixtures.h"
#include "subscriptions/AuthorSubscribeButton.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;

namespace {

// The reference's own id gets a "group-" prefix so that it differs from the author's id. The calls
// recorded later, such as "subscribe:1002", thereby prove that personageID is what gets sent.
AuthorReference referenceTo(const SubscribedAuthor &author)
{
    AuthorReference reference;
    reference.id = u"group-"_s + author.id;
    reference.personageID = author.id;
    reference.name = author.name;
    return reference;
}

using State = AuthorSubscribeButton::State;

} // namespace

// Runs real buttons on a real store, with fakes for the remote side and the answers. Each test
// starts with kYuHua subscribed and one "fetch" already recorded.
class TestSubscribeButton : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<FakeRemote> m_remote;
    FakeAnswers m_answers;
    std::unique_ptr<SubscriptionFeedStore> m_store;

private Q_SLOTS:
    void init()
    {
        m_remote = std::make_shared<FakeRemote>();
        // Set before the first synchronization, which brings this subscription into the store.
        m_remote->server = {kYuHua};
        SubscriptionFeedStore::Options options;
        options.directory = m_dir.filePath(u"subscriptions"_s);
        options.now = TestClock().function();
        options.searchOperation = m_answers.operation();
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = clientOf(m_remote);
        m_store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        m_store->configure(kBase, kUser);
        // The refresh has to finish before a test begins; the first test counts its "fetch" call
        // when it checks that nothing else was sent.
        settle(m_store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        QTRY_COMPARE(m_store->snapshot().authors.size(), 1);
    }
    void cleanup()
    {
        // The store goes before the fakes are drained, so work still pending at the end of a test
        // finishes without a store to change.
        m_store.reset();
        drain(&m_answers, m_remote.get());
    }

    void aRunningChangeBusiesOneButtonAndDisablesTheRest()
    {
        AuthorSubscribeButton yu(m_store.get(), referenceTo(kYuHua));
        AuthorSubscribeButton liu(m_store.get(), referenceTo(kLiu));
        AuthorReference withoutID = referenceTo(kMoYan);
        // Without this id there is nothing to subscribe to, so the button shows its normal label
        // but stays disabled throughout the test.
        withoutID.personageID.reset();
        AuthorSubscribeButton noID(m_store.get(), withoutID);
        for (auto *button : {&yu, &liu, &noID})
            QCOMPARE(button->toolTip(), u"订阅该作者的个人动态和活动"_s);

        QCOMPARE(yu.state(), State::Subscribed);
        QCOMPARE(yu.text(), u"已订阅"_s);
        QCOMPARE(liu.state(), State::NotSubscribed);
        QCOMPARE(liu.text(), u"订阅"_s);
        QVERIFY(yu.isEnabled() && liu.isEnabled());
        QCOMPARE(noID.text(), u"订阅"_s);
        QVERIFY(!noID.isEnabled());
        // A click on a disabled button reaches no backend.
        noID.click();
        // Gives a call sent by mistake time to be recorded; checking at once could miss it.
        QTest::qWait(20);
        QCOMPARE(m_remote->calls, QStringList{u"fetch"_s});

        // Holds the next change at the remote side, so the state in between can be checked for as
        // long as needed.
        m_remote->gated = true;
        liu.click();
        QTRY_COMPARE(m_remote->waiting(), 1);
        QCOMPARE(m_remote->calls.last(), u"subscribe:1002"_s);
        QCOMPARE(liu.state(), State::Busy);
        // A busy button has no text at all, while the other two below keep theirs and are only
        // disabled or remain so.
        QVERIFY(liu.text().isEmpty());
        QVERIFY(!yu.isEnabled());
        QCOMPARE(yu.text(), u"已订阅"_s);
        QCOMPARE(noID.text(), u"订阅"_s);
        // A second click while the change runs sends nothing.
        yu.click();
        QTest::qWait(20);
        // The two calls are the initial "fetch" and "subscribe:1002"; the click on the disabled
        // button added none.
        QCOMPARE(m_remote->calls.size(), 2);

        m_remote->release();
        QTRY_COMPARE(liu.state(), State::Subscribed);
        QCOMPARE(liu.text(), u"已订阅"_s);
        QVERIFY(liu.isEnabled() && yu.isEnabled());
        // The end of a change enables the other buttons again, but must not enable one that has no
        // id.
        QVERIFY(!noID.isEnabled());

        // And a click on a subscribed author removes the subscription.
        m_remote->gated = false;
        yu.click();
        QTRY_COMPARE(yu.state(), State::NotSubscribed);
        QCOMPARE(m_remote->calls.last(), u"remove:1001"_s);
    }

    // The change belongs to the store, not to the button. It has to complete after the button is
    // deleted, and its completion must not reach back into the deleted widget.
    void theButtonMayGoWhileItsChangeRuns()
    {
        m_remote->gated = true;
        auto *button = new AuthorSubscribeButton(m_store.get(), referenceTo(kLiu));
        button->click();
        // Waits until the change has arrived at the remote side, so the button is deleted in the
        // middle of it and not before it began.
        QTRY_COMPARE(m_remote->waiting(), 1);
        delete button;
        m_remote->release();
        QTRY_VERIFY(m_store->isSubscribed(kLiu.id));
    }
};

QTEST_MAIN(TestSubscribeButton)
#include "tst_subscribebutton.moc"
