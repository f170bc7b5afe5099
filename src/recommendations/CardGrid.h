#pragma once

#include <QList>
#include <QWidget>

// Cards in rows of equal columns: as many columns of at least `minimum` (and at most
// `maximum`) width as fit, `columnSpacing` apart; rows `rowSpacing` apart, each as
// high as its tallest card. With fixed-width columns the rows start at the leading
// edge, otherwise the columns share the width.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    CardGrid(int minimum, int maximum, int columnSpacing, int rowSpacing, QWidget *parent = nullptr);

    void addCard(QWidget *card);
    QList<QWidget *> cards() const { return m_cards; }
    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int columnWidth(int width, int columns) const;
    int layOut(int width, bool apply) const;

    int m_minimum;
    int m_maximum;
    int m_columnSpacing;
    int m_rowSpacing;
    QList<QWidget *> m_cards;
};
