/*
 * Shows the shelf as one page: a stack of loading, failure, empty and card pages, with an error
 * line, a busy veil and the card of a running drag floating above. The store holds the state.
 * Clicks, menus, keys and drops call into it, and its change signals lead back to the update
 * methods, which read the state afresh. Dialogs and sheets open when their state appears in the
 * store and clear it when they close. Mouse events on the cards pass through a filter on the
 * grid's viewport, where a press becomes a click or a drag. The first showing starts the load.
 */
#include "shelf/ShelfView.h"

#include "shelf/ShelfCards.h"
#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfGridDelegate.h"
#include "shelf/ShelfGroupSheet.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfNameDialog.h"
#include "shelf/ShelfOperationOverlay.h"
#include "shelf/ShelfSort.h"
#include "ui/AppTheme.h"
#include "ui/CardGridMotion.h"
#include "ui/Confirmation.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/LazyCardGrid.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The text may be empty: the bulk delete button gets its text with the count from updateToolbar(),
// and the refresh button shows its icon alone.
QToolButton *toolButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(Symbols::icon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// The card of the dragged book, following the pointer over the grid. It lies over the
// viewport, takes no pointer events and repaints only where the card was and is.
class ShelfDragOverlay : public QWidget {
public:
    ShelfDragOverlay(ShelfDragSession *session, QWidget *parent) : QWidget(parent), m_session(session)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(u"shelfDragPreview"_s);
        // The area depends on both the book and the location, so a change of either one works it
        // out anew.
        connect(session, &ShelfDragSession::locationChanged, this, &ShelfDragOverlay::follow);
        connect(session, &ShelfDragSession::activeBookChanged, this, &ShelfDragOverlay::follow);
    }

    // Where the preview is drawn now (empty when no drag runs).
    QRect shownRect() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A repaint can also come from the window system while nothing is dragged, and both values
        // are dereferenced below.
        if (!m_session->activeBook() || !m_session->location())
            return;
        QPainter painter(this);
        const qreal dpr = devicePixelRatioF();
        ShelfCards::paintDragPreview(painter, ShelfCards::CardTheme::current(), *m_session->location(),
                                     *m_session->activeBook(), [dpr](int, const QString &source, QSizeF size) {
                                         return ShelfCards::cachedCover(source, size, dpr);
                                     });
    }

private:
    // Works out the area the preview needs now and repaints only when it differs from the last
    // one. The margins leave 20 for the shadow at the left, top and right and 30 below: a card of
    // 100 by 140 centred on (200, 200) would span 150 to 250 across and 130 to 270 down, and its
    // area 130 to 270 and 110 to 300. toAlignedRect() rounds outwards, so a fractional position
    // cuts off no edge.
    void follow()
    {
        QRect next;
        if (m_session->activeBook() && m_session->location()) {
            const QSizeF size = ShelfCards::kDragPreviewSize;
            const QPointF centre = *m_session->location();
            // The card and its shadow.
            next = QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size)
                       .adjusted(-20, -20, 20, 30)
                       .toAlignedRect();
        }
        if (next == m_shown)
            return;
        // The old area is repainted too, or the card would leave a trail. At the start or end of a
        // drag one of the two is empty, and updating an empty rectangle does nothing.
        update(m_shown);
        update(next);
        m_shown = next;
    }

    // Not owned: the view makes the session and hands it in.
    ShelfDragSession *m_session;
    // The area last asked to be painted, in the overlay's coordinates; follow() needs it to wipe
    // the card from where it was.
    QRect m_shown;
};

} // namespace

