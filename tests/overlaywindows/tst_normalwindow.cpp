// The normal overlay window on its own, operated through window messages into its
// dispatcher and fed voice-engine events from a host thread: member rows, scrolling,
// speaking highlight, kick and lock, and the audio controls both ways.
#include "OverlayTestKit.h"

#include "Dispatcher.h"
#include "NormalOverlayWindow.h"
#include "UiThread.h"

#include "host/HostContract.h"
#include "host/ServiceKeys.h"
#include "host/UiBase.h"
#include "platform/WinTypes.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace ZynOverlay;
using namespace OverlayTest;

namespace {

// Member id the fake host reports as the local user; its row is the one that never gets a visible
// kick button, while ids from 2000 up always count as other members.
constexpr uint64_t kMyId = 1000;

// Returns the process-wide signal manager the window connects to, so a test can count its
// connections before and after the window is gone.
Framework::SignalManager2& hostSignals()
{
    return *SingletonT<Framework::SignalManager2>::getInstance();
}

// The one of `candidates` that a table row names.
template <class Signal>
Signal named(const QString& name, std::initializer_list<Signal> candidates)
{
    // Table rows carry a signal only by its name, so the name is matched against each candidate's
    // name field; an unmatched name aborts the whole run through qFatal rather than testing the
    // wrong signal.
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const Signal& signal) { return name == QLatin1String(signal.name); });
    if (found == candidates.end())
        qFatal("no signal named %s", qPrintable(name));
    return *found;
}

} // namespace

class NormalWindowTest : public QObject {
    Q_OBJECT

private:
    // Looks a child widget up by object name; Q_ASSERT checks only in debug builds, so a misspelt
    // name may come back null in a release build.
    template <class T>
    T* child(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        Q_ASSERT(found);
        return found;
    }
    AutoElideLabel* rowLabel(int row) const { return child<AutoElideLabel>(QString("memberLabel%1").arg(row)); }
    QPushButton* kickButton(int row) const { return child<QPushButton>(QString("memberKickButton%1").arg(row)); }
    // Reads the full, unelided text of each visible member row, top to bottom; an empty string
    // marks a row that shows no member.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row)
            texts << rowLabel(row)->elidableText();
        return texts;
    }
    // Every click, drag and wheel goes through the window's own dispatcher, the same path the
    // window messages take, not through Qt's event delivery.
    Dispatcher* input() const { return window->inputDispatcher(); }
    void clickChild(const QString& name) { click(input(), window, child<QWidget>(name)); }
    // Member i gets id 2000 + i and name "m" followed by i, so a row's text also tells which id it
    // stands for, for example "m3" for 2003.
    void addMembers(int count)
    {
        for (int i = 0; i < count; ++i)
            window->addOrUpdateMemberLabel(2000 + i, QString("m%1").arg(i).toStdString());
    }
    // The wheel turns over the middle row, inside the member list, so the list and not some other
    // control gets the notch.
    void scroll(int delta) { turnWheel(input(), centerOf(rowLabel(2), window), delta); }
    // Shared by init and captureMaximumFromConfiguration, so a recreated window goes through the
    // same show and initUi steps as the first one.
    void createWindow()
    {
        window = new NormalOverlayWindow();
        window->show();
        window->initUi();
    }

    // Created once for the whole run and reset before each test, so the window always finds a host
    // to call.
    std::unique_ptr<FakeHost> host;
    NormalOverlayWindow* window = nullptr;

