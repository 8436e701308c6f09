// Renders both overlay windows in typical states the way the SDK receives them, writes
// them to <build>/pictures/ (alone and over a busy game-like backdrop) for people to look
// at, and checks that they are not blank and that every operable control is hit exactly
// where it is drawn.
#include "OverlayTestKit.h"

#include "BaseInteractiveWidget.h"
#include "CollapsedOverlayWindow.h"
#include "DisplayWindowController.h"
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "NormalOverlayWindow.h"
#include "OverlayRenderObject.h"
#include "UiThread.h"

#include "host/MultiLang.h"
#include "host/HostContract.h"
#include "platform/WinTypes.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <boost/make_shared.hpp>

#include <memory>
#include <set>

using namespace ZynOverlay;
using namespace OverlayTest;

namespace {

// The local user's id: startInRoom lists it first among the members, and buildState makes it owner
// in "normal_owner" and the speaker in "normal_member_speaking_disabled".
constexpr uint64_t kMyId = 1000;

// ZYN_BIN_DIR/../pictures as an absolute path; initTestCase creates it and each data row writes
// two PNGs into it.
QString pictureFolder()
{
    return QDir(QStringLiteral(ZYN_BIN_DIR)).absoluteFilePath(QStringLiteral("../pictures"));
}

// What the SDK copies: one frame from the window's own render object.
QImage renderFrame(QWidget* window, OverlayRenderObject* renderer)
{
    // The height is given in rows and the width in bytes of 32-bit pixels, so a 300x120 window
    // ticks with 1200 and 120; sending posted events afterwards lets work the tick posted finish
    // before the written index is read.
    renderer->OnTick(uint32_t(window->width() * 4), uint32_t(window->height()));
    QCoreApplication::sendPostedEvents();
    // A negative index means no frame was written; the null image then fails the size comparison.
    // copy() gives the test pixels of its own, apart from the render object's frame.
    const int index = renderer->lastWrittenIndex();
    return index < 0 ? QImage() : renderer->frameImage(index).copy();
}

// A busy, bright and dark scene so that legibility over any game shows.
QImage overGame(const QImage& frame)
{
    // 80 pixels wider and taller than the frame, which is drawn at 40,40, so the backdrop shows as
    // a 40-pixel border on every side; the stops at 0.55 and 0.56 make a hard horizon between
    // bright sky and dark ground.
    QImage scene(frame.width() + 80, frame.height() + 80, QImage::Format_ARGB32);
    QPainter painter(&scene);
    QLinearGradient sky(0, 0, 0, scene.height());
    sky.setColorAt(0.0, QColor(120, 190, 255));
    sky.setColorAt(0.55, QColor(250, 230, 170));
    sky.setColorAt(0.56, QColor(70, 120, 50));
    sky.setColorAt(1.0, QColor(30, 50, 25));
    painter.fillRect(scene.rect(), sky);
    painter.setPen(Qt::NoPen);
    // Fourteen discs with hues 47 degrees apart, their centres wrapped into the scene; for example
    // i = 3 gives hue 141, centre x 159 and radii 32 and 14.
    for (int i = 0; i < 14; ++i) {
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 200, 240));
        painter.drawEllipse(QPoint((i * 53) % scene.width(), (i * 97) % scene.height()), 14 + i % 4 * 6, 14 + i % 3 * 5);
    }
    painter.drawImage(40, 40, frame);
    return scene;
}

} // namespace

class WindowPicturesTest : public QObject {
    Q_OBJECT

private:
    // Room 7 becomes current with the local user as first member, then memberCount - 1 others get
    // ids from 2001 and names cycled from the seven below, which include a long name and non-ASCII
    // letters; memberCount 5 gives 1000 and 2001 to 2004. The windows start only after the fake
    // host holds all of this.
    void startInRoom(uint64_t ownerId, int memberCount)
    {
        Data::MurmoRoomInfo room;
        room.roomId = 7;
        room.ownerId = ownerId;
        room.name = "Night Raid";
        room.hasPassword = true;
        room.password = "pw";
        host->talkRooms.rooms[7] = room;
        host->currentRoom.current = TalkRoomSignature(7, 0);
        host->currentRoom.members = {kMyId};
        const char* names[] = {"Falcon", "NightOwl_99", "Bjørn the Unbreakable Warrior of the North", "Zed",
                               "Kasia", "Tomás", "Li Wei"};
        for (int i = 0; i < memberCount - 1; ++i) {
            host->userInfo.names[2001 + i] = names[i % 7];
            host->currentRoom.members.push_back(2001 + i);
        }
        controller->startOverlayWindows();
    }

