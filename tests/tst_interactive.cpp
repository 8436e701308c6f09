// The companions on their own: which records each consumes, the button's click, the line
// edit's editing keys, the slider's value formula and gesture, the drag distances, and
// the lifecycle log lines.
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveLineEdit.h"
#include "InteractiveScrollableWidget.h"
#include "InteractiveSlider.h"
#include "OverlaySdkWrapper.h"

#include "LogCapture.h"
#include "host/Logger.h"
#include "host/PathHelper.h"
#include "ovlsdk/OvlCoreControl.h"
#include "platform/WinApi.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>

using namespace ZynOverlay;

// Registering the enum lets data rows carry record types through QVariant for QFETCH; the QList
// form serves the gesture-rate rows, which list several records per row.
Q_DECLARE_METATYPE(InteractiveMouseEventType)
Q_DECLARE_METATYPE(QList<InteractiveMouseEventType>)

namespace {

// Builds one mouse record with only the fields the companions read. Both points default to the
// origin and the wheel delta to zero, so callers pass only what a case needs.
InteractiveMouseEvent record(InteractiveMouseEventType type, QPoint local = QPoint(), QPoint global = QPoint(),
                             int wheelDelta = 0)
{
    InteractiveMouseEvent event;
    event.type = type;
    event.localPos = local;
    event.globalPos = global;
    event.wheelDelta = wheelDelta;
    return event;
}

using Factory = std::function<BaseInteractiveWidget*(QWidget* window)>;

} // namespace

// Registering Factory lets each data row carry a constructor instead of a widget. Every test
// function then builds a fresh companion inside its own local window, so no state carries from one
// row to the next.
Q_DECLARE_METATYPE(Factory)

namespace {

// Prints a pointer as a plain decimal integer. The expected log lines below are built with it, so
// they match only if the logger prints pointers the same way.
QString address(const void* p)
{
    return QString::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(p)));
}

// Key script tokens: one character is its WM_CHAR; the rest name a message and wParam.
InteractiveKeyEvent keyFromToken(const QString& token)
{
    // Named tokens are for messages and wParams that a single typed character cannot express:
    // key-downs, control characters sent as WM_CHAR, lone surrogate halves and the other key
    // messages the line edit must swallow without editing.
    static const QMap<QString, QPair<UINT, DWORD>> named = {
        {"LEFT", {WM_KEYDOWN, VK_LEFT}},     {"RIGHT", {WM_KEYDOWN, VK_RIGHT}},
        {"HOME", {WM_KEYDOWN, VK_HOME}},     {"END", {WM_KEYDOWN, VK_END}},
        {"BACK", {WM_KEYDOWN, VK_BACK}},     {"DEL", {WM_KEYDOWN, VK_DELETE}},
        {"RETURN", {WM_KEYDOWN, VK_RETURN}}, {"CR", {WM_CHAR, 13}},
        {"CHAR_BACK", {WM_CHAR, 8}},         {"CHAR_TAB", {WM_CHAR, 9}},
        {"CHAR_ESC", {WM_CHAR, 27}},         {"HIGH_SURROGATE", {WM_CHAR, 0xD83D}},
        {"LOW_SURROGATE", {WM_CHAR, 0xDE00}}, {"KEYUP_BACK", {WM_KEYUP, VK_BACK}},
        {"SYSKEY_LEFT", {WM_SYSKEYDOWN, VK_LEFT}}, {"SYSCHAR_X", {WM_SYSCHAR, 'x'}},
        {"UNICHAR_Y", {WM_UNICHAR, 'y'}},    {"DEADCHAR", {WM_DEADCHAR, '^'}},
    };
    InteractiveKeyEvent event;
    // A one-character token becomes a WM_CHAR carrying that character's UTF-16 code unit. Any
    // longer token must be a key in the named map.
    if (token.size() == 1) {
        event.message = WM_CHAR;
        event.wParam = token.at(0).unicode();
    } else {
        // The assert catches a misspelled token only in debug builds. In release, value() falls
        // back to a default pair.
        Q_ASSERT(named.contains(token));
        event.message = named.value(token).first;
        event.wParam = named.value(token).second;
    }
    return event;
}

