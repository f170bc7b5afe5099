#pragma once

#include <QString>

// Texts from outside (Douban, the backend, answers, file names) on the surfaces that
// read more into a text than its characters. Every such text goes through here.
namespace OutsideText {

// A tool tip (also Qt::ToolTipRole, status and "What's this" texts) that shows `text`
// as typed. Qt draws a tip as rich text whenever it looks like markup, and an
// <img src=…> in it is then read from the local disk on the GUI thread; an escaped
// paragraph is never read so. An empty text stays empty: no tip.
QString toolTip(const QString &text);

// A QAction text, QMenu title or button text that shows `text` as typed: there a
// single "&" marks a shortcut and disappears.
QString actionText(const QString &text);

} // namespace OutsideText
