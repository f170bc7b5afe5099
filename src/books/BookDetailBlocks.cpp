/*
 * Turns a BookDetail into the widgets of a detail screen and switches that screen between loading,
 * failure and content. BookDetailStates drives it: the host's first show event starts the load,
 * the stateChanged signal leads to follow(), and follow() hands a new detail to the build
 * callback. The metadata functions reduce the detail to text and symbol entries, which MetadataRow
 * sets in a line or a column. Colours are passed as functions, not values, so that labels and
 * paragraphs can ask again when the palette changes.
 */
#include "books/BookDetailBlocks.h"

#include "books/BookDetailLoad.h"
#include "books/CoverViews.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/PageStates.h"
#include "ui/RemoteImage.h"
#include "ui/RemoteImagePreview.h"
#include "ui/SheetCloseButton.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace BookDetailBlocks {

// Rounds to one decimal and uses the default locale's decimal sign, so 8 becomes "8.0" where the
// sign is a point.
QString ratingText(double rating)
{
    return QLocale().toString(rating, 'f', 1);
}

// An absent text and an empty one both count as none; a text of spaces alone still counts as text.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

QString priceText(const QString &price)
{
    // A price often carries its own currency ("¥28.00", "CNY 45", "28.00元"): the line
    // says "¥" once, before the amount.
    static const QRegularExpression marker(u"^\\s*(?:[¥￥]|CNY|RMB)\\s*"_s,
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression yuan(u"^([0-9][0-9.,]*)\\s*元\\s*$"_s);
    QString amount = price;
    // The leading marker has to go first, because the yuan pattern accepts only a text that starts
    // with a digit. "CNY 28.00元" becomes "28.00元" here, then "28.00" below, and is returned as
    // "¥28.00".
    amount.remove(marker);
    if (const QRegularExpressionMatch plain = yuan.match(amount); plain.hasMatch())
        amount = plain.captured(1);
    return u"¥"_s + amount;
}

namespace {

// Author and publisher are always present, with a placeholder when the value is absent, so both
// metadata lists start with the same two entries. An empty but present string is kept as it is;
// only the date is left out when missing.
QList<MetadataEntry> leadingEntries(const BookDetail &detail)
{
    QList<MetadataEntry> entries;
    entries.append({detail.author.value_or(u"未知作者"_s), u"person"_s});
    entries.append({detail.publisher.value_or(u"未知出版社"_s), u"building.columns"_s});
    if (detail.published)
        entries.append({*detail.published, u"calendar"_s});
    return entries;
}

} // namespace

QList<MetadataEntry> inspectorMetadata(const BookDetail &detail)
{
    QList<MetadataEntry> entries = leadingEntries(detail);
    if (detail.pages)
        entries.append({*detail.pages + u" 页"_s, u"doc.text"_s});
    if (detail.price)
        entries.append({priceText(*detail.price), u"yensign"_s});
    // The third value marks the entry as highlighted, which makes MetadataRow use ratingColor
    // instead of the secondary text colour.
    if (detail.rating)
        entries.append({ratingText(*detail.rating), u"star.fill"_s, true});
    return entries;
}

// Differs from inspectorMetadata in showing the ISBN and leaving out the price. The ISBN is a
// plain string, so emptiness is what marks it as missing.
QList<MetadataEntry> doubanMetadata(const BookDetail &detail)
{
    QList<MetadataEntry> entries = leadingEntries(detail);
    if (!detail.isbn.isEmpty())
        entries.append({u"ISBN "_s + detail.isbn, u"barcode"_s});
    if (detail.pages)
        entries.append({*detail.pages + u" 页"_s, u"doc.text"_s});
    if (detail.rating)
        entries.append({ratingText(*detail.rating), u"star.fill"_s, true});
    return entries;
}

QColor ratingColor()
{
    return AppTheme::adaptive(0xFF9500, 0xFF9F0A);
}

// Appends to the end of the column, so the call order of the caller decides where the title
// stands. The subtitle label is created only when there is text, which avoids an empty line and
// its spacing.
void addTitleLines(QVBoxLayout *column, const BookDetail &detail, QWidget *parent)
{
    auto *title = new ThemedLabel(detail.title, 26, QFont::Bold, AppTheme::text, parent);
    title->setObjectName(u"bookTitle"_s);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    if (hasText(detail.subtitle)) {
        auto *subtitle = new ThemedLabel(*detail.subtitle, AppTheme::kTitle3, QFont::Normal, AppTheme::secondaryText, parent);
        subtitle->setObjectName(u"bookSubtitle"_s);
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
    }
}

} // namespace BookDetailBlocks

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
    // Calls the colour function at once, so it must not be empty: calling an empty std::function
    // throws.
    applyTheme();
}

