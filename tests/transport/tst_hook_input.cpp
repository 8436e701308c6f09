// From the game window's X events to the window messages the SDK expects, and which of
// them the game must not see: the overlay's routing and translation as pure functions.
#include "FramePixels.h"
#include "InputRouter.h"
#include "KeyTranslation.h"
#include "Keymap.h"
#include "XcbInput.h"
#include "Xi2Input.h"

#include "ovllink/Protocol.h"

#include <QtTest>

#include <cstring>

#include <X11/keysym.h>
#include <xcb/xinput.h>

using namespace OvlHook;

// Lets QTest carry the expected UTF-16 code units as a data column.
Q_DECLARE_METATYPE(std::vector<uint16_t>)

namespace {

// The game window's id: events carrying any other window id are expected to decode as not input.
constexpr uint32_t kWindow = 0x600005;
// Core X state bits; kButton1 is the held-button bit for button 1, and bit 13 (used below) selects
// the second group.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kNumLock = 16, kLevel3 = 128, kButton1 = 0x100;
constexpr uint8_t kA = 38, kE = 26, kTab = 23, kCtrlL = 37, kCtrlR = 105, kReturn = 36, kKp1 = 87, kLeft = 113;
// The panel as an OverlayView starting at (100, 50), 200 wide and 100 high: the rows below show x
// 100 to 299 and y 50 to 149 count as on it, and x 300 does not.
const OverlayView kShown{true, 100, 50, 200, 100};
const OverlayView kHidden{false, 100, 50, 200, 100};

// Packs y into the high 16 bits and x into the low 16, each cut to 16 bits, so negatives wrap:
// lp(-40, 500) is 0x01F4FFD8.
int64_t lp(int x, int y) { return int64_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// A small keyboard: the columns are level 1, level 2, group 2 (twice), level 3.
Keymap testKeymap()
{
    // Keycodes start at 8 and each has five keysyms, so kA (38) begins at index (38 - 8) * 5 =
    // 150; load gets the same first keycode and width.
    std::vector<uint32_t> syms(size_t(256 - 8) * 5, 0);
    // Fills a key's columns from the left; the columns not listed stay 0.
    auto set = [&](uint8_t code, std::initializer_list<uint32_t> ks) {
        size_t i = size_t(code - 8) * 5;
        for (uint32_t k : ks)
            syms[i++] = k;
    };
    set(kA, {XK_a, XK_A});
    set(kE, {XK_e, XK_E, XK_e, XK_E, XK_EuroSign});
    set(10, {XK_1, XK_exclam});
    set(kTab, {XK_Tab, XK_ISO_Left_Tab});
    set(kCtrlL, {XK_Control_L});
    set(kCtrlR, {XK_Control_R});
    set(kReturn, {XK_Return});
    set(kKp1, {XK_KP_End, XK_KP_1});
    set(kLeft, {XK_Left});
    set(64, {XK_Alt_L, XK_Meta_L});
    set(52, {0x0101f600}); // a key that types an emoji
    Keymap map;
    map.load(8, 5, syms);
    return map;
}

// Key, button and motion events share the core press event's 32-byte layout, so one builder serves
// all three.
xcb_generic_event_t pointerEvent(uint8_t type, uint8_t detail, int x, int y, uint16_t state = 0,
                                 uint32_t window = kWindow)
{
    xcb_button_press_event_t e{};
    e.response_type = type;
    e.detail = detail;
    e.event = window;
    e.event_x = int16_t(x);
    e.event_y = int16_t(y);
    e.state = state;
    e.same_screen = 1;
    xcb_generic_event_t g{};
    static_assert(sizeof(e) == 32, "X events are 32 bytes on the wire");
    // Copied byte for byte into the generic event, which is the shape the decoder takes.
    std::memcpy(&g, &e, sizeof(e));
    return g;
}

xcb_generic_event_t keyEvent(bool press, uint8_t keycode, uint16_t state = 0)
{
    // Keys happen at (5, 5), off the panel, so in these tests the pointer never decides where a
    // key goes.
    return pointerEvent(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 5, 5, state);
}

// The defaults are the crossing that decodes as the pointer leaving; an inferior detail or grab
// mode is expected to decode as nothing.
xcb_generic_event_t leaveEvent(int x, int y, uint8_t detail = XCB_NOTIFY_DETAIL_ANCESTOR,
                               uint8_t mode = XCB_NOTIFY_MODE_NORMAL)
{
    xcb_leave_notify_event_t e{};
    e.response_type = XCB_LEAVE_NOTIFY;
    e.detail = detail;
    e.event = kWindow;
    e.event_x = int16_t(x);
    e.event_y = int16_t(y);
    e.mode = mode;
    xcb_generic_event_t g{};
    std::memcpy(&g, &e, sizeof(e));
    return g;
}

// XInput2 twins of the core events above, laid out by libxcb-xinput's own structures (an
// independent statement of the wire format), with a button mask and valuators behind them.
constexpr uint8_t kXiOpcode = 131;

struct Xi2Buffer {
    // 256 bytes hold the event struct plus its trailing masks and axis values; the alignment lets
    // event() cast the start to an event pointer.
    alignas(8) uint8_t bytes[256] = {};
    const xcb_generic_event_t* event() const { return reinterpret_cast<const xcb_generic_event_t*>(bytes); }
};

// Moves core held-button bits to an XInput2 button mask, where button b is bit b: kButton1 (0x100)
// becomes 0x2 and 0x400 (button 3) becomes 0x8.
uint32_t buttonMaskOf(uint16_t coreState)
{
    uint32_t mask = 0;
    for (int b = 1; b <= 5; ++b) {
        if (coreState & (0x100u << (b - 1)))
            mask |= 1u << b;
    }
    return mask;
}

Xi2Buffer xi2DeviceEvent(uint16_t evtype, uint32_t detail, int x, int y, uint16_t state = 0,
                         uint32_t window = kWindow)
{
    Xi2Buffer b;
    xcb_input_button_press_event_t e{};
    e.response_type = XCB_GE_GENERIC;
    e.extension = kXiOpcode;
    e.event_type = evtype;
    e.detail = detail;
    e.event = window;
    // Positions are FP16.16, so a whole pixel is x * 65536.
    e.root_x = (x + 1000) * 65536;
    e.root_y = (y + 1000) * 65536;
    e.event_x = x * 65536 + 0x8000; // subpixel positions floor like the core event's pixels
    e.event_y = y * 65536 + 0x8000;
    e.buttons_len = 1;
    e.valuators_len = 1;
    // Core state keeps modifiers in its low byte and the group in bits 13 and 14; state 1 << 13
    // gives group 1.
    e.mods.effective = state & 0xff;
    e.mods.base = 0xff; // only the effective modifiers count
    e.group.effective = uint8_t((state >> 13) & 3);
    const uint32_t buttons = buttonMaskOf(state);
    // Valuators 0 and 1 are present, so two axis values follow.
    const uint32_t valuators = 0x3;
    const int64_t axes[2] = {int64_t(x) * 0x100000000, int64_t(y) * 0x100000000}; // FP32.32
    // The length counts 4-byte words past the first 32 bytes: the struct's fixed fields past its
    // first 36 bytes, one word of button mask, one of valuator mask and the two 8-byte axes.
    e.length = (sizeof(e) - 36 + 4 + 4 + sizeof(axes)) / 4;
    std::memcpy(b.bytes, &e, sizeof(e));
    // The trailing data goes right after the struct, in the order the length above counts it.
    std::memcpy(b.bytes + sizeof(e), &buttons, 4);
    std::memcpy(b.bytes + sizeof(e) + 4, &valuators, 4);
    std::memcpy(b.bytes + sizeof(e) + 8, axes, sizeof(axes));
    return b;
}

// Enter, leave and focus events share this layout; positions are whole pixels with no valuators.
Xi2Buffer xi2Crossing(uint16_t evtype, int x, int y, uint8_t detail = XCB_INPUT_NOTIFY_DETAIL_ANCESTOR,
                      uint8_t mode = XCB_INPUT_NOTIFY_MODE_NORMAL, uint16_t state = 0)
{
    Xi2Buffer b;
    xcb_input_enter_event_t e{};
    e.response_type = XCB_GE_GENERIC;
    e.extension = kXiOpcode;
    e.event_type = evtype;
    e.event = kWindow;
    e.mode = mode;
    e.detail = detail;
    e.event_x = x * 65536;
    e.event_y = y * 65536;
    e.buttons_len = 1;
    e.mods.effective = state & 0xff;
    const uint32_t buttons = buttonMaskOf(state);
    // Only the one-word button mask follows the fixed fields.
    e.length = (sizeof(e) - 36 + 4) / 4;
    std::memcpy(b.bytes, &e, sizeof(e));
    std::memcpy(b.bytes + sizeof(e), &buttons, 4);
    return b;
}

// Raw events carry nothing but their type here, with no trailing data.
Xi2Buffer xi2Raw(uint16_t evtype)
{
    Xi2Buffer b;
    xcb_input_raw_button_press_event_t e{};
    e.response_type = XCB_GE_GENERIC;
    e.extension = kXiOpcode;
    e.event_type = evtype;
    e.length = (sizeof(e) - 36) / 4;
    std::memcpy(b.bytes, &e, sizeof(e));
    return b;
}

// Picks the event each row of xinput2EventsTheOverlayDoesNotRoute builds; CoreEvent is the default
// branch of that switch.
enum Xi2Case { OtherWindow, Enter, LeaveIntoChild, GrabLeave, FocusIn, RawMotion, RawButton, RawKey, OtherExtension,
               Truncated, CoreEvent };

// Feeds one event through the decoder and the router.
struct Feeder {
    Keymap keymap = testKeymap();
    InputRouter router;
    // One router lives across calls, so drag and keyboard state carry from one event to the next.
    RouteResult operator()(const xcb_generic_event_t& e, const OverlayView& view = kShown)
    {
        InputEvent in;
        if (!decodeXcbInput(&e, kWindow, keymap, in))
            return RouteResult{};
        return router.route(in, view);
    }
};

} // namespace

class tst_hook_input : public QObject {
    Q_OBJECT

private slots:
    void pointerEvents_data();
    void pointerEvents();
    void dragFollowsThePointerAnywhere();
    void keyboardFollowsTheLastClick();
    void keyReleaseGoesWhereItsPressWent();
    void hotKeyKeysReachTheSdkWhileTheGameHasTheKeyboard();
    void typedCharacters_data();
    void typedCharacters();
    void otherWindowsAndCrossingsAreNotInput();
    void xinput2EventsReadAsTheirCoreTwins_data();
    void xinput2EventsReadAsTheirCoreTwins();
    void xinput2EventsTheOverlayDoesNotRoute_data();
    void xinput2EventsTheOverlayDoesNotRoute();
    void rawXInput2EventsFollowThePanel_data();
    void rawXInput2EventsFollowThePanel();
    void visibleBoundsOfFrames_data();
    void visibleBoundsOfFrames();
    void premultipliedPixels();
};

void tst_hook_input::pointerEvents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("detail");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("keptFromGame");
    QTest::addColumn<int>("message"); // 0: none
    QTest::addColumn<qulonglong>("wParam");

