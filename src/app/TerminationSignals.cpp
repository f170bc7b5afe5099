#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Set in a pipe byte beside the signal's number: on its arrival it was a second request.
constexpr unsigned char kEndsAtOnce = 0x80;
static_assert(SIGTERM < kEndsAtOnce && SIGINT < kEndsAtOnce && SIGHUP < kEndsAtOnce);
constexpr std::int64_t kGraceNs = std::chrono::nanoseconds(TerminationSignals::kRepeatedRequestGrace).count();

// What the handler shares; it may touch nothing else.
int g_readEnd = -1;
std::atomic<int> g_writeEnd{-1};
std::atomic<std::int64_t> g_decidedAt{0}; // CLOCK_MONOTONIC in ns; 0: no decision yet
std::atomic<bool> g_interrupted{false};    // a SIGINT has come
std::atomic<bool> g_onTheWayOut{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free
              && std::atomic<bool>::is_always_lock_free);

std::int64_t monotonicNow()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return ns > 0 ? ns : 1; // 0 means "no decision"
}

// The moment of the decision to end; `now` when there was none.
std::int64_t decide(std::int64_t now)
{
    std::int64_t earlier = 0;
    return g_decidedAt.compare_exchange_strong(earlier, now) ? now : earlier;
}

void setAction(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

void onSignal(int number)
{
    const int saved = errno;
    const std::int64_t now = monotonicNow();
    const std::int64_t decidedAt = decide(now);
    const bool interruptedAgain = number == SIGINT && g_interrupted.exchange(true);
    // Judged now: the loop may read the pipe long after the signal came.
    const bool endsAtOnce = interruptedAgain || now - decidedAt >= kGraceNs;
    if (!g_onTheWayOut.load()) {
        const char byte = char(number | (endsAtOnce ? kEndsAtOnce : 0));
        // A full pipe already holds a request to end; dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(g_writeEnd.load(), &byte, 1);
    } else if (endsAtOnce) {
        // The signal stays blocked while its handler runs: raised again, it is taken
        // with its default action as soon as the handler returns.
        setAction(number, SIG_DFL);
        ::raise(number);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_readEnd != -1)
        return; // another object has them
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd.store(ends[1]);
    g_decidedAt.store(0);
    g_interrupted.store(false);
    g_onTheWayOut.store(false);
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    for (const int number : kSignals)
        setAction(number, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The way out goes on after this object (the feed writer's join is in a later
    // destructor), and the handler needs no pipe there.
    if (!g_onTheWayOut.load()) {
        for (const int number : kSignals)
            setAction(number, SIG_DFL);
    }
    delete m_notifier;
    ::close(g_writeEnd.exchange(-1));
    ::close(g_readEnd);
    g_readEnd = -1;
}

void TerminationSignals::decideToEnd()
{
    decide(monotonicNow());
}

bool TerminationSignals::graceHasPassed()
{
    const std::int64_t decidedAt = g_decidedAt.load();
    return decidedAt != 0 && monotonicNow() - decidedAt >= kGraceNs;
}

void TerminationSignals::beginWayOut()
{
    decide(monotonicNow());
    g_onTheWayOut.store(true);
}

void TerminationSignals::readPipe()
{
    char bytes[16];
    const ssize_t count = ::read(g_readEnd, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        Q_EMIT received(byte & ~kEndsAtOnce, (byte & kEndsAtOnce) != 0);
    }
}
