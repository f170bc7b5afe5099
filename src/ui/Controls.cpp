/*
 * Draws the shared buttons, the field box, the spinner and the card surfaces by hand, and decides
 * when a focus ring is visible. An event filter on the application keeps the window's
 * keyboard-focus mark in step with the last kind of input, and the paint methods ask
 * FocusRing::shows() for it. Colours are mostly held as functions and called while painting, so a
 * setter only stores the function and schedules a repaint. The buttons send Enter through one
 * helper before the base class sees the key.
 */
#include "ui/Controls.h"

#include "ui/AppTheme.h"
#include "ui/SoftShadow.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace FocusRing {

namespace {

// Qt marks a window when its focus moves by keyboard, but never unmarks it while the
// pointer is used without moving the focus: a ring put there by Tab would stay under
// every later click. A press of the pointer ends keyboard use; a navigation key starts it.
class InputKindFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false on every path: the filter only watches, and the event goes on to its receiver
    // unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin && type != QEvent::KeyPress)
            return false;
        // The application filter also sees events sent to objects that are not widgets, such as
        // the native window; those are passed over.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        bool keyboard = false;
        if (type == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Left: case Qt::Key_Right:
            case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End:
            case Qt::Key_PageUp: case Qt::Key_PageDown:
                keyboard = true;
                break;
            default:
                // Other keys leave the mark as it is: typing in a field reached by a click brings
                // up no ring, and typing in one reached by Tab keeps it.
                return false;
            }
        }
        QWidget *window = widget->window();
        // Most presses change nothing, and returning here spares a repaint for them.
        if (window->testAttribute(Qt::WA_KeyboardFocusChange) == keyboard)
            return false;
        window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
        // Setting the attribute repaints nothing by itself, so the focused widget is asked to draw
        // again with or without its ring.
        if (QWidget *focus = window->focusWidget())
            focus->update();
        return false;
    }
};

} // namespace

bool shows(const QWidget *widget)
{
    // Installed with the first ring asked for, so every window of the process follows it.
    static const bool installed = [] {
        // This runs once, at the first call of shows(), so the application object must exist by
        // then. The application owns the filter.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(new InputKindFilter(app));
        return true;
    }();
    Q_UNUSED(installed);
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paint(QPainter &painter, const QRectF &rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::button(), 0.85), 2));
    // A pen 2 wide reaches 1 to either side of its path, so moving the path in by 1 keeps the
    // whole stroke inside the rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace FocusRing

namespace {

// Enter and Return click a focused button, as Space does.
bool clickOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter on the number pad carries the keypad modifier, which is let through. With Ctrl, Shift
    // or Alt held, the key is left to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // The button looks pressed for a moment and emits clicked afterwards, so the action has not
    // yet run when this returns.
    button->animateClick();
    // The key must end here: if it travelled on to a dialog, the dialog would press its default
    // button as well, which need not be the focused one.
    event->accept();
    return true;
}

} // namespace

// ---- text button -------------------------------------------------------------------------

TextButton::TextButton(const QString &title, const QFont &font, QMargins padding, QWidget *parent)
    : QAbstractButton(parent), m_padding(padding), m_color([] { return AppTheme::button(); })
{
    QAbstractButton::setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button but a click does not move the focus to it, so a field being edited
    // keeps the focus when the button is pressed.
    setFocusPolicy(Qt::TabFocus);
}

void TextButton::setColor(std::function<QColor()> color)
{
    m_color = std::move(color);
    update();
}

QColor TextButton::color() const
{
    return m_color ? m_color() : AppTheme::text();
}

// Hides the base class's setText, which is not virtual: a call through a QAbstractButton pointer
// skips the layout update below. That update matters because the size policy is fixed and the
// width follows the title.
void TextButton::setText(const QString &title)
{
    if (title == text())
        return;
    QAbstractButton::setText(title);
    updateGeometry();
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra 6 and 4 leave room around the text even without padding. A title 40 wide with 8 of
    // padding on both sides gives 40 + 8 + 8 + 6 = 62.
    return {metrics.horizontalAdvance(text()) + m_padding.left() + m_padding.right() + 6,
            metrics.height() + m_padding.top() + m_padding.bottom() + 4};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor tint = color();
    // The colour's own alpha is scaled, not replaced, so a translucent colour dims in proportion:
    // 0.8 becomes 0.56 while pressed. The disabled look wins over the pressed one.
    if (!isEnabled())
        tint.setAlphaF(tint.alphaF() * 0.55f);
    else if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.7f);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(m_padding), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (FocusRing::shows(this))
        FocusRing::paint(painter, rect(), 6);
}

