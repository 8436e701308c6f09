// The plugin's root controller when the overlay SDK cannot be loaded: the game process
// is not taken, the wrapper is not told about it and the overlay's windows stay closed.
#include "HostServiceFakes.h"

#include "DisplayWindowController.h"
#include "OverlaySdkWrapper.h"
#include "VoiceOverlayController.h"

#include "host/HostContract.h"
#include "host/PathHelper.h"
#include "platform/WinApi.h"

#include <QTemporaryDir>
#include <QtTest>

using ZynOverlay::IVoiceOverlayController;
using ZynOverlay::OverlaySdkWrapper;
using ZynOverlay::VoiceOverlayController;

class TestVoiceOverlayControllerWithoutSdk : public QObject {
    Q_OBJECT

    QTemporaryDir emptyMainFolder;

private slots:
    void initTestCase()
    {
        // The folder is only valid if the temporary directory could be created; otherwise the test
        // case stops here.
        QVERIFY(emptyMainFolder.isValid());
        // The app main folder is set to an empty directory, which the test relies on to make the
        // overlay SDK load fail.
        ZynFile::ZynPathHelper::setAppMainFolder(emptyMainFolder.path().toStdWString());
    }

    void failedSdkInitIgnoresTheProcess()
    {
        HostServiceFakes fakes;
        // The controller comes from the service registry; the downcast must succeed, or QVERIFY
        // aborts the test.
        auto handle = Framework::GetObjBase()->get<IVoiceOverlayController>(ServiceKeys::VoiceOverlayController);
        auto* controller = dynamic_cast<VoiceOverlayController*>(handle.get());
        QVERIFY(controller);
        controller->init();
        // Logging is captured only after init(), so the single expected SDK failure message must
        // come from handling the signal below.
        ZynTest::LogCapture log;

        const DWORD game = GetCurrentProcessId();
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, game);
        // The shared_ptr deleter closes the process handle once the last holder releases it.
        Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(), HostSignals::OverlayProcessCreated,
                              game, std::shared_ptr<void>(process, [](void* h) { CloseHandle(h); }));

        QCOMPARE(log.matching("load_ovl_sdk_failed").size(), 1);
        // A process id of zero means no process is taken or tracked.
        QCOMPARE(controller->overlayProcessId(), DWORD(0));
        OverlaySdkWrapper& wrapper = *SingletonT<OverlaySdkWrapper>::getInstance();
        QVERIFY(!wrapper.isSdkInitialised());
        QCOMPARE(wrapper.trackedProcessId(), DWORD(0));
        QVERIFY(log.matching("ovl_updating_proc").isEmpty());
        ZynOverlay::DisplayWindowController* windows = controller->displayWindows();
        QVERIFY(windows);
        // Null windows show that neither overlay window was created.
        QVERIFY(!windows->normalOverlayWindow());
        QVERIFY(!windows->collapsedOverlayWindow());
        QVERIFY(log.matching("creating_ovl_win").isEmpty());
    }
};

QTEST_MAIN(TestVoiceOverlayControllerWithoutSdk)
#include "tst_voiceoverlaycontroller_nosdk.moc"
