#pragma once

#include "ui/AppTheme.h"

#include <QColor>
#include <QFont>

// Surfaces of the shell's own views, beside AppTheme's five colours: the sidebar, the
// grouped form's page and its cards. Read at paint time, like AppTheme's colours.
namespace ShellStyle {

inline QColor sidebarBackground() { return AppTheme::adaptive(0xF3F5EF, 0x1B1C1A); }
inline QColor groupedBackground() { return AppTheme::adaptive(0xF4F5F1, 0x1A1A1A); }
inline QColor cardBackground() { return AppTheme::adaptive(0xFEFFFF, 0x262726); }
inline QColor separator() { return AppTheme::withOpacity(AppTheme::secondaryText(), 0.22); }
inline QColor destructive() { return AppTheme::adaptive(0xD92D20, 0xF97066); }

// Text styles by role, in pixels.
inline QFont font(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont result = base;
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}
constexpr int kCaption = 11;
constexpr int kBody = 13;
constexpr int kHeadline = 13;
constexpr int kTitle3 = 17;
constexpr int kTitle2 = 21;

} // namespace ShellStyle
