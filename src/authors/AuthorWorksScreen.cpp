/*
 * Builds the works page around its model and keeps the widgets in step with it. Each change signal
 * from the model runs update(), which picks the visible panel, refills the grid and header, and
 * ends in updateFooter() and checkFooterInView(). That last step also runs on scrolling and asks
 * the model for a further page when the load-more row is seen, which closes the loop. User actions
 * go to the model or the application state, and the page shows their outcome on the next signal.
 */
#include "authors/AuthorWorksScreen.h"

#include "authors/AuthorGrids.h"
#include "authors/AuthorSubscriptionMenuItem.h"
#include "authors/AuthorWorksView.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/AuthorSubscribeButton.h"
#include "ui/AppNotification.h"
#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/LazyCardGrid.h"
#include "ui/NativeContextMenu.h"
#include "ui/PagePresence.h"
#include "ui/PageStates.h"
#include "ui/RemoteImage.h"
#include "ui/RemoteImagePreview.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPictureSide = 96;
constexpr qreal kPictureRadius = 16;
constexpr int kLargeTitle = 26;

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The loaded picture, filling its square under rounded corners.
class HeaderPicture final : public QWidget {
public:
    HeaderPicture(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
    {
        // Mouse events go to the widget beneath, so the picture doesn't swallow clicks meant for
        // the previewable image around it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(rounded(QRectF(rect()), kPictureRadius));
        // Covers the square and lets the clip cut the rest: a 200 x 100 image becomes 192 x 96 and
        // starts at x = -48.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled),
                          m_image);
    }

private:
    QImage m_image;
};

// No picture: the person symbol on a tinted tile.
class MissingPicture final : public QWidget {
public:
    explicit MissingPicture(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(rounded(QRectF(rect()), kPictureRadius), AppTheme::withOpacity(AppTheme::button(), 0.12));
        // The pixel ratio is passed so the symbol is made for the screen's density, while its
        // position is still worked out from the logical size of 42.
        const QPixmap symbol =
            Symbols::pixmap(u"person.crop.circle"_s, 42, AppTheme::button(), devicePixelRatioF());
        painter.drawPixmap((width() - 42) / 2, (height() - 42) / 2, symbol);
    }
};

// The bordered button of the footer and of the header's add action.
QPushButton *borderedButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    if (!symbol.isEmpty())
        button->setIcon(Symbols::icon(symbol));
    return button;
}

} // namespace

// ---- AuthorWorksHeader ----------------------------------------------------------------------