// The order of building counts: the session comes before the delegate and the overlay that take
// it, and all widgets come before the store's signals are connected, because the update methods
// touch them without asking whether they exist.
ShelfView::ShelfView(AppState *appState, ShelfSheets sheets, ShelfKeep *keep, QWidget *parent)
    : QWidget(parent), m_store(new ShelfStore(appState, this, keep)), m_sheets(std::move(sheets))
{
    setObjectName(u"shelfView"_s);
    // Set before the toolbar is made: makeToolbarItems() reads the window title.
    setWindowTitle(u"我的藏书"_s);
    m_model = new ShelfItemModel(m_store, this);

    m_stack = new QStackedWidget(this);
    // Loading line.
    m_loadingPage = new QWidget;
    {
        auto *column = new QVBoxLayout(m_loadingPage);
        column->addStretch();
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(new Spinner(18, m_loadingPage));
        QLabel *text = makePlainLabel(u"正在整理藏书…"_s, m_loadingPage);
        setLabelColor(text, AppTheme::secondaryText());
        row->addWidget(text);
        row->addStretch();
        column->addLayout(row);
        column->addStretch();
    }
    // Needed only while building: this page's title and button keep what they get here, while its
    // description is a member that updateContent() fills with the store's error.
    QLabel *failedTitle = nullptr;
    QPushButton *reload = nullptr;
    m_failedPage = makePanel(u"wifi.exclamationmark"_s, &failedTitle, &m_failedDescription, &reload);
    failedTitle->setText(u"藏书加载失败"_s);
    reload->setText(u"重新加载"_s);
    reload->setIcon(Symbols::icon(u"arrow.clockwise"_s));
    connect(reload, &QPushButton::clicked, m_store, &ShelfStore::startRefresh);
    // One panel serves two states, an empty shelf and a search without results, so both its labels
    // are kept for updateContent() to fill.
    m_emptyPage = makePanel(u"books.vertical"_s, &m_emptyTitle, &m_emptyDescription, nullptr);
    m_dragSession = new ShelfDragSession(this);
    m_grid = new LazyCardGrid(CardGridMetrics{});
    m_grid->setObjectName(u"shelfItems"_s);
    m_grid->setKeyRole(ShelfItemModel::IdRole);
    m_gridDelegate = new ShelfGridDelegate(m_grid, m_model, m_store, m_dragSession);
    m_grid->setItemDelegate(m_gridDelegate);
    m_grid->setModel(m_model);
    m_motion = new CardGridMotion(m_grid, ShelfItemModel::IdRole);
    // The motion is made from the grid after the delegate, so the delegate can only be told of it
    // afterwards.
    m_gridDelegate->setMotion(m_motion);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area gets its mouse events on the viewport, not on itself. The filter installed
    // last is asked first, so a true from handleGridMouse() keeps an event from the grid's own
    // handling.
    m_grid->viewport()->installEventFilter(this);
    // For a scroll area this signal gives the point in viewport coordinates, which is what
    // openMenuAt() expects.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) { openMenuAt(point); });
    // The pointer's clicks come through the viewport's filter; the grid's own click
    // is the keyboard's (Return on the current card).
    connect(m_grid, &QAbstractItemView::clicked, this, &ShelfView::openItem);
    // Outside selection mode the request does nothing, and a group's card is passed over, as the
    // selection is made of book ids.
    connect(m_grid, &LazyCardGrid::toggleRequested, this, [this](const QModelIndex &index) {
        if (!m_store->isSelecting() || !index.isValid())
            return;
        const ShelfItem &item = m_model->itemAt(index.row());
        if (!item.isGroup())
            toggleSelection(item.book());
    });
    // A child of the grid that covers exactly its viewport: a location in viewport coordinates, as
    // handleGridMouse() reports it, can be painted by the overlay without mapping.
    m_dragOverlay = new ShelfDragOverlay(m_dragSession, m_grid);
    // Only cards painted in the viewport can be hit: one scrolled or clipped out of
    // view is no target.
    m_dragSession->setHitTest([this](QPointF point) -> std::optional<ShelfDragTarget> {
        const QPoint at = point.toPoint();
        if (!m_grid->viewport()->rect().contains(at))
            return std::nullopt;
        const QModelIndex index = m_grid->indexAt(at);
        if (!index.isValid())
            return std::nullopt;
        const ShelfItem &item = m_model->itemAt(index.row());
        return item.isGroup() ? ShelfDragTarget::group(item.group().id) : ShelfDragTarget::book(item.book().id);
    });
    // A drag repaints the cards whose look it changes, nothing else.
    connect(m_dragSession, &ShelfDragSession::activeBookChanged, this, [this] {
        const std::optional<UserBook> &active = m_dragSession->activeBook();
        // The session already names the new book when this runs. The card that loses its drag look
        // is known only by the id remembered here, so it is updated before that id is replaced.
        updateItemCard(m_shownActiveID);
        m_shownActiveID = active ? u"book:"_s + active->id : QString();
        updateItemCard(m_shownActiveID);
    });
    connect(m_dragSession, &ShelfDragSession::targetChanged, this, [this] {
        // The text must equal ShelfItem::id(), as indexOf() compares the two: a target on the book
        // with id 42 gives "book:42". No target gives an empty text, which finds no card.
        const auto idOf = [](const std::optional<ShelfDragTarget> &target) {
            if (!target)
                return QString();
            return (target->isGroup() ? u"group:"_s : u"book:"_s) + target->id;
        };
        updateItemCard(idOf(m_shownTarget));
        // The combine preview over a book comes and goes eased.
        if (m_shownTarget && m_shownTarget->isBook())
            m_motion->animate(ShelfGridDelegate::kCombine, indexOf(idOf(m_shownTarget)), 1, 0,
                              ShelfGridDelegate::kCombineMs);
        // The old target is dealt with above, the new one below. Moving straight from one book to
        // another runs both animations, the first from 1 to 0 and the second from 0 to 1; a group
        // as target is repainted without easing.
        m_shownTarget = m_dragSession->target();
        if (m_shownTarget && m_shownTarget->isBook())
            m_motion->animate(ShelfGridDelegate::kCombine, indexOf(idOf(m_shownTarget)), 0, 1,
                              ShelfGridDelegate::kCombineMs);
        updateItemCard(idOf(m_shownTarget));
    });
    // The looks of the cards depend on these states as well. Which cards are touched is not worked
    // out, so the whole viewport is repainted.
    const auto repaintGrid = [this] { m_grid->viewport()->update(); };
    connect(m_store, &ShelfStore::dialogsChanged, m_grid, repaintGrid);
    connect(m_store, &ShelfStore::creatingGroupBooksChanged, m_grid, repaintGrid);
    // The pages were made without a parent; the stack takes ownership of them here.
    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_failedPage);
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(m_grid);

    // "重试" reloads the book list and the shelf, as the page's refresh does.
    m_errorLine = new ErrorBanner(QString(), u"重试"_s, [this] { m_store->startRefresh(); }, this);
    m_errorLine->setObjectName(u"shelfErrorLine"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Only the stack is in the layout. The error line and the veil are positioned by
    // placeOverlays(), so they appear without pushing the cards aside.
    column->addWidget(m_stack, 1);

    m_overlay = new ShelfOperationOverlay(this);
    m_overlay->hide();

    // Has to run before the first updateToolbar(), which uses the buttons made in it.
    m_toolbarItems.reset(makeToolbarItems());

    connect(m_store, &ShelfStore::contentChanged, this, &ShelfView::updateContent);
    connect(m_store, &ShelfStore::errorMessageChanged, this, &ShelfView::updateContent);
    connect(m_store, &ShelfStore::searchTextChanged, this, &ShelfView::updateContent);
    // The results of a search start at the top, wherever the list was scrolled.
    connect(m_store, &ShelfStore::searchTextChanged, m_grid, &QAbstractItemView::scrollToTop);
    connect(m_store, &ShelfStore::errorMessageChanged, this, &ShelfView::updateErrorLine);
    // The error line depends on the message and on whether there is a shelf to show it over, so
    // both signals lead to it.
    connect(m_store, &ShelfStore::snapshotChanged, this, &ShelfView::updateErrorLine);
    connect(m_store, &ShelfStore::pendingMutationChanged, this, &ShelfView::updateOverlay);
    connect(m_store, &ShelfStore::isLoadingChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::selectionChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::isDeletingSelectionChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::dialogsChanged, this, &ShelfView::updateDialogs);
    connect(m_store, &ShelfStore::sheetsChanged, this, &ShelfView::updateSheets);
    // An open group sheet shows books of the snapshot and must be filled again when that changes.
    connect(m_store, &ShelfStore::snapshotChanged, this, &ShelfView::updateSheets);
    // The connections above report only later changes, so the parts are brought to the store's
    // present state once by hand.
    updateContent();
    updateToolbar();
    updateErrorLine();
    updateOverlay();
}

