#pragma once

#include "authors/CategoryType.h"
#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class AppState;

// The category page's state: the chosen grouping, the groups of the last load and the
// grouping they were loaded for, the running load and its failure. Widget-free; the
// page follows changed().
//
// Loads may overlap (a type change, refresh, retry): each one takes a fresh token and
// only the newest lands, and only while its own task is not cancelled. A type change
// cancels the running type load and starts one for the new type.
class CategoryGroups : public QObject {
    Q_OBJECT
public:
    enum class Content { Empty, Loading, Failed, Listed };

    explicit CategoryGroups(AppState *appState, QObject *parent = nullptr);
    ~CategoryGroups() override;

    CategoryType type() const { return m_type; }
    const QList<CategoryGroup> &groups() const { return m_groups; }
    const std::optional<CategoryType> &loadedType() const { return m_loadedType; }
    const std::optional<QUuid> &activeLoadID() const { return m_activeLoadID; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    Content content() const;
    // Drawn while reloading over groups on screen: dimmed under a progress card.
    bool isReloading() const { return m_isLoading && !m_groups.isEmpty(); }
    // The symbol of the cards: of the grouping the groups belong to.
    QString symbol() const;
    // The raw value a group's books sheet asks for: the grouping its card was loaded
    // for, so a card clicked during a reload for another type keeps its own.
    QString sheetType() const;

    // Loads the groups of the current type. Never throws.
    QCoro::Task<> load(CancellationToken token = {});

    // The page came on screen (a load for the current type) or left it (cancelled).
    void appear();
    void disappear();
    // Another tab: the type load starts again for it; the same tab changes nothing.
    void setType(CategoryType type);

Q_SIGNALS:
    void changed();

private:
    void restartTypeLoad();

    QPointer<AppState> m_appState;
    CategoryType m_type = CategoryType::Author;
    QList<CategoryGroup> m_groups;
    std::optional<CategoryType> m_loadedType;
    std::optional<QUuid> m_activeLoadID;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_onScreen = false;
    CancellationToken m_typeLoad;
    CancellationToken m_lifetime;
};
