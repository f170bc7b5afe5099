#pragma once

#include "backend/BookDetail.h"
#include "core/Cancellation.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The load both book detail screens share: the detail, the loading flag and the last
// failure's text, filled by load() (the first one and "重新加载"). Where the detail
// comes from is the subclass's fetch(). Going away fires lifetime(): a load in flight
// stops and nothing of it lands.
class BookDetailLoad : public QObject {
    Q_OBJECT
public:
    ~BookDetailLoad() override;

    const std::optional<BookDetail> &detail() const { return m_detail; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    QCoro::Task<> load();
    void startLoad();

Q_SIGNALS:
    void stateChanged(); // detail, isLoading, errorMessage (and what a subclass adds)

protected:
    explicit BookDetailLoad(QObject *parent);

    // Reads the detail, tied to `lifetime`. A failure is an AppError, thrown at once or
    // by the task; the task may outlive this object.
    virtual QCoro::Task<BookDetail> fetch(CancellationToken lifetime) = 0;

    const CancellationToken &lifetime() const { return m_lifetime; }
    void setDetail(BookDetail detail) { m_detail = std::move(detail); }

private:
    std::optional<BookDetail> m_detail;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    CancellationToken m_lifetime;
};
