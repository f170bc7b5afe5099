#pragma once

#include "backend/APIClient.h"

#include <QObject>
#include <QString>
#include <QUuid>

// The account that backend work runs under, as much of the application state as a
// store or page needs when it only talks to the backend for the signed-in reader:
// the request context to compare after an await, a client for the current server
// and user, the error banner, and the signal that a new account period began.
// AppState is the one implementation; a neighbour takes this rather than AppState
// when it needs no more.
class AccountScope : public QObject {
    Q_OBJECT
public:
    // The snapshot taken before an asynchronous request and compared after it: a
    // result or an error lands only while it is unchanged.
    struct RequestContext {
        QString baseURL;
        QString userID;
        QUuid accountRevision; // new whenever the signed-in provider id changes
        friend bool operator==(const RequestContext &, const RequestContext &) = default;
    };

    using QObject::QObject;
    ~AccountScope() override;

    virtual QString apiBaseURL() const = 0;
    virtual QString userID() const = 0;
    virtual RequestContext requestContext() const = 0;
    // A new backend client for the current address and user. With `reportsErrors`, a
    // failure that is not a cancellation reaches the banner while the request context
    // is unchanged, and an unusable address is shown at once. Throws
    // APIClientError::invalidBaseURL.
    virtual APIClient makeClient(bool reportsErrors) = 0;
    // Shows the trimmed text in the error banner; blank texts are ignored.
    virtual void showAPIError(const QString &text) = 0;

Q_SIGNALS:
    // A new account period began (signing in, out or as someone else): the results
    // of requests made before it are stale, and the account's data is gone.
    void accountChanged();
};
