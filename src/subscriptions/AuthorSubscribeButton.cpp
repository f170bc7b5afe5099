/*
 * Shows whether one author is subscribed and toggles that on a click. The store holds the truth:
 * its signals all lead to refresh, which works out the state, label, icon, spinner and enabled
 * flag afresh. A click only starts the store's toggle and changes nothing on the button itself, so
 * the new look arrives through those same signals. The store is held by a QPointer and may be
 * null.
 */
#include "subscriptions/AuthorSubscribeButton.h"

#include "core/Async.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

QString personageIDOf(const AuthorReference &author)
{
    return author.personageID.value_or(QString());
}

// Runs the toggle on the store; the button may be gone before it ends.
QCoro::Task<> toggleOn(QPointer<SubscriptionFeedStore> store, AuthorReference author)
{
    // The arguments are copies held in the coroutine's frame, so neither the button nor its author
    // needs to outlive the click.
    if (!store)
        co_return;
    co_await store->toggle(std::move(author));
}

} // namespace

AuthorSubscribeButton::AuthorSubscribeButton(SubscriptionFeedStore *store, AuthorReference author, QWidget *parent)
    : QPushButton(parent), m_store(store), m_author(std::move(author)), m_spinner(new Spinner(14, this))
{
    setObjectName(QStringLiteral("authorSubscribeButton"));
    setToolTip(toolTipText());
    setCursor(Qt::PointingHandCursor);
    m_spinner->setColor([] { return AppTheme::button(); });
    m_spinner->hide();
    // Without a store the button stays in the NotSubscribed state and a click ends in toggleOn
    // without effect.
    if (m_store) {
        connect(m_store, &SubscriptionFeedStore::snapshotChanged, this, &AuthorSubscribeButton::refresh);
        connect(m_store, &SubscriptionFeedStore::updatingAuthorIDChanged, this, &AuthorSubscribeButton::refresh);
        connect(m_store, &SubscriptionFeedStore::isSyncingSubscriptionsChanged, this,
                &AuthorSubscribeButton::refresh);
    }
    connect(this, &QPushButton::clicked, this, [this] { settle(toggleOn(m_store, m_author)); });
    // The signals tell only of later changes, so the first state is read here.
    refresh();
}

QString AuthorSubscribeButton::subscribedText()
{
    return QStringLiteral("已订阅");
}

QString AuthorSubscribeButton::subscribeText()
{
    return QStringLiteral("订阅");
}

QString AuthorSubscribeButton::toolTipText()
{
    return QStringLiteral("订阅该作者的个人动态和活动");
}

void AuthorSubscribeButton::refresh()
{
    const QString id = personageIDOf(m_author);
    // An empty updating id means that no change runs. Without that test, an author with no
    // personage id would compare equal to it and show as busy.
    if (m_store && !m_store->updatingAuthorID().isEmpty() && m_store->updatingAuthorID() == id)
        m_state = State::Busy;
    else if (m_store && m_store->isSubscribed(id))
        m_state = State::Subscribed;
    else
        m_state = State::NotSubscribed;

    // The symbols take the accent colour of the appearance they are drawn in.
    const std::function<QColor()> tint = [] { return AppTheme::button(); };
    switch (m_state) {
    case State::Busy:
        // Text and icon make room for the spinner in the middle; the accessible name then has to
        // say what is going on.
        setText(QString());
        setIcon(QIcon());
        setAccessibleName(QStringLiteral("正在更新订阅"));
        break;
    case State::Subscribed:
        setText(subscribedText());
        setIcon(Symbols::icon(QStringLiteral("checkmark"), tint));
        setAccessibleName(subscribedText());
        break;
    case State::NotSubscribed:
        setText(subscribeText());
        setIcon(Symbols::icon(QStringLiteral("bell.badge"), tint));
        setAccessibleName(subscribeText());
        break;
    }
    m_spinner->setVisible(m_state == State::Busy);
    placeSpinner();
    // A change to another author disables this button too, though only the author concerned shows
    // the spinner.
    setEnabled(!id.isEmpty() && !(m_store && m_store->isSyncingSubscriptions()));
}

QSize AuthorSubscribeButton::sizeHint() const
{
    // As wide as the wider label, so the button keeps its size through every state.
    const QFontMetrics metrics(font());
    // The base hint follows the current text, which is empty while busy, so both labels are
    // measured whatever the state.
    const int widest = std::max(metrics.horizontalAdvance(subscribedText()), metrics.horizontalAdvance(subscribeText()));
    QSize size = QPushButton::sizeHint();
    // The 28 pixels are room around icon and text: a 40 pixel label with a 16 pixel icon asks for
    // at least 84. A wider hint from the style wins.
    size.setWidth(std::max(size.width(), widest + iconSize().width() + 28));
    return size;
}

void AuthorSubscribeButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeSpinner();
}

// Centres the spinner by hand, as no layout holds it; a 14 pixel spinner in an 80 pixel button
// sits at x = 33. It has to run again after every resize.
void AuthorSubscribeButton::placeSpinner()
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}
