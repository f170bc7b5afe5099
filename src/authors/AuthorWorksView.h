#pragma once

#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"
#include "ui/AppNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppState;

// One author's Douban works, as the works page shows them: the author's Douban
// record, the works read 20 at a time, whether a further page is offered, the works
// being added to the collection and the toasts of those additions. Widget-free: the
// page follows changed() and calls the operations; every load and addition runs
// here, checks that this object still exists after each wait, and lands only while
// the page is on screen.
//
// Paging goes by the records Douban returned, not by the works kept: a further page
// starts at nextStart(), so records that make no work or repeat one are neither read
// twice nor skipped.
class AuthorWorksView : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static inline const QString kMissingPersonageText = QStringLiteral("该作家缺少人物 ID，暂时无法获取作品。");

    // The add button's values, when the page offers one (the author-search window's).
    struct AddAuthor {
        bool isAdding = false;
        bool isAdded = false;
        bool canAdd = false;
        std::function<void()> action;
    };

    // A collected author's page: no add button.
    AuthorWorksView(AppState *appState, const CategoryGroup &group, QObject *parent = nullptr);
    // The full form: the caller's author and add button.
    AuthorWorksView(AppState *appState, AuthorReference author, AddAuthor addAuthor, QObject *parent = nullptr);
    ~AuthorWorksView() override;

    // Tests run the toasts' delays themselves.
    void setNotificationScheduler(AppNotificationCenter::Scheduler scheduler);

    AppState *appState() const;
    const AuthorReference &author() const { return m_author; }
    // Empty when the page offers no add button.
    const std::optional<AddAuthor> &addAuthor() const { return m_addAuthor; }
    void setAddAuthor(std::optional<AddAuthor> addAuthor);

    const std::optional<AuthorProfile> &profile() const { return m_profile; }
    const QList<AuthorWork> &works() const { return m_works; }
    qint64 total() const { return m_total; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    const QSet<QString> &addingSubjectIDs() const { return m_adding; }
    const QSet<QString> &addedSubjectIDs() const { return m_added; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isViewActive() const { return m_isViewActive; }
    AppNotificationCenter *notifications() const { return m_notifications; }
    // Where the next page starts: the records Douban has returned so far.
    qint64 nextStart() const { return m_nextStart; }
    // Douban holds records not read yet. Counted in records, not works: some records
    // make no work or repeat one, so fewer works than the total can mean all is read.
    bool hasUnreadRecords() const { return m_nextStart < m_total; }

    // The Douban name once it has arrived, else the author's own.
    QString displayedName() const;
    // The Douban picture, else the author's own.
    std::optional<QString> pictureSource() const;
    // The introduction cleaned for display; none without one.
    std::optional<QString> displayedIntro() const;
    // The home page the header links to: only an http or https address.
    std::optional<QUrl> homePage() const;

    // True when the work is in the collection: added from this page, or a book of the
    // same title (case, accents and blanks ignored).
    bool isWorkOwned(const AuthorWork &work) const;

    // `reset`: the first page, replacing everything; otherwise the next page,
    // appended. A further page is refused while any load runs or none is offered;
    // a first page while a further page loads. Never throws.
    QCoro::Task<> load(bool reset, CancellationToken token = {});
    // Adds the work to the collection, reporting through the toasts. Never throws.
    QCoro::Task<> addToShelf(AuthorWork work);

    // The page came on screen (a first-page load and, without a book list, its load)
    // or left it (both cancelled; results arriving later are dropped).
    void setViewActive(bool active);

Q_SIGNALS:
    void changed();
    // isWorkOwned() may answer differently.
    void ownershipChanged();

private:
    void rebuildOwnedTitles();
    void connectionChanged();

    QPointer<AppState> m_appState;
    AuthorReference m_author;
    std::optional<AddAuthor> m_addAuthor;
    std::optional<AuthorProfile> m_profile;
    QList<AuthorWork> m_works;
    qint64 m_total = 0;
    qint64 m_nextStart = 0;
    bool m_hasMore = false;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    QSet<QString> m_adding;
    QSet<QString> m_added;
    std::optional<QString> m_errorMessage;
    bool m_isViewActive = false;
    AppNotificationCenter *m_notifications;
    QSet<QString> m_ownedTitles;
    CancellationToken m_lifetime;
    CancellationToken m_appearance;
};
