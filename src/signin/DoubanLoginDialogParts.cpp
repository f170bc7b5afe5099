/*
 * Makes the labels, fields and panes of the sign-in dialog, so that they share fonts, alignment
 * and naming. Labels start without text and symbols without a picture; the dialog fills them in
 * later and calls setTextColor() and setSymbol() again whenever the palette changes. Widgets
 * belong to the parent passed in, except a pane, which starts without one and is owned by the
 * stack it is added to. Nothing is remembered between calls.
 */
#include "signin/DoubanLoginDialogParts.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace DoubanLoginDialogParts {

QFont fontOf(int pixelSize, QFont::Weight weight)
{
    QFont font;
    // A size in pixels keeps the text in proportion to the dialog's fixed measures, whatever the
    // font resolution.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Starts from the widget's own palette so its other roles survive. Labels and buttons read
    // different roles, hence the three.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *makeLabel(const QString &name, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    QLabel *label = makePlainLabel({}, parent);
    label->setObjectName(name);
    label->setFont(fontOf(pixelSize, weight));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *makeSymbol(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color)
{
    // Rendered for the label's current pixel ratio, while the label's size stays in logical
    // pixels.
    label->setPixmap(Symbols::pixmap(symbol, size, color, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
}

QLineEdit *makeField(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFrame(false);
    edit->setFont(fontOf(14));
    edit->setFixedHeight(40);
    return edit;
}

QColor panelFill()
{
    return AppTheme::background();
}

Pane makePane(const QString &name, int spacing, bool centred, const QString &caption, int captionSize)
{
    auto *pane = new QWidget;
    pane->setObjectName(name);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    if (centred)
        column->addStretch();
    QLabel *label = nullptr;
    if (!caption.isEmpty()) {
        // The caption argument becomes the label's object name, not its text.
        label = makeLabel(caption, captionSize, QFont::Normal, pane);
        column->addWidget(label);
    }
    return {pane, column, label};
}

SymbolText addSymbolText(QVBoxLayout *column, QWidget *parent, const QString &name, int pixelSize,
                         QFont::Weight weight)
{
    QLabel *symbol = makeSymbol(name + QLatin1String("Icon"), parent);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *text = makeLabel(name + QLatin1String("Text"), pixelSize, weight, parent);
    column->addWidget(text);
    return {symbol, text};
}

} // namespace DoubanLoginDialogParts
