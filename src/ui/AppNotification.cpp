/*
 * Shows the items of an AppNotificationCenter as a column of cards over a page. The centre's
 * signals carry only an id: the host looks the item up, then builds, refreshes or drops the card
 * stored under that id, and place() fits the column to its corner again. A click on retry runs the
 * item's callback. A click on close asks the centre to dismiss, and the card goes only when
 * itemRemoved comes back, so the centre's list stays the one source of what is shown.
 */
#include "ui/AppNotification.h"

#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These two are the same in both appearances, so applyColors() can leave the status symbol as it
// is.
const QColor kSystemGreen(0x34, 0xC7, 0x59);
const QColor kSystemRed(0xFF, 0x3B, 0x30);

// One toast: status icon, title and message, an optional retry, a close button.
class AppNotificationCard : public QWidget {
public:
    // Builds every widget once, with empty texts. The phase-dependent content comes from
    // present(), which also serves later changes, so a card keeps its widgets from loading to
    // success or failure, except those in the status slot.
    AppNotificationCard(const AppNotificationItem &item, std::function<void()> dismiss, QWidget *parent)
        : QWidget(parent), m_dismiss(std::move(dismiss))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 11, 12, 11);
        row->setSpacing(12);

        // A fixed slot larger than both the 16-pixel spinner and the 20-pixel symbol, so the texts
        // do not shift sideways when the phase changes.
        m_status = new QWidget(this);
        m_status->setFixedSize(22, 22);
        auto *statusLayout = new QHBoxLayout(m_status);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_status, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(5);
        m_title = new ClampedLabel(QString(), 1, this);
        m_title->setObjectName(QStringLiteral("toastTitle"));
        QFont headline = font();
        headline.setPixelSize(13);
        headline.setBold(true);
        m_title->setFont(headline);
        m_message = new ClampedLabel(QString(), 1, this);
        m_message->setObjectName(QStringLiteral("toastMessage"));
        QFont callout = font();
        callout.setPixelSize(12);
        m_message->setFont(callout);
        m_retry = new QPushButton(QStringLiteral("重试"), this);
        m_retry->setObjectName(QStringLiteral("toastRetry"));
        m_retry->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise")));
        QFont small = m_retry->font();
        small.setPixelSize(12);
        m_retry->setFont(small);
        // Inside a dialog a push button is auto-default, and Enter could then trigger the retry.
        m_retry->setAutoDefault(false);
        connect(m_retry, &QPushButton::clicked, this, [this] {
            // Only runs the action; the card changes when the action reports back.
            if (m_retryAction)
                m_retryAction();
        });
        texts->addWidget(m_title);
        texts->addWidget(m_message);
        texts->addSpacing(3);
        texts->addWidget(m_retry, 0, Qt::AlignLeft);
        row->addLayout(texts, 1);

        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("toastClose"));
        close->setAutoRaise(true);
        close->setFixedSize(20, 20);
        close->setIconSize(QSize(10, 10));
        close->setAccessibleName(QStringLiteral("关闭通知"));
        close->setToolTip(QStringLiteral("关闭通知"));
        // Closing a toast leaves the keyboard focus where it was in the page.
        close->setFocusPolicy(Qt::NoFocus);
        m_close = close;
        connect(close, &QToolButton::clicked, this, [this] {
            // Calling an empty std::function would throw, so the callback is tested first.
            if (m_dismiss)
                m_dismiss();
        });
        row->addWidget(close, 0, Qt::AlignTop);

        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
        // Comes last: present() ends in applyColors(), which dereferences m_close and colours the
        // shadow effect, so both must exist by now.
        present(item);
    }

    void present(const AppNotificationItem &item)
    {
        // Set before rebuildStatus(), which picks the spinner or the symbol by it.
        m_phase = item.phase;
        m_title->setText(item.title);
        m_message->setText(item.message);
        // A hidden label takes no room in the layout, so a toast without a message is shorter.
        m_message->setVisible(!item.message.isEmpty());
        m_retryAction = item.retry;
        // Needs both the failure phase and a callback: a failure without a retry shows no button.
        m_retry->setVisible(item.phase == AppNotificationPhase::Failure && bool(item.retry));
        setAccessibleName(item.message.isEmpty() ? item.title : item.title + QLatin1Char(' ') + item.message);
        rebuildStatus();
        applyColors();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset is half the pen's width of 1.5, so the border is not cut off. On a card 310
        // wide the path runs from 0.75 to 309.25 and the stroke from 0 to 310.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
        painter.fillPath(shape, AppTheme::background());
        painter.setPen(QPen(AppTheme::withOpacity(AppTheme::button(), 0.8), 1.5));
        painter.drawPath(shape);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyColors();
    }

