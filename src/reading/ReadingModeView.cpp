/*
 * Draws the reading window and keeps it in step with AppState's session. The constructor builds a
 * centred column of cover, names, clock, controls, error banner and status line, then
 * sessionChanged fills it. From there two paths update it: readingSessionChanged refreshes
 * everything through sessionChanged, while the timer's tick refreshes only what depends on the
 * time read, and both end in showElapsed. Clicks, the space bar and the banner's retry go out
 * through ReadingCommands, and their effect comes back through the session signal, so no handler
 * changes the display itself.
 */
#include "reading/ReadingModeView.h"

#include "reading/ReadingCommands.h"
#include "reading/ReadingStatusRows.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/RemoteImage.h"
#include "ui/SoftShadow.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kCoverSize{210, 300};
constexpr qreal kCoverRadius = 18;
// Room around the cover for its shadow (radius 22, 10 down).
constexpr QMargins kCoverShadowRoom{24, 14, 24, 34};

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The loaded cover, fitted and centred in the frame.
class CoverImage : public QWidget {
public:
    CoverImage(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
    {
        setObjectName(u"readingCoverImage"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales to the largest size that fits whole: a 400 by 600 image in the 210 by 300 frame
        // becomes 200 by 300, which the next line centres with 5 pixels free at the left and
        // right.
        const QSizeF drawn = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
        // The clip is the outline of the frame, not of the fitted image, so it matches the rounded
        // shape used by the placeholder and the skeleton.
        painter.setClipPath(rounded(QRectF(rect()), kCoverRadius));
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// No cover, or one that failed: a faint rounded card with the closed book.
class CoverPlaceholder : public QWidget {
public:
    explicit CoverPlaceholder(QWidget *parent) : QWidget(parent) { setObjectName(u"readingCoverPlaceholder"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(rounded(QRectF(rect()), kCoverRadius), AppTheme::withOpacity(AppTheme::systemGrey(), 0.14));
        const int side = 48;
        // Requested for the screen's pixel ratio. The source rectangle below is the pixmap's full
        // size in device pixels, mapped onto 48 logical pixels, so the symbol keeps its size on a
        // scaled display.
        const QPixmap symbol =
            Symbols::pixmap(u"book.closed"_s, side, AppTheme::secondaryText(), devicePixelRatioF());
        painter.drawPixmap(QRectF(QRectF(rect()).center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)),
                           symbol, QRectF(symbol.rect()));
    }
};

// The cover with its soft shadow around it.
class CoverFrame : public QWidget {
public:
    explicit CoverFrame(QWidget *parent) : QWidget(parent)
    {
        // The cover plus its margins: 210 + 24 + 24 by 300 + 14 + 34, so 258 by 348. The size is
        // fixed because the cover is placed inside by coordinates.
        setFixedSize(kCoverSize.grownBy(kCoverShadowRoom));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Removing the same margins gives back the cover's rectangle. The shadow is painted by the
        // parent, so the cover, a child widget, lies on top of it.
        SoftShadow::paint(painter, QRectF(rect().marginsRemoved(kCoverShadowRoom)), kCoverRadius, 22, QPointF(0, 10),
                          QColor(0, 0, 0, 41));
    }
};

// The title: at most two lines, each centred.
class CentredTitle : public QWidget {
public:
    explicit CentredTitle(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"readingTitle"_s);
        setFont(AppTheme::font(font(), 26, QFont::Bold));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        // A new text can need another number of lines, so the layout has to ask for the height
        // again; repainting alone would keep the old height.
        updateGeometry();
        update();
    }
    // Height, painting and titleLines all use this one method, so the space reserved matches the
    // lines that are drawn.
    QStringList lines(int width) const { return ClampedLabel::layoutLines(m_text, font(), width, 2); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // An empty title still counts as one line, which keeps the column from collapsing while
        // there is no text.
        return int(std::max<qsizetype>(1, lines(width).size())) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override
    {
        // A short title asks for just its own width. One that would run 900 pixels on a single
        // line asks for 640 and the height of its wrapped lines; the layout then uses
        // heightForWidth for the width it really gives.
        return {std::min(fontMetrics().horizontalAdvance(m_text), 640), heightForWidth(640)};
    }
    QSize minimumSizeHint() const override { return {120, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(AppTheme::text());
        int y = 0;
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter,
                             line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QString m_text;
};

} // namespace

// ---- ReadingClock ------------------------------------------------------------------

ReadingClock::ReadingClock(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"readingClock"_s);
    setFont(AppTheme::font(font(), 64, QFont::DemiBold));
    m_text = u"00:00:00"_s;
}

void ReadingClock::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Only the number of characters matters, whether it grows or shrinks, because digits share one
    // cell width. Going from 00:00:59 to 00:01:00 therefore just repaints, while a ninth character
    // makes the layout measure again.
    const bool wider = text.size() != m_text.size();
    m_text = text;
    if (wider)
        updateGeometry();
    update();
}

int ReadingClock::digitCell() const
{
    int widest = 0;
    // Measured from the current font at each call, so nothing cached can go stale when the font
    // changes.
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        widest = std::max(widest, fontMetrics().horizontalAdvance(digit));
    return widest;
}

int ReadingClock::widthOf(const QString &text) const
{
    const int cell = digitCell();
    int width = 0;
    // 00:00:00 comes to six digit cells plus the natural width of two colons.
    for (QChar c : text)
        width += c.isDigit() ? cell : fontMetrics().horizontalAdvance(c);
    return width;
}

QSize ReadingClock::sizeHint() const
{
    // The 8 extra pixels become 4 on each side, as paintEvent centres the text.
    return {widthOf(m_text) + 8, fontMetrics().height()};
}

void ReadingClock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(AppTheme::text());
    const int cell = digitCell();
    int x = (width() - widthOf(m_text)) / 2;
    for (QChar c : m_text) {
        // Must be the same rule as in widthOf, or the text would no longer be centred. Each
        // character is centred in its own cell, so a narrow 1 does not shift its neighbours.
        const int w = c.isDigit() ? cell : fontMetrics().horizontalAdvance(c);
        painter.drawText(QRect(x, 0, w, height()), Qt::AlignCenter, QString(c));
        x += w;
    }
}

// ---- ReadingButton -----------------------------------------------------------------

ReadingButton::ReadingButton(const QString &title, const QString &symbol, bool prominent, QWidget *parent)
    : QAbstractButton(parent), m_prominent(prominent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(font(), 15, QFont::Medium));
    setContent(title, symbol);
}

void ReadingButton::setContent(const QString &title, const QString &symbol)
{
    m_symbol = symbol;
    setText(title);
    // The hint depends on the title's width, so the layout must ask again after a change.
    updateGeometry();
    update();
}

QSize ReadingButton::sizeHint() const
{
    // Title, 18 for the symbol, 8 for the gap and 22 of padding at each end: a title 60 pixels
    // wide gives 130. paintEvent uses the same 18 and 8, so change them together.
    return {fontMetrics().horizontalAdvance(text()) + 18 + 8 + 2 * 22, 40};
}

void ReadingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    QColor fill = m_prominent ? AppTheme::button() : AppTheme::withOpacity(AppTheme::systemGrey(), 0.16);
    QColor ink = m_prominent ? AppTheme::background() : AppTheme::text();
    if (isDown())
        fill = fill.darker(115);
    if (!on) {
        // Multiplies the alpha the fill already has. The plain fill, at 0.16, is asked for at
        // 0.064; a bare 0.4 would make a disabled plain button stronger than an enabled one.
        fill = AppTheme::withOpacity(fill, fill.alphaF() * 0.4);
        ink = AppTheme::withOpacity(m_prominent ? ink : AppTheme::secondaryText(), 0.7);
    }
    painter.fillPath(rounded(QRectF(rect()), 10), fill);
    const int iconSide = 18;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = iconSide + 8 + textWidth;
    // Symbol, gap and title are centred as one group, so extra width from the layout is split
    // between both sides.
    int x = (width() - total) / 2;
    const QPixmap icon = Symbols::pixmap(m_symbol, iconSide, ink, devicePixelRatioF());
    painter.drawPixmap(QRectF(x, (height() - iconSide) / 2.0, iconSide, iconSide), icon, QRectF(icon.rect()));
    painter.setPen(ink);
    painter.drawText(QRect(x + iconSide + 8, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- ReadingModeView ---------------------------------------------------------------

ReadingModeView::ReadingModeView(AppState *appState, QWidget *parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(u"readingModeView"_s);
    // paintEvent fills the whole area with the theme's background, also when the content is
    // hidden.
    setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    m_content = new QWidget(this);
    m_content->setObjectName(u"readingContent"_s);
    outer->addWidget(m_content);

    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(28);
    // This spacer and its twin at the end take up the spare height, which keeps the column
    // vertically centred in a tall window.
    stack->addSpacerItem(new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *coverFrame = new CoverFrame(m_content);
    // The frame has no layout, so the cover is placed by hand below, at 24, 14. That leaves the
    // margins around it free for the shadow.
    m_cover = new RemoteImage(QString(), coverFrame);
    m_cover->setObjectName(u"readingCover"_s);
    m_cover->setGeometry(QRect(QPoint(kCoverShadowRoom.left(), kCoverShadowRoom.top()), kCoverSize));
    m_cover->setCornerRadius(kCoverRadius);
    // Any phase that is neither success nor failure shows the skeleton. All three widgets use the
    // same corner radius, so the outline stays put as the phases change.
    m_cover->setContentBuilder([](const ImagePhase &phase, QWidget *host) -> QWidget * {
        if (phase.isSuccess())
            return new CoverImage(phase.image, host);
        if (phase.isFailure())
            return new CoverPlaceholder(host);
        return new ImageSkeleton(kCoverRadius, host);
    });
    // The shadow room overlaps the spacing around it.
    stack->addWidget(coverFrame, 0, Qt::AlignHCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(7);
    auto *title = new CentredTitle(m_content);
    // Held as a plain QWidget because CentredTitle exists only in this source file. The
    // static_casts further down rely on m_title pointing to nothing else.
    m_title = title;
    names->addWidget(title);
    m_author = makePlainLabel(QString(), m_content);
    m_author->setObjectName(u"readingAuthor"_s);
    m_author->setFont(AppTheme::font(font(), AppTheme::kTitle3));
    m_author->setAlignment(Qt::AlignHCenter);
    names->addWidget(m_author);
    stack->addLayout(names);

    m_clock = new ReadingClock(m_content);
    stack->addWidget(m_clock, 0, Qt::AlignHCenter);

    // Two pages share one place: the buttons, and the spinner shown during a save. Height and
    // width are fixed below, so switching pages does not move the rest of the column.
    m_controls = new QStackedWidget(m_content);
    m_controls->setObjectName(u"readingControls"_s);
    m_buttonRow = new QWidget(m_controls);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_pause = new ReadingButton(u"暂停"_s, u"pause.fill"_s, false, m_buttonRow);
    m_pause->setObjectName(u"pauseButton"_s);
    m_finish = new ReadingButton(u"结束"_s, u"stop.fill"_s, true, m_buttonRow);
    m_finish->setObjectName(u"finishButton"_s);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_finish);
    m_savingRow = new QWidget(m_controls);
    m_savingRow->setObjectName(u"savingRow"_s);
    auto *saving = new QHBoxLayout(m_savingRow);
    saving->setContentsMargins(18, 0, 18, 0);
    saving->setSpacing(10);
    saving->addWidget(new Spinner(16, m_savingRow));
    auto *savingText = makePlainLabel(u"正在保存…"_s, m_savingRow);
    savingText->setFont(AppTheme::font(font(), AppTheme::kHeadline, QFont::DemiBold));
    saving->addWidget(savingText);
    m_controls->addWidget(m_buttonRow);
    m_controls->addWidget(m_savingRow);
    m_controls->setFixedHeight(40);
    m_controls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Measured once, with the first titles, so the 40 pixels are slack for later ones. A button
    // row of 180 would give 220 and is raised to 240; one of 230 gives 270.
    m_controls->setFixedWidth(std::max(m_buttonRow->sizeHint().width() + 40, 240));
    stack->addWidget(m_controls, 0, Qt::AlignHCenter);

    // The retry is the same call as the finish button, so a second attempt takes the same path as
    // the first.
    m_error = new ErrorBanner(QString(), u"重试保存"_s, [this] { finish(); }, m_content);
    m_error->setObjectName(u"readingError"_s);
    m_error->setMaximumWidth(520);
    // Keeps the banner's button out of the focus order like the other two, which the shortcut
    // below depends on. The banner may have no such button, hence the check.
    if (m_error->actionButton())
        m_error->actionButton()->setFocusPolicy(Qt::NoFocus);
    stack->addWidget(m_error, 0, Qt::AlignHCenter);

    m_status = makePlainLabel(QString(), m_content);
    m_status->setObjectName(u"readingStatus"_s);
    m_status->setFont(AppTheme::font(font(), AppTheme::kCallout + 1));
    m_status->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_status);
    stack->addSpacerItem(new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));

    connect(m_pause, &QAbstractButton::clicked, this, &ReadingModeView::togglePause);
    connect(m_finish, &QAbstractButton::clicked, this, &ReadingModeView::finish);

    // Space pauses and continues wherever the focus is in the window; no button takes
    // the focus, so it never presses "结束".
    m_space = new QShortcut(QKeySequence(Qt::Key_Space), this, this, &ReadingModeView::togglePause,
                            Qt::WindowShortcut);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ReadingModeView::tick);

    // Needs m_author and m_status, so it comes after the widgets are built.
    applyColors();
    if (m_appState)
        connect(m_appState, &AppState::readingSessionChanged, this, &ReadingModeView::sessionChanged);
    // Shows a session that already exists when the view opens, for which no signal would come. It
    // also runs with a null AppState, where it hides the content. It touches nearly every widget
    // and the timer, so it must stay last.
    sessionChanged();
}

ReadingModeView::~ReadingModeView() = default;

QWidget *ReadingModeView::content() const
{
    return m_content;
}

QString ReadingModeView::titleText() const
{
    return static_cast<CentredTitle *>(m_title)->text();
}

QStringList ReadingModeView::titleLines() const
{
    auto *title = static_cast<CentredTitle *>(m_title);
    return title->lines(title->width());
}

QString ReadingModeView::authorText() const
{
    return m_author->text();
}

void ReadingModeView::applyColors()
{
    setLabelColor(m_author, AppTheme::secondaryText());
    setLabelColor(m_status, AppTheme::secondaryText());
}

void ReadingModeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void ReadingModeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::background());
}

