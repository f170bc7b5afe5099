/*
 * Keeps the state behind one author's works page and fills it with coroutines. setViewActive(true)
 * starts a first-page load, later pages continue from m_nextStart, and listeners reread the
 * members on changed(). Two tokens end a load: m_appearance covers one stay on screen, m_lifetime
 * the whole object. After a wait the code tests its Liveness before it touches a member. Ownership
 * is kept apart from the loads, in m_added and m_ownedTitles, and announced by ownershipChanged().
 */
#include "authors/AuthorWorksView.h"

#include "authors/AuthorText.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"

#include <algorithm>

AuthorWorksView::AuthorWorksView(AppState *appState, const CategoryGroup &group, QObject *parent)
    : AuthorWorksView(appState, AuthorReference::fromGroup(group), AddAuthor{}, parent)
{
    // A collected author: the page offers no add button.
    m_addAuthor.reset();
}

AuthorWorksView::AuthorWorksView(AppState *appState, AuthorReference author, AddAuthor addAuthor, QObject *parent)
    : QObject(parent),
      m_appState(appState),
      m_author(std::move(author)),
      m_addAuthor(std::move(addAuthor)),
      m_notifications(new AppNotificationCenter(this))
{
    // The titles are rebuilt before the signal, so a listener that calls isWorkOwned() at once
    // gets the new answer.
    connect(appState, &AppState::booksChanged, this, [this] {
        rebuildOwnedTitles();
        Q_EMIT ownershipChanged();
    });
    connect(appState, &AppState::doubanConnectionStateChanged, this, &AuthorWorksView::connectionChanged);
    rebuildOwnedTitles();
}

AuthorWorksView::~AuthorWorksView()
{
    m_appearance.cancel();
    m_lifetime.cancel();
}

AppState *AuthorWorksView::appState() const
{
    return m_appState;
}

void AuthorWorksView::setNotificationScheduler(AppNotificationCenter::Scheduler scheduler)
{
    // addToShelf() holds the center through a QPointer, so an addition still waiting during this
    // swap finds null and skips its toast.
    delete m_notifications;
    m_notifications = new AppNotificationCenter(this, std::move(scheduler));
}

void AuthorWorksView::setAddAuthor(std::optional<AddAuthor> addAuthor)
{
    m_addAuthor = std::move(addAuthor);
    Q_EMIT changed();
}

QString AuthorWorksView::displayedName() const
{
    return m_profile ? m_profile->name : m_author.name;
}

std::optional<QString> AuthorWorksView::pictureSource() const
{
    if (m_profile && m_profile->cover)
        return m_profile->cover;
    return m_author.avatarURL;
}

std::optional<QString> AuthorWorksView::displayedIntro() const
{
    const std::optional<QString> source = m_profile && m_profile->intro ? m_profile->intro : m_author.intro;
    if (!source)
        return std::nullopt;
    return AuthorText::cleanedIntro(*source);
}

std::optional<QUrl> AuthorWorksView::homePage() const
{
    return m_profile ? AuthorText::homePage(m_profile->url) : std::nullopt;
}

bool AuthorWorksView::isWorkOwned(const AuthorWork &work) const
{
    // The id settles works added here even when the saved book's title gives another key; the
    // title key covers books that were collected elsewhere.
    return m_added.contains(work.subjectId) || m_ownedTitles.contains(AuthorText::ownershipKey(work.title));
}

void AuthorWorksView::rebuildOwnedTitles()
{
    m_ownedTitles.clear();
    if (!m_appState)
        return;
    for (const UserBook &book : m_appState->books())
        m_ownedTitles.insert(AuthorText::ownershipKey(book.title));
}

void AuthorWorksView::connectionChanged()
{
    if (!m_appState)
        return;
    const bool connected = m_appState->doubanConnectionState().kind == DoubanSessionState::Kind::Connected;
    bool hasMore = m_hasMore;
    // With 20 of 45 records read, losing the connection withdraws the further page and regaining
    // it offers the page again, since 20 < 45. When connected with everything read, the flag stays
    // as it was.
    if (connected && hasUnreadRecords())
        hasMore = true;
    else if (!connected)
        hasMore = false;
    if (hasMore == m_hasMore)
        return;
    m_hasMore = hasMore;
    Q_EMIT changed();
}

void AuthorWorksView::setViewActive(bool active)
{
    if (active == m_isViewActive)
        return;
    m_isViewActive = active;
    if (!active) {
        m_appearance.cancel();
        return;
    }
    // load() drops its result when its token is cancelled, so each stay on screen needs a fresh
    // one instead of the token cancelled on leaving.
    m_appearance = CancellationToken();
    settle(load(true, m_appearance));
    // The list the ownership test compares with.
    if (m_appState && m_appState->books().isEmpty() && !m_appState->isLoadingBooks())
        settle(m_appState->loadBooks(std::nullopt, m_appearance));
}

