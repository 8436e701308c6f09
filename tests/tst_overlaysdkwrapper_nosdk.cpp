// The wrapper when the SDK module is not where the application keeps it: initSdk fails
// with its diagnostics and is retried; nothing that needs the SDK does anything.
#include "OverlayRenderObject.h"
#include "OverlaySdkWrapper.h"
#include "LogCapture.h"
#include "SdkControl.h"
#include "host/PathHelper.h"
#include "platform/WinApi.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using ZynOverlay::OverlaySdkWrapper;

class TestOverlaySdkWrapperNoSdk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder stays empty until loadIsRetriedOnceTheModuleAppears makes libs inside it, so
        // the tests before it run with no SDK module at the path the wrapper builds.
        QVERIFY(emptyFolder.isValid());
        // Before anything loads the SDK: the module path is computed once and kept.
        ZynFile::ZynPathHelper::setAppMainFolder(emptyFolder.path().toStdWString());
        // Points the overlay socket variable at a private temporary path, so no other process on
        // the machine reaches this one's game link.
        ZynTest::isolateGameLink();
        // The in-memory window table lets operationsWithoutTheSdkDoNothing plant a fake game
        // window.
        useInMemoryWindowTable(true);
    }

    void initSdkReportsTheMissingModule()
    {
        boost::shared_ptr<OverlaySdkWrapper>& wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
        const QString path = emptyFolder.path() + "/libs/libovlcore.so";
        const QStringList expected{"ovl_skd_created", QString("load_ovl_sdk_failed|err=%1").arg(ERROR_MOD_NOT_FOUND),
                                   "ovl_module_not_exist|path=" + path};
        // Two attempts show that a failed load is not remembered: the second initSdk tries again
        // and logs the same three event lines in the same order.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Built inside the loop so each capture holds only the lines of its own attempt.
            ZynTest::LogCapture log;
            QVERIFY(!wrapper->initSdk());
            QCOMPARE(log.events(), expected);
            // Both failure lines, the load error and the missing path, are logged at level 3.
            QCOMPARE(log.levelOf(expected[1]), 3);
            QCOMPARE(log.levelOf(expected[2]), 3);
            QVERIFY(!wrapper->isSdkInitialised());
        }
    }

    void operationsWithoutTheSdkDoNothing()
    {
        boost::shared_ptr<OverlaySdkWrapper>& wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
        FakeWindow game;
        game.handle = hwndFromXid(0x1200001);
        game.processId = 4242;
        game.rect = RECT{0, 0, 800, 600};
        setInMemoryWindows({game});
        ZynTest::LogCapture log;
        QWidget window;
        window.resize(100, 40);
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        wrapper->registerSize(100, 40);
        wrapper->registerRender(&renderObject);
        wrapper->registerDispatcher(nullptr);
        wrapper->startDragging();
        wrapper->stopDragging();
        wrapper->setVisibleAllWindows(false);
        // windowMonitor is called by name through the meta-object system on this thread;
        // invokeMethod returns false when no invokable of that name exists.
        QVERIFY(QMetaObject::invokeMethod(wrapper.get(), "windowMonitor", Qt::DirectConnection));
        QVERIFY(log.events().isEmpty());
        // Even with a game window in the table, the position stays (-1, -1) and no game window is
        // chosen.
        QCOMPARE(wrapper->itemPosition(), QPoint(-1, -1));
        QCOMPARE(wrapper->currentGameWindow(), HWND(nullptr));
        wrapper->uninitSdk();
        // uninitSdk logs its event line even though nothing was loaded.
        QCOMPARE(log.events(), QStringList{"ovl_sdk_uninited"});
        wrapper.reset();
    }

    void loadIsRetriedOnceTheModuleAppears()
    {
        QVERIFY(QDir(emptyFolder.path()).mkpath("libs"));
        // A symbolic link puts the built module at the very path the first test reported missing;
        // the folder was set once in initTestCase, so success here shows the wrapper looks again.
        QVERIFY(QFile::link(ZYN_BIN_DIR "/libs/libovlcore.so", emptyFolder.path() + "/libs/libovlcore.so"));
        boost::shared_ptr<OverlaySdkWrapper>& wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
        ZynTest::LogCapture log;
        QVERIFY(wrapper->initSdk());
        // A successful init logs creation, then the caster object, then the hot key, in that
        // order.
        QCOMPARE(log.events(), (QStringList{"ovl_skd_created", "caster_object_inited", "hot_key_registered"}));
        wrapper.reset();
    }

private:
    QTemporaryDir emptyFolder;
};

QTEST_MAIN(TestOverlaySdkWrapperNoSdk)
#include "tst_overlaysdkwrapper_nosdk.moc"