// The base class handles the event first, then the label puts its own colour back over whatever
// palette has just arrived.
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
    // setPalette raises a PaletteChange, which leads back here through changeEvent. The comparison
    // lets that second pass end without setting the palette again.
    if (colours.color(QPalette::WindowText) != color) {
        colours.setColor(QPalette::WindowText, color);
        colours.setColor(QPalette::Text, color);
        setPalette(colours);
    }
    // Starts from the application font, not the label's current one, so repeated calls give the
    // same result instead of building on an earlier change.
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
    // The icon box is two pixels larger than the text size, so a 13 pixel text gets a 15 pixel
    // symbol. applySymbol reads this width, so it must be fixed before that call.
    m_icon->setFixedSize(pixelSize + 2, pixelSize + 2);
    m_label = new ThemedLabel(text, pixelSize, weight, m_color, this);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    applySymbol();
}

QString SymbolLabel::text() const
{
    return m_label->text();
}

// Only the symbol is redrawn here; the text is a ThemedLabel and follows the palette through its
// own changeEvent.
void SymbolLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applySymbol();
}

// Gives the symbol a colour apart from the text. Passing an empty function makes it follow the
// text colour again.
void SymbolLabel::setSymbolColor(std::function<QColor()> color)
{
    m_symbolColor = std::move(color);
    applySymbol();
}

// The colour is drawn into the pixmap, so a theme change needs a new pixmap, not just a new
// palette. The device pixel ratio is passed along for high-density screens.
void SymbolLabel::applySymbol()
{
    const QColor color = m_symbolColor ? m_symbolColor() : m_color();
    m_icon->setPixmap(Symbols::pixmap(m_symbol, m_icon->width(), color, devicePixelRatioF()));
}

// ---- metadata row ---------------------------------------------------------------------

MetadataRow::MetadataRow(const QList<BookDetailBlocks::MetadataEntry> &entries, int pixelSize, QWidget *parent)
    : QWidget(parent)
{
    // The labels are children without a layout: place() sets their geometry by hand, because the
    // choice between line and column depends on the width at hand.
    for (const auto &entry : entries) {
        std::function<QColor()> color = entry.highlighted ? BookDetailBlocks::ratingColor : AppTheme::secondaryText;
        m_labels.append(new SymbolLabel(entry.symbol, entry.text, pixelSize, QFont::Normal, color, this));
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a surrounding layout would not ask heightForWidth, and a row that breaks
    // into a column would get the height of a single line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Turns off the one-line form for good, whatever the width. The size hints change with it, so the
// parent layout is told before the labels are moved.
void MetadataRow::setAlwaysColumn(int spacing)
{
    m_alwaysColumn = true;
    m_columnSpacing = spacing;
    updateGeometry();
    place();
}

// The 14 pixel gap lies between labels only: widths of 60, 80 and 50 give 190 + 2 * 14 = 218. An
// empty row gives 0. The gap must match the one in place(), or the row would break too early or
// run over its edge.
int MetadataRow::lineWidth() const
{
    int total = 0;
    for (const SymbolLabel *label : m_labels)
        total += label->sizeHint().width();
    return total + 14 * std::max<int>(0, m_labels.size() - 1);
}

// The single test for line or column, shared by heightForWidth and place() so that the reserved
// height and the actual placing agree. An exact fit still counts as one line.
bool MetadataRow::fitsOneLine(int width) const
{
    return !m_alwaysColumn && lineWidth() <= width;
}

QSize MetadataRow::sizeHint() const
{
    // The preferred width is that of the full line, so the row breaks only when its surroundings
    // give it less.
    const int width = m_alwaysColumn ? minimumSizeHint().width() : lineWidth();
    return {width, heightForWidth(width)};
}

QSize MetadataRow::minimumSizeHint() const
{
    int width = 0;
    for (const SymbolLabel *label : m_labels)
        width = std::max(width, label->minimumSizeHint().width());
    // The reported width is capped at 160, so one long entry cannot force the whole page wide;
    // place() cuts such a label to the row's width.
    return {std::min(width, 160), heightForWidth(width)};
}

// Both answers are gathered in one pass: three labels 16 high need 16 in a line, or 3 * 16 + 2 * 6
// = 60 in a column with a spacing of 6.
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
            // Centres lower labels on the tallest one: with a tallest of 18, a label 16 high
            // starts at y = 1.
            label->setGeometry(x, (tallest - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + 14;
        } else {
            // A label keeps its preferred width unless the row is narrower, so it never reaches
            // past the right edge.
            label->setGeometry(0, y, std::min(hint.width(), width()), hint.height());
            y += hint.height() + m_columnSpacing;
        }
    }
    // Going from line to column or back changes the needed height, so the parent layout must ask
    // again. Doing this only on a change keeps resizing from setting off endless layout passes.
    if (changed)
        updateGeometry();
}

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
    // With no document margin the text lines up with its neighbours, and the document's height is
    // exactly the height the widget needs.
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyTheme();
    // Plain text: markup in it stays as typed.
    setPlainText(text);
    // Line spacing is a block format, so it can only be merged once the text is there. Setting a
    // new text later would need this step again.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
}