    // in lies on kShown's panel, and out lies to its left and above it.
    const QPoint in(150, 70), out(20, 20);
    QTest::newRow("left press on the panel") << XCB_BUTTON_PRESS << 1 << in << 0 << true << true << 0x0201 << 0x01ull;
    QTest::newRow("right press on the panel") << XCB_BUTTON_PRESS << 3 << in << 0 << true << true << 0x0204 << 0x02ull;
    QTest::newRow("middle press with shift") << XCB_BUTTON_PRESS << 2 << in << int(kShift) << true << true << 0x0207
                                             << 0x14ull;
    // Buttons past the wheel and sideways wheel (8 here) still give a message, with its own
    // wParam.
    QTest::newRow("back button") << XCB_BUTTON_PRESS << 8 << in << 0 << true << true << 0x020B << 0x10000ull;
    // Wheel steps carry their amount in wParam's high 16 bits: up is 120, down is 0xff88, which is
    // -120 as a signed 16-bit value.
    QTest::newRow("wheel up") << XCB_BUTTON_PRESS << 4 << in << 0 << true << true << 0x020A << (120ull << 16);
    // With kControl held, the low word gains 0x08 beside the wheel amount.
    QTest::newRow("wheel down with control") << XCB_BUTTON_PRESS << 5 << in << int(kControl) << true << true << 0x020A
                                             << ((0xff88ull << 16) | 0x08);
    // Wheel releases and sideways buttons are kept from the game but produce no message.
    QTest::newRow("wheel's release") << XCB_BUTTON_RELEASE << 5 << in << 0 << true << true << 0 << 0ull;
    QTest::newRow("sideways wheel") << XCB_BUTTON_PRESS << 6 << in << 0 << true << true << 0 << 0ull;
    QTest::newRow("press beside the panel") << XCB_BUTTON_PRESS << 1 << out << 0 << true << false << 0 << 0ull;
    QTest::newRow("press on a hidden panel") << XCB_BUTTON_PRESS << 1 << in << 0 << false << false << 0 << 0ull;
    // Button 1's bit is set because a release carries the state from before it; the router never
    // took this press, so the game keeps the release.
    QTest::newRow("release never pressed here") << XCB_BUTTON_RELEASE << 1 << in << int(kButton1) << true << false
                                                << 0 << 0ull;
    QTest::newRow("move over the panel") << XCB_MOTION_NOTIFY << 0 << in << 0 << true << true << 0x0200 << 0ull;
    // Motion off the panel still reaches the SDK, with wParam 0x01 because button 1 is held, but
    // the game is not denied it.
    QTest::newRow("move beside it: both get it") << XCB_MOTION_NOTIFY << 0 << out << int(kButton1) << true << false
                                                 << 0x0200 << 0x01ull;
    QTest::newRow("move with the panel hidden") << XCB_MOTION_NOTIFY << 0 << in << 0 << false << false << 0 << 0ull;
    // The leave message gets the same client-coordinate lParam check as the others, here with a
    // negative x.
    QTest::newRow("pointer leaves the window") << XCB_LEAVE_NOTIFY << 0 << QPoint(-3, 40) << 0 << true << false
                                               << 0x02A3 << 0ull;
    // The right edge is the panel's last column plus one.
    QTest::newRow("press just past the right edge") << XCB_BUTTON_PRESS << 1 << QPoint(300, 70) << 0 << true << false
                                                    << 0 << 0ull;
    QTest::newRow("press on the last column") << XCB_BUTTON_PRESS << 1 << QPoint(299, 149) << 0 << true << true
                                              << 0x0201 << 0x01ull;
}

