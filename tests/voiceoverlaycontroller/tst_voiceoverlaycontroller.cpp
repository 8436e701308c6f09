// The plugin's root controller against the real overlay SDK wrapper: which game
// processes take the overlay, what an exit undoes, and what the shutdown run mode ends.
#include "HostServiceFakes.h"

#include "DisplayWindowController.h"
#include "OverlaySdkWrapper.h"
#include "VoiceOverlayController.h"

#include "host/HostContract.h"
#include "host/RunMode.h"
#include "platform/WinApi.h"

#include <QTemporaryDir>

#include <boost/weak_ptr.hpp>
#include <QtTest>

#include <thread>

using ZynOverlay::IVoiceOverlayController;
using ZynOverlay::OverlaySdkWrapper;
using ZynOverlay::VoiceOverlayController;

namespace {

// The process-wide signal bus: the controller connects to it in init, and the helpers below emit
// on it as the host would.
Framework::SignalManager2& bus()
{
    return *SingletonT<Framework::SignalManager2>::getInstance();
}

// A report made on the UI thread is handled at once; one made from another thread arrives later,
// which is why those tests wait with QTRY.
void reportCreated(DWORD processId, std::shared_ptr<void> handle)
{
    Framework::emitSignal(bus(), HostSignals::OverlayProcessCreated, processId, handle);
}

void reportExit(DWORD processId)
{
    Framework::emitSignal(bus(), HostSignals::OverlayProcessExit, processId);
}

// A real handle to this test process, closed when its last shared_ptr goes, so the wrapper has a
// live process to track.
std::shared_ptr<void> ownProcessHandle()
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    return std::shared_ptr<void>(handle, [](void* h) { CloseHandle(h); });
}

// The same process-wide wrapper the controller uses; cleanup returns it to idle between tests.
OverlaySdkWrapper& wrapper()
{
    return *SingletonT<OverlaySdkWrapper>::getInstance();
}

// The controller as the host gets it: created through the registry by its key.
struct HostedController {
    // The registry gives back a shared_ptr to the interface; the cast recovers the concrete class
    // for inspection and is null if the object is of another type.
    HostedController()
    {
        handle = Framework::GetObjBase()->get<IVoiceOverlayController>(ServiceKeys::VoiceOverlayController);
        controller = dynamic_cast<VoiceOverlayController*>(handle.get());
    }
    std::shared_ptr<IVoiceOverlayController> handle;
    VoiceOverlayController* controller = nullptr;
};

} // namespace

class TestVoiceOverlayController : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    // Made fresh in init for each test and destroyed in cleanup once the wrapper is idle.
    std::unique_ptr<HostServiceFakes> fakes;

