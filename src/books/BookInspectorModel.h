#pragma once

#include "backend/BookDetail.h"
#include "backend/ShelfRecords.h"
#include "core/Cancellation.h"
#include "state/AppState.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>


// The state of one inspector sheet: the book it was opened with, the loaded detail,
// the loading flag and the last failure. It runs the sheet's work; the view follows
// its signals. Whatever is in flight when it goes away is aborted (the load) or lands
// in AppState alone (a read toggle already sent).
class BookInspectorModel : public QObject {
    Q_OBJECT
public:
    BookInspectorModel(AppState *appState, UserBook book, QObject *parent = nullptr);
    ~BookInspectorModel() override;

    AppState *appState() const { return m_appState; }
    const UserBook &book() const { return m_book; }
    const std::optional<BookDetail> &detail() const { return m_detail; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isToggling() const { return m_isToggling; }

    // The read flag as it is now: the entry with this id in AppState's book list, the
    // opening copy only when the list has none.
    bool isRead() const;

    // Loads the backend's detail of the book (the sheet's task and "重新加载").
    QCoro::Task<> load();
    void startLoad();
    // Asks AppState to flip the current read flag; ignored while one runs.
    void toggleRead();
    // Starts the reading timer for the book (AppState ignores it while one runs).
    void startReading();

Q_SIGNALS:
    void stateChanged();   // detail, isLoading, errorMessage
    void readChanged();    // isRead, isToggling

private:
    QCoro::Task<> runToggle(UserBook current);
    void setToggling(bool toggling);

    QPointer<AppState> m_appState;
    UserBook m_book;
    std::optional<BookDetail> m_detail;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    bool m_isToggling = false;
    CancellationToken m_lifetime;
};
