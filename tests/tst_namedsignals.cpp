// Named signals: enabled flags, releasing a subscriber's container, emission from other
// threads and the wait for a handler that is running while its connection ends or is
// switched off.
#include "LogCapture.h"
#include "host/HostContract.h"
#include "host/Logger.h"
#include "host/NamedSignals.h"
#include "platform/WinTypes.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using Container = nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>;

namespace {

// Every test shares this one SignalManager2 singleton, so connections live in process-wide state
// and only the names from uniqueName keep the tests apart.
Framework::SignalManager2& bus()
{
    return *SingletonT<Framework::SignalManager2>::getInstance();
}

// A fresh signal name per test, so connections of one test never meet another's.
std::string uniqueName(const char* base)
{
    // The counter is a plain function-local static, not atomic; each test calls uniqueName once,
    // from the test thread, before starting any thread. For example, the fourth call with "Slow"
    // gives "Slow#4".
    static int counter = 0;
    return std::string(base) + "#" + std::to_string(++counter);
}

// What mismatchedSignatureIsRefused below finds only at run time, the typed signals of the
// host contract refuse at compile time: a handler or an emission that does not fit the
// signal's signature does not build.
template <class Void, class Signal, class... Handler>
struct Connects : std::false_type {};
// This specialisation is chosen only when the connectSignal call is well formed for these argument
// types. Otherwise substitution fails quietly and the false_type primary applies, so an unfit
// handler turns the trait false instead of breaking the build.
template <class Signal, class... Handler>
struct Connects<std::void_t<decltype(Framework::connectSignal(bus(), std::declval<const Signal&>(),
                                                                std::declval<Handler>()..., std::string()))>,
                Signal, Handler...> : std::true_type {};
template <class Signal, class... Handler>
constexpr bool connects = Connects<void, Signal, Handler...>::value;

template <class Void, class Signal, class... Values>
struct Emits : std::false_type {};
// The same detection for emitSignal, with each value passed as an rvalue of its listed type.
template <class Signal, class... Values>
struct Emits<std::void_t<decltype(Framework::emitSignal(bus(), std::declval<const Signal&>(), std::declval<Values>()...))>,
             Signal, Values...> : std::true_type {};
template <class Signal, class... Values>
constexpr bool emits = Emits<void, Signal, Values...>::value;

using Speaking = std::decay_t<decltype(HostSignals::TalkRoomSpeakingStatusUpdated)>;  // (uint64_t, uint32_t)
// Two members with the same argument types in opposite orders, so member-pointer connections are
// checked like free functions.
struct Receiver {
    void onSpeaking(uint64_t, uint32_t) {}
    void onSwapped(uint32_t, uint64_t) {}
};

static_assert(connects<Speaking, void (*)(uint64_t, uint32_t)>);
// A std::function taking the first argument by const reference is accepted: the check is whether
// the arguments bind, not whether the parameter lists are identical.
static_assert(connects<Speaking, std::function<void(const uint64_t&, uint32_t)>>);
static_assert(connects<Speaking, Receiver*, decltype(&Receiver::onSpeaking)>);
static_assert(!connects<Speaking, void (*)(uint32_t, uint64_t)>, "arguments swapped");
static_assert(!connects<Speaking, Receiver*, decltype(&Receiver::onSwapped)>, "arguments swapped");
static_assert(!connects<Speaking, void (*)(uint64_t)>, "an argument short");
static_assert(!connects<Speaking, void (*)(std::string, uint32_t)>, "another type");
static_assert(emits<Speaking, uint64_t, uint32_t>);
static_assert(!emits<Speaking, uint64_t>, "an argument short");
static_assert(!emits<Speaking, std::string, uint32_t>, "another type");

} // namespace

class TestNamedSignals : public QObject {
    Q_OBJECT

private slots:
    // Emission 1 happens while the container is disabled. The comparison right after re-enabling
    // shows it is dropped, not held back for later delivery.
    void deliversOnlyWhileEnabled()
    {
        const std::string name = uniqueName("RoomJoined");
        Container container;
        std::vector<uint64_t> received;
        container.add(bus().connect<void(uint64_t)>(
            name, [&](uint64_t id) { received.push_back(id); }, "Test::onRoomJoined"));

        container.setEnabled(false);
        bus().emitSignal<void(uint64_t)>(name, uint64_t(1));
        container.setEnabled(true);
        bus().emitSignal<void(uint64_t)>(name, uint64_t(2));
        QCOMPARE(received, (std::vector<uint64_t>{2}));
    }

