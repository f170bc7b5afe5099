/*
 * Ties a menu action to the updater and turns the outcome of a check into a message box.
 * Triggering sets m_awaiting and starts the check; checkFinished comes back through showResult,
 * which closes a box still open and has presentResult build the next. Nothing waits for the
 * reader: the box answers later through its finished signal, so what that answer needs is copied
 * beforehand. The updater, the dialog parent and the box are held by QPointer, as each may be
 * destroyed before the action.
 */
#include "app/UpdateCommand.h"

#include "app/ShellAlerts.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

CheckForUpdatesAction::CheckForUpdatesAction(UpdaterManager *updater, QWidget *dialogParent, QObject *parent,
                                             PageOpener openPage)
    : QAction(QStringLiteral("检查更新…"), parent), m_updater(updater), m_dialogParent(dialogParent),
      m_openPage(openPage ? std::move(openPage) : PageOpener([](const QUrl &url) { QDesktopServices::openUrl(url); }))
{
    setObjectName(QStringLiteral("checkForUpdates"));
    setIcon(Symbols::icon(QStringLiteral("arrow.triangle.2.circlepath")));
    setMenuRole(QAction::ApplicationSpecificRole);
    setEnabled(updater && updater->canCheckForUpdates());
    // Without an updater there is nothing to connect to, and the action stays disabled.
    if (!updater)
        return;
    connect(updater, &UpdaterManager::canCheckForUpdatesChanged, this, &QAction::setEnabled);
    connect(updater, &UpdaterManager::checkFinished, this, [this](const UpdateCheckResult &result) {
        // Only the checks this command started answer here.
        if (!m_awaiting)
            return;
        m_awaiting = false;
        showResult(result);
    });
    connect(this, &QAction::triggered, this, [this] {
        if (!m_updater || !m_updater->canCheckForUpdates())
            return;
        // Set before the check starts, so that a result delivered from within checkForUpdates() is
        // still taken as this command's.
        m_awaiting = true;
        m_updater->checkForUpdates();
    });
}

void CheckForUpdatesAction::showResult(const UpdateCheckResult &result)
{
    // The box deletes itself on closing, which clears m_result; one closed by the reader is
    // therefore null here.
    if (m_result)
        m_result->close();
    m_result = presentResult(result, m_dialogParent, m_openPage);
}

QMessageBox *CheckForUpdatesAction::presentResult(const UpdateCheckResult &result, QWidget *parent,
                                                  const PageOpener &openPage)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("updateResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("检查更新"));
    QPushButton *open = nullptr;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::UpToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("已是最新版本"));
        box->setInformativeText(QStringLiteral("青岚阁 %1 是目前的最新版本。").arg(QCoreApplication::applicationVersion()));
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    case UpdateCheckResult::Outcome::NewVersion:
        box->setIcon(QMessageBox::Information);
        // The version comes from the feed: plain text only.
        box->setText(QStringLiteral("发现新版本 %1").arg(result.newestVersion));
        box->setInformativeText(QStringLiteral("当前版本为 %1。").arg(QCoreApplication::applicationVersion()));
        if (!result.notes.isEmpty())
            box->setDetailedText(result.notes);
        // `open` stays null without a valid page; the single button then reads "好" instead of
        // "稍后", and the finished handler opens nothing.
        if (result.releasePage.isValid())
            open = box->addButton(QStringLiteral("打开发布页面"), QMessageBox::AcceptRole);
        box->addButton(open ? QStringLiteral("稍后") : QStringLiteral("好"), QMessageBox::RejectRole);
        break;
    case UpdateCheckResult::Outcome::Failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("检查更新失败"));
        box->setInformativeText(result.error);
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    }
    makePlainText(box);
    // A copy, because open() returns at once and `result` may be gone when the reader answers.
    const QUrl page = result.releasePage;
    QObject::connect(box, &QMessageBox::finished, box, [box, open, page, openPage] {
        if (open && box->clickedButton() == open && openPage)
            openPage(page);
    });
    box->open();
    return box;
}
