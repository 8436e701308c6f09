// The overlay's Vulkan layer in Vulkan programs (tests/vkprograms) and in vkcube, with
// libovlhook.so preloaded as a launcher does and the layer enabled beside it, alone and under
// the Khronos validation layer (which sits below ours and so also sees every call we make):
// the panel is in the main window's pixels at the place the host gave, and in no other
// window, in UNORM and sRGB swapchains, through a resize (swapchain made again) and with two
// swapchains or two devices; new frames and hiding reach every image; a click on the panel
// reaches the host; memory stays flat; the program ends cleanly with no validation error.
#include "LinkServerProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kPanelColor = 0xff20c040;  // opaque green, ARGB32
constexpr uint32_t kPanelColor2 = 0xff2040c0; // the next frame: blue-violet
constexpr uint32_t kWindowA = 0xffcc1a1a;     // the program's clear colours
constexpr uint32_t kWindowB = 0xff1a1acc;
const QPoint kPanelAt(40, 30);
const QSize kPanelSize(96, 64);
// The panel's left columns are fully transparent, the next ones half-transparent white.
constexpr int kClearColumns = 8;
constexpr int kHalfColumns = 8;
constexpr uint32_t kHalfWhite = 0x80ffffff; // straight alpha
const QPoint kInside = kPanelAt + QPoint(kClearColumns + kHalfColumns + 10, 10);
const QPoint kThroughClear = kPanelAt + QPoint(2, 10);
const QPoint kThroughHalf = kPanelAt + QPoint(kClearColumns + 2, 10);
constexpr int kCheckpoint = 100;
// Growth allowed over three checkpoints (300 frames). A command buffer, view or staging
// buffer left behind at each present grows by several MB over that many frames.
constexpr long kGrowthBoundKb = 1536;
constexpr int kWarmUpCheckpoints = 4;
constexpr uint32_t kButtonDown = 0x0201;
constexpr uint32_t kButtonUp = 0x0202;

// Half-transparent white over `below`, blended as the image's format does it: sRGB images
// blend the decoded (linear) colours, the others the stored values.
uint32_t halfWhiteOver(uint32_t below, bool srgb)
{
    const double alpha = double(kHalfWhite >> 24) / 255.0;
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        double value = double((below >> shift) & 0xff) / 255.0;
        if (srgb) {
            const double linear = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            const double mixed = alpha + linear * (1.0 - alpha);
            value = mixed <= 0.0031308 ? mixed * 12.92 : 1.055 * std::pow(mixed, 1.0 / 2.4) - 0.055;
        } else {
            value = alpha + value * (1.0 - alpha);
        }
        out |= uint32_t(std::lround(value * 255.0)) << shift;
    }
    return out;
}

bool similar(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 6)
            return false;
    }
    return true;
}

struct Checkpoint {
    long frames;
    long rssKb;
    long hwmKb;
};

} // namespace

class tst_x11_vklayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void runsWithoutHost_data();
    void runsWithoutHost();
    void panelInTheMainWindow_data();
    void panelInTheMainWindow();
    void implicitLayer_data();
    void implicitLayer();
    void vkcubeShowsThePanel_data();
    void vkcubeShowsThePanel();

private:
    QProcessEnvironment environment(const QString& socket, bool validation) const;
    bool start(const QStringList& args, const QProcessEnvironment& env);
    QString output();
    QList<Checkpoint> checkpoints();
    bool windowsKnown();
    void verifyLayers(bool validation);
    void verifyCleanEnd();
    QString validationErrors();
    uint32_t pixel(unsigned long window, QPoint at) const;
    void click(unsigned long window, QPoint at);
    void publish(LinkServerProbe& probe, uint32_t color);

    Display* display = nullptr;
    QProcess runningProgram;
    QByteArray capturedOutput;
    unsigned long windowA = 0;
    unsigned long windowB = 0;
};

