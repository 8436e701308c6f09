// libovlcore as the plugin sees it: loaded by path, driven through its exports, with
// test renderers and handlers standing in for the plugin's objects.
#include "ovlsdk/OvlCoreControl.h"
#include "SdkControl.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinApi.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kGreen = 0xff00ff00u;
constexpr uint32_t kRed = 0xffff0000u;
// A made-up game window handle, used both in window records and in the fake window table.
const HWND kGameWindow = hwndFromXid(0x4400001);

// One loaded library for every test; initTestCase resolves it, and each test makes and destroys
// its own SDK object through it.
nsOverlaySDK::LoadedCore sdk;

// Fills every row it is given with one colour, counting calls.
class SolidRenderer : public nsOverlaySDK::CustomSourceInterface {
public:
    explicit SolidRenderer(uint32_t colour) : colour(colour) {}
    ~SolidRenderer() override = default;
    // Records the row size in bytes and the row count of each pass; for a 6 by 4 item that is 24
    // bytes (6 pixels of 4 bytes) and 4 lines.
    int OnTick(uint32_t linesize, uint32_t lines) override
    {
        lastLinesize = linesize;
        lastLines = lines;
        // Counting calls made after detached is set lets noCallbackAfterDetaching prove the SDK
        // made none once the detaching call had returned.
        if (detached.load())
            callsAfterDetach.fetch_add(1);
        ticks.fetch_add(1);
        return 0;
    }
    int OnUpdate(void* data, uint32_t linesize, uint32_t lines) override
    {
        if (detached.load())
            callsAfterDetach.fetch_add(1);
        // With noFrame set the renderer reports kUpdateNoFrame and writes nothing, so the SDK gets
        // no pixels for that pass.
        if (noFrame.load())
            return nsOverlaySDK::kUpdateNoFrame;
        auto* bytes = static_cast<uint8_t*>(data);
        const uint32_t value = colour.load();
        for (uint32_t row = 0; row < lines; ++row) {
            // Row r starts at byte r * linesize, so with linesize 24 row 2 starts at byte 48; the
            // x + 4 <= linesize bound writes only whole 4-byte pixels.
            for (uint32_t x = 0; x + 4 <= linesize; x += 4)
                std::memcpy(bytes + static_cast<size_t>(row) * linesize + x, &value, 4);
        }
        return nsOverlaySDK::kUpdateOk;
    }
    std::atomic<uint32_t> colour;
    std::atomic<int> ticks{0};
    std::atomic<uint32_t> lastLinesize{0};
    std::atomic<uint32_t> lastLines{0};
    std::atomic<bool> noFrame{false};
    std::atomic<bool> detached{false};
    std::atomic<int> callsAfterDetach{0};
};

// Comparing all three fields lets QCOMPARE check whole message lists, order included.
struct ReceivedMessage {
    UINT message;
    DWORD wParam;
    LPARAM lParam;
    bool operator==(const ReceivedMessage& other) const
    {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

class RecordingHandler : public nsOverlaySDK::SourceHandlerInterface {
public:
    ~RecordingHandler() override = default;
    // OpenProcess and CreateProcess are stubs that refuse; only OnEvent matters to these tests.
    HANDLE OpenProcess(DWORD, DWORD) override { return nullptr; }
    bool CreateProcess(const wchar_t*, const wchar_t*, DWORD, LPPROCESS_INFORMATION) override { return false; }
    // Runs on an SDK thread, so received and threads are only touched under lock; threads lets a
    // test check which thread made each call.
    void OnEvent(std::shared_ptr<void>, UINT message, DWORD wParam, LPARAM lParam) override
    {
        if (detached.load())
            callsAfterDetach.fetch_add(1);
        std::lock_guard<std::mutex> guard(lock);
        received.push_back({message, wParam, lParam});
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy taken under the lock, so the caller can compare it while the SDK keeps
    // appending.
    std::vector<ReceivedMessage> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    std::mutex lock;
    std::vector<ReceivedMessage> received;
    std::vector<std::thread::id> threads;
    std::atomic<bool> detached{false};
    std::atomic<int> callsAfterDetach{0};
};

// Holds a callback inside the SDK while another thread detaches it. With the SDK's
// guarantee the detaching call cannot return before the callback does; without it,
// the callback sees the detach return while it is still running.
struct CallGate {
    // Every field below is read and written under lock, and every change is announced through
    // changed.
    std::mutex lock;
    std::condition_variable changed;
    bool inCall = false;
    bool detachStarted = false;
    bool detachReturned = false;
    bool sawDetachReturnInsideCall = false;
    // Only the first call is held: holdInsideCall disarms the gate, and later calls pass straight
    // through.
    bool armed = true;

    // Runs inside a callback on the SDK's thread: marks inCall and wakes the test, waits for the
    // detach to start, then waits a short while to see whether it returns.
    void holdInsideCall()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!armed)
            return;
        armed = false;
        inCall = true;
        changed.notify_all();
        // Bounded: a test that gave up (and never detaches) must not hang the SDK's thread.
        if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return detachStarted; })) {
            inCall = false;
            return;
        }
        // The detach has been asked for; give a broken one time to return under us.
        sawDetachReturnInsideCall =
            changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return detachReturned; });
        inCall = false;
    }
    // Called on the test thread; true once a callback is held, so the detach can start knowing a
    // call is in progress.
    bool waitUntilInCall()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (changed.wait_for(guard, std::chrono::seconds(10), [&] { return inCall; }))
            return true;
        armed = false;  // a late call must not wait for a detach that never comes
        return false;
    }
    // Called with false just before the detaching call and with true just after it; each wakes
    // holdInsideCall.
    void markDetach(bool returned)
    {
        std::lock_guard<std::mutex> guard(lock);
        (returned ? detachReturned : detachStarted) = true;
        changed.notify_all();
    }
};

