// Routing of game window messages through Dispatcher::OnEvent to companions of a real
// window: layers, capture, focus, keys, registration and the SDK-thread hand-off.
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveLineEdit.h"
#include "InteractiveScrollableWidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using namespace ZynOverlay;

namespace {

// The SDK's points are offset from the window's so that a mix-up of the two shows.
const QPoint kWindowOrigin(40, 30);

// Each mouse event type gets its own bit, so masks for several types can be ORed together and
// tested with a single &. The enum value must be below 32, or the shift is undefined.
uint32_t bit(InteractiveMouseEventType type)
{
    return 1u << type;
}

// Covers all five mouse event types a companion can be offered. A recorder built with this mask
// consumes every mouse event, so routing stops at the first recorder that is hit.
const uint32_t kConsumeAll = bit(Press) | bit(Release) | bit(Move) | bit(Wheel) | bit(Leave);

// A companion that records what it is offered and consumes the record types it is told.
class RecordingWidget : public BaseInteractiveWidget {
public:
    // Tests pass a narrower mask, such as bit(Press) or bit(Release), to make the recorder decline
    // the other types. The dispatcher must then offer a declined event to the next candidate.
    RecordingWidget(QWidget* target, QWidget* window, uint32_t consumed = kConsumeAll)
        : BaseInteractiveWidget(target, window), consumed(consumed)
    {
    }

    // Every offered event is recorded before the consume decision, so tests can see declined
    // offers as well as consumed ones. onMouse runs between recording and returning, which lets a
    // test change registrations while the dispatcher is still routing.
    bool handleMouseEvent(const InteractiveMouseEvent& event) override
    {
        records.append(event);
        if (onMouse)
            onMouse(event);
        return (consumed & bit(event.type)) != 0;
    }
    // Keys are always recorded and always consumed. There is no mask for them.
    bool handleKeyEvent(const InteractiveKeyEvent& event) override
    {
        keys.append(event);
        return true;
    }
    // Holds one entry per focus notification, in call order. Tests compare it with lists such as
    // {true, false} to catch both missing and duplicate notifications.
    void handleFocusChange(bool focused) override { focusChanges.append(focused); }

    // Keeps only the types of the recorded events, so a whole gesture can be compared with one
    // list literal.
    QList<InteractiveMouseEventType> types() const
    {
        QList<InteractiveMouseEventType> result;
        for (const InteractiveMouseEvent& record : records)
            result.append(record.type);
        return result;
    }

    // Public and mutable, so a test can change what the recorder consumes in the middle of a
    // gesture.
    uint32_t consumed;
    std::function<void(const InteractiveMouseEvent&)> onMouse;
    QVector<InteractiveMouseEvent> records;
    QVector<InteractiveKeyEvent> keys;
    QVector<bool> focusChanges;
};

// A 300x200 window whose dispatcher maps SDK points by the window's place on the surface.
struct Window {
    // pointMapper undoes the offset that send() adds. A local point (20, 15) goes out as SDK point
    // (60, 45) and maps back to (20, 15). This lets a test catch a handler that is given SDK
    // points where window points are expected.
    Window() : window(new QWidget)
    {
        window->resize(300, 200);
        dispatcher = new Dispatcher(window.get());
        dispatcher->pointMapper = [](const QPoint& p) { return p - kWindowOrigin; };
    }

    // The geometry is relative to the parent. A child of a nested area therefore sits at the sum
    // of both offsets in the window, which hitRectangleStaysUntilRefresh relies on.
    QWidget* area(const QRect& geometry, QWidget* parent = nullptr)
    {
        auto* widget = new QWidget(parent ? parent : window.get());
        widget->setGeometry(geometry);
        return widget;
    }

    // Registration happens as soon as the recorder is built. The tests below show that the
    // dispatcher keeps the target's rectangle as it was at registration.
    RecordingWidget* recorder(const QRect& geometry, InteractiveLayer layer = BottomLayer,
                              uint32_t consumed = kConsumeAll)
    {
        auto* widget = new RecordingWidget(area(geometry), window.get(), consumed);
        dispatcher->registerWidget(widget, layer);
        return widget;
    }