AuthorWorksHeader::AuthorWorksHeader(AuthorWorksView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    setObjectName(u"authorWorksHeader"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(18);
    row->setAlignment(Qt::AlignTop);

    // Starts without an address; refresh() at the end of the constructor supplies it.
    m_picture = new PreviewableRemoteImage(QString(), this);
    m_picture->setFixedSize(kPictureSide, kPictureSide);
    // Chooses a widget for the phase it is given; a phase that is neither success nor failure gets
    // the shimmer.
    m_picture->image()->setContentBuilder([](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        if (phase.isSuccess())
            return new HeaderPicture(phase.image, parent);
        if (phase.isFailure())
            return new MissingPicture(parent);
        return new ImageSkeleton(kPictureRadius, parent);
    });
    row->addWidget(m_picture, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    m_name = makePlainLabel(QString(), this);
    m_name->setFont(AppTheme::font(font(), kLargeTitle, QFont::Bold));
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_count = makePlainLabel(QString(), this);
    m_count->setFont(AppTheme::font(font(), AppTheme::kHeadline, QFont::DemiBold));
    column->addWidget(m_count);
    m_intro = new ClampedLabel(QString(), 3, this);
    m_intro->setFont(AppTheme::font(font(), AppTheme::kCallout));
    column->addWidget(m_intro);
    // A link: the accent colour, no bezel.
    auto *link = new QPushButton(u"查看作家主页"_s, this);
    link->setObjectName(u"authorHomePage"_s);
    link->setFlat(true);
    link->setIcon(Symbols::icon(u"globe"_s, [] { return AppTheme::button(); }));
    link->setCursor(Qt::PointingHandCursor);
    // Address and name are read at the click, so the link follows whatever the model has loaded
    // since the header was built.
    connect(link, &QAbstractButton::clicked, this, [this] {
        const std::optional<QUrl> url = m_view->homePage();
        if (url && m_view->appState())
            m_view->appState()->showWebPage(*url, m_view->displayedName());
    });
    m_homePage = link;
    column->addWidget(link, 0, Qt::AlignLeft);
    // Takes the spare height, so the texts stay together at the top when the picture is taller.
    column->addStretch(1);
    row->addLayout(column, 1);

    m_subscribe = new AuthorSubscribeButton(subscriptionFeedStoreOf(m_view->appState()), m_view->author(), this);
    row->addWidget(m_subscribe, 0, Qt::AlignTop);

    // Decided once, here: a header built without an add action never gains the button. refresh()
    // dereferences the action whenever the button exists, so the view has to keep it for the
    // header's lifetime.
    if (m_view->addAuthor()) {
        auto *add = borderedButton(QString(), QString(), this);
        add->setObjectName(u"addAuthorButton"_s);
        // A fixed width stops the header shifting as the title changes or empties; refresh() uses
        // the same 76 to centre the spinner.
        add->setFixedWidth(76);
        connect(add, &QAbstractButton::clicked, this, [this] {
            if (m_view->addAuthor() && m_view->addAuthor()->action)
                m_view->addAuthor()->action();
        });
        m_add = add;
        row->addWidget(add, 0, Qt::AlignTop);
    }
    // Both calls touch the labels and the link, so they come after every child has been created.
    applyColors();
    refresh();
}

void AuthorWorksHeader::refresh()
{
    const std::optional<QString> source = m_view->pictureSource();
    // The model's changes also lead here when the picture is the same, so an unchanged address
    // that is already set isn't handed over again.
    if (source.value_or(QString()) != m_pictureSource || m_picture->source().isNull()) {
        m_pictureSource = source.value_or(QString());
        m_picture->setSource(m_pictureSource);
    }
    m_name->setText(m_view->displayedName());
    m_count->setText(u"共 %1 部图书作品"_s.arg(m_view->total()));
    const QString intro = m_view->displayedIntro().value_or(QString());
    m_intro->setText(intro);
    m_intro->setVisible(!intro.isEmpty());
    m_homePage->setVisible(m_view->homePage().has_value());
    if (m_add) {
        const auto &add = *m_view->addAuthor();
        // All three conditions must hold, so a second click can't start another add while one runs
        // or after it is done.
        m_add->setEnabled(!add.isAdding && !add.isAdded && add.canAdd);
        // While adding, both title and icon are emptied to leave room for the spinner.
        m_add->setText(add.isAdding ? QString() : add.isAdded ? u"已添加"_s : u"添加"_s);
        m_add->setIcon(add.isAdding ? QIcon() : Symbols::icon(add.isAdded ? u"checkmark"_s : u"plus"_s));
        // A missing id is explained first, even for an author already marked as added.
        m_add->setToolTip(!add.canAdd ? u"缺少豆瓣人物 ID，无法添加"_s
                                      : add.isAdded ? u"该作家已添加"_s : u"添加作家"_s);
        // Created the first time an add runs, then found again among the button's children, so
        // repeated refreshes don't stack spinners. Its x is (76 - 14) / 2 = 31.
        auto *spinner = m_add->findChild<Spinner *>();
        if (add.isAdding && !spinner) {
            spinner = new Spinner(14, m_add);
            spinner->move((76 - 14) / 2, (m_add->sizeHint().height() - 14) / 2);
        }
        if (spinner)
            spinner->setVisible(add.isAdding);
    }
    // A longer name or a newly shown introduction can change the height for the same width, so the
    // surrounding layout is told to ask again.
    updateGeometry();
}

QString AuthorWorksHeader::nameText() const
{
    return m_name->text();
}

QString AuthorWorksHeader::countText() const
{
    return m_count->text();
}

QString AuthorWorksHeader::introText() const
{
    // isVisibleTo() tells whether the line would show if the header did, so the answer holds even
    // while the page itself is off screen.
    return m_intro->isVisibleTo(this) ? m_intro->text() : QString();
}

QAbstractButton *AuthorWorksHeader::homePageButton() const
{
    return m_homePage->isVisibleTo(this) ? m_homePage : nullptr;
}

int AuthorWorksHeader::heightForWidth(int width) const
{
    // The name wraps, so the height depends on the width and has to come from the layout; the size
    // hint is the fallback.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void AuthorWorksHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18));
}

void AuthorWorksHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours were copied into the children's own palettes and don't follow a theme change by
    // themselves. Setting them sends the event to the children, not back here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void AuthorWorksHeader::applyColors()
{
    QPalette link = m_homePage->palette();
    link.setColor(QPalette::ButtonText, AppTheme::button());
    m_homePage->setPalette(link);
    setLabelColor(m_name, AppTheme::text());
    setLabelColor(m_count, AppTheme::secondaryText());
    m_intro->setColor(AppTheme::secondaryText());
}

// ---- AuthorWorksScreen ----------------------------------------------------------------------

AuthorWorksScreen::AuthorWorksScreen(AuthorWorksView *view, QWidget *parent)
    : QWidget(parent), m_view(view), m_presence(new PagePresence(this))
{
    // The screen becomes the model's parent and so deletes it; whoever made the view must not
    // delete it after this call or use it once the page is gone.
    view->setParent(this);
    setObjectName(u"authorWorksScreen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_main = new QStackedWidget(this);
    m_loading = new LoadingPanel(u"正在加载作家作品…"_s, m_main);
    m_failure = new ContentUnavailable(u"wifi.exclamationmark"_s, u"作品加载失败"_s, QString(), m_main);
    m_reload = m_failure->addAction(u"重新加载"_s, u"arrow.clockwise"_s);
    m_empty = new ContentUnavailable(u"books.vertical"_s, u"暂无作品"_s,
                                     u"暂未找到“%1”的图书作品。"_s.arg(view->author().name), m_main);

    m_grid = new LazyCardGrid(worksGridMetrics(), m_main);
    m_grid->setObjectName(u"worksGrid"_s);
    m_model = new WorksGridModel(this);
    m_grid->setModel(m_model);
    m_grid->setKeyRole(WorksGridModel::KeyRole);
    m_grid->setItemDelegate(new WorksGridDelegate(m_grid, m_model));
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The same widget as m_grid, held under its role as the stack's content page.
    m_content = m_grid;

    m_header = new AuthorWorksHeader(view);
    m_grid->setHeader(m_header);

    m_footer = new QWidget;
    m_footer->setObjectName(u"worksFooter"_s);
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(18);
    m_loadMoreRow = new QWidget(m_footer);
    auto *loadMore = new QHBoxLayout(m_loadMoreRow);
    loadMore->setContentsMargins(0, 8, 0, 8);
    loadMore->addStretch(1);
    auto *spinner = new Spinner(14, m_loadMoreRow);
    spinner->setColor([] { return AppTheme::secondaryText(); });
    loadMore->addWidget(spinner);
    QLabel *loadMoreText = makePlainLabel(u"正在加载更多…"_s, m_loadMoreRow);
    setLabelColor(loadMoreText, AppTheme::secondaryText());
    loadMore->addWidget(loadMoreText);
    loadMore->addStretch(1);
    footer->addWidget(m_loadMoreRow);
    m_signInRow = new QWidget(m_footer);
    auto *signIn = new QHBoxLayout(m_signInRow);
    signIn->setContentsMargins(0, 8, 0, 8);
    signIn->addStretch(1);
    m_signIn = borderedButton(QString(), u"lock.open"_s, m_signInRow);
    m_signIn->setObjectName(u"worksSignIn"_s);
    signIn->addWidget(m_signIn);
    signIn->addStretch(1);
    footer->addWidget(m_signInRow);
    m_error = new ErrorBanner(QString(), QString(), {}, m_footer);
    footer->addWidget(m_error);
    m_grid->setFooter(m_footer);

    for (QWidget *panel : {static_cast<QWidget *>(m_loading), static_cast<QWidget *>(m_failure),
                           static_cast<QWidget *>(m_empty), m_content})
        m_main->addWidget(panel);
    column->addWidget(m_main);
    m_toasts = appNotifications(this, view->notifications());

    // The view is the context object, so the connection ends with it. A reload passes true,
    // whereas the footer's request for a further page passes false.
    connect(m_reload, &QAbstractButton::clicked, view, [view] { settle(view->load(true)); });
    connect(m_signIn, &QAbstractButton::clicked, this, [this] {
        if (m_view->appState())
            m_view->appState()->connectDouban();
    });
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // A row past the end of the works is ignored, which keeps the at() below within bounds.
        if (index.row() >= m_model->works().size() || !m_view->appState())
            return;
        const AuthorWork &work = m_model->works().at(index.row());
        m_view->appState()->showDoubanBook(work.subjectId, std::nullopt, work.title);
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this, &AuthorWorksScreen::showContextMenu);
    // Scrolling changes the value, but new content or a resized window may change just the range.
    // Both are needed, for instance when the first page is too short to scroll and the row is in
    // view from the start.
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &AuthorWorksScreen::checkFooterInView);
    connect(m_grid->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AuthorWorksScreen::checkFooterInView);
    connect(view, &AuthorWorksView::changed, this, &AuthorWorksScreen::update);
    // A new connection state bears on the choice of footer alone, so the rest of the page isn't
    // rebuilt.
    if (AppState *state = view->appState())
        connect(state, &AppState::doubanConnectionStateChanged, this, &AuthorWorksScreen::updateFooter);
    // The model is told whether the page is on screen through the presence object, not through its
    // own show and hide events.
    connect(m_presence, &PagePresence::appeared, view, [view] { view->setViewActive(true); });
    connect(m_presence, &PagePresence::disappeared, view, [view] { view->setViewActive(false); });
    // The first fill comes last because it reaches every panel, the header and the footer rows.
    update();
}

AuthorWorksScreen::~AuthorWorksScreen()
{
    // The model is still alive here: Qt deletes child objects after this body has run.
    m_view->setViewActive(false);
}

QWidget *AuthorWorksScreen::currentContent() const
{
    return m_main->currentWidget();
}

QString AuthorWorksScreen::signInText() const
{
    return m_signIn->text();
}

ErrorBanner *AuthorWorksScreen::errorLine() const
{
    // Measured against the footer, so an error line scrolled out of sight or on a hidden page
    // still counts as shown.
    return m_error->isVisibleTo(m_footer) ? m_error : nullptr;
}

// Brings the whole page in line with the model. The name hides QWidget::update(), so calling it on
// this class refreshes the content and doesn't merely schedule a repaint.
void AuthorWorksScreen::update()
{
    setWindowTitle(m_view->displayedName());
    // The order matters: loading wins over everything, and an error takes the whole page just when
    // there are no works to keep. Without an error, an empty list gets the empty panel.
    if (m_view->isLoading())
        m_main->setCurrentWidget(m_loading);
    else if (m_view->errorMessage() && m_view->works().isEmpty()) {
        m_failure->setDescription(*m_view->errorMessage());
        m_main->setCurrentWidget(m_failure);
    } else if (!m_view->works().isEmpty())
        m_main->setCurrentWidget(m_content);
    else
        m_main->setCurrentWidget(m_empty);

    // The works go in before the footer is checked, since that check measures where the load-more
    // row lies in the grid.
    m_model->setWorks(m_view->works());
    m_header->refresh();
    m_error->setMessage(m_view->errorMessage().value_or(QString()));
    // With works already listed, a failed further page leaves the grid in place and puts its
    // message in the footer; with none, the failure panel carries it.
    m_error->setVisible(m_view->errorMessage().has_value() && !m_view->works().isEmpty());
    updateFooter();
}

void AuthorWorksScreen::updateFooter()
{
    const AppState *state = m_view->appState();
    // Without an application state the session counts as disconnected.
    const auto kind = state ? state->doubanConnectionState().kind : DoubanSessionState::Kind::Disconnected;
    // More pages to load win over a sign-in. Unread records lead to the sign-in row unless the
    // session is connected; a connected one with no further page gets an empty footer.
    if (m_view->hasMore())
        m_footerKind = Footer::LoadMore;
    else if (m_view->hasUnreadRecords() && kind != DoubanSessionState::Kind::Connected)
        m_footerKind = Footer::SignIn;
    else
        m_footerKind = Footer::None;
    m_signIn->setText(kind == DoubanSessionState::Kind::Expired ? u"重新登录，加载更多"_s : u"登录后加载更多"_s);
    m_loadMoreRow->setVisible(m_footerKind == Footer::LoadMore);
    m_signInRow->setVisible(m_footerKind == Footer::SignIn);
    // Follows the visibility changes and comes before the check, which reads the row's position in
    // the grid.
    m_grid->refreshSections();
    checkFooterInView();
}

void AuthorWorksScreen::checkFooterInView()
{
    // The row must be the chosen footer, on the current page, shown, and at least partly inside
    // the viewport. In a viewport 600 high, a row whose top is at 599 counts and one at 600
    // doesn't.
    const bool inView = m_footerKind == Footer::LoadMore && m_main->currentWidget() == m_content
                        && m_loadMoreRow->isVisibleTo(m_grid->viewport())
                        && QRect(m_loadMoreRow->mapTo(m_grid->viewport(), QPoint(0, 0)), m_loadMoreRow->size())
                               .intersects(m_grid->viewport()->rect());
    if (!inView) {
        // Forgetting the row when it leaves the view lets it ask again on return, even for the
        // same start, so scrolling away and back retries a page that failed.
        m_footerSeen.reset();
        return;
    }
    // The row's identity is where the next page starts: a grown list is a new row.
    const qint64 identity = m_view->nextStart();
    // While the row stays in view, further scroll signals stop here. If the next start moves from
    // 20 to 40 and the row is still visible, the values differ and another page is requested.
    if (m_footerSeen == identity)
        return;
    // Recorded before the load starts: should load() report a change at once, update() leads back
    // into this method, and the stored value stops a second request.
    m_footerSeen = identity;
    settle(m_view->load(false));
}

QMenu *AuthorWorksScreen::menuFor(const AuthorWork &work)
{
    // Ownership takes precedence over a running add in the title and symbol, and either one
    // disables the entry.
    const bool owned = m_view->isWorkOwned(work);
    const bool adding = m_view->addingSubjectIDs().contains(work.subjectId);
    NativeMenuEntry entry;
    entry.title = owned ? u"已收藏"_s : adding ? u"正在添加…"_s : u"加入藏书"_s;
    entry.systemImage = owned ? u"checkmark.circle.fill"_s : u"books.vertical.fill"_s;
    entry.isEnabled = !owned && !adding;
    // The add runs in the model, which outlives a closed menu but not the page.
    const QPointer<AuthorWorksView> view(m_view);
    // The work is captured by value, because the caller's reference may point into a list that is
    // replaced while the menu is open.
    entry.action = [view, work] {
        if (view)
            settle(view->addToShelf(work));
    };
    return NativeContextMenu::buildMenu({entry}, m_grid);
}

void AuthorWorksScreen::showContextMenu(const QPoint &pos)
{
    // The position is in viewport coordinates, as indexAt() expects and as the mapping to the
    // screen below assumes. A spot with no card gives an invalid index and no menu.
    const QModelIndex index = m_grid->indexAt(pos);
    if (!index.isValid() || index.row() >= m_model->works().size())
        return;
    QMenu *menu = menuFor(m_model->works().at(index.row()));
    // popup() returns at once, so the menu can't be deleted here; it deletes itself on closing,
    // which settles the ownership menuFor() hands over.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_grid->viewport()->mapToGlobal(pos));
}