void tst_hook_input::pointerEvents()
{
    QFETCH(int, type);
    QFETCH(int, detail);
    QFETCH(QPoint, at);
    QFETCH(int, state);
    QFETCH(bool, shown);
    QFETCH(bool, keptFromGame);
    QFETCH(int, message);
    QFETCH(qulonglong, wParam);
    Feeder feed;
    // Leave events have their own layout, so the LEAVE_NOTIFY rows go to leaveEvent and every
    // other row to pointerEvent.
    const xcb_generic_event_t e = type == XCB_LEAVE_NOTIFY ? leaveEvent(at.x(), at.y())
                                                           : pointerEvent(uint8_t(type), uint8_t(detail), at.x(),
                                                                          at.y(), uint16_t(state));
    const RouteResult r = feed(e, shown ? kShown : kHidden);
    QCOMPARE(r.keepFromGame, keptFromGame);
    // Zero in the message column means no message at all.
    QCOMPARE(r.count, message ? 1 : 0);
    if (message) {
        QCOMPARE(r.messages[0].message, uint32_t(message));
        QCOMPARE(r.messages[0].wParam, uint64_t(wParam));
        QCOMPARE(r.messages[0].lParam, lp(at.x(), at.y())); // client coordinates, every mouse message
        QCOMPARE(r.messages[0].flags, 0u);
    }
}

