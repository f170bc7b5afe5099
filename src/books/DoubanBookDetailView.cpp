/*
 * Loads one Douban book, shows it as a scrollable page and adds it to the shelf on request. The
 * model holds the book and the adding flag; BookDetailStates calls buildContent() with a book to
 * show, and the page's button leads back to the model's startAdd(). Each stateChanged signal then
 * brings the button's text, icon and enabled state in line with the model. Page widgets are held
 * in QPointers, since a rebuilt page replaces them.
 */
#include "books/DoubanBookDetailView.h"

#include "books/BookDetailBlocks.h"
#include "books/CatalogueView.h"
#include "books/CoverViews.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- model ------------------------------------------------------------------------------

DoubanBookDetailModel::DoubanBookDetailModel(AppState *appState, QString subjectID, std::optional<QString> isbnHint,
                                             QObject *parent)
    : BookDetailLoad(parent)
    , m_appState(appState)
    , m_subjectID(std::move(subjectID))
    , m_isbnHint(std::move(isbnHint))
{
}

// Not a coroutine itself: without an AppState it throws at the call, before any task exists. The
// load carries the lifetime token and so can be cancelled, unlike the request in addToShelf().
QCoro::Task<BookDetail> DoubanBookDetailModel::fetch(CancellationToken lifetime)
{
    if (!m_appState)
        throw CancelledError();
    return m_appState->fetchDoubanBook(m_subjectID, m_isbnHint, false, true, std::move(lifetime));
}

void DoubanBookDetailModel::startAdd()
{
    if (detail())
        settle(addToShelf(*detail()));
}

// `shown` is taken by value, so the coroutine keeps its own copy while it is suspended, whatever
// happens to the model's book.
QCoro::Task<> DoubanBookDetailModel::addToShelf(BookDetail shown)
{
    // The flag is tested and set before the first co_await, so a second click during the request
    // ends here and sends nothing.
    if (m_isAdding || !m_appState)
        co_return;
    // Taken before the wait, because the model may be destroyed during it. Both the success and
    // the failure path must test it before they touch a member.
    const Liveness live(this, lifetime());
    m_isAdding = true;
    Q_EMIT stateChanged();
    try {
        // Not tied to the window: an add once sent reaches the shelf even when the
        // window closes meanwhile. The ISBN is the shown book's, not the hint.
        QCoro::Task<BookDetail> add = m_appState->fetchDoubanBook(m_subjectID, shown.isbn, true, true);
        BookDetail added = co_await std::move(add);
        if (!live)
            co_return;
        setDetail(std::move(added));
    } catch (const AppError &) {
        // AppState has shown the failure in the banner; the button stays as it was.
        if (!live)
            co_return;
    }
    // Reached after success and after an AppError, so the button can be used again after a
    // failure; after a success the book's owned flag keeps it disabled.
    m_isAdding = false;
    Q_EMIT stateChanged();
}

// ---- view -------------------------------------------------------------------------------

DoubanBookDetailView::DoubanBookDetailView(AppState *appState, const QString &subjectID,
                                           const std::optional<QString> &isbnHint, bool showsCloseButton,
                                           QWidget *parent)
    : QWidget(parent)
    , m_model(new DoubanBookDetailModel(appState, subjectID, isbnHint, this))
{
    // buildContent() reaches the scroll area through m_states, so the callback must not run before
    // this assignment is done.
    m_states = new BookDetailStates(m_model, u"正在读取图书详情…"_s, showsCloseButton,
                                    [this](const BookDetail &detail) { buildContent(detail); }, this);
    connect(m_model, &DoubanBookDetailModel::stateChanged, this, &DoubanBookDetailView::updateAddButton);
}

DoubanBookDetailView::~DoubanBookDetailView() = default;

QString DoubanBookDetailView::addTitle(bool owned)
{
    return owned ? u"已收藏"_s : u"加入藏书"_s;
}