private slots:
    void initTestCase()
    {
        // A private socket, so parallel tests never share the SDK's game link.
        QVERIFY(runtime.isValid());
        // Set once for the whole run, before any test function executes.
        qputenv("ZYN_OVERLAY_SOCKET", runtime.filePath("overlay.sock").toUtf8());
    }

    void init() { fakes.reset(new HostServiceFakes); }

    void cleanup()
    {
        // Windows handed to deleteLater go now; then leave the process-wide wrapper idle.
        for (int round = 0; round < 3; ++round) {
            // Several rounds, since deleting one object can post further deferred deletes.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A process still tracked by a test is dropped before the SDK is uninitialised, so the
        // next test starts with tracked id 0 and no SDK.
        if (DWORD tracked = wrapper().trackedProcessId())
            wrapper().removeOverlayProcess(tracked);
        wrapper().uninitSdk();
        fakes.reset();
    }

    void registryCreatesAndDestroysTheController()
    {
        HostedController hosted;
        QVERIFY(hosted.controller);
        QPointer<VoiceOverlayController> watch(hosted.controller);
        QCOMPARE(hosted.controller->overlayProcessId(), DWORD(0));
        QVERIFY(!hosted.controller->displayWindows());
        // The test held the only reference, so dropping it must destroy the controller, which the
        // QPointer sees.
        hosted.handle.reset();
        QVERIFY(watch.isNull());  // the class's deleter ran with the last holder
    }

    void initCreatesWindowsAndListens()
    {
        HostedController hosted;
        // The created-signal count is compared against its value before init, so only the
        // controller's own connection is counted.
        const size_t createdBefore = bus().connectionCount(HostSignals::OverlayProcessCreated.name);
        hosted.controller->init();
        QVERIFY(hosted.controller->displayWindows());
        QCOMPARE(hosted.controller->displayWindows()->parent(), static_cast<QObject*>(nullptr));
        QCOMPARE(bus().connectionCount(HostSignals::OverlayProcessCreated.name), createdBefore + 1);
        QCOMPARE(bus().connectionCount(HostSignals::OverlayProcessExit.name), size_t(1));
        hosted.handle.reset();
        QCOMPARE(bus().connectionCount(HostSignals::OverlayProcessCreated.name), createdBefore);
        QCOMPARE(bus().connectionCount(HostSignals::OverlayProcessExit.name), size_t(0));
    }

    void acceptedProcessTakesTheOverlayUntilItExits()
    {
        HostedController hosted;
        hosted.controller->init();
        // The test's own id serves as the game, so the real wrapper can open and track an existing
        // process.
        const DWORD game = GetCurrentProcessId();
        // Reported on a host thread, as the host does.
        std::thread host([&] { reportCreated(game, ownProcessHandle()); });
        host.join();
        QTRY_COMPARE_WITH_TIMEOUT(hosted.controller->overlayProcessId(), game, 5000);
        QVERIFY(wrapper().isSdkInitialised());
        QCOMPARE(wrapper().trackedProcessId(), game);

        // Another process's exit (or a stale id) changes nothing.
        reportExit(game + 1);
        QCOMPARE(hosted.controller->overlayProcessId(), game);
        QCOMPARE(wrapper().trackedProcessId(), game);
        QVERIFY(wrapper().isSdkInitialised());

        std::thread hostExit([&] { reportExit(game); });
        hostExit.join();
        QTRY_COMPARE_WITH_TIMEOUT(hosted.controller->overlayProcessId(), DWORD(0), 5000);
        QCOMPARE(wrapper().trackedProcessId(), DWORD(0));
        QVERIFY(!wrapper().isSdkInitialised());
    }

    void exitWithoutACurrentProcessDoesNothing()
    {
        HostedController hosted;
        hosted.controller->init();
        // The wrapper holds a process the controller did not take: the controller has no
        // current process, so no exit report may make it drop that one or tear down.
        const DWORD game = GetCurrentProcessId();
        // The wrapper is set up directly, without the controller, which therefore has no current
        // process.
        QVERIFY(wrapper().initSdk());
        wrapper().setOverlayProcess(game, ownProcessHandle());
        // The capture starts only now, so only log lines caused by the exit report are checked.
        ZynTest::LogCapture log;
        reportExit(game);
        QVERIFY(log.matching("proc_exiting").isEmpty());
        QVERIFY(log.matching("ovl_sdk_uninited").isEmpty());
        QCOMPARE(wrapper().trackedProcessId(), game);
        QVERIFY(wrapper().isSdkInitialised());
    }

    void declinedProcessLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expectedLine");
        // An empty expected line means no particular log line is required for that row.
        QTest::newRow("module switched off") << "switch off" << "";
        QTest::newRow("overlay disabled in settings") << "setting off" << "";
        QTest::newRow("no settings manager")
            << "no settings"
            << "[VERIFY] ZynOverlay::VoiceOverlayController::onOverlayProcessCreated@VoiceOverlayController.cpp:";
        QTest::newRow("no module switch") << "no switch" << "ModuleSwitcher get_module_switch_failed";
    }

    void declinedProcessLeavesEverythingAsItWas()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expectedLine);
        if (situation == "switch off")
            fakes->moduleSwitch.enabled = false;
        else if (situation == "setting off")
            fakes->settings.overlayEnabled = false;
        else if (situation == "no settings")
            fakes->withdrawSettings();
        else if (situation == "no switch")
            fakes->withdrawModuleSwitch();

        HostedController hosted;
        hosted.controller->init();
        ZynTest::LogCapture log;
        reportCreated(4242, ownProcessHandle());  // on the UI thread: runs at once
        QCOMPARE(hosted.controller->overlayProcessId(), DWORD(0));
        QVERIFY(!wrapper().isSdkInitialised());
        QCOMPARE(wrapper().trackedProcessId(), DWORD(0));
        if (!expectedLine.isEmpty())
            QCOMPARE(log.matching(expectedLine).size(), 1);
        if (situation == "no settings")
            QVERIFY(log.matching("[VERIFY]").first().endsWith(" Failed to get setting manager"));
    }

    void laterProcessReplacesTheCurrentOne()
    {
        HostedController hosted;
        hosted.controller->init();
        const DWORD game = GetCurrentProcessId();
        reportCreated(game, ownProcessHandle());
        QCOMPARE(hosted.controller->overlayProcessId(), game);
        // A second report replaces the first with no exit in between.
        reportCreated(1, ownProcessHandle());
        QCOMPARE(hosted.controller->overlayProcessId(), DWORD(1));
        QCOMPARE(wrapper().trackedProcessId(), DWORD(1));
        reportExit(1);  // the windows go with the game, not with the controller
    }

    void runModeWithoutShutdownBitChangesNothing_data()
    {
        QTest::addColumn<uint32_t>("oldMode");
        QTest::addColumn<uint32_t>("newMode");
        // The "leaving shutdown" row starts with 0x10 set and clears it; the other two rows never
        // set 0x10.
        QTest::newRow("plain") << uint32_t(0) << uint32_t(0x01);
        QTest::newRow("every other bit") << uint32_t(0) << uint32_t(0xFFFFFFEF);
        QTest::newRow("leaving shutdown") << uint32_t(0x10) << uint32_t(0x00);
    }

    void runModeWithoutShutdownBitChangesNothing()
    {
        QFETCH(uint32_t, oldMode);
        QFETCH(uint32_t, newMode);
        HostedController hosted;
        hosted.controller->init();
        const DWORD game = GetCurrentProcessId();
        reportCreated(game, ownProcessHandle());
        // Called straight through the run-mode base on the UI thread, rather than through an
        // announcement.
        static_cast<Framework::ZynBaseRunModeObj*>(hosted.controller)->onRunModeChange(oldMode, newMode);
        QVERIFY(hosted.controller->displayWindows());
        QVERIFY(hosted.controller->isListeningToProcesses());
        QCOMPARE(hosted.controller->overlayProcessId(), game);
        QVERIFY(wrapper().isSdkInitialised());
        reportExit(game);
    }

    void shutdownRunModeEndsTheWork()
    {
        HostedController hosted;
        hosted.controller->init();
        const DWORD game = GetCurrentProcessId();
        reportCreated(game, ownProcessHandle());
        QPointer<ZynOverlay::DisplayWindowController> windows(hosted.controller->displayWindows());

        // The run mode is process-wide, so the one in force before is announced again once
        // shutdown has been seen.
        const uint32_t before = Framework::currentRunMode();
        // Announced from another thread, so the controller's reaction is awaited below.
        std::thread host([] { Framework::announceRunMode(HostContract::RunMode::kShutdown); });
        host.join();
        QTRY_VERIFY_WITH_TIMEOUT(!hosted.controller->displayWindows(), 5000);
        Framework::announceRunMode(before);
        QVERIFY(!hosted.controller->isListeningToProcesses());
        QCOMPARE(hosted.controller->overlayProcessId(), DWORD(0));
        QVERIFY(!wrapper().isSdkInitialised());
        QTRY_VERIFY(windows.isNull());  // handed to deleteLater

        // Nothing reaches the controller any more.
        const int queries = fakes->moduleSwitch.queries;
        // An unchanged query count shows the new report never reached the controller's checks.
        reportCreated(game, ownProcessHandle());
        QCoreApplication::processEvents();
        QCOMPARE(fakes->moduleSwitch.queries.load(), queries);
        QCOMPARE(hosted.controller->overlayProcessId(), DWORD(0));
        QVERIFY(!wrapper().isSdkInitialised());
    }

    void uninitOnlyReleasesTheWrapper()
    {
        HostedController hosted;
        hosted.controller->init();
        // A weak pointer can tell whether uninit released the singleton wrapper without keeping it
        // alive itself.
        boost::weak_ptr<OverlaySdkWrapper> before = SingletonT<OverlaySdkWrapper>::getInstance();
        hosted.controller->uninit();
        QVERIFY(before.expired());
        QVERIFY(hosted.controller->displayWindows());
        QVERIFY(hosted.controller->isListeningToProcesses());
        QCOMPARE(bus().connectionCount(HostSignals::OverlayProcessExit.name), size_t(1));
    }
};

QTEST_MAIN(TestVoiceOverlayController)
#include "tst_voiceoverlaycontroller.moc"