void tst_hook_input::dragFollowsThePointerAnywhere()
{
    Feeder feed;
    // The press lands on the panel, so the router owns the pointer until the button goes up.
    QVERIFY(feed(pointerEvent(XCB_BUTTON_PRESS, 1, 110, 60)).keepFromGame);
    // Far away, even left of the window: still the overlay's, with signed coordinates.
    RouteResult r = feed(pointerEvent(XCB_MOTION_NOTIFY, 0, -40, 500, kButton1));
    QVERIFY(r.keepFromGame);
    QCOMPARE(r.count, 1);
    QCOMPARE(r.messages[0].lParam, lp(-40, 500));
    // The low half read back as signed gives -40 again, so the receiver can recover coordinates
    // left of the window.
    QCOMPARE(int16_t(r.messages[0].lParam & 0xffff), int16_t(-40));
    // Leaving the window mid-drag does not end it; a second button joins it.
    QCOMPARE(feed(leaveEvent(-40, 500)).count, 0);
    QVERIFY(feed(pointerEvent(XCB_BUTTON_PRESS, 3, 900, 500, kButton1)).keepFromGame);
    QVERIFY(feed(pointerEvent(XCB_BUTTON_RELEASE, 3, 900, 500, kButton1)).keepFromGame);
    // The state still shows button 1 down because X reports the state from before the event.
    r = feed(pointerEvent(XCB_BUTTON_RELEASE, 1, 900, 500, kButton1));
    QVERIFY(r.keepFromGame);
    QCOMPARE(r.messages[0].message, 0x0202u);
    // wParam reflects the buttons after the release, so it is 0.
    QCOMPARE(r.messages[0].wParam, 0ull); // the button is up now
    // Afterwards the game has its pointer back.
    r = feed(pointerEvent(XCB_MOTION_NOTIFY, 0, 900, 500));
    QVERIFY(!r.keepFromGame);
    QVERIFY(!feed(pointerEvent(XCB_BUTTON_PRESS, 1, 900, 500)).keepFromGame);
    // Only a grab-mode leave is filtered, so an ungrab-mode leave still decodes and gives the
    // leave message.
    QCOMPARE(feed(leaveEvent(901, 500, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_UNGRAB)).messages[0].message,
             0x02A3u);
}

void tst_hook_input::keyboardFollowsTheLastClick()
{
    Feeder feed;
    QVERIFY(!feed(keyEvent(true, kA)).keepFromGame); // no click on the panel yet
    QVERIFY(!feed(keyEvent(false, kA)).keepFromGame);
    // A full click on the panel hands it the keyboard.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70));
    feed(pointerEvent(XCB_BUTTON_RELEASE, 1, 150, 70, kButton1));
    RouteResult r = feed(keyEvent(true, kA));
    QVERIFY(r.keepFromGame);
    QCOMPARE(r.count, 2);
    QCOMPARE(r.messages[0].message, 0x0100u);
    // A key press gives a key message with the key's code in wParam, then a character message with
    // the typed text.
    QCOMPARE(r.messages[0].wParam, uint64_t('A'));
    QCOMPARE(r.messages[0].lParam, int64_t(1 | (30 << 16))); // repeat 1, scan code 30
    QCOMPARE(r.messages[1].message, 0x0102u);
    QCOMPARE(r.messages[1].wParam, uint64_t('a'));
    // A second press with no release between is read as auto-repeat, which sets bit 30 of lParam.
    r = feed(keyEvent(true, kA)); // held down: a repeat
    QVERIFY(r.messages[0].lParam & (1 << 30));
    r = feed(keyEvent(false, kA));
    QCOMPARE(r.count, 1);
    QCOMPARE(r.messages[0].message, 0x0101u);
    // Releases set both bit 30 and bit 31, so the top two bits read 3.
    QCOMPARE(uint32_t(r.messages[0].lParam) >> 30, 3u);
    // Keys such as the arrows set bit 24 of lParam.
    QCOMPARE(feed(keyEvent(true, kLeft)).messages[0].lParam & (1 << 24), int64_t(1 << 24)); // extended
    feed(keyEvent(false, kLeft));
    // A click in the game takes the keyboard back.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 10, 10));
    feed(pointerEvent(XCB_BUTTON_RELEASE, 1, 10, 10, kButton1));
    QVERIFY(!feed(keyEvent(true, kA)).keepFromGame);
    feed(keyEvent(false, kA));
    // So does hiding the overlay; the wheel alone does not take the keyboard.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70));
    feed(pointerEvent(XCB_BUTTON_RELEASE, 1, 150, 70, kButton1));
    // A key while the panel is hidden goes to the game and also drops the panel's hold on the
    // keyboard.
    QVERIFY(!feed(keyEvent(true, kA), kHidden).keepFromGame);
    feed(keyEvent(false, kA), kHidden);
    // Showing the panel again does not give the keyboard back; only another click would.
    QVERIFY(!feed(keyEvent(true, kA)).keepFromGame);
    feed(keyEvent(false, kA));
    // A wheel press on the panel is kept from the game but is not a click that takes the keyboard.
    feed(pointerEvent(XCB_BUTTON_PRESS, 4, 150, 70));
    QVERIFY(!feed(keyEvent(true, kA)).keepFromGame);
}

void tst_hook_input::keyReleaseGoesWhereItsPressWent()
{
    Feeder feed;
    QVERIFY(!feed(keyEvent(true, kA)).keepFromGame); // the game walks forward...
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70));
    feed(pointerEvent(XCB_BUTTON_RELEASE, 1, 150, 70, kButton1));
    // The press of kA went to the game, so its release does too, even though the panel now has the
    // keyboard.
    RouteResult r = feed(keyEvent(false, kA));
    QVERIFY(!r.keepFromGame); // ...and is told to stop
    // A release the game gets produces no SDK message.
    QCOMPARE(r.count, 0);
    QVERIFY(feed(keyEvent(true, kE)).keepFromGame); // typed into the panel...
    // The press alone is enough to take the keyboard back for the game.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 10, 10));
    r = feed(keyEvent(false, kE)); // ...released after a click in the game
    QVERIFY(r.keepFromGame);
    QCOMPARE(r.messages[0].message, 0x0101u);
    // The release kept from the game still reaches the SDK, flagged hot-key only, so the panel
    // does not treat it as typing.
    QCOMPARE(r.messages[0].flags, OvlLink::kInputHotKeyOnly);
}