// Only OnUpdate holds in the gate; OnTick returns at once, so a tick is never the held call.
class GatedRenderer : public nsOverlaySDK::CustomSourceInterface {
public:
    explicit GatedRenderer(CallGate& gate) : gate(gate) {}
    ~GatedRenderer() override = default;
    int OnTick(uint32_t, uint32_t) override { return 0; }
    int OnUpdate(void*, uint32_t, uint32_t) override
    {
        gate.holdInsideCall();
        return nsOverlaySDK::kUpdateOk;
    }
    CallGate& gate;
};

// Keeps RecordingHandler's stubs but replaces OnEvent with the gate, so it records nothing.
class GatedHandler : public RecordingHandler {
public:
    explicit GatedHandler(CallGate& gate) : gate(gate) {}
    void OnEvent(std::shared_ptr<void>, UINT, DWORD, LPARAM) override { gate.holdInsideCall(); }
    CallGate& gate;
};

// Collects what the frame observer sees.
struct FrameLog {
    std::mutex lock;
    std::vector<uint64_t> sequences;
    std::vector<uint32_t> firstPixels;
    std::atomic<int> count{0};
    // Static so it fits the SDK's plain function pointer, with context carrying the FrameLog;
    // reads only the first 4-byte pixel of each frame.
    static void observe(void* context, const void* pixels, uint32_t, uint32_t, uint32_t, uint64_t sequence)
    {
        auto* log = static_cast<FrameLog*>(context);
        uint32_t first = 0;
        std::memcpy(&first, pixels, 4);
        std::lock_guard<std::mutex> guard(log->lock);
        log->sequences.push_back(sequence);
        log->firstPixels.push_back(first);
        log->count.fetch_add(1);
    }
};

using DataPtr = std::shared_ptr<nsOverlaySDK::Data>;

// The deleter hands the record back through destroyData, also when a QVERIFY leaves the test
// early.
DataPtr makeData()
{
    return DataPtr(sdk.createData(), [](nsOverlaySDK::Data* data) { sdk.destroyData(data); });
}

DataPtr sizeRecord(int width, int height)
{
    DataPtr data = makeData();
    // The false flag sets the value itself; dataRecordsKeepDefaultsAndValues shows true sets only
    // a default that a set value overrides.
    data->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, width, false);
    data->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, height, false);
    return data;
}

DataPtr windowRecord(HWND window)
{
    DataPtr data = makeData();
    // The handle goes in as a 64-bit integer through intptr_t.
    data->SetValue(nsOverlaySDK::kDataKeyGameWindow, static_cast<int64_t>(reinterpret_cast<intptr_t>(window)), false);
    return data;
}

