#pragma once

#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppState;

// What the authors page shows: the collected authors of the last successful load
// (only groups that carry an author id, in the backend's order), the loading flag,
// the last failure's text and the search text. One load at a time: a load asked
// for while one runs is dropped. Each change of the author collection's revision
// reloads the list.
class AuthorsList : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)

public:
    // The content the page draws, first that holds: Loading and Failed only while
    // the list is empty; Reloading is Listed or NoMatch with a load running.
    enum class Content { Empty, Loading, Failed, Listed, NoMatch };

    explicit AuthorsList(AppState *appState, QObject *parent = nullptr);
    ~AuthorsList() override;

    const QList<CategoryGroup> &authors() const { return m_authors; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // The authors whose name matches the search text; computed on each call.
    QList<CategoryGroup> displayedAuthors() const;
    Content content() const;
    // A load runs over a list on screen: the page dims it under a progress card.
    bool isReloading() const { return m_isLoading && !m_authors.isEmpty(); }

    // Loads the list from the backend; never throws. `token` is the caller's: when it
    // fires, the load ends without a failure text.
    QCoro::Task<> load(CancellationToken token = {});
    // What the page does each time it comes on screen: a load when the list is empty,
    // then one refresh of the subscribed authors, awaited. A fired `token` ends it
    // before the refresh.
    QCoro::Task<> appear(CancellationToken token);

Q_SIGNALS:
    void changed();

private:
    QPointer<AppState> m_appState;
    CancellationToken m_lifetime;
    QList<CategoryGroup> m_authors;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QString m_searchText;
};
