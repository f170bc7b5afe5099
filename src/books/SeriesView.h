#pragma once

#include "backend/BookDetail.h"

#include <QDialog>

class QScrollArea;
class SheetCloseButton;

// The series sheet over the book inspector: a section per series, in order, with a
// row per book (a green check and "已收藏" for a book on the shelf). At least 600 x
// 520; its close button closes only this sheet.
class SeriesView : public QDialog {
    Q_OBJECT
public:
    explicit SeriesView(const QList<BookSeries> &series, QWidget *parent = nullptr);

    const QList<BookSeries> &series() const { return m_series; }
    SheetCloseButton *closeButton() const { return m_close; }
    // One row per book, in the order shown (a test seam).
    QList<QWidget *> rows() const { return m_rows; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeRow(const SeriesBook &book, QWidget *parent);

    QList<BookSeries> m_series;
    QScrollArea *m_scroll;
    SheetCloseButton *m_close;
    QList<QWidget *> m_rows;
};
