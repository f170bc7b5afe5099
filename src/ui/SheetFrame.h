#pragma once

class QWidget;

// Sheets are frameless window-modal windows centred over the window they belong to,
// the same with a window manager and without one. A sheet draws its own edge; its
// shadow is painted by the window beneath, around the sheet (a window is only
// translucent under a compositing manager, so the shadow cannot be the sheet's own).
namespace SheetFrame {

// Makes `sheet` (a dialog with a parent, not yet shown) such a sheet.
void install(QWidget *sheet);

} // namespace SheetFrame
