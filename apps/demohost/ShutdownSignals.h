// SIGINT and SIGTERM end the demo host through its normal shutdown (game ended, plugin
// shut down, socket and folders removed) instead of killing it on the spot. The handler
// only records the signal and writes a byte into a pipe; a socket notifier on the UI
// thread turns that byte into a Qt signal that ends whatever the host is waiting for.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace DemoHost {

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers. Call once, early in main, before any thread starts; a signal
    // that comes before the watcher exists is kept and reported once it does.
    static bool install();
    // The first signal that asked the host to end; 0 when none has. Any thread.
    static int requested();
    // 128 + the signal: what a shell reports for a program the signal ended.
    static int exitCode() { return requested() ? 128 + requested() : 0; }

    // The watcher, on the UI thread, once the application object exists.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

signals:
    void shutdownRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier* notifier = nullptr;
};

} // namespace DemoHost
