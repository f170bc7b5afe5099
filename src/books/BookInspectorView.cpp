/*
 * Turns a loaded BookDetail into the widgets of the sheet and rearranges them as the sheet is
 * resized. buildContent is the callback given to BookDetailStates; it makes the page and the
 * catalogue once per detail, then has buildTopBlock fill the part above. A resize of the viewport
 * leads through eventFilter to chooseArrangement, which rebuilds just that top block when the
 * width limit is crossed. Since its buttons are replaced each time, their state lives in the model
 * and updateReadToggle copies it into whichever button exists.
 */
#include "books/BookInspectorView.h"

#include "books/BookDetailBlocks.h"
#include "books/CatalogueView.h"
#include "books/CoverViews.h"
#include "books/SeriesView.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"
#include "ui/SheetFrame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A bordered button of the action row.
QPushButton *borderedButton(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *button = new DialogButton(title, DialogButton::Role::Plain, parent);
    button->setIcon(Symbols::icon(symbol));
    // Push buttons in a QDialog are auto-default, so without this Enter could press one of them.
    button->setAutoDefault(false);
    return button;
}

// The margin-free column of a block, its pieces `spacing` apart.
QVBoxLayout *columnOf(QWidget *block, int spacing)
{
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

BookInspectorView::BookInspectorView(AppState *appState, const UserBook &book, QWidget *parent)
    : QDialog(parent)
    , m_model(new BookInspectorModel(appState, book, this))
{
    setWindowTitle(book.title);
    SheetFrame::install(this);
    setMinimumSize(780, 560);
    resize(900, 640);
    m_states = new BookDetailStates(m_model, u"正在加载图书详情…"_s, true,
                                    [this](const BookDetail &detail) { buildContent(detail); }, this);
    // The viewport is watched rather than the sheet because the arrangement depends on the width
    // left beside the scroll bar.
    m_states->scrollArea()->viewport()->installEventFilter(this);
    connect(m_model, &BookInspectorModel::readChanged, this, &BookInspectorView::updateReadToggle);
}

BookInspectorView::~BookInspectorView() = default;

BookInspectorView *BookInspectorView::present(AppState *appState, const UserBook &book, QWidget *parent)
{
    // The parent is the whole window, so the sheet does not go away with a widget inside it.
    auto *sheet = new BookInspectorView(appState, book, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and closing deletes the sheet, so a caller that keeps the pointer
    // should hold it in a QPointer.
    sheet->open();
    return sheet;
}

QString BookInspectorView::readToggleTitle(bool isRead)
{
    // The title names what a click will do, not the present state: a read book offers to become
    // unread.
    return isRead ? u"标记为未读"_s : u"标记为已读"_s;
}

QString BookInspectorView::readToggleSymbol(bool isRead)
{
    return isRead ? u"circle.dashed"_s : u"checkmark.circle"_s;
}

bool BookInspectorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollArea()->viewport() && event->type() == QEvent::Resize)
        chooseArrangement();
    // The resize is only observed; the base class decides the result, so the viewport still gets
    // its event.
    return QDialog::eventFilter(watched, event);
}

void BookInspectorView::updateReadToggle()
{
    // readChanged can arrive before the first top block is built, when there is no button yet.
    if (!m_readToggle)
        return;
    const bool isRead = m_model->isRead();
    m_readToggle->setText(readToggleTitle(isRead));
    m_readToggle->setIcon(Symbols::icon(readToggleSymbol(isRead)));
    m_readToggle->setEnabled(!m_model->isToggling());
}

// ---- content ----------------------------------------------------------------------------