    // The host's speaking-status signal, sent from the test as the host sends it.
    void speak(uint64_t memberId)
    {
        hostEmits(HostSignals::TalkRoomSpeakingStatusUpdated, memberId, HostContract::VoiceStatus::kSpeaking);
    }

    // Each state name picks a sequence of input and host signals; a name matching no branch leaves
    // the windows as started. "collapsed_no_room_de" differs from "collapsed_no_room" only by the
    // language the test function sets.
    void buildState(const QString& state)
    {
        CollapsedOverlayWindow* collapsed = controller->collapsedOverlayWindow();
        Dispatcher* collapsedInput = collapsed->inputDispatcher();
        if (state == "collapsed_no_room" || state == "collapsed_no_room_de") {
            controller->startOverlayWindows();
        } else if (state == "collapsed_search_typed") {
            controller->startOverlayWindows();
            // The click on the room name edit comes before the typing so that the typed text goes
            // to that edit.
            click(collapsedInput, collapsed, collapsed->findChild<QWidget*>("roomNameEdit"));
            typeText(collapsedInput, "Night Ra");
        } else if (state == "collapsed_password") {
            controller->startOverlayWindows();
            // The password-required join error is what brings up the password entry that the
            // following typing is meant for.
            hostEmits(HostSignals::MurmoRoomJoinSubchannelError, true, TalkRoomSignature(9, 0),
                      HostContract::RoomError::kPasswordRequired);
            typeText(collapsedInput, "hunter2");
        } else if (state == "collapsed_speaking") {
            // Five members owned by 2001, with three of them speaking, in the order 2001, 2003,
            // 2002.
            startInRoom(2001, 5);
            speak(2001);
            speak(2003);
            speak(2002);
        } else if (state == "normal_owner") {
            // The voice engine values are set before startInRoom, so they are in place when the
            // windows start.
            host->voiceEngine.captureMuted = true;
            host->voiceEngine.playbackVolume = 80;
            host->voiceEngine.captureVolume = 60;
            startInRoom(kMyId, 7);
            // The normal window is reached the way a user reaches it, through the collapsed
            // window's expand button.
            click(collapsedInput, collapsed, collapsed->findChild<QWidget*>("expandButton"));
            speak(2002);
            speak(2004);
        } else if (state == "normal_member_speaking_disabled") {
            host->voiceEngine.speakingDisabled = true;
            host->voiceEngine.playbackMuted = true;
            startInRoom(2001, 3);
            speak(kMyId);
        }
    }

    // Rows named "normal..." show the normal window; every other row shows the collapsed one.
    QWidget* shownWindow(const QString& state) const
    {
        if (state.startsWith("normal"))
            return controller->normalOverlayWindow();
        return controller->collapsedOverlayWindow();
    }

    // Created once in initTestCase and reset in init for each row.
    std::unique_ptr<FakeHost> host;
    // Owned by the test: made in init and deleted in cleanup for every row.
    DisplayWindowController* controller = nullptr;

private slots:
    void initTestCase()
    {
        registerPluginMetaTypes();
        host.reset(new FakeHost);
        QVERIFY(QDir().mkpath(pictureFolder()));
    }

    // The fake host is reset and given the local identity before the controller exists, so each
    // row starts from the same host state.
    void init()
    {
        host->reset();
        host->myInfo.myId = kMyId;
        host->myInfo.myName = "Kira (me)";
        controller = new DisplayWindowController();
        controller->initOverlayWindows();
    }

    // The windows are uninitialised before the controller is deleted; deferred deletes are then
    // run so no object of this row outlives it, and the language goes back to English after the
    // "_de" row.
    void cleanup()
    {
        controller->uninitOverlayWindows();
        delete controller;
        controller = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Utilities::MultiLang::get(0)->setLanguage("en");
    }

    void windowsRenderAsAProduct_data()
    {
        QTest::addColumn<QString>("state");
        for (const char* state : {"collapsed_no_room", "collapsed_search_typed", "collapsed_password",
                                  "collapsed_speaking", "normal_owner", "normal_member_speaking_disabled",
                                  "collapsed_no_room_de"})
            QTest::newRow(state) << QString(state);
    }

