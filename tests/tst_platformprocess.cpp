// Process handles (pidfds), module loading by absolute path and the error texts behind
// failed loads.
#include "platform/WinApi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the descriptor flags with fcntl F_GETFD; a failing call returns a negative value, so a
// closed handle counts as not close-on-exec.
bool isCloseOnExec(HANDLE handle)
{
    const int flags = fcntl(fdFromHandle(handle), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// A handle counts as open while fcntl can still read its descriptor flags; after a close the call
// fails and this returns false.
bool isOpen(HANDLE handle)
{
    return fcntl(fdFromHandle(handle), F_GETFD) >= 0;
}

// FormatMessageW allocates the buffer itself; a zero length gives an empty string, so callers test
// for missing text with empty().
std::wstring systemText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring result = length ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    return result;
}

} // namespace

class TestPlatformProcess : public QObject {
    Q_OBJECT

private slots:
    // The handle must be a close-on-exec descriptor for this process, and a second CloseHandle on
    // the same value must fail with ERROR_INVALID_HANDLE.
    void openProcessGivesAPidfdOfThatProcess()
    {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
        QVERIFY(process);
        QVERIFY(isCloseOnExec(process));
        QCOMPARE(GetProcessId(process), GetCurrentProcessId());
        QVERIFY(CloseHandle(process));
        QVERIFY(!isOpen(process));
        QVERIFY(!CloseHandle(process));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }

    // Each row's process id is expected to be rejected as a parameter error rather than reported
    // as a missing process.
    void openProcessFailures_data()
    {
        QTest::addColumn<DWORD>("processId");
        QTest::newRow("zero") << DWORD(0);
        QTest::newRow("beyond pid range") << DWORD(0x7ffffff0);
    }