private:
    // Empties the slot and fills it for m_phase. A layout item does not own its widget, so both
    // are deleted; otherwise the old symbol would stay visible under the new one.
    void rebuildStatus()
    {
        auto *layout = m_status->layout();
        while (auto *child = layout->takeAt(0)) {
            delete child->widget();
            delete child;
        }
        if (m_phase == AppNotificationPhase::Loading) {
            layout->addWidget(new BusyIndicator(m_status));
        } else {
            auto *symbol = new QLabel(m_status);
            const bool success = m_phase == AppNotificationPhase::Success;
            symbol->setObjectName(success ? QStringLiteral("toastSuccess") : QStringLiteral("toastFailure"));
            symbol->setPixmap(Symbols::pixmap(success ? QStringLiteral("checkmark.circle.fill")
                                                      : QStringLiteral("exclamationmark.circle.fill"),
                                              20, success ? kSystemGreen : kSystemRed, devicePixelRatioF()));
            layout->addWidget(symbol);
        }
    }

    // The labels, icon and shadow are handed their colours and need this call after a palette
    // change. The card's own background and border are read in paintEvent(), so update() is enough
    // for them.
    void applyColors()
    {
        m_title->setColor(AppTheme::text());
        m_message->setColor(AppTheme::secondaryText());
        m_close->setIcon(Symbols::icon(QStringLiteral("xmark"), &AppTheme::secondaryText));
        if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect()))
            shadow->setColor(AppTheme::withOpacity(AppTheme::button(), 0.12));
        update();
    }

    std::function<void()> m_dismiss;
    std::function<void()> m_retryAction;
    AppNotificationPhase m_phase = AppNotificationPhase::Loading;
    QWidget *m_status;
    ClampedLabel *m_title;
    ClampedLabel *m_message;
    QPushButton *m_retry;
    QToolButton *m_close;
};

} // namespace

// ---- BusyIndicator ----

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("正在进行"));
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::PlaceholderText), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start turns
    // the arc clockwise, and the span of 270 degrees leaves a quarter open. At m_angle 30 the
    // start is -480.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer) {
        // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    }
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Zero means no timer is running; the test prevents a second one, which would double the
    // speed.
    if (!m_timer)
        m_timer = startTimer(80);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    // Resetting the id to zero lets the next showEvent() start the timer again, and a hidden
    // spinner causes no wake-ups.
    if (m_timer)
        killTimer(std::exchange(m_timer, 0));
    QWidget::hideEvent(event);
}

// ---- AppNotificationHost ----

AppNotificationHost::AppNotificationHost(AppNotificationCenter *center, QWidget *page)
    : QWidget(page), m_center(center), m_column(new QVBoxLayout(this))
{
    // Both `center` and `page` must be non-null here, although the centre may be destroyed before
    // the host later on.
    setAttribute(Qt::WA_TranslucentBackground);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kSpacing);
    // Ties the host's size to the layout's size hint, so the overlay covers no more of the page
    // than its cards need.
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    page->installEventFilter(this);
    // Toasts that the centre already holds get their cards here, since no itemInserted will come
    // for them.
    for (const auto &item : center->items())
        insert(item.id);
    connect(center, &AppNotificationCenter::itemInserted, this, &AppNotificationHost::insert);
    connect(center, &AppNotificationCenter::itemChanged, this, &AppNotificationHost::change);
    connect(center, &AppNotificationCenter::itemRemoved, this, &AppNotificationHost::remove);
    place();
}

// Does nothing for an id that the centre no longer holds or that already has a card. Appending
// matches the centre, which adds new items at the end of its list.
void AppNotificationHost::insert(const QUuid &id)
{
    const auto *item = m_center ? m_center->item(id) : nullptr;
    if (!item || m_cards.contains(id))
        return;
    // The callback holds a guarded pointer, so a click on a card that outlives the centre does
    // nothing.
    QPointer<AppNotificationCenter> center = m_center;
    auto *card = new AppNotificationCard(*item, [center, id] {
        if (center)
            center->dismiss(id);
    }, this);
    card->setFixedWidth(kWidth);
    m_cards.insert(id, card);
    // Cards stand in the order of the centre's list.
    m_column->addWidget(card);
    // Shown before place(), because a layout leaves hidden widgets out of its size.
    card->show();
    place();
}

void AppNotificationHost::change(const QUuid &id)
{
    const auto *item = m_center ? m_center->item(id) : nullptr;
    // The cast holds because insert() is the only method that fills m_cards.
    if (auto *card = static_cast<AppNotificationCard *>(m_cards.value(id)); card && item)
        card->present(*item);
    // The card's height may have changed with its message or retry button.
    place();
}

void AppNotificationHost::remove(const QUuid &id)
{
    if (QWidget *card = m_cards.take(id)) {
        m_column->removeWidget(card);
        card->hide();
        // Deferred because the removal may come from this card's own close button, whose click
        // handler is still running.
        card->deleteLater();
    }
    place();
}

// Sizes the host first, then places it by its lower right corner. On a page of 1000 by 700, a host
// of 310 by 80 goes to x = 1000 - 14 - 310 = 676 and y = 700 - 14 - 80 = 606. Without cards the
// host is hidden.
void AppNotificationHost::place()
{
    auto *page = parentWidget();
    if (!page)
        return;
    // Applies pending layout changes now, so adjustSize() and the position below use the current
    // size.
    m_column->activate();
    adjustSize();
    setVisible(!m_cards.isEmpty());
    move(page->width() - kInset - width(), page->height() - kInset - height());
    raise();
}

bool AppNotificationHost::eventFilter(QObject *watched, QEvent *event)
{
    // A child added to the page later is stacked above the host, so place() has to raise it again.
    // The event itself still goes on to the page.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QWidget::eventFilter(watched, event);
}

AppNotificationHost *appNotifications(QWidget *page, AppNotificationCenter *center)
{
    return new AppNotificationHost(center, page);
}
