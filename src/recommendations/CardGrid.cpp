/*
 * Places cards in a grid whose column count follows from the width. One walk, layOut, does both
 * jobs: heightForWidth uses it to measure only, and resizeEvent has it set the geometries too, so
 * the reported height and the placement follow the same rules.
 */
#include "recommendations/CardGrid.h"

#include <algorithm>

CardGrid::CardGrid(int minimum, int maximum, int columnSpacing, int rowSpacing, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_columnSpacing(columnSpacing), m_rowSpacing(rowSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardGrid::addCard(QWidget *card)
{
    card->setParent(this);
    m_cards.append(card);
    card->show();
    updateGeometry();
}

int CardGrid::columnCount(int width) const
{
    // Each column but the last brings a gap, so one gap added to the width makes this a plain
    // division. Minimum 200 and spacing 16 at width 640 give 656 / 216 = 3.
    return std::max(1, (width + m_columnSpacing) / (m_minimum + m_columnSpacing));
}

int CardGrid::columnWidth(int width, int columns) const
{
    const int shared = (width - (columns - 1) * m_columnSpacing) / columns;
    // A width below the minimum still gives a card the minimum, which then runs past the edge. The
    // inner max keeps the bounds in the order std::clamp requires.
    return std::clamp(shared, m_minimum, std::max(m_minimum, m_maximum));
}

int CardGrid::layOut(int width, bool apply) const
{
    if (m_cards.isEmpty())
        return 0;
    const int columns = columnCount(width);
    const int column = columnWidth(width, columns);
    int y = 0;
    for (qsizetype start = 0; start < m_cards.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min<qsizetype>(start + columns, m_cards.size()); ++i) {
            QWidget *card = m_cards.at(i);
            const int height = card->hasHeightForWidth() ? card->heightForWidth(column) : card->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
            if (apply)
                card->setGeometry(int(i - start) * (column + m_columnSpacing), y, column, height);
        }
        y += rowHeight + m_rowSpacing;
    }
    // Takes off the gap added after the last row.
    return y - m_rowSpacing;
}

int CardGrid::heightForWidth(int width) const
{
    return layOut(width, false);
}

QSize CardGrid::sizeHint() const
{
    const int width = 3 * m_minimum + 2 * m_columnSpacing;
    return {width, heightForWidth(width)};
}

QSize CardGrid::minimumSizeHint() const
{
    return {m_minimum, 0};
}

void CardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut(width(), true);
}