void BookInspectorView::buildContent(const BookDetail &detail)
{
    auto *page = new DetailPage(28);
    m_page = page;
    m_column = page->column();
    // The old page still lives at this point, so the pointer would keep naming its catalogue if
    // the new detail has none.
    m_catalogue = nullptr;
    if (!detail.catalog.isEmpty())
        page->blocks()->addWidget(catalogSection(detail.catalog));
    page->blocks()->addStretch();
    // Comes before buildTopBlock: the old top block dies with its page and m_topBlock turns null,
    // so the rebuild does not look for it in the new column.
    scrollArea()->setWidget(page); // deletes the previous page
    // chooseArrangement rebuilds only on a change, so a wide block is built first and replaced at
    // once if the viewport is too narrow for it.
    m_wide = true;
    buildTopBlock();
    chooseArrangement();
}

void BookInspectorView::chooseArrangement()
{
    if (!m_column || !m_states->shownDetail())
        return;
    const int available =
        std::min(scrollArea()->viewport()->width(), DetailPage::kMaxWidth) - 2 * DetailPage::kMargin;
    // 250 is the large cover's width and 30 the gap after it, as in buildTopBlock. With 800
    // available the text gets 520 and the sheet is wide; with 799 it gets 519 and is narrow.
    const bool wide = available - 250 - 30 >= kWideTextColumn;
    if (wide != m_wide) {
        m_wide = wide;
        buildTopBlock();
    }
}

// Replaces the cover, titles and texts according to m_wide. m_column and shownDetail() must be set
// by then, as both are used unchecked.
void BookInspectorView::buildTopBlock()
{
    const BookDetail &detail = *m_states->shownDetail();
    auto *stack = static_cast<QVBoxLayout *>(m_column->layout());
    if (m_topBlock) {
        stack->removeWidget(m_topBlock);
        // Deleted at once, not later, so the QPointers to the old cover, metadata and buttons are
        // null before the calls below set new ones.
        delete m_topBlock;
    }
    auto *block = new QWidget(m_column);
    if (m_wide) {
        auto *row = new QHBoxLayout(block);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(30);
        row->addWidget(cover(detail, 250, 360), 0, Qt::AlignTop);
        row->addWidget(detailContent(detail), 1, Qt::AlignTop);
    } else {
        auto *column = columnOf(block, 24);
        auto *row = new QHBoxLayout;
        row->setSpacing(24);
        row->addWidget(cover(detail, 190, 274), 0, Qt::AlignTop);
        row->addWidget(titleAndMetadata(detail), 1, Qt::AlignTop);
        column->addLayout(row);
        column->addWidget(descriptionSections(detail));
    }
    m_topBlock = block;
    // Index 0 keeps the block first in the column on every rebuild, whatever else the column
    // holds.
    stack->insertWidget(0, block);
    updateReadToggle();
    if (m_page)
        m_page->update();
}

QWidget *BookInspectorView::cover(const BookDetail &detail, int width, int height)
{
    // m_column is a parent for the moment only: the layout that takes the cover moves it under its
    // own block, so it is deleted with that block. The other builders rely on the same.
    m_cover = new CoverBlock(detail.cover, QSize(width, height), m_column);
    return m_cover;
}

QWidget *BookInspectorView::titleAndMetadata(const BookDetail &detail)
{
    auto *block = new QWidget(m_column);
    auto *column = columnOf(block, 14);
    BookDetailBlocks::addTitleLines(column, detail, block);
    column->addWidget(metadata(detail));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_startReading = new ProminentButton(Symbols::icon(u"timer"_s, AppTheme::background), u"开始阅读"_s, block);
    connect(m_startReading, &QPushButton::clicked, this, [this] {
        // Comes before close(), since a sheet made by present() is deleted after closing and takes
        // the model with it.
        m_model->startReading();
        // Closes also when a session already runs and AppState ignored the call.
        close();
    });
    actions->addWidget(m_startReading);
    // Made with the unread look as a placeholder; updateReadToggle below sets the real title,
    // symbol and enabled state.
    m_readToggle = borderedButton(readToggleSymbol(false), readToggleTitle(false), block);
    // The click changes nothing here: the button gets its new look when the model emits
    // readChanged.
    connect(m_readToggle, &QPushButton::clicked, m_model, &BookInspectorModel::toggleRead);
    actions->addWidget(m_readToggle);
    // Cleared first so that seriesButton() answers null for a book without series.
    m_seriesButton = nullptr;
    if (!detail.series.isEmpty()) {
        m_seriesButton = borderedButton(u"books.vertical"_s, u"所属丛书（%1）"_s.arg(detail.series.size()), block);
        connect(m_seriesButton, &QPushButton::clicked, this, &BookInspectorView::showSeries);
        actions->addWidget(m_seriesButton);
    }
    actions->addStretch();
    column->addLayout(actions);
    updateReadToggle();
    return block;
}

