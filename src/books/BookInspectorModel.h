#pragma once

#include "backend/ShelfRecords.h"
#include "books/BookDetailLoad.h"
#include "state/AppState.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

// The state of one inspector sheet: the book it was opened with and its detail as the
// backend describes it (the load is BookDetailLoad's). It runs the sheet's work; the
// view follows its signals. Whatever is in flight when it goes away is aborted (the
// load) or lands in AppState alone (a read toggle already sent).
class BookInspectorModel : public BookDetailLoad {
    Q_OBJECT
public:
    BookInspectorModel(AppState *appState, UserBook book, QObject *parent = nullptr);

    AppState *appState() const { return m_appState; }
    const UserBook &book() const { return m_book; }
    bool isToggling() const { return m_isToggling; }

    // The read flag as it is now: the entry with this id in AppState's book list, the
    // opening copy only when the list has none.
    bool isRead() const;

    // Asks AppState to flip the current read flag; ignored while one runs.
    void toggleRead();
    // Starts the reading timer for the book (AppState ignores it while one runs).
    void startReading();

Q_SIGNALS:
    void readChanged(); // isRead, isToggling

protected:
    // The backend's detail of the book.
    QCoro::Task<BookDetail> fetch(CancellationToken lifetime) override;

private:
    QCoro::Task<> runToggle(UserBook current);
    void setToggling(bool toggling);

    QPointer<AppState> m_appState;
    UserBook m_book;
    bool m_isToggling = false;
};
