// The render object: frames of an off-screen window in a triple buffer, painted on the
// UI thread and copied row by row for the SDK.
#include "OverlayRenderObject.h"
#include "LogCapture.h"

#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using ZynOverlay::OverlayRenderObject;

namespace {

constexpr uint32_t kOpaqueRed = 0xffff0000u;
constexpr uint32_t kFill = 0x14000000u;  // black with alpha 20

// A window with a red child square at (10, 10) and no painted background of its own.
class SampleWindow : public QWidget {
public:
    explicit SampleWindow(QSize size = QSize(60, 40))
    {
        resize(size);
        square = new QWidget(this);
        square->setGeometry(10, 10, 20, 20);
        square->setAutoFillBackground(true);
        QPalette palette = square->palette();
        palette.setColor(QPalette::Window, Qt::red);
        square->setPalette(palette);
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    QWidget* square = nullptr;
};

uint32_t pixelAt(const std::vector<uint8_t>& buffer, uint32_t linesize, int x, int y)
{
    uint32_t value = 0;
    std::memcpy(&value, buffer.data() + static_cast<size_t>(y) * linesize + static_cast<size_t>(x) * 4, 4);
    return value;
}

void renderOnUiThread(OverlayRenderObject& object)
{
    // On the UI thread the guard runs the body at once.
    QCOMPARE(object.OnTick(0, 0), 0);
}

// Paints frame n in one opaque colour of its own, top half first. `midPaint`, when set,
// runs between the halves: a paint caught there is half old, half new.
class HalvesWindow : public QWidget {
public:
    HalvesWindow()
    {
        resize(60, 40);
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    static uint32_t colourOf(int frame) { return 0xff000000u | (static_cast<uint32_t>(frame) * 0x3b1d5u & 0xffffffu); }
    int frames = 0;
    std::function<void(int frame)> midPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++frames;
        QPainter painter(this);
        const QColor colour = QColor::fromRgba(colourOf(frames));
        painter.fillRect(0, 0, width(), height() / 2, colour);
        if (midPaint)
            midPaint(frames);
        painter.fillRect(0, height() / 2, width(), height() - height() / 2, colour);
    }
};

// Steps two threads through a fixed order; every wait is bounded.
class Steps {
public:
    void reach(int step)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            reached = std::max(reached, step);
        }
        changed.notify_all();
    }
    bool waitFor(int step)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return reached >= step; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int reached = 0;
};

} // namespace