void ParagraphText::applyTheme()
{
    QPalette colours = palette();
    // A transparent base lets the card's tint show through behind the text.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, m_color());
    colours.setColor(QPalette::WindowText, m_color());
    setPalette(colours);
    const QFont themed = AppTheme::font(QApplication::font(), m_pixelSize);
    if (font() != themed)
        setFont(themed);
}

int ParagraphText::heightForWidth(int width) const
{
    // Measures on a copy, because setting the width on the live document would lay out the visible
    // text again for a width that is only being asked about.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    // A negative text width means no wrapping at all in QTextDocument, so the width is kept at 1
    // or more.
    measured->setTextWidth(std::max(1, width));
    return int(std::ceil(measured->size().height()));
}

// Before the first layout the widget's own width says little, so at least 200 is assumed to avoid
// a very tall, narrow estimate.
QSize ParagraphText::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

// Makes the widget as tall as its wrapped text, since it has no scroll bars to reach hidden lines.
// setFixedHeight causes another resizeEvent and so another call; that call finds the height
// already right and stops.
void ParagraphText::fitHeight()
{
    document()->setTextWidth(std::max(1, viewport()->width()));
    const int wanted = int(std::ceil(document()->size().height()));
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
    // Listens to the application's palette only, since applyTheme sets the widget's own palette
    // and would otherwise cause the event it answers. A font change alters the wrapping, hence the
    // new fit.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyTheme();
    } else if (event->type() == QEvent::FontChange) {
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
    // The half-pixel inset keeps the one-pixel border inside the widget: on a card 100 wide the
    // path runs from 0.5 to 99.5, and its stroke covers 0 to 100.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // A thin translucent tint over the window, as a material would look; cells drawn
    // in the background colour stand out on it.
    painter.fillPath(shape, AppTheme::withOpacity(AppTheme::text(), AppTheme::isDark() ? 0.05 : 0.035));
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(shape);
}

// The card belongs to `parent`, but placing it in a layout is left to the caller.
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
    title->setSymbolColor(AppTheme::button);
    return title;
}

// ---- cover ----------------------------------------------------------------------------

CoverFailure::CoverFailure(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(u"book.closed"_s);
}

void CoverFailure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, AppTheme::withOpacity(AppTheme::text(), 0.08));
    const int side = 46;
    // The symbol is centred by hand: in a block of 160 by 220 its 46 pixel square starts at (57,
    // 87).
    painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side),
                       Symbols::pixmap(u"book.closed"_s, side, AppTheme::secondaryText(), devicePixelRatioF()));
}

// The fixed size keeps the layout still while the picture loads. A missing source is passed on as
// an empty string.
CoverBlock::CoverBlock(const std::optional<QString> &source, QSize size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new PreviewableRemoteImage(source.value_or(QString()), this);
    m_image->setToolTip(u"点击预览图片"_s);
    m_image->image()->setCornerRadius(16);
    m_image->image()->setScaling(RemoteImage::Scaling::Fit);
    // Called with the phase of the image to make the widget for it. The empty phase leaves the
    // switch and gets the skeleton, and all but the failure widget take the corner radius as an
    // argument; CoverFailure draws the same 16 itself.
    m_image->image()->setContentBuilder([](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        switch (phase.state) {
        case ImagePhase::State::Success:
            return new CoverPicture(phase.image, false, 16, parent);
        case ImagePhase::State::Failure:
            return new CoverFailure(parent);
        case ImagePhase::State::Empty:
            break;
        }
        return new ImageSkeleton(16, parent);
    });
    layout->addWidget(m_image);
}

// Meant to be called from the host's paintEvent: a parent paints before its children, so the
// shadows end up under the covers. Covers are searched for at any depth and their positions mapped
// to the host; hidden ones are skipped so that no shadow stands alone.
void CoverBlock::paintShadows(QPainter &painter, QWidget *host)
{
    const QColor shadow(0, 0, 0, qRound(0.14 * 255));
    for (CoverBlock *block : host->findChildren<CoverBlock *>()) {
        if (!block->isVisibleTo(host))
            continue;
        const QRect shape(block->mapTo(host, QPoint(0, 0)), block->size());
        SoftShadow::paint(painter, shape, 16, 18, QPointF(0, 8), shadow);
    }
}

