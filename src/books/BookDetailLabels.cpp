/*
 * Builds the text lines of the detail screens: labels that follow the theme, a symbol beside a
 * text, and a row of such pairs that becomes a column when it is too narrow. The labels keep a
 * function for their colour, not a colour, and call it again when the palette changes. MetadataRow
 * has no layout of its own: its size hints tell the parent what it needs and place() sets the
 * geometry. Both rest on fitsOneLine() and the same gaps, so a change to one must be made in the
 * other.
 */
#include "books/BookDetailLabels.h"

#include "ui/AppTheme.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// ---- labels ---------------------------------------------------------------------------

ThemedLabel::ThemedLabel(const QString &text, int pixelSize, QFont::Weight weight, std::function<QColor()> color,
                         QWidget *parent)
    : QLabel(parent)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_color(std::move(color))
{
    // Texts from outside are shown as typed.
    setTextFormat(Qt::PlainText);
    setText(text);
    applyTheme();
}

void ThemedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

void ThemedLabel::applyTheme()
{
    const QColor color = m_color();
    QPalette colours = palette();
    // setPalette sends a PaletteChange, which comes back here through changeEvent. Setting only a
    // colour that differs ends that loop on the second pass.
    if (colours.color(QPalette::WindowText) != color) {
        colours.setColor(QPalette::WindowText, color);
        colours.setColor(QPalette::Text, color);
        setPalette(colours);
    }
    // Starts from the application's font, not the label's own, so repeated calls do not build on
    // an earlier result.
    const QFont themed = AppTheme::font(QApplication::font(), m_pixelSize, m_weight);
    if (font() != themed)
        setFont(themed);
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, int pixelSize, QFont::Weight weight,
                         std::function<QColor()> color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(std::move(color))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_icon = new QLabel(this);
    // Must be set before applySymbol(), which takes the pixmap's size from the icon's width. A
    // pixel size of 13 gives a square of 15.
    m_icon->setFixedSize(pixelSize + 2, pixelSize + 2);
    // Takes m_color because the parameter `color` was moved from in the initialiser list.
    m_label = new ThemedLabel(text, pixelSize, weight, m_color, this);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    applySymbol();
}

QString SymbolLabel::text() const
{
    return m_label->text();
}

// Only the icon is redone here: it is a finished pixmap that cannot recolour itself, while m_label
// handles its own palette change.
void SymbolLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applySymbol();
}

void SymbolLabel::setSymbolColor(std::function<QColor()> color)
{
    m_symbolColor = std::move(color);
    applySymbol();
}

void SymbolLabel::applySymbol()
{
    const QColor color = m_symbolColor ? m_symbolColor() : m_color();
    m_icon->setPixmap(Symbols::pixmap(m_symbol, m_icon->width(), color, devicePixelRatioF()));
}

// ---- metadata row ---------------------------------------------------------------------

MetadataRow::MetadataRow(const QList<BookDetailBlocks::MetadataEntry> &entries, int pixelSize, QWidget *parent)
    : QWidget(parent)
{
    for (const auto &entry : entries) {
        std::function<QColor()> color = entry.highlighted ? BookDetailBlocks::ratingColor : AppTheme::secondaryText;
        m_labels.append(new SymbolLabel(entry.symbol, entry.text, pixelSize, QFont::Normal, color, this));
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MetadataRow::setAlwaysColumn(int spacing)
{
    m_alwaysColumn = true;
    m_columnSpacing = spacing;
    // The parent layout has to ask for the new height, and place() moves the labels at once
    // because a resize need not follow.
    updateGeometry();
    place();
}

int MetadataRow::lineWidth() const
{
    int total = 0;
    for (const SymbolLabel *label : m_labels)
        total += label->sizeHint().width();
    // The gaps of 14 lie between labels only: widths of 60, 80 and 40 give 180 + 28 = 208. The max
    // keeps an empty row at 0 instead of -14.
    return total + 14 * std::max<int>(0, m_labels.size() - 1);
}

bool MetadataRow::fitsOneLine(int width) const
{
    // An exact fit counts as fitting, so a row given the width from its own sizeHint() stays on
    // one line.
    return !m_alwaysColumn && lineWidth() <= width;
}

QSize MetadataRow::sizeHint() const
{
    const int width = m_alwaysColumn ? minimumSizeHint().width() : lineWidth();
    return {width, heightForWidth(width)};
}

QSize MetadataRow::minimumSizeHint() const
{
    int width = 0;
    for (const SymbolLabel *label : m_labels)
        width = std::max(width, label->minimumSizeHint().width());
    // The width asked for stops at 160, so a long text does not demand more: minimum widths of 90
    // and 200 give 160.
    return {std::min(width, 160), heightForWidth(width)};
}

int MetadataRow::heightForWidth(int width) const
{
    int tallest = 0;
    int column = 0;
    for (const SymbolLabel *label : m_labels) {
        tallest = std::max(tallest, label->sizeHint().height());
        column += label->sizeHint().height();
    }
    if (fitsOneLine(width))
        return tallest;
    // Three labels 18 high need 18 on one line, but 54 + 2 * 7 = 68 in a column with the default
    // spacing.
    return column + m_columnSpacing * std::max<int>(0, m_labels.size() - 1);
}

void MetadataRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MetadataRow::place()
{
    const bool oneLine = fitsOneLine(width());
    const bool changed = oneLine != m_oneLine;
    m_oneLine = oneLine;
    int tallest = 0;
    for (const SymbolLabel *label : m_labels)
        tallest = std::max(tallest, label->sizeHint().height());
    int x = 0;
    int y = 0;
    for (SymbolLabel *label : m_labels) {
        const QSize hint = label->sizeHint();
        if (oneLine) {
            // Labels of different heights are centred on the tallest: beside one of 22, a label 18
            // high starts at y = 2.
            label->setGeometry(x, (tallest - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + 14;
        } else {
            // In a column a label wider than the row is narrowed to it, so it does not reach past
            // the edge.
            label->setGeometry(0, y, std::min(hint.width(), width()), hint.height());
            y += hint.height() + m_columnSpacing;
        }
    }
    // Switching between line and column changes the height the row needs. Asking for a new layout
    // only then keeps ordinary resizes from each causing another one.
    if (changed)
        updateGeometry();
}

// ---- title ----------------------------------------------------------------------------

namespace BookDetailBlocks {

void addTitleLines(QVBoxLayout *column, const BookDetail &detail, QWidget *parent)
{
    auto *title = new ThemedLabel(detail.title, 26, QFont::Bold, AppTheme::text, parent);
    title->setObjectName(u"bookTitle"_s);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    // An empty subtitle counts as none, so it leaves no blank line or extra spacing in the column.
    if (hasText(detail.subtitle)) {
        auto *subtitle = new ThemedLabel(*detail.subtitle, AppTheme::kTitle3, QFont::Normal, AppTheme::secondaryText, parent);
        subtitle->setObjectName(u"bookSubtitle"_s);
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
    }
}
} // namespace BookDetailBlocks
