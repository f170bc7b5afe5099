/*
 * Builds a dialog that lists the books of each series under a heading, all in one scrolling
 * column. The constructor creates everything once from its own copy of the series, so later
 * changes to the caller's list don't show. The close button lies outside the layout, above the
 * scroll area, and resizeEvent keeps it in the top right corner.
 */
#include "books/SeriesView.h"

#include "books/BookDetailBlocks.h"
#include "books/CoverViews.h"
#include "ui/AppTheme.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QColor ownedGreen()
{
    return AppTheme::adaptive(0x34C759, 0x30D158);
}

} // namespace

SeriesView::SeriesView(const QList<BookSeries> &series, QWidget *parent)
    : QDialog(parent)
    , m_series(series)
{
    setWindowTitle(u"所属丛书"_s);
    setMinimumSize(600, 520);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *list = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(6);
    for (const BookSeries &entry : m_series) {
        auto *header = new ThemedLabel(entry.title, AppTheme::kHeadline, QFont::DemiBold, AppTheme::secondaryText, list);
        header->setObjectName(u"seriesHeader"_s);
        // The gap separates a series from the one before it, so the first heading gets none.
        if (column->count() > 0)
            column->addSpacing(14);
        column->addWidget(header);
        column->addWidget(new ThemedLine(list));
        // A series without books still shows its heading and line.
        for (const SeriesBook &book : entry.books) {
            QWidget *row = makeRow(book, list);
            // One flat list across all series: with two books in the first series, index 2 is the
            // first book of the second.
            m_rows.append(row);
            column->addWidget(row);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch();
    m_scroll->setWidget(list);
    outer->addWidget(m_scroll);

    m_close = new SheetCloseButton(this);
    m_close->raise();
}

// Builds one row: symbol, title with the author below if there is one, and a mark at the right end
// for an owned book. The object name tells owned rows from the others.
QWidget *SeriesView::makeRow(const SeriesBook &book, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(book.owned ? u"ownedRow"_s : u"seriesRow"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    auto *symbol = new QLabel(row);
    symbol->setObjectName(u"rowSymbol"_s);
    const QString name = book.owned ? u"checkmark.circle.fill"_s : u"book.closed"_s;
    // The label holds only a picture, so the symbol's name is the one text that identifies it.
    symbol->setAccessibleName(name);
    symbol->setPixmap(Symbols::pixmap(name, 18, book.owned ? ownedGreen() : AppTheme::secondaryText(),
                                      devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(book.title, AppTheme::kBody, QFont::Normal, AppTheme::text, row));
    if (book.author)
        texts->addWidget(new ThemedLabel(*book.author, AppTheme::kCaption, QFont::Normal, AppTheme::secondaryText, row));
    line->addLayout(texts, 1);
    if (book.owned)
        line->addWidget(new ThemedLabel(u"已收藏"_s, AppTheme::kCaption, QFont::Normal, AppTheme::secondaryText, row), 0,
                        Qt::AlignVCenter);
    return row;
}

// The button keeps 16 pixels from the top and right edges: in a dialog 600 wide, a button 30 wide
// goes to x = 600 - 16 - 30 = 554. Qt holds back the resize events of a hidden widget until it is
// shown, so m_close is already set here.
void SeriesView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_close->move(width() - 16 - m_close->width(), 16);
    m_close->raise();
}
