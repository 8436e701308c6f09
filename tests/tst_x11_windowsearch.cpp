// The window services and the game-window search against real X11 windows. The
// windows belong to a helper process (this program started again in helper mode),
// because the search never picks a window of its own process.
#include "OverlaySdkWrapper.h"
#include "platform/WinApi.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSocketNotifier>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <unistd.h>

using ZynOverlay::OverlaySdkWrapper;

namespace {

// ---- helper mode: makes the windows, reports their ids, obeys "raise <name>" ----

QWidget* makeWindow(const QString& name, QRect geometry, Qt::WindowFlags flags, bool show, QMap<QString, QWidget*>& all)
{
    // With no parent, each widget becomes a top-level window of its own.
    auto* window = new QWidget(nullptr, flags);
    window->setObjectName(name);
    window->setGeometry(geometry);
    if (show)
        window->show();
    else
        window->winId();  // a real, unmapped window
    all[name] = window;
    return window;
}

int runWindowHelper(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMap<QString, QWidget*> windows;
    makeWindow("main", QRect(50, 60, 640, 480), Qt::Window, true, windows);
    makeWindow("small", QRect(700, 60, 320, 240), Qt::Window, true, windows);
    // The largest shown window, but it is a tool window.
    makeWindow("tool", QRect(10, 10, 900, 700), Qt::Tool, true, windows);
    // Larger still, but it is never shown.
    makeWindow("hidden", QRect(0, 0, 1000, 700), Qt::Window, false, windows);
    auto* child = new QWidget(windows["main"]);
    // A native child gets its own X id, so it can be looked up, but it is not top-level.
    child->setAttribute(Qt::WA_NativeWindow);
    child->setGeometry(10, 10, 100, 100);
    child->show();
    windows["child"] = child;
    // Two windows of one size; the later one is mapped on top.
    makeWindow("twinA", QRect(100, 100, 700, 500), Qt::Window, false, windows);
    makeWindow("twinB", QRect(150, 150, 700, 500), Qt::Window, false, windows);
    // Handles pending events so the windows exist and are mapped before their ids are printed.
    app.processEvents();

    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    // One name=id line is printed per window, in QMap key order, and the ready line then marks the
    // end.
    for (auto it = windows.begin(); it != windows.end(); ++it)
        out.write(QString("%1=%2\n").arg(it.key()).arg(it.value()->winId()).toUtf8());
    out.write("ready\n");
    out.flush();

    // The parent writes commands to this stdin, and the notifier wakes the event loop when input
    // arrives.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[128] = {};
        // Reads at most 127 bytes so the zeroed buffer keeps its terminator; a result of 0 or less
        // means the parent closed the pipe or the read failed, and the helper quits.
        const ssize_t length = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (length <= 0) {
            app.quit();
            return;
        }
        const QStringList words = QString::fromUtf8(line).simplified().split(' ');
        // show maps a window that was made hidden, and raise puts a window above its siblings.
        if (words.size() == 2 && words[0] == "show")
            windows.value(words[1])->show();
        else if (words.size() == 2 && words[0] == "raise")
            windows.value(words[1])->raise();
        app.processEvents();
        // sync() waits for the X server to process the requests, so the change is in place before
        // done tells the parent to look.
        app.sync();
        out.write("done\n");
        out.flush();
    });
    return app.exec();
}

} // namespace