// The frame rate the loaded SDK runs at: raised while a gesture holds the pointer.
int sdkRate()
{
    // The function-local static resolves the export once per process, on the first call. It loads
    // the same SDK module the wrapper uses, from the app's libs folder.
    static OvlCoreCurrentRateFn currentRate = [] {
        const std::wstring path =
            platformModulePath(ZynFile::ZynPathHelper::getAppMainFolder() + L"/libs/" + nsOverlaySDK::kModuleName);
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
        return module ? reinterpret_cast<OvlCoreCurrentRateFn>(GetProcAddress(module, nsOverlaySDK::kExportCurrentRate))
                      : nullptr;
    }();
    // -1 when the module or its export cannot be found. Rate comparisons then fail plainly rather
    // than calling through a null pointer.
    return currentRate ? currentRate() : -1;
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
class InteractiveTest : public QObject {
    Q_OBJECT

private slots:
    void recordsConsumed_data();
    void recordsConsumed();
    void buttonClicksOnPress_data();
    void buttonClicksOnPress();
    void lineEditEditing_data();
    void lineEditEditing();
    void lineEditTextSetter();
    void sliderValueFromReleasePoint_data();
    void sliderValueFromReleasePoint();
    void sliderGesture();
    void dragDistancesWhileTheWindowMoves();
    void dragGestureEnds();
    void gesturesRaiseTheSdkRate_data();
    void gesturesRaiseTheSdkRate();
    void lifecycleLogLines_data();
    void lifecycleLogLines();
};

void InteractiveTest::recordsConsumed_data()
{
    // One row per companion kind and record type: 8 kinds times 5 types gives 40 rows, each
    // stating whether handleMouseEvent reports the record as consumed.
    QTest::addColumn<Factory>("factory");
    QTest::addColumn<InteractiveMouseEventType>("type");
    QTest::addColumn<bool>("consumed");

    const QList<QPair<const char*, Factory>> kinds = {
        {"base", [](QWidget* w) { return new BaseInteractiveWidget(new QWidget(w), w); }},
        {"button", [](QWidget* w) { return new InteractiveButton(new QPushButton(w), w); }},
        {"disabled button",
         [](QWidget* w) {
             auto* target = new QPushButton(w);
             target->setEnabled(false);
             return new InteractiveButton(target, w);
         }},
        {"line edit", [](QWidget* w) { return new InteractiveLineEdit(new QLineEdit(w), w); }},
        {"idle slider", [](QWidget* w) { return new InteractiveSlider(new QSlider(Qt::Horizontal, w), w); }},
        {"scroll area", [](QWidget* w) { return new InteractiveScrollableWidget(new QWidget(w), w); }},
        {"idle drag area", [](QWidget* w) { return new InteractiveDragWidget(new QWidget(w), w); }},
        {"disabled drag area", [](QWidget* w) { return new InteractiveDragWidget(new QWidget(w), w, true); }},
    };
    // Press, Release, Move, Wheel, Leave
    const QMap<QString, QVector<bool>> expected = {
        {"base", {false, false, false, false, false}},
        {"button", {true, true, true, false, false}},
        {"disabled button", {false, true, true, false, false}},
        {"line edit", {true, true, true, false, false}},
        {"idle slider", {true, true, true, false, false}},
        {"scroll area", {true, true, true, true, false}},
        {"idle drag area", {true, true, false, false, false}},
        {"disabled drag area", {false, false, false, false, false}},
    };
    // Both typeNames and each expected vector are indexed by the enum's value. This relies on
    // Press through Leave being 0 to 4 in the order listed.
    const char* typeNames[] = {"press", "release", "move", "wheel", "leave"};
    for (const auto& kind : kinds) {
        // The loop covers every value from Press to Leave, so each kind is probed with all five
        // record types.
        for (int type = Press; type <= Leave; ++type) {
            QTest::addRow("%s %s", kind.first, typeNames[type])
                << kind.second << static_cast<InteractiveMouseEventType>(type)
                << expected.value(kind.first).at(type);
        }
    }
}

void InteractiveTest::recordsConsumed()
{
    QFETCH(Factory, factory);
    QFETCH(InteractiveMouseEventType, type);
    QFETCH(bool, consumed);
    QWidget window;
    BaseInteractiveWidget* companion = factory(&window);
    // Both points sit at (5, 5), inside any target, and the wheel delta is 120, so the wheel
    // record is a real scroll step. Only the returned consumed flag is compared.
    QCOMPARE(companion->handleMouseEvent(record(type, QPoint(5, 5), QPoint(5, 5), 120)), consumed);
}

void InteractiveTest::buttonClicksOnPress_data()
{
    // clicks holds the target's checked state expected after each full press-move-release cycle.
    // For a checkable button it toggles true, false, true; a plain button stays false throughout.
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QVector<bool>>("clicks");
    QTest::newRow("checkable toggles") << true << QVector<bool>{true, false, true};
    QTest::newRow("plain button reports false") << false << QVector<bool>{false, false, false};
}

void InteractiveTest::buttonClicksOnPress()
{
    QFETCH(bool, checkable);
    QFETCH(QVector<bool>, clicks);
    QWidget window;
    auto* target = new QPushButton(&window);
    target->setCheckable(checkable);
    InteractiveButton button(target, &window);
    QVector<bool> reported;
    QVector<bool> stateAtEmission;
    // The receiver records both the signal's argument and the target's checked state at the moment
    // of emission. This is what lets the test see the order of signal and state change.
    connect(&button, &InteractiveButton::buttonClicked, [&](bool isChecked) {
        reported << isChecked;
        stateAtEmission << target->isChecked();
    });

    for (int i = 0; i < clicks.size(); ++i) {
        // Every record of the cycle must be consumed, Move included, before the state is checked
        // after the release.
        QVERIFY(button.handleMouseEvent(record(Press)));
        QVERIFY(button.handleMouseEvent(record(Move)));
        QVERIFY(button.handleMouseEvent(record(Release)));
        QCOMPARE(target->isChecked(), clicks[i]);
    }
    QCOMPARE(reported, clicks);
    // The signal comes before the state changes: receivers see old and new side by side.
    for (int i = 0; i < clicks.size(); ++i)
        QCOMPARE(stateAtEmission[i], checkable ? !clicks[i] : false);
}

void InteractiveTest::lineEditEditing_data()
{
    // keys are script tokens decoded by keyFromToken; text and cursor are the expected final
    // content and index; enters counts enterKeyPressed emissions.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("enters");

    // Trace: a, b gives "ab" with the cursor at 2; LEFT moves it to 1; c is inserted at 1, giving
    // "acb" with the cursor at 2.
    QTest::newRow("insert at the index") << QStringList{"a", "b", "LEFT", "c"} << "acb" << 2 << 0;
    QTest::newRow("home then delete") << QStringList{"a", "b", "LEFT", "c", "HOME", "DEL"} << "cb" << 0 << 0;
    QTest::newRow("backspace in the middle") << QStringList{"a", "b", "c", "LEFT", "BACK"} << "ac" << 1 << 0;
    QTest::newRow("backspace at the start") << QStringList{"a", "HOME", "BACK"} << "a" << 0 << 0;
    QTest::newRow("delete at the end") << QStringList{"a", "b", "DEL"} << "ab" << 2 << 0;
    // The cursor is clamped at both ends. LEFT on empty text stays at 0; after "ab", HOME gives 0,
    // LEFT stays 0, three RIGHTs give 1, 2, 2, END gives 2, and the final LEFT gives 1.
    QTest::newRow("index stays within the text")
        << QStringList{"LEFT", "a", "b", "HOME", "LEFT", "RIGHT", "RIGHT", "RIGHT", "END", "LEFT"} << "ab" << 1 << 0;
    // A typed carriage return (WM_CHAR 13) emits enterKeyPressed each time and inserts nothing,
    // whereas the VK_RETURN key-down in the next row emits nothing.
    QTest::newRow("typed carriage return") << QStringList{"a", "CR", "CR"} << "a" << 1 << 2;
    QTest::newRow("enter key-down alone") << QStringList{"a", "RETURN"} << "a" << 1 << 0;
    // Control characters arriving as WM_CHAR are dropped, so a WM_CHAR backspace does not delete
    // the way the VK_BACK key-down does.
    QTest::newRow("control characters typed")
        << QStringList{"a", "b", "CHAR_BACK", "CHAR_TAB", "CHAR_ESC"} << "ab" << 2 << 0;
    QTest::newRow("surrogate halves") << QStringList{"a", "HIGH_SURROGATE", "LOW_SURROGATE"} << "a" << 1 << 0;
    QTest::newRow("other key messages")
        << QStringList{"a", "KEYUP_BACK", "SYSKEY_LEFT", "SYSCHAR_X", "UNICHAR_Y", "DEADCHAR"} << "a" << 1 << 0;
    QTest::newRow("accented and CJK characters") << QStringList{QString(QChar(0xE9)), QString(QChar(0x4E2D)), " "}
                                               << QString("\u00E9\u4E2D ") << 3 << 0;
}

void InteractiveTest::lineEditEditing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, enters);
    QWidget window;
    auto* target = new QLineEdit(&window);
    target->setText("shown before");  // replaced at the first edit, never read
    InteractiveLineEdit edit(target, &window);
    QSignalSpy entered(&edit, &InteractiveLineEdit::enterKeyPressed);

    // Every token must be reported as handled, including those that change nothing. The token is
    // printed if one is not.
    for (const QString& key : keys)
        QVERIFY2(edit.handleKeyEvent(keyFromToken(key)), qPrintable(key));

    // The expected state is read from the companion's own text and cursor, and then from the
    // target widget when a text is expected.
    QCOMPARE(edit.getText(), text);
    QCOMPARE(edit.getCursorPosition(), cursor);
    QCOMPARE(entered.count(), enters);
    if (!text.isEmpty())
        QCOMPARE(target->text(), text);
}