QCoro::Task<> AuthorWorksView::load(bool reset, CancellationToken token)
{
    // A first page may start over another first page, but not beside a further page, whose works
    // would be appended to the list just cleared.
    if (reset ? m_isLoadingMore : (m_isLoading || m_isLoadingMore || !m_hasMore))
        co_return;
    if (!m_appState)
        co_return;
    const QString personageID = m_author.personageID.value_or(QString());
    if (personageID.isEmpty()) {
        // m_isLoading starts out true, so it has to be lowered here too, or the page would stay
        // loading beside the message.
        m_isLoading = false;
        m_errorMessage = kMissingPersonageText;
        Q_EMIT changed();
        co_return;
    }
    if (reset) {
        m_isLoading = true;
        m_works.clear();
        m_profile.reset();
        m_total = 0;
        m_nextStart = 0;
        m_hasMore = false;
    } else {
        m_isLoadingMore = true;
    }
    m_errorMessage.reset();
    Q_EMIT changed();

    const Liveness live(this, m_lifetime);
    const LinkedCancellation cancellation({token, m_lifetime});
    const auto clearFlags = [this] {
        m_isLoading = false;
        m_isLoadingMore = false;
        Q_EMIT changed();
    };
    std::exception_ptr failure;
    try {
        if (reset) {
            QCoro::Task<AuthorWorksPage> read =
                m_appState->fetchAuthorWorks(personageID, 0, kPageSize, cancellation.token());
            AuthorWorksPage page = co_await std::move(read);
            if (!live)
                co_return;
            if (token.isCancelled() || !m_isViewActive) {
                clearFlags();
                co_return;
            }
            m_profile = std::move(page.author);
            m_total = page.total;
            m_works = std::move(page.works);
            m_nextStart = page.start + page.count;
            // A first page from 0 with 20 records of 45 gives a next start of 20 and more to come;
            // with 12 of 12 nothing further is offered.
            m_hasMore = m_nextStart < m_total;
        } else {
            QCoro::Task<DoubanWorksPage> read =
                m_appState->fetchWorksPage(personageID, m_nextStart, kPageSize, cancellation.token());
            DoubanWorksPage page = co_await std::move(read);
            if (!live)
                co_return;
            if (token.isCancelled() || !m_isViewActive) {
                clearFlags();
                co_return;
            }
            // Compared with the works shown before the page, not with each other.
            QSet<QString> shown;
            // With A and B shown, a page of B, C, C leaves A, B, C, C.
            shown.reserve(m_works.size());
            for (const AuthorWork &work : std::as_const(m_works))
                shown.insert(work.subjectId);
            for (AuthorWork &work : page.works) {
                if (!shown.contains(work.subjectId))
                    m_works.append(std::move(work));
            }
            m_total = std::max(m_total, page.total);
            m_hasMore = page.hasMore;
            m_nextStart = page.nextStart;
        }
    } catch (...) {
        // Stored here and judged below. A failed further page leaves m_works, m_nextStart and
        // m_hasMore as they were, so the same page can be asked for again; a failed first page
        // leaves the list empty with no further page offered.
        failure = std::current_exception();
    }
    if (!live)
        co_return;
    // The banner has shown the failure already (AppState's Douban reads report).
    if (failure && !isRequestCancellation(failure))
        m_errorMessage = ::errorMessage(failure);
    clearFlags();
}

QCoro::Task<> AuthorWorksView::addToShelf(AuthorWork work)
{
    // m_adding blocks a second addition of the same work while the first one waits; different
    // works can be added side by side.
    if (m_adding.contains(work.subjectId) || !m_appState)
        co_return;
    m_adding.insert(work.subjectId);
    Q_EMIT changed();
    const QUuid toast = m_notifications->showLoading(work.subjectId, QStringLiteral("正在添加《%1》").arg(work.title),
                                                     QStringLiteral("正在获取图书信息并加入藏书…"));
    const QPointer<AppNotificationCenter> notifications(m_notifications);

    // Not tied to the page: the book is saved even when the page goes meanwhile.
    const Liveness live(this, m_lifetime);
    QCoro::Task<BookDetail> save = m_appState->fetchDoubanBook(work.subjectId, std::nullopt, true, false);
    const TaskOutcome<BookDetail> outcome = co_await capture(std::move(save));
    if (!live)
        co_return;
    if (outcome.succeeded()) {
        m_added.insert(work.subjectId);
        if (notifications)
            notifications->showSuccess(toast, QStringLiteral("添加成功"), QStringLiteral("《%1》已加入藏书").arg(work.title));
    } else if (outcome.isCancellation()) {
        if (notifications)
            notifications->dismiss(toast);
    } else if (notifications) {
        const QPointer<AuthorWorksView> self(this);
        // The action can outlive the page, hence the guarded pointer and the copied work. The id
        // leaves m_adding below, so a later retry passes the check at the top.
        notifications->showFailure(toast, QStringLiteral("添加失败"), ::errorMessage(outcome.error()), [self, work] {
            if (self)
                settle(self->addToShelf(work));
        });
    }
    // Reached after success, failure and cancellation alike; after a success m_added already holds
    // the id when ownershipChanged() is sent.
    m_adding.remove(work.subjectId);
    Q_EMIT changed();
    Q_EMIT ownershipChanged();
}
