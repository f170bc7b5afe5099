#pragma once

#include "backend/AuthorRecords.h"
#include "ui/NativeContextMenu.h"

#include <QPointer>
#include <QString>

class AppState;
class SubscriptionFeedStore;

// The application's subscription store; null while a stand-in holds its place.
SubscriptionFeedStore *subscriptionFeedStoreOf(const AppState *appState);

// The one entry of an author card's context menu: subscribes the author, or ends the
// subscription. Its title, symbol and enabled state are read from the store each time
// they are asked for: "正在处理…" while this author's change runs, "取消订阅" once
// subscribed, else "订阅该作家". Disabled without a personage id, and while any
// subscription change runs. The store decides between subscribing and removing and
// reports failures itself.
class AuthorSubscriptionMenuItem {
public:
    AuthorSubscriptionMenuItem(SubscriptionFeedStore *store, AuthorReference author);

    enum class State { Busy, Subscribed, NotSubscribed };
    State state() const;
    bool isSubscribed() const;
    QString title() const;
    QString symbol() const;
    bool isEnabled() const;

    // The menu row as it reads now. Its action starts the store's toggle, which runs
    // to its end however soon the menu and the page go.
    NativeMenuEntry entry() const;

private:
    QPointer<SubscriptionFeedStore> m_store;
    AuthorReference m_author;
};