    // The container owns both connections. Destroying it through reset must disconnect them, so
    // connectionCount falls from 2 to 0 and the second emission leaves calls at 2.
    void releasingTheContainerEndsItsConnections()
    {
        const std::string name = uniqueName("ProcessExit");
        int calls = 0;
        auto container = std::make_unique<Container>();
        container->add(bus().connect<void(DWORD)>(name, [&](DWORD) { ++calls; }, "A::onExit"));
        container->add(bus().connect<void(DWORD)>(name, [&](DWORD) { ++calls; }, "B::onExit"));
        QCOMPARE(bus().connectionCount(name), size_t(2));
        bus().emitSignal<void(DWORD)>(name, DWORD(5));
        QCOMPARE(calls, 2);

        container.reset();
        QCOMPARE(bus().connectionCount(name), size_t(0));
        bus().emitSignal<void(DWORD)>(name, DWORD(5));
        QCOMPARE(calls, 2);
    }

    void handlersRunOnTheEmittingThread()
    {
        const std::string name = uniqueName("Speaking");
        Container container;
        std::thread::id handlerThread;
        std::string payload;
        container.add(bus().connect<void(std::string)>(
            name,
            [&](std::string text) {
                handlerThread = std::this_thread::get_id();
                payload = text;
            },
            "Test::onSpeaking"));
        // The comparisons follow join with no waiting, so the handler must have run synchronously
        // inside emitSignal on the emitter thread.
        std::thread emitter([&] { bus().emitSignal<void(std::string)>(name, std::string("hello")); });
        // The id is read before join, because a joined std::thread reports a default-constructed
        // id.
        const std::thread::id emitterId = emitter.get_id();
        emitter.join();
        QCOMPARE(handlerThread, emitterId);
        QCOMPARE(payload, std::string("hello"));
    }

    void releaseWaitsForAHandlerRunningElsewhere()
    {
        const std::string name = uniqueName("Slow");
        auto container = std::make_unique<Container>();
        std::promise<void> entered;
        std::promise<void> proceed;
        // The future is shared so the handler can wait on it while the guard or the main path sets
        // the promise.
        std::shared_future<void> proceedSignal = proceed.get_future().share();
        std::atomic<bool> handlerDone{false};
        container->add(bus().connect<void()>(
            name,
            [&] {
                entered.set_value();
                // The wait is bounded, so a release that never blocks cannot leave the emitter
                // hanging for good.
                proceedSignal.wait_for(std::chrono::seconds(10));
                handlerDone = true;
            },
            "Test::onSlow"));

        std::thread emitter([&] { bus().emitSignal<void()>(name); });
        // A check that fails below still lets the handler go and joins the emitter.
        auto letGo = qScopeGuard([&] {
            proceed.set_value();
            emitter.join();
        });
        QCOMPARE(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

        bool doneWhenReleased = false;
        // The release runs on its own thread because it is expected to block. doneWhenReleased is
        // read as soon as reset returns, so it is true only if reset waited for the handler to
        // finish.
        auto released = std::async(std::launch::async, [&] {
            container.reset();
            doneWhenReleased = handlerDone;
        });
        // The release must still be blocked on the running handler.
        QCOMPARE(released.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // Dismissing first matters: a promise may be set only once, and the guard would set it a
        // second time and throw.
        letGo.dismiss();
        proceed.set_value();
        // get also rethrows anything the release thread threw.
        released.get();
        emitter.join();
        QVERIFY(doneWhenReleased);
    }

    void switchingOffWaitsForAHandlerRunningElsewhere_data()
    {
        QTest::addColumn<bool>("wholeContainer");
        QTest::newRow("container") << true;
        QTest::newRow("one connection") << false;
    }

    void switchingOffWaitsForAHandlerRunningElsewhere()
    {
        QFETCH(bool, wholeContainer);
        const std::string name = uniqueName("Busy");
        Container container;
        std::promise<void> entered;
        std::mutex lock;
        std::condition_variable changed;
        bool switchedOff = false;
        bool switchedOffWhileRunning = false;
        std::atomic<bool> handlerDone{false};
        std::atomic<int> calls{0};
        std::atomic<size_t> sizeSeen{0};
        const nsNamedSigslot::Connection<void()> connection = bus().connect<void()>(
            name,
            [&] {
                // Only the first call does the waiting. Any later call just raises the count, so
                // the final comparison with 1 shows the switched-off connection was not called
                // again.
                if (++calls > 1)
                    return;
                entered.set_value();
                {
                    // Switching off must not return while this runs: give it the chance to.
                    std::unique_lock<std::mutex> guard(lock);
                    // With a predicate, wait_for returns true only if switchedOff turned true
                    // within 100 ms. Switching off is expected to block until the handler returns,
                    // so the flag comes too late and this yields false.
                    switchedOffWhileRunning =
                        changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return switchedOff; });
                }
                // Meanwhile the container stays usable from a handler.
                sizeSeen = container.size();
                handlerDone = true;
            },
            "Test::onBusy");
        container.add(connection);

        std::thread emitter([&] { bus().emitSignal<void()>(name); });
        // The emitter is joined before QFAIL, because destroying a joinable std::thread calls
        // std::terminate.
        if (entered.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            emitter.join();
            QFAIL("the handler was not called");
        }
        if (wholeContainer)
            container.setEnabled(false);
        else
            connection.connectionState()->setEnabled(false);
        // This is read right after switching off returns, so it is true only if switching off
        // waited for the running handler.
        const bool doneWhenSwitchedOff = handlerDone;
        {
            std::lock_guard<std::mutex> guard(lock);
            switchedOff = true;
        }
        changed.notify_all();
        emitter.join();
        QVERIFY(!switchedOffWhileRunning);
        QVERIFY(doneWhenSwitchedOff);
        QCOMPARE(sizeSeen.load(), size_t(1));
        // This emission comes from the test thread after switching off, and it must not raise
        // calls.
        bus().emitSignal<void()>(name);
        QCOMPARE(calls.load(), 1);
    }

