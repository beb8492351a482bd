#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

/// Runs the event loop until `done()` holds, at most `timeoutMs`; returns `done()`. The
/// timeout only bounds a test that would otherwise hang; no result depends on it.
template <typename Predicate> bool WaitFor(Predicate done, int timeoutMs = 5000) {
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(timeoutMs);
    while (!done() && guard.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}
