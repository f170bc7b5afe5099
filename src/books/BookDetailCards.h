#pragma once

#include "books/BookDetailLabels.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// A paragraph of outside text, shown as typed with 5 of extra space between lines;
// the reader can select and copy it. As tall as its text at the width it is given;
// the page around it scrolls.
class ParagraphText : public QTextEdit {
    Q_OBJECT
public:
    ParagraphText(const QString &text, int pixelSize, std::function<QColor()> color, QWidget *parent = nullptr);

    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void applyTheme();
    void fitHeight();

    QString m_text;
    int m_pixelSize;
    std::function<QColor()> m_color;
};

// The frame of every text card: 16 of margin around the content, a translucent fill
// in a rounded rectangle of radius 14, outlined in AppTheme.border.
class DetailCard : public QWidget {
    Q_OBJECT
public:
    explicit DetailCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};

// A titled text card ("内容简介", "作者简介"): the symbol and title, then the text,
// selectable, as typed.
DetailCard *makeInfoSection(const QString &title, const QString &symbol, const QString &text, QWidget *parent);

// The title line of a catalogue card: the list symbol in the accent colour, then `text`.
SymbolLabel *makeCatalogTitle(const QString &text, QWidget *parent);
