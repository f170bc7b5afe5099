/*
 * Lays out a card with a symbol tile on the left and a title above a value on the right. The title
 * and symbol are fixed at construction, while setValue can change the value at any time. The
 * labels hold their fonts and colours and are restyled by applyStyle after a palette or font
 * change; the tile looks its colour up whenever it paints and needs no such step.
 */
#include "reading/MetricCard.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 14;
constexpr int kPadding = 16;
constexpr int kTileSide = 44;
constexpr qreal kTileRadius = 12;

} // namespace

// The symbol on a rounded tile of its own colour at 10 %.
class MetricCard::IconTile : public QWidget {
public:
    IconTile(const QString &symbol, bool emphasis, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_emphasis(emphasis)
    {
        setFixedSize(kTileSide, kTileSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Used for both the faint tile and the symbol, so the two stay in one hue.
        const QColor color = m_emphasis ? AppTheme::button() : AppTheme::secondaryText();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
        painter.fillPath(tile, AppTheme::withOpacity(color, 0.10));
        const int side = AppTheme::kTitle2 + 1;
        // The symbol is asked for at the screen's pixel ratio to stay sharp on scaled displays,
        // while the centring below works in logical units.
        const QPixmap symbol = Symbols::pixmap(m_symbol, side, color, devicePixelRatioF());
        painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), symbol);
    }

private:
    QString m_symbol;
    bool m_emphasis;
};

MetricCard::MetricCard(const QString &title, const QString &symbol, bool emphasis, QWidget *parent)
    : HoverCard(kRadius, kPadding, parent), m_title(title), m_emphasis(emphasis),
      m_tile(new IconTile(symbol, emphasis, this)), m_titleLabel(makePlainLabel(title, this)),
      m_value(makePlainLabel(QString(), this))
{
    setObjectName(QStringLiteral("metricCard"));
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(14);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_value);
    row->addLayout(texts);
    // The stretch takes up the spare width and keeps the tile and texts together at the leading
    // side.
    row->addStretch(1);
    applyStyle();
}

// The label's text is the only copy of the value, so this returns whatever setValue last put
// there, or an empty text before that.
QString MetricCard::value() const
{
    return m_value->text();
}

void MetricCard::setValue(const QString &value)
{
    m_value->setText(value);
    m_value->setAccessibleName(value);
}

void MetricCard::changeEvent(QEvent *event)
{
    HoverCard::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

// Starts from the card's own font each time, so repeated calls don't add up. Emphasis changes only
// the size of the value here.
void MetricCard::applyStyle()
{
    m_titleLabel->setFont(AppTheme::font(font(), AppTheme::kSubheadline));
    setLabelColor(m_titleLabel, AppTheme::secondaryText());
    m_value->setFont(AppTheme::font(font(), m_emphasis ? AppTheme::kTitle2 : AppTheme::kTitle3, QFont::Bold));
    setLabelColor(m_value, AppTheme::text());
}
