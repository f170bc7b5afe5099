/*
 * Puts a book detail load on screen as a stack of loading, failure and content views. The load's
 * stateChanged signal leads to follow(), which picks the view from the load's current state; the
 * failure panel's button leads back to startLoad(). The first load waits for the host's Show
 * event, which arrives through an event filter. DetailPage provides the centred column for content
 * blocks and paints the cover shadows behind them.
 */
#include "books/BookDetailStates.h"

#include "books/BookDetailCover.h"
#include "books/BookDetailLoad.h"
#include "books/CoverViews.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/PageStates.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- panels ---------------------------------------------------------------------------

FailurePanel::FailurePanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which holds the group in the
    // vertical middle.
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
    connect(m_retry, &QPushButton::clicked, this, &FailurePanel::retryRequested);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch();
}

void FailurePanel::setDescription(const std::optional<QString> &text)
{
    // Only a missing text gets the fallback; a present but empty one is shown empty.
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
    // The layout is installed on the host, which must not have one already: Qt does not replace an
    // existing layout.
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    m_loading = new LoadingPanel(loadingText, this);
    m_failure = new FailurePanel(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always showing the bar keeps the page's width steady. Otherwise its appearance would narrow
    // the page, rewrap the texts and change the very height that called for it.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addWidget(m_loading);
    addWidget(m_failure);
    addWidget(m_scroll);
    outer->addWidget(this);
    // Made after the stack, so it lies above it.
    if (closeButton)
        m_close = new SheetCloseButton(host);
    // The host's own Show and Resize events drive the first load and the button's position, so
    // they are watched from here without subclassing the host.
    host->installEventFilter(this);

    connect(m_failure, &FailurePanel::retryRequested, m_load, &BookDetailLoad::startLoad);
    connect(m_load, &BookDetailLoad::stateChanged, this, &BookDetailStates::follow);
    // No signal has arrived yet, so the first view is chosen by hand. A new load reports that it
    // is loading even before it starts, which gives the loading panel.
    follow();
}

bool BookDetailStates::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            placeCloseButton();
        } else if (event->type() == QEvent::Show) {
            placeCloseButton();
            // Show comes again each time the host is reopened; the flag keeps later showings from
            // loading again.
            if (!m_loadStarted) {
                m_loadStarted = true;
                m_load->startLoad();
            }
        }
    }
    // The event is only observed: the base class's answer is returned, so the host still handles
    // it.
    return QStackedWidget::eventFilter(watched, event);
}

void BookDetailStates::placeCloseButton()
{
    if (!m_close)
        return;
    // In a host 800 wide, a button 30 wide goes to x = 800 - 16 - 30 = 754.
    m_close->move(parentWidget()->width() - 16 - m_close->width(), 16);
    m_close->raise();
}

void BookDetailStates::follow()
{
    // Loading is tested first, so a reload covers content already shown. The detail is tested
    // before the error: load() keeps the earlier detail when it fails, so a failed reload returns
    // to the content, not to the failure panel.
    if (m_load->isLoading()) {
        setCurrentWidget(m_loading);
    } else if (!m_load->detail()) {
        m_failure->setDescription(m_load->errorMessage());
        setCurrentWidget(m_failure);
    } else {
        if (!m_shown || *m_shown != *m_load->detail()) {
            // Stored before the build, so shownDetail() is already current while m_build runs, and
            // the builder gets a reference to this object's own copy.
            m_shown = m_load->detail();
            m_build(*m_shown);
        }
        setCurrentWidget(m_scroll);
    }
    if (m_close)
        m_close->raise();
}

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
    // Only the column has a stretch factor, so it takes the width up to its maximum and the side
    // stretches share the rest: a page 1400 wide leaves 160 on either side.
    centring->addWidget(m_column, 1);
    centring->addStretch();
}

void DetailPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so the shadows end up beneath the covers and the other
    // blocks.
    CoverBlock::paintShadows(painter, this);
}
