#pragma once

#include "ui/AppNotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// A small spinning arc: the loading state of a toast.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_angle = 0;
    int m_timer = 0;
};

// The column of toast cards of one centre, laid over the bottom-trailing corner of
// the page it is attached to (14 points in, 310 points wide, newest at the bottom).
class AppNotificationHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 310;
    static constexpr int kInset = 14;
    static constexpr int kSpacing = 10;

    AppNotificationHost(AppNotificationCenter *center, QWidget *page);

    // The card widget showing the toast `id`, or null.
    QWidget *card(const QUuid &id) const { return m_cards.value(id); }
    int cardCount() const { return int(m_cards.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void insert(const QUuid &id);
    void change(const QUuid &id);
    void remove(const QUuid &id);
    void place();

    QPointer<AppNotificationCenter> m_center;
    QVBoxLayout *m_column;
    QHash<QUuid, QWidget *> m_cards;
};

// Attaches the toast overlay of `center` to `page`; the overlay lives as long as
// the page.
AppNotificationHost *appNotifications(QWidget *page, AppNotificationCenter *center);
