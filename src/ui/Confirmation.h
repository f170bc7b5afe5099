#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// A confirmation in the window of `parent` (window-modal, like a sheet): `title`,
// `message`, a destructive `confirmTitle` button and "取消". `onConfirm` runs after the
// alert has closed; `onClosed` runs after either choice (before `onConfirm`). The
// returned box deletes itself when closed.
QMessageBox *presentConfirmation(QWidget *parent, const QString &title, const QString &message,
                                 const QString &confirmTitle, std::function<void()> onConfirm,
                                 std::function<void()> onClosed = {});

// Makes every text of `box` plain (the informative text does not follow the box's
// own text format). Call after the texts are set.
void makePlainText(QMessageBox *box);