private slots:
    // Runs once before all test functions, ahead of any init.
    void initTestCase()
    {
        registerPluginMetaTypes();  // the spies read uint64_t arguments
        host.reset(new FakeHost);
        host->myInfo.myId = kMyId;
    }

    // Each test starts from an empty host log and a fresh window; the own id is set again after
    // the host reset.
    void init()
    {
        host->reset();
        host->myInfo.myId = kMyId;
        createWindow();
    }

    // destroyedWindowHearsNothing nulls the pointer itself, so this delete is then a no-op.
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // ---- member rows

    void rowsFollowTheWheel_data()
    {
        QTest::addColumn<int>("memberCount");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QStringList>("expectedRows");
        const QStringList firstFive{"m0", "m1", "m2", "m3", "m4"};
        // With five rows and seven members the scroll offset ranges from 0 to 2, one notch moving
        // it by one row.
        QTest::newRow("seven members, no wheel") << 7 << QList<int>{} << firstFive;
        QTest::newRow("seven, one row per notch") << 7 << QList<int>{120} << QStringList{"m1", "m2", "m3", "m4", "m5"};
        // Three notches would make the offset 3, but it stops at 2 (7 members minus 5 rows), which
        // leaves m6 in the last row.
        QTest::newRow("seven, stops at the last member")
            << 7 << QList<int>{120, 120, 120} << QStringList{"m2", "m3", "m4", "m5", "m6"};
        // A delta of 960, eight notches' worth, still moves only one row.
        QTest::newRow("a big notch is still one row") << 7 << QList<int>{960} << QStringList{"m1", "m2", "m3", "m4", "m5"};
        QTest::newRow("down scrolls back") << 7 << QList<int>{120, 120, -120} << QStringList{"m1", "m2", "m3", "m4", "m5"};
        // A zero delta counts as scrolling up, so offset 1 goes back to 0.
        QTest::newRow("zero scrolls back") << 7 << QList<int>{120, 0} << firstFive;
        QTest::newRow("down at the top") << 7 << QList<int>{-120} << firstFive;
        // Four members fit in the five rows, so the offset stays 0 and the last row stays empty.
        QTest::newRow("four members do not scroll") << 4 << QList<int>{120} << QStringList{"m0", "m1", "m2", "m3", ""};
        QTest::newRow("empty room") << 0 << QList<int>{120} << QStringList{"", "", "", "", ""};
    }

    void rowsFollowTheWheel()
    {
        QFETCH(int, memberCount);
        QFETCH(QList<int>, deltas);
        QFETCH(QStringList, expectedRows);
        // Kick is turned on so that a kick button's visibility tracks whether its row shows a
        // member.
        window->setKickEnabled(true);
        addMembers(memberCount);
        for (int delta : deltas)
            scroll(delta);
        QCOMPARE(rowTexts(), expectedRows);
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row)
            QCOMPARE(kickButton(row)->isVisible(), !expectedRows[row].isEmpty());
    }

    // The scroll offset is kept as a number, not tied to a member: removals and a refill leave it
    // where it was.
    void rowsKeepTheScrollPositionWhenMembersGo()
    {
        addMembers(8);
        scroll(120);
        scroll(120);
        scroll(120);
        QCOMPARE(rowTexts(), (QStringList{"m3", "m4", "m5", "m6", "m7"}));
        window->removeMember(2000);
        window->removeMember(2001);
        window->removeMember(2002);
        // Removing ids 2000 to 2002 leaves m3 to m7; at offset 3 only m6 and m7 remain in view.
        QCOMPARE(rowTexts(), (QStringList{"m6", "m7", "", "", ""}));
        window->clearMembers();
        addMembers(6);
        // After clearMembers and adding six new members (m0 to m5), offset 3 is still in range, so
        // the rows start at m3.
        QCOMPARE(rowTexts(), (QStringList{"m3", "m4", "m5", "", ""}));
        scroll(-120);
        QCOMPARE(rowTexts(), (QStringList{"m2", "m3", "m4", "m5", ""}));
    }

    // Updating an existing id renames it in place, and only adding or removing a member changes
    // the count in brackets after the room name.
    void renameKeepsPlaceAndCount()
    {
        window->setRoomName("Lobby");
        addMembers(3);
        QCOMPARE(child<AutoElideLabel>("messageLabel")->elidableText(), QString("Lobby(3)"));
        window->addOrUpdateMemberLabel(2001, "Bobby");
        QCOMPARE(rowTexts(), (QStringList{"m0", "Bobby", "m2", "", ""}));
        QCOMPARE(child<AutoElideLabel>("messageLabel")->elidableText(), QString("Lobby(3)"));
        window->removeMember(2000);
        QCOMPARE(child<AutoElideLabel>("messageLabel")->elidableText(), QString("Lobby(2)"));
        window->setRoomName("");
        // An empty room name turns the message label back to its hotkey hint text.
        QCOMPARE(child<AutoElideLabel>("messageLabel")->elidableText(), QString("Left Ctrl + Tab"));
    }

    // ---- kick and lock

    void kickButtonsForOthersOnly_data()
    {
        QTest::addColumn<bool>("kickEnabled");
        QTest::addColumn<QList<bool>>("shown");
        // As owner, row 0 (the local user) and the two empty rows show no button; only Bob's and
        // Cleo's rows do.
        QTest::newRow("owner") << true << QList<bool>{false, true, true, false, false};
        QTest::newRow("member") << false << QList<bool>{false, false, false, false, false};
    }

    void kickButtonsForOthersOnly()
    {
        QFETCH(bool, kickEnabled);
        QFETCH(QList<bool>, shown);
        // The spy collects each kickMember emission with the kicked member's id as its first
        // argument.
        QSignalSpy kicks(window, &NormalOverlayWindow::kickMember);
        window->setKickEnabled(kickEnabled);
        window->addOrUpdateMemberLabel(kMyId, "Me");
        window->addOrUpdateMemberLabel(2001, "Bob");
        window->addOrUpdateMemberLabel(2002, "Cleo");
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row) {
            QCOMPARE(kickButton(row)->isVisible(), shown[row]);
            QCOMPARE(kickButton(row)->isEnabled(), shown[row]);
        }
        // A hidden kick button is still under the pointer: its press must fall through.
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row)
            click(input(), window, kickButton(row));
        QList<uint64_t> kicked;
        for (const QList<QVariant>& emission : kicks)
            kicked << emission.at(0).value<uint64_t>();
        // Clicking all five rows yields a kick only for the rows whose buttons were shown, in row
        // order.
        QCOMPARE(kicked, kickEnabled ? (QList<uint64_t>{2001, 2002}) : QList<uint64_t>{});
    }

    // Two notches over seven members put m2 (id 2002) in row 0 and m6 (id 2006) in row 4, so the
    // emitted ids come from the scroll offset, not from the row index.
    void kickNamesTheMemberShownInTheRow()
    {
        QSignalSpy kicks(window, &NormalOverlayWindow::kickMember);
        window->setKickEnabled(true);
        addMembers(7);
        scroll(120);
        scroll(120);
        click(input(), window, kickButton(0));
        click(input(), window, kickButton(4));
        QCOMPARE(kicks.count(), 2);
        QCOMPARE(kicks.at(0).at(0).value<uint64_t>(), uint64_t(2002));
        QCOMPARE(kicks.at(1).at(0).value<uint64_t>(), uint64_t(2006));
    }

    // The lock button starts hidden, and a click on it then emits nothing.
    void lockButtonActsOnlyWhenShown()
    {
        QSignalSpy locked(window, &NormalOverlayWindow::lockOrUnlockCurrentRoom);
        QPushButton* lock = child<QPushButton>("lockButton");
        QVERIFY(lock->isHidden());
        clickChild("lockButton");
        QCOMPARE(locked.count(), 0);
        window->showOrHideLockButton(true);
        clickChild("lockButton");
        QCOMPARE(locked.count(), 1);
        // The style only follows the second updatePassword argument, switching between the locked
        // and unlocked style strings.
        window->updatePassword("pw", true);
        QCOMPARE(lock->styleSheet(), getStyleString("voice_overlay_lock_btn_locked_style"));
        window->updatePassword("pw", false);
        QCOMPARE(lock->styleSheet(), getStyleString("voice_overlay_lock_btn_unlocked_style"));
    }

    void titleButtonsReport_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("exits");
        QTest::addColumn<int>("collapses");
        QTest::addColumn<int>("closes");
        QTest::newRow("exit") << "exitButton" << 1 << 0 << 0;
        QTest::newRow("collapse") << "collapseButton" << 0 << 1 << 0;
        QTest::newRow("close") << "closeButton" << 0 << 0 << 1;
    }

    void titleButtonsReport()
    {
        QFETCH(QString, button);
        QFETCH(int, exits);
        QFETCH(int, collapses);
        QFETCH(int, closes);
        // Each title button must emit exactly its own signal and none of the other two.
        QSignalSpy exited(window, &NormalOverlayWindow::exitRoom);
        QSignalSpy collapsed(window, &NormalOverlayWindow::normalWindowCollapsed);
        QSignalSpy closed(window, &NormalOverlayWindow::windowClosed);
        clickChild(button);
        QCOMPARE(exited.count(), exits);
        QCOMPARE(collapsed.count(), collapses);
        QCOMPARE(closed.count(), closes);
    }

    // ---- speaking highlight

    void speakingHighlightsTheRow()
    {
        const QString none = getStyleString("voice_overlay_label_none");
        const QString speaking = getStyleString("voice_overlay_label_speaking");
        // The two styles must differ, or the comparisons below could not tell a highlighted row
        // from a plain one.
        QVERIFY(!speaking.isEmpty() && speaking != none);
        using namespace HostContract::VoiceStatus;
        addMembers(7);
        window->setSpeakingMemberStatus(2001, kSpeaking);
        QCOMPARE(rowLabel(1)->styleSheet(), speaking);
        // A status value that is neither speaking nor quiet leaves the current style alone.
        window->setSpeakingMemberStatus(2001, 9);  // unknown status: as it was
        QCOMPARE(rowLabel(1)->styleSheet(), speaking);
        window->setSpeakingMemberStatus(2001, kQuiet);
        QCOMPARE(rowLabel(1)->styleSheet(), none);

        // Out of view below, then above: no row changes.
        window->setSpeakingMemberStatus(2006, kSpeaking);
        // Member 2006 sits below the five rows at offset 0, and after two notches 2000 sits above
        // them, so neither status reaches a label.
        scroll(120);
        scroll(120);
        window->setSpeakingMemberStatus(2000, kSpeaking);
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row)
            QCOMPARE(rowLabel(row)->styleSheet(), none);

        // The highlight does not follow a scroll.
        window->setSpeakingMemberStatus(2003, kSpeaking);
        // At offset 2, member 2003 is shown in row 1.
        QCOMPARE(rowLabel(1)->styleSheet(), speaking);
        scroll(-120);
        // Scrolling back to offset 1 moves 2003 into row 2, but row 2 keeps the plain style: the
        // highlight is set once on a label and not redrawn when the rows shift.
        QCOMPARE(rowLabel(2)->styleSheet(), none);
    }

    // ---- audio controls

    void controlsReachTheEngine_data()
    {
        // Playback and volume calls are tagged with the window's source identity, so the window
        // can later drop the engine's echo of its own change.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expectedCall");  // %1: the window's source identity, %2: the slider's value
        // Capture and dampener mutes carry 0, so the engine's answer sets the button.
        QTest::newRow("playback mute") << "speakerButton" << "setPlaybackMute(1, src=%1)";
        QTest::newRow("capture mute") << "micButton" << "setCaptureMute(1, src=0)";
        QTest::newRow("dampener mute") << "soundButton" << "setDampenerMute(1, src=0)";
        QTest::newRow("playback volume") << "speakerSlider" << "setPlaybackVolume(%2, src=%1)";
        QTest::newRow("capture volume") << "micSlider" << "setCaptureVolume(%2, src=%1)";
        QTest::newRow("dampener volume") << "soundSlider" << "setDampenerVolume(%2, src=%1)";
    }

    void controlsReachTheEngine()
    {
        QFETCH(QString, control);
        QFETCH(QString, expectedCall);
        QWidget* target = child<QWidget>(control);
        if (auto* slider = qobject_cast<QSlider*>(target)) {
            // One call for the whole gesture, on the release, with the final value.
            const QPoint left = slider->mapTo(window, QPoint(1, slider->height() / 2));
            // The drag starts one pixel from the slider's left edge and ends at its middle.
            const QPoint middle = slider->mapTo(window, QPoint(slider->width() / 2, slider->height() / 2));
            drag(input(), left, middle);
            // Allows a difference of 2 from half the maximum, since the value comes from a pixel
            // position on the groove.
            QVERIFY2(qAbs(slider->value() - slider->maximum() / 2) <= 2, qPrintable(QString::number(slider->value())));
            expectedCall.replace("%2", QString::number(slider->value()));
        } else {
            click(input(), window, target);
            QVERIFY(qobject_cast<QPushButton*>(target)->isChecked());
        }
        // The identity is filled in only after the window exists, because each window gets its
        // own.
        expectedCall.replace("%1", QString::number(window->sourceIdentity()));
        // take() empties the host log, so this check sees exactly the calls made during this test.
        QCOMPARE(host->log.take(), QStringList{expectedCall});
    }

    void engineUpdatesSkipTheirOwnEcho_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("source");  // "own", "outside" or "other"
        using namespace HostSignals;
        for (const char* source : {"own", "outside", "other"}) {
            QTest::addRow("playback volume, %s", source) << PlaybackVolumeUpdated.name << "speakerSlider" << source;
            QTest::addRow("capture volume, %s", source) << CaptureVolumeUpdated.name << "micSlider" << source;
            QTest::addRow("dampener volume, %s", source) << DampenerUpdated.name << "soundSlider" << source;
            QTest::addRow("playback mute, %s", source) << PlaybackMuteStatusChanged.name << "speakerButton" << source;
            QTest::addRow("capture mute, %s", source) << CaptureMuteStatusChanged.name << "micButton" << source;
            QTest::addRow("dampener mute, %s", source) << DampenerMuteStatusChanged.name << "soundButton" << source;
        }
    }

    void engineUpdatesSkipTheirOwnEcho()
    {
        QFETCH(QString, signal);
        QFETCH(QString, control);
        QFETCH(QString, source);
        // Own identity means the update echoes this window's own change, 0 means it came from
        // outside any window, and identity + 1000 stands for a different window.
        const uint32_t sourcePtr =
            source == "own" ? window->sourceIdentity() : source == "outside" ? 0u : window->sourceIdentity() + 1000;
        // Only an echo of this window's own change is skipped; the other two sources are applied.
        const bool applied = source != "own";
        using namespace HostSignals;
        if (auto* slider = qobject_cast<QSlider*>(child<QWidget>(control))) {
            const int before = slider->value();
            // The volume 33 differs from the slider's starting value in these rows, so an applied
            // update is visible in the comparison.
            hostEmits(named(signal, {PlaybackVolumeUpdated, CaptureVolumeUpdated, DampenerUpdated}), 33, sourcePtr);
            QCOMPARE(slider->value(), applied ? 33 : before);
        } else {
            auto* button = child<QPushButton>(control);
            QVERIFY(!button->isChecked());
            // The mute rows start unchecked, so a true mute state checks the button only when the
            // update is applied.
            hostEmits(named(signal, {PlaybackMuteStatusChanged, CaptureMuteStatusChanged, DampenerMuteStatusChanged}),
                      true, sourcePtr);
            QCOMPARE(button->isChecked(), applied);
        }
        // An update never loops back into the engine.
        QCOMPARE(host->log.take(), QStringList());
    }

    void speakingDisabledLocksTheMicButton()
    {
        QPushButton* mic = child<QPushButton>("micButton");
        // With speaking disabled the mic button is shown as muted and disabled, and a click on it
        // reaches no engine call.
        hostEmits(HostSignals::EnableSpeaking, false, false);
        QVERIFY(!mic->isEnabled());
        QVERIFY(mic->isChecked());
        clickChild("micButton");
        QCOMPARE(host->log.take(), QStringList());

        // Enabling speaking again unchecks and re-enables the button, after which a click sends an
        // ordinary capture mute.
        hostEmits(HostSignals::EnableSpeaking, true, false);
        QVERIFY(mic->isEnabled());
        QVERIFY(!mic->isChecked());
        clickChild("micButton");
        QCOMPARE(host->log.take(), QStringList{"setCaptureMute(1, src=0)"});

        // initSettingValues reads the disabled state from the engine as well, not only from the
        // signal.
        host->voiceEngine.speakingDisabled = true;
        window->initSettingValues();
        QVERIFY(!mic->isEnabled());
        QVERIFY(mic->isChecked());
    }

    void settingValuesComeFromTheEngine()
    {
        // A capture volume of 120 sits above the speaker slider's 100 maximum and is still taken
        // as is by the mic slider in this setup.
        host->voiceEngine.playbackVolume = 35;
        host->voiceEngine.captureVolume = 120;
        host->voiceEngine.playbackMuted = true;
        host->voiceEngine.captureMuted = true;
        host->voiceEngine.dampenerMuted = true;
        QSlider* sound = child<QSlider>("soundSlider");
        // The dampener slider's starting value, saved to show that initSettingValues leaves it
        // untouched.
        const int layoutValue = sound->value();
        window->initSettingValues();
        QCOMPARE(child<QSlider>("speakerSlider")->value(), 35);
        QCOMPARE(child<QSlider>("micSlider")->value(), 120);
        QVERIFY(child<QPushButton>("speakerButton")->isChecked());
        QVERIFY(child<QPushButton>("micButton")->isChecked());
        QVERIFY(child<QPushButton>("micButton")->isEnabled());
        QVERIFY(child<QPushButton>("soundButton")->isChecked());
        // The engine has no dampener volume to read: the slider waits for an update.
        QCOMPARE(sound->value(), layoutValue);
    }

    void deviceChangesRereadTheVolume()
    {
        host->voiceEngine.playbackVolume = 42;
        host->voiceEngine.captureVolume = 77;
        // A playback device change rereads only the playback volume; the mic slider keeps its
        // previous value, 100 here, until a capture device change.
        hostEmits(HostSignals::PlaybackDeviceChange);
        QCOMPARE(child<QSlider>("speakerSlider")->value(), 42);
        QCOMPARE(child<QSlider>("micSlider")->value(), 100);
        hostEmits(HostSignals::CaptureDeviceChange);
        QCOMPARE(child<QSlider>("micSlider")->value(), 77);
        host->voiceEngine.captureVolume = 5;
        // A new capture device list is not a device change, so the mic slider stays at 77 although
        // the engine now reports 5.
        hostEmits(HostSignals::CaptureDeviceListUpdated);
        QCOMPARE(child<QSlider>("micSlider")->value(), 77);
    }

    void captureMaximumFromConfiguration_data()
    {
        QTest::addColumn<int>("configured");  // -1: no value
        QTest::addColumn<int>("expected");
        QTest::newRow("no value") << -1 << NormalOverlayWindow::kDefaultCaptureMaximum;
        QTest::newRow("200") << 200 << 200;
    }

    void captureMaximumFromConfiguration()
    {
        QFETCH(int, configured);
        QFETCH(int, expected);
        // Setting nothing in the configuration is how the "no value" row makes the window fall
        // back to its default maximum.
        if (configured >= 0)
            host->config.values[1149] = configured;
        // The maximum is read while the window is built, so the window from init is replaced by
        // one built after the configuration change.
        delete window;
        createWindow();
        QCOMPARE(child<QSlider>("micSlider")->maximum(), expected);
        QCOMPARE(child<QSlider>("speakerSlider")->maximum(), 100);
    }

    void sourceIdentityIsUniqueAndNeverZero()
    {
        // A second window built on the stack; it is destroyed at the end of this test, before
        // cleanup deletes the first.
        NormalOverlayWindow other;
        QVERIFY(window->sourceIdentity() != 0);
        QVERIFY(other.sourceIdentity() != 0);
        QVERIFY(window->sourceIdentity() != other.sourceIdentity());
        // The second window skips updates the first one caused, and only those.
        QSlider* otherSpeaker = other.findChild<QSlider*>("speakerSlider");
        const uint32_t first = window->sourceIdentity();
        // An update tagged with the first window's identity is applied by the second window only.
        hostEmits(HostSignals::PlaybackVolumeUpdated, 12, first);
        QCOMPARE(otherSpeaker->value(), 12);
        // The first window skips its own echo and keeps the volume it read from the engine.
        QCOMPARE(child<QSlider>("speakerSlider")->value(), host->voiceEngine.playbackVolume);
    }

    void destroyedWindowHearsNothing()
    {
        // Counts the connections before the delete, so the check below does not depend on how many
        // windows other code has connected.
        const size_t connected = hostSignals().connectionCount(HostSignals::PlaybackVolumeUpdated.name);
        LogCapture log;
        delete window;
        window = nullptr;
        // The destructor writes its log line exactly once.
        QCOMPARE(log.count("1 VoiceOverlay normal_win_destroyed"), 1);
        // Deleting the window drops exactly one connection to the playback volume signal.
        QCOMPARE(hostSignals().connectionCount(HostSignals::PlaybackVolumeUpdated.name), connected - 1);
        // Under the sanitizers a late update would show as a use after free.
        hostEmits(HostSignals::PlaybackVolumeUpdated, 12, 0u);
        hostEmits(HostSignals::CaptureDeviceChange);
    }
};

// Runs the test object's slots in order, between the initTestCase/cleanup hooks, inside a
// QApplication.
QTEST_MAIN(NormalWindowTest)
#include "tst_normalwindow.moc"
