/*
 * Builds the text cards of a detail screen: a tinted, rounded DetailCard holding a symbol title
 * and a selectable paragraph. ParagraphText sizes itself to its wrapped text instead of scrolling,
 * so a change of width or font leads to fitHeight(), which sets a new fixed height. The card's
 * layout then follows that height, and wheel events go on to whatever surrounds the paragraph.
 */
#include "books/BookDetailCards.h"

#include "ui/AppTheme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

// ---- paragraph ------------------------------------------------------------------------

ParagraphText::ParagraphText(const QString &text, int pixelSize, std::function<QColor()> color, QWidget *parent)
    : QTextEdit(parent)
    , m_text(text)
    , m_pixelSize(pixelSize)
    , m_color(std::move(color))
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Announces that the height depends on the width; the Fixed policy keeps layouts from
    // stretching the paragraph beyond its text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyTheme();
    // Plain text: markup in it stays as typed.
    setPlainText(text);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
    // Adds 5 pixels between lines in the blocks that exist now, which is why it comes after
    // setPlainText.
    all.mergeBlockFormat(spacing);
}

void ParagraphText::applyTheme()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, m_color());
    colours.setColor(QPalette::WindowText, m_color());
    setPalette(colours);
    // Built from the application font each time, so a second call with nothing changed leaves the
    // font alone.
    const QFont themed = AppTheme::font(QApplication::font(), m_pixelSize);
    if (font() != themed)
        setFont(themed);
}

int ParagraphText::heightForWidth(int width) const
{
    // The copy takes the trial width, which leaves the layout on screen untouched while a parent
    // layout tries out sizes.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setTextWidth(std::max(1, width));
    // Rounded up, because a height of 41.2 cut to 41 would clip the last line.
    return int(std::ceil(measured->size().height()));
}

QSize ParagraphText::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

void ParagraphText::fitHeight()
{
    document()->setTextWidth(std::max(1, viewport()->width()));
    const int wanted = int(std::ceil(document()->size().height()));
    // Ends the cycle of resizeEvent and setFixedHeight: once the height equals the wanted one,
    // nothing more is set.
    if (height() != wanted) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

void ParagraphText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void ParagraphText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyTheme();
    } else if (event->type() == QEvent::FontChange) {
        // applyTheme may change the font and so arrive here too, which refits the height after a
        // theme change without an extra call.
        fitHeight();
    }
}

void ParagraphText::wheelEvent(QWheelEvent *event)
{
    // Never scrolls itself: the page around it does.
    event->ignore();
}

// ---- cards ----------------------------------------------------------------------------

DetailCard::DetailCard(QWidget *parent) : QWidget(parent)
{
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(16, 16, 16, 16);
    m_content->setSpacing(10);
}

void DetailCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Insets the outline by half the pen's width, so the border is not cut off at the widget's
    // edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // A thin translucent tint over the window, as a material would look; cells drawn
    // in the background colour stand out on it.
    painter.fillPath(shape, AppTheme::withOpacity(AppTheme::text(), AppTheme::isDark() ? 0.05 : 0.035));
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(shape);
}

// Returns a card owned by `parent` and not yet in any layout. The paragraph is shown even when the
// text is empty, so a caller that wants no empty card has to check first.
DetailCard *makeInfoSection(const QString &title, const QString &symbol, const QString &text, QWidget *parent)
{
    auto *card = new DetailCard(parent);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->content()->addWidget(new SymbolLabel(symbol, title, AppTheme::kHeadline, QFont::DemiBold, AppTheme::text, card));
    auto *body = new ParagraphText(text, AppTheme::kBody, AppTheme::text, card);
    body->setObjectName(u"sectionText"_s);
    card->content()->addWidget(body);
    return card;
}

SymbolLabel *makeCatalogTitle(const QString &text, QWidget *parent)
{
    auto *title = new SymbolLabel(u"list.bullet.rectangle"_s, text, AppTheme::kHeadline, QFont::DemiBold, AppTheme::text,
                                  parent);
    // Only the symbol takes the button colour; the title keeps the text colour given above.
    title->setSymbolColor(AppTheme::button);
    return title;
}