    // A message at a point in window coordinates, as the SDK sends it (UI thread: synchronous).
    void send(UINT message, QPoint local = QPoint(), DWORD wParam = 0)
    {
        // The same sum that pointMapper undoes. With no point given, the SDK point is
        // kWindowOrigin itself, which maps back to (0, 0).
        const QPoint sdk = local + kWindowOrigin;
        // A null scene item takes the synchronous path, so every assertion right after send()
        // already sees the routing's result.
        dispatcher->OnEvent(nullptr, message, wParam, MAKELPARAM_XY(sdk.x(), sdk.y()));
    }
    // Press and release at the same point. A consumed press captures the mouse, and the release
    // then ends that capture.
    void click(QPoint local)
    {
        send(WM_LBUTTONDOWN, local);
        send(WM_LBUTTONUP, local);
    }

    // The window owns the target widgets. Destroying the Window at the end of each test frees them
    // along with the window.
    std::unique_ptr<QWidget> window;
    Dispatcher* dispatcher;
};

// Puts the signed delta into the high word of wParam as a 16-bit two's-complement value. For
// example, -120 becomes 0xFF88 and gives 0xFF880000. The low word stays free for key-state flags
// such as MK_CONTROL.
DWORD wheelParam(int delta)
{
    return static_cast<DWORD>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
}

} // namespace

// Each slot builds its own Window and dispatcher, so no focus, capture or registration carries
// over from one test to the next.
class DispatcherTest : public QObject {
    Q_OBJECT

private slots:
    void pressTriesTopLayerFirst_data();
    void pressTriesTopLayerFirst();
    void mouseButtonMessages_data();
    void mouseButtonMessages();
    void captureKeepsTheGestureUntilRelease();
    void leaveDuringCaptureEndsItAndFocuses();
    void leaveWithoutCaptureClearsFocusThenIsOffered();
    void wheelGoesToFocusFirst_data();
    void wheelGoesToFocusFirst();
    void keysReachOnlyTheFocusedLineEdit();
    void setFocusNeedsARegisteredWidget();
    void registrationPerLayer();
    void overlappingWidgetsOfOneLayerInPointerOrder();
    void hitRectangleStaysUntilRefresh();
    void goneCaptureGetsNothingMore_data();
    void goneCaptureGetsNothingMore();
    void handlerChangingThePageMidRouting();
    void mouseDroppedWithoutPointMapper();
    void messagesFromSdkThreadArriveInOrder();
};

void DispatcherTest::pressTriesTopLayerFirst_data()
{
    QTest::addColumn<bool>("buttonEnabled");
    QTest::newRow("enabled button takes the press") << true;
    QTest::newRow("disabled button lets the drag area below take it") << false;
}

// A button in the top layer inside a draggable title area of the bottom layer.
void DispatcherTest::pressTriesTopLayerFirst()
{
    QFETCH(bool, buttonEnabled);
    Window w;
    auto* titleArea = w.area(QRect(0, 0, 300, 40));
    auto* closeButton = new QPushButton(titleArea);
    closeButton->setGeometry(260, 5, 30, 30);
    closeButton->setEnabled(buttonEnabled);
    auto* drag = new InteractiveDragWidget(titleArea, w.window.get());
    auto* button = new InteractiveButton(closeButton, w.window.get());
    w.dispatcher->registerWidget(drag);
    w.dispatcher->registerWidget(button, TopLayer);
    QSignalSpy clicked(button, &InteractiveButton::buttonClicked);
    QSignalSpy dragged(drag, &InteractiveDragWidget::widgetDragged);

    // (270, 15) lies inside the close button (260..290, 5..35) and also inside the title area.
    // Both layers therefore have a candidate here, and layer order decides which one wins.
    w.send(WM_LBUTTONDOWN, QPoint(270, 15));
    w.send(WM_MOUSEMOVE, QPoint(250, 25));
    w.send(WM_LBUTTONUP, QPoint(250, 25));

    // The release at (250, 25) is outside the button, yet an enabled button still counts a click.
    // This works because the capture taken on the press carries the release to it.
    BaseInteractiveWidget* winner = buttonEnabled ? static_cast<BaseInteractiveWidget*>(button) : drag;
    QCOMPARE(clicked.count(), buttonEnabled ? 1 : 0);
    QCOMPARE(dragged.count(), buttonEnabled ? 0 : 2);  // the move and the release
    // The first drag is the move minus the press: (250, 25) - (270, 15) = (-20, 10).
    if (!buttonEnabled)
        QCOMPARE(dragged.first().first().toPoint(), QPoint(-20, 10));
    QCOMPARE(w.dispatcher->interactiveFocus(), winner);
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
}