void TextButton::keyPressEvent(QKeyEvent *event)
{
    if (!clickOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// ---- primary button ----------------------------------------------------------------------

PrimaryButton::PrimaryButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(AppTheme::font(font(), 14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(42);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void PrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity set below applies to the fill and the title only; the restore lifts it before
    // the ring is drawn.
    painter.save();
    if (!isEnabled())
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(0.85);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, AppTheme::button());
    painter.setPen(AppTheme::background());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.restore();
    if (FocusRing::shows(this)) {
        // Inside the fill, in the fill's contrasting colour.
        painter.setPen(QPen(AppTheme::withOpacity(AppTheme::background(), 0.9), 2));
        painter.setBrush(Qt::NoBrush);
        // The fill's corner radius of 12 less the inset of 3 gives 9, so the ring's corners run
        // parallel to the button's.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
    }
}

void PrimaryButton::keyPressEvent(QKeyEvent *event)
{
    if (!clickOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// ---- dialog button -----------------------------------------------------------------------

DialogButton::DialogButton(const QString &title, Role role, QWidget *parent) : QPushButton(title, parent), m_role(role)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(AppTheme::font(font(), AppTheme::kBody, role == Role::Plain ? QFont::Normal : QFont::DemiBold));
    setFixedHeight(32);
}

void DialogButton::setRole(Role role)
{
    if (role == m_role)
        return;
    m_role = role;
    setFont(AppTheme::font(font(), AppTheme::kBody, role == Role::Plain ? QFont::Normal : QFont::DemiBold));
    // The demi-bold title of the filled roles is wider than the normal one, so a new role can
    // change the size hint.
    updateGeometry();
    update();
}

// Both functions are needed: with either one empty, painting falls back to the role's colours.
void DialogButton::setColors(std::function<QColor()> fill, std::function<QColor()> title)
{
    m_fill = std::move(fill);
    m_title = std::move(title);
    update();
}

QSize DialogButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The icon is 16 wide with a gap of 6 before the title.
    const int iconWidth = icon().isNull() ? 0 : 16 + 6;
    // A title 30 wide needs 62 and gets the minimum of 76; one 60 wide with an icon gets 60 + 22 +
    // 32 = 114.
    return {std::max(76, metrics.horizontalAdvance(text()) + iconWidth + 32), 32};
}

void DialogButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(0.8);
    // The half-pixel inset centres the 1-wide border on whole pixels, so it stays sharp and is not
    // cut at the edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor title;
    switch (m_role) {
    case Role::Plain:
        fill = AppTheme::cardBackground();
        title = AppTheme::text();
        break;
    case Role::Accent:
        fill = AppTheme::button();
        title = AppTheme::background();
        break;
    case Role::Destructive:
        fill = AppTheme::destructive();
        title = QColor(Qt::white);
        break;
    }
    const bool own = m_fill && m_title;
    if (own) {
        fill = m_fill();
        title = m_title();
    }
    // Only a plain button in its role's colours has a border; colours of its own replace the
    // border along with the fill.
    painter.setPen(m_role == Role::Plain && !own ? QPen(AppTheme::border(), 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 8, 8);
    QRect content = rect();
    if (!icon().isNull()) {
        const QFontMetrics metrics(font());
        const int width = 16 + 6 + metrics.horizontalAdvance(text());
        // Icon and title are centred as one group. In a button 120 wide with a title of 40, the
        // group is 62 wide, the icon starts at 29 and the title at 51.
        const int left = (this->width() - width) / 2;
        icon().paint(&painter, QRect(left, (height() - 16) / 2, 16, 16));
        content.setLeft(left + 22);
        painter.setPen(title);
        painter.setFont(font());
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    } else {
        painter.setPen(title);
        painter.setFont(font());
        painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    // The ring keeps its full strength even on a pressed button.
    painter.setOpacity(1);
    if (FocusRing::shows(this))
        FocusRing::paint(painter, QRectF(rect()), 8);
}

void DialogButton::keyPressEvent(QKeyEvent *event)
{
    if (!clickOnEnter(this, event))
        QPushButton::keyPressEvent(event);
}

// ---- capsule button ----------------------------------------------------------------------

CapsuleButton::CapsuleButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 32, metrics.height() + 14};
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // Half the height as radius turns both ends into half circles.
    const qreal radius = area.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::button(), isDown() ? 0.18 : 0.10));
    painter.drawRoundedRect(area, radius, radius);
    painter.setPen(AppTheme::button());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The ring's path lies 1 inside the edge, so its radius is 1 smaller: 15 in a button 32 high.
    if (FocusRing::shows(this))
        FocusRing::paint(painter, area, radius - 1);
}

