/*
 * Builds a titled card: a header with icon and heading, a thin divider and the content widget
 * below. Fonts, colours and the icon's pixmap are set apart from the layout in applyStyle(), which
 * runs once at construction and again when the palette or font changes.
 */
#include "reading/StatisticsSection.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 16;
constexpr int kPadding = 18;

} // namespace

StatisticsSection::StatisticsSection(const QString &title, const QString &symbol, QWidget *content, QWidget *parent)
    : HoverCard(kRadius, kPadding, parent), m_title(title), m_symbol(symbol), m_icon(new QLabel(this)),
      m_heading(makePlainLabel(title, this)), m_divider(new QWidget(this)), m_content(content)
{
    setObjectName(QStringLiteral("statisticsSection"));
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(m_icon);
    header->addWidget(m_heading);
    header->addStretch(1);
    column->addLayout(header);
    m_divider->setFixedHeight(1);
    // A plain QWidget paints no background of its own; this makes the divider's Window colour
    // visible.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);
    // The card takes over the content, which must not be null, and deletes it with its other
    // children.
    content->setParent(this);
    column->addWidget(content);
    applyStyle();
}

void StatisticsSection::changeEvent(QEvent *event)
{
    HoverCard::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

void StatisticsSection::applyStyle()
{
    const QFont headline = AppTheme::font(font(), AppTheme::kHeadline, QFont::DemiBold);
    m_heading->setFont(headline);
    setLabelColor(m_heading, AppTheme::text());
    // The icon is as high as a heading line, so it grows with the font.
    const int side = QFontMetrics(headline).height();
    m_icon->setPixmap(Symbols::pixmap(m_symbol, side, AppTheme::text(), devicePixelRatioF()));
    QPalette palette = m_divider->palette();
    palette.setColor(QPalette::Window, AppTheme::separator());
    m_divider->setPalette(palette);
}
