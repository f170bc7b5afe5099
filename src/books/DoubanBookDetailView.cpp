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
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- model ------------------------------------------------------------------------------

DoubanBookDetailModel::DoubanBookDetailModel(AppState *appState, QString subjectID, std::optional<QString> isbnHint,
                                             QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_subjectID(std::move(subjectID))
    , m_isbnHint(std::move(isbnHint))
{
}

DoubanBookDetailModel::~DoubanBookDetailModel()
{
    // Fires the load's token: its reads and its save stop, and nothing is shown.
    m_lifetime.cancel();
}

void DoubanBookDetailModel::startLoad()
{
    settle(load());
}

QCoro::Task<> DoubanBookDetailModel::load()
{
    const Liveness live(this, m_lifetime);
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT stateChanged();
    try {
        if (!m_appState)
            throw CancelledError();
        QCoro::Task<BookDetail> fetch = m_appState->fetchDoubanBook(m_subjectID, m_isbnHint, false, true, m_lifetime);
        BookDetail detail = co_await std::move(fetch);
        if (!live)
            co_return;
        m_detail = std::move(detail);
    } catch (const AppError &error) {
        if (!live)
            co_return;
        m_errorMessage = error.message();
    }
    m_isLoading = false;
    Q_EMIT stateChanged();
}

void DoubanBookDetailModel::startAdd()
{
    if (m_detail)
        settle(addToShelf(*m_detail));
}

QCoro::Task<> DoubanBookDetailModel::addToShelf(BookDetail shown)
{
    if (m_isAdding || !m_appState)
        co_return;
    const Liveness live(this, m_lifetime);
    m_isAdding = true;
    Q_EMIT stateChanged();
    try {
        // Not tied to the window: an add once sent reaches the shelf even when the
        // window closes meanwhile. The ISBN is the shown book's, not the hint.
        QCoro::Task<BookDetail> add = m_appState->fetchDoubanBook(m_subjectID, shown.isbn, true, true);
        BookDetail added = co_await std::move(add);
        if (!live)
            co_return;
        m_detail = std::move(added);
    } catch (const AppError &) {
        // AppState has shown the failure in the banner; the button stays as it was.
        if (!live)
            co_return;
    }
    m_isAdding = false;
    Q_EMIT stateChanged();
}

// ---- view -------------------------------------------------------------------------------

namespace {

constexpr int kMaxContentWidth = 1080;

class DoubanBookPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CoverBlock::paintShadows(painter, this);
    }
};

} // namespace

DoubanBookDetailView::DoubanBookDetailView(AppState *appState, const QString &subjectID,
                                           const std::optional<QString> &isbnHint, bool showsCloseButton,
                                           QWidget *parent)
    : QWidget(parent)
    , m_model(new DoubanBookDetailModel(appState, subjectID, isbnHint, this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_loading = new LoadingPanel(u"正在读取图书详情…"_s, m_stack);
    m_failure = new FailurePanel(m_stack);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_failure);
    m_stack->addWidget(m_scroll);
    outer->addWidget(m_stack);
    if (showsCloseButton)
        m_close = new SheetCloseButton(this);

    connect(m_failure, &FailurePanel::retryRequested, m_model, &DoubanBookDetailModel::startLoad);
    connect(m_model, &DoubanBookDetailModel::stateChanged, this, &DoubanBookDetailView::updateState);
    updateState();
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

void DoubanBookDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_model->startLoad();
    }
}

void DoubanBookDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_close) {
        m_close->move(width() - 16 - m_close->width(), 16);
        m_close->raise();
    }
}

void DoubanBookDetailView::updateState()
{
    if (m_model->isLoading()) {
        m_stack->setCurrentWidget(m_loading);
    } else if (!m_model->detail()) {
        m_failure->setDescription(m_model->errorMessage());
        m_stack->setCurrentWidget(m_failure);
    } else {
        if (!m_shownDetail || *m_shownDetail != *m_model->detail())
            buildContent();
        m_stack->setCurrentWidget(m_scroll);
    }
    updateAddButton();
}

void DoubanBookDetailView::updateAddButton()
{
    if (!m_add || !m_model->detail())
        return;
    const bool owned = m_model->detail()->owned;
    m_add->setText(addTitle(owned));
    m_add->setIcon(Symbols::icon(addSymbol(owned), AppTheme::background));
    m_add->setEnabled(!owned && !m_model->isAdding());
}

void DoubanBookDetailView::buildContent()
{
    m_shownDetail = m_model->detail();
    const BookDetail &detail = *m_shownDetail;
    auto *page = new DoubanBookPage;
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    auto *column = new QWidget(page);
    column->setMaximumWidth(kMaxContentWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = column;
    centring->addWidget(column, 1);
    centring->addStretch();
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(30, 30, 30, 30);
    stack->setSpacing(26);

    auto *header = new QHBoxLayout;
    header->setSpacing(28);
    header->addWidget(cover(detail.cover), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(14);
    auto *title = new ThemedLabel(detail.title, 26, QFont::Bold, AppTheme::text, column);
    title->setObjectName(u"bookTitle"_s);
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    if (BookDetailBlocks::hasText(detail.subtitle)) {
        auto *subtitle = new ThemedLabel(*detail.subtitle, AppTheme::kTitle3, QFont::Normal, AppTheme::secondaryText, column);
        subtitle->setObjectName(u"bookSubtitle"_s);
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
    }
    texts->addWidget(metadata(detail));
    m_add = new ProminentButton(QIcon(), addTitle(detail.owned), column);
    connect(m_add, &QPushButton::clicked, m_model, &DoubanBookDetailModel::startAdd);
    texts->addWidget(m_add, 0, Qt::AlignLeft);
    texts->addStretch();
    header->addLayout(texts, 1);
    stack->addLayout(header);

    if (BookDetailBlocks::hasText(detail.summary))
        stack->addWidget(textSection(u"内容简介"_s, u"text.alignleft"_s, *detail.summary));
    if (BookDetailBlocks::hasText(detail.authorIntro))
        stack->addWidget(textSection(u"作者简介"_s, u"person.text.rectangle"_s, *detail.authorIntro));
    m_catalogue = nullptr;
    if (!detail.catalog.isEmpty())
        stack->addWidget(catalogSection(detail.catalog));
    stack->addStretch();
    m_scroll->setWidget(page); // deletes the previous page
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

QWidget *DoubanBookDetailView::catalogSection(const QList<CatalogItem> &catalog)
{
    auto *card = new DetailCard(m_column);
    card->setObjectName(u"catalogSection"_s);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->content()->setSpacing(12);
    auto *header = new SymbolLabel(u"list.bullet.rectangle"_s, u"目录（%1）"_s.arg(catalog.size()), AppTheme::kHeadline,
                                   QFont::DemiBold, AppTheme::text, card);
    header->setObjectName(u"catalogHeader"_s);
    header->setSymbolColor(AppTheme::button);
    card->content()->addWidget(header);
    m_catalogue = new CatalogueView(catalog, CatalogueView::Style::List, card);
    card->content()->addWidget(m_catalogue);
    return card;
}
