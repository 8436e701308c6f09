// Cost of the game's input on its way to a companion: the routing work on the UI thread,
// and the whole hop from the SDK's thread until the record is handled, beside a bare
// queued call of an empty slot timed the same way in the same iteration.
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveLineEdit.h"
#include "InteractiveScrollableWidget.h"
#include "InteractiveSlider.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace ZynOverlay;
using Clock = std::chrono::steady_clock;

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The button the pointer is over; it stamps the moment its record was handled.
class StampingButton : public InteractiveButton {
public:
    using InteractiveButton::InteractiveButton;
    bool handleMouseEvent(const InteractiveMouseEvent& event) override
    {
        const bool consumed = InteractiveButton::handleMouseEvent(event);
        if (event.type == Press || event.type == Move)
            handledAt.store(nowNs(), std::memory_order_release);
        return consumed;
    }
    std::atomic<int64_t> handledAt{0};
};

// An empty slot, apart from the stamp that tells the iteration it ran.
class EmptySlotReceiver : public QObject {
    Q_OBJECT
public slots:
    void emptySlot() { handledAt.store(nowNs(), std::memory_order_release); }

public:
    std::atomic<int64_t> handledAt{0};
};

// A 320x420 window with 20 companions over both layers, the shape of the normal window.
struct Window {
    Window()
    {
        window.resize(320, 420);
        dispatcher = new Dispatcher(&window);
        dispatcher->pointMapper = [](const QPoint& p) { return p - QPoint(1600, 300); };
        auto place = [this](QWidget* target, QRect geometry) {
            target->setGeometry(geometry);
            return target;
        };
        dispatcher->registerWidget(new InteractiveDragWidget(place(new QWidget(&window), {0, 0, 320, 40}), &window));
        dispatcher->registerWidget(
            new InteractiveScrollableWidget(place(new QScrollArea(&window), {0, 40, 320, 220}), &window));
        for (int i = 0; i < 10; ++i) {
            auto* kick = new InteractiveButton(
                static_cast<QPushButton*>(place(new QPushButton(&window), {280, 45 + 20 * i, 30, 18})), &window);
            dispatcher->registerWidget(kick, TopLayer);
        }
        for (int i = 0; i < 3; ++i) {
            auto* slider = new QSlider(Qt::Horizontal, &window);
            dispatcher->registerWidget(new InteractiveSlider(static_cast<QSlider*>(place(slider, {40, 270 + 30 * i, 200, 20})), &window),
                                       TopLayer);
        }
        dispatcher->registerWidget(
            new InteractiveLineEdit(static_cast<QLineEdit*>(place(new QLineEdit(&window), {10, 370, 200, 20})), &window));
        for (int i = 0; i < 3; ++i) {
            dispatcher->registerWidget(new InteractiveButton(
                static_cast<QPushButton*>(place(new QPushButton(&window), {250, 270 + 30 * i, 60, 20})), &window));
        }
        target = new StampingButton(static_cast<QPushButton*>(place(new QPushButton(&window), {220, 395, 90, 20})),
                                    &window);
        dispatcher->registerWidget(target);  // 20th
    }

    LPARAM pointOnTarget() const { return MAKELPARAM_XY(1600 + 260, 300 + 400); }

    QWidget window;
    Dispatcher* dispatcher;
    StampingButton* target;
};

// A stand-in for the SDK's input thread. It spins for its requests, so waking it adds
// nothing; with a delay it waits that long before posting, long enough for the UI thread
// to have gone to sleep in its event loop, as it is between the game's messages.
class SdkThread {
public:
    SdkThread() : thread([this] { run(); }) {}
    ~SdkThread()
    {
        stop.store(true);
        thread.join();
    }

    void request(std::function<void()> job, int64_t delayNs)
    {
        pending = std::move(job);
        pendingDelayNs = delayNs;
        requested.fetch_add(1, std::memory_order_release);
    }

