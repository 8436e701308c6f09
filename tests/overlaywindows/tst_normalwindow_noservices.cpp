// The normal window when the host's voice engine, configuration and own-info services
// are missing: it writes its failure lines, never touches a missing service, and picks
// up the local user's id once the host can tell it. A program of its own, because that
// id is asked once per process.
#include "OverlayTestKit.h"

#include "Dispatcher.h"
#include "NormalOverlayWindow.h"

#include "host/ServiceKeys.h"

#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

using namespace ZynOverlay;
using namespace OverlayTest;

class NormalWindowWithoutServicesTest : public QObject {
    Q_OBJECT

private slots:
    void windowWorksWithoutTheHostServices()
    {
        FakeHost host;
        host.setAvailable(ServiceKeys::VoiceEngineManager, false);
        host.setAvailable(ServiceKeys::ZynConfig, false);
        host.setAvailable(ServiceKeys::MyInfoManager, false);
        host.myInfo.myId = 1000;

        LogCapture log;
        NormalOverlayWindow window;
        window.show();
        window.initUi();
        QCOMPARE(log.count("Failed to get config"), 1);
        QCOMPARE(window.findChild<QSlider*>("micSlider")->maximum(), NormalOverlayWindow::kDefaultCaptureMaximum);

        // Controls act without an engine: a failure line each, nothing else.
        const int engineFailures = log.count("Failed to get voice engine");
        click(window.inputDispatcher(), &window, window.findChild<QWidget*>("speakerButton"));
        QSlider* slider = window.findChild<QSlider*>("soundSlider");
        clickAt(window.inputDispatcher(), slider->mapTo(&window, slider->rect().center()));
        QCOMPARE(log.count("Failed to get voice engine"), engineFailures + 2);

        // Unknown own id: one line, and the own row is not told apart yet.
        window.setKickEnabled(true);
        window.addOrUpdateMemberLabel(1000, "Me");
        window.addOrUpdateMemberLabel(2001, "Bob");
        QCOMPARE(log.count("Failed to get my id"), 1);
        QVERIFY(window.findChild<QPushButton*>("memberKickButton0")->isVisible());

        // The host comes up: the next refresh hides our own kick button.
        host.setAvailable(ServiceKeys::MyInfoManager, true);
        window.addOrUpdateMemberLabel(2002, "Cleo");
        QVERIFY(window.findChild<QPushButton*>("memberKickButton0")->isHidden());
        QVERIFY(window.findChild<QPushButton*>("memberKickButton1")->isVisible());
        QCOMPARE(log.count("Failed to get my id"), 1);
        QCOMPARE(host.log.take(), QStringList());
    }
};

QTEST_MAIN(NormalWindowWithoutServicesTest)
#include "tst_normalwindow_noservices.moc"