// One SDK object for one test; destroyed (threads stopped) at the end of the test.
struct Core {
    Core()
    {
        castor = sdk.createCastor();
        castor->Init();
    }
    ~Core()
    {
        // destroyCastor clears the pointer it is given, as noCallbackAfterDetaching checks, so
        // this skips a second destroy after a test has destroyed the object itself.
        if (castor)
            sdk.destroyCastor(castor);
    }
    // A widget source with a shown, enabled item of the given place.
    std::pair<std::shared_ptr<void>, std::shared_ptr<void>> widget(int x, int y, int width, int height,
                                                                   nsOverlaySDK::CustomSourceInterface* renderer)
    {
        // The size record's shared_ptr frees it at the end of this statement, once CreateSource
        // has read it.
        std::shared_ptr<void> source = castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, sizeRecord(width, height).get());
        castor->SetSourceRenderer(source, renderer);
        nsOverlaySDK::SceneItemDesc desc{x, y, width, height, 2, 0};
        std::shared_ptr<void> item = castor->AddSceneItem(0, source, &desc);
        // Showing and enabling are separate switches; onlyEligibleSourcesTick shows that clearing
        // either one stops the source's ticks.
        castor->EnableSceneItem(item, true);
        return {source, item};
    }
    void fastRate()
    {
        DataPtr config = makeData();
        // 200, up from the default 5 that configuredRate shows, makes passes frequent enough for
        // the QTRY waits to finish quickly.
        config->SetValue(nsOverlaySDK::kDataKeyRate, 200, false);
        castor->SetConfig(config.get());
    }
    nsOverlaySDK::Castor* castor = nullptr;
};

std::vector<uint32_t> readCanvas(int width, int height)
{
    // Every pixel is prefilled with a fixed value not used by any test, so pixels readCanvas
    // writes as transparent zero differ from ones it never wrote.
    std::vector<uint32_t> canvas(static_cast<size_t>(width) * height, 0xDEADBEEF);
    // Stride is width * 4 bytes; on failure, as with no live SDK object, the vector is emptied and
    // callers test empty().
    if (!sdk.readCanvas(canvas.data(), static_cast<uint32_t>(width) * 4, width, height))
        canvas.clear();
    return canvas;
}

} // namespace

// Lets the vector of messages be a QTest data column in hotKeys_data.
Q_DECLARE_METATYPE(std::vector<ReceivedMessage>)