void tst_hook_input::hotKeyKeysReachTheSdkWhileTheGameHasTheKeyboard()
{
    Feeder feed;
    // Left Control down, Tab down with Control held, then both released in the opposite order.
    const xcb_generic_event_t chord[] = {keyEvent(true, kCtrlL), keyEvent(true, kTab, kControl),
                                         keyEvent(false, kTab, kControl), keyEvent(false, kCtrlL, kControl)};
    // Expected message and wParam for each step of the chord.
    const uint32_t expected[][2] = {{0x0100, 0x11}, {0x0100, 0x09}, {0x0101, 0x09}, {0x0101, 0x11}};
    for (int i = 0; i < 4; ++i) {
        // The overlay is hidden for the two presses and shown for the two releases, and every step
        // still gives its message.
        const RouteResult r = feed(chord[i], i < 2 ? kHidden : kShown); // the chord shows the overlay
        QVERIFY(!r.keepFromGame);
        QCOMPARE(r.count, 1);
        QCOMPARE(r.messages[0].message, expected[i][0]);
        QCOMPARE(r.messages[0].wParam, uint64_t(expected[i][1]));
        QCOMPARE(r.messages[0].flags, OvlLink::kInputHotKeyOnly);
    }
    // Right Control and Control with another key are not part of the chord, so the game-keyboard
    // path sends nothing.
    QCOMPARE(feed(keyEvent(true, kCtrlR)).count, 0); // the hot key is the left Control
    QCOMPARE(feed(keyEvent(true, kA, kControl)).count, 0);
    // With the keyboard on the panel the same keys are plain input, kept from the game.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70));
    const RouteResult r = feed(keyEvent(true, kTab));
    QVERIFY(r.keepFromGame);
    QCOMPARE(r.messages[0].flags, 0u);
    // As plain input, Tab also yields a character message carrying 0x09.
    QCOMPARE(r.messages[1].message, 0x0102u);
    QCOMPARE(r.messages[1].wParam, 0x09ull);
}

void tst_hook_input::typedCharacters_data()
{
    QTest::addColumn<int>("keycode");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<std::vector<uint16_t>>("units");
    // Each row gives a key and state, the key message's wParam (0 when no key message is expected)
    // and the UTF-16 units of the character messages that follow.
    QTest::newRow("a") << int(kA) << 0 << int('A') << std::vector<uint16_t>{'a'};
    QTest::newRow("shift a") << int(kA) << int(kShift) << int('A') << std::vector<uint16_t>{'A'};
    QTest::newRow("caps lock a") << int(kA) << int(kLock) << int('A') << std::vector<uint16_t>{'A'};
    QTest::newRow("shift 1") << 10 << int(kShift) << int('1') << std::vector<uint16_t>{'!'};
    // kLevel3 picks the fifth column of kE, XK_EuroSign.
    QTest::newRow("AltGr e") << int(kE) << int(kLevel3) << int('E') << std::vector<uint16_t>{0x20ac};
    QTest::newRow("return") << int(kReturn) << 0 << 0x0D << std::vector<uint16_t>{0x0D};
    // Num lock switches the keypad key to its second column, XK_KP_1, which types '1'; without it,
    // XK_KP_End types nothing.
    QTest::newRow("keypad 1 with num lock") << int(kKp1) << int(kNumLock) << 0x61 << std::vector<uint16_t>{'1'};
    QTest::newRow("keypad end") << int(kKp1) << 0 << 0x23 << std::vector<uint16_t>{};
    QTest::newRow("control a types nothing") << int(kA) << int(kControl) << int('A') << std::vector<uint16_t>{};
    // The keysym is 0x01000000 plus code point 0x1f600; above 0xffff it becomes a surrogate pair:
    // 0x1f600 - 0x10000 is 0xf600, giving high 0xd800 + (0xf600 >> 10) = 0xd83d and low 0xdc00 +
    // (0xf600 & 0x3ff) = 0xde00.
    QTest::newRow("beyond the basic plane") << 52 << 0 << 0 << std::vector<uint16_t>{0xd83d, 0xde00};
}

void tst_hook_input::typedCharacters()
{
    QFETCH(int, keycode);
    QFETCH(int, state);
    QFETCH(int, virtualKey);
    QFETCH(std::vector<uint16_t>, units);
    Feeder feed;
    // A press on the panel gives it the keyboard, so the key below is routed as panel input.
    feed(pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70));
    const RouteResult r = feed(keyEvent(true, uint8_t(keycode), uint16_t(state)));
    QVERIFY(r.keepFromGame);
    int i = 0;
    if (virtualKey) {
        QCOMPARE(r.messages[i].message, 0x0100u);
        QCOMPARE(r.messages[i].wParam, uint64_t(virtualKey));
        ++i;
    }
    // Whatever is left after the optional key message must be exactly one character message per
    // expected unit.
    QCOMPARE(r.count - i, int(units.size()));
    for (uint16_t unit : units) {
        QCOMPARE(r.messages[i].message, 0x0102u);
        QCOMPARE(r.messages[i].wParam, uint64_t(unit));
        ++i;
    }
}

