/*
 * Draws the signed-in reader's button and the popover that opens over it; both take their contents
 * from an AuthUser once, at construction. The popover is a child widget placed in its parent's
 * coordinates, and reposition() has to be called again when the anchor moves or the parent is
 * resized. It does not close itself: Escape, a press outside and the logout button only emit
 * signals, and what follows is up to the listener. An application-wide event filter, installed for
 * the popover's lifetime, finds the outside presses.
 */
#include "app/AccountPopover.h"

#include "app/UserAvatar.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/OutsideText.h"
#include "ui/PopoverFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// ---- account button --------------------------------------------------------------------

AccountButton::AccountButton(const AuthUser &user, QWidget *parent)
    : QAbstractButton(parent), m_name(makePlainLabel(nameText(user), this))
{
    setObjectName(QStringLiteral("accountButton"));
    setText(OutsideText::actionText(nameText(user))); // never drawn, but an "&" would make a shortcut
    setAccessibleName(nameText(user));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(makeUserAvatar(user.avatar, 28, 0.08, this));
    m_name->setFont(AppTheme::font(font(), 13, QFont::Medium));
    // The label lets mouse events through, so a press on the name lands on the button itself.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    setLabelColor(m_name, AppTheme::text());
    row->addWidget(m_name, 1);
}

QString AccountButton::nameText(const AuthUser &user)
{
    return user.name.isEmpty() ? QStringLiteral("用户") : user.name;
}

QString AccountButton::shownName() const
{
    return m_name->text();
}

void AccountButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The label's colour was set explicitly, so it has to be set again when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        setLabelColor(m_name, AppTheme::text());
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::text(), 0.06));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    if (FocusRing::shows(this))
        FocusRing::paint(painter, rect(), 10);
}

void AccountButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void AccountButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void AccountButton::keyPressEvent(QKeyEvent *event)
{
    // Enter on the keypad carries KeypadModifier, so that one is ignored; with Ctrl, Shift or
    // another modifier the key goes to the base class, as does Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- account popover -------------------------------------------------------------------

namespace {

constexpr int kArrowHeight = 9;
constexpr int kArrowHalfWidth = 11;

} // namespace

AccountPopover::AccountPopover(const AuthUser &user, QWidget *anchor, QWidget *parent)
    : QWidget(parent), m_anchor(anchor), m_name(makePlainLabel(nameText(user), this)),
      m_id(makePlainLabel(user.providerUserId, this))
{
    setObjectName(QStringLiteral("accountPopover"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    // The bottom margin is 18 + 9 = 27, which keeps the contents clear of the strip where the
    // arrow is drawn.
    column->setContentsMargins(18, 18, 18, 18 + kArrowHeight);
    column->setSpacing(16);
    column->addWidget(makeUserAvatar(user.avatar, 76, 0.08, this), 0, Qt::AlignHCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::Bold));
    m_name->setAlignment(Qt::AlignHCenter);
    setLabelColor(m_name, AppTheme::text());
    lines->addWidget(m_name);
    m_id->setFont(AppTheme::font(font(), AppTheme::kCaption + 1));
    m_id->setAlignment(Qt::AlignHCenter);
    setLabelColor(m_id, AppTheme::secondaryText());
    lines->addWidget(m_id);
    column->addLayout(lines);

    auto *logout = new CapsuleButton(QStringLiteral("退出登录"), this);
    logout->setObjectName(QStringLiteral("popoverLogout"));
    logout->setFont(AppTheme::font(font(), 13, QFont::Medium));
    logout->setFixedHeight(QFontMetrics(logout->font()).height() + 14);
    logout->setCursor(Qt::PointingHandCursor);
    connect(logout, &QAbstractButton::clicked, this, &AccountPopover::logoutRequested);
    m_logout = logout;
    column->addWidget(logout);

    // Presses go to whichever widget is under the pointer, so only a filter on the application
    // sees those outside the popover.
    qApp->installEventFilter(this);
    // The size must be settled first, because reposition() uses height() to put the popover above
    // the anchor.
    adjustSize();
    reposition();
}

AccountPopover::~AccountPopover()
{
    qApp->removeEventFilter(this);
}

QString AccountPopover::nameText(const AuthUser &user)
{
    return user.name.isEmpty() ? QStringLiteral("豆瓣用户") : user.name;
}

QString AccountPopover::shownName() const
{
    return m_name->text();
}

QString AccountPopover::shownUserID() const
{
    return m_id->text();
}

void AccountPopover::reposition()
{
    QWidget *host = parentWidget();
    // The anchor pointer turns null when that widget is destroyed; the popover then stays where it
    // is.
    if (!m_anchor || !host)
        return;
    // mapTo() requires the popover's parent to be an ancestor of the anchor.
    const QRect anchor(m_anchor->mapTo(host, QPoint(0, 0)), m_anchor->size());
    // Keeps 8 pixels free at the sides: an anchor centred at 100 would give 100 - 120 = -20, which
    // becomes 8. The inner max() keeps the upper bound from falling below the lower one in a host
    // narrower than 256, where std::clamp would be undefined.
    const int x = std::clamp(anchor.center().x() - kWidth / 2, 8, std::max(8, host->width() - kWidth - 8));
    const int y = std::max(0, anchor.top() - height() - 2);
    move(x, y);
    // The arrow follows the anchor's centre even when the popover was pushed sideways: with the
    // centre at 100 and x at 8 it sits at 92. The limits, 29 and 211, keep its base off the
    // rounded corners.
    m_arrowX = std::clamp(anchor.center().x() - x, 18 + kArrowHalfWidth, kWidth - 18 - kArrowHalfWidth);
    update();
}

void AccountPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPopoverFrame(painter, rect(), 12, m_arrowX, kArrowHeight, kArrowHalfWidth);
}

void AccountPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AccountPopover::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees events for every object in the application; the widget check makes the cast
    // below valid.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    // Only presses in this window count: an alert or another window leaves it open.
    if (target->window() != window() || QApplication::activeModalWidget())
        return false;
    const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
    // Compares in global coordinates, since the press may belong to any widget of the window. A
    // null widget counts as not containing the point.
    const auto inside = [&](QWidget *widget) {
        return widget && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global.toPoint());
    };
    // A press on the anchor is left to the button's own click; dismissing here as well could close
    // the popover just before that click opens it again.
    if (!inside(this) && !inside(m_anchor))
        Q_EMIT dismissed();
    // The press is not consumed, so the widget under the pointer still reacts to it.
    return false;
}