void DispatcherTest::mouseButtonMessages_data()
{
    QTest::addColumn<UINT>("message");
    QTest::addColumn<int>("clicks");
    // Only the three plain button presses click. Every other row expects no change at all.
    QTest::newRow("left press") << UINT(WM_LBUTTONDOWN) << 1;
    QTest::newRow("right press") << UINT(WM_RBUTTONDOWN) << 1;
    QTest::newRow("middle press") << UINT(WM_MBUTTONDOWN) << 1;
    QTest::newRow("left double-click") << UINT(WM_LBUTTONDBLCLK) << 0;
    QTest::newRow("right double-click") << UINT(WM_RBUTTONDBLCLK) << 0;
    QTest::newRow("middle double-click") << UINT(WM_MBUTTONDBLCLK) << 0;
    QTest::newRow("x button down") << UINT(WM_XBUTTONDOWN) << 0;
    QTest::newRow("x button up") << UINT(WM_XBUTTONUP) << 0;
    QTest::newRow("x button double-click") << UINT(WM_XBUTTONDBLCLK) << 0;
}

// All three buttons click alike; double-clicks and X buttons change nothing, not even focus.
void DispatcherTest::mouseButtonMessages()
{
    QFETCH(UINT, message);
    QFETCH(int, clicks);
    Window w;
    auto* target = new QPushButton(w.window.get());
    target->setGeometry(10, 10, 80, 30);
    auto* button = new InteractiveButton(target, w.window.get());
    w.dispatcher->registerWidget(button);
    // This recorder is focused first, so a press that moves focus to the button shows up here as a
    // trailing false.
    RecordingWidget* other = w.recorder(QRect(200, 10, 50, 50));
    w.dispatcher->setFocus(other);
    QSignalSpy clicked(button, &InteractiveButton::buttonClicked);

    w.send(message, QPoint(20, 20));

    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(w.dispatcher->interactiveFocus(), clicks ? static_cast<BaseInteractiveWidget*>(button) : other);
    // No release is sent, so a consumed press leaves the capture in place.
    QCOMPARE(w.dispatcher->mouseCapture(), clicks ? static_cast<BaseInteractiveWidget*>(button) : nullptr);
    QCOMPARE(other->focusChanges, clicks ? (QVector<bool>{true, false}) : (QVector<bool>{true}));
}

