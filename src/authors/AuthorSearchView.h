#pragma once

#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppState;

// The author-search window's state: the query, the hits of the last search, the
// author whose works are shown, the running search, the adds and the authors already
// collected, and the error panel's text. Widget-free; the window follows changed().
//
// A submitted search and an add run to their end even when the window closes: their
// results then land nowhere, except that a successful add still raises the author
// collection revision. The start-up search and the collected authors' load end with
// the window (disappear()).
class AuthorSearchView : public QObject {
    Q_OBJECT
public:
    static constexpr int kSearchCount = 20;

    enum class Content { Searching, Works, Results, Prompt, NoHits };

    AuthorSearchView(AppState *appState, QString initialQuery, QObject *parent = nullptr);
    ~AuthorSearchView() override;

    AppState *appState() const;
    const QString &query() const { return m_query; }
    const QList<DoubanAuthorSearchResult> &results() const { return m_results; }
    const std::optional<AuthorReference> &selectedAuthor() const { return m_selected; }
    bool isSearching() const { return m_isSearching; }
    const QSet<QString> &addingAuthorIDs() const { return m_adding; }
    const QSet<QString> &addedAuthorIDs() const { return m_added; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasSearched() const { return m_hasSearched; }

    Content content() const;
    bool isAuthorAdded(const AuthorReference &author) const;
    bool isAddingAuthor(const AuthorReference &author) const { return m_adding.contains(author.id); }

    // The field's text. A blank query clears hits, selection, panel and the searched flag.
    void setQuery(const QString &query);
    void selectAuthor(const AuthorReference &author);

    // Searches the trimmed query (nothing when blank or while a search runs).
    // `token` ends only this search's wait; never throws.
    QCoro::Task<> search(CancellationToken token = {});
    // The Douban ids of the collected authors; failures stay silent. Never throws.
    QCoro::Task<> loadAddedAuthorIDs(CancellationToken token = {});
    // Adds the author to the collection. Never throws.
    QCoro::Task<> addAuthor(AuthorReference author);

    // The window's content came on screen: the start-up search (for a query that is
    // not blank) and the collected authors' load, side by side. disappear() cancels both.
    void appear();
    void disappear();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppState> m_appState;
    QString m_query;
    QList<DoubanAuthorSearchResult> m_results;
    std::optional<AuthorReference> m_selected;
    bool m_isSearching = false;
    QSet<QString> m_adding;
    QSet<QString> m_added;
    std::optional<QString> m_errorMessage;
    bool m_hasSearched = false;
    CancellationToken m_appearance;
    CancellationToken m_lifetime;
};
