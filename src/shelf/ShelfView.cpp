#include "shelf/ShelfView.h"

#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfNameDialog.h"
#include "shelf/ShelfOperationOverlay.h"
#include "shelf/ShelfSort.h"
#include "ui/AppTheme.h"
#include "ui/Confirmation.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QToolButton *toolButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(Symbols::icon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ShelfView::ShelfView(AppState *appState, ShelfSheets sheets, QWidget *parent)
    : QWidget(parent), m_store(new ShelfStore(appState, this)), m_sheets(std::move(sheets))
{
    setObjectName(u"shelfView"_s);
    setWindowTitle(u"我的藏书"_s);
    setFocusPolicy(Qt::StrongFocus);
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
    QLabel *failedTitle = nullptr;
    QPushButton *reload = nullptr;
    m_failedPage = makePanel(u"wifi.exclamationmark"_s, &failedTitle, &m_failedDescription, &reload);
    failedTitle->setText(u"藏书加载失败"_s);
    reload->setText(u"重新加载"_s);
    reload->setIcon(Symbols::icon(u"arrow.clockwise"_s));
    connect(reload, &QPushButton::clicked, m_store, &ShelfStore::startRefresh);
    m_emptyPage = makePanel(u"books.vertical"_s, &m_emptyTitle, &m_emptyDescription, nullptr);
    m_list = new QListView;
    m_list->setObjectName(u"shelfItems"_s);
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_list, &QListView::clicked, this, &ShelfView::openItem);
    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_failedPage);
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(m_list);

    m_errorLine = new ErrorBanner(QString(), u"重试"_s, [this] { m_store->start(m_store->loadShelf()); }, this);
    m_errorLine->setObjectName(u"shelfErrorLine"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_stack, 1);
    column->addWidget(m_errorLine);

    m_overlay = new ShelfOperationOverlay(this);
    m_overlay->hide();

    m_toolbarItems = makeToolbarItems();

    connect(m_store, &ShelfStore::contentChanged, this, &ShelfView::updateContent);
    connect(m_store, &ShelfStore::errorMessageChanged, this, &ShelfView::updateContent);
    connect(m_store, &ShelfStore::searchTextChanged, this, &ShelfView::updateContent);
    connect(m_store, &ShelfStore::errorMessageChanged, this, &ShelfView::updateErrorLine);
    connect(m_store, &ShelfStore::snapshotChanged, this, &ShelfView::updateErrorLine);
    connect(m_store, &ShelfStore::pendingMutationChanged, this, &ShelfView::updateOverlay);
    connect(m_store, &ShelfStore::isLoadingChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::selectionChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::isDeletingSelectionChanged, this, &ShelfView::updateToolbar);
    connect(m_store, &ShelfStore::dialogsChanged, this, &ShelfView::updateDialogs);
    connect(m_store, &ShelfStore::sheetsChanged, this, &ShelfView::updateSheets);
    updateContent();
    updateToolbar();
    updateErrorLine();
    updateOverlay();
}

ShelfView::~ShelfView()
{
    // Items still in no toolbar are this page's to delete.
    if (m_toolbarItems && !m_toolbarItems->parent())
        delete m_toolbarItems;
    if (m_nameDialog)
        delete m_nameDialog;
}

QList<ShelfItem> ShelfView::sortedShelfItems(const ShelfSnapshot &snapshot)
{
    return ShelfOrder::sortedShelfItems(snapshot);
}

QList<QWidget *> ShelfView::toolbarWidgets()
{
    return m_toolbarItems ? QList<QWidget *>{m_toolbarItems.data()} : QList<QWidget *>{};
}

QWidget *ShelfView::makeToolbarItems()
{
    auto *items = new QWidget;
    items->setObjectName(u"shelfToolbarItems"_s);
    auto *row = new QHBoxLayout(items);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(6);
    m_endSelectionButton = toolButton(u"退出多选"_s, u"xmark"_s, items);
    m_bulkDeleteButton = toolButton(QString(), u"trash"_s, items);
    m_addButton = toolButton(u"新增图书"_s, u"plus"_s, items);
    m_refreshButton = toolButton(QString(), u"arrow.clockwise"_s, items);
    m_refreshButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_refreshButton->setToolTip(u"刷新藏书"_s);
    m_search = new QLineEdit(items);
    m_search->setObjectName(u"shelfSearch"_s);
    m_search->setPlaceholderText(u"搜索书名、作者或书组"_s);
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(200);
    for (QWidget *widget : {static_cast<QWidget *>(m_endSelectionButton), static_cast<QWidget *>(m_bulkDeleteButton),
                            static_cast<QWidget *>(m_addButton), static_cast<QWidget *>(m_refreshButton),
                            static_cast<QWidget *>(m_search)})
        row->addWidget(widget);
    connect(m_endSelectionButton, &QToolButton::clicked, m_store, &ShelfStore::endSelection);
    connect(m_bulkDeleteButton, &QToolButton::clicked, m_store,
            [this] { m_store->setShowsBulkDeleteConfirmation(true); });
    connect(m_addButton, &QToolButton::clicked, m_store, [this] { m_store->setShowsAddBook(true); });
    connect(m_refreshButton, &QToolButton::clicked, m_store, &ShelfStore::startRefresh);
    connect(m_search, &QLineEdit::textChanged, m_store, &ShelfStore::setSearchText);
    return items;
}

