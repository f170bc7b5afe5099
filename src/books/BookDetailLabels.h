#pragma once

#include "books/BookDetailMetadata.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// A plain-text label whose colour and size come from the theme, re-read whenever the
// palette changes (so it follows the appearance).
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString &text, int pixelSize, QFont::Weight weight, std::function<QColor()> color,
                QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();
    int m_pixelSize;
    QFont::Weight m_weight;
    std::function<QColor()> m_color;
};

// A symbol and a text in one colour.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, int pixelSize, QFont::Weight weight,
                std::function<QColor()> color, QWidget *parent = nullptr);

    QString text() const;
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color(); }
    ThemedLabel *label() const { return m_label; }
    // The symbol in a colour of its own (none: the text's).
    void setSymbolColor(std::function<QColor()> color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applySymbol();
    QString m_symbol;
    std::function<QColor()> m_color;
    std::function<QColor()> m_symbolColor;
    QLabel *m_icon;
    ThemedLabel *m_label;
};

// Labels in one line when that line fits the width, else in a column.
class MetadataRow : public QWidget {
    Q_OBJECT
public:
    MetadataRow(const QList<BookDetailBlocks::MetadataEntry> &entries, int pixelSize, QWidget *parent = nullptr);

    // Always a column (the Douban window), with `spacing` between its lines.
    void setAlwaysColumn(int spacing);
    bool isOneLine() const { return m_oneLine; }
    QList<SymbolLabel *> labels() const { return m_labels; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool fitsOneLine(int width) const;
    int lineWidth() const;
    void place();

    QList<SymbolLabel *> m_labels;
    bool m_alwaysColumn = false;
    int m_columnSpacing = 7;
    bool m_oneLine = true;
};

namespace BookDetailBlocks {

// Adds the book's title (large, bold, selectable) and, when it has one, its subtitle
// to `column`, both made with `parent`.
void addTitleLines(QVBoxLayout *column, const BookDetail &detail, QWidget *parent);

} // namespace BookDetailBlocks
