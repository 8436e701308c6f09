// The SDK's process requests through the Dispatcher: the parameter string and working
// folder it derives, the host's process helper that starts programs without a shell, and
// process handles for the tracked game only.
//
// The test program doubles as the started program: "--echo-args <file> ..." writes its
// working folder and arguments to <file> and exits.
#include "Dispatcher.h"
#include "OverlaySdkWrapper.h"
#include "ProcessHelperService.h"

#include "HostServices.h"
#include "LogCapture.h"
#include "host/Logger.h"
#include "host/ObjBase.h"
#include "host/ServiceKeys.h"
#include "platform/WinApi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace ZynOverlay;

namespace {

// What the Dispatcher handed to the service.
struct HelperCall {
    std::wstring application;
    std::wstring parameters;
    std::wstring workingFolder;
    DWORD flags = 0;
    // The Dispatcher's own pointer is kept so the test can check that the helper gets the caller's
    // PROCESS_INFORMATION and not a copy of it.
    LPPROCESS_INFORMATION processInfo = nullptr;
    bool track = false;
    // Counts the hand-overs, so the test can see that one CreateProcess call reaches the helper
    // exactly once.
    int count = 0;
};
// This is a global because the registry builds the helper through a factory, and the test has no
// other reference to that instance. Each data row resets it first.
HelperCall lastCall;

// Records what it was given and reports success without starting anything, so the caller's
// PROCESS_INFORMATION stays zeroed.
class RecordingHelper : public IProcessHelper {
public:
    bool createProcess(const wchar_t* application, const wchar_t* parameters, const wchar_t* workingFolder,
                       DWORD createFlags, LPPROCESS_INFORMATION processInfo, bool track) override
    {
        lastCall.application = application;
        lastCall.parameters = parameters;
        lastCall.workingFolder = workingFolder;
        lastCall.flags = createFlags;
        lastCall.processInfo = processInfo;
        lastCall.track = track;
        ++lastCall.count;
        return true;
    }
};

// Registers a factory and a deleter under the process helper key. The deleter casts the pointer
// back to IProcessHelper, the type the factory returned. Callers keep the returned token in a
// local while their Dispatcher calls run.
std::shared_ptr<void> registerHelper(std::function<IProcessHelper*()> create)
{
    return Framework::GetObjBase()->registerClass(
        ServiceKeys::ProcessHelper, [create]() -> void* { return create(); },
        [](void* object) { delete static_cast<IProcessHelper*>(object); });
}

bool isTrackedAsRunning(DWORD processId)
{
    // Looks the pid up in the service's list of running processes.
    const std::vector<DWORD> running = ZynHost::ProcessHelperService::runningProcesses();
    return std::find(running.begin(), running.end(), processId) != running.end();
}

bool waitForExit(HANDLE process)
{
    // Polls the descriptor behind the handle for up to 20000 ms. The result is true only when poll
    // reports one ready descriptor; a timeout or an error gives false.
    pollfd descriptor{fdFromHandle(process), POLLIN, 0};
    return poll(&descriptor, 1, 20000) == 1;
}

// Working folder and arguments as the started program saw them.
QStringList runEcho(const QString& parameters, PROCESS_INFORMATION* info = nullptr)
{
    // The temporary folder is removed when runEcho returns, so the output must be read before
    // then.
    QTemporaryDir dir;
    const QString output = dir.filePath("echo.txt");
    const QString program = QCoreApplication::applicationFilePath();
    // The command line is the program path, then --echo-args with the quoted output path, then the
    // parameters unchanged. For " a b" the child sees argv[1] "--echo-args", argv[2] the file,
    // then "a" and "b".
    const QString commandLine = QString("%1 --echo-args \"%2\"%3").arg(program, output, parameters);
    Dispatcher dispatcher(nullptr);
    PROCESS_INFORMATION pi{};
    if (!dispatcher.CreateProcess(program.toStdWString().c_str(), commandLine.toStdWString().c_str(), 0, &pi))
        return {"CreateProcess failed"};
    // The child writes the file, so it must have exited before the file is read.
    const bool exited = waitForExit(pi.hProcess);
    // With info the handle goes to the caller, who must close it.
    if (info)
        *info = pi;
    else
        CloseHandle(pi.hProcess);
    // These sentinel lists never match an expected list, so a failing QCOMPARE shows the reason.
    if (!exited)
        return {"no exit"};
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {"no output"};
    // The first line is the working folder, and each argument follows in brackets. SkipEmptyParts
    // only drops the piece after the last newline, because an empty argument still prints as "[]".
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class ProcessHelperTest : public QObject {
    Q_OBJECT

private slots:
    // These two replace the registry's class for the helper key and must run before the
    // real module is loaded: a module's static registration happens only once.
    void createProcessWithoutServiceFails();
    void createProcessHandsOverParameters_data();
    void createProcessHandsOverParameters();

    // From here on no test registers its own class, so the Dispatcher reaches the host's process
    // helper.
    void startedProgramGetsArgumentsWithoutShell_data();
    void startedProgramGetsArgumentsWithoutShell();
    void startedProcessIsTrackedAndReaped();
    void serviceFailures();
    void openProcessOnlyForTheTrackedGame_data();
    void openProcessOnlyForTheTrackedGame();
    void openProcessAfterTheWrapperWasReleased();
};

void ProcessHelperTest::createProcessWithoutServiceFails()
{
    // The factory yields no helper, so CreateProcess must fail and leave hProcess untouched.
    const std::shared_ptr<void> token = registerHelper([]() -> IProcessHelper* { return nullptr; });
    Dispatcher dispatcher(nullptr);
    PROCESS_INFORMATION pi{};
    QVERIFY(!dispatcher.CreateProcess(L"/bin/true", L"/bin/true", 0, &pi));
    QCOMPARE(pi.hProcess, nullptr);
}

void ProcessHelperTest::createProcessHandsOverParameters_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("folder");

    // The parameters are what follows the application path in the command line, leading blanks
    // included, and the folder is the path's directory. For example, "C:\\Games\\g.exe -window -x"
    // gives " -window -x" and "C:\\Games".
    QTest::newRow("windows path") << "C:\\Games\\g.exe" << "C:\\Games\\g.exe -window -x" << " -window -x"
                                  << "C:\\Games";
    QTest::newRow("quoted path") << "C:\\Games\\g.exe" << "\"C:\\Games\\g.exe\" -x" << " -x" << "C:\\Games";
    QTest::newRow("path alone") << "C:\\Games\\g.exe" << "C:\\Games\\g.exe" << "" << "C:\\Games";
    QTest::newRow("blanks kept") << "/usr/games/g" << "/usr/games/g  -a \"b c\"" << "  -a \"b c\"" << "/usr/games";
    // When the path is not found in the line, the whole line becomes the parameters.
    QTest::newRow("path not in the line") << "/usr/games/g" << "other -a" << "other -a" << "/usr/games";
    // Text before the path, here "launcher", is dropped along with the path.
    QTest::newRow("path after a launcher word")
        << "/opt/g/run" << "launcher /opt/g/run --fast" << " --fast" << "/opt/g";
    // A path with no separator gives an empty folder.
    QTest::newRow("no folder") << "g.exe" << "g.exe -a" << " -a" << "";
    // A root keeps its separator: "/g" gives "/", and "C:\\g.exe" gives "C:\\".
    QTest::newRow("root folder") << "/g" << "/g -a" << " -a" << "/";
    QTest::newRow("drive root") << "C:\\g.exe" << "C:\\g.exe" << "" << "C:\\";
}

void ProcessHelperTest::createProcessHandsOverParameters()
{
    QFETCH(QString, application);
    QFETCH(QString, commandLine);
    QFETCH(QString, parameters);
    QFETCH(QString, folder);
    const std::shared_ptr<void> token = registerHelper([] { return new RecordingHelper; });
    lastCall = HelperCall();
    ZynTest::LogCapture log;
    Dispatcher dispatcher(nullptr);
    PROCESS_INFORMATION pi{};

    // The flags value must reach the helper unchanged, which is checked below.
    QVERIFY(dispatcher.CreateProcess(application.toStdWString().c_str(), commandLine.toStdWString().c_str(),
                                     0x08000010, &pi));

    QCOMPARE(lastCall.count, 1);
    QCOMPARE(QString::fromStdWString(lastCall.application), application);
    QCOMPARE(QString::fromStdWString(lastCall.parameters), parameters);
    QCOMPARE(QString::fromStdWString(lastCall.workingFolder), folder);
    QCOMPARE(lastCall.flags, DWORD(0x08000010));
    // The helper fills the caller's own struct directly.
    QCOMPARE(lastCall.processInfo, &pi);
    // The Dispatcher asks for tracking on every start.
    QVERIFY(lastCall.track);
    // The first leveled log event is level 1, carrying the application and the derived parameters.
    QCOMPARE(log.eventsWithLevel().first(), QString("1 create_proc|app=%1, param=%2").arg(application, parameters));
}

void ProcessHelperTest::startedProgramGetsArgumentsWithoutShell_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("words") << " a b  c" << QStringList{"a", "b", "c"};
    QTest::newRow("tabs separate") << " a\tb" << QStringList{"a", "b"};
    QTest::newRow("quoted blank") << " \"a b\" c" << QStringList{"a b", "c"};
    QTest::newRow("quote inside a word") << " x\"a b\"y" << QStringList{"xa by"};
    QTest::newRow("escaped quote") << " a\\\"b" << QStringList{"a\"b"};
    // The source text is ` "a\\" b`. Two backslashes before a quote halve to one, and the quote
    // closes the argument.
    QTest::newRow("even backslashes before a quote") << " \"a\\\\\" b" << QStringList{"a\\", "b"};
    // Three backslashes before a quote give one backslash and a literal quote: ` a\\\"b` becomes
    // `a\"b`.
    QTest::newRow("odd backslashes before a quote") << " a\\\\\\\"b" << QStringList{"a\\\"b"};
    QTest::newRow("backslashes elsewhere literal") << " C:\\dir\\\\file\\" << QStringList{"C:\\dir\\\\file\\"};
    // Inside quotes, `""` yields one literal quote.
    QTest::newRow("doubled quote inside quotes") << " \"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("empty quoted argument") << " \"\" x" << QStringList{"", "x"};
    QTest::newRow("unterminated quote") << " \"a b" << QStringList{"a b"};
    QTest::newRow("shell syntax stays literal")
        << " ; $(id) `id` | x > y && $HOME" << QStringList{";", "$(id)", "`id`", "|", "x", ">", "y", "&&", "$HOME"};
    QTest::newRow("non-ascii") << QString(" \u00E9t\u00E9 \u4E2D") << QStringList{"\u00E9t\u00E9", "\u4E2D"};
}

