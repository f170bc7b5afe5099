#pragma once

#include "core/Cancellation.h"
#include "subscriptions/SubscriptionFeedItem.h"
#include "ui/PageToolbar.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AppState;
class ContentUnavailable;
class FeedListModel;
class FeedListView;
class PillTabBar;
class QAbstractButton;
#include <QLabel>
#include <QLineEdit>
class QStackedWidget;
#include <QToolButton>
class LoadingPanel;
class SubscriptionFeedStore;
#include "ui/TextPopover.h"

// The page "订阅动态": this year's feed of the subscribed authors, one kind at a time,
// narrowed by author name. The store holds everything it lists; the page runs one
// task of its own (configure, refresh the subscriptions, then search what is due),
// renewed for each account while it is shown, and asks the store for the rest.
class SubscriptionFeedView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    enum class ContentState { LoadingSubscriptions, Searching, NoSubscriptions, NothingListed, List };

    SubscriptionFeedView(AppState *appState, SubscriptionFeedStore *store, QWidget *parent = nullptr);
    ~SubscriptionFeedView() override;

    // The title with its update time, "管理订阅", "全部已读", search and the author field.
    QList<QWidget *> toolbarWidgets() override;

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
    TextPopover *updateTimePopover() const { return m_updateTime ? m_updateTime->popover() : nullptr; }
    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QAbstractButton *retryButton() const;
    QWidget *noticeRow() const { return m_notice; }
    QString noticeText() const;
    QString spinnerText() const;
    ContentUnavailable *welcomeView() const { return m_welcome; }     // no subscriptions
    QAbstractButton *welcomeButton() const { return m_welcomeButton; }
    ContentUnavailable *unavailableView() const { return m_unavailable; } // nothing listed
    QAbstractButton *searchAgainButton() const { return m_searchAgainButton; }
    FeedListView *list() const { return m_list; }
    FeedListModel *model() const { return m_model; }

    // What a click on a card does: mark it read, then open its link if it is safe.
    void openItem(SubscriptionFeedItem item);
    void openManagement();

Q_SIGNALS:
    // The management sheet was opened (tests, pictures).
    void managementOpened(QWidget *sheet);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The listed entries: where they stand in `source`, with their ids.
    struct Listed {
        QList<SubscriptionFeedItem> source;
        QList<qsizetype> positions;
        QStringList ids;
        QList<SubscriptionFeedItem> items() const;
    };
    // The entries at `positions` of `source` (ids aligned with positions) that are
    // listed; `idsDistinct`: no id comes twice; `yearChecked`: all are of `year`
    // already; `authors` absent: no narrowing by author.
    static Listed listed(const QList<SubscriptionFeedItem> &source, const QList<qsizetype> &positions,
                         const QStringList &ids, bool idsDistinct, SubscriptionContentKind kind, int year,
                         bool yearChecked, const QList<SubscribedAuthor> *authors);
    Listed listedNow() const;
    QWidget *makeToolbarItems();
    void refresh();
    void refreshToolbarItems(bool nothingVisible, bool loading, bool noAuthors);
    void applyColors();
    void startPageTask();
    void searchNow(bool force);
    QString scopeKey() const;

    QPointer<AppState> m_appState;
    QPointer<SubscriptionFeedStore> m_store;
    std::function<QDateTime()> m_wallClock;
    SubscriptionContentKind m_kind = SubscriptionContentKind::Activity;
    ContentState m_state = ContentState::List;
    CancellationToken m_pageTask;
    QString m_taskScope;

    PageToolbarRow m_toolbarItems;
    // The toolbar row's parts go with the row, which the toolbar may delete first.
    QPointer<QLabel> m_title;
    QPointer<UpdateTimeButton> m_updateTime;
    QPointer<QToolButton> m_manage;
    QPointer<QToolButton> m_markAll;
    QPointer<QToolButton> m_searchButton;
    QPointer<QLineEdit> m_search;
    QString m_searchText;
    PillTabBar *m_kinds = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QAbstractButton *m_retry = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeIcon = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QStackedWidget *m_content = nullptr;
    LoadingPanel *m_spinnerPanel = nullptr;
    ContentUnavailable *m_welcome = nullptr;
    QAbstractButton *m_welcomeButton = nullptr;
    ContentUnavailable *m_unavailable = nullptr;
    QAbstractButton *m_searchAgainButton = nullptr;
    FeedListView *m_list = nullptr;
    FeedListModel *m_model = nullptr;
    struct ListedCache {
        bool valid = false;
        QList<SubscriptionFeedItem> from; // the store's lists it was made from
        QStringList fromIDs;
        SubscriptionContentKind kind = SubscriptionContentKind::Activity;
        int year = 0;
        QString search;
        Listed result;
    };
    mutable ListedCache m_listedCache;
    std::optional<std::pair<bool, SubscriptionContentKind>> m_searchButtonShows; // loading, kind
};