void DispatcherTest::captureKeepsTheGestureUntilRelease()
{
    Window w;
    RecordingWidget* slider = w.recorder(QRect(10, 10, 100, 20));
    RecordingWidget* neighbour = w.recorder(QRect(150, 10, 100, 100));

    // (20, 15) is inside the slider (10..110, 10..30), which consumes the press and takes the
    // capture.
    w.send(WM_LBUTTONDOWN, QPoint(20, 15));
    QCOMPARE(w.dispatcher->mouseCapture(), slider);
    w.send(WM_MOUSEMOVE, QPoint(200, 50));      // over the neighbour
    w.send(WM_MOUSEMOVE, QPoint(-500, 900));    // far outside the window
    w.send(WM_RBUTTONDOWN, QPoint(200, 50));    // dropped during the capture
    w.send(WM_MOUSEWHEEL, QPoint(200, 50), wheelParam(120));
    w.send(WM_LBUTTONDBLCLK, QPoint(200, 50));
    w.send(WM_LBUTTONUP, QPoint(210, 60));

    // While the slider has the capture, moves reach it even over the neighbour or outside the
    // window. The right press, the wheel and the double-click during the gesture are not offered
    // to anyone.
    QCOMPARE(slider->types(), (QList<InteractiveMouseEventType>{Press, Move, Move, Release}));
    QCOMPARE(slider->records[1].localPos, QPoint(200, 50));
    QCOMPARE(slider->records[1].globalPos, QPoint(200, 50) + kWindowOrigin);
    // Local points are not clipped to the window: (-500, 900) arrives unchanged.
    QCOMPARE(slider->records[2].localPos, QPoint(-500, 900));
    QCOMPARE(slider->records[3].localPos, QPoint(210, 60));
    QCOMPARE(slider->records[3].globalPos, QPoint(210, 60) + kWindowOrigin);
    QVERIFY(neighbour->records.isEmpty());
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
    QCOMPARE(w.dispatcher->interactiveFocus(), slider);
    QCOMPARE(slider->focusChanges, QVector<bool>{true});

    // Without capture the neighbour under the pointer gets the next press.
    slider->consumed = 0;
    w.send(WM_LBUTTONDOWN, QPoint(200, 50));
    // Once the capture has ended, the point is hit-tested again, and the neighbour gets the press.
    QCOMPARE(w.dispatcher->mouseCapture(), neighbour);
}

void DispatcherTest::leaveDuringCaptureEndsItAndFocuses()
{
    Window w;
    RecordingWidget* focused = w.recorder(QRect(150, 10, 50, 50));
    RecordingWidget* dragArea = w.recorder(QRect(0, 0, 100, 40));
    w.dispatcher->setFocus(focused);

    w.send(WM_LBUTTONDOWN, QPoint(10, 10));
    // The leave point is over the focused recorder, but the leave goes to the captured widget. The
    // focused recorder is never offered it.
    w.send(WM_MOUSELEAVE, QPoint(170, 20));

    QCOMPARE(dragArea->types(), (QList<InteractiveMouseEventType>{Press, Leave}));
    // A leave carries no position or wheel delta, so all of these fields stay at their defaults.
    QCOMPARE(dragArea->records[1].localPos, QPoint());
    QCOMPARE(dragArea->records[1].globalPos, QPoint());
    QCOMPARE(dragArea->records[1].wheelDelta, 0);
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
    // Ending a capture by a leave moves focus to the widget that had the capture. The old focus is
    // told false.
    QCOMPARE(w.dispatcher->interactiveFocus(), dragArea);
    QCOMPARE(focused->focusChanges, (QVector<bool>{true, false}));
    QVERIFY(focused->records.isEmpty());
}

void DispatcherTest::leaveWithoutCaptureClearsFocusThenIsOffered()
{
    Window w;
    RecordingWidget* focused = w.recorder(QRect(150, 10, 50, 50));
    RecordingWidget* below = w.recorder(QRect(0, 0, 100, 40));
    w.dispatcher->setFocus(focused);

    // With no capture, the leave first clears focus and is then offered to the registered widgets.
    w.send(WM_MOUSELEAVE, QPoint(10, 10));

    QCOMPARE(focused->focusChanges, (QVector<bool>{true, false}));
    QVERIFY(focused->records.isEmpty());
    QCOMPARE(w.dispatcher->interactiveFocus(), nullptr);
    QCOMPARE(below->types(), QList<InteractiveMouseEventType>{Leave});
    QCOMPARE(below->records[0].localPos, QPoint());
    QCOMPARE(below->focusChanges, QVector<bool>{});  // a consumed Leave gives no focus
}

void DispatcherTest::wheelGoesToFocusFirst_data()
{
    QTest::addColumn<bool>("focusedConsumesWheel");
    QTest::addColumn<int>("delta");
    QTest::newRow("focused button declines, list below scrolls down") << false << -120;
    QTest::newRow("focused button declines, list below scrolls up") << false << 240;
    QTest::newRow("focused list scrolls, list below does not") << true << -360;
}