class TestOvlCore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ZynTest::isolateGameLink();
        useInMemoryWindowTable(true);
        // Loads the module from the same build path the plugin uses; on failure the SDK's error
        // text becomes the test message.
        QVERIFY2(sdk.resolve(ZYN_BIN_DIR "/libs/libovlcore.so", nsOverlaySDK::LoadedCore::Load::LoadAndKeep),
                 sdk.error().c_str());
    }

    void dataRecordsKeepDefaultsAndValues()
    {
        nsOverlaySDK::Data* data = sdk.createData();
        int64_t value = -1;
        // A new record holds no rate, so GetValue reports false.
        QVERIFY(!data->GetValue(nsOverlaySDK::kDataKeyRate, &value));
        data->SetValue(nsOverlaySDK::kDataKeyRate, 5, true);
        QVERIFY(data->GetValue(nsOverlaySDK::kDataKeyRate, &value));
        QCOMPARE(value, int64_t(5));
        data->SetValue(nsOverlaySDK::kDataKeyRate, 30, false);
        // A set value wins over a later default: after setting 30 and defaulting 7, the rate reads
        // 30.
        data->SetValue(nsOverlaySDK::kDataKeyRate, 7, true);
        QVERIFY(data->GetValue(nsOverlaySDK::kDataKeyRate, &value));
        QCOMPARE(value, int64_t(30));
        sdk.destroyData(data);
        // destroyData clears the pointer it is given.
        QCOMPARE(data, nullptr);
    }

    void controlCallsNeedALiveObject()
    {
        // With no SDK object alive, deliver fails, readCanvas comes back empty and the rate reads
        // 0.
        QVERIFY(!sdk.deliver(WM_MOUSEMOVE, 0, 0));
        QVERIFY(readCanvas(4, 4).empty());
        QCOMPARE(sdk.currentRate(), 0);
        // An address that is not an SDK object the library created: destroyCastor leaves both it
        // and the pointer as they are.
        nsOverlaySDK::Castor* unknown = reinterpret_cast<nsOverlaySDK::Castor*>(&sdk);
        sdk.destroyCastor(unknown);  // not ours: left alone
        QVERIFY(unknown != nullptr);
    }

    void canvasFollowsTheGameWindow()
    {
        FakeWindow game;
        game.handle = kGameWindow;
        game.processId = 4242;
        // The window is 1280 wide (1380 - 100) and 720 tall (770 - 50), the canvas size once a
        // source names this window.
        game.rect = RECT{100, 50, 1380, 770};
        setInMemoryWindows({game});
        Core core;
        // Before a game window is known: the desktop.
        QCOMPARE(core.castor->GetCanvasSize(), std::make_pair(1920, 1080));
        std::shared_ptr<void> source =
            core.castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord(kGameWindow).get());
        QVERIFY(source);
        QCOMPARE(core.castor->GetCanvasSize(), std::make_pair(1280, 720));
        // The game's own report of its drawable wins while it is set.
        QVERIFY(sdk.setGameClientSize(800, 600));
        QCOMPARE(core.castor->GetCanvasSize(), std::make_pair(800, 600));
        // Reporting 0 by 0 clears the game's report, so the window rect counts again.
        QVERIFY(sdk.setGameClientSize(0, 0));
        QCOMPARE(core.castor->GetCanvasSize(), std::make_pair(1280, 720));
        // Releasing the only game-window source takes the canvas back to the desktop size.
        source.reset();
        QCOMPARE(core.castor->GetCanvasSize(), std::make_pair(1920, 1080));
        // Empties the shared window table, so later tests find no game window.
        setInMemoryWindows({});
    }

    void configuredRate()
    {
        Core core;
        // A new object starts at 5; a set 30 wins over the default 5, and 1000000 is clamped to
        // 1000.
        QCOMPARE(sdk.currentRate(), 5);
        DataPtr config = makeData();
        config->SetValue(nsOverlaySDK::kDataKeyRate, 5, true);
        config->SetValue(nsOverlaySDK::kDataKeyRate, 30, false);
        core.castor->SetConfig(config.get());
        QCOMPARE(sdk.currentRate(), 30);
        config->SetValue(nsOverlaySDK::kDataKeyRate, 1000000, false);
        core.castor->SetConfig(config.get());
        QCOMPARE(sdk.currentRate(), 1000);
    }

    void shownItemsAreRenderedAndComposed()
    {
        Core core;
        core.fastRate();
        SolidRenderer renderer(kGreen);
        FrameLog frames;
        QVERIFY(sdk.setFrameObserver(&FrameLog::observe, &frames));
        auto widget = core.widget(10, 20, 6, 4, &renderer);
        // Waits for three frames so the sequence check has neighbours to compare.
        QTRY_VERIFY(frames.count.load() >= 3);
        QCOMPARE(renderer.lastLinesize.load(), 24u);
        QCOMPARE(renderer.lastLines.load(), 4u);
        {
            std::lock_guard<std::mutex> guard(frames.lock);
            // Sequence numbers rise by exactly one from frame to frame.
            for (size_t i = 1; i < frames.sequences.size(); ++i)
                QCOMPARE(frames.sequences[i], frames.sequences[i - 1] + 1);
            QCOMPARE(frames.firstPixels.front(), kGreen);
        }
        std::vector<uint32_t> canvas = readCanvas(40, 40);
        // The 6 by 4 item at (10, 20) covers columns 10 to 15 and rows 20 to 23; a pixel at (x, y)
        // is at index y * 40 + x.
        QCOMPARE(canvas[20 * 40 + 10], kGreen);   // top-left corner of the item
        QCOMPARE(canvas[23 * 40 + 15], kGreen);   // bottom-right corner
        QCOMPARE(canvas[24 * 40 + 10], 0u);       // below it: transparent
        QCOMPARE(canvas[20 * 40 + 16], 0u);       // right of it

        // Plain reads, no wait: once ShowSceneItem returns, the item is already off the canvas.
        core.castor->ShowSceneItem(widget.second, false);
        canvas = readCanvas(40, 40);
        QCOMPARE(canvas[20 * 40 + 10], 0u);
        // Removes the observer before frames goes out of scope, so the SDK stops calling into it.
        QVERIFY(sdk.setFrameObserver(nullptr, nullptr));
    }

    // Each row names one change after which the subject must get no more ticks.
    void onlyEligibleSourcesTick_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("item hidden") << "hide";
        QTest::newRow("item not enabled") << "disable item";
        QTest::newRow("source disabled") << "disable source";
        QTest::newRow("renderer removed") << "no renderer";
        QTest::newRow("item released") << "release item";
        QTest::newRow("zero size") << "zero size";
    }

    void onlyEligibleSourcesTick()
    {
        QFETCH(QString, change);
        Core core;
        core.fastRate();
        // The clock: a source that always renders, so its frames show the ticks went by.
        SolidRenderer clock(kRed);
        auto clockWidget = core.widget(0, 0, 2, 2, &clock);
        SolidRenderer subject(kGreen);
        subject.noFrame = true;  // no frame of its own before the change
        auto widget = core.widget(10, 10, 4, 4, &subject);
        if (change == "hide")
            core.castor->ShowSceneItem(widget.second, false);
        else if (change == "disable item")
            core.castor->EnableSceneItem(widget.second, false);
        else if (change == "disable source")
            core.castor->EnableSource(widget.first, false);
        else if (change == "no renderer")
            core.castor->SetSourceRenderer(widget.first, nullptr);
        else if (change == "release item")
            widget.second.reset();
        else if (change == "zero size")
            core.castor->UpdateSource(widget.first, sizeRecord(0, 4).get());
        // A pass begun before the change may still tick the subject. The clock ticks once a
        // pass, so its second tick from here comes from a pass begun after the change, and
        // the earlier pass is over by then.
        const int clockAtChange = clock.ticks.load();
        QTRY_VERIFY(clock.ticks.load() >= clockAtChange + 2);
        // From here each tick of the subject would also draw it, so a stray tick would show in the
        // tick count and on the canvas.
        subject.noFrame = false;
        const int ticksAfterChange = subject.ticks.load();
        const int clockStart = clock.ticks.load();
        // Three more clock ticks give the subject three passes in which a wrong tick could happen.
        QTRY_VERIFY(clock.ticks.load() >= clockStart + 3);
        QCOMPARE(subject.ticks.load(), ticksAfterChange);
        // Index 10 * 20 + 10 is (10, 10), the subject's top-left pixel; it stays transparent only
        // if the subject drew no frame.
        QCOMPARE(readCanvas(20, 20)[10 * 20 + 10], 0u);
    }

    void rendererWithoutAFrameProducesNone()
    {
        Core core;
        core.fastRate();
        SolidRenderer renderer(kGreen);
        renderer.noFrame = true;
        FrameLog frames;
        QVERIFY(sdk.setFrameObserver(&FrameLog::observe, &frames));
        auto widget = core.widget(0, 0, 4, 4, &renderer);
        // The renderer keeps ticking although it never gives a frame, so a zero count shows no
        // frame was made.
        QTRY_VERIFY(renderer.ticks.load() >= 3);
        QCOMPARE(frames.count.load(), 0);
        QCOMPARE(readCanvas(8, 8)[0], 0u);
        QVERIFY(sdk.setFrameObserver(nullptr, nullptr));
    }

    // A source's last frame leaves the canvas when the source is disabled or loses its
    // renderer, and is back with it.
    void canvasShowsOnlyWhatShows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("source disabled") << "source";
        QTest::newRow("renderer removed") << "renderer";
    }

    void canvasShowsOnlyWhatShows()
    {
        QFETCH(QString, change);
        Core core;
        core.fastRate();
        SolidRenderer renderer(kGreen);
        auto widget = core.widget(2, 3, 4, 4, &renderer);
        // Index 3 * 10 + 2 is the item's top-left pixel at (2, 3).
        QTRY_COMPARE(readCanvas(10, 10)[3 * 10 + 2], kGreen);
        if (change == "source")
            core.castor->EnableSource(widget.first, false);
        else
            core.castor->SetSourceRenderer(widget.first, nullptr);
        // Plain QCOMPARE: the last frame must be gone as soon as the call returns.
        QCOMPARE(readCanvas(10, 10)[3 * 10 + 2], 0u);
        if (change == "source")
            core.castor->EnableSource(widget.first, true);
        else
            core.castor->SetSourceRenderer(widget.first, &renderer);
        // QTRY here: the pixel comes back only with a frame from a later pass.
        QTRY_COMPARE(readCanvas(10, 10)[3 * 10 + 2], kGreen);
    }

    void overlappingItemsBlendAndClip()
    {
        Core core;
        core.fastRate();
        SolidRenderer below(0xff0000ffu);       // opaque blue
        SolidRenderer above(0x80ff0000u);       // red, alpha 128
        // At (-2, -2) the 4 by 4 item covers only canvas pixels (0, 0) to (1, 1); the rest lies
        // off the canvas.
        auto lower = core.widget(-2, -2, 4, 4, &below);   // partly off the canvas
        auto upper = core.widget(0, 0, 4, 4, &above);
        QTRY_VERIFY(below.ticks.load() >= 2 && above.ticks.load() >= 2);
        // Waits until both items are composed: (1, 1) lies in both, (3, 3) only in the upper one.
        QTRY_VERIFY(readCanvas(6, 6)[1 * 6 + 1] != 0 && readCanvas(6, 6)[3 * 6 + 3] != 0);
        const std::vector<uint32_t> canvas = readCanvas(6, 6);
        // Red at alpha 128 over opaque blue gives red 255 * 128 / 255 = 0x80 and blue 255 * 127 /
        // 255 = 0x7f, with alpha from the opaque layer below.
        QCOMPARE(canvas[0], 0xff80007fu);          // red at half alpha over opaque blue
        QCOMPARE(canvas[1 * 6 + 1], 0xff80007fu);
        // (2, 2) lies only in the upper item, so the canvas keeps its pixel unchanged, alpha 0x80
        // included.
        QCOMPARE(canvas[2 * 6 + 2], 0x80ff0000u);  // over nothing: the frame's own pixel
        QCOMPARE(canvas[4 * 6 + 4], 0u);
    }

    void hotKeys_data()
    {
        QTest::addColumn<std::vector<ReceivedMessage>>("input");
        QTest::addColumn<QList<bool>>("callbacks");
        QTest::addColumn<std::vector<ReceivedMessage>>("passedOn");
        // lParam 1 is a repeat count of 1; 0xC0000001 also sets bits 30 and 31, a key release, and
        // 0x40000001 sets bit 30 only, a repeat of a held key.
        const ReceivedMessage ctrlDown{WM_KEYDOWN, VK_CONTROL, 1};
        const ReceivedMessage ctrlUp{WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC0000001ul)};
        const ReceivedMessage lctrlDown{WM_KEYDOWN, VK_LCONTROL, 1};
        const ReceivedMessage tabDown{WM_KEYDOWN, VK_TAB, 1};
        const ReceivedMessage tabRepeat{WM_KEYDOWN, VK_TAB, static_cast<LPARAM>(0x40000001ul)};
        const ReceivedMessage tabChar{WM_CHAR, VK_TAB, 1};
        const ReceivedMessage tabUp{WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC0000001ul)};
        const ReceivedMessage shiftDown{WM_KEYDOWN, VK_SHIFT, 1};
        // The chord's Tab down, character and release are kept from the game; Control passes both
        // ways, and the callback sees a press then a release.
        QTest::newRow("control+tab") << std::vector<ReceivedMessage>{ctrlDown, tabDown, tabChar, tabUp, ctrlUp}
                                     << QList<bool>{true, false} << std::vector<ReceivedMessage>{ctrlDown, ctrlUp};
        QTest::newRow("left control+tab") << std::vector<ReceivedMessage>{lctrlDown, tabDown, tabUp}
                                          << QList<bool>{true, false} << std::vector<ReceivedMessage>{lctrlDown};
        // Repeats while the chord is held fire nothing more; the release comes with Tab up, which
        // is kept from the game too.
        QTest::newRow("held chord repeats once")
            << std::vector<ReceivedMessage>{ctrlDown, tabDown, tabRepeat, tabRepeat, tabUp}
            << QList<bool>{true, false} << std::vector<ReceivedMessage>{ctrlDown};
        QTest::newRow("tab alone") << std::vector<ReceivedMessage>{tabDown, tabChar, tabUp} << QList<bool>{}
                                   << std::vector<ReceivedMessage>{tabDown, tabChar, tabUp};
        QTest::newRow("shift+tab") << std::vector<ReceivedMessage>{shiftDown, tabDown} << QList<bool>{}
                                   << std::vector<ReceivedMessage>{shiftDown, tabDown};
        // Control must still be down when Tab goes down, so these rows fire nothing and everything
        // passes.
        QTest::newRow("control released before tab")
            << std::vector<ReceivedMessage>{ctrlDown, ctrlUp, tabDown} << QList<bool>{}
            << std::vector<ReceivedMessage>{ctrlDown, ctrlUp, tabDown};
    }

    void hotKeys()
    {
        QFETCH(std::vector<ReceivedMessage>, input);
        QFETCH(QList<bool>, callbacks);
        QFETCH(std::vector<ReceivedMessage>, passedOn);
        Core core;
        RecordingHandler handler;
        std::shared_ptr<void> game =
            core.castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord(kGameWindow).get());
        core.castor->SetSourceHandler(game, &handler);
        std::mutex lock;
        QList<bool> seen;
        std::shared_ptr<void> hotKey = core.castor->AddHotKey(
            1, nsOverlaySDK::kHotKeyModControl, nsOverlaySDK::kHotKeyTab,
            [&](bool pressed) {
                // The callback runs on an SDK thread, so seen is guarded while the test thread
                // reads it after waitInputIdle.
                std::lock_guard<std::mutex> guard(lock);
                seen << pressed;
            },
            -1);
        QVERIFY(hotKey);
        for (const ReceivedMessage& message : input)
            QVERIFY(sdk.deliver(message.message, message.wParam, message.lParam));
        // Waits up to 5000 ms for the SDK to handle every delivered message, so the checks below
        // see all of them.
        QVERIFY(sdk.waitInputIdle(5000));
        QCOMPARE(seen, callbacks);
        QCOMPARE(handler.messages(), passedOn);

        // Released: the chord is an ordinary key again.
        hotKey.reset();
        seen.clear();
        for (const ReceivedMessage& message : input)
            sdk.deliver(message.message, message.wParam, message.lParam);
        QVERIFY(sdk.waitInputIdle(5000));
        QVERIFY(seen.isEmpty());
        // After release everything passes: for control+tab that is the first round's 2 plus all 5
        // of the second, 7 in all.
        QCOMPARE(handler.messages().size(), passedOn.size() + input.size());
    }

    void inputReachesTheHandlerInOrderOnOneSdkThread()
    {
        Core core;
        RecordingHandler handler;
        std::shared_ptr<void> game =
            core.castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord(kGameWindow).get());
        core.castor->SetSourceHandler(game, &handler);
        std::vector<ReceivedMessage> sent;
        for (int i = 0; i < 300; ++i) {
            // Each message differs in wParam and coordinates, and odd and even i alternate the
            // type, so a swap or loss shows in the comparison.
            const ReceivedMessage message{i % 2 ? WM_LBUTTONDOWN : WM_MOUSEMOVE, static_cast<DWORD>(i),
                                          MAKELPARAM_XY(i, 2 * i)};
            sent.push_back(message);
            QVERIFY(sdk.deliver(message.message, message.wParam, message.lParam));
        }
        QVERIFY(sdk.waitInputIdle(5000));
        QCOMPARE(handler.messages(), sent);
        std::lock_guard<std::mutex> guard(handler.lock);
        // Calls come on an SDK thread, not the delivering test thread, and always on the same one.
        QVERIFY(handler.threads.front() != std::this_thread::get_id());
        QVERIFY(std::all_of(handler.threads.begin(), handler.threads.end(),
                            [&](std::thread::id id) { return id == handler.threads.front(); }));
        // A disabled game-window source hears nothing.
        core.castor->EnableSource(game, false);
        sdk.deliver(WM_MOUSEMOVE, 0, 0);
        QVERIFY(sdk.waitInputIdle(5000));
        // Reads received directly, because the lock taken above is still held.
        QCOMPARE(handler.received.size(), sent.size());
    }

    void detachingWaitsForACallInProgress_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("handler set to null") << "handler";
        QTest::newRow("game-window source released") << "game source";
        QTest::newRow("renderer set to null") << "renderer";
        QTest::newRow("widget source released") << "widget source";
        QTest::newRow("hot key released") << "hot key";
    }

    void detachingWaitsForACallInProgress()
    {
        QFETCH(QString, what);
        Core core;
        core.fastRate();
        CallGate gate;
        GatedRenderer renderer(gate);
        GatedHandler handler(gate);
        std::pair<std::shared_ptr<void>, std::shared_ptr<void>> widget;
        std::shared_ptr<void> game;
        std::shared_ptr<void> hotKey;
        // Each row sets up the callback to be held: a rendering pass for the widget rows, the
        // control+tab chord for the hot key, a mouse move for the handler rows.
        if (what == "renderer" || what == "widget source") {
            widget = core.widget(0, 0, 4, 4, &renderer);
        } else if (what == "hot key") {
            hotKey = core.castor->AddHotKey(1, nsOverlaySDK::kHotKeyModControl, nsOverlaySDK::kHotKeyTab,
                                            [&](bool) { gate.holdInsideCall(); }, -1);
            sdk.deliver(WM_KEYDOWN, VK_CONTROL, 1);
            sdk.deliver(WM_KEYDOWN, VK_TAB, 1);
        } else {
            game = core.castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord(kGameWindow).get());
            core.castor->SetSourceHandler(game, &handler);
            sdk.deliver(WM_MOUSEMOVE, 0, 0);
        }
        // The detach starts only once a callback is held inside the gate.
        QVERIFY(gate.waitUntilInCall());
        // markDetach brackets the detaching call, so holdInsideCall knows when it started and
        // whether it returned.
        std::thread detacher([&] {
            gate.markDetach(false);
            if (what == "handler")
                core.castor->SetSourceHandler(game, nullptr);
            else if (what == "game source")
                game.reset();
            else if (what == "renderer")
                core.castor->SetSourceRenderer(widget.first, nullptr);
            else if (what == "widget source")
                widget = {};
            else
                hotKey.reset();
            gate.markDetach(true);
        });
        // join returns only after the detaching call has returned, which for a waiting SDK is
        // after the held callback gave up its 200 ms wait.
        detacher.join();
        QVERIFY(!gate.sawDetachReturnInsideCall);
    }

    // The plugin deletes its handler and renderer right after detaching them, so no call
    // may follow the detaching call's return, however busy the SDK's threads are.
    void noCallbackAfterDetaching_data()
    {
        QTest::addColumn<bool>("destroyObject");
        QTest::newRow("set null") << false;
        QTest::newRow("destroy the SDK object") << true;
    }

    void noCallbackAfterDetaching()
    {
        QFETCH(bool, destroyObject);
        Core core;
        DataPtr config = makeData();
        // The maximum rate keeps the rendering thread as busy as it can be.
        config->SetValue(nsOverlaySDK::kDataKeyRate, 1000, false);
        core.castor->SetConfig(config.get());
        SolidRenderer renderer(kGreen);
        auto widget = core.widget(0, 0, 64, 64, &renderer);
        SolidRenderer clock(kRed);
        // A second renderer that stays attached; its ticks show passes keep running after the
        // detach.
        auto clockWidget = core.widget(100, 0, 2, 2, &clock);
        RecordingHandler handler;
        std::shared_ptr<void> game =
            core.castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord(kGameWindow).get());
        core.castor->SetSourceHandler(game, &handler);

        std::atomic<bool> flooding{true};
        // Floods deliver from its own thread, so the SDK's input thread is busy throughout the
        // detach.
        std::thread flood([&] {
            while (flooding.load())
                sdk.deliver(WM_MOUSEMOVE, 0, 1);
        });
        // Both the rendering and the input path must be busy before anything is detached.
        QTRY_VERIFY(renderer.ticks.load() > 5 && handler.messages().size() > 100);
        if (destroyObject) {
            sdk.destroyCastor(core.castor);
            QCOMPARE(core.castor, nullptr);
        } else {
            core.castor->SetSourceHandler(game, nullptr);
            core.castor->SetSourceRenderer(widget.first, nullptr);
        }
        // Set only after the detaching calls have returned, so any call counted from here came
        // after the SDK returned.
        renderer.detached = true;
        handler.detached = true;
        // The handler's count must not grow past this point.
        const size_t handledAtDetach = handler.messages().size();
        if (!destroyObject) {
            // Let the busy threads go on a while, so that a late call had its chance.
            const int clockAtDetach = clock.ticks.load();
            // Only in the set-null row is there an object whose clock still runs, and so time for
            // a late call.
            QTRY_VERIFY(clock.ticks.load() >= clockAtDetach + 3);
            QVERIFY(sdk.waitInputIdle(5000));
        }
        flooding = false;
        flood.join();
        QCOMPARE(renderer.callsAfterDetach.load(), 0);
        QCOMPARE(handler.callsAfterDetach.load(), 0);
        QCOMPARE(handler.messages().size(), handledAtDetach);
        // Handles released after their SDK object is gone are harmless.
        widget = {};
        clockWidget = {};
        game.reset();
    }
};

QTEST_MAIN(TestOvlCore)
#include "tst_ovlcore.moc"