void ProcessHelperTest::startedProgramGetsArgumentsWithoutShell()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    // The Dispatcher derives the working folder from the program path, so the child runs in the
    // test binary's folder.
    QStringList expected{QCoreApplication::applicationDirPath()};
    for (const QString& argument : arguments)
        expected << "[" + argument + "]";
    QCOMPARE(runEcho(parameters), expected);
}

void ProcessHelperTest::startedProcessIsTrackedAndReaped()
{
    PROCESS_INFORMATION pi{};
    // Two lines: the working folder and "[x]".
    QCOMPARE(runEcho(" x", &pi).size(), 2);
    QVERIFY(pi.hProcess);
    QVERIFY(pi.dwProcessId > 0);
    // The helper hands out no thread handle.
    QCOMPARE(pi.hThread, nullptr);
    // Reaped by the service: no zombie stays behind, and the tracking ends with it.
    const QString procEntry = QString("/proc/%1").arg(pi.dwProcessId);
    // /proc/<pid> stays while the child is an unreaped zombie, so its disappearance shows the
    // service reaped it.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(procEntry), 10000);
    QTRY_VERIFY(!isTrackedAsRunning(pi.dwProcessId));
    // The process handle outlives the reaping and still has to be closed.
    QVERIFY(CloseHandle(pi.hProcess));
}

