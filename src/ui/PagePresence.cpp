/*
 * Turns a page's show and reparent events, and its stack's currentChanged, into appeared() and
 * disappeared(). These sources feed update(), which emits only when the combined state flips.
 */
#include "ui/PagePresence.h"

#include <QEvent>
#include <QStackedWidget>

PagePresence::PagePresence(QWidget *page) : QObject(page), m_page(page)
{
    page->installEventFilter(this);
    watchStack();
}

bool PagePresence::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page) {
        if (event->type() == QEvent::ParentChange) {
            watchStack();
            update();
        } else if (event->type() == QEvent::Show) {
            // Not cleared on Hide; after the first show, the stack alone decides.
            m_shown = true;
            update();
        }
    }
    return QObject::eventFilter(watched, event);
}

void PagePresence::watchStack()
{
    auto *stack = qobject_cast<QStackedWidget *>(m_page->parentWidget());
    if (stack == m_stack)
        return;
    // Otherwise the former stack would still call update() after the page moved.
    QObject::disconnect(m_stackConnection);
    m_stack = stack;
    if (stack)
        m_stackConnection = connect(stack, &QStackedWidget::currentChanged, this, &PagePresence::update);
}

bool PagePresence::isCurrent() const
{
    return !m_stack || m_stack->currentWidget() == m_page;
}

void PagePresence::update()
{
    const bool onScreen = m_shown && isCurrent();
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    if (onScreen)
        Q_EMIT appeared();
    else
        Q_EMIT disappeared();
}