    void windowsRenderAsAProduct()
    {
        QFETCH(QString, state);
        // The language is set before the windows start so that they are built with German texts.
        if (state.endsWith("_de"))
            QVERIFY(Utilities::MultiLang::get(0)->setLanguage("de"));
        // The windows are made by the first start: build the state on a started pair.
        controller->startOverlayWindows();
        buildState(state);
        QWidget* window = shownWindow(state);
        // The render object and dispatcher come from the same window as shownWindow returns,
        // chosen by the same "normal" prefix.
        OverlayRenderObject* renderer = state.startsWith("normal") ? controller->normalOverlayWindow()->frameRenderer()
                                                                   : controller->collapsedOverlayWindow()->frameRenderer();
        Dispatcher* input = state.startsWith("normal") ? controller->normalOverlayWindow()->inputDispatcher()
                                                       : controller->collapsedOverlayWindow()->inputDispatcher();

        const QImage frame = renderFrame(window, renderer);
        QCOMPARE(frame.size(), window->size());
        QVERIFY(frame.save(pictureFolder() + "/" + state + ".png"));
        QVERIFY(overGame(frame).save(pictureFolder() + "/" + state + "_over_game.png"));

        // Not blank: a solid panel in the middle, and real content drawn on it.
        QVERIFY2(qAlpha(frame.pixel(frame.width() / 2, frame.height() / 2)) >= 200, "panel is not opaque enough");
        // Every second pixel in both directions is sampled, so a 300x120 frame gives 9000 samples;
        // more than 40 distinct values rules out a frame of a few flat fills.
        std::set<QRgb> colours;
        for (int y = 0; y < frame.height(); y += 2) {
            for (int x = 0; x < frame.width(); x += 2)
                colours.insert(frame.pixel(x, y));
        }
        QVERIFY2(colours.size() > 40, qPrintable(QString("only %1 colours").arg(colours.size())));

        // Every operable control is hit where it is drawn: a press at its centre and just
        // inside its corners goes to its own companion.
        int checked = 0;
        // Only companions whose target is a button, line edit or slider, registered with the
        // dispatcher in either layer, visible and enabled are checked.
        for (BaseInteractiveWidget* companion : window->findChildren<BaseInteractiveWidget*>()) {
            QWidget* target = companion->getTargetWidget();
            const bool control = qobject_cast<QAbstractButton*>(target) || qobject_cast<QLineEdit*>(target)
                                 || qobject_cast<QAbstractSlider*>(target);
            const bool registered = input->isRegistered(companion, TopLayer) || input->isRegistered(companion, BottomLayer);
            if (!control || !registered || !target->isVisible() || !target->isEnabled())
                continue;
            // The target's rectangle in window coordinates, which must lie wholly inside the
            // window.
            const QRect drawn(target->mapTo(window, QPoint()), target->size());
            QVERIFY2(window->rect().contains(drawn), qPrintable(target->objectName()));
            auto* button = qobject_cast<InteractiveButton*>(companion);
            // For a rectangle at 10,20 of size 40x24 the points are 29,31, then 12,22 and 47,41.
            for (const QPoint& point : {drawn.center(), drawn.topLeft() + QPoint(2, 2), drawn.bottomRight() - QPoint(2, 2)}) {
                // A button's click may end its own page (apply leaves the password page),
                // so buttons are judged by their click, the others by the capture.
                std::unique_ptr<QSignalSpy> clicks(button ? new QSignalSpy(button, &InteractiveButton::buttonClicked)
                                                          : nullptr);
                sendMouse(input, WM_LBUTTONDOWN, point);
                // The spy counts only clicks since it was made, so exactly one means this press
                // reached this button.
                const bool hit = clicks ? clicks->count() == 1 : input->mouseCapture() == companion;
                QVERIFY2(hit, qPrintable(QString("%1 missed at %2,%3").arg(target->objectName()).arg(point.x()).arg(point.y())));
                // The release ends the press before the next point is tried.
                sendMouse(input, WM_LBUTTONUP, point);
                // A click that ended the control's page leaves its companion unregistered in both
                // layers; the remaining points are skipped, but the control still counts as
                // checked.
                if (!input->isRegistered(companion, TopLayer) && !input->isRegistered(companion, BottomLayer))
                    break;
            }
            ++checked;
        }
        // Each state must have had at least three controls to check.
        QVERIFY(checked >= 3);
    }
};

QTEST_MAIN(WindowPicturesTest)
#include "tst_windowpictures.moc"
