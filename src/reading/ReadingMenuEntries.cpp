/*
 * Keeps two actions and a separator in a menu in step with the reading session. refresh runs once
 * at construction, then on each session change and whenever the menu is about to open. It inserts
 * or removes the three as a group and copies titles, symbol and enabled states from
 * ReadingStatusRows.
 */
#include "reading/ReadingMenuEntries.h"

#include "reading/ReadingCommands.h"
#include "reading/ReadingStatusRows.h"
#include "state/AppState.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

ReadingMenuEntries::ReadingMenuEntries(AppState *appState, QMenu *menu, QAction *before)
    : QObject(menu), m_appState(appState), m_menu(menu), m_before(before)
{
    m_pauseResume = new QAction(u"继续阅读"_s, menu);
    m_pauseResume->setObjectName(u"menuPauseResumeReading"_s);
    m_finish = new QAction(Symbols::icon(u"xmark.circle"_s), u"结束阅读并关闭"_s, menu);
    m_finish->setObjectName(u"menuFinishReading"_s);
    m_separator = new QAction(menu);
    m_separator->setSeparator(true);

    connect(m_pauseResume, &QAction::triggered, this, [this] { ReadingCommands::togglePause(m_appState); });
    connect(m_finish, &QAction::triggered, this, [this] { ReadingCommands::finish(m_appState); });
    // The time read only matters for "结束", and only when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &ReadingMenuEntries::refresh);
    if (m_appState)
        connect(m_appState, &AppState::readingSessionChanged, this, &ReadingMenuEntries::refresh);
    refresh();
}

void ReadingMenuEntries::refresh()
{
    const std::optional<ReadingStatusRows> rows = ReadingStatusRows::current(m_appState);
    // One action stands for all three, since they are inserted and removed together.
    const bool inMenu = m_menu->actions().contains(m_pauseResume);
    if (rows && !inMenu) {
        // Each is inserted before the same action, so they end up in the order of this list. If
        // m_before is null, also because that action was deleted, insertAction appends instead.
        for (QAction *action : {m_pauseResume, m_finish, m_separator})
            m_menu->insertAction(m_before, action);
    }
    if (!rows) {
        if (inMenu) {
            // Removing does not delete: the menu stays their parent, and the same actions return
            // with the next session.
            for (QAction *action : {m_pauseResume, m_finish, m_separator})
                m_menu->removeAction(action);
        }
        return;
    }
    m_pauseResume->setText(rows->pauseTitle);
    m_pauseResume->setIcon(Symbols::icon(rows->pauseSymbol));
    m_pauseResume->setEnabled(rows->pauseEnabled);
    m_finish->setText(rows->finishTitle);
    m_finish->setEnabled(rows->finishEnabled);
}