// The name dialog's callbacks reach the store through this view's members. Children are otherwise
// deleted by the base class, when those members are already gone, so the dialog goes first.
ShelfView::~ShelfView()
{
    if (m_nameDialog)
        delete m_nameDialog;
}

// Sorts without keys prepared beforehand; the store's load passes its own list of keys instead.
QList<ShelfItem> ShelfView::sortedShelfItems(const ShelfSnapshot &snapshot)
{
    return ShelfOrder::sortedShelfItems(snapshot);
}

QList<QWidget *> ShelfView::toolbarWidgets()
{
    return m_toolbarItems.widgets();
}

// Makes the buttons of selection mode and the usual ones together; updateToolbar() shows one set
// at a time. The finished row is returned for m_toolbarItems to hold.
QWidget *ShelfView::makeToolbarItems()
{
    PageToolbarLayout row(u"shelfToolbarItems"_s, windowTitle());
    QWidget *items = row.row();
    m_endSelectionButton = toolButton(u"退出多选"_s, u"xmark"_s, items);
    m_bulkDeleteButton = toolButton(QString(), u"trash"_s, items);
    m_addButton = toolButton(u"新增图书"_s, u"plus"_s, items);
    m_refreshButton = toolButton(QString(), u"arrow.clockwise"_s, items);
    m_refreshButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_refreshButton->setToolTip(u"刷新藏书"_s);
    // While a refresh runs the button shows a small spinner in place of its symbol.
    m_refreshSpinner = new Spinner(14, m_refreshButton);
    m_refreshSpinner->setObjectName(u"shelfRefreshSpinner"_s);
    m_refreshSpinner->hide();
    m_search = new QLineEdit(items);
    m_search->setObjectName(u"shelfSearch"_s);
    m_search->setPlaceholderText(u"搜索书名、作者或书组"_s);
    m_search->setClearButtonEnabled(true);
    // The application takes no drops (a card dragged out of a group sheet is text).
    m_search->setAcceptDrops(false);
    for (QWidget *widget : {static_cast<QWidget *>(m_endSelectionButton), static_cast<QWidget *>(m_bulkDeleteButton),
                            static_cast<QWidget *>(m_addButton), static_cast<QWidget *>(m_refreshButton)})
        row.addControl(widget);
    row.addSearchField(m_search);
    connect(m_endSelectionButton, &QToolButton::clicked, m_store, &ShelfStore::endSelection);
    // The click only sets a state. updateDialogs() puts the question, and the deletion starts from
    // its answer.
    connect(m_bulkDeleteButton, &QToolButton::clicked, m_store,
            [this] { m_store->setShowsBulkDeleteConfirmation(true); });
    connect(m_addButton, &QToolButton::clicked, m_store, [this] { m_store->setShowsAddBook(true); });
    connect(m_refreshButton, &QToolButton::clicked, m_store, &ShelfStore::startRefresh);
    connect(m_search, &QLineEdit::textChanged, m_store, &ShelfStore::setSearchText);
    return items;
}

