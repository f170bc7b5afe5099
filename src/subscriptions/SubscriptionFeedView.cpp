/*
 * Shows the subscribed authors' feed as a page with kind tabs, an error row, a progress notice and
 * a stack of spinner, empty pages and card list. Showing the page, or changing the account while
 * it is visible, starts a task that binds the store, refreshes the subscriptions and then
 * searches. Store signals, typing, tab changes and palette changes all end in refresh(), which
 * derives the widgets from the store, the chosen kind and the search text. The filtered list is
 * cached between refreshes. The toolbar items live outside the page, so they are tested before
 * use.
 */
#include "subscriptions/SubscriptionFeedView.h"

#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "subscriptions/SubscriptionFeedClient.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "subscriptions/SubscriptionManagementView.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/PageStates.h"
#include "ui/PillTabBar.h"
#include "ui/Symbols.h"
#include "ui/TextPopover.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order is the tab order: a position here is the tab's index, both when the tabs are built and
// when a selection is translated back into a kind.
const QList<SubscriptionContentKind> kKinds{SubscriptionContentKind::Personal, SubscriptionContentKind::Activity};

// Case and accents left out, for a containment test the way a reader means it.
QString folded(const QString &text)
{
    // Form KD splits "É" into "E" and a combining accent; the loop drops the accent and case
    // folding gives "e". It also replaces compatibility forms, so a full-width "Ａ" ends up as "a".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

// The text is not drawn in the icon-only style, but it names the button for assistive tools. The
// icon is set later by applyColors(), or by refreshToolbarItems() for the search button.
QToolButton *toolbarButton(const QString &text, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(30, 28);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The page's task for one account: bind the store, refresh the subscriptions, then
// search what is due, unless the page was left or the account changed meanwhile.
QCoro::Task<> pageTask(QPointer<SubscriptionFeedView> page, QPointer<SubscriptionFeedStore> store, QString baseURL,
                       QString userID, CancellationToken token)
{
    if (!store)
        co_return;
    // Has to come before the refresh, which returns without sending anything while the store has
    // no account scope.
    store->configure(baseURL, userID);
    // Named first: GCC 12 destroys a braced temporary inside co_await twice.
    auto refreshing = store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{});
    co_await std::move(refreshing);
    // The page and the store may both have been destroyed during the wait. The token is cancelled
    // when the page is hidden, destroyed or given a newer task.
    if (!page || !store || token.isCancelled())
        co_return;
    // The authors are read only now, so the search covers those the refresh has just brought in.
    store->search(page->searchAuthors(), page->selectedKind(), false);
}

// Unlike pageTask(), this neither binds an account nor searches afterwards. The guarded pointer
// lives in the coroutine's own frame, so the request does not depend on the page that asked for
// it.
QCoro::Task<> refreshSubscriptions(QPointer<SubscriptionFeedStore> store)
{
    if (!store)
        co_return;
    auto refreshing = store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{});
    co_await std::move(refreshing);
}

} // namespace

