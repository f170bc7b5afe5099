#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// What an update check found.
struct UpdateCheckResult {
    enum class Outcome { UpToDate, NewVersion, Failed };
    Outcome outcome = Outcome::Failed;
    QString newestVersion; // as the feed wrote it
    QUrl releasePage;      // https only; empty when the feed gave none that is safe to open
    QString notes;
    QString error;         // the reader's text when the check failed
};
Q_DECLARE_METATYPE(UpdateCheckResult)

// Reads the update feed: a JSON object {"version": "1.2.0", "url": "https://…", "notes": "…"}.
// Throws AppError with a reader's text when the answer is not such an object.
UpdateCheckResult parseUpdateFeed(const QByteArray &json, const QVersionNumber &current);

// The application's update command. The feed address is an installation setting;
// without one, no check can start. A check reads the feed and reports the newest
// version; opening its release page is the reader's choice. Nothing is downloaded
// or run.
class UpdaterManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    UpdaterManager(QUrl feedURL, QVersionNumber currentVersion, QNetworkAccessManager *network,
                   QObject *parent = nullptr);

    // The application's instance, made on first use from the installation setting.
    static UpdaterManager *shared();

    bool canCheckForUpdates() const { return m_feedURL.isValid() && !m_checking; }

    // Starts a check; the result arrives through checkFinished.
    void checkForUpdates();
    QCoro::Task<UpdateCheckResult> check();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const UpdateCheckResult &result);

private:
    void setChecking(bool checking);

    QUrl m_feedURL;
    QVersionNumber m_currentVersion;
    QNetworkAccessManager *m_network;
    bool m_checking = false;
};