void InteractiveTest::lineEditTextSetter()
{
    QWidget window;
    auto* target = new QLineEdit(&window);
    InteractiveLineEdit edit(target, &window);
    // setText places the cursor at the end: "room 7" has 6 characters, so the next typed "!" is
    // appended, giving "room 7!".
    edit.setText("room 7");
    QCOMPARE(target->text(), QString("room 7"));
    QCOMPARE(edit.getCursorPosition(), 6);
    edit.handleKeyEvent(keyFromToken("!"));
    QCOMPARE(edit.getText(), QString("room 7!"));

    // The same text as shown leaves the target alone (its own cursor included).
    target->setCursorPosition(2);
    edit.setText("room 7!");
    QCOMPARE(target->cursorPosition(), 2);

    // An empty text clears the target and puts the cursor back at 0.
    edit.setText(QString());
    QCOMPARE(target->text(), QString());
    QCOMPARE(edit.getCursorPosition(), 0);
}

void InteractiveTest::sliderValueFromReleasePoint_data()
{
    // The slider sits at sliderX inside a group at groupX, so its left edge in window coordinates
    // is groupX + sliderX. The expected value scales the release point's offset from that edge
    // across width onto the range.
    QTest::addColumn<int>("groupX");
    QTest::addColumn<int>("sliderX");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("releaseX");
    QTest::addColumn<int>("value");

    // Halfway: the left edge is at 0 + 20 = 20, and release x 70 gives an offset of 50, so 50 *
    // 100 / 100 = 50.
    QTest::newRow("halfway") << 0 << 20 << 100 << 0 << 100 << 70 << 50;
    // An offset of -10 (left of the slider) and one of 180 (past its right end) are clamped to the
    // range's ends, 0 and 100.
    QTest::newRow("left of the slider") << 0 << 20 << 100 << 0 << 100 << 10 << 0;
    QTest::newRow("right of the slider") << 0 << 20 << 100 << 0 << 100 << 200 << 100;
    // Width 3 and offset 1 give 1 * 100 / 3 = 33.3, which is truncated to 33.
    QTest::newRow("truncated toward zero") << 0 << 0 << 3 << 0 << 100 << 1 << 33;
    // The group's 50 plus the slider's 20 puts the left edge at 70, so release x 120 is again an
    // offset of 50 and gives 50.
    QTest::newRow("nested in a group off the window's edge") << 50 << 20 << 100 << 0 << 100 << 120 << 50;
    // Offset 10 scaled without adding the minimum comes out below 20, and QSlider clamps any value
    // into its range, so the result is 20.
    QTest::newRow("minimum is left out, Qt clamps") << 0 << 0 << 100 << 20 << 100 << 10 << 20;
    // A zero-width slider must still give value 0 and emit exactly one signal.
    QTest::newRow("zero width") << 0 << 20 << 0 << 0 << 100 << 50 << 0;
}

