#pragma once

#include <QObject>

#include <functional>

#include <signal.h>

class QSocketNotifier;

/// Turns the termination requests of the system (SIGTERM: a desktop logout, `kill`; SIGINT:
/// Ctrl-C in the terminal) into a call on the user-interface thread.
///
/// The signal handler only writes the signal's number into one end of a socket pair (a
/// self-pipe); a socket notifier on the other end reads it in the event loop and calls the
/// request handler there, once per batch of signals that arrived together. Nothing else runs
/// in the handler. While the object lives it owns the dispositions of both signals; its
/// destruction puts the previous ones back. One object at a time.
class TerminationSignals final : public QObject {
public:
    using RequestHandler = std::function<void(int signalNumber)>;

    explicit TerminationSignals(RequestHandler onRequest, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// False when the signals could not be taken over (they then keep their old dispositions).
    bool IsActive() const { return m_active; }

private:
    static void Handler(int signalNumber);
    void OnReadable();

    RequestHandler m_onRequest;
    int m_sockets[2] = {-1, -1}; ///< [0] written by the handler, [1] read on the UI thread
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
    bool m_installed[2] = {false, false};
    struct sigaction m_previous[2] = {}; ///< the dispositions before ours
};