// The closing applyColors() and refresh() use the labels, the stack, the list and its model
// without testing them, so new widgets they touch must be created before those two calls.
SubscriptionFeedView::SubscriptionFeedView(AppState *appState, SubscriptionFeedStore *store, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_store(store), m_wallClock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(u"subscriptionFeedView"_s);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_toolbarItems.reset(makeToolbarItems());

    auto *filters = new QWidget(this);
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(28, 12, 28, 8);
    m_kinds = new PillTabBar({contentKindText(kKinds.at(0)), contentKindText(kKinds.at(1))}, u"订阅内容类型"_s, true,
                             filters);
    m_kinds->setSelectedIndex(int(kKinds.indexOf(m_kind)));
    connect(m_kinds, &PillTabBar::selectionChanged, this, [this](int index) {
        if (index >= 0 && index < kKinds.size())
            setSelectedKind(kKinds.at(index));
    });
    filterRow->addWidget(m_kinds);
    filterRow->addStretch(1);
    page->addWidget(filters);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(u"subscriptionErrorRow"_s);
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(28, 8, 28, 8);
    m_errorLabel = makePlainLabel(QString(), m_errorRow);
    m_errorLabel->setFont(AppTheme::font(font(), AppTheme::kCallout));
    m_errorLabel->setWordWrap(true);
    errorRow->addWidget(m_errorLabel, 1);
    auto *retry = new QToolButton(m_errorRow);
    retry->setText(u"重试"_s);
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QToolButton::clicked, this, [this] { settle(refreshSubscriptions(m_store)); });
    m_retry = retry;
    errorRow->addWidget(retry);
    page->addWidget(m_errorRow);

    m_notice = new QWidget(this);
    m_notice->setObjectName(u"searchNotice"_s);
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(28, 0, 28, 10);
    noticeRow->setSpacing(6);
    m_noticeIcon = new QLabel(m_notice);
    noticeRow->addWidget(m_noticeIcon);
    m_noticeLabel = makePlainLabel(QString(), m_notice);
    m_noticeLabel->setFont(AppTheme::font(font(), AppTheme::kCallout));
    noticeRow->addWidget(m_noticeLabel, 1);
    page->addWidget(m_notice);

    m_content = new QStackedWidget(this);
    m_spinnerPanel = new LoadingPanel(QString(), m_content);
    m_content->addWidget(m_spinnerPanel);

    m_welcome = new ContentUnavailable(u"bell.badge"_s, u"订阅你关心的作家"_s,
                                       u"订阅作家后，在这里查看个人动态和相关活动。"_s, m_content);
    m_welcome->setObjectName(u"noSubscriptions"_s);
    m_welcomeButton = m_welcome->addAction(u"管理订阅"_s);
    connect(m_welcomeButton, &QAbstractButton::clicked, this, &SubscriptionFeedView::openManagement);
    m_content->addWidget(m_welcome);

    m_unavailable = new ContentUnavailable(u"text.magnifyingglass"_s, u"暂无相关内容"_s, QString(), m_content);
    m_unavailable->setObjectName(u"nothingListed"_s);
    m_searchAgainButton = m_unavailable->addAction(u"搜索"_s);
    connect(m_searchAgainButton, &QAbstractButton::clicked, this, [this] { searchNow(true); });
    m_content->addWidget(m_unavailable);

    m_list = new FeedListView(m_content);
    m_model = new FeedListModel(m_list);
    m_list->setModel(m_model);
    // Shared by a mouse click and the list's own open request. The row is checked against the
    // model because the index comes from outside this class.
    const auto open = [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->rowCount())
            openItem(m_model->item(index.row()));
    };
    connect(m_list, &QListView::clicked, this, open);
    connect(m_list, &FeedListView::openRequested, this, open);
    m_content->addWidget(m_list);
    page->addWidget(m_content, 1);

    if (m_store) {
        // The braces deduce one type for all entries, so only signals with the same signature can
        // join this list; one with other parameters needs its own connect().
        for (auto signal : {&SubscriptionFeedStore::snapshotChanged, &SubscriptionFeedStore::isLoadingChanged,
                            &SubscriptionFeedStore::searchProgressChanged,
                            &SubscriptionFeedStore::isSyncingSubscriptionsChanged,
                            &SubscriptionFeedStore::subscriptionErrorChanged,
                            &SubscriptionFeedStore::isReadingFileChanged})
            connect(m_store, signal, this, &SubscriptionFeedView::refresh);
    }
    if (m_appState) {
        // A hidden page does nothing here, since its next showEvent() starts a task anyway.
        // Comparing the key avoids a second task when the user object changed but the address and
        // user id did not.
        connect(m_appState, &AppState::authUserChanged, this, [this] {
            if (isVisible() && scopeKey() != m_taskScope)
                startPageTask();
        });
    }
    applyColors();
    refresh();
}

// A page task may still be waiting for the store; cancelling keeps it from going on to a search.
SubscriptionFeedView::~SubscriptionFeedView()
{
    m_pageTask.cancel();
}

QList<QWidget *> SubscriptionFeedView::toolbarWidgets()
{
    return m_toolbarItems.widgets();
}