    void handlerMayEndOrSwitchOffItsOwnConnection_data()
    {
        QTest::addColumn<bool>("release");
        QTest::newRow("release") << true;
        QTest::newRow("switch off") << false;
    }

    void handlerMayEndOrSwitchOffItsOwnConnection()
    {
        QFETCH(bool, release);
        const std::string name = uniqueName("Once");
        // The lambda captures this shared_ptr by reference. In the release row, reset destroys the
        // container that owns the very connection whose handler is running.
        auto container = std::make_shared<Container>();
        int calls = 0;
        container->add(bus().connect<void()>(
            name,
            [&] {
                ++calls;
                // Neither may wait for this very call.
                if (release)
                    container.reset();
                else
                    container->setEnabled(false);
            },
            "Test::onOnce"));
        // Both emissions run on one thread. The second must find the connection ended or disabled,
        // so calls stays 1.
        std::thread emitter([&] {
            bus().emitSignal<void()>(name);
            bus().emitSignal<void()>(name);
        });
        emitter.join();
        QCOMPARE(calls, 1);
        // The release row leaves the pointer null; the switch-off row keeps the container alive.
        QCOMPARE(!container, release);
    }

    void mismatchedSignatureIsRefused()
    {
        const std::string name = uniqueName("Typed");
        // Log lines are captured from here on. The test expects two signature_mismatch lines after
        // the refused connect and the mismatched emission.
        ZynTest::LogCapture log;
        Container container;
        int calls = 0;
        container.add(bus().connect<void(uint64_t)>(name, [&](uint64_t) { ++calls; }, "Test::typed"));
        const auto wrong = bus().connect<void(std::string)>(name, [&](std::string) { ++calls; }, "Test::wrong");
        // The name is already typed as void(uint64_t), so connecting with another signature yields
        // an invalid connection rather than a second handler.
        QVERIFY(!wrong.isValid());
        bus().emitSignal<void(std::string)>(name, std::string("x"));  // never reaches the uint64_t handler
        QCOMPARE(calls, 0);
        QCOMPARE(log.count(" SignalManager signature_mismatch|"), 2);
    }
};

// The tests need only an event-loop-free QCoreApplication, no widgets.
QTEST_GUILESS_MAIN(TestNamedSignals)
#include "tst_namedsignals.moc"
