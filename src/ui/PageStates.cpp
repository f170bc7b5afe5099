/*
 * Builds what a page shows while its content is loading, absent or reloading. Two panels take the
 * place of content, while the refresh button and the veil accompany content that is already there.
 * Callers drive them through setters such as setLoading() and setActive(). The veil joins two
 * widgets: it dims the content through an opacity effect, shows a card as a child of the host, and
 * filters events of both to keep the card centred over the content.
 */
#include "ui/PageStates.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/ImageLoader.h"
#include "ui/Labels.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// The card of the veil: a spinner and its text on a rounded, translucent surface
// with a soft shadow (the widget leaves room around the card for it).
class RefreshCard final : public QWidget {
public:
    static constexpr int kShadowRoom = 12;

    RefreshCard(const QString &text, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        // The margins include the shadow's room because the card is painted that much inside the
        // widget: 22 + 12 = 34 from the widget's side leaves 22 between the card's edge and the
        // spinner.
        row->setContentsMargins(22 + kShadowRoom, 16 + kShadowRoom, 22 + kShadowRoom, 16 + kShadowRoom);
        row->setSpacing(10);
        auto *spinner = new Spinner(20, this);
        spinner->setColor([] { return AppTheme::secondaryText(); });
        row->addWidget(spinner);
        m_label = makePlainLabel(text, this);
        row->addWidget(m_label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Must be inset by the same kShadowRoom as the layout margins, or the contents would sit
        // off centre in the painted card.
        const QRectF card = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
        SoftShadow::paint(painter, card, 14, 12, QPointF(0, 5), QColor(0, 0, 0, 26));
        QPainterPath path;
        path.addRoundedRect(card, 14, 14);
        painter.fillPath(path, AppTheme::withOpacity(AppTheme::cardBackground(), 0.92));
        // Set again on each paint, so the text takes the current theme's colour along with the
        // card behind it.
        setLabelColor(m_label, AppTheme::text());
    }

private:
    QLabel *m_label;
};

} // namespace

// ---- LoadingPanel -----------------------------------------------------------------------

LoadingPanel::LoadingPanel(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // This stretch and its equal at the end share the spare height, which keeps the spinner and
    // text in the vertical middle.
    column->addStretch(1);
    auto *spinner = new Spinner(24, this);
    spinner->setColor([] { return AppTheme::secondaryText(); });
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_text = makePlainLabel(text, this);
    m_text->setAlignment(Qt::AlignHCenter);
    setLabelColor(m_text, AppTheme::secondaryText());
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString LoadingPanel::text() const
{
    return m_text->text();
}

void LoadingPanel::setText(const QString &text)
{
    m_text->setText(text);
}

// ---- ContentUnavailable -------------------------------------------------------------------

ContentUnavailable::ContentUnavailable(const QString &symbol, const QString &title, const QString &description,
                                       QWidget *parent)
    : QWidget(parent), m_symbolName(symbol)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(40, 40);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = makePlainLabel(title, this);
    m_title->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::Bold));
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_description = makePlainLabel(description, this);
    m_description->setObjectName(QStringLiteral("contentUnavailableDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_description->setMaximumWidth(420);
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Hidden when empty, so the layout reserves no height for a blank line; setDescription() keeps
    // the same rule.
    m_description->setVisible(!description.isEmpty());
    // Centred by stretches in a row of its own, not by the column's alignment: the row
    // gives the label the width its height was measured for (up to 420), so a wrapped
    // description always shows whole. Aligned in the column it took its preferred
    // width but a height measured for the whole column, and lost its second line.
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    // The factor 1000 against 1 lets the label grow first, up to its maximum of 420; the stretches
    // share what is left. In a row 800 wide the label gets 420 and each side about 190.
    descriptionRow->addWidget(m_description, 1000);
    descriptionRow->addStretch(1);
    column->addLayout(descriptionRow);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(10);
    // Two stretches with nothing between them yet: addAction() puts its buttons in the middle,
    // which keeps the group centred.
    m_actions->addStretch(1);
    m_actions->addStretch(1);
    column->addSpacing(6);
    column->addLayout(m_actions);
    column->addStretch(1);
    applyColors();
}

QString ContentUnavailable::title() const
{
    return m_title->text();
}

QString ContentUnavailable::description() const
{
    return m_description->text();
}

void ContentUnavailable::setDescription(const QString &description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QAbstractButton *ContentUnavailable::addAction(const QString &title, const QString &symbol)
{
    auto *button = new CapsuleButton(title, this);
    if (!symbol.isEmpty())
        button->setIcon(Symbols::icon(symbol, [] { return AppTheme::button(); }));
    // Inserts just before the trailing stretch. With no buttons the row holds two stretches, so
    // the first goes in at index 1, the second at index 2, and they stand in the order added.
    m_actions->insertWidget(m_actions->count() - 1, button);
    return button;
}

void ContentUnavailable::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap rendered in a fixed colour, so it has to be made again when the
    // palette changes.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ContentUnavailable::applyColors()
{
    m_symbol->setPixmap(Symbols::pixmap(m_symbolName, 40, AppTheme::secondaryText(), devicePixelRatioF()));
    setLabelColor(m_title, AppTheme::text());
    setLabelColor(m_description, AppTheme::secondaryText());
}

// ---- RefreshButton ------------------------------------------------------------------------

RefreshButton::RefreshButton(const QString &idleTip, const QString &busyTip, QWidget *parent)
    : QAbstractButton(parent), m_idleTip(idleTip), m_busyTip(busyTip.isEmpty() ? idleTip : busyTip),
      m_spinner(new Spinner(14, this))
{
    setFixedSize(28, 28);
    setFocusPolicy(Qt::TabFocus);
    // The busy tip was already replaced by the idle one if it was empty, so setLoading() can
    // switch between them without a check.
    setAccessibleName(m_idleTip);
    setToolTip(m_idleTip);
    m_spinner->setColor([] { return AppTheme::secondaryText(); });
    // Centres the spinner by hand, as there is no layout: (28 - 14) / 2 = 7.
    m_spinner->move(7, 7);
    m_spinner->hide();
    // Connected first, so the page's reload already asks again for broken pictures.
    connect(this, &QAbstractButton::clicked, this, [] { ImageLoader::shared()->forgetFailures(); });
}

void RefreshButton::setLoading(bool loading)
{
    // A disabled button emits no clicked(), so the user cannot ask for a second load while one
    // runs.
    setEnabled(!loading);
    m_spinner->setVisible(loading);
    setAccessibleName(loading ? m_busyTip : m_idleTip);
    setToolTip(loading ? m_busyTip : m_idleTip);
    update();
}

bool RefreshButton::showsSpinner() const
{
    // Asks whether the spinner would show if the button did, so the answer is right even while the
    // page itself is hidden.
    return m_spinner->isVisibleTo(this);
}

void RefreshButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FocusRing::shows(this))
        FocusRing::paint(painter, QRectF(rect()), 6);
    // The spinner is a child widget that paints itself; drawing the symbol too would put it
    // underneath.
    if (showsSpinner())
        return;
    const QPixmap symbol = Symbols::pixmap(QStringLiteral("arrow.clockwise"), 16, AppTheme::text(), devicePixelRatioF());
    painter.drawPixmap((width() - 16) / 2, (height() - 16) / 2, symbol);
}