void DispatcherTest::wheelGoesToFocusFirst()
{
    QFETCH(bool, focusedConsumesWheel);
    QFETCH(int, delta);
    Window w;
    // Built with bit(Press) only, the recorder declines the wheel. The press from the click is
    // still consumed, so it gets focus.
    RecordingWidget* focused =
        w.recorder(QRect(200, 10, 50, 50), BottomLayer, focusedConsumesWheel ? kConsumeAll : bit(Press));
    auto* list = new InteractiveScrollableWidget(w.area(QRect(0, 50, 150, 150)), w.window.get());
    w.dispatcher->registerWidget(list);
    QSignalSpy scrolled(list, &InteractiveScrollableWidget::wheelScrolled);
    w.click(QPoint(210, 20));
    QCOMPARE(w.dispatcher->interactiveFocus(), focused);
    // Cleared so that the assertions below see only what the wheel caused.
    focused->records.clear();

    // The pointer is over the list and not over the focused recorder (200..250, 10..60). The
    // focused widget is still offered the wheel first.
    w.send(WM_MOUSEWHEEL, QPoint(20, 100), wheelParam(delta) | MK_CONTROL);

    // The focused widget gets the wheel with empty positions. MK_CONTROL in the low word leaves
    // the delta unchanged.
    QCOMPARE(focused->types(), QList<InteractiveMouseEventType>{Wheel});
    QCOMPARE(focused->records[0].wheelDelta, delta);
    QCOMPARE(focused->records[0].localPos, QPoint());
    QCOMPARE(focused->records[0].globalPos, QPoint());
    // The list scrolls only if focus declines. It then receives the same delta that was sent.
    QCOMPARE(scrolled.count(), focusedConsumesWheel ? 0 : 1);
    if (!focusedConsumesWheel)
        QCOMPARE(scrolled.first().first().toInt(), delta);
    // A wheel never moves focus, whoever consumed it.
    QCOMPARE(w.dispatcher->interactiveFocus(), focused);
}

void DispatcherTest::keysReachOnlyTheFocusedLineEdit()
{
    Window w;
    auto* nameField = new QLineEdit(w.window.get());
    nameField->setGeometry(10, 10, 100, 20);
    auto* passwordField = new QLineEdit(w.window.get());
    passwordField->setGeometry(10, 40, 100, 20);
    auto* joinButton = new QPushButton(w.window.get());
    joinButton->setGeometry(10, 70, 100, 20);
    auto* name = new InteractiveLineEdit(nameField, w.window.get());
    auto* password = new InteractiveLineEdit(passwordField, w.window.get());
    auto* join = new InteractiveButton(joinButton, w.window.get());
    w.dispatcher->registerWidget(name, TopLayer);
    w.dispatcher->registerWidget(password, TopLayer);
    w.dispatcher->registerWidget(join);
    QStringList focusLog;
    connect(name, &InteractiveLineEdit::focusChanged, [&](bool f) { focusLog << QString("name %1").arg(f); });
    connect(password, &InteractiveLineEdit::focusChanged, [&](bool f) { focusLog << QString("pw %1").arg(f); });

    w.send(WM_CHAR, QPoint(), 'a');  // nobody focused: dropped
    w.click(QPoint(20, 15));
    w.send(WM_CHAR, QPoint(), 'r');
    w.send(WM_KEYDOWN, QPoint(), VK_LEFT);
    w.send(WM_CHAR, QPoint(), 'o');
    w.click(QPoint(20, 45));
    w.send(WM_CHAR, QPoint(), 'k');
    w.click(QPoint(20, 45));       // pressing the focused field again reports nothing
    w.send(0x0113, QPoint(), 'x');  // WM_TIMER: not input, dropped
    w.click(QPoint(20, 75));
    w.send(WM_CHAR, QPoint(), 'z');  // the button has focus and ignores keys

    // 'r' is typed, Left moves the caret in front of it, and 'o' is inserted there, which gives
    // "or". The edit reaches the real QLineEdit too.
    QCOMPARE(name->getText(), QString("or"));
    QCOMPARE(nameField->text(), QString("or"));
    QCOMPARE(password->getText(), QString("k"));
    // Each field reports focus once when gained and once when lost. Clicking the already focused
    // password field adds no entry.
    QCOMPARE(focusLog, (QStringList{"name 1", "name 0", "pw 1", "pw 0"}));
    QCOMPARE(w.dispatcher->interactiveFocus(), join);
}