QWidget *SubscriptionFeedView::makeToolbarItems()
{
    // Placed in the window's toolbar while the page is shown, and may outlive the page
    // there for a moment: what it calls back checks the page first.
    PageToolbarLayout row(u"subscriptionsToolbarItems"_s, u"订阅动态"_s);
    QWidget *header = row.row();
    m_title = row.title();
    auto *icon = new UpdateTimeButton(header);
    // This callback is stored in the button and has no receiver that Qt could disconnect, unlike
    // the connections below, which end with the page. Hence the guarded pointer. A hidden page
    // reports no time either.
    icon->timeText = [self = QPointer(this)]() -> std::optional<QString> {
        const std::optional<QDateTime> latest = self && self->isVisible() ? self->latestUpdate() : std::nullopt;
        return latest ? std::optional<QString>(updateTimeText(*latest)) : std::nullopt;
    };
    m_updateTime = icon;
    row.addToTitle(icon);

    m_manage = toolbarButton(u"管理订阅"_s, u"管理订阅"_s, header);
    m_manage->setObjectName(u"manageSubscriptions"_s);
    connect(m_manage, &QToolButton::clicked, this, &SubscriptionFeedView::openManagement);
    row.addControl(m_manage);
    m_markAll = toolbarButton(u"全部已读"_s, u"将当前列表标记为已读"_s, header);
    m_markAll->setObjectName(u"markAllRead"_s);
    // Marks what the current kind, year and search text leave in the list, not the whole feed.
    connect(m_markAll, &QToolButton::clicked, this, [this] {
        if (m_store)
            m_store->markRead(visibleItems());
    });
    row.addControl(m_markAll);
    m_searchButton = toolbarButton(u"搜索"_s, QString(), header);
    m_searchButton->setObjectName(u"searchOrStop"_s);
    // The store's state at the moment of the click decides between stopping and searching, not the
    // icon last drawn.
    connect(m_searchButton, &QToolButton::clicked, this, [this] {
        if (m_store && m_store->isLoading())
            m_store->cancelSearch();
        else
            searchNow(true);
    });
    row.addControl(m_searchButton);
    m_search = new QLineEdit(header);
    m_search->setObjectName(u"authorSearchField"_s);
    m_search->setPlaceholderText(u"搜索已订阅的作者"_s);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { searchNow(true); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        // Only stops the running search; the list narrows at once.
        if (m_store)
            m_store->cancelSearch();
        // Called directly because an idle store has nothing to cancel and may send no signal,
        // while the list depends on the text just stored. A new search waits for Return or the
        // button.
        refresh();
    });
    row.addSearchField(m_search);
    return header;
}

QAbstractButton *SubscriptionFeedView::updateTimeButton() const
{
    return m_updateTime;
}

QAbstractButton *SubscriptionFeedView::retryButton() const
{
    return m_retry;
}

// The clock must be callable, as listedNow() calls it without a test. The list is refreshed at
// once because the clock's year selects the entries: moving from 2025 to 2026 lists different
// ones.
void SubscriptionFeedView::setWallClock(std::function<QDateTime()> clock)
{
    m_wallClock = std::move(clock);
    refresh();
}

// Blank text keeps every author. Otherwise both sides are folded and compared by containment, in
// the original order: " LI " becomes "li" and keeps both "Ali" and "Lin".
QList<SubscribedAuthor> SubscriptionFeedView::searchAuthors(const QList<SubscribedAuthor> &authors,
                                                            const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return authors;
    const QString needle = folded(trimmed);
    QList<SubscribedAuthor> result;
    for (const SubscribedAuthor &author : authors) {
        if (folded(author.name).contains(needle))
            result.append(author);
    }
    return result;
}

// Builds the plain index 0, 1, 2… with matching ids and promises nothing about them, so listed()
// tests years and duplicates itself.
QList<SubscriptionFeedItem> SubscriptionFeedView::visibleItems(const QList<SubscriptionFeedItem> &subscribed,
                                                               SubscriptionContentKind kind, int year,
                                                               const QList<SubscribedAuthor> &authors)
{
    QList<qsizetype> positions;
    QStringList ids;
    positions.reserve(subscribed.size());
    ids.reserve(subscribed.size());
    for (qsizetype i = 0; i < subscribed.size(); ++i) {
        positions.append(i);
        ids.append(subscribed.at(i).id());
    }
    return listed(subscribed, positions, ids, false, kind, year, false, &authors).items();
}

// The positions are only meaningful for the `source` stored beside them. That list is implicitly
// shared, so it stays as it was even when the store moves on to a new snapshot.
QList<SubscriptionFeedItem> SubscriptionFeedView::Listed::items() const
{
    QList<SubscriptionFeedItem> result;
    result.reserve(positions.size());
    for (const qsizetype at : positions)
        result.append(source.at(at));
    return result;
}

