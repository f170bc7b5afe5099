#pragma once

#include <QList>

class QWidget;

// A page that puts items of its own into the window's toolbar while it is shown. The
// shell places them after the split view's items and takes them away with the page;
// the toolbar owns them while they are placed.
class PageToolbar {
public:
    virtual ~PageToolbar() = default;
    virtual QList<QWidget *> toolbarWidgets() = 0;
};