void DispatcherTest::setFocusNeedsARegisteredWidget()
{
    Window w;
    RecordingWidget* focused = w.recorder(QRect(0, 0, 10, 10));
    auto* stranger = new RecordingWidget(w.area(QRect(20, 0, 10, 10)), w.window.get());
    w.dispatcher->setFocus(focused);

    // Neither a null widget nor an unregistered one changes focus. The final setFocus on the
    // already focused widget sends no second true.
    w.dispatcher->setFocus(nullptr);
    w.dispatcher->setFocus(stranger);
    w.dispatcher->setFocus(focused);
    // Unregistering a widget that was never registered has no effect on focus.
    w.dispatcher->unregisterWidget(stranger);

    QCOMPARE(w.dispatcher->interactiveFocus(), focused);
    QCOMPARE(focused->focusChanges, QVector<bool>{true});
    QVERIFY(stranger->focusChanges.isEmpty());
}

void DispatcherTest::registrationPerLayer()
{
    Window w;
    RecordingWidget* widget = w.recorder(QRect(0, 0, 50, 50), BottomLayer, bit(Press));
    widget->getTargetWidget()->move(100, 0);
    // Registering again in the same layer replaces the entry rather than adding one, and it takes
    // the current rectangle. The target now spans x 100..149, so (10, 10) misses and (110, 10)
    // hits once.
    w.dispatcher->registerWidget(widget);  // again: one entry, the newer rectangle
    // A layer value outside the known layers adds no entry, as the single record below shows.
    w.dispatcher->registerWidget(widget, static_cast<InteractiveLayer>(2));  // no such layer

    w.send(WM_MOUSEMOVE, QPoint(10, 10));
    QVERIFY(widget->records.isEmpty());
    w.send(WM_MOUSEMOVE, QPoint(110, 10));
    QCOMPARE(widget->records.size(), 1);

    // In both layers it is a candidate twice: a declined move is offered to it again.
    w.dispatcher->registerWidget(widget, TopLayer);
    QVERIFY(w.dispatcher->isRegistered(widget, TopLayer) && w.dispatcher->isRegistered(widget, BottomLayer));
    widget->records.clear();
    w.send(WM_MOUSEMOVE, QPoint(110, 10));
    // The recorder consumes only presses, so the move is declined in the top layer and then
    // offered again through the bottom layer.
    QCOMPARE(widget->records.size(), 2);

    w.dispatcher->setFocus(widget);
    w.dispatcher->unregisterWidget(widget);
    // Unregistering removes the widget from both layers and takes its focus, which it is told with
    // false.
    QCOMPARE(widget->focusChanges, (QVector<bool>{true, false}));
    QVERIFY(!w.dispatcher->isRegistered(widget, TopLayer) && !w.dispatcher->isRegistered(widget, BottomLayer));
    widget->records.clear();
    w.send(WM_LBUTTONDOWN, QPoint(110, 10));
    QVERIFY(widget->records.isEmpty());
}

void DispatcherTest::overlappingWidgetsOfOneLayerInPointerOrder()
{
    Window w;
    RecordingWidget* a = w.recorder(QRect(0, 0, 50, 50));
    RecordingWidget* b = w.recorder(QRect(0, 0, 50, 50));
    // Comparing pointers orders the two recorders by address, which is the order the test expects
    // within one layer.
    RecordingWidget* lower = std::min(a, b);
    RecordingWidget* higher = std::max(a, b);

    w.send(WM_LBUTTONDOWN, QPoint(10, 10));
    w.send(WM_LBUTTONUP, QPoint(10, 10));
    // Only the widget at the lower address receives the press and the release. The other is never
    // offered them.
    QCOMPARE(lower->records.size(), 2);
    QVERIFY(higher->records.isEmpty());

    // A fixed precedence comes from the layer, not from the order of registration.
    w.dispatcher->unregisterWidget(higher);
    w.dispatcher->registerWidget(higher, TopLayer);
    w.send(WM_RBUTTONDOWN, QPoint(10, 10));
    // After moving to the top layer, the higher-address widget wins the press, even though it was
    // registered last.
    QCOMPARE(w.dispatcher->mouseCapture(), higher);
}

