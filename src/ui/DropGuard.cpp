/*
 * Refuses drag and drop in one event filter that the application owns; install() looks among the
 * application's children to see whether it is already there.
 */
#include "ui/DropGuard.h"

#include <QCoreApplication>
#include <QEvent>

void DropGuard::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<DropGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new DropGuard(app));
}

bool DropGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        // Returning true keeps the event from its receiver.
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
