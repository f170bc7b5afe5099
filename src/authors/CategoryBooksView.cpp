/*
 * Loads the books of one category group and shows them in a sheet as a list with covers. The first
 * show event starts CategoryBooks::load(); its changed() signal drives the sheet's update(), which
 * picks the loading, failure or list page and hands the books to the list model. The delegate
 * paints from that model's books and creates cover loaders as rows are painted. Hiding the sheet
 * by program cancels the running requests, and a load checks that it is still wanted before it
 * writes any result.
 */
#include "authors/CategoryBooksView.h"

#include "authors/CardPainting.h"
#include "backend/JsonReading.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/PageStates.h"
#include "ui/RemoteImageModel.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"
#include "ui/SheetFrame.h"

#include <QElapsedTimer>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- CategoryBooks ----------------------------------------------------------------------

CategoryBooks::CategoryBooks(AppState *appState, CategoryGroup group, QString type, QObject *parent)
    : QObject(parent), m_appState(appState), m_group(std::move(group)), m_type(std::move(type))
{
}

CategoryBooks::~CategoryBooks()
{
    m_loads.cancel();
}

void CategoryBooks::cancel()
{
    m_loads.cancel();
    // A later load() takes this fresh token, so it is not tied to the cancelled one.
    m_loads = CancellationToken();
}

QString CategoryBooks::title() const
{
    return u"%1 · %2 本"_s.arg(m_group.name).arg(m_group.bookCount);
}

QString CategoryBooks::authorLine(const UserBook &book)
{
    if (book.author && nilIfBlank(*book.author))
        return *book.author;
    return u"未知作者"_s;
}

// The outcome is gathered in local variables across the await and stored in members after the
// liveness check, because the object may be gone when the request ends. A failure keeps the
// earlier m_books, but update() tests the error first and shows the failure page. Without an app
// state it returns before any flag or signal changes.
QCoro::Task<> CategoryBooks::load()
{
    if (!m_appState)
        co_return;
    const Liveness live(this, m_loads);
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    std::exception_ptr failure;
    QList<UserBook> books;
    try {
        // With reporting: the banner shows what the panel shows.
        APIClient client = m_appState->makeClient(true);
        client.setCancellation(live.token());
        // Always the group's own id, also for author groups.
        books = co_await client.fetchCategoryBooks(m_type, m_group.name, m_group.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!live)
        co_return; // the sheet closed
    if (failure)
        m_errorMessage = ::errorMessage(failure);
    else
        m_books = std::move(books);
    m_isLoading = false;
    Q_EMIT changed();
}

// ---- list -------------------------------------------------------------------------------

void CategoryBooksModel::setBooks(QList<UserBook> books)
{
    beginResetModel();
    m_books = std::move(books);
    endResetModel();
}

int CategoryBooksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_books.size());
}

QVariant CategoryBooksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_books.size())
        return {};
    const UserBook &book = m_books.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return book.title;
    case Qt::AccessibleDescriptionRole:
        return book.isRead ? CategoryBooks::authorLine(book) + u"，已读"_s : CategoryBooks::authorLine(book);
    default: return {};
    }
}

namespace {
constexpr int kRowSpacing = 14;
constexpr int kRowPadding = 3;
constexpr int kSideMargin = 12;
constexpr qreal kCoverRadius = 6;
} // namespace

CategoryBookDelegate::CategoryBookDelegate(QListView *view, const CategoryBooksModel *model)
    : QStyledItemDelegate(view), m_view(view), m_model(model)
{
    // A new list lets the old covers go.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // The loaders have no QObject parent, so the hash owns them and must delete them before it
        // is cleared.
        qDeleteAll(m_covers);
        m_covers.clear();
    });
}

CategoryBookDelegate::~CategoryBookDelegate()
{
    qDeleteAll(m_covers);
}

