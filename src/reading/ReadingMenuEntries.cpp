#include "reading/ReadingMenuEntries.h"

#include "core/Async.h"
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

    connect(m_pauseResume, &QAction::triggered, this, [this] {
        if (!m_appState || !m_appState->readingSession())
            return;
        if (m_appState->readingSession()->isRunning())
            m_appState->stopReading();
        else
            m_appState->resumeReading();
    });
    connect(m_finish, &QAction::triggered, this, [this] {
        if (m_appState)
            settle(m_appState->finishReading());
    });
    // The time read only matters for "结束", and only when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &ReadingMenuEntries::refresh);
    if (m_appState)
        connect(m_appState, &AppState::readingSessionChanged, this, &ReadingMenuEntries::refresh);
    refresh();
}

void ReadingMenuEntries::refresh()
{
    const bool present = m_appState && m_appState->readingSession();
    const bool inMenu = m_menu->actions().contains(m_pauseResume);
    if (present && !inMenu) {
        for (QAction *action : {m_pauseResume, m_finish, m_separator})
            m_menu->insertAction(m_before, action);
    }
    if (!present) {
        if (inMenu) {
            for (QAction *action : {m_pauseResume, m_finish, m_separator})
                m_menu->removeAction(action);
        }
        return;
    }
    const ReadingStatusRows rows = ReadingStatusRows::of(*m_appState->readingSession(), m_appState->now());
    m_pauseResume->setText(rows.pauseTitle);
    m_pauseResume->setIcon(Symbols::icon(rows.pauseSymbol));
    m_pauseResume->setEnabled(rows.pauseEnabled);
    m_finish->setText(rows.finishTitle);
    m_finish->setEnabled(rows.finishEnabled);
}