// `positions` and `ids` run in parallel: ids[i] belongs to source[positions[i]]. `idsDistinct` and
// `yearChecked` are promises by the caller that skip the matching tests; a wrong one lets
// duplicates or other years through. With positions [0, 2, 5], ids [a, b, a], no promise about
// distinct ids and all other tests passed, the result is [0, 2] and [a, b].
SubscriptionFeedView::Listed SubscriptionFeedView::listed(const QList<SubscriptionFeedItem> &source,
                                                          const QList<qsizetype> &positions, const QStringList &ids,
                                                          bool idsDistinct, SubscriptionContentKind kind, int year,
                                                          bool yearChecked, const QList<SubscribedAuthor> *authors)
{
    Listed result;
    result.source = source;
    // Often every entry stays: the lists are then shared, not rebuilt.
    const bool all = idsDistinct && yearChecked && !authors
                     && std::all_of(positions.cbegin(), positions.cend(),
                                    [&source, kind](qsizetype at) { return source.at(at).kind == kind; });
    if (all) {
        result.positions = positions;
        result.ids = ids;
        return result;
    }
    QList<AuthorMatcher> matchers;
    if (authors) {
        matchers.reserve(authors->size());
        for (const SubscribedAuthor &author : *authors)
            matchers.append(AuthorMatcher(author));
    }
    QSet<QString> seen;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const SubscriptionFeedItem &item = source.at(positions.at(i));
        if (item.kind != kind)
            continue;
        // An entry that yields no year differs from the optional built here, so it is left out as
        // well.
        if (!yearChecked && item.contentYear() != std::optional<qint64>(year))
            continue;
        // A null pointer means no author test at all, whereas an empty list has no matcher to
        // satisfy and removes every entry.
        const bool matched =
            !authors || std::any_of(matchers.cbegin(), matchers.cend(),
                                    [&item](const AuthorMatcher &matcher) { return item.matches(matcher); });
        if (!matched)
            continue;
        const QString &id = ids.at(i);
        // Only an entry that passed the other tests is remembered, so one rejected for its kind or
        // year does not hide a later entry with the same id.
        if (!idsDistinct) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
        }
        result.positions.append(positions.at(i));
        result.ids.append(id);
    }
    return result;
}

// The first condition that holds wins. A sync with known authors and visible entries falls through
// to List, so a refresh does not blank the page; a search with nothing to show comes before the
// welcome page even without authors.
SubscriptionFeedView::ContentState SubscriptionFeedView::contentState(bool syncing, bool hasAuthors, bool loading,
                                                                      bool hasVisibleItems)
{
    if (syncing && !hasAuthors)
        return ContentState::LoadingSubscriptions;
    if (loading && !hasVisibleItems)
        return ContentState::Searching;
    if (!hasAuthors)
        return ContentState::NoSubscriptions;
    if (!hasVisibleItems)
        return ContentState::NothingListed;
    return ContentState::List;
}

