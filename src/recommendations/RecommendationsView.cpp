/*
 * Shows the store's snapshot as a scrolling page with a book grid, an event grid and an article
 * column, or a loading or failure panel while there is none. Showing the page or pressing refresh
 * starts a load in the store, and the store's signals bring the outcome back. rebuildSections then
 * makes the whole column anew from the snapshot, and updateState picks the panel, the veil and the
 * toolbar state. Two tokens, one for loads on showing and one for refreshes, end those loads when
 * the page is hidden or destroyed.
 */
#include "recommendations/RecommendationsView.h"

#include "core/Async.h"
#include "recommendations/CardGrid.h"
#include "recommendations/RecommendationCard.h"
#include "recommendations/RecommendationsStore.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/OutsideText.h"
#include "ui/PageStates.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"
#include "ui/TextPopover.h"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCallout = AppTheme::kBody - 1;
constexpr int kSubheadline = AppTheme::kBody - 2;

QFont fontOf(const QWidget *widget, int size, QFont::Weight weight = QFont::Normal)
{
    return AppTheme::font(widget->font(), size, weight);
}

QLabel *symbolLabel(const QString &name, int side, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is made for the parent's pixel ratio so that it stays sharp on a dense screen;
    // without a parent the ratio is 1.
    label->setPixmap(Symbols::pixmap(name, side, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(side, side);
    return label;
}

// A label row: symbol and text in one colour and font.
QWidget *labelRow(const QString &symbol, const QString &text, const QFont &font, const QColor &color, int side,
                  QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, side, color, row), 0, Qt::AlignVCenter);
    QLabel *label = makePlainLabel(text, row);
    label->setFont(font);
    setLabelColor(label, color);
    // The label takes the remaining width, and wrapping lets a long text grow downwards instead of
    // widening the page.
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

ClampedLabel *clamped(const QString &text, int lines, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new ClampedLabel(text, lines, parent);
    label->setFont(font);
    label->setColor(color);
    return label;
}

// The picture of a loaded phase, fitted inside or filling the frame, on the window
// background.
class PictureView final : public QWidget {
public:
    PictureView(QImage image, bool fit, QWidget *parent) : QWidget(parent), m_image(std::move(image)), m_fit(fit) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        // A picture of 100 by 200 in a frame of 170 by 220 is drawn at 110 by 220 when fitted, 30
        // from the left. When filling it becomes 170 by 340 and starts at -60, so the widget's
        // edges cut off its top and bottom.
        const QSizeF drawn =
            QSizeF(m_image.size()).scaled(size(), m_fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                          m_image);
    }

private:
    QImage m_image;
    bool m_fit;
};

// The failed phase: the "photo" symbol on the window background.
class FailedPicture final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        // The symbol is 22 wide at most and shrinks with a smaller frame, so it is never cut.
        const int side = std::min(22, std::min(width(), height()));
        const QPixmap symbol = Symbols::pixmap(u"photo"_s, side, AppTheme::secondaryText(), devicePixelRatioF());
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2, symbol);
    }
};

// Clips its child (a picture) to a rounded rectangle by painting the corners away.
class RoundedFrame final : public QWidget {
public:
    RoundedFrame(QWidget *child, qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        child->setParent(this);
        updateMask();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        updateMask();
    }

private:
    // The mask is a region of whole pixels made from the present size. It has to be made again
    // after a resize, or the frame would stay cut to its old shape. It clips the child as well,
    // whatever that paints.
    void updateMask()
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    qreal m_radius;
};

} // namespace

// ---- RecommendationImage ------------------------------------------------------------------