void ProcessHelperTest::serviceFailures()
{
    const std::shared_ptr<IProcessHelper> helper = getHostService<IProcessHelper>(ServiceKeys::ProcessHelper);
    QVERIFY(helper);
    const std::wstring program = QCoreApplication::applicationFilePath().toStdWString();
    QTemporaryDir dir;
    PROCESS_INFORMATION pi{};

    // A missing program and a missing working folder both fail with ERROR_FILE_NOT_FOUND. A null
    // processInfo fails with ERROR_INVALID_PARAMETER.
    QVERIFY(!helper->createProcess(L"/nonexistent/game", L"", L"", 0, &pi, true));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    QVERIFY(!helper->createProcess(program.c_str(), L" --echo-args x", L"/nonexistent/folder", 0, &pi, true));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    QVERIFY(!helper->createProcess(program.c_str(), L"", L"", 0, nullptr, true));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // None of the failures filled pi.
    QCOMPARE(pi.hProcess, nullptr);

    // An explicit working folder, and an untracked start.
    const QString output = dir.filePath("out.txt");
    const std::wstring parameters = QString(" --echo-args \"%1\"").arg(output).toStdWString();
    QVERIFY(helper->createProcess(program.c_str(), parameters.c_str(), dir.path().toStdWString().c_str(), 0, &pi,
                                  false));
    // This is checked right after the start, while the child may still run: an untracked start
    // never enters the list.
    QVERIFY(!isTrackedAsRunning(pi.dwProcessId));
    QVERIFY(waitForExit(pi.hProcess));
    CloseHandle(pi.hProcess);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // getcwd reports the resolved path, while the temporary path may contain links, hence
    // canonicalPath.
    QCOMPARE(QString::fromUtf8(file.readLine()).trimmed(), QDir(dir.path()).canonicalPath());
}