// Builds an icon, a title, a description and perhaps a button, centred in a column, and hands the
// parts back through the pointers. The title and description pointers must be given; a null button
// pointer means a panel without a button. The panel has no parent until it joins the stack.
QWidget *ShelfView::makePanel(const QString &symbol, QLabel **title, QLabel **description, QPushButton **button)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(10);
    // With 4 parts of stretch below, the content sits a little above the middle: of 70 spare
    // pixels, 30 go above it and 40 below.
    column->addStretch(3);
    QLabel *icon = makePlainLabel(QString(), panel);
    icon->setPixmap(Symbols::pixmap(symbol, 44, AppTheme::secondaryText(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    *title = makePlainLabel(QString(), panel);
    (*title)->setAlignment(Qt::AlignHCenter);
    (*title)->setFont(AppTheme::font(font(), AppTheme::kTitle2, QFont::DemiBold));
    setLabelColor(*title, AppTheme::text());
    column->addWidget(*title);
    *description = makePlainLabel(QString(), panel);
    (*description)->setAlignment(Qt::AlignHCenter);
    (*description)->setWordWrap(true);
    setLabelColor(*description, AppTheme::secondaryText());
    column->addWidget(*description);
    if (button) {
        *button = new QPushButton(panel);
        column->addWidget(*button, 0, Qt::AlignHCenter);
    }
    column->addStretch(4);
    return panel;
}

// Turns the store's content state into a page of the stack. The texts are set before the page
// comes forward, so the shared panel does not show the words of the state before.
void ShelfView::updateContent()
{
    switch (m_store->content()) {
    case ShelfStore::Content::Loading:
        m_stack->setCurrentWidget(m_loadingPage);
        // The first screen of cards will need its tiles' memory: readied meanwhile.
        m_gridDelegate->keepTileSpares(m_stack->size());
        break;
    case ShelfStore::Content::Failed:
        // Without a message the description is simply left blank.
        m_failedDescription->setText(m_store->errorMessage().value_or(QString()));
        m_stack->setCurrentWidget(m_failedPage);
        break;
    case ShelfStore::Content::Items:
        m_stack->setCurrentWidget(m_grid);
        break;
    case ShelfStore::Content::Empty:
        m_emptyTitle->setText(u"还没有藏书"_s);
        m_emptyDescription->setText(u"新增一本书，开始整理你的藏书。"_s);
        m_stack->setCurrentWidget(m_emptyPage);
        break;
    case ShelfStore::Content::NoResults:
        m_emptyTitle->setText(u"没有找到图书或书组"_s);
        m_emptyDescription->setText(u"换一个关键词试试。"_s);
        m_stack->setCurrentWidget(m_emptyPage);
        break;
    }
}

// Works out the whole toolbar from the store each time, so it does not matter which of the
// connected signals called it or in what order they came.
void ShelfView::updateToolbar()
{
    const bool selecting = m_store->isSelecting();
    m_endSelectionButton->setVisible(selecting);
    m_bulkDeleteButton->setVisible(selecting);
    m_bulkDeleteButton->setText(u"删除（%1）"_s.arg(m_store->selectedBookIDs().size()));
    // There must be something to delete, and a deletion already running must not be started a
    // second time.
    m_bulkDeleteButton->setEnabled(!m_store->selectedBookIDs().isEmpty() && !m_store->isDeletingSelection());
    m_addButton->setVisible(!selecting);
    m_refreshButton->setVisible(!selecting);
    const bool loading = m_store->isLoading();
    m_refreshButton->setEnabled(!loading);
    // isVisibleTo() tells whether the spinner is shown within its button even when the button
    // itself is hidden, as in selection mode, where isVisible() would say false. The icon is
    // therefore swapped only when loading really starts or ends.
    if (loading != m_refreshSpinner->isVisibleTo(m_refreshButton)) {
        if (loading) {
            // A clear picture of the symbol's size keeps the button's size.
            QPixmap blank(m_refreshButton->iconSize() * m_refreshButton->devicePixelRatioF());
            // The pixmap is made in device pixels: an icon size of 16 at a ratio of 2 gives 32
            // pixels, and the ratio set here makes them count as 16 again.
            blank.setDevicePixelRatio(m_refreshButton->devicePixelRatioF());
            // A new pixmap starts with undefined content, so it has to be cleared.
            blank.fill(Qt::transparent);
            m_refreshButton->setIcon(QIcon(blank));
            const QSize size = m_refreshSpinner->size();
            // Centres the spinner: in a button 30 wide, a spinner 14 wide starts at (30 - 14) / 2
            // = 8.
            m_refreshSpinner->move((m_refreshButton->width() - size.width()) / 2,
                                   (m_refreshButton->height() - size.height()) / 2);
        } else {
            m_refreshButton->setIcon(Symbols::icon(u"arrow.clockwise"_s));
        }
        m_refreshSpinner->setVisible(loading);
    }
}

// Shows the error over a shelf that is already there. Without a snapshot the line stays hidden,
// and the failure page is the place for the message.
void ShelfView::updateErrorLine()
{
    const bool shows = m_store->errorMessage() && m_store->snapshot();
    if (shows)
        m_errorLine->setMessage(*m_store->errorMessage());
    m_errorLine->setVisible(shows);
    if (shows) {
        // The height follows the size hint, which the new message may have changed, so the line is
        // placed after its text is set.
        placeOverlays();
        m_errorLine->raise();
        // Raising the line put it above its siblings; a veil that is showing has to return to the
        // top.
        if (m_overlay->isVisible())
            m_overlay->raise();
    }
}

// The pending change alone decides: while there is one the veil shows its text, and without one it
// is hidden. It is raised after it is shown, to lie over an error line already there.
void ShelfView::updateOverlay()
{
    const std::optional<ShelfMutation> mutation = m_store->pendingMutation();
    if (mutation) {
        m_overlay->setMessage(progressText(*mutation));
        placeOverlays();
        m_overlay->show();
        m_overlay->raise();
    } else {
        m_overlay->hide();
    }
}

void ShelfView::placeOverlays()
{
    // The error line floats over the bottom of the page, at most 520 wide; the veil
    // lies above it.
    const int margin = 16;
    // A page 800 wide gives a line of 520 starting at 140; a page 400 wide gives 400 - 32 = 368,
    // starting at the margin of 16.
    const int lineWidth = std::min(520, width() - 2 * margin);
    const int lineHeight = m_errorLine->sizeHint().height();
    m_errorLine->setGeometry((width() - lineWidth) / 2, height() - lineHeight - margin, lineWidth, lineHeight);
    m_overlay->setGeometry(rect());
    // This geometry is relative to the grid, the overlay's parent, while the two above are
    // relative to the page.
    m_dragOverlay->setGeometry(m_grid->viewport()->geometry());
}

void ShelfView::updateDialogs()
{
    // The name dialog: for a new group or for a rename, closed when its state ends.
    const bool creates = m_store->showsCreateGroupAlert();
    const bool renames = m_store->renamingGroup().has_value();
    // A dialog belongs to the state it was made for. If a new group's state ends while a rename is
    // set, its dialog closes here and the next block opens the one for the rename in the same
    // call.
    if (m_nameDialog && ((m_nameDialogCreates && !creates) || (!m_nameDialogCreates && !renames))) {
        ShelfNameDialog *dialog = m_nameDialog;
        // Forgotten before it is dismissed: if closing leads back into this method, no dialog is
        // found to be closed twice.
        m_nameDialog = nullptr;
        dialog->dismiss();
        // This can run from within the dialog's own callback, through the store, so the dialog is
        // deleted only once control is back in the event loop.
        dialog->deleteLater();
    }
    if (!m_nameDialog && (creates || renames)) {
        // If both states are set, the new group comes first.
        m_nameDialogCreates = creates;
        if (creates) {
            m_nameDialog = new ShelfNameDialog(u"创建书组"_s, u"给这两本书起个书组名称，保存后才会创建。"_s,
                                               m_store->newGroupName(), this);
            m_nameDialog->onCancel = [this] { m_store->cancelNewGroup(); };
            m_nameDialog->onSave = [this](const QString &name) { m_store->saveNewGroup(name); };
            // Each edit goes into the store, and a dialog made later starts from the name kept
            // there.
            m_nameDialog->onNameChanged = [this](const QString &name) { m_store->setNewGroupName(name); };
        } else {
            m_nameDialog = new ShelfNameDialog(u"重命名书组"_s, std::nullopt, m_store->editedGroupName(), this);
            m_nameDialog->onCancel = [this] { m_store->cancelRename(); };
            m_nameDialog->onSave = [this](const QString &name) { m_store->saveRename(name); };
            m_nameDialog->onNameChanged = [this](const QString &name) { m_store->setEditedGroupName(name); };
        }
        // open() returns at once; the answer arrives through the callbacks.
        m_nameDialog->open();
    }

    // One question at a time. Another request stays in the store, and closing the first question
    // changes the state there, which leads back here.
    if (m_confirmation)
        return;
    // The callbacks may be called after the page is gone, so they hold a guarded pointer.
    QPointer<ShelfView> self(this);
    const auto closed = [self] {
        if (self)
            self->m_confirmation = nullptr;
    };
    if (const std::optional<UserBook> &book = m_store->pendingDeleteBook()) {
        m_confirmation = presentConfirmation(
            this, u"移出藏书？"_s, u"“"_s + book->title + u"”会从藏书中删除。"_s, u"移出"_s,
            // The alert's state is cleared when it closes, before this runs.
            [self, book = *book] {
                if (self)
                    self->m_store->start(self->m_store->deleteBook(book));
            },
            [self, closed] {
                // The pointer is cleared before the state: the change of state can call
                // updateDialogs() again, which would turn back at once if it still found a
                // confirmation.
                closed();
                if (self)
                    self->m_store->setPendingDeleteBook(std::nullopt);
            });
    } else if (const std::optional<ShelfGroup> &group = m_store->pendingDeleteGroup()) {
        m_confirmation = presentConfirmation(
            this, u"解散书组？"_s, u"“"_s + group->name + u"”中的书会恢复为单本藏书，不会删除图书。"_s, u"解散书组"_s,
            [self, group = *group] {
                if (self)
                    self->m_store->start(self->m_store->deleteGroup(group));
            },
            [self, closed] {
                closed();
                if (self)
                    self->m_store->setPendingDeleteGroup(std::nullopt);
            });
    } else if (m_store->showsBulkDeleteConfirmation()) {
        // Counted once, so the text and the button name the same number. It serves the wording
        // only: deleteSelection() is given no list and works from the store's selection.
        const qsizetype count = m_store->selectedBookIDs().size();
        m_confirmation = presentConfirmation(
            this, u"移出选中的藏书？"_s, u"选中的 %1 本书会从藏书中删除。"_s.arg(count), u"移除 %1 本"_s.arg(count),
            [self] {
                if (self)
                    self->m_store->start(self->m_store->deleteSelection());
            },
            [self, closed] {
                closed();
                if (self)
                    self->m_store->setShowsBulkDeleteConfirmation(false);
            });
    }
}

// Called on each change of a sheet's state and of the snapshot, so it must open nothing twice: the
// pointer to a sheet already open stops that.
void ShelfView::updateSheets()
{
    if (m_store->showsAddBook() && !m_addBookSheet) {
        if (!m_sheets.addBook) {
            // With no way to open the sheet, the request is withdrawn; left set, there would be no
            // closing sheet to end it.
            m_store->setShowsAddBook(false);
        } else {
            m_addBookSheet = m_sheets.addBook(m_store->appState(), this);
            // However the sheet goes, its destruction clears the state. The store is the context
            // object, so the connection ends with the store as well.
            connect(m_addBookSheet, &QObject::destroyed, m_store, [this] { m_store->setShowsAddBook(false); });
        }
    }
    updateGroupSheet();
    // An inspector already open keeps the book it was opened with; a new snapshot neither replaces
    // nor doubles it.
    if (m_store->selectedBook() && !m_inspectorSheet) {
        if (!m_sheets.inspector) {
            m_store->setSelectedBook(std::nullopt);
        } else {
            m_inspectorSheet = m_sheets.inspector(m_store->appState(), *m_store->selectedBook(), this);
            connect(m_inspectorSheet, &QObject::destroyed, m_store, [this] { m_store->setSelectedBook(std::nullopt); });
        }
    }
}

ShelfGroupSheet *ShelfView::groupSheet() const
{
    return m_groupSheet;
}

// Brings the sheet in line with the store's opened group, with three outcomes: no group closes the
// sheet, an open sheet gets new contents, and otherwise one is made.
void ShelfView::updateGroupSheet()
{
    const std::optional<ShelfGroup> &opened = m_store->openedGroup();
    if (!opened) {
        if (m_groupSheet) {
            ShelfGroupSheet *sheet = m_groupSheet;
            m_groupSheet = nullptr;
            // The store has already ended the state here, so the sheet's finished signal must not
            // come back to this view. Deletion is put off because the call may stem from a button
            // in the sheet itself.
            sheet->disconnect(this);
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    // The group as the snapshot has it now (a rename shows at once), its books in
    // the sheet's order.
    ShelfGroup group = *opened;
    // A group missing from the snapshot keeps its last known data for the moment: applySnapshot()
    // announces the new snapshot first and only then closes a group that is gone.
    if (m_store->snapshot()) {
        for (const ShelfGroup &candidate : m_store->snapshot()->groups) {
            if (candidate.id == opened->id)
                group = candidate;
        }
    }
    const QList<UserBook> books = m_store->groupSheetBooks(group.id);
    // The same sheet stays open across reloads and is only filled again.
    if (m_groupSheet) {
        m_groupSheet->setGroup(group);
        m_groupSheet->setBooks(books);
        return;
    }
    ShelfStore *store = m_store;
    ShelfGroupSheet::Callbacks callbacks;
    // Moving to no group leaves the book loose on the shelf.
    callbacks.onUngroup = [store](const UserBook &book) { store->start(store->move(book.id, std::nullopt)); };
    callbacks.onDeleteBook = [store](const UserBook &book) { store->start(store->deleteBook(book)); };
    callbacks.onToggleRead = [store](const UserBook &book) { store->start(store->toggleRead(book)); };
    callbacks.onStartReading = [store](const UserBook &book) { store->appState()->startReading(book); };
    // Only the id is held, as the group's name may change while the sheet is open. If no group is
    // open any more, the id and the new name stand in for it.
    callbacks.onRename = [store, id = group.id](const QString &name) {
        // The group as it stands when the rename starts.
        ShelfGroup current{id, name};
        if (store->openedGroup())
            current = *store->openedGroup();
        store->start(store->rename(current, name));
    };
    callbacks.onDelete = [store] {
        if (store->openedGroup())
            store->start(store->deleteGroup(*store->openedGroup()));
    };
    QPointer<ShelfView> self(this);
    callbacks.onOpenBook = [self](const UserBook &book) {
        // This inspector is opened over the group sheet and is not kept in m_inspectorSheet, so
        // the store's selected book is left alone.
        if (self && self->m_sheets.inspector && self->m_groupSheet)
            self->m_sheets.inspector(self->m_store->appState(), book, self->m_groupSheet);
    };
    m_groupSheet = new ShelfGroupSheet(m_store, group, books, std::move(callbacks), this);
    connect(m_groupSheet, &QDialog::finished, this, [this] {
        if (!m_groupSheet)
            return;
        ShelfGroupSheet *sheet = m_groupSheet;
        // Cleared before the store is told: closing the group there leads back to
        // updateGroupSheet(), which then finds no sheet to close.
        m_groupSheet = nullptr;
        sheet->deleteLater();
        m_store->setOpenedGroup(std::nullopt);
    });
    m_groupSheet->open();
}

// Reached from a mouse click in handleGridMouse() and from the grid's own click signal. A group
// opens even in selection mode; a book is then ticked, and otherwise opens in the inspector.
void ShelfView::openItem(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // A copy, because the calls into the store below may renew the model's items.
    const ShelfItem item = m_model->itemAt(index.row());
    if (item.isGroup()) {
        m_store->setOpenedGroup(item.group());
    } else if (m_store->isSelecting()) {
        toggleSelection(item.book());
    } else {
        m_store->setSelectedBook(item.book());
    }
}

void ShelfView::toggleSelection(const UserBook &book)
{
    m_store->toggleSelected(book.id);
}

// Each entry holds its own copy of the book and a guarded pointer to the page, since the menu
// stays open after this returns and the shelf may reload meanwhile.
QList<NativeMenuEntry> ShelfView::bookMenuEntries(const UserBook &book)
{
    QPointer<ShelfView> self(this);
    if (m_store->isSelecting()) {
        const bool selected = m_store->selectedBookIDs().contains(book.id);
        return {
            {selected ? u"取消选择"_s : u"选择"_s, selected ? u"checkmark.circle"_s : u"circle"_s, false,
             [self, book] {
                 if (self)
                     self->toggleSelection(book);
             }},
            {u"退出多选"_s, u"xmark.circle"_s, false,
             [self] {
                 if (self)
                     self->m_store->endSelection();
             }},
        };
    }
    return {
        {book.isRead ? u"标记为未读"_s : u"标记为已读"_s, book.isRead ? u"circle.dashed"_s : u"checkmark.circle"_s,
         false,
         [self, book] {
             if (self)
                 self->m_store->start(self->m_store->toggleRead(book));
         }},
        {u"开始阅读"_s, u"timer"_s, false,
         [self, book] {
             if (self)
                 self->m_store->appState()->startReading(book);
         }},
        {u"多选"_s, u"checkmark.circle.dotted"_s, false,
         [self, book] {
             if (self)
                 self->m_store->beginSelection(book.id);
         }},
        NativeMenuEntry::separator(),
        {u"移出藏书"_s, u"trash"_s, true,
         [self, book] {
             // Nothing is removed yet: the pending book makes updateDialogs() ask first.
             if (self)
                 self->m_store->setPendingDeleteBook(book);
         }},
    };
}

// Neither entry changes the group itself. Both set a state in the store, from which
// updateDialogs() opens the name dialog or the question.
QList<NativeMenuEntry> ShelfView::groupMenuEntries(const ShelfGroup &group)
{
    QPointer<ShelfView> self(this);
    return {
        {u"重命名"_s, u"pencil"_s, false,
         [self, group] {
             if (self)
                 self->m_store->startRename(group);
         }},
        NativeMenuEntry::separator(),
        {u"解散书组"_s, u"folder.badge.minus"_s, true,
         [self, group] {
             if (self)
                 self->m_store->setPendingDeleteGroup(group);
         }},
    };
}

// Returns the menu it opened, or null when there is no card at the point or the card takes no
// pointer. popup() does not wait, and the menu deletes itself on closing, so the result is valid
// only until then.
QMenu *ShelfView::openMenuAt(const QPoint &viewportPoint)
{
    const QModelIndex index = m_grid->indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    const ShelfItem item = m_model->itemAt(index.row());
    const ShelfGridDelegate::ItemLook look = ShelfGridDelegate::lookOf(item, *m_store, *m_dragSession);
    // The card of a group being named has no menu, nor the hidden book inside it.
    if (!look.takesPointer)
        return nullptr;
    const QList<NativeMenuEntry> entries = item.isGroup() ? groupMenuEntries(item.group()) : bookMenuEntries(item.book());
    QMenu *menu = NativeContextMenu::buildMenu(entries, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_grid->viewport()->mapToGlobal(viewportPoint));
    return menu;
}

// Walks the rows until the id matches, so the cost grows with the shelf. An empty id, or one whose
// card a search has filtered out, gives an invalid index.
QModelIndex ShelfView::indexOf(const QString &itemID) const
{
    if (itemID.isEmpty())
        return {};
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->itemAt(row).id() == itemID)
            return m_model->index(row);
    }
    return {};
}

void ShelfView::updateItemCard(const QString &itemID)
{
    m_grid->updateCard(indexOf(itemID));
}

bool ShelfView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport()) {
        // The viewport can change size while the page does not, for example when a scroll bar
        // appears, so resizeEvent() alone would leave the drag overlay behind. The event then
        // still reaches the grid, as handleGridMouse() answers false to it.
        if (event->type() == QEvent::Resize)
            m_dragOverlay->setGeometry(m_grid->viewport()->geometry());
        return handleGridMouse(event);
    }
    return QWidget::eventFilter(watched, event);
}

