#include "books/BookDetailLoad.h"

#include "core/Async.h"

BookDetailLoad::BookDetailLoad(QObject *parent) : QObject(parent) {}

BookDetailLoad::~BookDetailLoad()
{
    // Aborts a load still in flight; its coroutine finds this object gone.
    m_lifetime.cancel();
}

void BookDetailLoad::startLoad()
{
    settle(load());
}

QCoro::Task<> BookDetailLoad::load()
{
    const Liveness live(this, m_lifetime);
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT stateChanged();
    try {
        QCoro::Task<BookDetail> fetching = fetch(m_lifetime);
        BookDetail detail = co_await std::move(fetching);
        if (!live)
            co_return;
        m_detail = std::move(detail);
    } catch (const AppError &error) {
        // Closed while loading: nothing is left to show it.
        if (!live)
            co_return;
        m_errorMessage = error.message();
    }
    m_isLoading = false;
    Q_EMIT stateChanged();
}
