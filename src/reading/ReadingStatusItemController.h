#pragma once

#include "state/AppNeighbours.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppState;
class QAction;
class QMenu;
class QTimer;
class ReadingTray;
struct ReadingStatusRows;

// The tray item of a reading session: a book symbol whose tooltip carries the time
// read, and a menu with the book, its author, the time and two commands (pause or
// continue, finish). AppState drives it; its commands call back into AppState and
// never change the session themselves.
class ReadingStatusItemController final : public QObject, public ReadingStatusItemPort {
    Q_OBJECT
public:
    using TrayFactory = std::function<std::unique_ptr<ReadingTray>()>;

    // `makeTray` none: ReadingTray::make().
    explicit ReadingStatusItemController(TrayFactory makeTray = {}, QObject *parent = nullptr);
    ~ReadingStatusItemController() override;

    void attach(AppState *appState) override;
    void ensureStatusItem() override;
    void update(const ReadingSession &session) override;
    void startTimer() override;
    void hide() override;

    // Present exactly while the item is shown.
    ReadingTray *tray() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    QAction *bookItem() const { return m_bookItem; }
    QAction *authorItem() const { return m_authorItem; }
    QAction *timeItem() const { return m_timeItem; }
    QAction *pauseResumeItem() const { return m_pauseResumeItem; }
    QAction *finishItem() const { return m_finishItem; }
    // Present from startTimer() until hide().
    QTimer *timer() const { return m_timer.get(); }

    // The two menu commands.
    void toggleReading();
    void finishReading();

private:
    std::unique_ptr<QMenu> makeMenu();
    // The rows that change while the clock runs.
    void showElapsed(const ReadingStatusRows &rows);
    void refreshFromState();
    QDateTime now() const;

    TrayFactory m_makeTray;
    QPointer<AppState> m_appState;
    std::unique_ptr<ReadingTray> m_tray;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QAction> m_bookItem;
    QPointer<QAction> m_authorItem;
    QPointer<QAction> m_timeItem;
    QPointer<QAction> m_pauseResumeItem;
    QPointer<QAction> m_finishItem;
};
