#pragma once

#include <QObject>
#include <QPointer>

class QStackedWidget;
class QWidget;

// Whether a page is on screen: shown, and the current page of the stack it stands
// in (when it stands in one). A page pushed over it takes it off screen; hiding the
// whole window does not (the reading window hides the main window for a while).
class PagePresence : public QObject {
    Q_OBJECT
public:
    explicit PagePresence(QWidget *page);

    bool isOnScreen() const { return m_onScreen; }

Q_SIGNALS:
    void appeared();
    void disappeared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchStack();
    void update();
    bool isCurrent() const;

    QWidget *m_page;
    QPointer<QStackedWidget> m_stack;
    QMetaObject::Connection m_stackConnection;
    bool m_shown = false;
    bool m_onScreen = false;
};
