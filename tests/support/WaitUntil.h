// Bounded waits for tests: wait for the condition itself, never for a fixed time.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace ZynTest {

// Checks `condition` until it holds or `timeoutMs` ran out, handling the test thread's
// events (queued calls, timers, deferred deletes) between checks; true when it held.
// A condition that another thread or process changes is checked again every millisecond,
// finer than QTest::qWaitFor's 10 ms rounds, for waits that repeat many times.
template <class Predicate>
bool waitUntil(Predicate condition, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer recheck;
    recheck.start(1);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace ZynTest
