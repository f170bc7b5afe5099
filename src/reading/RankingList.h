#pragma once

#include "reading/BookStatistics.h"

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// The distribution as text: one row per entry with its place in the list, its name
// as typed and "n 本", a divider between two rows.
class RankingList : public QWidget {
    Q_OBJECT
public:
    explicit RankingList(QWidget *parent = nullptr);

    void setEntries(const QList<BookStatistics::RankingEntry> &entries);

    struct Row {
        QLabel *position;
        QLabel *name;
        QLabel *count;
    };
    const QList<Row> &rows() const { return m_rows; }
    int dividerCount() const { return int(m_dividers.size()); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();

    QVBoxLayout *m_column;
    QList<Row> m_rows;
    QList<QWidget *> m_dividers;
    QList<QWidget *> m_items; // rows and dividers, in order
};