void CapsuleButton::keyPressEvent(QKeyEvent *event)
{
    if (!clickOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// ---- field box ---------------------------------------------------------------------------

FieldBox::FieldBox(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
}

QHBoxLayout *FieldBox::row() const
{
    // The cast relies on the layout made in the constructor staying in place; a layout of another
    // type set on the box would break it.
    return static_cast<QHBoxLayout *>(layout());
}

void FieldBox::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Only direct children are watched. This event can arrive while the child is still being
    // constructed, so it is asked whether it is a widget and not for its exact class.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool FieldBox::eventFilter(QObject *, QEvent *event)
{
    // A focus change repaints the field itself, but the ring belongs to the box around it, so the
    // box must be repainted too.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return false;
}

void FieldBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(shape);
    // This can name a field that has since lost the focus. shows() checks for the actual focus, so
    // the ring does not linger.
    QWidget *focus = focusWidget();
    if (focus && isAncestorOf(focus) && FocusRing::shows(focus))
        FocusRing::paint(painter, rect(), 12);
}

// ---- spinner -----------------------------------------------------------------------------

Spinner::Spinner(int side, QWidget *parent) : QWidget(parent), m_color([] { return AppTheme::systemGrey(); })
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("正在加载"));
    // Twelve steps of 80 ms make one turn in just under a second.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void Spinner::setColor(std::function<QColor()> color)
{
    m_color = std::move(color);
    update();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Together with hideEvent this ties the timer to visibility, so a hidden spinner causes no
    // wake-ups. The step is kept, and the turn goes on from where it stopped.
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = width();
    painter.translate(side / 2, side / 2);
    const qreal outer = side / 2 - 1;
    const qreal inner = outer * 0.5;
    const QColor base = m_color ? m_color() : AppTheme::systemGrey();
    for (int i = 0; i < 12; ++i) {
        QColor color = base;
        // Counts the steps since spoke i was the leading one. At step 2, spoke 2 has age 0, spoke
        // 1 has age 1 and spoke 3 has age 11. Adding 12 keeps the left side of % from going
        // negative.
        const int age = (m_step - i + 12) % 12;
        // Dividing by 13 keeps the oldest spoke faintly visible, at 1 - 11/13, about 0.15. This
        // alpha replaces the one in the base colour.
        color.setAlphaF(float(1.0 - age / 13.0));
        painter.setPen(QPen(color, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap));
        // Spokes are 30 degrees apart. With the sine for x and the negated cosine for y, spoke 0
        // points up and the rest follow clockwise, as y grows downwards.
        const qreal angle = i * M_PI / 6;
        painter.drawLine(QPointF(inner * std::sin(angle), -inner * std::cos(angle)),
                         QPointF(outer * std::sin(angle), -outer * std::cos(angle)));
    }
}

// ---- rounded card ------------------------------------------------------------------------

void BackgroundSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::background());
}

RoundedCard::RoundedCard(qreal radius, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill([] { return AppTheme::cardBackground(); })
{
}

void RoundedCard::setFill(std::function<QColor()> fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedCard::setBorder(std::function<QColor()> border)
{
    m_border = std::move(border);
    update();
}

// The margins have to be wide enough for the blur and the offset, because painting is cut at the
// widget's edge. They shrink the drawn card only; a layout inside the widget keeps its own
// margins.
void RoundedCard::setShadow(qreal blur, QPointF offset, QColor color, QMargins margins)
{
    m_blur = blur;
    m_offset = offset;
    m_shadow = color;
    m_margins = margins;
    update();
}

void RoundedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // The shadow comes first so that the fill covers the part under the card. A blur of 0 or an
    // invalid colour means no shadow, which is the state before setShadow.
    if (m_blur > 0 && m_shadow.isValid())
        SoftShadow::paint(painter, card, m_radius, m_blur, m_offset, m_shadow);
    QPainterPath shape;
    // With a border the shape moves in by half a pixel to keep the line sharp; without one the
    // fill reaches the card's full edge.
    const QRectF inner = m_border ? card.adjusted(0.5, 0.5, -0.5, -0.5) : card;
    shape.addRoundedRect(inner, m_radius, m_radius);
    if (m_fill)
        painter.fillPath(shape, m_fill());
    if (m_border) {
        painter.setPen(QPen(m_border(), 1));
        painter.drawPath(shape);
    }
}
