/*
 * Turns typing into search requests and draws the hits and the error text. The field reports edits
 * and submits through signals and runs no search itself; a row likewise only reports a click. The
 * row and the panel read their frame colours from the theme at each paint, but their labels and
 * the icon store theirs, so changeEvent() sets those again when the palette changes.
 */
#include "authors/AuthorSearchWidgets.h"

#include "ui/AppTheme.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/RemoteImage.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAvatarSide = 50;
// Shared by the picture, the skeleton and the monogram, so the tile keeps its outline while the
// image loads.
constexpr qreal kAvatarRadius = 12;
// Used for both drawing the row and testing clicks, so the clickable shape matches the visible
// one.
constexpr qreal kRowRadius = 14;
constexpr qreal kPanelRadius = 14;

// A loaded avatar, filling its square (cropped), clipped to the rounded tile.
class FilledPicture : public QWidget {
public:
    FilledPicture(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kAvatarRadius, kAvatarRadius);
        painter.setClipPath(clip);
        // Scales until the square is covered, then centres the overhang. A 100x200 image in a
        // 50x50 tile becomes 50x100 with its top at (50 - 100) / 2 = -25, so the clip cuts 25 from
        // the top and 25 from the bottom.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The name's first character on the accent at 12 %.
class MonogramTile : public QWidget {
public:
    MonogramTile(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        setObjectName(u"monogram"_s);
        // The letter is only painted, so assistive tools can read it only through this name.
        setAccessibleName(m_text);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // No pen while the tile is filled, or it would get an outline; the text needs the pen set
        // again below.
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::button(), 0.12));
        painter.drawRoundedRect(QRectF(rect()), kAvatarRadius, kAvatarRadius);
        painter.setPen(AppTheme::button());
        painter.setFont(AppTheme::font(font(), AppTheme::kHeadline, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// ---- AuthorSearchField ------------------------------------------------------------------

AuthorSearchField::AuthorSearchField(const QString &prompt, QWidget *parent) : QLineEdit(parent)
{
    setObjectName(u"authorSearchField"_s);
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
    setClearButtonEnabled(true);
    setFixedWidth(kWidth);
    // Each further edit restarts the timer, so only the last one counts: with the default 500 ms,
    // edits at 0, 200 and 400 ms submit once, at 900 ms.
    m_pause.setSingleShot(true);
    m_pause.setInterval(kDefaultPause);
    connect(&m_pause, &QTimer::timeout, this, &AuthorSearchField::submitNow);
    // textEdited comes from the user's edits and not from setText(), so setBoundText() never
    // starts the pause.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        Q_EMIT textWritten(text);
        // The clear button edits to nothing: that submits at once, like Return.
        if (text.isEmpty())
            submitNow();
        else
            m_pause.start();
    });
    connect(this, &QLineEdit::returnPressed, this, &AuthorSearchField::submitNow);
}

// The window calls this on every state change, also as an answer to the user's own typing, when
// the text is already equal. An unconditional setText() would move the cursor to the end after
// each key.
void AuthorSearchField::setBoundText(const QString &text)
{
    if (this->text() != text)
        setText(text);
}

void AuthorSearchField::submitNow()
{
    // Without the stop, Return pressed 200 ms after the last edit would be followed by a second
    // submit 300 ms later.
    m_pause.stop();
    // The text goes out before the submit, because the search reads the stored query and not the
    // field.
    Q_EMIT textWritten(text());
    Q_EMIT submitted();
}

// ---- AuthorSearchResultRow --------------------------------------------------------------

AuthorSearchResultRow::AuthorSearchResultRow(const DoubanAuthorSearchResult &result, bool isSelected,
                                             QWidget *parent)
    : QWidget(parent), m_result(result), m_isSelected(isSelected)
{
    setObjectName(u"authorSearchResultRow"_s);
    setAccessibleName(result.author.name);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    const std::optional<QString> avatar = result.author.avatarURL;
    m_avatar = new RemoteImage(avatar.value_or(QString()), this);
    m_avatar->setFixedSize(kAvatarSide, kAvatarSide);
    const QString letter = monogram(result.author.name);
    const bool hasSource = avatar.has_value();
    // The builder runs again as the image's phase changes, so it holds its own copies of the
    // letter and the flag. Success gives the picture, and waiting on a URL gives the skeleton. A
    // failure, or no URL at all, gives the monogram, since there is nothing to wait for.
    m_avatar->setContentBuilder([letter, hasSource](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        if (phase.isSuccess())
            return new FilledPicture(phase.image, parent);
        if (phase.isEmpty() && hasSource)
            return new ImageSkeleton(kAvatarRadius, parent);
        return new MonogramTile(letter, parent);
    });
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    m_name = makePlainLabel(result.author.name, this);
    m_name->setObjectName(u"name"_s);
    m_name->setFont(AppTheme::font(font(), AppTheme::kHeadline, QFont::DemiBold));
    // Ignored lets the label become narrower than its text, so a long name cannot force the row
    // wider.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_name);
    // A missing and an empty text are treated alike: no label is made and the pointer stays null,
    // which applyColors() tests for.
    if (result.subtitle && !result.subtitle->isEmpty()) {
        m_subtitle = makePlainLabel(*result.subtitle, this);
        m_subtitle->setObjectName(u"subtitle"_s);
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(AppTheme::font(font(), AppTheme::kSubheadline));
        // Room for two lines plus 2 pixels; a line spacing of 16 gives 34. The font must be set
        // first, because the metrics come from it.
        m_subtitle->setMaximumHeight(m_subtitle->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(m_subtitle);
    }
    if (result.typeName && !result.typeName->isEmpty()) {
        m_type = makePlainLabel(*result.typeName, this);
        m_type->setObjectName(u"typeName"_s);
        m_type->setWordWrap(true);
        m_type->setFont(AppTheme::font(font(), AppTheme::kCaption));
        column->addWidget(m_type);
    }
    row->addLayout(column, 1);
    applyColors();
}

QString AuthorSearchResultRow::monogram(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // Counts a whole grapheme, not one UTF-16 unit: an "e" followed by a combining accent has its
    // first boundary at 2, so both units are kept. Cutting after one unit could also split a
    // surrogate pair.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? name.left(end) : name.left(1);
}

QColor AuthorSearchResultRow::edgeColor(bool isSelected)
{
    return isSelected ? AppTheme::withOpacity(AppTheme::button(), 0.65) : AppTheme::border();
}

void AuthorSearchResultRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1 wide pen is centred on the path, so half of it needs room inside. At width 200 the
    // path runs from 0.5 to 199.5 and the stroke fills the outermost pixels exactly.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edgeColor(m_isSelected), 1));
    painter.setBrush(AppTheme::withOpacity(AppTheme::background(), 0.7));
    painter.drawRoundedRect(frame, kRowRadius, kRowRadius);
}

void AuthorSearchResultRow::mouseReleaseEvent(QMouseEvent *event)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    // The release position decides: letting go outside the row, or in a corner beyond the curve,
    // is no click.
    if (event->button() == Qt::LeftButton && shape.contains(event->position()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void AuthorSearchResultRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void AuthorSearchResultRow::applyColors()
{
    setLabelColor(m_name, AppTheme::text());
    if (m_subtitle)
        setLabelColor(m_subtitle, AppTheme::secondaryText());
    if (m_type)
        setLabelColor(m_type, AppTheme::secondaryText());
}

// ---- SearchErrorPanel -------------------------------------------------------------------

SearchErrorPanel::SearchErrorPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"searchErrorPanel"_s);
    setMaximumWidth(kMaximumWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    m_icon = new QLabel(this);
    // Lowers the icon by 2 pixels against the first line of text.
    m_icon->setContentsMargins(0, 2, 0, 0);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_message = makePlainLabel(QString(), this);
    m_message->setObjectName(u"searchErrorMessage"_s);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the caption size is set over it.
    fixed.setPixelSize(AppTheme::kCaption);
    m_message->setFont(fixed);
    row->addWidget(m_message, 1);
    applyColors();
}

void SearchErrorPanel::setMessage(const QString &message)
{
    // The row's layout sizes the panel: the label asks it to, when the text changes.
    m_message->setText(message);
}

QString SearchErrorPanel::message() const
{
    return m_message->text();
}

void SearchErrorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 wide pen, so the edge is not cut off: at width 400 the path runs from 0.75
    // to 399.25 and the stroke from 0 to 400.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::button(), 0.8), 1.5));
    painter.setBrush(AppTheme::background());
    painter.drawRoundedRect(frame, kPanelRadius, kPanelRadius);
}

void SearchErrorPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SearchErrorPanel::applyColors()
{
    // Drawn for the screen's pixel ratio to stay sharp; its orange is fixed, while the message
    // follows the theme.
    m_icon->setPixmap(Symbols::pixmap(u"exclamationmark.triangle.fill"_s, 14, QColor(0xFF, 0x95, 0x00),
                                      devicePixelRatioF()));
    setLabelColor(m_message, AppTheme::text());
}
