#include "books/BookInspectorModel.h"

#include "core/Async.h"
#include "state/AppState.h"

#include <algorithm>

BookInspectorModel::BookInspectorModel(AppState *appState, UserBook book, QObject *parent)
    : BookDetailLoad(parent)
    , m_appState(appState)
    , m_book(std::move(book))
{
    if (appState)
        connect(appState, &AppState::booksChanged, this, &BookInspectorModel::readChanged);
}

bool BookInspectorModel::isRead() const
{
    if (!m_appState)
        return m_book.isRead;
    const QList<UserBook> &books = m_appState->books();
    const auto it = std::find_if(books.cbegin(), books.cend(), [&](const UserBook &entry) { return entry.id == m_book.id; });
    return it != books.cend() ? it->isRead : m_book.isRead;
}

QCoro::Task<BookDetail> BookInspectorModel::fetch(CancellationToken lifetime)
{
    if (!m_appState)
        throw AppError(QStringLiteral("未知错误"));
    APIClient client = m_appState->makeClient(true);
    client.setCancellation(std::move(lifetime));
    return client.fetchBookDetail(m_book.id);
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
    const Liveness live(this, lifetime());
    setToggling(true);
    // AppState sends the negation of the flag given and writes the answer into its
    // list; the toggle is not tied to this sheet and finishes also after it closed.
    QCoro::Task<std::optional<bool>> toggle = m_appState->sendReadToggle(std::move(current));
    const std::optional<bool> answered = co_await std::move(toggle);
    if (!live)
        co_return;
    // Kept for a book outside AppState's list (the categories page opens the sheet
    // without loading it): otherwise every press would send the same value again.
    if (answered)
        m_book.isRead = *answered;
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