// Follows one left press to its end and returns true for events the grid must not see. m_press
// holds a copy of the pressed item, the starting point and whether a drag has begun; it is empty
// when the press hit no card that takes the pointer.
bool ShelfView::handleGridMouse(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it is treated as a press; otherwise
    // the second of two quick clicks would be lost.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_press.reset();
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const ShelfItem &item = m_model->itemAt(index.row());
            if (ShelfGridDelegate::lookOf(item, *m_store, *m_dragSession).takesPointer)
                m_press = Press{item, mouse->position(), false};
        }
        // Kept from the grid, whose own click signal would otherwise open the item a second time.
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_press || !(mouse->buttons() & Qt::LeftButton))
            return false; // hover tracking stays with the grid
        // Groups are no drag source, and selection mode drags nothing.
        if (m_press->item.isGroup() || m_store->isSelecting())
            return false;
        const QPointF moved = mouse->position() - m_press->origin;
        // The distance is the straight line from the press: 3 across and 4 down count as 5. Once
        // begun, a drag goes on even when the pointer returns to its start.
        if (!m_press->dragging && std::hypot(moved.x(), moved.y()) < kDragDistance)
            return false;
        m_press->dragging = true;
        // The book comes from the copy taken at the press, so a reload during the drag does not
        // exchange it.
        m_dragSession->update(m_press->item.book(), mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Emptied before anything is called, so whatever the store sets off finds no press still
        // running.
        const std::optional<Press> press = std::exchange(m_press, std::nullopt);
        if (press && press->dragging) {
            // The release may lie somewhere no move event reported, so the target is worked out
            // once more before the drag ends. A drop on no target changes nothing.
            m_dragSession->update(press->item.book(), mouse->position());
            if (const std::optional<ShelfDragTarget> target = m_dragSession->finish())
                m_store->finishLocalDrag(press->item.book(), *target);
            return true;
        }
        // Whatever happened meanwhile, no drag outlives the button.
        if (m_dragSession->activeBook())
            m_dragSession->finish();
        if (!press)
            return false;
        // A click: pressed and released on the same card (found again by id, as a
        // reload may have moved it).
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (index.isValid() && m_model->itemAt(index.row()).id() == press->item.id())
            openItem(index);
        return true;
    }
    default:
        return false;
    }
}

void ShelfView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also come when the page returns from being hidden; only the first one loads. The
    // store then shows a fresh kept shelf at once, if it has one, and loads anew either way.
    if (!m_refreshedOnce) {
        m_refreshedOnce = true;
        m_store->show();
    }
}

void ShelfView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    // The tiles readied while loading depend on the size of the page, which has just changed.
    if (m_store->content() == ShelfStore::Content::Loading)
        m_gridDelegate->keepTileSpares(m_stack->size());
}

void ShelfView::keyPressEvent(QKeyEvent *event)
{
    // The store says whether it used the key. If not, the base class ignores the event and it
    // passes on to the parent widget.
    if (event->key() == Qt::Key_Escape && m_store->handleEscape()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShelfView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::background());
}
