#pragma once

#include "core/Cancellation.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class ContentUnavailableView;
class FeedListModel;
class FeedListView;
class PillTabBar;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class Spinner;
class SubscriptionFeedStore;
#include "ui/TextPopover.h"

// The page "订阅动态": this year's feed of the subscribed authors, one kind at a time,
// narrowed by author name. The store holds everything it lists; the page runs one
// task of its own (configure, refresh the subscriptions, then search what is due),
// renewed for each account while it is shown, and asks the store for the rest.
class SubscriptionFeedView : public QWidget {
    Q_OBJECT
public:
    enum class ContentState { LoadingSubscriptions, Searching, NoSubscriptions, NothingListed, List };

    SubscriptionFeedView(AppState *appState, SubscriptionFeedStore *store, QWidget *parent = nullptr);
    ~SubscriptionFeedView() override;

    // The clock that decides the year listed (the store keeps its own).
    void setWallClock(std::function<QDateTime()> clock);

    // The subscribed authors whose name contains the trimmed text (all for none).
    static QList<SubscribedAuthor> searchAuthors(const QList<SubscribedAuthor> &authors, const QString &text);
    // The items of `kind` and `year` of these authors, first of each id, stored order.
    static QList<SubscriptionFeedItem> visibleItems(const QList<SubscriptionFeedItem> &subscribed,
                                                    SubscriptionContentKind kind, int year,
                                                    const QList<SubscribedAuthor> &authors);
    static ContentState contentState(bool syncing, bool hasAuthors, bool loading, bool hasVisibleItems);
    static QString updateTimeText(const QDateTime &time);
    static QString invalidLinkText();

    QList<SubscribedAuthor> searchAuthors() const;
    QList<SubscriptionFeedItem> visibleItems() const;
    ContentState contentState() const { return m_state; }
    SubscriptionContentKind selectedKind() const { return m_kind; }
    void setSelectedKind(SubscriptionContentKind kind);
    std::optional<QDateTime> latestUpdate() const;

    // Parts, for tests and the accessibility tree.
    PillTabBar *kindBar() const { return m_kinds; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *manageButton() const { return m_manage; }
    QToolButton *markAllReadButton() const { return m_markAll; }
    QToolButton *searchButton() const { return m_searchButton; }
    QAbstractButton *updateTimeButton() const;
    TextPopover *updateTimePopover() const { return m_popover; }
    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QAbstractButton *retryButton() const;
    QWidget *noticeRow() const { return m_notice; }
    QString noticeText() const;
    QString spinnerText() const;
    ContentUnavailableView *welcomeView() const { return m_welcome; }     // no subscriptions
    ContentUnavailableView *unavailableView() const { return m_unavailable; } // nothing listed
    FeedListView *list() const { return m_list; }
    FeedListModel *model() const { return m_model; }

    // What a click on a card does: mark it read, then open its link if it is safe.
    void openItem(const SubscriptionFeedItem &item);
    void openManagement();

Q_SIGNALS:
    // The management sheet was opened (tests, pictures).
    void managementOpened(QWidget *sheet);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    void refresh();
    void applyColors();
    void startPageTask();
    void searchNow(bool force);
    void setShowsUpdateTime(bool shows);
    QString scopeKey() const;

    QPointer<AppState> m_appState;
    QPointer<SubscriptionFeedStore> m_store;
    std::function<QDateTime()> m_wallClock;
    SubscriptionContentKind m_kind = SubscriptionContentKind::Activity;
    ContentState m_state = ContentState::List;
    CancellationToken m_pageTask;
    QString m_taskScope;

    QLabel *m_title = nullptr;
    QAbstractButton *m_updateTime = nullptr;
    QPointer<TextPopover> m_popover;
    bool m_showsUpdateTime = false;
    QToolButton *m_manage = nullptr;
    QToolButton *m_markAll = nullptr;
    QToolButton *m_searchButton = nullptr;
    QLineEdit *m_search = nullptr;
    PillTabBar *m_kinds = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QAbstractButton *m_retry = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeIcon = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_spinnerPanel = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_spinnerLabel = nullptr;
    ContentUnavailableView *m_welcome = nullptr;
    ContentUnavailableView *m_unavailable = nullptr;
    FeedListView *m_list = nullptr;
    FeedListModel *m_model = nullptr;
};