void ProcessHelperTest::openProcessOnlyForTheTrackedGame_data()
{
    QTest::addColumn<bool>("tracked");
    QTest::newRow("tracked game process") << true;
    QTest::newRow("untracked process") << false;
}

void ProcessHelperTest::openProcessOnlyForTheTrackedGame()
{
    QFETCH(bool, tracked);
    // This test process stands in for the game.
    const DWORD gamePid = GetCurrentProcessId();
    // A real handle to this process, registered with the wrapper singleton as the game's.
    std::shared_ptr<void> gameHandle(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, gamePid), CloseHandle);
    QVERIFY(gameHandle.get());
    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    wrapper->setOverlayProcess(gamePid, gameHandle);
    // The untracked row asks for a pid that differs from the game's.
    const DWORD askedPid = tracked ? gamePid : gamePid + 100000;
    Dispatcher dispatcher(nullptr);
    ZynTest::LogCapture log;

    HANDLE handle = nullptr;
    // The call comes from a separate thread, like the SDK's.
    std::thread sdkThread([&] { handle = dispatcher.OpenProcess(PROCESS_QUERY_INFORMATION, askedPid); });
    sdkThread.join();

    if (tracked) {
        QVERIFY(handle);
        // The returned handle is separate, so closing it leaves gameHandle valid.
        QVERIFY(handle != gameHandle.get());  // the caller's own copy
        QCOMPARE(GetProcessId(handle), gamePid);
        QVERIFY(CloseHandle(handle));
        // A granted handle logs no get_proc_handle event. A refusal logs one at level 3 with the
        // pid.
        QVERIFY(!log.eventsWithLevel().filter("get_proc_handle|").size());
    } else {
        QCOMPARE(handle, nullptr);
        QVERIFY(log.eventsWithLevel().contains(QString("3 get_proc_handle|pid=%1").arg(askedPid)));
    }
    // Clears the tracked game so the next row starts without one.
    wrapper->removeOverlayProcess(gamePid);
}

// After the plugin has released the wrapper (uninit), a late request from the SDK's thread
// is refused and brings no new wrapper to life on that thread.
void ProcessHelperTest::openProcessAfterTheWrapperWasReleased()
{
    // Drops the wrapper as the plugin's uninit would.
    SingletonT<OverlaySdkWrapper>::resetInstance();
    Dispatcher dispatcher(nullptr);
    ZynTest::LogCapture log;
    HANDLE handle = nullptr;
    std::thread sdkThread([&] { handle = dispatcher.OpenProcess(PROCESS_QUERY_INFORMATION, GetCurrentProcessId()); });
    sdkThread.join();
    QCOMPARE(handle, nullptr);
    // peekInstance only looks, so the check itself creates no wrapper.
    QVERIFY(!SingletonT<OverlaySdkWrapper>::peekInstance());
    QVERIFY(log.eventsWithLevel().contains(QString("3 get_proc_handle|pid=%1").arg(GetCurrentProcessId())));
}

int main(int argc, char** argv)
{
    // The echo mode is handled before QApplication is built, so the child never runs the tests. It
    // needs at least the output path as argv[2].
    if (argc >= 3 && std::strcmp(argv[1], "--echo-args") == 0) {
        FILE* file = std::fopen(argv[2], "w");
        // Exit code 2 leaves no file, which runEcho reports as "no output".
        if (!file)
            return 2;
        char folder[PATH_MAX];
        // Writes "?" when getcwd fails.
        std::fprintf(file, "%s\n", getcwd(folder, sizeof folder) ? folder : "?");
        for (int i = 3; i < argc; ++i)
            std::fprintf(file, "[%s]\n", argv[i]);
        std::fclose(file);
        return 0;
    }
    QApplication app(argc, argv);
    ProcessHelperTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_processhelper.moc"