// "dddd, MMMM d, yyyy" loses its leading weekday and becomes "MMM d, yyyy"; "yyyy年M月d日dddd" loses
// the trailing one. Three or four d's are required, so the day number, "d" or "dd", stays.
QString SubscriptionFeedView::updateTimeText(const QDateTime &time)
{
    // The abbreviated date style: the locale's long date without its weekday and with
    // the month's short name ("Jun 1, 2025", "2025年6月1日"), then the short time.
    static const QRegularExpression weekday(u"^\\s*d{3,4}[\\s,，、]*|[\\s,，、]*d{3,4}\\s*$"_s);
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    const QDateTime local = time.toLocalTime();
    return u"更新于 "_s + locale.toString(local.date(), format) + u" "_s
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QString SubscriptionFeedView::invalidLinkText()
{
    return u"链接无效，无法打开。"_s;
}

QList<SubscribedAuthor> SubscriptionFeedView::searchAuthors() const
{
    return m_store ? searchAuthors(m_store->snapshot().authors, m_searchText) : QList<SubscribedAuthor>();
}

QList<SubscriptionFeedItem> SubscriptionFeedView::visibleItems() const
{
    return listedNow().items();
}

// Joins the store's subscribed entries with the page's own filters: kind, current year and search
// text. The result is kept in a cache, since refresh() asks for it on each store signal.
SubscriptionFeedView::Listed SubscriptionFeedView::listedNow() const
{
    if (!m_store)
        return {};
    const QList<qsizetype> &positions = m_store->subscribedPositions();
    const QStringList &ids = m_store->subscribedItemIDs();
    const QList<SubscriptionFeedItem> &source = m_store->snapshot().items;
    const int year = ExaSearchQuery::yearContaining(m_wallClock());
    // A read mark or a progress line changes nothing listed: the last list stands while
    // the store's lists are the same ones (the cache holds them, so rebuilt ones are
    // new).
    ListedCache &cache = m_listedCache;
    // Buffer addresses are compared instead of contents, so the test costs the same for a long
    // list. It works because the cache shares the buffers: a write by the store detaches into a
    // new one, and the old address cannot be reused meanwhile.
    if (cache.valid && cache.from.constData() == source.constData() && cache.from.size() == source.size()
        && cache.fromIDs.constData() == ids.constData() && cache.fromIDs.size() == ids.size()
        && cache.kind == m_kind && cache.year == year && cache.search == m_searchText)
        return cache.result;
    // Every subscribed entry matches a subscribed author: without a search text there
    // is nothing more to match.
    const bool narrowed = !m_searchText.trimmed().isEmpty();
    const QList<SubscribedAuthor> authors = narrowed ? searchAuthors() : QList<SubscribedAuthor>();
    // The store holds one year's entries; when it is this one there is nothing to test.
    cache.result = listed(source, positions, ids, m_store->subscribedIDsDistinct(), m_kind, year,
                          year == m_store->subscribedYear(), narrowed ? &authors : nullptr);
    // The key is stored together with the result. Another input to listed() has to be added here
    // and in the test above, or an outdated list would be returned.
    cache.from = source;
    cache.fromIDs = ids;
    cache.kind = m_kind;
    cache.year = year;
    cache.search = m_searchText;
    cache.valid = true;
    return cache.result;
}

// Takes the newest of all recorded times, whatever kind or search text is chosen. `latest` starts
// out invalid, so the first time is accepted without a comparison.
std::optional<QDateTime> SubscriptionFeedView::latestUpdate() const
{
    if (!m_store || m_store->snapshot().updatedAt.isEmpty())
        return std::nullopt;
    QDateTime latest;
    for (const QDateTime &time : m_store->snapshot().updatedAt) {
        if (!latest.isValid() || time > latest)
            latest = time;
    }
    return latest;
}

// m_kind is set before the tab bar is told: should the bar report the selection back, that second
// call ends at the equality test instead of searching again.
void SubscriptionFeedView::setSelectedKind(SubscriptionContentKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    m_kinds->setSelectedIndex(int(kKinds.indexOf(kind)));
    // The store refuses a search while one runs: stop it first.
    if (m_store) {
        m_store->cancelSearch();
        m_store->search(searchAuthors(), m_kind, false);
    }
    // The list, the texts and the search button depend on the kind, even if the store had nothing
    // to stop or search and sent no signal.
    refresh();
}

// Searches only for the authors that match the search text, which is the whole subscription list
// when the text is blank.
void SubscriptionFeedView::searchNow(bool force)
{
    if (m_store)
        m_store->search(searchAuthors(), m_kind, force);
}

// The entry is marked as read first, so it counts as read even if its link is then refused or
// there is no application state to open it.
void SubscriptionFeedView::openItem(SubscriptionFeedItem item)
{
    // `item` is a copy: the read mark rebuilds the list a caller's entry may live in.
    if (m_store)
        m_store->markRead({item});
    if (!m_appState)
        return;
    // The browser shares the signed-in profile: only a plain web address opens there.
    if (SubscriptionFeedClient::safeURL(item.url.toString(QUrl::FullyEncoded)))
        m_appState->showWebPage(item.url, item.title);
    else
        m_appState->showAPIError(invalidLinkText());
}

void SubscriptionFeedView::openManagement()
{
    if (!m_appState || !m_store)
        return;
    Q_EMIT managementOpened(SubscriptionManagementView::present(m_appState, m_store, this));
}

// Derives everything from the current state and keeps no record of what changed, so it can be
// called repeatedly and from any signal. Without a store it leaves the widgets as they are.
void SubscriptionFeedView::refresh()
{
    if (!m_store)
        return;
    const SubscriptionFeedStore &store = *m_store;
    const QList<SubscribedAuthor> authors = searchAuthors();
    const Listed visible = listedNow();
    const bool loading = store.isLoading();
    // Until the account's feed file was read there is nothing to show but that it loads.
    m_state = store.isReadingFile() ? ContentState::LoadingSubscriptions
                                    : contentState(store.isSyncingSubscriptions(), !store.snapshot().authors.isEmpty(),
                                                   loading, !visible.ids.isEmpty());

    m_errorRow->setVisible(!store.subscriptionError().isEmpty());
    m_errorLabel->setText(store.subscriptionError());
    // During a run a click could only join that run, so the button waits for its end.
    m_retry->setEnabled(!store.isSyncingSubscriptions());
    // The notice is for a search over entries already listed; with none listed, the spinner
    // carries the same progress text.
    m_notice->setVisible(loading && !visible.ids.isEmpty());
    m_noticeLabel->setText(store.searchProgress());

    const QString kindText = contentKindText(m_kind);
    refreshToolbarItems(visible.ids.isEmpty(), loading, authors.isEmpty());
    // An open popover follows a newer time (or goes with the last one).
    if (m_updateTime)
        m_updateTime->followTime();

    switch (m_state) {
    case ContentState::LoadingSubscriptions:
        m_spinnerPanel->setText(u"正在加载订阅…"_s);
        m_content->setCurrentWidget(m_spinnerPanel);
        break;
    case ContentState::Searching:
        m_spinnerPanel->setText(store.searchProgress());
        m_content->setCurrentWidget(m_spinnerPanel);
        break;
    case ContentState::NoSubscriptions:
        m_content->setCurrentWidget(m_welcome);
        break;
    case ContentState::NothingListed:
        // This state implies that the store has authors. An empty `authors` therefore means the
        // search text matched none of them, which also leaves the button below nothing to search
        // for.
        m_unavailable->setDescription(authors.isEmpty() ? u"没有找到这个名字的已订阅作家。"_s
                                                        : u"在搜索框输入作者名，查找"_s + kindText + u"。"_s);
        m_searchAgainButton->setEnabled(!loading && !authors.isEmpty());
        m_content->setCurrentWidget(m_unavailable);
        break;
    case ContentState::List:
        m_content->setCurrentWidget(m_list);
        break;
    }
    // Heights are kept per entry; only the related-authors line changes them.
    if (store.snapshot().authors != m_model->authors())
        m_list->cardDelegate()->clearSizeCache();
    // The reader's place: the card at the top of the view stays where it is on screen,
    // also when rows above it leave.
    QString placeID;
    // Stays -1 when no card is found near the top, as in an empty list; the scroll position is
    // then left alone.
    int placeRow = -1;
    int placeTop = 0;
    // The top edge may fall into the gap between two cards, where indexAt() finds nothing. The
    // second probe lies beyond a gap of twice the spacing: with a spacing of 6 it is at y = 13.
    for (const int y : {0, 2 * m_list->spacing() + 1}) {
        const QModelIndex top = m_list->indexAt(QPoint(m_list->viewport()->width() / 2, y));
        if (top.isValid()) {
            placeID = m_model->id(top.row());
            placeRow = top.row();
            placeTop = m_list->visualRect(top).top();
            break;
        }
    }
    // Comes after the size-cache test, which needs the authors the model held before, and after
    // the probe, which needs the old rows.
    m_model->setItems(visible.source, visible.positions, visible.ids, store.snapshot().authors,
                      store.snapshot().readIDs);
    if (placeRow < 0 || (placeRow < m_model->rowCount() && m_model->id(placeRow) == placeID))
        return;
    // If the remembered entry is no longer listed, the loop finds no match and the scroll value
    // stays.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->id(row) != placeID)
            continue;
        // A card whose top was at -20 and is now at 180 has moved by 200; scrolling 200 further
        // brings it back to -20. The sum relies on a scroll bar that counts pixels.
        const int moved = m_list->visualRect(m_model->index(row)).top() - placeTop;
        m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value() + moved);
        break;
    }
}