void tst_hook_input::otherWindowsAndCrossingsAreNotInput()
{
    const Keymap map = testKeymap();
    InputEvent in;
    // Same press, but reported for a window one above kWindow.
    xcb_generic_event_t e = pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70, 0, kWindow + 1);
    QVERIFY(!decodeXcbInput(&e, kWindow, map, in));
    e = leaveEvent(10, 10, XCB_NOTIFY_DETAIL_INFERIOR); // into a child window: still inside
    QVERIFY(!decodeXcbInput(&e, kWindow, map, in));
    e = leaveEvent(10, 10, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_GRAB); // a grab, not a move
    QVERIFY(!decodeXcbInput(&e, kWindow, map, in));
    // Expose borrows the pointer layout only to set its type byte; it is not input.
    e = pointerEvent(XCB_EXPOSE, 0, 0, 0);
    QVERIFY(!decodeXcbInput(&e, kWindow, map, in));
    // The high bit of the type byte marks an event sent by another client, and the decoder still
    // reads it.
    e = pointerEvent(XCB_BUTTON_PRESS | 0x80, 1, 150, 70); // sent by a client: same event
    QVERIFY(decodeXcbInput(&e, kWindow, map, in));
}

void tst_hook_input::xinput2EventsReadAsTheirCoreTwins_data()
{
    QTest::addColumn<int>("coreType");
    QTest::addColumn<int>("xiType");
    QTest::addColumn<int>("detail");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("state");

    const QPoint in(150, 70);
    // Each row builds the same action as a core event and as an XInput2 event; both must decode to
    // the same fields.
    QTest::newRow("button press") << XCB_BUTTON_PRESS << XCB_INPUT_BUTTON_PRESS << 1 << in << 0;
    QTest::newRow("release, button held before") << XCB_BUTTON_RELEASE << XCB_INPUT_BUTTON_RELEASE << 1 << in
                                                 << int(kButton1);
    QTest::newRow("wheel as button 5 with control") << XCB_BUTTON_PRESS << XCB_INPUT_BUTTON_PRESS << 5 << in
                                                    << int(kControl);
    QTest::newRow("motion with two buttons held") << XCB_MOTION_NOTIFY << XCB_INPUT_MOTION << 0 << QPoint(-40, 500)
                                                  << int(kButton1 | 0x400);
    QTest::newRow("key with shift") << XCB_KEY_PRESS << XCB_INPUT_KEY_PRESS << int(kA) << in << int(kShift);
    QTest::newRow("key in the second group") << XCB_KEY_PRESS << XCB_INPUT_KEY_PRESS << int(kE) << in
                                             << int(1 << 13);
    QTest::newRow("key release with AltGr") << XCB_KEY_RELEASE << XCB_INPUT_KEY_RELEASE << int(kE) << in
                                            << int(kLevel3);
    QTest::newRow("pointer leaves") << XCB_LEAVE_NOTIFY << XCB_INPUT_LEAVE << 0 << QPoint(-3, 40) << int(kButton1);
}

void tst_hook_input::xinput2EventsReadAsTheirCoreTwins()
{
    QFETCH(int, coreType);
    QFETCH(int, xiType);
    QFETCH(int, detail);
    QFETCH(QPoint, at);
    QFETCH(int, state);
    const Keymap keymap = testKeymap();
    xcb_generic_event_t core;
    Xi2Buffer xi;
    if (coreType == XCB_LEAVE_NOTIFY) {
        core = leaveEvent(at.x(), at.y());
        // leaveEvent has no state parameter, so the state is written into the core event's own
        // field.
        reinterpret_cast<xcb_leave_notify_event_t*>(&core)->state = uint16_t(state);
        xi = xi2Crossing(uint16_t(xiType), at.x(), at.y(), XCB_INPUT_NOTIFY_DETAIL_ANCESTOR,
                         XCB_INPUT_NOTIFY_MODE_NORMAL, uint16_t(state));
    } else {
        core = pointerEvent(uint8_t(coreType), uint8_t(detail), at.x(), at.y(), uint16_t(state));
        xi = xi2DeviceEvent(uint16_t(xiType), uint32_t(detail), at.x(), at.y(), uint16_t(state));
    }
    InputEvent fromCore, fromXi;
    QVERIFY(decodeXcbInput(&core, kWindow, keymap, fromCore));
    // The XInput2 event must be classed as a device event before its fields are compared with the
    // core ones.
    QCOMPARE(decodeXi2Input(xi.event(), kXiOpcode, kWindow, keymap, fromXi), Xi2Kind::Device);
    QCOMPARE(int(fromXi.kind), int(fromCore.kind));
    // The XInput2 positions sit half a pixel past the whole pixel, yet must equal the core event's
    // pixels.
    QCOMPARE(QPoint(fromXi.x, fromXi.y), QPoint(fromCore.x, fromCore.y));
    QCOMPARE(fromXi.detail, fromCore.detail);
    QCOMPARE(fromXi.state, fromCore.state);
    // The keysyms, looked up from mods and group, must match the core event's, whose group sits in
    // state bits 13 and 14.
    QCOMPARE(fromXi.keysym, fromCore.keysym);
    QCOMPARE(fromXi.baseKeysym, fromCore.baseKeysym);
}

void tst_hook_input::xinput2EventsTheOverlayDoesNotRoute_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("kind");
    QTest::newRow("another window's press") << int(OtherWindow) << int(Xi2Kind::Other);
    QTest::newRow("enter") << int(Enter) << int(Xi2Kind::Other);
    QTest::newRow("leave into a child") << int(LeaveIntoChild) << int(Xi2Kind::Other);
    QTest::newRow("leave caused by a grab") << int(GrabLeave) << int(Xi2Kind::Other);
    QTest::newRow("focus in") << int(FocusIn) << int(Xi2Kind::Other);
    QTest::newRow("raw motion") << int(RawMotion) << int(Xi2Kind::RawPointer);
    QTest::newRow("raw button") << int(RawButton) << int(Xi2Kind::RawPointer);
    QTest::newRow("raw key") << int(RawKey) << int(Xi2Kind::RawKey);
    QTest::newRow("another extension's generic event") << int(OtherExtension) << int(Xi2Kind::NotXi2);
    QTest::newRow("cut short by its length") << int(Truncated) << int(Xi2Kind::NotXi2);
    QTest::newRow("core button press") << int(CoreEvent) << int(Xi2Kind::NotXi2);
}

