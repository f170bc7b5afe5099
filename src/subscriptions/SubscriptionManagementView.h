#pragma once

#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class AppState;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SubscriptionFeedStore;

// The sheet "管理订阅": subscribed authors outside the collection, each with a button
// that cancels the subscription, then the collection's authors with their subscribe
// buttons. Opening it refreshes the subscriptions and loads the collection's authors;
// closing it cancels that first load, and a load that ends later touches nothing.
class SubscriptionManagementView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kSize{510, 480};

    SubscriptionManagementView(AppState *appState, SubscriptionFeedStore *store, QWidget *parent = nullptr);
    ~SubscriptionManagementView() override;

    // Opens a sheet over `parent`'s window, deleted when closed, and starts its load.
    static SubscriptionManagementView *present(AppState *appState, SubscriptionFeedStore *store, QWidget *parent);

    // Starts a load: the first is tied to the sheet, later ones run to their end.
    void load();

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<CategoryGroup> &authors() const { return m_authors; }
    // The subscribed authors not among the collection's authors, in stored order.
    QList<SubscribedAuthor> uncollectedSubscriptions() const;

    // Parts, for tests.
    QAbstractButton *doneButton() const { return m_done; }
    QAbstractButton *reloadButton() const { return m_reload; }
    QWidget *retryRow() const { return m_retryRow; }
    QLabel *emptyLabel() const { return m_empty; }
    QString loadingText() const;
    bool showsList() const;
    // The rows shown: (name, its button) in order.
    QList<std::pair<QString, QAbstractButton *>> rows() const;

    void reject() override;

private:
    friend struct ManagementLoad;
    void setLoading(bool loading);
    void rebuildRows();
    void updateRows();
    void authorsMayHaveChanged();

    QPointer<AppState> m_appState;
    QPointer<SubscriptionFeedStore> m_store;
    QList<CategoryGroup> m_authors;
    bool m_loading = true;
    std::optional<QString> m_error;
    CancellationToken m_firstLoad;
    bool m_started = false;

    QAbstractButton *m_done;
    QStackedWidget *m_body;
    QWidget *m_loadingPanel;
    QLabel *m_loadingLabel;
    QScrollArea *m_scroll;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_empty;
    QWidget *m_retryRow;
    QAbstractButton *m_reload;
    // The rows shown, kept across updates: a row stays the same widget while its
    // author stays listed, so an answer or a read mark elsewhere changes nothing here.
    struct Row {
        QString key; // "s:<subscribed id>" or "g:<collection author id>\n<name>"
        QWidget *widget = nullptr;
        QLabel *name = nullptr;
        QAbstractButton *button = nullptr;
    };
    QList<Row> m_rowWidgets;
    QList<SubscribedAuthor> m_shownSubscriptions; // the store's list the rows show
    QList<std::pair<QString, QAbstractButton *>> m_rows;
    QList<std::pair<QString, QAbstractButton *>> m_cancelButtons; // subscribed id -> button
};