// The buttons belong to the toolbar header, not to the page, so none is touched unless
// m_toolbarItems still holds it.
void SubscriptionFeedView::refreshToolbarItems(bool nothingVisible, bool loading, bool noAuthors)
{
    if (!m_toolbarItems)
        return;
    m_markAll->setEnabled(!nothingVisible);
    m_updateTime->setVisible(latestUpdate().has_value());
    // A new icon asks the toolbar for a new layout: only when the button changes.
    const std::pair<bool, SubscriptionContentKind> shown{loading, m_kind};
    // The enabled state is not part of the remembered pair and is set on this path too: typing a
    // name nobody has changes only that. While loading, the button stays enabled, so a search can
    // be stopped whatever the text matches.
    if (m_searchButtonShows == shown) {
        m_searchButton->setEnabled(loading || !noAuthors);
        return;
    }
    m_searchButtonShows = shown;
    if (loading) {
        m_searchButton->setText(u"停止搜索"_s);
        m_searchButton->setAccessibleName(u"停止搜索"_s);
        m_searchButton->setToolTip(u"停止本次搜索"_s);
        m_searchButton->setEnabled(true);
        m_searchButton->setIcon(Symbols::icon(u"stop.circle"_s, AppTheme::text()));
    } else {
        m_searchButton->setText(u"搜索"_s);
        m_searchButton->setAccessibleName(u"搜索"_s);
        m_searchButton->setToolTip(u"搜索匹配作者的"_s + contentKindText(m_kind));
        m_searchButton->setEnabled(!noAuthors);
        m_searchButton->setIcon(Symbols::icon(u"magnifyingglass"_s, AppTheme::text()));
    }
}

