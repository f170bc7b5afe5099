#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as it is: texts from outside never turn into markup.
QLabel *makePlainLabel(const QString &text, QWidget *parent);

// Sets the colour a label draws its text in.
void setLabelColor(QLabel *label, const QColor &color);
