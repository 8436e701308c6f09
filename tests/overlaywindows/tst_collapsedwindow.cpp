// The collapsed overlay window on its own, operated through window messages into its
// dispatcher: room label, speaking line, room search, password page, title buttons.
#include "OverlayTestKit.h"

#include "CollapsedOverlayWindow.h"
#include "Dispatcher.h"
#include "OverlaySdkWrapper.h"

#include "host/HostContract.h"
#include "host/UiBase.h"
#include "platform/WinTypes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace ZynOverlay;
using namespace OverlayTest;

// Each test builds a fresh window in init() and deletes it in cleanup(), while the FakeHost made
// in initTestCase stays for the whole run.
class CollapsedWindowTest : public QObject {
    Q_OBJECT

private:
    template <class T>
    T* child(const char* name) const
    {
        // findChild searches the whole widget tree by objectName; Q_ASSERT only stops debug
        // builds, so a renamed child would be dereferenced as null in a release build.
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }
    QString roomLabel() const { return child<AutoElideLabel>("messageLabel")->elidableText(); }
    QString speakingLine() const { return child<AutoElideLabel>("speakingMemberLabel")->elidableText(); }
    int page() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    Dispatcher* input() const { return window->inputDispatcher(); }
    void clickChild(const char* name) { click(input(), window, child<QWidget>(name)); }

    std::unique_ptr<FakeHost> host;
    CollapsedOverlayWindow* window = nullptr;

private slots:
    // Created once, since releasing its registrations would let the registry load the real
    // modules.
    void initTestCase() { host.reset(new FakeHost); }

    void init()
    {
        host->reset();
        window = new CollapsedOverlayWindow();
        // The window is shown before initUi() runs; the tests are written against that order.
        window->show();
        window->initUi();
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    void roomLabelShowsNameAndCount_data()
    {
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<int>("memberCount");
        QTest::addColumn<QString>("expected");
        // A blank name is sent after three members were added, and the hot-key text appears with
        // no count.
        QTest::newRow("no room shows the hot key") << "" << 3 << "Left Ctrl + Tab";
        QTest::newRow("room with three") << "Lobby" << 3 << "Lobby(3)";
        QTest::newRow("empty room") << "Lobby" << 0 << "Lobby(0)";
        // A placeholder inside the name must not pick up the count.
        QTest::newRow("placeholders in the name") << "50%2 off%1" << 2 << "50%2 off%1(2)";
        QTest::newRow("utf-8 name") << QString::fromUtf8("Zürich ☕") << 1 << QString::fromUtf8("Zürich ☕(1)");
    }

    void roomLabelShowsNameAndCount()
    {
        QFETCH(QString, roomName);
        QFETCH(int, memberCount);
        QFETCH(QString, expected);
        // Members get ids 100, 101, … and all are added before the name is set.
        for (int i = 0; i < memberCount; ++i)
            window->addOrUpdateMember(100 + i, "member");
        window->setRoomName(roomName.toStdString());
        QCOMPARE(roomLabel(), expected);
    }

    void roomLabelCountFollowsMembers()
    {
        window->setRoomName("Lobby");
        window->addOrUpdateMember(1, "Alice");
        window->addOrUpdateMember(2, "Bob");
        window->addOrUpdateMember(2, "Bobby");  // a rename is no new member
        QCOMPARE(roomLabel(), QString("Lobby(2)"));
        // Removing an id that was never added leaves the count unchanged.
        window->removeMember(99);
        QCOMPARE(roomLabel(), QString("Lobby(2)"));
        window->removeMember(1);
        QCOMPARE(roomLabel(), QString("Lobby(1)"));
        // Clearing leaves the label until its next refresh.
        window->clearMembers();
        QCOMPARE(roomLabel(), QString("Lobby(1)"));
        // The slot is invoked by name with no arguments; QVERIFY fails if no such invokable
        // overload exists. After clearMembers() this refresh shows the hot-key text.
        QVERIFY(QMetaObject::invokeMethod(window, "setRoomName"));
        QCOMPARE(roomLabel(), QString("Left Ctrl + Tab"));
    }

    void speakingLineListsLatestFirst_data()
    {
        // Each entry is "member id:status", entries separated by single spaces; 2 starts speaking,
        // 0 and 1 stop.
        QTest::addColumn<QString>("updates");  // "member:status ..."
        QTest::addColumn<QString>("expected");
        QTest::newRow("latest speaker first") << "1:2 2:2 3:2" << "Cleo; Bob; Alice";
        QTest::newRow("one stops, the others keep their order") << "1:2 2:2 3:2 2:0" << "Cleo; Alice";
        QTest::newRow("status 1 stops too") << "1:2 2:2 1:1" << "Bob";
        QTest::newRow("speaking twice is listed once") << "1:2 1:2" << "Alice";
        QTest::newRow("unknown member changes nothing") << "1:2 99:2" << "Alice";
        QTest::newRow("other status values are ignored") << "1:2 2:5 1:7" << "Alice";
        // Alice (1) starts, member 4 also named Alice starts and adds nothing to the line, then
        // member 4 stops and the shared name goes, although member 1 still speaks.
        QTest::newRow("a shared name shows once and goes with the first to stop") << "1:2 4:2 4:0" << "";
    }

    void speakingLineListsLatestFirst()
    {
        QFETCH(QString, updates);
        QFETCH(QString, expected);
        window->addOrUpdateMember(1, "Alice");
        window->addOrUpdateMember(2, "Bob");
        window->addOrUpdateMember(3, "Cleo");
        // Member 4 shares Alice's name for the shared-name row.
        window->addOrUpdateMember(4, "Alice");
        for (const QString& update : updates.split(' ')) {
            const QStringList parts = update.split(':');
            // The id is parsed as an unsigned 64-bit value, and the status as an unsigned int.
            window->setSpeakingMemberStatus(parts[0].toULongLong(), parts[1].toUInt());
        }
        QCOMPARE(speakingLine(), expected);
    }

    void showSpeakingMemberStartsAnEmptyLine()
    {
        window->addOrUpdateMember(1, "Alice");
        window->setSpeakingMemberStatus(1, HostContract::VoiceStatus::kSpeaking);
        window->showSpeakingMember();
        QCOMPARE(page(), int(CollapsedOverlayWindow::SpeakingPage));
        QCOMPARE(speakingLine(), QString());
        // Showing the speaking page also empties the stored name list, not only the label.
        QVERIFY(window->speakingMemberNames().empty());
    }

    void searchSendsTheTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withEnter");
        // The trailing space checks that the emitted text is untrimmed.
        QTest::newRow("button") << "Lobby 7 " << false;
        QTest::newRow("enter") << "Lobby 7 " << true;
        // An empty field still emits once, with an empty string.
        QTest::newRow("empty field, button") << "" << false;
        QTest::newRow("empty field, enter") << "" << true;
    }