void tst_x11_vklayer::initTestCase()
{
    display = XOpenDisplay(nullptr);
    QVERIFY2(display != nullptr, "no X display (run under tests/with-xvfb.sh)");
    int event, error, major, minor;
    QVERIFY(XTestQueryExtension(display, &event, &error, &major, &minor));
    // A read of a window that is not on screen yet must fail the check, not end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void tst_x11_vklayer::cleanupTestCase()
{
    if (display)
        XCloseDisplay(display);
}

void tst_x11_vklayer::cleanup()
{
    if (runningProgram.state() != QProcess::NotRunning) {
        runningProgram.kill();
        runningProgram.waitForFinished();
    }
}

QProcessEnvironment tst_x11_vklayer::environment(const QString& socket, bool validation) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What a launcher sets: the library preloaded for input, the layer enabled beside it.
    QString preload = QStringLiteral(ZYN_BIN_DIR "/libovlhook.so");
    if (!QString(ZYN_PRELOAD_RUNTIME).isEmpty())
        preload = QStringLiteral(ZYN_PRELOAD_RUNTIME " ") + preload;
    env.insert("LD_PRELOAD", preload);
    env.insert("VK_ADD_LAYER_PATH", ZYN_BIN_DIR);
    env.insert("VK_INSTANCE_LAYERS",
               validation ? "VK_LAYER_ZYN_overlay:VK_LAYER_KHRONOS_validation" : "VK_LAYER_ZYN_overlay");
    // The loader names the layers it inserts: the test sees that both are really there.
    env.insert("VK_LOADER_DEBUG", "layer");
    env.insert("ZYN_OVERLAY_SOCKET", socket);
    // Mesa and the loader keep some memory to the end; a sanitized hook is checked for errors.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0:quarantine_size_mb=4");
    return env;
}

bool tst_x11_vklayer::start(const QStringList& args, const QProcessEnvironment& env)
{
    capturedOutput.clear();
    windowA = windowB = 0;
    runningProgram.setProcessEnvironment(env);
    runningProgram.setProcessChannelMode(QProcess::MergedChannels);
    runningProgram.start(args.first(), args.mid(1));
    return runningProgram.waitForStarted(10000);
}

QString tst_x11_vklayer::output()
{
    capturedOutput += runningProgram.readAllStandardOutput();
    return QString::fromUtf8(capturedOutput);
}

QList<Checkpoint> tst_x11_vklayer::checkpoints()
{
    QList<Checkpoint> points;
    static const QRegularExpression line("^checkpoint frames=(\\d+) rss_kb=(\\d+) hwm_kb=(\\d+)$",
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        points.append({m.captured(1).toLong(), m.captured(2).toLong(), m.captured(3).toLong()});
    }
    return points;
}

bool tst_x11_vklayer::windowsKnown()
{
    static const QRegularExpression line("^windows a=0x([0-9a-f]+) b=0x([0-9a-f]+)$",
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(output());
    if (!m.hasMatch())
        return false;
    windowA = m.captured(1).toULong(nullptr, 16);
    windowB = m.captured(2).toULong(nullptr, 16);
    return true;
}

void tst_x11_vklayer::verifyLayers(bool validation)
{
    const QString text = output();
    QVERIFY2(text.contains("Insert instance layer \"VK_LAYER_ZYN_overlay\""), qPrintable(text));
    QCOMPARE(text.contains("Insert instance layer \"VK_LAYER_KHRONOS_validation\""), validation);
}

void tst_x11_vklayer::verifyCleanEnd()
{
    if (runningProgram.state() != QProcess::NotRunning)
        QVERIFY(runningProgram.waitForFinished(60000));
    const QString text = output();
    QVERIFY2(runningProgram.exitStatus() == QProcess::NormalExit, qPrintable(text));
    QVERIFY2(runningProgram.exitCode() == 0, qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("^done frames=\\d+$", QRegularExpression::MultilineOption)),
             qPrintable(text));
    QVERIFY2(!text.contains("Validation Error"), qPrintable(validationErrors()));
}

QString tst_x11_vklayer::validationErrors()
{
    static const QRegularExpression line("^.*Validation Error.*$", QRegularExpression::MultilineOption);
    QStringList errors;
    for (auto it = line.globalMatch(output()); it.hasNext();)
        errors << it.next().captured(0);
    return errors.join('\n');
}

uint32_t tst_x11_vklayer::pixel(unsigned long window, QPoint at) const
{
    XImage* image = XGetImage(display, window, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) | 0xff000000u;
    XDestroyImage(image);
    return value;
}

void tst_x11_vklayer::click(unsigned long window, QPoint at)
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), at.x(), at.y(), &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void tst_x11_vklayer::publish(LinkServerProbe& probe, uint32_t color)
{
    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), color);
    for (int row = 0; row < kPanelSize.height(); ++row) {
        for (int column = 0; column < kClearColumns; ++column)
            panel[size_t(row) * kPanelSize.width() + column] = 0x00ffffff; // straight alpha 0
        for (int column = kClearColumns; column < kClearColumns + kHalfColumns; ++column)
            panel[size_t(row) * kPanelSize.width() + column] = kHalfWhite;
    }
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
}