QString SubscriptionFeedView::noticeText() const
{
    return m_noticeLabel->text();
}

QString SubscriptionFeedView::spinnerText() const
{
    return m_spinnerPanel->text();
}

// The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would give
// the same key.
QString SubscriptionFeedView::scopeKey() const
{
    return m_appState ? m_appState->apiBaseURL() + u'\n' + m_appState->userID() : QString();
}

// The token is replaced after the cancel, because a task given the cancelled one would stop before
// its search. The earlier task holds its own copy and stays cancelled.
void SubscriptionFeedView::startPageTask()
{
    m_pageTask.cancel();
    m_pageTask = CancellationToken();
    m_taskScope = scopeKey();
    if (!m_appState || !m_store)
        return;
    settle(pageTask(this, m_store, m_appState->apiBaseURL(), m_appState->userID(), m_pageTask));
}

// Each showing starts a fresh task. If a refresh is still running in the store, the new one joins
// it, so leaving and returning quickly sends no second request.
void SubscriptionFeedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startPageTask();
}

void SubscriptionFeedView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A search the page started goes on in the store.
    m_pageTask.cancel();
    // The button sits in the window's toolbar, so hiding the page does not by itself put its time
    // away.
    if (m_updateTime)
        m_updateTime->setShowsTime(false);
}

// The icons are pictures drawn in a fixed colour and do not follow a new palette, so they have to
// be drawn again.
void SubscriptionFeedView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SubscriptionFeedView::applyColors()
{
    // Forgetting the remembered state makes the refresh() at the end take the full path and draw
    // the icon again; without this it would see no change and keep the old colour.
    m_searchButtonShows.reset(); // its icon is drawn in the theme's colours
    setLabelColor(m_errorLabel, AppTheme::secondaryText());
    setLabelColor(m_noticeLabel, AppTheme::secondaryText());
    const qreal ratio = devicePixelRatioF();
    m_noticeIcon->setPixmap(Symbols::pixmap(u"exclamationmark.circle"_s, 14, AppTheme::secondaryText(), ratio));
    if (m_toolbarItems) {
        setLabelColor(m_title, AppTheme::text());
        m_updateTime->update();
        m_manage->setIcon(Symbols::icon(u"person.2.badge.gearshape"_s, AppTheme::text()));
        m_markAll->setIcon(Symbols::icon(u"checkmark.circle"_s, AppTheme::text()));
    }
    // The model has not changed, so the visible cards must be asked to repaint.
    m_list->viewport()->update();
    refresh();
}