QString DoubanBookDetailView::addSymbol(bool owned)
{
    return owned ? u"checkmark.circle.fill"_s : u"books.vertical.fill"_s;
}

void DoubanBookDetailView::updateAddButton()
{
    // The model can report a change before a page exists; m_add is then null and there is nothing
    // to update.
    if (!m_add || !m_model->detail())
        return;
    const bool owned = m_model->detail()->owned;
    m_add->setText(addTitle(owned));
    m_add->setIcon(Symbols::icon(addSymbol(owned), AppTheme::background));
    m_add->setEnabled(!owned && !m_model->isAdding());
}

void DoubanBookDetailView::buildContent(const BookDetail &detail)
{
    auto *page = new DetailPage(26);
    QWidget *column = page->column();
    // Must be set before the helpers below run: cover(), metadata() and the section builders use
    // it as the parent of their widgets.
    m_column = column;
    QVBoxLayout *stack = page->blocks();

    auto *header = new QHBoxLayout;
    header->setSpacing(28);
    header->addWidget(cover(detail.cover), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(14);
    BookDetailBlocks::addTitleLines(texts, detail, column);
    texts->addWidget(metadata(detail));
    // Created without an icon; updateAddButton() at the end sets it, along with the enabled state.
    m_add = new ProminentButton(QIcon(), addTitle(detail.owned), column);
    connect(m_add, &QPushButton::clicked, m_model, &DoubanBookDetailModel::startAdd);
    texts->addWidget(m_add, 0, Qt::AlignLeft);
    // Takes up the spare height, so the texts stay together at the top beside the taller cover.
    texts->addStretch();
    header->addLayout(texts, 1);
    stack->addLayout(header);

    if (BookDetailBlocks::hasText(detail.summary))
        stack->addWidget(textSection(u"内容简介"_s, u"text.alignleft"_s, *detail.summary));
    if (BookDetailBlocks::hasText(detail.authorIntro))
        stack->addWidget(textSection(u"作者简介"_s, u"person.text.rectangle"_s, *detail.authorIntro));
    // Until setWidget() deletes the old page, this pointer would still name that page's catalogue,
    // even when the new book has none.
    m_catalogue = nullptr;
    if (!detail.catalog.isEmpty())
        stack->addWidget(catalogSection(detail.catalog));
    stack->addStretch();
    // By now the members point to the new page's widgets, so deleting the old ones does not clear
    // them.
    scrollArea()->setWidget(page); // deletes the previous page
    updateAddButton();
}

QWidget *DoubanBookDetailView::cover(const std::optional<QString> &source)
{
    m_cover = new CoverBlock(source, QSize(250, 360), m_column);
    return m_cover;
}

QWidget *DoubanBookDetailView::metadata(const BookDetail &detail)
{
    m_metadata = new MetadataRow(BookDetailBlocks::doubanMetadata(detail), AppTheme::kCallout, m_column);
    m_metadata->setAlwaysColumn(8);
    return m_metadata;
}

QWidget *DoubanBookDetailView::textSection(const QString &title, const QString &symbol, const QString &text)
{
    return makeInfoSection(title, symbol, text, m_column);
}

// The title counts the entries of the list passed in: 12 entries give “目录（12）”. Title and
// catalogue are children of the card and are deleted with it.
QWidget *DoubanBookDetailView::catalogSection(const QList<CatalogItem> &catalog)
{
    auto *card = new DetailCard(m_column);
    card->setObjectName(u"catalogSection"_s);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->content()->setSpacing(12);
    SymbolLabel *header = makeCatalogTitle(u"目录（%1）"_s.arg(catalog.size()), card);
    header->setObjectName(u"catalogHeader"_s);
    card->content()->addWidget(header);
    m_catalogue = new CatalogueView(catalog, CatalogueView::Style::List, card);
    card->content()->addWidget(m_catalogue);
    return card;
}
