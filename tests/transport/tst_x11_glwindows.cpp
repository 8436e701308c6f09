// The game-side overlay in GL programs with more than one window or context (two windows
// swapped from two threads, two windows alternating in one thread with separate or shared
// contexts or GLX windows), a context handed between threads, contexts destroyed in use,
// alone or sharing their objects with another), and in EGL programs drawing with OpenGL ES 2,
// ES 3 or desktop GL into a window surface (a pbuffer swapped first, contexts destroyed in use;
// they also check that the GL state they set is unchanged over every swap):
// each runs to its end with no GL error of ours and with its memory flat, with or without a
// host, and with a host the panel is in the main window's pixels and in no other window,
// also once the main window was replaced by a new one.
#include "LinkServerProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

constexpr uint32_t kPanelColor = 0xff20c040;  // opaque green, ARGB32
constexpr uint32_t kPanelColor2 = 0xff2040c0; // the next frame: blue-violet
constexpr uint32_t kWindowA = 0xffcc1a1a;     // the program's clear colours
constexpr uint32_t kWindowB = 0xff1a1acc;
const QPoint kPanelAt(40, 30);
const QSize kPanelSize(96, 64);
const QPoint kInside = kPanelAt + QPoint(10, 10);
constexpr int kCheckpoint = 100; // frames between the program's memory figures
// Growth allowed over three checkpoints. With the overlay the programs stay within about
// 100 kB (800 kB under AddressSanitizer); objects set up again at each context switch grew by
// about 40 MB per 100 frames, and objects left behind by destroyed contexts by 2 to 3 MB.
constexpr long kGrowthBoundKb = 1536;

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

class tst_x11_glwindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void runsWithoutHost_data();
    void runsWithoutHost();
    void panelInTheMainWindowOnly_data();
    void panelInTheMainWindowOnly();
    void replacedMainWindowGetsThePanel();

private:
    void addModes();
    bool start(const QString& program, const QString& mode, int frames, const QString& socket);
    QString output();
    QList<Checkpoint> checkpoints();
    bool windowsKnown();
    unsigned long replacedWindow();
    void verifyCleanEnd();
    void verifyFlat(const QList<Checkpoint>& points, int from);
    uint32_t pixel(unsigned long window, QPoint at) const;
    void publish(LinkServerProbe& probe, uint32_t color);

    Display* display = nullptr;
    QProcess runningProgram;
    QByteArray capturedOutput;
    unsigned long windowA = 0;
    unsigned long windowB = 0;
};

void tst_x11_glwindows::initTestCase()
{
    display = XOpenDisplay(nullptr);
    QVERIFY2(display != nullptr, "no X display (run under tests/with-xvfb.sh)");
    // A read of a window that is not on screen yet must fail the check, not end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void tst_x11_glwindows::cleanupTestCase()
{
    if (display)
        XCloseDisplay(display);
}

void tst_x11_glwindows::cleanup()
{
    if (runningProgram.state() != QProcess::NotRunning) {
        runningProgram.kill();
        runningProgram.waitForFinished();
    }
}

void tst_x11_glwindows::addModes()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("mode");
    const QString glx = "glwindows", egl = "eglwindow";
    QTest::newRow("two windows, two threads") << glx << "threads";
    QTest::newRow("two windows alternating in one thread") << glx << "alternate";
    QTest::newRow("two windows alternating, shared contexts") << glx << "shared";
    QTest::newRow("two GLX windows alternating") << glx << "glxwindow";
    QTest::newRow("a context handed between threads") << glx << "migrate";
    QTest::newRow("contexts destroyed in use") << glx << "destroy";
    QTest::newRow("contexts sharing objects destroyed in use") << glx << "destroyshared";
    QTest::newRow("EGL, OpenGL ES 3") << egl << "gles";
    QTest::newRow("EGL, OpenGL ES 2.0") << egl << "gles20";
    QTest::newRow("EGL 1.5 platform display and surface") << egl << "platform";
    QTest::newRow("EGL platform extensions, swap with damage") << egl << "platformext";
    QTest::newRow("EGL, desktop OpenGL") << egl << "gl";
    QTest::newRow("EGL, contexts destroyed in use") << egl << "destroy";
}

bool tst_x11_glwindows::start(const QString& program, const QString& mode, int frames, const QString& socket)
{
    capturedOutput.clear();
    windowA = windowB = 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString preload = QStringLiteral(ZYN_BIN_DIR "/libovlhook.so");
    if (!QString(ZYN_PRELOAD_RUNTIME).isEmpty())
        preload = QStringLiteral(ZYN_PRELOAD_RUNTIME " ") + preload;
    env.insert("LD_PRELOAD", preload);
    env.insert("ZYN_OVERLAY_SOCKET", socket);
    env.insert("vblank_mode", "0");
    // Mesa keeps some memory to the end; a sanitized hook in the program is checked for errors.
    // A small quarantine: freed memory held back for longer would read as growth.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0:quarantine_size_mb=4");
    runningProgram.setProcessEnvironment(env);
    runningProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runningProgram.start(ZYN_BIN_DIR "/" + program, {"--mode", mode, "--frames", QString::number(frames),
                                                     "--checkpoint", QString::number(kCheckpoint)});
    return runningProgram.waitForStarted(10000);
}

QString tst_x11_glwindows::output()
{
    capturedOutput += runningProgram.readAllStandardOutput();
    return QString::fromUtf8(capturedOutput);
}

QList<Checkpoint> tst_x11_glwindows::checkpoints()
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

bool tst_x11_glwindows::windowsKnown()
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

