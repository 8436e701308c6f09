// Stress: the SDK's tick thread copying frames at a high rate while the UI thread paints
// a window that changes on every paint. Every copied frame must be one whole paint,
// never parts of two.
#include "OverlayRenderObject.h"
#include "ovlsdk/OvlCoreControl.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinApi.h"
#include "SdkControl.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Paints itself in one opaque colour that changes on every paint.
class ChangingWindow : public QWidget {
public:
    ChangingWindow()
    {
        resize(300, 110);
        setAttribute(Qt::WA_DontShowOnScreen);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgb(0xff000000u | (paints * 2654435761u >> 8)));
    }

private:
    uint32_t paints = 0;
};

// True when every pixel of the frame equals the first: one paint, not a mix of two.
bool isWhole(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride)
{
    uint32_t first = 0;
    std::memcpy(&first, pixels, 4);
    if ((first >> 24) != 0xff)
        return false;  // the fill colour showing through: a frame caught half painted
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* line = pixels + static_cast<size_t>(row) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, line + static_cast<size_t>(x) * 4, 4);
            if (pixel != first)
                return false;
        }
    }
    return true;
}

struct FrameChecker {
    std::atomic<int> frames{0};
    std::atomic<int> torn{0};
    std::atomic<int> changes{0};
    uint32_t lastColour = 0;  // tick thread only
    static void observe(void* context, const void* pixels, uint32_t width, uint32_t height, uint32_t stride,
                        uint64_t)
    {
        auto* checker = static_cast<FrameChecker*>(context);
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        if (!isWhole(bytes, width, height, stride))
            checker->torn.fetch_add(1);
        uint32_t colour = 0;
        std::memcpy(&colour, bytes, 4);
        if (colour != checker->lastColour)
            checker->changes.fetch_add(1);
        checker->lastColour = colour;
        checker->frames.fetch_add(1);
    }
};

} // namespace

class TestSdkStress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ZynTest::isolateGameLink(); }

    void everyFrameTheSdkCopiesIsWhole()
    {
        nsOverlaySDK::LoadedCore sdk;
        QVERIFY2(sdk.resolve(ZYN_BIN_DIR "/libs/libovlcore.so", nsOverlaySDK::LoadedCore::Load::LoadAndKeep),
                 sdk.error().c_str());

        ChangingWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        nsOverlaySDK::Castor* castor = sdk.createCastor();
        castor->Init();
        nsOverlaySDK::Data* config = sdk.createData();
        config->SetValue(nsOverlaySDK::kDataKeyRate, 1000, false);
        config->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 300, false);
        config->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 110, false);
        castor->SetConfig(config);
        FrameChecker checker;
        QVERIFY(sdk.setFrameObserver(&FrameChecker::observe, &checker));
        {
            std::shared_ptr<void> source = castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, config);
            castor->SetSourceRenderer(source, &renderObject);
            nsOverlaySDK::SceneItemDesc desc{0, 0, 300, 110, 2, 0};
            std::shared_ptr<void> item = castor->AddSceneItem(0, source, &desc);
            castor->EnableSceneItem(item, true);
            QTRY_VERIFY_WITH_TIMEOUT(checker.frames.load() >= 1500 && checker.changes.load() >= 200, 60000);
            castor->SetSourceRenderer(source, nullptr);
        }
        sdk.setFrameObserver(nullptr, nullptr);
        sdk.destroyData(config);
        sdk.destroyCastor(castor);
        QCOMPARE(checker.torn.load(), 0);
    }

    // The same race without the SDK or Qt's event queue in between: the UI thread
    // paints as fast as it can while another thread copies as fast as it can.
    void copyingRacesPaintingWithoutTearing()
    {
        ChangingWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        renderObject.OnTick(0, 0);
        std::atomic<bool> running{true};
        std::atomic<int> copies{0};
        std::atomic<int> torn{0};
        std::thread copier([&] {
            std::vector<uint8_t> buffer(300 * 4 * 110);
            while (running.load()) {
                if (renderObject.OnUpdate(buffer.data(), 300 * 4, 110) != nsOverlaySDK::kUpdateOk)
                    continue;
                if (!isWhole(buffer.data(), 300, 110, 300 * 4))
                    torn.fetch_add(1);
                copies.fetch_add(1);
            }
        });
        for (int paint = 0; paint < 3000 || copies.load() < 3000; ++paint)
            renderObject.OnTick(0, 0);  // on the UI thread: paints at once
        running = false;
        copier.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_MAIN(TestSdkStress)
#include "tst_sdkstress.moc"
