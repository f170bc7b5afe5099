#pragma once

#include <QObject>

// The application takes no drops: no file, picture or text dragged in from another
// program, and no card dragged out of a group sheet (its text is "book:<id>"). One
// filter on the application refuses every drag before any window or widget sees it,
// so no field has to remember. The shelf's own card drag is a pointer gesture inside
// its grid, not drag and drop, and does not pass here.
class DropGuard final : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