QWidget *ShelfView::makePanel(const QString &symbol, QLabel **title, QLabel **description, QPushButton **button)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(10);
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

void ShelfView::updateContent()
{
    switch (m_store->content()) {
    case ShelfStore::Content::Loading:
        m_stack->setCurrentWidget(m_loadingPage);
        break;
    case ShelfStore::Content::Failed:
        m_failedDescription->setText(m_store->errorMessage().value_or(QString()));
        m_stack->setCurrentWidget(m_failedPage);
        break;
    case ShelfStore::Content::Items:
        m_stack->setCurrentWidget(m_list);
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

void ShelfView::updateToolbar()
{
    const bool selecting = m_store->isSelecting();
    m_endSelectionButton->setVisible(selecting);
    m_bulkDeleteButton->setVisible(selecting);
    m_bulkDeleteButton->setText(u"删除（%1）"_s.arg(m_store->selectedBookIDs().size()));
    m_bulkDeleteButton->setEnabled(!m_store->selectedBookIDs().isEmpty() && !m_store->isDeletingSelection());
    m_addButton->setVisible(!selecting);
    m_refreshButton->setVisible(!selecting);
    m_refreshButton->setEnabled(!m_store->isLoading());
}

void ShelfView::updateErrorLine()
{
    const bool shows = m_store->errorMessage() && m_store->snapshot();
    if (shows)
        m_errorLine->setMessage(*m_store->errorMessage());
    m_errorLine->setVisible(shows);
}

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
    m_overlay->setGeometry(rect());
}

void ShelfView::updateDialogs()
{
    // The name dialog: for a new group or for a rename, closed when its state ends.
    const bool creates = m_store->showsCreateGroupAlert();
    const bool renames = m_store->renamingGroup().has_value();
    if (m_nameDialog && ((m_nameDialogCreates && !creates) || (!m_nameDialogCreates && !renames))) {
        ShelfNameDialog *dialog = m_nameDialog;
        m_nameDialog = nullptr;
        dialog->dismiss();
        dialog->deleteLater();
    }
    if (!m_nameDialog && (creates || renames)) {
        m_nameDialogCreates = creates;
        if (creates) {
            m_nameDialog = new ShelfNameDialog(u"创建书组"_s, u"给这两本书起个书组名称，保存后才会创建。"_s,
                                               m_store->newGroupName(), this);
            m_nameDialog->onCancel = [this] { m_store->cancelNewGroup(); };
            m_nameDialog->onSave = [this](const QString &name) { m_store->saveNewGroup(name); };
            m_nameDialog->onNameChanged = [this](const QString &name) { m_store->setNewGroupName(name); };
        } else {
            m_nameDialog = new ShelfNameDialog(u"重命名书组"_s, std::nullopt, m_store->editedGroupName(), this);
            m_nameDialog->onCancel = [this] { m_store->cancelRename(); };
            m_nameDialog->onSave = [this](const QString &name) { m_store->saveRename(name); };
            m_nameDialog->onNameChanged = [this](const QString &name) { m_store->setEditedGroupName(name); };
        }
        m_nameDialog->open();
    }

    if (m_confirmation)
        return;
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

void ShelfView::updateSheets()
{
    if (m_store->showsAddBook() && !m_addBookSheet) {
        if (!m_sheets.addBook) {
            m_store->setShowsAddBook(false);
        } else {
            m_addBookSheet = m_sheets.addBook(m_store->appState(), this);
            connect(m_addBookSheet, &QObject::destroyed, m_store, [this] { m_store->setShowsAddBook(false); });
        }
    }
    if (m_store->selectedBook() && !m_inspectorSheet) {
        if (!m_sheets.inspector) {
            m_store->setSelectedBook(std::nullopt);
        } else {
            m_inspectorSheet = m_sheets.inspector(m_store->appState(), *m_store->selectedBook(), this);
            connect(m_inspectorSheet, &QObject::destroyed, m_store, [this] { m_store->setSelectedBook(std::nullopt); });
        }
    }
}

void ShelfView::openItem(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const ShelfItem &item = m_model->itemAt(index.row());
    if (item.isGroup()) {
        m_store->setOpenedGroup(item.group);
    } else if (m_store->isSelecting()) {
        m_store->toggleSelected(item.book.id);
    } else {
        m_store->setSelectedBook(item.book);
    }
}

void ShelfView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_refreshedOnce) {
        m_refreshedOnce = true;
        m_store->startRefresh();
    }
}

void ShelfView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ShelfView::keyPressEvent(QKeyEvent *event)
{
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