// ---- panels ---------------------------------------------------------------------------

FailurePanel::FailurePanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which keeps the panel's content
    // in the middle.
    column->addStretch();
    auto *symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(u"exclamationmark.triangle"_s, 40, AppTheme::secondaryText(), devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(new ThemedLabel(u"详情加载失败"_s, AppTheme::kTitle2, QFont::Bold, AppTheme::text, this), 0,
                      Qt::AlignHCenter);
    m_description = new ThemedLabel(u"未知错误"_s, AppTheme::kBody, QFont::Normal, AppTheme::secondaryText, this);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setMaximumWidth(460);
    column->addWidget(m_description, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    m_retry = new ProminentButton(Symbols::icon(u"arrow.clockwise"_s, AppTheme::background), u"重新加载"_s, this);
    // The panel only passes the click on as a signal; BookDetailStates connects it to the load.
    connect(m_retry, &QPushButton::clicked, this, &FailurePanel::retryRequested);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch();
}

// An absent message brings back the general text, so a message from an earlier failure does not
// stay on screen.
void FailurePanel::setDescription(const std::optional<QString> &text)
{
    m_description->setText(text.value_or(u"未知错误"_s));
}

QString FailurePanel::description() const
{
    return m_description->text();
}

// ---- states and page --------------------------------------------------------------------

BookDetailStates::BookDetailStates(BookDetailLoad *load, const QString &loadingText, bool closeButton,
                                   std::function<void(const BookDetail &)> build, QWidget *host)
    : QStackedWidget(host)
    , m_load(load)
    , m_build(std::move(build))
{
    // The layout is installed on the host, so the host must not have one of its own yet.
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    m_loading = new LoadingPanel(loadingText, this);
    m_failure = new FailurePanel(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Text wrapping depends on the width, and a bar that came and went could change that width and
    // with it the page's height.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addWidget(m_loading);
    addWidget(m_failure);
    addWidget(m_scroll);
    outer->addWidget(this);
    // Made after the stack, so it lies above it.
    if (closeButton)
        m_close = new SheetCloseButton(host);
    host->installEventFilter(this);

    connect(m_failure, &FailurePanel::retryRequested, m_load, &BookDetailLoad::startLoad);
    connect(m_load, &BookDetailLoad::stateChanged, this, &BookDetailStates::follow);
    // Shows the state the load is already in. If it holds a detail, the build callback runs before
    // this constructor returns, so the callback must not rely on a pointer the caller is still
    // assigning.
    follow();
}

bool BookDetailStates::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            placeCloseButton();
        } else if (event->type() == QEvent::Show) {
            placeCloseButton();
            // Loading waits until the host is first shown, and the flag keeps a later hide and
            // show from loading again. The retry button calls startLoad directly and is not held
            // back by it.
            if (!m_loadStarted) {
                m_loadStarted = true;
                m_load->startLoad();
            }
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void BookDetailStates::placeCloseButton()
{
    if (!m_close)
        return;
    // The button is outside the layout, so it is moved on each resize: in a host 800 wide, a
    // button 28 wide lands at x = 756.
    m_close->move(parentWidget()->width() - 16 - m_close->width(), 16);
    m_close->raise();
}

// Loading takes precedence, even over a detail that is already there. When nothing is loading, a
// missing detail means failure.
void BookDetailStates::follow()
{
    if (m_load->isLoading()) {
        setCurrentWidget(m_loading);
    } else if (!m_load->detail()) {
        m_failure->setDescription(m_load->errorMessage());
        setCurrentWidget(m_failure);
    } else {
        // The page is built again only for a detail that differs from the one shown, so a reload
        // with equal data keeps the existing page. The copy is stored first, and the callback gets
        // a reference to that copy rather than to the load's own data.
        if (!m_shown || *m_shown != *m_load->detail()) {
            m_shown = m_load->detail();
            m_build(*m_shown);
        }
        setCurrentWidget(m_scroll);
    }
    if (m_close)
        m_close->raise();
}

// The column has the only stretch factor, so it takes the width up to kMaxWidth; beyond that the
// two side stretches share the rest and keep it centred.
DetailPage::DetailPage(int spacing)
{
    auto *centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    m_column = new QWidget(this);
    m_column->setMaximumWidth(kMaxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_blocks = new QVBoxLayout(m_column);
    m_blocks->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_blocks->setSpacing(spacing);
    centring->addWidget(m_column, 1);
    centring->addStretch();
}

// The page paints the shadows for the covers inside it, as a cover's own painting is clipped to
// its rectangle.
void DetailPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CoverBlock::paintShadows(painter, this);
}