void tst_hook_input::xinput2EventsTheOverlayDoesNotRoute()
{
    QFETCH(int, which);
    QFETCH(int, kind);
    Xi2Buffer xi;
    switch (which) {
    case OtherWindow: xi = xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 150, 70, 0, kWindow + 1); break;
    case Enter: xi = xi2Crossing(XCB_INPUT_ENTER, 150, 70); break;
    case LeaveIntoChild: xi = xi2Crossing(XCB_INPUT_LEAVE, 150, 70, XCB_INPUT_NOTIFY_DETAIL_INFERIOR); break;
    case GrabLeave:
        xi = xi2Crossing(XCB_INPUT_LEAVE, 150, 70, XCB_INPUT_NOTIFY_DETAIL_ANCESTOR, XCB_INPUT_NOTIFY_MODE_GRAB);
        break;
    case FocusIn: xi = xi2Crossing(XCB_INPUT_FOCUS_IN, 150, 70); break;
    case RawMotion: xi = xi2Raw(XCB_INPUT_RAW_MOTION); break;
    case RawButton: xi = xi2Raw(XCB_INPUT_RAW_BUTTON_PRESS); break;
    case RawKey: xi = xi2Raw(XCB_INPUT_RAW_KEY_RELEASE); break;
    case OtherExtension:
        xi = xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 150, 70);
        // Byte 1 is the extension opcode, so this event now claims to belong to another extension.
        xi.bytes[1] = kXiOpcode + 1;
        break;
    case Truncated:
        xi = xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 150, 70);
        std::memset(xi.bytes + 4, 0, 4); // no bytes past the first 32
        break;
    default: {
        const xcb_generic_event_t core = pointerEvent(XCB_BUTTON_PRESS, 1, 150, 70);
        // A core press has no generic type byte, so it is not an XInput2 event at all.
        std::memcpy(xi.bytes, &core, sizeof(core));
    }
    }
    const Keymap keymap = testKeymap();
    InputEvent out;
    // Each case must yield its row's kind: Other for XInput2 events that are not routed, a raw
    // kind for raw events, NotXi2 for everything else.
    QCOMPARE(int(decodeXi2Input(xi.event(), kXiOpcode, kWindow, keymap, out)), kind);
    // Without the extension's opcode nothing is XInput2.
    QCOMPARE(decodeXi2Input(xi.event(), 0, kWindow, keymap, out), Xi2Kind::NotXi2);
}

// What the player did before a raw event, as XInput2 device events of the game window.
enum RawStep { OverPanel, OffPanel, PressOnPanel, DragOff, ReleaseOff, ClickOnPanel, ClickInGame, LeaveFromPanel };

void tst_hook_input::rawXInput2EventsFollowThePanel_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("keptFromGame");

    using L = QList<int>;
    // Each row replays steps as device events, then asks whether this raw event type is kept from
    // the game.
    const int motion = XCB_INPUT_RAW_MOTION, button = XCB_INPUT_RAW_BUTTON_PRESS, key = XCB_INPUT_RAW_KEY_PRESS;
    QTest::newRow("motion, pointer over the panel") << L{OverPanel} << true << motion << true;
    QTest::newRow("motion, pointer over the hidden panel") << L{OverPanel} << false << motion << false;
    QTest::newRow("motion, pointer in the game") << L{OverPanel, OffPanel} << true << motion << false;
    // The leave starts at (299, 70), on the panel's last column, so the pointer was over the panel
    // just before it left.
    QTest::newRow("motion, pointer left the window from the panel") << L{OverPanel, LeaveFromPanel} << true << motion
                                                                    << false;
    // A press on the panel keeps raw pointer and raw button events from the game while it is held,
    // wherever the pointer goes.
    QTest::newRow("motion, press on the panel held off it") << L{PressOnPanel, DragOff} << true << motion << true;
    QTest::newRow("button, press on the panel held off it") << L{PressOnPanel, DragOff} << true << button << true;
    QTest::newRow("motion, after that press's release") << L{PressOnPanel, DragOff, ReleaseOff} << true << motion
                                                        << false;
    QTest::newRow("key, after a click on the panel") << L{ClickOnPanel, OffPanel} << true << key << true;
    // After a click, raw keys follow the panel's keyboard while raw motion follows the pointer,
    // now off the panel.
    QTest::newRow("motion, after a click on the panel") << L{ClickOnPanel, OffPanel} << true << motion << false;
    QTest::newRow("key, after a click in the game") << L{ClickOnPanel, ClickInGame} << true << key << false;
    QTest::newRow("key, panel hidden after a click on it") << L{ClickOnPanel} << false << key << false;
    QTest::newRow("key, no click yet") << L{OverPanel} << true << key << false;
}

