// The sidebar's unread badge fed by the real feed store through the content view.
#include "../subscriptions/FeedWidgetFixtures.h"

#include "app/ContentView.h"
#include "app/SidebarRow.h"
#include "app/CorvantaApp.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;

class TestSubscriptionBadge : public QObject {
    Q_OBJECT

    static SidebarBadge *badgeOf(ContentView &content)
    {
        SidebarRow *row = content.row(AppState::Destination::Subscriptions);
        return row ? qobject_cast<SidebarBadge *>(row->trailing()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
    }

    void showsTheStoresUnreadCount_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 3 << QString();
        QTest::newRow("99") << 99 << 1 << u"99"_s;
        QTest::newRow("100") << 100 << 0 << u"99+"_s;
    }
    void showsTheStoresUnreadCount()
    {
        QFETCH(int, unread);
        QFETCH(int, read);
        QFETCH(QString, text);
        const int year = FeedWidgets::year();
        const QList<SubscriptionFeedItem> readItems = FeedWidgets::events(kYuHua, year, read, u"read"_s);
        QStringList readIDs;
        for (const SubscriptionFeedItem &item : readItems)
            readIDs.append(item.id());
        // Last year's and an unsubscribed author's entries never count.
        auto setup = FeedWidgets::setUp([&](FeedWidgets::Setup &s) {
            s.subscribe({kYuHua});
            s.writeFeed(FeedWidgets::events(kYuHua, year, unread) + readItems +
                            FeedWidgets::events(kYuHua, year - 1, 2, u"old"_s) +
                            FeedWidgets::events(kLiu, year, 2, u"liu"_s),
                        readIDs);
        });

        ContentView content(setup.harness->state.get(), setup.harness->defaults.get());
        content.resize(1000, 700);
        content.show();
        SidebarBadge *badge = badgeOf(content);
        QVERIFY(badge);
        // Counted once the subscriptions arrive from the backend.
        QTRY_COMPARE(setup.store->snapshot().authors.size(), 1);
        QTRY_COMPARE(badge->count(), unread);
        QCOMPARE(badge->isVisible(), unread > 0);
        if (unread > 0)
            QCOMPARE(SidebarBadge::text(badge->count()), text);
    }

    void followsReadMarksAndSignOut()
    {
        const QList<SubscriptionFeedItem> items = FeedWidgets::events(kYuHua, FeedWidgets::year(), 3);
        auto setup = FeedWidgets::setUp([&](FeedWidgets::Setup &s) {
            s.subscribe({kYuHua});
            s.writeFeed(items);
        });
        ContentView content(setup.harness->state.get(), setup.harness->defaults.get());
        content.show();
        SidebarBadge *badge = badgeOf(content);
        QTRY_COMPARE(badge->count(), 3);
        QVERIFY(badge->isVisible());

        setup.store->markRead({items.first()});
        QTRY_COMPARE(badge->count(), 2);

        // Signing out leaves the store without an account: nothing to count.
        setup.harness->state->logout();
        QTRY_COMPARE(badge->count(), 0);
        QVERIFY(!badge->isVisible());
    }
};

QTEST_MAIN(TestSubscriptionBadge)
#include "tst_subscriptionbadge.moc"
