#pragma once

// What the sign-in dialog's panes share: its measures, the ways its labels, fields
// and panes are made, and the forwarding of a control to one model operation. Only
// the dialog's own files include this.

#include "signin/DoubanLoginModel.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace DoubanLoginDialogParts {

inline constexpr int kInsetX = 32;
inline constexpr int kInsetY = 24;
inline constexpr int kRadius = 26;
inline constexpr int kContentHeight = 290;
inline constexpr int kCaptchaContentHeight = 416;
inline constexpr int kCardSide = 244;

QFont fontOf(int pixelSize, QFont::Weight weight = QFont::Normal);
// Sets the text colour of a label or a button.
void setTextColor(QWidget *widget, const QColor &color);
// A centred plain label.
QLabel *makeLabel(const QString &name, int pixelSize, QFont::Weight weight, QWidget *parent);
// A centred label for a symbol; setSymbol() paints it.
QLabel *makeSymbol(const QString &name, QWidget *parent);
void setSymbol(QLabel *label, const QString &symbol, int size, const QColor &color);
// A frameless line edit whose placeholder is also its accessible name.
QLineEdit *makeField(const QString &name, const QString &placeholder, QWidget *parent);

// The panel's fill: opaque, so nothing of the page below shows through the form.
QColor panelFill();

// One pane of the content area: a column without margins, `spacing` between its
// rows, opened by a stretch when `centred` (the caller closes it), then a caption
// label of `captionSize` named `caption` when one is named.
struct Pane {
    QWidget *widget;
    QVBoxLayout *column;
    QLabel *caption; // null without one
};
Pane makePane(const QString &name, int spacing, bool centred, const QString &caption = {}, int captionSize = 14);

// Adds a symbol, centred, and a label below it to `column`, both made with `parent`
// and named after `name` ("qrScanned": "qrScannedIcon", "qrScannedText").
struct SymbolText {
    QLabel *symbol;
    QLabel *text;
};
SymbolText addSymbolText(QVBoxLayout *column, QWidget *parent, const QString &name, int pixelSize,
                         QFont::Weight weight);

// Runs `operation` on the model each time `signal` comes, as long as the model lives
// (the dialog may outlive it).
template <typename Sender, typename Signal, typename Operation>
void forwardToModel(Sender *sender, Signal signal, QObject *context, const QPointer<DoubanLoginModel> &model,
                    Operation operation)
{
    QObject::connect(sender, signal, context, [model, operation] {
        if (model)
            std::invoke(operation, *model);
    });
}

} // namespace DoubanLoginDialogParts
