// Douban reads (with one sign-in and one more read when the Douban session is missing
// or expired): books, which are then saved to the backend, and an author's works.

#include "state/AppState.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "douban/DoubanSessionError.h"

namespace {

// A subject's book page as the result of a read that knows its subject already.
QCoro::Task<DoubanBookLookup> withSubject(QString subjectID, QCoro::Task<BookDetail> read)
{
    BookDetail detail = co_await std::move(read);
    co_return DoubanBookLookup{std::move(subjectID), std::move(detail)};
}

// A missing or expired Douban session: worth one sign-in and one more read.
bool needsDoubanSignIn(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DoubanSessionError &sessionError) {
        return sessionError.needsSignIn();
    } catch (...) {
    }
    return false;
}

} // namespace

template<typename T>
QCoro::Task<T> AppState::readDouban(DoubanRead<T> read, bool reportsErrors, CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    const LinkedCancellation cancellation({token, m_lifetime});
    const CancellationToken linked = cancellation.token();
    // Shows a failure when reporting is on and it is no cancellation; returns it.
    const auto reported = [&](const std::exception_ptr &error) {
        if (reportsErrors && live && !isRequestCancellation(error))
            showAPIError(errorMessage(error));
        return error;
    };

    TaskOutcome<T> first = co_await capture(read(linked));
    if (first.succeeded())
        co_return first.take();
    live.ensure();
    if (!needsDoubanSignIn(first.error()))
        std::rethrow_exception(reported(first.error()));

    // One sign-in (shared with every other caller that needs one), then one more read.
    const TaskOutcome<> signIn = co_await capture(loginWithDouban(token));
    live.ensure();
    if (signIn.failed())
        std::rethrow_exception(reported(signIn.error()));
    token.throwIfCancelled();

    TaskOutcome<T> second = co_await capture(read(linked));
    if (second.succeeded())
        co_return second.take();
    live.ensure();
    std::rethrow_exception(reported(second.error()));
}

QCoro::Task<BookDetail> AppState::fetchDoubanBook(QString subjectID, std::optional<QString> isbnHint, bool addToShelf,
                                                  bool reportsErrors, CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead<DoubanBookLookup> read = [session, subjectID, isbnHint](CancellationToken readToken) {
        return withSubject(subjectID, session->fetchBookDetail(subjectID, isbnHint, std::move(readToken)));
    };
    DoubanBookLookup found = co_await readDouban(std::move(read), reportsErrors, token);
    live.ensure();
    co_return co_await saveDoubanBook(std::move(found), addToShelf, reportsErrors, token);
}

QCoro::Task<BookDetail> AppState::lookupDoubanBook(QString isbn, bool addToShelf, bool fetchSeries,
                                                   CancellationToken token)
{
    Q_UNUSED(fetchSeries)
    const Liveness live(this, m_lifetime);
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead<DoubanBookLookup> read = [session, isbn](CancellationToken readToken) {
        return session->lookupBook(isbn, std::move(readToken));
    };
    DoubanBookLookup found = co_await readDouban(std::move(read), true, token);
    live.ensure();
    co_return co_await saveDoubanBook(std::move(found), addToShelf, true, token);
}

QCoro::Task<BookDetail> AppState::saveDoubanBook(DoubanBookLookup found, bool addToShelf, bool reportsErrors,
                                                 CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    // The account signed in now (after a sign-in that may have switched it) gets the
    // book; makeClient shows an unusable address itself when reporting.
    APIClient client = makeClient(reportsErrors);
    const LinkedCancellation cancellation({token, m_lifetime});
    client.setCancellation(cancellation.token());
    const BookDetail saved = co_await client.saveDoubanBook(found.detail, found.subjectID, addToShelf);
    if (addToShelf && live)
        co_await loadBooks(std::nullopt, token);
    co_return found.detail.stored(saved.id, saved.owned);
}

QCoro::Task<AuthorWorksPage> AppState::fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                        CancellationToken token)
{
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead<AuthorWorksPage> read = [session, personageID, start, count](CancellationToken readToken) {
        return session->fetchAuthorWorks(personageID, start, count, std::move(readToken));
    };
    return readDouban(std::move(read), true, std::move(token));
}

QCoro::Task<DoubanWorksPage> AppState::fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                      CancellationToken token)
{
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead<DoubanWorksPage> read = [session, personageID, start, count](CancellationToken readToken) {
        return session->fetchWorksPage(personageID, start, count, std::move(readToken));
    };
    return readDouban(std::move(read), true, std::move(token));
}

QCoro::Task<QList<DoubanAuthorSearchResult>> AppState::searchAuthors(QString keyword, qint64 start, qint64 count,
                                                                     CancellationToken token)
{
    DoubanSessionPort *session = m_doubanSession.get(); // called only while this object lives
    DoubanRead<QList<DoubanAuthorSearchResult>> read = [session, keyword, start, count](CancellationToken readToken) {
        return session->searchAuthors(keyword, start, count, std::move(readToken));
    };
    return readDouban(std::move(read), true, std::move(token));
}