void DispatcherTest::hitRectangleStaysUntilRefresh()
{
    Window w;
    auto* group = w.area(QRect(20, 20, 200, 100));
    // Its window rectangle is (30, 30)..(59, 59): the group's offset plus its own, with width 30.
    auto* target = w.area(QRect(10, 10, 30, 30), group);  // at (30, 30) in the window
    auto* widget = new RecordingWidget(target, w.window.get());
    w.dispatcher->registerWidget(widget);
    group->move(120, 20);  // target now at (130, 30)

    // The target has moved to (130, 30), but the kept rectangle has not. This press misses and
    // takes no capture.
    w.send(WM_LBUTTONDOWN, QPoint(135, 35));
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
    // 59 = 30 + 30 - 1, the last pixel of the kept rectangle, which still counts as a hit.
    w.send(WM_LBUTTONDOWN, QPoint(59, 59));  // the edges of the old rectangle count
    w.send(WM_LBUTTONUP, QPoint(59, 59));
    QCOMPARE(widget->types(), (QList<InteractiveMouseEventType>{Press, Release}));

    // The refresh re-reads the targets' geometry, so the old point misses and the new top-left
    // corner (130, 30) hits.
    w.dispatcher->refreshWidgetPosition();
    widget->records.clear();
    w.send(WM_LBUTTONDOWN, QPoint(59, 59));
    QVERIFY(widget->records.isEmpty());
    w.send(WM_LBUTTONDOWN, QPoint(130, 30));
    QCOMPARE(w.dispatcher->mouseCapture(), widget);
}

void DispatcherTest::goneCaptureGetsNothingMore_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("unregistered while captured") << false;
    QTest::newRow("destroyed while captured") << true;
}

// The press of a gesture is consumed, then the companion goes before its release.
void DispatcherTest::goneCaptureGetsNothingMore()
{
    QFETCH(bool, destroy);
    Window w;
    RecordingWidget* captured = w.recorder(QRect(0, 0, 50, 50), TopLayer);
    RecordingWidget* below = w.recorder(QRect(0, 0, 300, 200));
    w.send(WM_LBUTTONDOWN, QPoint(10, 10));
    QCOMPARE(w.dispatcher->mouseCapture(), captured);

    if (destroy)
        delete captured;
    else
        w.dispatcher->unregisterWidget(captured);
    // Losing the captured widget clears both the capture and the focus it gained on its press.
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
    QCOMPARE(w.dispatcher->interactiveFocus(), nullptr);
    if (!destroy)
        QCOMPARE(captured->focusChanges, (QVector<bool>{true, false}));

    // After the delete, captured dangles and must not be read. The value is used only in the case
    // where it was unregistered.
    const int seenBefore = destroy ? 0 : captured->records.size();
    w.send(WM_MOUSEMOVE, QPoint(20, 20));
    w.send(WM_LBUTTONUP, QPoint(20, 20));
    w.send(WM_MOUSELEAVE);
    if (!destroy)
        QCOMPARE(captured->records.size(), seenBefore);
    // The rest of the gesture is hit-tested like any other event and goes to the full-window
    // recorder below.
    QCOMPARE(below->types(), (QList<InteractiveMouseEventType>{Move, Release, Leave}));
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
}

