#include "books/BookInspectorModel.h"

#include "core/Async.h"
#include "state/AppState.h"

#include <algorithm>

BookInspectorModel::BookInspectorModel(AppState *appState, UserBook book, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_book(std::move(book))
{
    if (appState)
        connect(appState, &AppState::booksChanged, this, &BookInspectorModel::readChanged);
}

BookInspectorModel::~BookInspectorModel()
{
    // Aborts a load still in flight; its coroutine finds this object gone.
    m_lifetime.cancel();
}

bool BookInspectorModel::isRead() const
{
    if (!m_appState)
        return m_book.isRead;
    const QList<UserBook> &books = m_appState->books();
    const auto it = std::find_if(books.cbegin(), books.cend(), [&](const UserBook &entry) { return entry.id == m_book.id; });
    return it != books.cend() ? it->isRead : m_book.isRead;
}

void BookInspectorModel::startLoad()
{
    settle(load());
}

QCoro::Task<> BookInspectorModel::load()
{
    const Liveness live(this, m_lifetime);
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT stateChanged();
    if (!m_appState) {
        m_errorMessage = QStringLiteral("未知错误");
        m_isLoading = false;
        Q_EMIT stateChanged();
        co_return;
    }
    try {
        APIClient client = m_appState->makeClient(true);
        client.setCancellation(m_lifetime);
        BookDetail detail = co_await client.fetchBookDetail(m_book.id);
        if (!live)
            co_return;
        m_detail = std::move(detail);
    } catch (const AppError &error) {
        // Closed while loading: nothing of this sheet is left to show it.
        if (!live)
            co_return;
        m_errorMessage = error.message();
    }
    m_isLoading = false;
    Q_EMIT stateChanged();
}

void BookInspectorModel::toggleRead()
{
    if (m_isToggling || !m_appState)
        return;
    UserBook current = m_book;
    current.isRead = isRead();
    settle(runToggle(std::move(current)));
}

QCoro::Task<> BookInspectorModel::runToggle(UserBook current)
{
    const Liveness live(this, m_lifetime);
    setToggling(true);
    // AppState sends the negation of the flag given and writes the answer into its
    // list; the toggle is not tied to this sheet and finishes also after it closed.
    QCoro::Task<> toggle = m_appState->toggleRead(std::move(current));
    co_await std::move(toggle);
    if (!live)
        co_return;
    setToggling(false);
}

void BookInspectorModel::setToggling(bool toggling)
{
    if (m_isToggling == toggling)
        return;
    m_isToggling = toggling;
    Q_EMIT readChanged();
}

void BookInspectorModel::startReading()
{
    if (m_appState)
        m_appState->startReading(m_book);
}
