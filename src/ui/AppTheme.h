#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// Every colour and text size of the application's own views, in one place: the five
// theme colours, the surfaces of the shell, the system colours the screens use, and
// the palette the appearance layer installs. Each colour has a light and a dark
// value, chosen at the moment it is read by the appearance the application palette
// shows, so views that read them while painting (or on QEvent::PaletteChange) follow
// a change of appearance.
namespace AppTheme {

// A light and a dark value (0xRRGGBB).
struct Pair {
    quint32 light;
    quint32 dark;
};

// The five theme colours.
inline constexpr Pair kButton{0x4F642F, 0xA9BF83};
inline constexpr Pair kBackground{0xFEFFFF, 0x212121};
inline constexpr Pair kText{0x111827, 0xF3F4F6};
inline constexpr Pair kSecondaryText{0x667085, 0x98A2B3};
inline constexpr Pair kBorder{0xE4E7EC, 0x242934};
// The surface of the shell's cards (and of card-like previews).
inline constexpr Pair kCardBackground{0xFEFFFF, 0x262726};

QColor button();
QColor background();
QColor text();
QColor secondaryText();
QColor border();

// Surfaces of the shell: the sidebar, the grouped form's page and its cards.
QColor sidebarBackground();
QColor groupedBackground();
QColor cardBackground();
QColor separator();
// Destructive actions (sign-out, clearing).
QColor destructive();
// The platform's red (error lines) and grey (spinners).
QColor systemRed();
QColor systemGrey();

// True when the application palette is a dark one.
bool isDark();
// True when `palette` is a dark one.
bool isDark(const QPalette &palette);

// The desktop's own preference, which its panel and tray follow whatever appearance
// the reader chose for Corvanta's windows. The appearance layer keeps it current.
bool desktopIsDark();
void setDesktopIsDark(bool dark);
// The colour of a symbol in the desktop's tray: the text colour of its appearance.
QColor trayGlyph();

// The value of `pair` for the current appearance, or for `dark`.
QColor adaptive(quint32 light, quint32 dark);
QColor of(Pair pair, bool dark);

// `color` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, qreal opacity);

// The application palette of one appearance.
QPalette palette(bool dark);

// Text styles by role, in pixels.
QFont font(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal);
inline constexpr int kCaption = 11;
inline constexpr int kSubheadline = 12;
inline constexpr int kCallout = 12;
inline constexpr int kBody = 13;
inline constexpr int kHeadline = 13;
inline constexpr int kTitle3 = 17;
inline constexpr int kTitle2 = 21;

} // namespace AppTheme