// A click that switches the window's page unregisters and destroys companions while the
// dispatcher is still routing that very message.
void DispatcherTest::handlerChangingThePageMidRouting()
{
    Window w;
    // The button consumes only releases, so its press continues to the layer below.
    RecordingWidget* searchButton = w.recorder(QRect(0, 0, 100, 30), TopLayer, bit(Release));
    RecordingWidget* pageBelow = w.recorder(QRect(0, 0, 300, 200), BottomLayer);
    RecordingWidget* searchField = nullptr;
    searchButton->onMouse = [&](const InteractiveMouseEvent& event) {
        if (event.type != Press)
            return;
        searchField = w.recorder(QRect(0, 0, 300, 200), BottomLayer);
        w.dispatcher->unregisterWidget(pageBelow);
        delete pageBelow;
    };
    // The handler deletes pageBelow before the press is offered to it, and no capture results.
    // searchField, registered during routing, is not offered the press.
    w.send(WM_LBUTTONDOWN, QPoint(10, 10));  // declined by the button; the old page is gone
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
    QVERIFY(searchField);
    QVERIFY(searchField->records.isEmpty());  // registered after the candidates were taken

    // A consumed release whose handler unregisters its own widget gets no focus.
    searchButton->onMouse = [&](const InteractiveMouseEvent& event) {
        if (event.type == Release)
            w.dispatcher->unregisterWidget(searchButton);
    };
    // The button consumes this release but unregisters itself in its handler, so focus is neither
    // given nor announced.
    w.send(WM_LBUTTONUP, QPoint(10, 10));
    QCOMPARE(w.dispatcher->interactiveFocus(), nullptr);
    QVERIFY(searchButton->focusChanges.isEmpty());
    w.send(WM_LBUTTONDOWN, QPoint(10, 10));
    // With the button gone, the next press reaches searchField, the only widget left in the bottom
    // layer.
    QCOMPARE(w.dispatcher->mouseCapture(), searchField);
}

void DispatcherTest::mouseDroppedWithoutPointMapper()
{
    Window w;
    RecordingWidget* widget = w.recorder(QRect(0, 0, 300, 200));
    // Without a mapper, mouse messages including the leave have no window point and are not
    // routed. No capture follows.
    w.dispatcher->pointMapper = nullptr;
    w.send(WM_LBUTTONDOWN, QPoint(10, 10));
    w.send(WM_MOUSELEAVE);
    QVERIFY(widget->records.isEmpty());
    QCOMPARE(w.dispatcher->mouseCapture(), nullptr);
}

void DispatcherTest::messagesFromSdkThreadArriveInOrder()
{
    Window w;
    RecordingWidget* widget = w.recorder(QRect(0, 0, 300, 200));
    auto sceneItem = std::make_shared<int>(5);
    std::weak_ptr<int> sceneItemAlive = sceneItem;
    const int moves = 50;

    // The scene item is moved into the thread's capture as shared_ptr<void>, so the test itself
    // keeps only a weak reference. The callable holds a strong one until the thread finishes.
    std::thread sdkThread([&, item = std::shared_ptr<void>(std::move(sceneItem))] {
        auto post = [&](UINT message, int x, int y) {
            const QPoint sdk = QPoint(x, y) + kWindowOrigin;
            w.dispatcher->OnEvent(item, message, 0, MAKELPARAM_XY(sdk.x(), sdk.y()));
        };
        post(WM_LBUTTONDOWN, 1, 2);
        for (int i = 0; i < moves; ++i)
            post(WM_MOUSEMOVE, i, 2 * i);
        post(WM_LBUTTONUP, 7, 8);
    });
    // Once the thread has been joined, only the copies queued by OnEvent can still hold the item.
    sdkThread.join();
    // Nothing ran on the SDK thread; the queued copies keep the scene item alive.
    QVERIFY(widget->records.isEmpty());
    QVERIFY(!sceneItemAlive.expired());

    // 50 moves plus the press and the release make 52. QTRY runs the event loop, which delivers
    // the queued messages.
    QTRY_COMPARE_WITH_TIMEOUT(widget->records.size(), moves + 2, 5000);
    QCOMPARE(widget->records.first().type, Press);
    for (int i = 0; i < moves; ++i)
        QCOMPARE(widget->records[1 + i].localPos, QPoint(i, 2 * i));
    QCOMPARE(widget->records.last().type, Release);
    QCOMPARE(widget->records.last().localPos, QPoint(7, 8));
    // Once every queued message has been delivered, its copy of the item is released and the weak
    // pointer expires.
    QTRY_VERIFY(sceneItemAlive.expired());
}

// QTEST_MAIN makes a full application object, which the QWidget targets need.
QTEST_MAIN(DispatcherTest)
#include "tst_dispatcher.moc"