// ---- RefreshVeil --------------------------------------------------------------------------

RefreshVeil::RefreshVeil(QWidget *content, QWidget *host, const QString &text)
    : QObject(host), m_content(content), m_host(host)
{
    m_opacity = new QGraphicsOpacityEffect(content);
    m_opacity->setOpacity(1.0);
    // The content takes ownership of the effect. A widget holds one graphics effect at a time, so
    // this replaces any the content had, and setting another later would delete this one.
    content->setGraphicsEffect(m_opacity);
    m_animation = new QPropertyAnimation(m_opacity, "opacity", this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_card = new RefreshCard(text, host);
    m_card->setObjectName(QStringLiteral("refreshingPanel"));
    // Clicks pass through the card to what lies below it, so the content stays usable there as
    // well.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card->adjustSize();
    m_card->hide();
    m_cardOpacity = new QGraphicsOpacityEffect(m_card);
    m_card->setGraphicsEffect(m_cardOpacity);
    m_cardFade = new QPropertyAnimation(m_cardOpacity, "opacity", this);
    m_cardFade->setDuration(150);
    m_cardFade->setEasingCurve(QEasingCurve::OutCubic);
    // The end points are fixed because the card fades in one direction only, unlike the content,
    // whose animation gets new ones on each run.
    m_cardFade->setStartValue(0.0);
    m_cardFade->setEndValue(1.0);
    // Both are watched because the card's place depends on the content's geometry and on where it
    // sits in the host.
    host->installEventFilter(this);
    content->installEventFilter(this);
}

qreal RefreshVeil::opacityTarget() const
{
    // During a fade the current opacity is only a point on the way. Dimming from 1.0 and now at
    // 0.8, this gives 0.55, so a repeated setActive(true) sees its target already set and does not
    // restart the fade.
    return m_animation->state() == QAbstractAnimation::Running ? m_animation->endValue().toReal()
                                                               : m_opacity->opacity();
}

void RefreshVeil::setActive(bool active)
{
    m_active = active;
    const qreal target = active ? kOpacity : 1.0;
    if (opacityTarget() != target) {
        m_animation->stop();
        // Starts from the opacity shown now, so a reversal halfway does not jump: switched off at
        // 0.8, the content goes from 0.8 back to 1.0.
        m_animation->setStartValue(m_opacity->opacity());
        m_animation->setEndValue(target);
        m_animation->start();
    }
    // The card fades in as it comes; it goes at once.
    if (active && !m_card->isVisibleTo(m_host)) {
        // Made transparent before setVisible() below, so the card does not flash at full opacity.
        // The visibility test above keeps a repeated activation from fading it in again.
        m_cardOpacity->setOpacity(0.0);
        m_cardFade->start();
    } else if (!active) {
        m_cardFade->stop();
    }
    m_card->setVisible(active);
    if (active) {
        // Size first, then position: place() centres by the card's current size. Raising it last
        // puts it above siblings added to the host since.
        m_card->adjustSize();
        place();
        m_card->raise();
    }
}

bool RefreshVeil::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden card needs no placing, since setActive(true) places it anew. The event is only
    // observed and still reaches its widget.
    if (m_active && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QObject::eventFilter(watched, event);
}

void RefreshVeil::place()
{
    // The host may outlive the content; the guarded pointer is then null and there is nothing to
    // centre over.
    if (!m_content)
        return;
    // Centred over the content, wherever it sits in the host.
    const QRect area(m_content->mapTo(m_host, QPoint(0, 0)), m_content->size());
    // For content at (200, 0) sized 600 x 400, QRect::center() is (499, 199); a card of 160 x 60
    // then goes to (419, 169). The mapping above requires the host to be an ancestor of the
    // content.
    m_card->move(area.center() - QPoint(m_card->width() / 2, m_card->height() / 2));
}
