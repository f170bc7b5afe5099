#pragma once

#include "subscriptions/ExaKeyStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// The state behind the settings row of the Exa access key: whether a key is stored,
// whether a keychain job is running, and the last failure line. It runs the keychain
// work itself, so a row that goes away leaves nothing half done; it never holds the key
// longer than one save takes, and never shows it.
class ExaKeySettings : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, Stored, NotStored };
    Q_ENUM(Status)

    explicit ExaKeySettings(std::shared_ptr<const ExaKeyStore> store, QObject *parent = nullptr);

    Status status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    // The failure line; empty when the last action went through.
    const QString &errorText() const { return m_errorText; }

    // Looks up whether a key is stored.
    void refresh();
    // Stores the typed key (trimmed). A key that is blank or holds a line break or
    // another control character is refused at once and the stored one stays; false then.
    bool save(const QString &typed);
    void remove();

Q_SIGNALS:
    void changed();
    // A typed key went into the keychain: the row can forget it.
    void saved();

private:
    enum class Action { Refresh, Save, Remove };
    static QCoro::Task<> run(QPointer<ExaKeySettings> self, std::shared_ptr<const ExaKeyStore> store, Action action,
                             QString key);
    bool begin();
    void finish(Status status, QString errorText);

    std::shared_ptr<const ExaKeyStore> m_store;
    Status m_status = Status::Unknown;
    bool m_busy = false;
    QString m_errorText;
};
