#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[2] = {SIGTERM, SIGINT};

/// The end the handler writes to; -1 while no object is active.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

} // namespace

TerminationSignals::TerminationSignals(RequestHandler onRequest, QObject* parent)
    : QObject(parent), m_onRequest(std::move(onRequest)) {
    if (g_writeEnd.load() != -1)
        return; // another object has the signals
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0) {
        m_sockets[0] = m_sockets[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    g_writeEnd.store(m_sockets[0]);

    struct sigaction action {};
    action.sa_handler = &TerminationSignals::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        m_installed[i] = ::sigaction(kSignals[i], &action, &m_previous[i]) == 0;
    m_active = m_installed[0] && m_installed[1];
}

TerminationSignals::~TerminationSignals() {
    for (int i = 0; i < 2; ++i)
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    if (m_sockets[0] != -1) {
        g_writeEnd.store(-1);
        delete m_notifier;
        ::close(m_sockets[0]);
        ::close(m_sockets[1]);
    }
}

void TerminationSignals::Handler(int signalNumber) {
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd != -1) {
        const char byte = static_cast<char>(signalNumber);
        // A full socket means a request is already waiting: this one adds nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void TerminationSignals::OnReadable() {
    char bytes[64];
    int last = 0;
    for (;;) {
        const ssize_t n = ::read(m_sockets[1], bytes, sizeof bytes);
        if (n > 0) {
            last = static_cast<unsigned char>(bytes[n - 1]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // drained (EAGAIN) or closed
    }
    if (last != 0 && m_onRequest)
        m_onRequest(last);
}