void tst_x11_vklayer::runsWithoutHost_data()
{
    QTest::addColumn<bool>("validation");
    QTest::newRow("alone") << false;
    QTest::newRow("validated") << true;
}

void tst_x11_vklayer::runsWithoutHost()
{
    QFETCH(bool, validation);
    QTemporaryDir dir; // nobody listens there
    QVERIFY(start({ZYN_BIN_DIR "/vkwindows", "--mode", "resize", "--frames", "200"},
                  environment(dir.filePath("overlay.sock"), validation)));
    verifyCleanEnd();
    verifyLayers(validation);
}

void tst_x11_vklayer::panelInTheMainWindow_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("wsi");
    QTest::addColumn<bool>("validation");
    struct Row {
        const char* name;
        const char* mode;
        const char* format;
        const char* wsi;
    };
    const Row rows[] = {
        {"one window, UNORM, Xlib surface", "one", "unorm", "xlib"},
        {"one window, sRGB, xcb surface", "one", "srgb", "xcb"},
        {"resized window", "resize", "unorm", "xlib"},
        {"two swapchains in one present", "two", "srgb", "xlib"},
        {"two devices", "twodevices", "unorm", "xcb"},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.mode << row.format << row.wsi << false;
        QTest::newRow(qPrintable(QString(row.name) + ", validated")) << row.mode << row.format << row.wsi << true;
    }
}

void tst_x11_vklayer::panelInTheMainWindow()
{
    QFETCH(QString, mode);
    QFETCH(QString, format);
    QFETCH(QString, wsi);
    QFETCH(bool, validation);
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(start({ZYN_BIN_DIR "/vkwindows", "--mode", mode, "--format", format, "--wsi", wsi, "--frames", "0",
                   "--checkpoint", QString::number(kCheckpoint)},
                  environment(socket, validation)));
    probe.admit(static_cast<pid_t>(runningProgram.processId()));
    // The hook retries once a second; the window arrives with its first present.
    QTRY_VERIFY_WITH_TIMEOUT(windowsKnown() && probe.server->hasGame() && probe.window() != 0, 20000);
    QCOMPARE(probe.window(), uint64_t(windowA));
    // The canvas is the swapchain's (a resizing window may have changed size already).
    if (mode != "resize")
        QCOMPARE(probe.windowSize(), QSize(320, 240));

    publish(probe, kPanelColor);
    probe.server->setVisible(true);
    // A resizing window is sometimes caught between two swapchains: seen once is enough.
    bool seen = false;
    QTRY_VERIFY_WITH_TIMEOUT(seen = seen || similar(pixel(windowA, kInside), kPanelColor), 10000);
    // Straight alpha: transparent columns show the game's picture, half-transparent ones a mix.
    QVERIFY(similar(pixel(windowA, kThroughClear), kWindowA));
    const uint32_t half = halfWhiteOver(kWindowA, format == "srgb");
    QTRY_VERIFY2_WITH_TIMEOUT(similar(pixel(windowA, kThroughHalf), half),
                              qPrintable(QString("%1 instead of %2")
                                             .arg(pixel(windowA, kThroughHalf), 0, 16)
                                             .arg(half, 0, 16)),
                              10000);
    QVERIFY(similar(pixel(windowA, kPanelAt + QPoint(kPanelSize.width() + 5, 0)), kWindowA));
    if (windowB != 0)
        QVERIFY(similar(pixel(windowB, kInside), kWindowB));

    if (mode == "resize") {
        // The canvas follows the swapchain, and the panel is drawn into the new one.
        for (const QSize size : {QSize(320, 240), QSize(400, 300)})
            QTRY_COMPARE_WITH_TIMEOUT(probe.windowSize(), size, 20000);
        seen = false;
        QTRY_VERIFY_WITH_TIMEOUT(seen = seen || similar(pixel(windowA, kInside), kPanelColor), 10000);
    }

    // A click on the panel goes to the host, in the window's coordinates.
    click(windowA, kInside);
    const int64_t lp = (int64_t(kInside.y()) << 16) | kInside.x();
    QTRY_VERIFY_WITH_TIMEOUT(probe.find(kButtonUp, lp) >= 0, 10000);
    QVERIFY(probe.find(kButtonDown, lp) >= 0);

    // A new frame reaches every image of the swapchain.
    publish(probe, kPanelColor2);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(windowA, kInside), kPanelColor2), 10000);
    if (!validation) {
        // Memory stays flat while the panel is drawn, once the driver's allocations for
        // swapchains made again and again have settled (about 1 MB over the first few
        // hundred frames, with or without the overlay).
        const int from = checkpoints().size() + kWarmUpCheckpoints;
        QTRY_VERIFY_WITH_TIMEOUT(checkpoints().size() >= from + 4, 60000);
        const QList<Checkpoint> points = checkpoints();
        const Checkpoint& first = points[from];
        const Checkpoint& last = points[from + 3];
        const QString figures = QString("frames %1 -> %2: rss %3 -> %4 kB, peak %5 -> %6 kB")
                                    .arg(first.frames).arg(last.frames).arg(first.rssKb).arg(last.rssKb)
                                    .arg(first.hwmKb).arg(last.hwmKb);
        QVERIFY2(last.rssKb - first.rssKb < kGrowthBoundKb, qPrintable(figures));
        QVERIFY2(last.hwmKb - first.hwmKb < kGrowthBoundKb, qPrintable(figures));
    }
    QVERIFY(similar(pixel(windowA, kInside), kPanelColor2));
    // Hidden: every image shows the game's own picture again.
    probe.server->setVisible(false);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(windowA, kInside), kWindowA), 10000);

    runningProgram.closeWriteChannel(); // the program ends at its next frame
    verifyCleanEnd();
    verifyLayers(validation);
}

