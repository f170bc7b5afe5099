#pragma once

#include "backend/AuthorRecords.h"

#include <QPointer>
#include <QPushButton>

class Spinner;
class SubscriptionFeedStore;

// Subscribes one author or removes the subscription. The label follows the store:
// a spinner while this author's change runs, "已订阅" once subscribed, else "订阅".
// Disabled without a personage id, and while any subscription change runs, so that
// no two changes overlap. A click starts the store's toggle; the store reports the
// outcome, the button shows none of its own.
class AuthorSubscribeButton : public QPushButton {
    Q_OBJECT
public:
    AuthorSubscribeButton(SubscriptionFeedStore *store, AuthorReference author, QWidget *parent = nullptr);

    enum class State { Busy, Subscribed, NotSubscribed };
    State state() const { return m_state; }
    const AuthorReference &author() const { return m_author; }

    static QString subscribedText();
    static QString subscribeText();
    static QString toolTipText();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeSpinner();

    QPointer<SubscriptionFeedStore> m_store;
    AuthorReference m_author;
    Spinner *m_spinner;
    State m_state = State::NotSubscribed;
};