    // The moment right before the job's call, once it has returned.
    int64_t waitPosted()
    {
        while (done.load(std::memory_order_acquire) != requested.load(std::memory_order_relaxed))
            std::this_thread::yield();
        return postedAt;
    }

private:
    void run()
    {
        uint64_t seen = 0;
        while (!stop.load()) {
            if (requested.load(std::memory_order_acquire) == seen) {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            const int64_t due = nowNs() + pendingDelayNs;
            while (nowNs() < due)
                std::this_thread::yield();
            postedAt = nowNs();
            pending();
            done.store(seen, std::memory_order_release);
        }
    }

    std::function<void()> pending;
    int64_t pendingDelayNs = 0;
    int64_t postedAt = 0;
    std::atomic<uint64_t> requested{0};
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Runs the UI thread's event loop until `handledAt` moves past `since`.
int64_t waitHandled(const std::atomic<int64_t>& handledAt, int64_t since)
{
    int64_t stamp;
    while ((stamp = handledAt.load(std::memory_order_acquire)) <= since)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return stamp;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Routing work alone: the UI thread's OnEvent runs the body at once.
void BM_RoutingOnUiThread_Move(benchmark::State& state)
{
    Window w;
    const LPARAM point = w.pointOnTarget();
    for (auto _ : state)
        w.dispatcher->OnEvent(nullptr, WM_MOUSEMOVE, 0, point);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoutingOnUiThread_Move);

// A press, then the release that ends its capture: two messages per iteration.
void BM_RoutingOnUiThread_PressRelease(benchmark::State& state)
{
    Window w;
    const LPARAM point = w.pointOnTarget();
    for (auto _ : state) {
        w.dispatcher->OnEvent(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, point);
        w.dispatcher->OnEvent(nullptr, WM_LBUTTONUP, 0, point);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_RoutingOnUiThread_PressRelease);

// Each iteration times one bare queued call and one routed message, both from the SDK
// thread until the UI thread has run them. Reported time: the routed hop.
//   idle UI thread: the UI thread sleeps in its event loop when the message is posted;
//   busy UI thread: the message is queued before the UI thread turns to its events, so
//                   only the cost of posting, delivering and handling counts.
enum class UiState { Idle, Busy };

void hopBenchmark(benchmark::State& state, UINT message, UiState ui)
{
    Window w;
    EmptySlotReceiver receiver;
    SdkThread sdk;
    auto sceneItem = std::make_shared<int>(0);
    const LPARAM point = w.pointOnTarget();
    const int64_t delayNs = ui == UiState::Idle ? 50000 : 0;
    std::vector<double> bareUs;
    std::vector<double> hopUs;

    auto timeOne = [&](std::function<void()> job, const std::atomic<int64_t>& handledAt) {
        const int64_t before = handledAt.load();
        sdk.request(std::move(job), delayNs);
        if (ui == UiState::Busy)
            sdk.waitPosted();
        const int64_t handled = waitHandled(handledAt, before);
        return handled - sdk.waitPosted();
    };

    for (auto _ : state) {
        bareUs.push_back(timeOne([&] { QMetaObject::invokeMethod(&receiver, "emptySlot", Qt::QueuedConnection); },
                                 receiver.handledAt) / 1000.0);
        const int64_t hop =
            timeOne([&] { w.dispatcher->OnEvent(sceneItem, message, 0, point); }, w.target->handledAt);
        hopUs.push_back(hop / 1000.0);
        state.SetIterationTime(hop / 1e9);
        if (message == WM_LBUTTONDOWN) {
            // Untimed: end the capture so that every press is routed the same way.
            w.dispatcher->OnEvent(sceneItem, WM_LBUTTONUP, 0, point);
        }
    }
    const double bare = median(bareUs);
    const double hop = median(hopUs);
    state.counters["bare_queued_median_us"] = bare;
    state.counters["routed_hop_median_us"] = hop;
    state.counters["hop_to_bare_ratio"] = bare > 0 ? hop / bare : 0;
}

BENCHMARK_CAPTURE(hopBenchmark, move_idle_ui, UINT(WM_MOUSEMOVE), UiState::Idle)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(hopBenchmark, press_idle_ui, UINT(WM_LBUTTONDOWN), UiState::Idle)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(hopBenchmark, move_busy_ui, UINT(WM_MOUSEMOVE), UiState::Busy)->UseManualTime()->Iterations(4000);
BENCHMARK_CAPTURE(hopBenchmark, press_busy_ui, UINT(WM_LBUTTONDOWN), UiState::Busy)->UseManualTime()->Iterations(4000);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_dispatcher.moc"
