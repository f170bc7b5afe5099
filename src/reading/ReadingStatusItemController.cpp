/*
 * Shows the running session as a tray item with a menu of three text rows and two commands.
 * ensureStatusItem() builds menu and tray, update() fills every row from the session it is given,
 * and between updates a timer refreshes only what moves with the clock. Writes to a missing tray
 * or row are skipped, so update() has an effect only after ensureStatusItem(). hide() undoes all
 * of it, and a later ensureStatusItem() builds a new item.
 */
#include "reading/ReadingStatusItemController.h"

#include "reading/ReadingCommands.h"
#include "reading/ReadingStatusRows.h"
#include "reading/ReadingTray.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/OutsideText.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

using namespace Qt::StringLiterals;

// An empty factory is replaced here because calling an empty std::function throws, and
// ensureStatusItem() calls it unchecked.
ReadingStatusItemController::ReadingStatusItemController(TrayFactory makeTray, QObject *parent)
    : QObject(parent), m_makeTray(makeTray ? std::move(makeTray) : TrayFactory(&ReadingTray::make))
{
}

ReadingStatusItemController::~ReadingStatusItemController()
{
    // Fixes the teardown order: left to the members, m_menu would go before m_tray, which still
    // points to it.
    hide();
}

void ReadingStatusItemController::attach(AppState *appState)
{
    m_appState = appState;
}

QDateTime ReadingStatusItemController::now() const
{
    // Without a state the system clock stands in, so update() can still compute its rows.
    return m_appState ? m_appState->now() : QDateTime::currentDateTimeUtc();
}

void ReadingStatusItemController::ensureStatusItem()
{
    // A repeated call keeps the present item and its rows.
    if (m_tray)
        return;
    m_menu = makeMenu();
    m_tray = m_makeTray();
    // The tray is the desktop's: its symbol follows the desktop's light or dark panel,
    // not the appearance chosen for Corvanta's own windows.
    m_tray->setIcon(Symbols::icon(u"book.fill"_s, AppTheme::trayGlyph()));
    m_tray->setToolTip(u"青岚阁阅读计时"_s);
    m_tray->setMenu(m_menu.get());
    // The state is looked up at the click, not captured here.
    m_tray->setOnActivated([this] {
        if (m_appState)
            m_appState->showReadingWindow();
    });
    m_tray->show();
}

std::unique_ptr<QMenu> ReadingStatusItemController::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(u"readingStatusMenu"_s);
    m_bookItem = menu->addAction(QString());
    m_authorItem = menu->addAction(QString());
    m_timeItem = menu->addAction(u"00:00:00"_s);
    for (QAction *row : {m_bookItem.data(), m_authorItem.data(), m_timeItem.data()})
        row->setEnabled(false);
    menu->addSeparator();
    m_pauseResumeItem = menu->addAction(u"暂停阅读"_s);
    m_pauseResumeItem->setObjectName(u"pauseResumeReading"_s);
    connect(m_pauseResumeItem, &QAction::triggered, this, &ReadingStatusItemController::toggleReading);
    m_finishItem = menu->addAction(Symbols::icon(u"xmark.circle"_s), u"结束阅读并关闭"_s);
    m_finishItem->setObjectName(u"finishReading"_s);
    // A new menu shows 00:00:00, too little to finish; showElapsed() enables the command later.
    m_finishItem->setEnabled(false);
    connect(m_finishItem, &QAction::triggered, this, &ReadingStatusItemController::finishReading);
    return menu;
}

void ReadingStatusItemController::update(const ReadingSession &session)
{
    const ReadingStatusRows rows = ReadingStatusRows::of(session, now());
    if (m_bookItem)
        m_bookItem->setText(OutsideText::actionText(rows.title));
    if (m_authorItem)
        m_authorItem->setText(OutsideText::actionText(rows.author));
    if (m_pauseResumeItem) {
        m_pauseResumeItem->setText(rows.pauseTitle);
        m_pauseResumeItem->setIcon(Symbols::icon(rows.pauseSymbol));
        m_pauseResumeItem->setEnabled(rows.pauseEnabled);
    }
    if (m_finishItem)
        m_finishItem->setText(rows.finishTitle);
    showElapsed(rows);
}

void ReadingStatusItemController::showElapsed(const ReadingStatusRows &rows)
{
    // The finish command belongs with the clock rows since time alone can enable it: at 0.9
    // seconds it is off, at the next tick on, with no update() between.
    if (m_tray)
        m_tray->setToolTip(rows.toolTip);
    if (m_timeItem)
        m_timeItem->setText(rows.time);
    if (m_finishItem)
        m_finishItem->setEnabled(rows.finishEnabled);
}

void ReadingStatusItemController::startTimer()
{
    // Starting again destroys the previous timer, so two never tick together.
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(1000);
    // The firing only posts the refresh: it runs from the event loop, after whatever
    // is under way (a menu being built, a save finishing) has settled.
    connect(m_timer.get(), &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &ReadingStatusItemController::refreshFromState, Qt::QueuedConnection); });
    m_timer->start();
}

void ReadingStatusItemController::refreshFromState()
{
    // A posted refresh can still arrive after hide() or after the session ended; it then finds no
    // rows to write or no session to read.
    if (const std::optional<ReadingStatusRows> rows = ReadingStatusRows::current(m_appState))
        showElapsed(*rows);
}

void ReadingStatusItemController::hide()
{
    // The tray goes before the menu because it holds only a plain pointer to it.
    m_timer.reset();
    m_tray.reset();
    m_menu.reset();
    // The rows went with the menu; the guarded pointers are null now.
}

void ReadingStatusItemController::toggleReading()
{
    ReadingCommands::togglePause(m_appState);
}

void ReadingStatusItemController::finishReading()
{
    ReadingCommands::finish(m_appState);
}