class TestX11WindowSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under Xvfb");
        helper.setProgram(QCoreApplication::applicationFilePath());
        helper.setArguments({"--window-helper"});
        // Only stdout is read, for the ids; the helper's stderr goes to this program's.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start();
        QVERIFY(helper.waitForStarted());
        // Reads until ready arrives; a line without = is stored under its whole text with id 0,
        // which is how ready lands in the map.
        while (!windows.contains("ready")) {
            QVERIFY2(helper.canReadLine() || helper.waitForReadyRead(20000), "helper did not report its windows");
            while (helper.canReadLine()) {
                const QString line = QString::fromUtf8(helper.readLine()).trimmed();
                const int equals = line.indexOf('=');
                // For example, main=12345 stores the key main with the id 12345.
                windows[equals < 0 ? line : line.left(equals)] = equals < 0 ? 0 : line.mid(equals + 1).toULong();
            }
        }
        // Window ownership is checked against this pid.
        helperPid = static_cast<DWORD>(helper.processId());
    }

    void cleanupTestCase()
    {
        // Closing stdin makes the helper's read return 0, so it quits; it is killed if it has not
        // ended after 10 s.
        helper.closeWriteChannel();
        if (!helper.waitForFinished(10000))
            helper.kill();
    }

    void windowProperties()
    {
        RECT rect{};
        QVERIFY(GetWindowRect(window("main"), &rect));
        // RECT right and bottom are exclusive, so one is taken off each to build QRect's inclusive
        // corner: 50+640 gives a right edge of 690, stored as 689.
        QCOMPARE((QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1))), QRect(50, 60, 640, 480));
        QVERIFY(GetClientRect(window("main"), &rect));
        QCOMPARE((QList<long>{rect.left, rect.top, rect.right, rect.bottom}), (QList<long>{0, 0, 640, 480}));

        QVERIFY(IsWindowVisible(window("main")));
        QVERIFY(!IsWindowVisible(window("hidden")));
        QCOMPARE(GetWindowLongW(window("main"), GWL_STYLE) & WS_CHILD, 0L);
        QCOMPARE(GetWindowLongW(window("child"), GWL_STYLE) & WS_CHILD, WS_CHILD);
        QCOMPARE(GetWindowLongW(window("tool"), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
        QCOMPARE(GetWindowLongW(window("main"), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0L);

        DWORD pid = 0;
        GetWindowThreadProcessId(window("main"), &pid);
        QCOMPARE(pid, helperPid);
        // A window that does not name its process is still traced to its client.
        QCOMPARE(QProcess::execute("xprop", {"-id", QString::number(windows["small"]), "-remove", "_NET_WM_PID"}), 0);
        pid = 0;
        GetWindowThreadProcessId(window("small"), &pid);
        QCOMPARE(pid, helperPid);

        // An id with no window behind it makes GetWindowRect fail.
        QVERIFY(!GetWindowRect(hwndFromXid(0x3fffff0), &rect));
    }

    void walksTopLevelWindowsFromTheTop()
    {
        QList<quint64> order;
        // Starts at the desktop's first child and steps with GW_HWNDNEXT until it returns null.
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            order << xidFromHwnd(w);
        // Mapped later means higher: small above main.
        QVERIFY(order.contains(windows["main"]) && order.contains(windows["small"]));
        QVERIFY(order.indexOf(windows["small"]) < order.indexOf(windows["main"]));
        QVERIFY(!order.contains(windows["child"]));
    }

    void findsTheLargestOrdinaryWindowOfTheGame()
    {
        // The tool window is larger, the hidden one larger still; both are passed over.
        QCOMPARE(OverlaySdkWrapper::findGameWindow(helperPid), window("main"));

        // A larger window of our own process does not count.
        QWidget own;
        // Larger than every window the helper made.
        own.setGeometry(0, 0, 1200, 780);
        own.show();
        // Waits until the window is exposed, so the search can see it.
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        // Only this process's window qualifies here, yet the search still returns null.
        QCOMPARE(OverlaySdkWrapper::findGameWindow(GetCurrentProcessId()), HWND(nullptr));
        // Adding a larger window of this process leaves the helper's result unchanged.
        QCOMPARE(OverlaySdkWrapper::findGameWindow(helperPid), window("main"));
    }

    void equalAreasPreferTheHigherWindow()
    {
        // Both twins are 700x500, so the equal area leaves the stacking order to decide.
        command("show twinA");
        command("show twinB");
        QCOMPARE(OverlaySdkWrapper::findGameWindow(helperPid), window("twinB"));
        // Raising twinA puts it above twinB, and the result follows the new order.
        command("raise twinA");
        QCOMPARE(OverlaySdkWrapper::findGameWindow(helperPid), window("twinA"));
    }

    // Under a window manager the root holds frames; the managed clients are listed on
    // the root in stacking order, bottom first, and are what the walk must follow.
    void followsTheManagersClientList()
    {
        // The list holds the ids in hex, bottom first: main, then small.
        const QString list = QString("0x%1,0x%2").arg(windows["main"], 0, 16).arg(windows["small"], 0, 16);
        QCOMPARE(QProcess::execute("xprop", {"-root", "-f", "_NET_CLIENT_LIST_STACKING", "32x", "-set",
                                             "_NET_CLIENT_LIST_STACKING", list}),
                 0);
        QList<quint64> order;
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            order << xidFromHwnd(w);
        // Removed before the comparison, so a failed check does not leave the list on the root for
        // later tests.
        QProcess::execute("xprop", {"-root", "-remove", "_NET_CLIENT_LIST_STACKING"});
        // The walk runs from the top, so it reads the list in reverse, and windows missing from
        // the list are not visited.
        QCOMPARE(order, (QList<quint64>{windows["small"], windows["main"]}));
    }

private:
    // Maps a name reported by the helper to a window; an unknown name gives id 0.
    HWND window(const QString& name) const { return hwndFromXid(windows.value(name)); }

    // Sends one command and blocks until the helper's done line, so the X state has changed before
    // the caller checks it.
    void command(const QByteArray& text)
    {
        helper.write(text + "\n");
        QVERIFY(helper.waitForBytesWritten(5000));
        QByteArray reply;
        while (!reply.contains("done")) {
            QVERIFY(helper.canReadLine() || helper.waitForReadyRead(10000));
            reply += helper.readLine();
        }
    }

    QProcess helper;
    // Window name to X id as the helper reported them, plus the ready entry with 0.
    QMap<QString, quint64> windows;
    DWORD helperPid = 0;
};

int main(int argc, char** argv)
{
    // Given this flag, the same program runs as the helper instead of the tests.
    if (argc > 1 && std::strcmp(argv[1], "--window-helper") == 0)
        return runWindowHelper(argc, argv);
    // A full QApplication, because the tests show a widget of their own.
    QApplication app(argc, argv);
    TestX11WindowSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_windowsearch.moc"