    void openProcessFailures()
    {
        QFETCH(DWORD, processId);
        // Clearing the error first makes sure the compared code was set by the failing OpenProcess
        // and not left over from an earlier test.
        SetLastError(ERROR_SUCCESS);
        QVERIFY(!OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    // Each row changes one flag from the plain "pidfd" row; the pseudo-handle row duplicates the
    // value from GetCurrentProcess instead of a real descriptor.
    void duplicateHandle_data()
    {
        QTest::addColumn<bool>("fromPseudoHandle");
        QTest::addColumn<bool>("inheritable");
        QTest::addColumn<bool>("closeSource");
        QTest::newRow("pidfd") << false << false << false;
        QTest::newRow("pidfd, inheritable") << false << true << false;
        QTest::newRow("pidfd, close source") << false << false << true;
        QTest::newRow("current-process pseudo handle") << true << false << false;
    }

    void duplicateHandle()
    {
        QFETCH(bool, fromPseudoHandle);
        QFETCH(bool, inheritable);
        QFETCH(bool, closeSource);
        HANDLE source = fromPseudoHandle ? GetCurrentProcess()
                                         : OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
        QVERIFY(source);
        HANDLE copy = nullptr;
        QVERIFY(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, inheritable ? TRUE : FALSE,
                                DUPLICATE_SAME_ACCESS | (closeSource ? DUPLICATE_CLOSE_SOURCE : 0)));
        // The duplicate must be a new real handle, never the source value and never the pseudo
        // handle.
        QVERIFY(copy && copy != source && copy != GetCurrentProcess());
        QCOMPARE(GetProcessId(copy), GetCurrentProcessId());
        // Inheritable duplicates are the ones without FD_CLOEXEC, so the "pidfd, inheritable" row
        // expects false here.
        QCOMPARE(isCloseOnExec(copy), !inheritable);
        // The pseudo handle is not a descriptor, so its open state is not checked and it is never
        // closed.
        if (!fromPseudoHandle) {
            QCOMPARE(isOpen(source), !closeSource);
            // With DUPLICATE_CLOSE_SOURCE the source is already closed, so closing it again would
            // make the check fail.
            if (!closeSource)
                QVERIFY(CloseHandle(source));
        }
        QVERIFY(CloseHandle(copy));
    }

    void duplicateRefusesAnotherProcess()
    {
        // pid 1 is never us: handles cannot be duplicated into or out of another process.
        HANDLE init = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 1);
        // If OpenProcess cannot open pid 1, the test is skipped rather than failed.
        if (!init)
            QSKIP("pid 1 is not visible here");
        HANDLE copy = nullptr;
        // The source process is pid 1 rather than this process, so the call must refuse.
        QVERIFY(!DuplicateHandle(init, GetCurrentProcess(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // On failure the output handle is left null.
        QVERIFY(!copy);
        CloseHandle(init);
    }

    void lastErrorIsPerThread()
    {
        SetLastError(ERROR_ACCESS_DENIED);
        // Seeded with a non-zero value so the comparison proves the worker really read
        // ERROR_SUCCESS, not the main thread's ERROR_ACCESS_DENIED.
        DWORD seenByWorker = 1;
        std::thread worker([&] {
            seenByWorker = GetLastError();
            SetLastError(ERROR_MOD_NOT_FOUND);
        });
        worker.join();
        QCOMPARE(seenByWorker, ERROR_SUCCESS);
        // The worker's own SetLastError must not reach the main thread's error code.
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    }

    // Rows define the mapping: "lib" is added before the base name and ".so" replaces any .dll
    // extension, upper or lower case. Backslashes become slashes and relative names resolve
    // against the application folder. Absolute folders are kept, and a name that is already a
    // shared object passes unchanged. For example "libs\\ovlcore.dll" becomes app +
    // "/libs/libovlcore.so".
    void modulePathMapping_data()
    {
        const QString app = QString::fromStdWString(applicationFolder());
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare dll") << "hostplugin.dll" << app + "/libhostplugin.so";
        QTest::newRow("upper-case extension") << "ChatPlugin.DLL" << app + "/libChatPlugin.so";
        QTest::newRow("no extension") << "prochelper" << app + "/libprochelper.so";
        QTest::newRow("relative folder, backslashes") << "libs\\ovlcore.dll" << app + "/libs/libovlcore.so";
        QTest::newRow("absolute folder") << "/opt/zyn/x.dll" << "/opt/zyn/libx.so";
        QTest::newRow("shared object kept") << "/usr/lib/libfoo.so.1" << "/usr/lib/libfoo.so.1";
    }

    void modulePathMapping()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdWString(platformModulePath(name.toStdWString())), expected);
    }

    void applicationFolderIsTheExecutablesFolder()
    {
        // Must agree with Qt's own idea of the executable's folder.
        QCOMPARE(QString::fromStdWString(applicationFolder()), QCoreApplication::applicationDirPath());
    }

    void loadsABareNameFromTheApplicationFolder()
    {
        // libzynplatform.so sits next to the test program; dlopen returns the loaded copy.
        HMODULE module = LoadLibraryW(L"zynplatform.dll");
        // The bare name maps to libzynplatform.so in the application folder.
        QVERIFY(module);
        // Looking the symbol up by name must give the same address as the GetLastError this test
        // calls, so the handle reaches the copy that is already loaded.
        QCOMPARE(GetProcAddress(module, "_Z12GetLastErrorv"), reinterpret_cast<FARPROC>(&GetLastError));
        QVERIFY(!GetProcAddress(module, "noSuchSymbol"));
        // A missing symbol yields null and sets ERROR_PROC_NOT_FOUND.
        QCOMPARE(GetLastError(), ERROR_PROC_NOT_FOUND);
        QVERIFY(FreeLibrary(module));
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<DWORD>("error");
        // No file is written, so the mapped libbroken.so does not exist; the other row writes
        // plain text where a shared object is expected.
        QTest::newRow("missing") << "" << QByteArray() << DWORD(ERROR_MOD_NOT_FOUND);
        QTest::newRow("not a shared object") << "libbroken.so" << QByteArray("not an ELF file at all, just text")
                                             << DWORD(ERROR_BAD_EXE_FORMAT);
    }

    void loadFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(DWORD, error);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!fileName.isEmpty()) {
            QFile file(folder.filePath(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // broken.dll maps to libbroken.so in the same folder, the file each data row either writes
        // or leaves out.
        const QString dllName = folder.path() + "/broken.dll";
        QVERIFY(!LoadLibraryW(dllName.toStdWString().c_str()));
        QCOMPARE(GetLastError(), error);
        // The loader's own words travel with the code to FormatMessageW.
        const QString text = QString::fromStdWString(systemText(error));
        // In both rows the message text must name the full mapped path, not the .dll name that was
        // passed in.
        QVERIFY2(text.contains(folder.path() + "/libbroken.so"), qPrintable(text));
    }

    void emptyModuleNameIsAParameterError()
    {
        // An empty name and a null name both count as parameter errors, not as
        // ERROR_MOD_NOT_FOUND.
        QVERIFY(!LoadLibraryW(L""));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QVERIFY(!LoadLibraryW(nullptr));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    void formatMessageHasNoTextForUnknownCodes()
    {
        wchar_t* text = nullptr;
        // For a code with no text the call returns 0 and leaves the buffer pointer null.
        QCOMPARE(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0,
                                reinterpret_cast<LPWSTR>(&text), 0, nullptr),
                 DWORD(0));
        QVERIFY(!text);
        // A known code does produce text through the same helper.
        QVERIFY(!systemText(ERROR_ACCESS_DENIED).empty());
    }

    void messageBoxReportsToTheObserverWithoutBlocking()
    {
        std::wstring seenText, seenCaption;
        // Starts at a value other than MB_OK so the final comparison shows the observer really
        // wrote the type.
        UINT seenType = 99;
        setMessageBoxObserver([&](const std::wstring& text, const std::wstring& caption, UINT type) {
            seenText = text;
            seenCaption = caption;
            seenType = type;
        });
        // With an observer installed, MessageBoxW returns IDOK at once and passes text, caption
        // and type to the observer.
        QCOMPARE(MessageBoxW(nullptr, L"body", L"title", MB_OK), IDOK);
        // Removed before the checks, because a failing QCOMPARE returns early and would leave
        // installed a lambda that refers to these locals.
        setMessageBoxObserver(nullptr);
        QCOMPARE(seenText, std::wstring(L"body"));
        QCOMPARE(seenCaption, std::wstring(L"title"));
        QCOMPARE(seenType, UINT(MB_OK));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestPlatformProcess)
#include "tst_platformprocess.moc"
