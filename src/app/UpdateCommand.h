#pragma once

#include "state/UpdaterManager.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>

#include <functional>


class QWidget;

// The menu command "检查更新…": enabled exactly while the updater can start a check;
// choosing it starts one and, when it ends, shows what it found: up to date, a newer
// version (whose release page the reader may open in the browser) or the failure.
class CheckForUpdatesAction : public QAction {
    Q_OBJECT
public:
    using PageOpener = std::function<void(const QUrl &)>;

    // `dialogParent` gives the result its window; `openPage` defaults to the desktop's browser.
    CheckForUpdatesAction(UpdaterManager *updater, QWidget *dialogParent, QObject *parent = nullptr,
                          PageOpener openPage = {});

    UpdaterManager *updater() const { return m_updater; }
    // The result shown last, while it is open.
    QMessageBox *resultBox() const { return m_result; }

    // The result window for `result`; `openPage` runs when the reader asks for the page.
    static QMessageBox *presentResult(const UpdateCheckResult &result, QWidget *parent, const PageOpener &openPage);

private:
    void showResult(const UpdateCheckResult &result);

    QPointer<UpdaterManager> m_updater;
    QPointer<QWidget> m_dialogParent;
    PageOpener m_openPage;
    bool m_awaiting = false;
    QPointer<QMessageBox> m_result;
};