namespace RecommendationImage {

// The returned function holds copies of both settings, so it may run long after this call. It
// makes a new widget for each phase it is given; a phase that is neither success nor failure gets
// the skeleton, the one widget here that uses the radius.
RemoteImage::ContentBuilder builder(bool fit, qreal cornerRadius)
{
    return [fit, cornerRadius](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        if (phase.isSuccess())
            return new PictureView(phase.image, fit, parent);
        if (phase.isFailure())
            return new FailedPicture(parent);
        return new ImageSkeleton(cornerRadius, parent);
    };
}

RemoteImage *make(const std::optional<QString> &source, bool fit, qreal cornerRadius, QWidget *parent)
{
    auto *image = new RemoteImage(source.value_or(QString()), parent);
    // The same choice goes to the image and to the builder, because PictureView does its own
    // scaling. The two must agree.
    image->setScaling(fit ? RemoteImage::Scaling::Fit : RemoteImage::Scaling::Fill);
    image->setCornerRadius(cornerRadius);
    image->setContentBuilder(builder(fit, cornerRadius));
    return image;
}

} // namespace RecommendationImage

// ---- RecommendationsView ------------------------------------------------------------------

RecommendationsView::RecommendationsView(AppState *appState, RecommendationsStore *store, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_store(store)
{
    setObjectName(u"recommendationsView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The toolbar row comes first because the updateState call at the end of the constructor sets
    // its buttons.
    m_toolbarItems.reset(makeToolbarItems());

    m_main = new QStackedWidget(this);
    m_loadingPanel = makeLoadingPanel();
    m_failurePanel = makeFailurePanel();
    m_scroll = new QScrollArea(m_main);
    m_scroll->setObjectName(u"recommendationsScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, content growing past the view does not narrow it, so the grids
    // keep their columns.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_main->addWidget(m_loadingPanel);
    m_main->addWidget(m_failurePanel);
    m_main->addWidget(m_scroll);
    column->addWidget(m_main, 1);

    // The veil needs the finished scroll area, and updateState uses the veil without a null check,
    // so it has to exist before the first call.
    m_veil = new RefreshVeil(m_scroll, this, u"正在刷新推荐…"_s);

    if (m_store) {
        connect(m_store, &RecommendationsStore::snapshotChanged, this, [this] {
            // The column is filled before updateState brings it to the front, so a first result
            // does not flash an empty page.
            rebuildSections();
            updateState();
            // An open update-time popover tells the new time.
            if (m_updateTimeButton)
                m_updateTimeButton->followTime();
        });
        // The error text is also a notice inside the column, so a change of the message needs a
        // rebuild. The store clears the message when a load starts, which takes the old notice
        // away at once.
        connect(m_store, &RecommendationsStore::errorMessageChanged, this, [this] {
            rebuildSections();
            updateState();
        });
        connect(m_store, &RecommendationsStore::isLoadingChanged, this, &RecommendationsView::updateState);
    }
    // A snapshot from the cache is already in the store at this point and shows without waiting
    // for a signal.
    rebuildSections();
    updateState();
}

RecommendationsView::~RecommendationsView()
{
    // The store keeps running; what this page asked of it ends now.
    m_appearance.cancel();
    m_refresh.cancel();
}

QList<QWidget *> RecommendationsView::toolbarWidgets()
{
    return m_toolbarItems.widgets();
}

QWidget *RecommendationsView::makeToolbarItems()
{
    PageToolbarLayout row(u"recommendationsToolbarItems"_s, u"读书推荐"_s);
    QWidget *items = row.row();
    m_titleBlock = row.titleBlock();
    m_title = row.title();
    auto *updateTime = new UpdateTimeButton;
    // The row may outlive the page for a moment in the toolbar.
    updateTime->timeText = [self = QPointer(this)]() -> std::optional<QString> {
        // No time is given once the page is gone or hidden, or while there is no snapshot.
        if (!self || !self->m_store || !self->m_store->snapshot() || !self->isVisible())
            return std::nullopt;
        return updateTimeText(self->m_store->snapshot()->fetchedAt);
    };
    m_updateTimeButton = updateTime;
    row.addToTitle(updateTime);

    auto *refresh = new RefreshButton(u"刷新推荐"_s, {}, items);
    refresh->setObjectName(u"refreshRecommendations"_s);
    connect(refresh, &QAbstractButton::clicked, this, &RecommendationsView::refresh);
    m_refreshButton = refresh;
    row.addControl(refresh);
    // Needs m_title, which is set from the row above.
    applyColors();
    return items;
}

QWidget *RecommendationsView::makeLoadingPanel()
{
    auto *panel = new LoadingPanel(u"正在加载推荐…"_s, this);
    panel->setObjectName(u"recommendationsLoading"_s);
    return panel;
}

ContentUnavailable *RecommendationsView::makeFailurePanel()
{
    // Both buttons here are kept in members. The reload button shares its slot with the toolbar's
    // refresh button, so both force a read.
    m_failurePanel = new ContentUnavailable(u"wifi.exclamationmark"_s, u"推荐加载失败"_s, QString(), this);
    m_failurePanel->setObjectName(u"recommendationsFailure"_s);
    m_reloadButton = m_failurePanel->addAction(u"重新加载"_s, u"arrow.clockwise"_s);
    m_reloadButton->setObjectName(u"reloadRecommendations"_s);
    connect(m_reloadButton, &QAbstractButton::clicked, this, &RecommendationsView::refresh);
    m_openDoubanButton = m_failurePanel->addAction(u"打开豆瓣"_s);
    m_openDoubanButton->setObjectName(u"openDouban"_s);
    // The address comes from the store at the time of the click, so it follows the hosts the store
    // was set up with.
    connect(m_openDoubanButton, &QAbstractButton::clicked, this, [this] {
        if (m_appState && m_store)
            m_appState->showWebPage(m_store->homeURL(), u"豆瓣读书"_s);
    });
    return m_failurePanel;
}

// The answer is read from the stack itself and not from a separate flag, so it can't differ from
// what is on screen.
RecommendationsView::MainContent RecommendationsView::mainContent() const
{
    if (m_main->currentWidget() == m_loadingPanel)
        return MainContent::Loading;
    if (m_main->currentWidget() == m_failurePanel)
        return MainContent::Failure;
    return MainContent::Sections;
}

qreal RecommendationsView::contentOpacityTarget() const
{
    return m_veil->opacityTarget();
}

// Works out the page's state from the store alone, so it may be called at any time and any number
// of times. Without a snapshot a running load shows the loading panel and anything else the
// failure panel. With a snapshot the sections stay in front, also after a failed refresh.
void RecommendationsView::updateState()
{
    const bool hasSnapshot = m_store && m_store->snapshot().has_value();
    const bool loading = m_store && m_store->isLoading();
    if (!hasSnapshot) {
        m_main->setCurrentWidget(loading ? m_loadingPanel : m_failurePanel);
        // The store's message wins; the general text stands in when a load ended without one or
        // none has run.
        m_failurePanel->setDescription(m_store && m_store->errorMessage() ? *m_store->errorMessage()
                                                                         : u"请刷新重试。"_s);
    } else {
        m_main->setCurrentWidget(m_scroll);
    }
    // The veil covers content that is being replaced. A first load has nothing to cover and uses
    // the loading panel.
    const bool refreshing = hasSnapshot && loading;
    m_veil->setActive(refreshing);
    // The cast holds because makeToolbarItems puts nothing but a RefreshButton into this member.
    // The null checks are for a toolbar row that is already gone.
    if (m_refreshButton)
        static_cast<RefreshButton *>(m_refreshButton.data())->setLoading(loading);
    if (m_updateTimeButton)
        m_updateTimeButton->setVisible(hasSnapshot);
    // Hiding the button is not enough: a time still shown would belong to a snapshot that is no
    // longer there.
    if (!hasSnapshot && m_updateTimeButton)
        m_updateTimeButton->setShowsTime(false);
}

// The row has no parent yet and is owned by the column once the caller adds it. The label is
// recorded so that noticeTexts can read it back.
QWidget *RecommendationsView::makeNotice(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    // Inset by the cards' shadow room, as everything in the sections column.
    const QMargins shadow = RecommendationCard::shadowMargins();
    layout->setContentsMargins(shadow.left(), 0, shadow.right(), 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(u"info.circle"_s, 14, AppTheme::secondaryText(), row), 0, Qt::AlignTop);
    QLabel *label = makePlainLabel(text, row);
    label->setFont(fontOf(this, kCallout));
    label->setWordWrap(true);
    setLabelColor(label, AppTheme::secondaryText());
    layout->addWidget(label, 1);
    m_notices.append(label);
    return row;
}

QStringList RecommendationsView::noticeTexts() const
{
    QStringList texts;
    for (QLabel *label : m_notices)
        if (label)
            texts << label->text();
    return texts;
}

// Gives an empty string for a section that has cards and for an unknown title, as neither has an
// entry in the map.
QString RecommendationsView::emptySectionText(const QString &sectionTitle) const
{
    QLabel *label = m_emptyLines.value(sectionTitle);
    return label ? label->text() : QString();
}

QString RecommendationsView::failureDescription() const
{
    return m_failurePanel->description();
}

void RecommendationsView::rebuildSections()
{
    // These pointers lead into the column about to be replaced, so they are dropped first and
    // filled again by the functions below.
    m_bookCards.clear();
    m_activityCards.clear();
    m_articleCards.clear();
    m_notices.clear();
    m_emptyLines.clear();
    m_showMore = nullptr;
    // Read before the swap and set again at the end, so a refresh does not throw the reader back
    // to the top. The bar limits the value to its new range if the column became shorter.
    const int scrolled = m_scroll->verticalScrollBar()->value();

    auto *content = new QWidget;
    content->setObjectName(u"recommendationSections"_s);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    // The cards' shadows reach into the side margins: the column gives them that room,
    // and what is not a card is inset by it, so that outlines and headers line up.
    const QMargins shadow = RecommendationCard::shadowMargins();
    // The shadow margins are 8 on each side, so the column starts at 20 and an outline at 28.
    // Headers and notices add the same 8 themselves.
    column->setContentsMargins(28 - shadow.left(), 12, 28 - shadow.right(), 28);
    column->setSpacing(28);

    if (m_store && m_store->snapshot()) {
        const DoubanHomeSnapshot &snapshot = *m_store->snapshot();
        // Two separate notices: this one is for a load that failed as a whole, the next for
        // sections missing from a load that succeeded. Both appear when a refresh fails on top of
        // an incomplete snapshot.
        if (m_store->errorMessage())
            column->addWidget(makeNotice(*m_store->errorMessage()));
        if (!snapshot.issues.isEmpty())
            column->addWidget(makeNotice(snapshot.issues.join(u"、"_s) + u"暂时无法更新，已有内容仍可浏览。"_s));

        // One row per section, in page order, with the member function that lays out its entries.
        // The items are references into the store's snapshot, good for this call alone, so
        // whatever the cards need later is copied.
        const struct {
            QString title;
            QString symbol;
            const QList<DoubanHomeItem> &items;
            QWidget *(RecommendationsView::*layout)(const QList<DoubanHomeItem> &);
        } sections[] = {
            {DoubanHomeSnapshot::kBooksTitle, u"book.closed"_s, snapshot.books, &RecommendationsView::makeBookGrid},
            {DoubanHomeSnapshot::kActivitiesTitle, u"person.2"_s, snapshot.activities,
             &RecommendationsView::makeActivityGrid},
            {DoubanHomeSnapshot::kArticlesTitle, u"newspaper"_s, snapshot.articles,
             &RecommendationsView::makeArticleColumn},
        };
        for (const auto &section : sections) {
            QWidget *body = nullptr;
            if (!section.items.isEmpty()) {
                body = (this->*section.layout)(section.items);
            } else {
                // An empty section has two meanings: its title among the issues says that it could
                // not be read, otherwise the page had no entries for it.
                QLabel *line = makePlainLabel(snapshot.issues.contains(section.title) ? u"暂时无法读取，请稍后刷新。"_s
                                                                                      : u"暂无内容"_s,
                                              nullptr);
                line->setFont(fontOf(this, kCallout));
                setLabelColor(line, AppTheme::secondaryText());
                line->setContentsMargins(shadow.left(), 20, shadow.right(), 20);
                m_emptyLines.insert(section.title, line);
                body = line;
            }
            column->addWidget(makeSection(section.title, section.symbol, body, !section.items.isEmpty()));
        }
    }
    // Takes up the spare height, so a short page keeps its sections at the top instead of
    // spreading them.
    column->addStretch(1);
    // setWidget would delete the old column at once. Taking it out first and deleting it later
    // lets an event handler still running inside it return.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// With cards the gap is 16 - 6 = 10, and the 6 of shadow room above the outlines makes it 16
// again. A plain text line has no such room and gets the full 16.
QWidget *RecommendationsView::makeSection(const QString &title, const QString &symbol, QWidget *body, bool cards)
{
    const QMargins shadow = RecommendationCard::shadowMargins();
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *header = labelRow(symbol, title, fontOf(this, AppTheme::kTitle3, QFont::DemiBold), AppTheme::text(), 18,
                               section);
    header->setObjectName(u"sectionHeader"_s);
    header->layout()->setContentsMargins(shadow.left(), 0, shadow.right(), 0);
    column->addWidget(header);
    // 16 between the header and the cards' outlines, whose shadow room lies above them.
    column->addSpacing(cards ? 16 - shadow.top() : 16);
    column->addWidget(body);
    return section;
}

QWidget *RecommendationsView::makeBookGrid(const QList<DoubanHomeItem> &items)
{
    const QMargins shadow = RecommendationCard::shadowMargins();
    auto *wrapper = new QWidget;
    auto *column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The card widget is 190 + 16 = 206 wide, the same as minimum and maximum, so the cards do not
    // stretch. The gaps become 18 - 16 = 2 across and 16 - 16 = 0 down, which puts the outlines 18
    // and 16 apart.
    const int cardWidth = 190 + shadow.left() + shadow.right();
    auto *grid = new CardGrid(cardWidth, cardWidth, 18 - shadow.left() - shadow.right(),
                              16 - shadow.top() - shadow.bottom(), wrapper);
    // A list of up to kShortBookCount books is shown whole. A longer one is cut to that number
    // until the reader has asked for the rest.
    const qsizetype shown = m_showsAllBooks || items.size() <= kShortBookCount ? items.size() : kShortBookCount;
    for (qsizetype i = 0; i < shown; ++i) {
        const DoubanHomeItem &item = items.at(i);
        auto *content = new QWidget;
        // The card takes this fixed height as it is, which makes it 280 + 16 = 296 high. The
        // picture's width of 170 is 190 less the two insets of 10, and below it 280 - 10 - 220 - 8
        // - 10 = 32 remain for the two text lines.
        content->setFixedSize(190, 280);
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(10, 10, 10, 10);
        inner->setSpacing(8);
        auto *picture = new RoundedFrame(RecommendationImage::make(item.image, true, 11), 11, content);
        picture->setFixedSize(170, 220);
        inner->addWidget(picture, 0, Qt::AlignHCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        ClampedLabel *title = clamped(item.title, 1, fontOf(this, AppTheme::kHeadline, QFont::DemiBold),
                                      AppTheme::text(), content);
        title->setFixedWidth(170);
        texts->addWidget(title, 0, Qt::AlignHCenter);
        // A missing subtitle still gets its label, with no text in it.
        ClampedLabel *subtitle = clamped(item.subtitle.value_or(QString()), 1, fontOf(this, kSubheadline),
                                         AppTheme::secondaryText(), content);
        subtitle->setFixedWidth(170);
        texts->addWidget(subtitle, 0, Qt::AlignHCenter);
        inner->addLayout(texts);
        inner->addStretch(1);

        auto *card = new RecommendationCard(content);
        // The title is held to one line, so the tooltip is where a long one can be read.
        card->setToolTip(OutsideText::toolTip(item.title));
        card->setAccessibleName(item.title);
        // The id and title are copied because the next snapshot replaces the item while the card
        // may still be there. Books open by id in the app; the other sections open their address.
        connect(card, &QAbstractButton::clicked, this, [this, id = item.id, title = item.title] {
            if (m_appState)
                m_appState->showDoubanBook(id, std::nullopt, title);
        });
        grid->addCard(card);
        m_bookCards.append(card);
    }
    column->addWidget(grid);
    // True exactly when the loop above left books out.
    if (!m_showsAllBooks && items.size() > kShortBookCount) {
        auto *more = new CapsuleButton(u"显示更多"_s, wrapper);
        more->setObjectName(u"showMoreBooks"_s);
        connect(more, &QAbstractButton::clicked, this, [this] {
            // Rebuilding does not reset this, so the long list also survives a refresh.
            m_showsAllBooks = true;
            // After this click has returned: the button goes with the old column.
            QMetaObject::invokeMethod(this, &RecommendationsView::rebuildSections, Qt::QueuedConnection);
        });
        m_showMore = more;
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    return wrapper;
}

QWidget *RecommendationsView::makeActivityGrid(const QList<DoubanHomeItem> &items)
{
    const QMargins shadow = RecommendationCard::shadowMargins();
    auto *wrapper = new QWidget;
    auto *column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    // Cards are at least 280 + 16 = 296 wide and have no real upper limit, so they can share out
    // the width of a row.
    auto *grid = new CardGrid(280 + shadow.left() + shadow.right(), QWIDGETSIZE_MAX,
                              18 - shadow.left() - shadow.right(), 16 - shadow.top() - shadow.bottom(), wrapper);
    for (const DoubanHomeItem &item : items) {
        auto *content = new QWidget;
        // The parts are inset, picture, gap, title, gap, label row and inset, 260 in all. The sum
        // must follow a change to any of the sizes below, or the content is squeezed or left with
        // a hole.
        content->setFixedHeight(14 + 150 + 12 + 40 + 12 + 18 + 14);
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(14, 14, 14, 14);
        inner->setSpacing(12);
        // The picture fills its frame, since the card's width varies and a fitted one would leave
        // bars at the sides.
        auto *picture = new RoundedFrame(RecommendationImage::make(item.image, false, 11), 11, content);
        picture->setFixedHeight(150);
        inner->addWidget(picture);
        ClampedLabel *title = clamped(item.title, 2, fontOf(this, AppTheme::kHeadline, QFont::DemiBold),
                                      AppTheme::text(), content);
        // Room for two lines even if the title needs one, so the label rows of neighbouring cards
        // stay level.
        title->setFixedHeight(40);
        inner->addWidget(title);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        // Without a subtitle the section's own title stands in, so the row is not empty on the
        // left.
        ClampedLabel *label = clamped(item.subtitle.value_or(DoubanHomeSnapshot::kActivitiesTitle), 1,
                                      fontOf(this, AppTheme::kCaption), AppTheme::button(), content);
        label->setObjectName(u"activityLabel"_s);
        row->addWidget(label, 1);
        // The date is added just when there is one. The label has the stretch, so it gets the
        // width the date leaves.
        if (item.dateText) {
            ClampedLabel *date =
                clamped(*item.dateText, 1, fontOf(this, AppTheme::kCaption), AppTheme::secondaryText(), content);
            date->setObjectName(u"activityDate"_s);
            row->addWidget(date, 0, Qt::AlignRight);
        }
        inner->addLayout(row);

        auto *card = new RecommendationCard(content);
        card->setAccessibleName(item.title);
        connect(card, &QAbstractButton::clicked, this, [this, url = item.url, title = item.title] {
            if (m_appState)
                m_appState->showWebPage(url, title);
        });
        grid->addCard(card);
        m_activityCards.append(card);
    }
    column->addWidget(grid);
    return wrapper;
}

QWidget *RecommendationsView::makeArticleColumn(const QList<DoubanHomeItem> &items)
{
    const QMargins shadow = RecommendationCard::shadowMargins();
    auto *wrapper = new QWidget;
    auto *column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    // This comes to 16 - 6 - 10 = 0: the card widgets touch, and their shadow rooms alone keep the
    // outlines 16 apart.
    column->setSpacing(16 - shadow.top() - shadow.bottom());
    for (const DoubanHomeItem &item : items) {
        auto *content = new QWidget;
        // The picture's 118 and the insets of 18 above and below, 154 in all, whatever the texts
        // need.
        content->setFixedHeight(118 + 36);
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(18, 18, 18, 18);
        row->setSpacing(18);
        auto *picture = new RoundedFrame(RecommendationImage::make(item.image, true, 10), 10, content);
        picture->setFixedSize(92, 118);
        row->addWidget(picture, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(8);
        texts->addWidget(clamped(item.title, 2, fontOf(this, AppTheme::kHeadline, QFont::DemiBold), AppTheme::text(),
                                 content));
        // An absent subtitle or summary adds no label, so the lines below move up and the stretch
        // at the end takes the space.
        if (item.subtitle)
            texts->addWidget(
                clamped(*item.subtitle, 1, fontOf(this, AppTheme::kCaption), AppTheme::button(), content));
        if (item.summary)
            texts->addWidget(
                clamped(*item.summary, 2, fontOf(this, kSubheadline), AppTheme::secondaryText(), content));
        texts->addStretch(1);
        row->addLayout(texts, 1);
        row->addWidget(symbolLabel(u"arrow.up.right"_s, 12, AppTheme::secondaryText(), content), 0, Qt::AlignTop);

        auto *card = new RecommendationCard(content);
        card->setAccessibleName(item.title);
        connect(card, &QAbstractButton::clicked, this, [this, url = item.url, title = item.title] {
            if (m_appState)
                m_appState->showWebPage(url, title);
        });
        column->addWidget(card);
        m_articleCards.append(card);
    }
    return wrapper;
}

void RecommendationsView::refresh()
{
    if (!m_store)
        return;
    // A refresh still running keeps going: the store starts no second read meanwhile.
    m_refresh = CancellationToken();
    settle(m_store->load(true, m_refresh));
}

QString RecommendationsView::updateTimeText(const QDateTime &fetchedAt)
{
    const QLocale locale;
    // The stored time may be in another zone such as UTC, so it is converted before the date and
    // the time of day are taken from it.
    const QDateTime local = fetchedAt.toLocalTime();
    return u"更新于 "_s + locale.toString(local.date(), QLocale::ShortFormat) + u" "_s
           + locale.toString(local.time(), QLocale::ShortFormat);
}

void RecommendationsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_store)
        return;
    m_appearance = CancellationToken();
    // Not forced: coming back to the page within the hour costs no read, while a missing, stale or
    // incomplete snapshot is fetched again.
    settle(m_store->load(false, m_appearance));
}

void RecommendationsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimized window is no leaving of the page: its loads go on.
    if (event->spontaneous())
        return;
    // The store stays silent about a load ended this way and drops a result that arrives late, so
    // leaving the page does not produce an error message.
    m_appearance.cancel();
    m_refresh.cancel();
    if (m_updateTimeButton)
        m_updateTimeButton->setShowsTime(false);
}

void RecommendationsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An open popover does not move with the layout by itself, so it is placed again after the
    // page changed its size.
    if (TextPopover *popover = updateTimePopover())
        popover->reposition();
}

void RecommendationsView::applyColors()
{
    // The title is part of the toolbar row and is checked because colours can change after that
    // row is gone.
    if (m_title)
        setLabelColor(m_title, AppTheme::text());
}

void RecommendationsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
        // Colours are fixed in the labels and drawn into the symbol pixmaps when they are made, so
        // a change between light and dark needs the column built again.
        rebuildSections();
    }
}
