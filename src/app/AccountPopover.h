#pragma once

#include "backend/AccountRecords.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;

// The signed-in reader at the sidebar's foot, a button: avatar, name ("用户" when
// empty); a faint rounded background under the pointer, a focus ring while it has the
// keyboard. A click (Space, Enter) opens or closes the account popover.
class AccountButton : public QAbstractButton {
    Q_OBJECT
public:
    AccountButton(const AuthUser &user, QWidget *parent = nullptr);

    static QString nameText(const AuthUser &user);
    QString shownName() const;
    bool isHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_name;
    bool m_hovering = false;
};

// The popover over the account button: avatar, name ("豆瓣用户" when empty), the
// Douban id and "退出登录". It takes the keyboard when it opens (Tab reaches
// "退出登录"); it closes on a click elsewhere in its window or Escape.
class AccountPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    AccountPopover(const AuthUser &user, QWidget *anchor, QWidget *parent);
    ~AccountPopover() override;

    static QString nameText(const AuthUser &user);
    QString shownName() const;
    QString shownUserID() const;
    QWidget *logoutButton() const { return m_logout; }
    // Places the popover above its anchor, its arrow on the anchor's centre.
    void reposition();

Q_SIGNALS:
    void logoutRequested();
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QLabel *m_name;
    QLabel *m_id;
    QWidget *m_logout;
    int m_arrowX = kWidth / 2;
};

