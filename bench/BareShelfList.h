#pragma once

// The figures programs' baseline: a bare QListView in icon mode, laid out in the
// shelf grid's cells.

#include <QListView>

class BareShelfList : public QListView {
public:
    BareShelfList()
    {
        setViewMode(QListView::IconMode);
        setUniformItemSizes(true);
        setGridSize(QSize(206, 296));
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
    }
};