void tst_x11_vklayer::implicitLayer_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::newRow("enabled by ZYN_OVERLAY=1") << false;
    QTest::newRow("disabled by DISABLE_ZYN_OVERLAY=1") << true;
}

void tst_x11_vklayer::implicitLayer()
{
    QFETCH(bool, disabled);
    // Installed as the README says, in a data folder of our own.
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath("vulkan/implicit_layer.d"));
    QVERIFY(QFile::copy(ZYN_BIN_DIR "/implicit_layer.d/VkLayer_ZYN_overlay.json",
                        data.filePath("vulkan/implicit_layer.d/VkLayer_ZYN_overlay.json")));
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QProcessEnvironment env = environment(socket, false);
    env.remove("VK_ADD_LAYER_PATH");
    env.remove("VK_INSTANCE_LAYERS");
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("ZYN_OVERLAY", "1");
    if (disabled)
        env.insert("DISABLE_ZYN_OVERLAY", "1");
    QVERIFY(start({ZYN_BIN_DIR "/vkwindows", "--frames", "0"}, env));
    probe.admit(static_cast<pid_t>(runningProgram.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(windowsKnown(), 20000);
    if (!disabled) {
        QTRY_VERIFY_WITH_TIMEOUT(probe.server->hasGame() && probe.window() == windowA, 20000);
        publish(probe, kPanelColor);
        probe.server->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(windowA, kInside), kPanelColor), 10000);
    }
    runningProgram.closeWriteChannel();
    verifyCleanEnd();
    QCOMPARE(output().contains("Insert instance layer \"VK_LAYER_ZYN_overlay\""), !disabled);
}

void tst_x11_vklayer::vkcubeShowsThePanel_data()
{
    QTest::addColumn<bool>("validation");
    QTest::newRow("alone") << false;
    QTest::newRow("validated") << true;
}

void tst_x11_vklayer::vkcubeShowsThePanel()
{
    QFETCH(bool, validation);
    const QString vkcube = QStandardPaths::findExecutable("vkcube");
    if (vkcube.isEmpty())
        QSKIP("vkcube is not installed (Debian package vulkan-tools)");
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(start({vkcube, "--c", "1000000"}, environment(socket, validation)));
    probe.admit(static_cast<pid_t>(runningProgram.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(probe.server->hasGame() && probe.window() != 0, 20000);
    const unsigned long window = static_cast<unsigned long>(probe.window());
    QVERIFY(!probe.windowSize().isEmpty());
    const uint32_t before = pixel(window, kInside);
    publish(probe, kPanelColor);
    probe.server->setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(window, kInside), kPanelColor), 10000);
    QVERIFY(!similar(before, kPanelColor));
    verifyLayers(validation);
    QVERIFY2(!output().contains("Validation Error"), qPrintable(validationErrors()));
}

QTEST_GUILESS_MAIN(tst_x11_vklayer)
#include "tst_x11_vklayer.moc"
