#pragma once

#include <QStackedWidget>

// The detail pane's stack of pages: a root page and pages pushed over it. The main
// window makes a fresh stack (and so a fresh root page) every time a sidebar row is
// chosen, which drops everything pushed.
class NavigationStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget *root, QWidget *parent = nullptr);

    QWidget *rootPage() const { return widget(0); }
    QWidget *topPage() const { return widget(count() - 1); }
    int depth() const { return count(); }

    void push(QWidget *page);
    // Removes and deletes the top page; the root stays.
    void pop();

    // The stack that `widget` stands in, if any.
    static NavigationStack *of(QWidget *widget);
};