    void searchSendsTheTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, withEnter);
        QSignalSpy search(window, &CollapsedOverlayWindow::searchRoom);
        window->showRoomFindingWidget(true);
        // Clicking the field gives it focus, so the WM_CHAR messages reach it.
        clickChild("roomNameEdit");
        typeText(input(), typed);
        QCOMPARE(child<QLineEdit>("roomNameEdit")->text(), typed);
        if (withEnter)
            pressEnter(input());
        else
            clickChild("joinRoomButton");
        QCOMPARE(search.count(), 1);
        // Untrimmed: what a room key is belongs to the host.
        QCOMPARE(search.at(0).at(0).toString(), typed);
    }

    void joinButtonTextIsTranslated()
    {
        QCOMPARE(child<QPushButton>("joinRoomButton")->text(), QString("Join"));
        QCOMPARE(child<QLineEdit>("roomNameEdit")->placeholderText(), QString("Enter room name"));
        QCOMPARE(child<QLineEdit>("passwordEdit")->placeholderText(), QString("Input password"));
    }

    void passwordPageTakesThePassword()
    {
        QSignalSpy join(window, &CollapsedOverlayWindow::joinCurrentRoom);
        window->showRoomFindingWidget(true);
        clickChild("roomNameEdit");
        typeText(input(), "Vault");

        window->showRoomPasswordWidget();
        QCOMPARE(page(), int(CollapsedOverlayWindow::PasswordPage));
        // Focus is already in the field: the player types at once.
        typeText(input(), "s3cret");
        QLineEdit* field = child<QLineEdit>("passwordEdit");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // displayText() is what Password echo mode shows, so the typed text must not appear in it.
        QVERIFY(!field->displayText().contains("s3cret"));
        pressEnter(input());
        // The click moves the focus to the button: Enter no longer reaches the field.
        clickChild("applyPasswordButton");
        pressEnter(input());
        // Enter in the field and the apply click each emit once; the Enter after the click reaches
        // the button and emits nothing, giving two in all.
        QCOMPARE(join.count(), 2);
        QCOMPARE(join.at(0).at(0).toString(), QString("s3cret"));
        QCOMPARE(join.at(1).at(0).toString(), QString("s3cret"));

        // Reopened, the page starts empty.
        window->showRoomPasswordWidget();
        QCOMPARE(field->text(), QString());
        // After reopening, Enter reaches the field again and emits the empty password as the third
        // emission.
        pressEnter(input());
        QCOMPARE(join.at(2).at(0).toString(), QString());

        // Cancel goes back to the search, which kept its text.
        clickChild("cancelPasswordButton");
        QCOMPARE(page(), int(CollapsedOverlayWindow::RoomSearchPage));
        QCOMPARE(child<QLineEdit>("roomNameEdit")->text(), QString("Vault"));
        // showRoomFindingWidget(true) empties the search field that Cancel left filled.
        window->showRoomFindingWidget(true);
        QCOMPARE(child<QLineEdit>("roomNameEdit")->text(), QString());
    }

    void speakingPageTakesNoInput()
    {
        QSignalSpy search(window, &CollapsedOverlayWindow::searchRoom);
        QSignalSpy join(window, &CollapsedOverlayWindow::joinCurrentRoom);
        // The password page is opened first so that a focused field exists before the speaking
        // page takes over.
        window->showRoomPasswordWidget();
        window->showSpeakingMember();
        // Wherever the player clicks on the page, and whatever is typed after.
        QWidget* stack = child<QWidget>("stackedWidget");
        // The stack's rectangle in window coordinates; clicks fall on a 6-pixel grid across all of
        // it.
        const QRect area(stack->mapTo(window, QPoint()), stack->size());
        for (int x = area.left(); x <= area.right(); x += 6) {
            for (int y = area.top(); y <= area.bottom(); y += 6)
                clickAt(input(), QPoint(x, y));
        }
        typeText(input(), "abc");
        pressEnter(input());
        QCOMPARE(search.count(), 0);
        QCOMPARE(join.count(), 0);
        QCOMPARE(child<QLineEdit>("roomNameEdit")->text(), QString());
        QCOMPARE(child<QLineEdit>("passwordEdit")->text(), QString());
    }

    void titleButtonsReport_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("signal");
        QTest::newRow("expand") << "expandButton" << "collapsedWindowExpanded";
        QTest::newRow("close") << "closeButton" << "windowClosed";
        QTest::newRow("exit") << "exitButton" << "exitRoom";
    }

    void titleButtonsReport()
    {
        QFETCH(QString, button);
        QFETCH(QString, signal);
        QSignalSpy expanded(window, &CollapsedOverlayWindow::collapsedWindowExpanded);
        QSignalSpy closed(window, &CollapsedOverlayWindow::windowClosed);
        QSignalSpy exited(window, &CollapsedOverlayWindow::exitRoom);
        QSignalSpy locked(window, &CollapsedOverlayWindow::lockOrUnlockCurrentRoom);
        // Object names are Latin-1, so the row's button name converts directly.
        clickChild(button.toLatin1().constData());
        // All four spies are checked, so a button that emitted a second signal would fail too.
        QCOMPARE(expanded.count(), signal == "collapsedWindowExpanded" ? 1 : 0);
        QCOMPARE(closed.count(), signal == "windowClosed" ? 1 : 0);
        QCOMPARE(exited.count(), signal == "exitRoom" ? 1 : 0);
        QCOMPARE(locked.count(), 0);
    }

    void lockButtonActsOnlyWhenShown()
    {
        QSignalSpy locked(window, &CollapsedOverlayWindow::lockOrUnlockCurrentRoom);
        QPushButton* lock = child<QPushButton>("lockButton");
        QVERIFY(lock->isHidden());
        // Clicking the centre of a hidden button must not emit.
        clickChild("lockButton");
        QCOMPARE(locked.count(), 0);

        window->showOrHideLockButton(true);
        QVERIFY(lock->isVisible());
        clickChild("lockButton");
        QCOMPARE(locked.count(), 1);

        // The second argument selects the locked style; an empty password with false gives the
        // unlocked one.
        window->updatePassword("pw", true);
        QCOMPARE(lock->styleSheet(), getStyleString("voice_overlay_lock_btn_locked_style"));
        window->updatePassword("", false);
        QCOMPARE(lock->styleSheet(), getStyleString("voice_overlay_lock_btn_unlocked_style"));

        window->showOrHideLockButton(false);
        clickChild("lockButton");
        QCOMPARE(locked.count(), 1);
    }

    void lineEditStyleFollowsFocus()
    {
        QLineEdit* field = child<QLineEdit>("roomNameEdit");
        window->showRoomFindingWidget(false);
        clickChild("roomNameEdit");
        QCOMPARE(field->styleSheet(), getStyleString("overlay_line_edit_focused"));
        // Clicking the button takes focus from the field, which switches it to the unfocused
        // style.
        clickChild("joinRoomButton");
        QCOMPARE(field->styleSheet(), getStyleString("overlay_line_edit_non_focused"));
        window->showRoomPasswordWidget();
        QCOMPARE(child<QLineEdit>("passwordEdit")->styleSheet(), getStyleString("overlay_line_edit_focused"));
    }

    void draggingTheTitleMovesTheOverlay()
    {
        boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
        const QPoint before = wrapper->itemPosition();
        // The label's centre is used as the grip on the title area.
        const QPoint grip = centerOf(child<QWidget>("messageLabel"), window);
        drag(input(), grip, grip + QPoint(40, 20));
        const QPoint moved = wrapper->itemPosition() - before;
        // Each step is rounded to even coordinates by the wrapper.
        QVERIFY2(qAbs(moved.x() - 40) <= 2 && qAbs(moved.y() - 20) <= 2,
                 qPrintable(QString("moved by %1,%2").arg(moved.x()).arg(moved.y())));
    }

    void destructionIsLogged()
    {
        // The capture must exist before the delete so the destruction line is recorded.
        LogCapture log;
        delete window;
        // Nulling the pointer makes cleanup()'s delete a no-op.
        window = nullptr;
        QCOMPARE(log.count("1 VoiceOverlay collapsed_win_destoryed"), 1);
    }
};

// QTEST_MAIN supplies main() and the application object that the widgets and posted events need.
QTEST_MAIN(CollapsedWindowTest)
#include "tst_collapsedwindow.moc"
