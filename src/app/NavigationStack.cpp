/*
 * Keeps pages in order with the newest shown, and finds a widget's stack by walking up its
 * parents.
 */
#include "app/NavigationStack.h"

NavigationStack::NavigationStack(QWidget *root, QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigationStack"));
    addWidget(root);
}

void NavigationStack::push(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
}

void NavigationStack::pop()
{
    if (count() <= 1)
        return;
    QWidget *top = topPage();
    // removeWidget() does not delete the page. Deletion is deferred so that a page can pop itself
    // from its own handler.
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

NavigationStack *NavigationStack::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<NavigationStack *>(w))
            return stack;
    }
    return nullptr;
}