void ReadingModeView::sessionChanged()
{
    // A copy, so the values used below stay the same until the method returns.
    const std::optional<ReadingSession> session = m_appState ? m_appState->readingSession() : std::nullopt;
    m_content->setVisible(session.has_value());
    if (!session) {
        m_timer->stop();
        return;
    }
    // Calling start on a running timer would begin its second anew, and frequent session changes
    // could then hold back the next tick.
    if (!m_timer->isActive())
        m_timer->start();

    const QString source = session->book.cover.value_or(QString());
    // m_coverSource starts without a value, which differs even from an empty string, so the first
    // session always sets a source. After that, pausing or saving the same book leaves the cover
    // alone instead of setting it again.
    if (source != m_coverSource) {
        m_coverSource = source;
        m_cover->setSource(source);
    }
    const ReadingStatusRows rows = ReadingStatusRows::of(*session, m_appState->now());
    static_cast<CentredTitle *>(m_title)->setText(rows.title);
    m_author->setText(rows.author);

    m_error->setVisible(session->errorMessage.has_value());
    if (session->errorMessage)
        m_error->setMessage(*session->errorMessage);

    // Saving is tested first, so its text wins whatever isRunning says.
    if (session->isSaving)
        m_status->setText(u"正在保存本次阅读时间…"_s);
    else if (session->isRunning())
        m_status->setText(u"阅读进行中，可以暂停或直接结束并保存"_s);
    else
        m_status->setText(u"计时已暂停，可以继续阅读或结束并保存"_s);

    // The titles here are the window's own short ones; only the symbol comes from the shared rows.
    m_pause->setContent(session->isRunning() ? u"暂停"_s : u"继续"_s, rows.pauseSymbol);
    m_controls->setCurrentWidget(session->isSaving ? m_savingRow : m_buttonRow);
    // Updates the clock at once instead of waiting up to a second for the next tick.
    showElapsed(rows);
}

void ReadingModeView::tick()
{
    // Without a session there are no rows and the last time stays in the hidden clock. Title,
    // cover and status are left out because they change only with the session signal.
    if (const std::optional<ReadingStatusRows> rows = ReadingStatusRows::current(m_appState))
        showElapsed(*rows);
}

void ReadingModeView::showElapsed(const ReadingStatusRows &rows)
{
    m_clock->setText(rows.time);
    // Set on every tick too, because whether the session can be finished may change with the time
    // read and not only with a session change.
    m_finish->setEnabled(rows.finishEnabled);
}

void ReadingModeView::togglePause()
{
    ReadingCommands::togglePause(m_appState);
}

void ReadingModeView::finish()
{
    ReadingCommands::finish(m_appState);
}
