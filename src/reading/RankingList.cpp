/*
 * Builds a ranking as a column of rows, each with three labels, and keeps it styled. setEntries
 * throws away the widgets of the previous call, creates new ones and ends in applyStyle, which
 * sets fonts and colours. changeEvent runs applyStyle again when the palette or the font changes,
 * so a theme switch restyles the existing widgets without rebuilding them.
 */
#include "reading/RankingList.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

RankingList::RankingList(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    setObjectName(u"rankingList"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void RankingList::setEntries(const QList<BookStatistics::RankingEntry> &entries)
{
    // Deleting a widget also takes it out of m_column, so the layout is empty before new rows go
    // in. All three lists are cleared with it, because applyStyle would otherwise walk over
    // pointers to deleted labels and dividers.
    for (QWidget *item : std::as_const(m_items))
        delete item;
    m_items.clear();
    m_rows.clear();
    m_dividers.clear();

    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Three entries give two dividers, one entry gives none, and an empty list leaves the
        // column empty.
        if (i > 0) {
            auto *divider = new QWidget(this);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            m_column->addWidget(divider);
            m_dividers.append(divider);
            m_items.append(divider);
        }
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 9, 0, 9);
        // The place in the list as shown, also where the list is in year or band order.
        QLabel *position = makePlainLabel(QString::number(i + 1), row);
        position->setFixedWidth(28);
        position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel *name = makePlainLabel(entries[i].name, row);
        name->setWordWrap(true);
        QLabel *count = makePlainLabel(u"%1 本"_s.arg(entries[i].count), row);
        line->addWidget(position);
        line->addWidget(name, 1);
        line->addWidget(count);
        m_column->addWidget(row);
        m_rows.append({position, name, count});
        m_items.append(row);
    }
    applyStyle();
}

void RankingList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

void RankingList::applyStyle()
{
    // Derived from this widget's own font, so a font change reaches the labels. Only the children
    // are changed here, which does not trigger this widget's changeEvent again.
    const QFont body = AppTheme::font(font(), AppTheme::kBody);
    for (const Row &row : std::as_const(m_rows)) {
        for (QLabel *label : {row.position, row.name, row.count})
            label->setFont(body);
        setLabelColor(row.position, AppTheme::withOpacity(AppTheme::secondaryText(), 0.6));
        setLabelColor(row.name, AppTheme::text());
        setLabelColor(row.count, AppTheme::secondaryText());
    }
    for (QWidget *divider : std::as_const(m_dividers)) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, AppTheme::separator());
        divider->setPalette(palette);
    }
}
