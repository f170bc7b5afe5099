#pragma once

#include "ui/Confirmation.h"

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// Escape closes `window` (a window of its own, as Settings and About), as a sheet's
// cancel key does.
void closesOnEscape(QWidget *window);
