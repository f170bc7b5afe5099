/*
 * Draws text wrapped to a width and held to a maximum number of lines, the last one elided when
 * the rest doesn't fit. layoutLines() does the breaking, and heightForWidth() turns its line count
 * into a height, which sizeHint() uses in turn. Nothing measured is stored here, so a change of
 * text or line limit must both announce new geometry and repaint.
 */
#include "ui/ClampedLabel.h"

#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor &color)
{
    // Colour has no effect on the measurements, so a repaint is enough.
    m_color = color;
    update();
}

QStringList ClampedLabel::layoutLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font);
    QString flat = text;
    // QTextLayout breaks at a line separator, not at '\n'. Swapping one character for one keeps
    // the line offsets valid in `flat`.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2, the first line is appended below and the second, when lines.size() is
        // 1, ends the loop here.
        if (lines.size() + 1 == maxLines) {
            // The last allowed line takes the rest of the text, cut at the tail.
            QString rest = flat.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(m_text) + 1;
    // Text 700 pixels wide asks for 480 and the height of its wrapped lines.
    const int width = std::min(natural, 480);
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 3, QFontMetrics(font()).height()};
}

int ClampedLabel::heightForWidth(int width) const
{
    // Empty text or a width of 0 gives no lines, yet one line's height is kept.
    const int lines = std::max<qsizetype>(1, layoutLines(m_text, font(), width, m_maxLines).size());
    return int(lines) * QFontMetrics(font()).lineSpacing();
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList lines = visibleLines();
    const int total = int(lines.size()) * metrics.lineSpacing();
    // Centres the block; one taller than the widget starts at 0, so its first line stays in view.
    int y = std::max(0, (height() - total) / 2);
    for (const auto &line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}