unsigned long tst_x11_glwindows::replacedWindow()
{
    static const QRegularExpression line("^window replaced c=0x([0-9a-f]+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(output());
    return m.hasMatch() ? m.captured(1).toULong(nullptr, 16) : 0;
}

void tst_x11_glwindows::verifyCleanEnd()
{
    // It may have ended already (on an error), seen while the test waited for something else.
    if (runningProgram.state() != QProcess::NotRunning)
        QVERIFY(runningProgram.waitForFinished(60000));
    const QString text = output();
    QVERIFY2(runningProgram.exitStatus() == QProcess::NormalExit, qPrintable(text));
    QVERIFY2(runningProgram.exitCode() == 0, qPrintable(text));
    QVERIFY2(!text.contains(QRegularExpression("^gl_error ", QRegularExpression::MultilineOption)), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("^done frames=\\d+ gl_errors=0$", QRegularExpression::MultilineOption)),
             qPrintable(text));
}

void tst_x11_glwindows::verifyFlat(const QList<Checkpoint>& points, int from)
{
    QVERIFY(points.size() >= from + 4);
    const Checkpoint& first = points[from];
    const Checkpoint& last = points[from + 3];
    const QString figures = QString("frames %1 -> %2: rss %3 -> %4 kB, peak %5 -> %6 kB")
                                .arg(first.frames).arg(last.frames).arg(first.rssKb).arg(last.rssKb)
                                .arg(first.hwmKb).arg(last.hwmKb);
    QVERIFY2(last.rssKb - first.rssKb < kGrowthBoundKb, qPrintable(figures));
    QVERIFY2(last.hwmKb - first.hwmKb < kGrowthBoundKb, qPrintable(figures));
}

uint32_t tst_x11_glwindows::pixel(unsigned long window, QPoint at) const
{
    XImage* image = XGetImage(display, window, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) | 0xff000000u;
    XDestroyImage(image);
    return value;
}

void tst_x11_glwindows::publish(LinkServerProbe& probe, uint32_t color)
{
    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), color);
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
}

void tst_x11_glwindows::runsWithoutHost_data() { addModes(); }

void tst_x11_glwindows::runsWithoutHost()
{
    QFETCH(QString, program);
    QFETCH(QString, mode);
    QTemporaryDir dir; // nobody listens there
    QVERIFY(start(program, mode, 4 * kCheckpoint, dir.filePath("overlay.sock")));
    verifyCleanEnd();
    const QList<Checkpoint> points = checkpoints();
    QCOMPARE(points.size(), 4);
    verifyFlat(points, 0);
}

void tst_x11_glwindows::panelInTheMainWindowOnly_data() { addModes(); }

void tst_x11_glwindows::panelInTheMainWindowOnly()
{
    QFETCH(QString, program);
    QFETCH(QString, mode);
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(start(program, mode, 0, socket));
    probe.admit(static_cast<pid_t>(runningProgram.processId()));
    // The hook retries once a second; the window arrives with its first swap.
    QTRY_VERIFY_WITH_TIMEOUT(windowsKnown() && probe.server->hasGame() && probe.window() != 0, 20000);
    // The main window is the first one swapped (window A), also when it is drawn through a GLX window.
    QCOMPARE(probe.window(), uint64_t(windowA));
    QCOMPARE(probe.windowSize(), QSize(320, 240));

    publish(probe, kPanelColor);
    probe.server->setVisible(true);
    // Where contexts come and go the panel is missing from some frames: seen once is enough.
    bool seen = false;
    // Should the program have ended, its last line says why.
    QTRY_VERIFY2_WITH_TIMEOUT((seen = seen || similar(pixel(windowA, kInside), kPanelColor)), qPrintable(output()),
                              10000);
    if (windowB != 0) {
        QVERIFY(similar(pixel(windowB, kInside), kWindowB));
        QVERIFY(similar(pixel(windowA, kPanelAt + QPoint(kPanelSize.width() + 5, 0)), kWindowA));
    }
    // A new frame reaches every context that draws the main window.
    publish(probe, kPanelColor2);
    seen = false;
    QTRY_VERIFY_WITH_TIMEOUT(seen = seen || similar(pixel(windowA, kInside), kPanelColor2), 10000);
    if (windowB != 0)
        QVERIFY(similar(pixel(windowB, kInside), kWindowB));

    // Memory stays flat while the panel is shown.
    const int from = checkpoints().size();
    QTRY_VERIFY_WITH_TIMEOUT(checkpoints().size() >= from + 4, 60000);
    verifyFlat(checkpoints(), from);
    seen = false;
    QTRY_VERIFY_WITH_TIMEOUT(seen = seen || similar(pixel(windowA, kInside), kPanelColor2), 10000);

    runningProgram.closeWriteChannel(); // the program ends at its next frame
    verifyCleanEnd();
}

void tst_x11_glwindows::replacedMainWindowGetsThePanel()
{
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(start("glwindows", "recreate", 0, socket));
    probe.admit(static_cast<pid_t>(runningProgram.processId()));
    // The program destroys its window after a few frames and swaps a new one from then on.
    unsigned long replaced = 0;
    QTRY_VERIFY_WITH_TIMEOUT((replaced = replacedWindow()) != 0 && probe.window() == replaced, 20000);
    publish(probe, kPanelColor);
    probe.server->setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(replaced, kInside), kPanelColor), 10000);
    runningProgram.closeWriteChannel();
    verifyCleanEnd();
}

QTEST_GUILESS_MAIN(tst_x11_glwindows)
#include "tst_x11_glwindows.moc"
