#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

// A plain-text label of at most `maxLines` lines; the last line is cut with an
// ellipsis. Outside text never becomes markup here.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    // An invalid colour draws in the palette's text colour.
    void setColor(const QColor &color);

    // The lines drawn for `text` in `width` pixels.
    static QStringList layoutLines(const QString &text, const QFont &font, int width, int maxLines);
    QStringList visibleLines() const { return layoutLines(m_text, font(), width(), m_maxLines); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};