void tst_hook_input::rawXInput2EventsFollowThePanel()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, shown);
    QFETCH(int, raw);
    QFETCH(bool, keptFromGame);
    const Keymap keymap = testKeymap();
    InputRouter router;
    // One view holds for every step and for the final question.
    const OverlayView& view = shown ? kShown : kHidden;
    auto feed = [&](const Xi2Buffer& xi) {
        InputEvent in;
        // Every step must decode as a device event, or the router state the row relies on would be
        // wrong.
        QCOMPARE(decodeXi2Input(xi.event(), kXiOpcode, kWindow, keymap, in), Xi2Kind::Device);
        router.route(in, view);
    };
    for (int step : steps) {
        switch (step) {
        case OverPanel: feed(xi2DeviceEvent(XCB_INPUT_MOTION, 0, 150, 70)); break;
        case OffPanel: feed(xi2DeviceEvent(XCB_INPUT_MOTION, 0, 10, 10)); break;
        case PressOnPanel: feed(xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 150, 70)); break;
        case DragOff: feed(xi2DeviceEvent(XCB_INPUT_MOTION, 0, 10, 10, kButton1)); break;
        case ReleaseOff: feed(xi2DeviceEvent(XCB_INPUT_BUTTON_RELEASE, 1, 10, 10, kButton1)); break;
        case ClickOnPanel:
            feed(xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 150, 70));
            feed(xi2DeviceEvent(XCB_INPUT_BUTTON_RELEASE, 1, 150, 70, kButton1));
            break;
        case ClickInGame:
            feed(xi2DeviceEvent(XCB_INPUT_BUTTON_PRESS, 1, 10, 10));
            feed(xi2DeviceEvent(XCB_INPUT_BUTTON_RELEASE, 1, 10, 10, kButton1));
            break;
        case LeaveFromPanel: feed(xi2Crossing(XCB_INPUT_LEAVE, 299, 70)); break;
        }
    }
    // The hook's decision for a raw event: by its kind, from the router's state.
    InputEvent unused;
    const Xi2Kind kind = decodeXi2Input(xi2Raw(uint16_t(raw)).event(), kXiOpcode, kWindow, keymap, unused);
    QVERIFY(kind == Xi2Kind::RawPointer || kind == Xi2Kind::RawKey);
    // Raw events carry no position, so the answer comes from the router's state and the view
    // alone, not from routing the raw event.
    const bool kept = kind == Xi2Kind::RawPointer ? router.keepsRawPointer(view) : router.keepsRawKey(view);
    QCOMPARE(kept, keptFromGame);
}

// The frame's pixels the game draws: those whose alpha is not zero, found in rows with a
// stride wider than the frame (the padding is visible and must not count).
void tst_hook_input::visibleBoundsOfFrames_data()
{
    QTest::addColumn<QVector<QPoint>>("visible");
    QTest::addColumn<QRect>("bounds");
    QTest::newRow("none") << QVector<QPoint>{} << QRect();
    QTest::newRow("one pixel inside") << QVector<QPoint>{{3, 2}} << QRect(3, 2, 1, 1);
    QTest::newRow("corners") << QVector<QPoint>{{0, 0}, {5, 3}} << QRect(0, 0, 6, 4);
    QTest::newRow("right column, then left") << QVector<QPoint>{{5, 1}, {1, 2}} << QRect(1, 1, 5, 2);
    QTest::newRow("bottom row only") << QVector<QPoint>{{2, 3}, {4, 3}} << QRect(2, 3, 3, 1);
}

void tst_hook_input::visibleBoundsOfFrames()
{
    QFETCH(QVector<QPoint>, visible);
    QFETCH(QRect, bounds);
    // Rows are 8 pixels wide in memory for a 6-pixel frame, leaving columns 6 and 7 as padding.
    constexpr int kWidth = 6, kHeight = 4, kStride = 8;
    // Every frame pixel starts with zero alpha but a non-zero colour, so the colour alone must not
    // count.
    std::vector<uint32_t> pixels(size_t(kStride) * kHeight, 0x00ffffffu); // clear, any colour
    for (int y = 0; y < kHeight; ++y) {
        for (int x = kWidth; x < kStride; ++x)
            pixels[size_t(y) * kStride + x] = 0xff000000u;
    }
    for (const QPoint& p : visible)
        pixels[size_t(p.y()) * kStride + p.x()] = 0x01000000u;
    const OvlHook::PixelRect r =
        OvlHook::visibleBounds(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight, kStride * 4);
    // An empty result compares as a null QRect; "right column, then left" spans x 1 to 5 and y 1
    // to 2, giving QRect(1, 1, 5, 2).
    QCOMPARE(r.empty() ? QRect() : QRect(r.x, r.y, r.width, r.height), bounds);
}

void tst_hook_input::premultipliedPixels()
{
    // BGRA bytes in, each colour times alpha / 255 rounded out; alpha kept. Five pixels: four
    // go together, the last alone.
    const uint8_t straight[] = {0xff, 0x80, 0x00, 0x80, 0xff, 0xff, 0xff, 0x00, 0x10, 0x20, 0x30, 0xff,
                                0xff, 0x01, 0x7f, 0x01, 0x40, 0x80, 0xc0, 0x40};
    // Each row of four bytes is one pixel: 0xff at alpha 0x80 gives 0x80, and 0x80 gives 16384 /
    // 255 = 64.25, which rounds to 0x40; at alpha 0x01, 0x7f gives 0.498, which rounds to 0; at
    // alpha 0x40, 0xc0 gives 48.19, which rounds to 0x30.
    const uint8_t expected[] = {0x80, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0xff,
                                0x01, 0x00, 0x00, 0x01, 0x10, 0x20, 0x30, 0x40};
    uint8_t out[sizeof straight];
    // The count is in pixels: 20 bytes / 4 = 5.
    OvlHook::premultiply(straight, out, sizeof straight / 4);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), sizeof out),
             QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
}

// The tests need no GUI, so the main function makes no QApplication.
QTEST_GUILESS_MAIN(tst_hook_input)
#include "tst_hook_input.moc"
