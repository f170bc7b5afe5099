#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The access key of the Exa answer API: one secret of the Secret Service (through
// QtKeychain), beside the Douban session's item; never the plain-text fallback, never
// the settings file. The operations are virtual so that a test can make one fail while
// the others reach the real keyring.
class ExaKeyStore {
public:
    ExaKeyStore() = default;
    ExaKeyStore(QString service, QString account);
    virtual ~ExaKeyStore() = default;

    QString service = QStringLiteral("com.brenco.corvanta.exa");
    QString account = QStringLiteral("answer-api-key");

    // The stored key; none when there is none. Throws AppError when the keychain
    // cannot be read.
    virtual QCoro::Task<std::optional<QString>> read() const;
    // Stores `key` as given. Throws AppError when the keychain does not take it.
    virtual QCoro::Task<> save(QString key) const;
    // Removes the key (none stored is fine). Throws AppError when the keychain fails.
    virtual QCoro::Task<> remove() const;

    // The key a reader typed, trimmed of blanks at both ends; throws AppError for a
    // blank one and for one holding a line break or another control character.
    static QString acceptedKey(const QString &typed);

    static QString readFailedText();
    static QString saveFailedText();
    static QString removeFailedText();
    static QString controlCharacterText();
};
