/*
 * Builds a window-modal alert on top of QMessageBox and reports the choice through two callbacks.
 * The texts and buttons go in first, then the labels are made plain and given a width, and then
 * the box opens. open() returns at once, so the result arrives later through the finished signal,
 * whose handler owns both callbacks.
 */
#include "ui/Confirmation.h"

#include "ui/Controls.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

QMessageBox *presentConfirmation(QWidget *parent, const QString &title, const QString &message,
                                 const QString &confirmTitle, std::function<void()> onConfirm,
                                 std::function<void()> onClosed)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The application's own look: no stock symbol, the destructive choice in red.
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    auto *confirm = new DialogButton(confirmTitle, DialogButton::Role::Destructive);
    auto *cancel = new DialogButton(QStringLiteral("取消"));
    box->addButton(confirm, QMessageBox::DestructiveRole);
    box->addButton(cancel, QMessageBox::RejectRole);
    QFont titleFont = box->font();
    titleFont.setBold(true);
    // This is the name Qt gives the box's main text label. If no label has it, the title just
    // keeps its normal weight.
    if (auto *titleLabel = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        titleLabel->setFont(titleFont);
    // Must follow the bold font as well as the texts, because the label's width is measured with
    // the font it has now.
    makePlainText(box);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, onConfirm = std::move(onConfirm), onClosed = std::move(onClosed)] {
                         const bool confirmed = box->clickedButton() == confirm;
                         if (onClosed)
                             onClosed();
                         if (confirmed && onConfirm)
                             onConfirm();
                     });
    box->open();
    return box;
}

void makePlainText(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // A label with a picture has no text to measure.
        if (!label->pixmap().isNull())
            continue;
        label->setTextFormat(Qt::PlainText);
        // The box sizes a wrapping label narrowly, and a text without blanks (Chinese)
        // then breaks every few characters: short texts keep one line, long ones
        // wrap at a reading width.
        const int natural = label->fontMetrics().horizontalAdvance(label->text()) + 8;
        // A text measuring 120 gets 128 and stays on one line; one measuring 900 gets 380 and
        // wraps.
        label->setMinimumWidth(std::min(natural, 380));
    }
}