// Called from paint(), so loading starts with a row's first painting. Loaders are keyed by book
// id: rows with the same id share one, and its source is set just once, from the first book
// painted. It lives until the next model reset or the delegate's end.
RemoteImageModel *CategoryBookDelegate::coverFor(const UserBook &book) const
{
    if (RemoteImageModel *cover = m_covers.value(book.id))
        return cover;
    auto *cover = new RemoteImageModel;
    const qreal ratio = m_view->devicePixelRatioF();
    // The size is in device pixels: 46 × 64 at ratio 2 asks for 92 × 128. The ratio is read once
    // per loader.
    cover->setTargetSize(QSize(qRound(kCoverSize.width() * ratio), qRound(kCoverSize.height() * ratio)));
    cover->setSource(book.cover.value_or(QString()));
    // Connected before setActive(true), so a phase change raised during activation also repaints.
    // The viewport as context ends the connection with it.
    QObject::connect(cover, &RemoteImageModel::phaseChanged, m_view->viewport(), [viewport = m_view->viewport()] {
        viewport->update();
    });
    cover->setActive(true);
    m_covers.insert(book.id, cover);
    return cover;
}

QSize CategoryBookDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The height is 64 + 2 × 3 + 8 = 78 and is the same for all rows, which
    // setUniformItemSizes(true) on the list relies on.
    return {kCoverSize.width() + 200, kCoverSize.height() + 2 * kRowPadding + 8};
}

void CategoryBookDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.row() >= m_model->books().size())
        return;
    const UserBook &book = m_model->books().at(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect row = option.rect.adjusted(kSideMargin, kRowPadding, -kSideMargin, -kRowPadding);

    // Cover: the picture filling 46 × 64, the shimmer while loading, or the
    // closed book on a quiet tile.
    const QRectF cover(row.left(), row.center().y() - kCoverSize.height() / 2.0, kCoverSize.width(),
                       kCoverSize.height());
    QPainterPath clip;
    clip.addRoundedRect(cover, kCoverRadius, kCoverRadius);
    const ImagePhase phase = coverFor(book)->visiblePhase();
    // This inner save and restore confines the rounded clip to the cover; text and check are
    // painted after it is lifted.
    painter->save();
    painter->setClipPath(clip);
    if (phase.isSuccess()) {
        // Expanding keeps the aspect ratio and overflows the cover on one axis, which the clip
        // cuts: a 100 × 100 picture becomes 64 × 64 and loses 9 on the left and right.
        const QSizeF scaled = QSizeF(phase.image.size()).scaled(cover.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(cover.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
                           phase.image);
    } else if (phase.isEmpty() && book.cover) {
        // The shimmer of a loading picture, swept by repainting while a row waits.
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        // One static clock serves all rows, so their shimmers move in step. The offset runs from
        // -1 towards 1 in each sweep; a quarter of the way through it is 0.25 × 2 - 1 = -0.5.
        const qreal offset = qreal(clock.elapsed() % ImageSkeleton::kSweepMs) / ImageSkeleton::kSweepMs * 2 - 1;
        ImageSkeleton::paint(*painter, cover, kCoverRadius, offset, m_view->palette());
        // Each painting of a waiting row books one more repaint in 40 ms, so the animation ends by
        // itself when no waiting row is painted.
        QTimer::singleShot(40, m_view->viewport(), qOverload<>(&QWidget::update));
    } else {
        painter->fillRect(cover, AppTheme::withOpacity(AppTheme::systemGrey(), 0.18));
        constexpr int kSymbol = 18;
        CardPainting::drawSymbol(*painter, u"book.closed"_s, cover.center() - QPointF(kSymbol / 2.0, kSymbol / 2.0),
                                 kSymbol, AppTheme::secondaryText());
    }
    painter->restore();

    constexpr int kCheck = 18;
    const qreal left = cover.right() + kRowSpacing;
    // A read book gives up 18 + 14 = 32 on the right so that its texts are cut before the check.
    const qreal right = row.right() - (book.isRead ? kCheck + kRowSpacing : 0);
    const qreal width = std::max<qreal>(0, right - left);
    const QFont titleFont = AppTheme::font(m_view->font(), AppTheme::kHeadline, QFont::DemiBold);
    const QFont authorFont = AppTheme::font(m_view->font(), AppTheme::kSubheadline);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF authorMetrics(authorFont);
    // Title, a gap of 4 and author line are centred as one block; drawText takes baselines, hence
    // the ascents added below.
    const qreal top = row.center().y() - (titleMetrics.height() + 4 + authorMetrics.height()) / 2;
    painter->setFont(titleFont);
    painter->setPen(AppTheme::text());
    painter->drawText(QPointF(left, top + titleMetrics.ascent()),
                      titleMetrics.elidedText(book.title, Qt::ElideRight, width));
    painter->setFont(authorFont);
    painter->setPen(AppTheme::secondaryText());
    painter->drawText(QPointF(left, top + titleMetrics.height() + 4 + authorMetrics.ascent()),
                      authorMetrics.elidedText(CategoryBooks::authorLine(book), Qt::ElideRight, width));
    if (book.isRead) {
        CardPainting::drawSymbol(*painter, u"checkmark.circle.fill"_s,
                                 QPointF(row.right() - kCheck, row.center().y() - kCheck / 2.0), kCheck,
                                 QColor(0x34, 0xC7, 0x59));
    }
    painter->restore();
}

// ---- the sheet --------------------------------------------------------------------------

CategoryBooksView::CategoryBooksView(AppState *appState, const CategoryGroup &group, const QString &type,
                                     OpenBook openBook, QWidget *parent)
    : QDialog(parent),
      m_appState(appState),
      m_openBook(std::move(openBook)),
      m_books(new CategoryBooks(appState, group, type, this))
{
    setObjectName(u"categoryBooksView"_s);
    // The sheet deletes itself when closed, and m_books, its child, goes with it; a pointer to
    // either is valid until then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    SheetFrame::install(this);
    setMinimumSize(620, 560);
    setWindowTitle(m_books->title());
    setAccessibleName(m_books->title());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 0, 16, 0);
    m_heading = makePlainLabel(m_books->title(), this);
    m_heading->setObjectName(u"categoryBooksTitle"_s);
    m_heading->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::DemiBold));
    top->addWidget(m_heading, 1);
    auto *close = new SheetCloseButton(this);
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);

    m_main = new QStackedWidget(this);
    m_loading = new LoadingPanel(u"正在加载…"_s, m_main);
    m_failure = new ContentUnavailable(u"wifi.exclamationmark"_s, u"加载失败"_s, QString(), m_main);
    m_reload = m_failure->addAction(u"重新加载"_s, u"arrow.clockwise"_s);
    m_list = new QListView(m_main);
    m_list->setObjectName(u"categoryBooksList"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(false);
    m_model = new CategoryBooksModel(this);
    m_list->setModel(m_model);
    m_delegate = new CategoryBookDelegate(m_list, m_model);
    m_list->setItemDelegate(m_delegate);
    m_main->addWidget(m_loading);
    m_main->addWidget(m_failure);
    m_main->addWidget(m_list);
    column->addWidget(m_main, 1);

    // The retry's load is not tied to the sheet.
    connect(m_reload, &QAbstractButton::clicked, m_books, [books = m_books] { settle(books->load()); });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // The opener may be an empty std::function, and calling that would throw. The sheet is
        // passed as parent for what opens.
        if (index.row() < m_model->books().size() && m_openBook)
            m_openBook(m_appState, m_model->books().at(index.row()), this);
    });
    connect(m_books, &CategoryBooks::changed, this, &CategoryBooksView::update);
    // m_isLoading starts as true, so this puts the loading page in front before the first load.
    update();
}

QWidget *CategoryBooksView::currentContent() const
{
    return m_main->currentWidget();
}

void CategoryBooksView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        settle(m_books->load());
    }
}

void CategoryBooksView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Closed, the sheet asks for nothing more: a late failure reaches no banner.
    if (!event->spontaneous())
        m_books->cancel();
}

// Hides QWidget::update(), so within this class a plain update() switches pages and is not a
// repaint request. Loading is tested before the error. Each call that reaches the list resets the
// model, which also drops the delegate's covers.
void CategoryBooksView::update()
{
    if (m_books->isLoading()) {
        m_main->setCurrentWidget(m_loading);
    } else if (const std::optional<QString> &error = m_books->errorMessage()) {
        m_failure->setDescription(*error);
        m_main->setCurrentWidget(m_failure);
    } else {
        m_model->setBooks(m_books->books());
        m_main->setCurrentWidget(m_list);
    }
}