void InteractiveTest::sliderValueFromReleasePoint()
{
    QFETCH(int, groupX);
    QFETCH(int, sliderX);
    QFETCH(int, width);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, releaseX);
    QFETCH(int, value);
    QWidget window;
    // The group is placed at y 10 with height 40, so release y 15 falls inside it and inside the
    // slider's 20-pixel height.
    window.resize(400, 100);
    auto* group = new QWidget(&window);
    group->setGeometry(groupX, 10, 300, 40);
    auto* target = new QSlider(Qt::Horizontal, group);
    target->setGeometry(sliderX, 0, width, 20);
    target->setRange(minimum, maximum);
    InteractiveSlider slider(target, &window);
    QSignalSpy changed(&slider, &InteractiveSlider::valueChanged);

    // A bare Release with no Press before it is consumed, sets the value and emits valueChanged
    // once.
    QVERIFY(slider.handleMouseEvent(record(Release, QPoint(releaseX, 15))));

    QCOMPARE(target->value(), value);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), value);
}

void InteractiveTest::sliderGesture()
{
    QWidget window;
    auto* target = new QSlider(Qt::Horizontal, &window);
    // Width 100 and range 0 to 100 make each x coordinate equal the value it produces, so the
    // expected values below read straight from the points.
    target->setGeometry(0, 0, 100, 20);
    target->setRange(0, 100);
    target->setValue(10);
    InteractiveSlider slider(target, &window);
    QSignalSpy changed(&slider, &InteractiveSlider::valueChanged);

    QVERIFY(!slider.handleMouseEvent(record(Leave)));  // idle: not consumed
    slider.handleMouseEvent(record(Move, QPoint(90, 5)));
    QCOMPARE(target->value(), 10);  // moves without a press do nothing
    slider.handleMouseEvent(record(Press, QPoint(80, 5)));
    QCOMPARE(target->value(), 10);  // the press alone does not move the handle
    slider.handleMouseEvent(record(Move, QPoint(30, 5)));
    QCOMPARE(target->value(), 30);
    slider.handleMouseEvent(record(Move, QPoint(60, 5)));
    QCOMPARE(target->value(), 60);
    // Moves during the gesture update the handle but emit nothing. valueChanged fires only at the
    // release, carrying the release point's value, 75.
    QCOMPARE(changed.count(), 0);
    slider.handleMouseEvent(record(Release, QPoint(75, 5)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 75);

    // A pointer leaving the game mid-gesture ends it where the last move put the handle.
    slider.handleMouseEvent(record(Press, QPoint(75, 5)));
    slider.handleMouseEvent(record(Move, QPoint(40, 5)));
    // A Leave mid-gesture is consumed (unlike the idle Leave above) and ends the gesture with no
    // signal. The later Move then leaves the value at 40.
    QVERIFY(slider.handleMouseEvent(record(Leave)));
    QCOMPARE(target->value(), 40);
    slider.handleMouseEvent(record(Move, QPoint(90, 5)));
    QCOMPARE(target->value(), 40);
    QCOMPARE(changed.count(), 1);
}

// The window follows each drag step, so the mapped points barely move; the distances
// come from the SDK's points and stay right.
void InteractiveTest::dragDistancesWhileTheWindowMoves()
{
    QWidget window;
    // The title strip spans 200 by 30 at the top. The mapper subtracts the window's current
    // position, which the dragged handler advances by each distance, imitating a window that
    // follows the drag.
    window.resize(200, 100);
    auto* title = new QWidget(&window);
    title->setGeometry(0, 0, 200, 30);
    auto* dispatcher = new Dispatcher(&window);
    QPoint windowPos(90, 90);
    dispatcher->pointMapper = [&](const QPoint& p) { return p - windowPos; };
    auto* drag = new InteractiveDragWidget(title, &window);
    dispatcher->registerWidget(drag);
    QList<QPoint> distances;
    connect(drag, &InteractiveDragWidget::widgetDragged, [&](QPoint distance) {
        distances << distance;
        windowPos += distance;
    });
    // Each message goes straight to the dispatcher with no window handle and a zero wParam, the
    // coordinates packed into lParam.
    auto send = [&](UINT message, int x, int y) { dispatcher->OnEvent(nullptr, message, 0, MAKELPARAM_XY(x, y)); };

    // Trace: the down at (100, 100) maps to (10, 10), inside the title. The move to (110, 105)
    // gives (10, 5) and the window moves to (100, 95). The up at (112, 105) gives (2, 0) from the
    // SDK points; mapped points would have given (12, 10) - (20, 15) = (-8, -5).
    send(WM_LBUTTONDOWN, 100, 100);
    send(WM_MOUSEMOVE, 110, 105);
    send(WM_LBUTTONUP, 112, 105);

    QCOMPARE(distances, (QList<QPoint>{QPoint(10, 5), QPoint(2, 0)}));
    QCOMPARE(windowPos, QPoint(102, 95));
}

void InteractiveTest::dragGestureEnds()
{
    QWidget window;
    InteractiveDragWidget drag(new QWidget(&window), &window);
    QSignalSpy dragged(&drag, &InteractiveDragWidget::widgetDragged);

    // Drag distances come from the global points, so the local points here are left at the origin.
    QVERIFY(drag.handleMouseEvent(record(Press, QPoint(), QPoint(100, 100))));
    // A second Press while dragging is consumed but does not reset the start. The move is then
    // measured from (100, 100), giving (10, 5) rather than a jump from (500, 500).
    QVERIFY(drag.handleMouseEvent(record(Press, QPoint(), QPoint(500, 500))));  // ignored while dragging
    QVERIFY(drag.handleMouseEvent(record(Move, QPoint(), QPoint(110, 105))));
    // Leave ends the drag and is consumed, but emits no step of its own, so one signal remains.
    QVERIFY(drag.handleMouseEvent(record(Leave)));
    QCOMPARE(dragged.count(), 1);
    QCOMPARE(dragged.first().first().toPoint(), QPoint(10, 5));

    // Ended: moves and leaves fall through, a stray release is swallowed without a step.
    QVERIFY(!drag.handleMouseEvent(record(Move, QPoint(), QPoint(120, 120))));
    QVERIFY(!drag.handleMouseEvent(record(Leave)));
    // Only the release is still consumed after the end, and it produces no distance.
    QVERIFY(drag.handleMouseEvent(record(Release, QPoint(), QPoint(130, 130))));
    QCOMPARE(dragged.count(), 1);
}

void InteractiveTest::gesturesRaiseTheSdkRate_data()
{
    QTest::addColumn<Factory>("factory");
    QTest::addColumn<QList<InteractiveMouseEventType>>("records");
    // rates holds the SDK rate read after each record: 30 while a slider or drag gesture holds the
    // pointer, 10 otherwise.
    QTest::addColumn<QList<int>>("rates");

    const Factory slider = [](QWidget* w) { return new InteractiveSlider(new QSlider(Qt::Horizontal, w), w); };
    const Factory drag = [](QWidget* w) { return new InteractiveDragWidget(new QWidget(w), w); };
    QTest::newRow("slider press, move, release")
        << slider << QList<InteractiveMouseEventType>{Press, Move, Release} << QList<int>{30, 30, 10};
    QTest::newRow("slider left behind by the pointer")
        << slider << QList<InteractiveMouseEventType>{Press, Leave, Move} << QList<int>{30, 10, 10};
    // A release that never had a press does not raise the rate, even though the slider consumes
    // it.
    QTest::newRow("slider release without press") << slider << QList<InteractiveMouseEventType>{Release}
                                                  << QList<int>{10};
    QTest::newRow("drag with a second press")
        << drag << QList<InteractiveMouseEventType>{Press, Press, Move, Release} << QList<int>{30, 30, 30, 10};
    QTest::newRow("drag left behind by the pointer")
        << drag << QList<InteractiveMouseEventType>{Press, Leave, Release} << QList<int>{30, 10, 10};
    // A disabled drag area consumes nothing, and a button never starts a gesture, so both stay at
    // 10 throughout.
    QTest::newRow("disabled drag")
        << Factory([](QWidget* w) { return new InteractiveDragWidget(new QWidget(w), w, true); })
        << QList<InteractiveMouseEventType>{Press, Move} << QList<int>{10, 10};
    QTest::newRow("button") << Factory([](QWidget* w) { return new InteractiveButton(new QPushButton(w), w); })
                            << QList<InteractiveMouseEventType>{Press, Move, Release} << QList<int>{10, 10, 10};
}

// Through the real SDK the plugin loads: the rate is raised for the gesture and lowered
// at its end, whichever way it ends.
void InteractiveTest::gesturesRaiseTheSdkRate()
{
    QFETCH(Factory, factory);
    QFETCH(QList<InteractiveMouseEventType>, records);
    QFETCH(QList<int>, rates);
    // The wrapper is a process-wide singleton, so the SDK is initialised per row and torn down by
    // the guard. QCOMPARE returns early on failure, and the guard still runs then.
    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    QVERIFY(wrapper->initSdk());
    const auto uninit = qScopeGuard([&] { wrapper->uninitSdk(); });  // a failed row must not leak its rate
    // Each row must start at the idle rate of 10, which also shows the previous row's teardown
    // restored it.
    QCOMPARE(sdkRate(), 10);
    QWidget window;
    BaseInteractiveWidget* companion = factory(&window);

    QList<int> seen;
    for (InteractiveMouseEventType type : records) {
        // Every record uses (5, 5) for both points; only the sequence of types matters to the
        // rate.
        companion->handleMouseEvent(record(type, QPoint(5, 5), QPoint(5, 5)));
        seen << sdkRate();
    }
    QCOMPARE(seen, rates);
}

void InteractiveTest::lifecycleLogLines_data()
{
    QTest::addColumn<Factory>("factory");
    // An empty destroyedEvent means the companion writes no destruction line, as in the base row.
    QTest::addColumn<QString>("destroyedEvent");
    QTest::newRow("button") << Factory([](QWidget* w) { return new InteractiveButton(new QPushButton(w), w); })
                            << "interactive_btn_destroyed";
    QTest::newRow("line edit") << Factory([](QWidget* w) { return new InteractiveLineEdit(new QLineEdit(w), w); })
                               << "interactive_line_edit_destroyed";
    QTest::newRow("slider")
        << Factory([](QWidget* w) { return new InteractiveSlider(new QSlider(w), w); }) << "interactive_slider_destroyed";
    QTest::newRow("scroll area")
        << Factory([](QWidget* w) { return new InteractiveScrollableWidget(new QWidget(w), w); })
        << "interactive_scroll_area_destroyed";
    QTest::newRow("drag area")
        << Factory([](QWidget* w) { return new InteractiveDragWidget(new QWidget(w), w); })
        << "interactive_drag_widget_destroyed";
    QTest::newRow("base") << Factory([](QWidget* w) { return new BaseInteractiveWidget(new QWidget(w), w); })
                          << QString();
}

void InteractiveTest::lifecycleLogLines()
{
    QFETCH(Factory, factory);
    QFETCH(QString, destroyedEvent);
    QWidget window;
    ZynTest::LogCapture log;
    BaseInteractiveWidget* companion = factory(&window);
    // The address is taken before the delete, since it is needed afterwards to build the
    // destruction line.
    const QString p = address(companion);
    delete companion;

    // The creation line names the companion and the window it was made with. Exactly these lines
    // are expected, in this order, with nothing else logged between creation and deletion.
    QStringList expected{QString("1 create_interactive_widget|p=%1, par=%2").arg(p, address(&window))};
    if (!destroyedEvent.isEmpty())
        expected << QString("1 %1|p=%2").arg(destroyedEvent, p);
    QCOMPARE(log.eventsWithLevel(), expected);

    // A dispatcher logs its own destruction, which must then be the last captured line.
    auto* dispatcher = new Dispatcher(&window);
    delete dispatcher;
    QCOMPARE(log.eventsWithLevel().last(), QString("1 dispatcher_destroyed"));
}

// QTEST_MAIN supplies the application object the widgets need. The moc include is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(InteractiveTest)
#include "tst_interactive.moc"