QWidget *BookInspectorView::metadata(const BookDetail &detail)
{
    m_metadata = new MetadataRow(BookDetailBlocks::inspectorMetadata(detail), AppTheme::kCallout, m_column);
    return m_metadata;
}

QWidget *BookInspectorView::detailContent(const BookDetail &detail)
{
    auto *block = new QWidget(m_column);
    auto *column = columnOf(block, 20);
    column->addWidget(titleAndMetadata(detail));
    column->addWidget(descriptionSections(detail));
    return block;
}

QWidget *BookInspectorView::descriptionSections(const BookDetail &detail)
{
    auto *block = new QWidget(m_column);
    // Matches the spacing around the block: 20 in detailContent when wide, 24 in buildTopBlock
    // when narrow.
    auto *column = columnOf(block, m_wide ? 20 : 24);
    // The texts may be absent, so hasText has to be asked before the dereference.
    if (BookDetailBlocks::hasText(detail.summary))
        column->addWidget(infoSection(u"内容简介"_s, u"text.alignleft"_s, *detail.summary));
    if (BookDetailBlocks::hasText(detail.authorIntro))
        column->addWidget(infoSection(u"作者简介"_s, u"person.text.rectangle"_s, *detail.authorIntro));
    // A hidden widget takes no room in a layout, so without texts there is no empty gap after the
    // title.
    if (column->count() == 0)
        block->hide();
    return block;
}

QWidget *BookInspectorView::infoSection(const QString &title, const QString &symbol, const QString &text)
{
    return makeInfoSection(title, symbol, text, m_column);
}

QWidget *BookInspectorView::catalogSection(const QList<CatalogItem> &catalog)
{
    auto *card = new DetailCard(m_column);
    card->setObjectName(u"catalogSection"_s);
    // The gaps are set by hand, 12 on each side of the line, so the layout must add none of its
    // own.
    card->content()->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    header->addWidget(makeCatalogTitle(u"目录"_s, card));
    header->addStretch();
    auto *count = new ThemedLabel(u"%1 章"_s.arg(catalog.size()), AppTheme::kCaption, QFont::Normal,
                                  AppTheme::secondaryText, card);
    count->setObjectName(u"catalogCount"_s);
    header->addWidget(count);
    card->content()->addLayout(header);
    card->content()->addSpacing(12);
    card->content()->addWidget(new ThemedLine(card));
    card->content()->addSpacing(12);
    m_catalogue = new CatalogueView(catalog, CatalogueView::Style::Grid, card);
    card->content()->addWidget(m_catalogue);
    return card;
}

void BookInspectorView::showSeries()
{
    // m_series turns null when the closed sheet is deleted, which lets the button open it again;
    // until then a second call does nothing.
    if (m_series)
        return;
    // Falls back to an empty list when no detail is loaded, as this method can also be called
    // without the button.
    const QList<BookSeries> series = m_model->detail() ? m_model->detail()->series : QList<BookSeries>();
    m_series = new SeriesView(series, this);
    m_series->setAttribute(Qt::WA_DeleteOnClose);
    m_series->setWindowModality(Qt::WindowModal);
    SheetFrame::install(m_series);
    m_series->open();
}