class TestRenderObject : public QObject {
    Q_OBJECT

private slots:
    void noFrameUntilTheFirstRender()
    {
        SampleWindow window;
        OverlayRenderObject object(&window, &window);
        std::vector<uint8_t> buffer(60 * 4 * 40, 0xAB);
        QCOMPARE(object.OnUpdate(buffer.data(), 60 * 4, 40), nsOverlaySDK::kUpdateNoFrame);
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }));
        QCOMPARE(object.lastReadIndex(), -1);
    }

    void nullWidgetNeverMakesAFrame()
    {
        OverlayRenderObject object(nullptr, nullptr);
        QVERIFY(object.frameImage(0).isNull());
        QCOMPARE(object.OnTick(100, 10), 0);
        uint8_t byte = 0x5A;
        QCOMPARE(object.OnUpdate(&byte, 1, 1), nsOverlaySDK::kUpdateNoFrame);
        QCOMPARE(byte, uint8_t(0x5A));
    }

    void rendersChildrenOverTheFillColour()
    {
        SampleWindow window;
        OverlayRenderObject object(&window, &window);
        QCOMPARE(object.frameImage(0).format(), QImage::Format_ARGB32);
        QCOMPARE(object.frameImage(0).size(), QSize(60, 40));
        renderOnUiThread(object);
        const QImage& frame = object.frameImage(0);
        QCOMPARE(frame.pixel(15, 15), kOpaqueRed);
        // The window's own background is not drawn: the fill shows through.
        QCOMPARE(frame.pixel(45, 30), kFill);
    }

    void framesCycleAndSkipTheImageBeingRead()
    {
        SampleWindow window;
        OverlayRenderObject object(&window, &window);
        QList<int> written;
        for (int i = 0; i < 4; ++i) {
            renderOnUiThread(object);
            written << object.lastWrittenIndex();
        }
        QCOMPARE(written, (QList<int>{0, 1, 2, 0}));

        renderOnUiThread(object);  // image 1
        std::vector<uint8_t> buffer(60 * 4 * 40);
        QCOMPARE(object.OnUpdate(buffer.data(), 60 * 4, 40), nsOverlaySDK::kUpdateOk);
        QCOMPARE(object.lastReadIndex(), 1);
        renderOnUiThread(object);  // image 2
        renderOnUiThread(object);  // image 0
        QCOMPARE(object.lastWrittenIndex(), 0);
        renderOnUiThread(object);  // would be image 1, which the SDK may be copying
        QCOMPARE(object.lastWrittenIndex(), 0);
    }

    // Before the first copy no image is held back from the painter. The copier reads
    // writeIndex (image 0) and is preempted before it claims it; meanwhile the UI thread
    // paints images 1 and 2 and, with nothing held, comes round to image 0 again. What
    // the copier then takes must be a whole frame, not image 0 half repainted.
    void firstCopyIsWholeWhenThePainterComesRound()
    {
        HalvesWindow window;
        OverlayRenderObject object(&window, &window);
        renderOnUiThread(object);  // frame 1, image 0
        QCOMPARE(object.lastWrittenIndex(), 0);

        enum { CopierStalled = 1, PainterHalfway, CopierDone };
        Steps steps;
        bool stalledOnce = false;
        object.setBeforeClaimForTest([&] {
            if (stalledOnce)
                return;
            stalledOnce = true;
            steps.reach(CopierStalled);
            steps.waitFor(PainterHalfway);
        });
        std::vector<uint8_t> buffer(60 * 4 * 40, 0);
        int result = -1;
        std::thread copier([&] {
            result = object.OnUpdate(buffer.data(), 60 * 4, 40);
            steps.reach(CopierDone);
        });
        QVERIFY(steps.waitFor(CopierStalled));

        bool copiedWhilePainting = false;
        window.midPaint = [&](int frame) {
            if (frame != 4)
                return;
            steps.reach(PainterHalfway);
            copiedWhilePainting = steps.waitFor(CopierDone);
        };
        renderOnUiThread(object);  // frame 2, image 1
        renderOnUiThread(object);  // frame 3, image 2
        renderOnUiThread(object);  // frame 4, image 0: the copier finishes in the middle
        copier.join();

        QVERIFY(copiedWhilePainting);
        QCOMPARE(result, nsOverlaySDK::kUpdateOk);
        const uint32_t first = pixelAt(buffer, 60 * 4, 0, 0);
        const uint32_t last = pixelAt(buffer, 60 * 4, 59, 39);
        QCOMPARE(last, first);
        // The newest frame that was whole when the copier claimed its image.
        QCOMPARE(first, HalvesWindow::colourOf(3));
    }

    void rowCopy_data()
    {
        QTest::addColumn<uint32_t>("linesize");
        QTest::addColumn<uint32_t>("lines");
        QTest::addColumn<int>("copiedRows");
        QTest::addColumn<uint32_t>("copiedBytes");
        // The image is 60 x 40: rows of 240 bytes.
        QTest::newRow("exact") << 240u << 40u << 40 << 240u;
        QTest::newRow("narrower destination cuts each row") << 100u << 40u << 40 << 100u;
        QTest::newRow("wider destination keeps its tail") << 300u << 40u << 40 << 240u;
        QTest::newRow("fewer lines") << 240u << 7u << 7 << 240u;
        QTest::newRow("no lines") << 240u << 0u << 0 << 240u;
        QTest::newRow("more lines than the image has") << 240u << 90u << 40 << 240u;
    }

    void rowCopy()
    {
        QFETCH(uint32_t, linesize);
        QFETCH(uint32_t, lines);
        QFETCH(int, copiedRows);
        QFETCH(uint32_t, copiedBytes);
        SampleWindow window;
        OverlayRenderObject object(&window, &window);
        renderOnUiThread(object);
        const uint8_t untouched = 0xCD;
        std::vector<uint8_t> buffer(static_cast<size_t>(linesize) * std::max(lines, 1u), untouched);
        QCOMPARE(object.OnUpdate(buffer.data(), linesize, lines), nsOverlaySDK::kUpdateOk);
        QCOMPARE(object.lastReadIndex(), 0);
        const QImage& frame = object.frameImage(0);
        for (uint32_t row = 0; row < lines; ++row) {
            const uint8_t* target = buffer.data() + static_cast<size_t>(row) * linesize;
            if (static_cast<int>(row) < copiedRows) {
                QVERIFY2(std::memcmp(target, frame.constScanLine(static_cast<int>(row)), copiedBytes) == 0,
                         qPrintable(QString("row %1").arg(row)));
                QVERIFY(std::all_of(target + copiedBytes, target + linesize, [&](uint8_t b) { return b == untouched; }));
            } else {
                QVERIFY(std::all_of(target, target + linesize, [&](uint8_t b) { return b == untouched; }));
            }
        }
        if (lines == 0)
            QCOMPARE(buffer.front(), untouched);
    }

    void enlargedWidgetIsClippedToTheImage()
    {
        SampleWindow window;
        OverlayRenderObject object(&window, &window);
        window.resize(200, 200);
        window.square->setGeometry(50, 30, 100, 100);
        renderOnUiThread(object);
        QCOMPARE(object.frameImage(0).size(), QSize(60, 40));
        QCOMPARE(object.frameImage(0).pixel(55, 35), kOpaqueRed);
    }

    void destroyedWidgetKeepsTheLastFrame()
    {
        auto* window = new SampleWindow;
        OverlayRenderObject object(window, nullptr);
        renderOnUiThread(object);
        delete window;
        QCOMPARE(object.OnTick(240, 40), 0);
        QCOMPARE(object.lastWrittenIndex(), 0);
        std::vector<uint8_t> buffer(240 * 40);
        QCOMPARE(object.OnUpdate(buffer.data(), 240, 40), nsOverlaySDK::kUpdateOk);
        QCOMPARE(pixelAt(buffer, 240, 15, 15), kOpaqueRed);
    }

    void tickFromAnotherThreadPaintsOnTheUiThread()
    {
        // Paints record the thread they run on.
        class ThreadRecordingWindow : public SampleWindow {
        public:
            QThread* paintedOn = nullptr;

        protected:
            void paintEvent(QPaintEvent*) override { paintedOn = QThread::currentThread(); }
        };
        ThreadRecordingWindow window;
        OverlayRenderObject object(&window, &window);
        int result = -1;
        std::thread sdkThread([&] { result = object.OnTick(240, 40); });
        sdkThread.join();
        QCOMPARE(result, 0);
        QCOMPARE(object.lastWrittenIndex(), -1);  // not painted on the SDK's thread
        QTRY_COMPARE(object.lastWrittenIndex(), 0);
        QCOMPARE(window.paintedOn, QThread::currentThread());
    }

    void destructionIsLogged()
    {
        ZynTest::LogCapture log;
        {
            SampleWindow window;
            new OverlayRenderObject(&window, &window);
        }
        QCOMPARE(log.events(), QStringList{"render_obj_destroyed"});
        QCOMPARE(log.levelOf("render_obj_destroyed"), 1);
    }
};

QTEST_MAIN(TestRenderObject)
#include "tst_renderobject.moc"
