// The UI-thread guard: synchronous on the UI thread, queued (with the arguments of the
// moment) from other threads, one verify line when a call cannot be posted.
#include "PluginLog.h"
#include "UiThread.h"

#include "LogCapture.h"
#include "host/Logger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

} // namespace

// Probe whose guarded slots record how many bodies ran, on which thread and with which arguments,
// so each test can compare what the guard delivered.
class GuardedProbe : public QObject {
    Q_OBJECT
public:
    // Counts bodies that got past the guard; it stays 0 while a call is only queued.
    int calls = 0;
    // Thread the last body ran on, which the tests compare with the application's thread.
    QThread* bodyThread = nullptr;
    uint64_t lastId = 0;
    DWORD lastProcess = 0;
    std::vector<uint64_t> lastMembers;

public slots:
    void onMembers(uint64_t id, std::vector<uint64_t> members)
    {
        // The tests expect this call to fall through to the body on the UI thread, and to return
        // before record() when called from another thread.
        ZYN_UI_THREAD_GUARD(onMembers, ZYN_ARG(uint64_t, id), ZYN_ARG(std::vector<uint64_t>, members));
        record();
        lastId = id;
        lastMembers = members;
    }

    // Callers pass values of other integer types: the guard must copy the converted value
    // before the conversion's temporary is gone.
    void onConverted(uint64_t id, DWORD processId)
    {
        // Passing id + 0 gives the guard a value with no storage of its own, so the queued copy
        // must be taken from that temporary.
        ZYN_UI_THREAD_GUARD(onConverted, ZYN_ARG(uint64_t, id + 0), ZYN_ARG(DWORD, processId));
        record();
        lastId = id;
        lastProcess = processId;
    }

    void onMisspelt(uint64_t id)
    {
        // The type name given here names no registered type, so the call cannot be posted and the
        // body never runs.
        ZYN_UI_THREAD_GUARD(onMisspelt, QArgument<uint64_t>("uint46_t", id));
        record();
    }

private:
    // Every slot body calls this, so counts and threads are how the tests tell a synchronous call
    // from a delivered one.
    void record()
    {
        ++calls;
        bodyThread = QThread::currentThread();
    }
};

class TestUiThreadGuard : public QObject {
    Q_OBJECT

private slots:
    void runsSynchronouslyOnTheUiThread()
    {
        GuardedProbe probe;
        // Called on the test's own thread, which is the application's thread under
        // QTEST_GUILESS_MAIN.
        probe.onMembers(7, {1, 2});
        QCOMPARE(probe.calls, 1);
        QCOMPARE(probe.bodyThread, QThread::currentThread());
        QCOMPARE(probe.lastMembers, (std::vector<uint64_t>{1, 2}));
        // Nothing was posted: draining the queue runs no second body.
        QCoreApplication::processEvents();
        QCOMPARE(probe.calls, 1);
    }

    void postsFromWorkerWithTheValuesOfTheMoment()
    {
        GuardedProbe probe;
        std::vector<uint64_t> members{10, 20, 30};
        int callsSeenByWorker = -1;
        std::thread worker([&] {
            probe.onMembers(42, members);
            // Read on the worker right after the call: 0 shows the body did not run there.
            callsSeenByWorker = probe.calls;
            members.push_back(40);  // after posting: must not reach the body
        });
        worker.join();
        // The join makes the worker's writes visible here, and no events have been processed yet,
        // so the body is still waiting in the queue.
        QCOMPARE(callsSeenByWorker, 0);
        QCOMPARE(probe.calls, 0);
        // QTRY_COMPARE processes events while it waits, and that delivers the queued call.
        QTRY_COMPARE_WITH_TIMEOUT(probe.calls, 1, 5000);
        QCOMPARE(probe.bodyThread, QCoreApplication::instance()->thread());
        QCOMPARE(probe.lastId, uint64_t(42));
        QCOMPARE(probe.lastMembers, (std::vector<uint64_t>{10, 20, 30}));
    }

    void keepsConvertedArgumentsAlive()
    {
        GuardedProbe probe;
        std::thread worker([&] {
            // At the call, quint64 converts to uint64_t and int converts to DWORD, so the guard
            // receives converted values.
            const quint64 id = 0x1122334455667788ull;  // unsigned long long, not uint64_t
            const int processId = 4321;
            probe.onConverted(id, processId);
        });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(probe.calls, 1, 5000);
        QCOMPARE(probe.lastId, uint64_t(0x1122334455667788ull));
        QCOMPARE(probe.lastProcess, DWORD(4321));
    }

    void keepsTheOrderOfOneThread()
    {
        GuardedProbe probe;
        std::thread worker([&] {
            // Twenty posts from one thread: lastId is 20 only if the last post ran last.
            for (uint64_t i = 1; i <= 20; ++i)
                probe.onMembers(i, {i});
        });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(probe.calls, 20, 5000);
        QCOMPARE(probe.lastId, uint64_t(20));
    }

    void misspeltTypeNameWritesOneVerifyLine()
    {
        ZynTest::LogCapture log;
        GuardedProbe probe;
        // Qt warns when an invocation names an unregistered type or a missing method, and
        // announcing that warning keeps it from failing the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unregistered datatype|No such method"));
        std::thread worker([&] { probe.onMisspelt(5); });
        worker.join();
        // Drains anything that was posted, and the count must still be 0 afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(probe.calls, 0);
        const QStringList lines = log.verifyLines();
        QCOMPARE(lines.size(), 1);
        // The verify line names the class-qualified function and this source file, followed by a
        // line number.
        QVERIFY2(lines.first().contains("GuardedProbe::onMisspelt@tst_uithreadguard.cpp:"), qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(" Failed to invoke UI Method"));
    }

    void objectMadeOnWorkerRunsOnTheUiThread()
    {
        std::unique_ptr<GuardedProbe> probe;
        std::thread worker([&] {
            // Made on a worker thread that ends before the call is delivered; the test expects
            // both the object's thread and its body to be the application's.
            probe.reset(new GuardedProbe);
            probe->onMembers(3, {3});
        });
        worker.join();
        // probe is read only after the join, so the pointer set on the worker is visible here.
        QTRY_COMPARE_WITH_TIMEOUT(probe->calls, 1, 5000);
        QCOMPARE(probe->bodyThread, QCoreApplication::instance()->thread());
        QCOMPARE(probe->thread(), QCoreApplication::instance()->thread());
    }

    void qualifiedFunctionName_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("expected");
        // Each row pairs a compiler's pretty function text with the expected name: the return
        // type, parameters and trailing const are dropped, and the scopes are kept.
        QTest::newRow("method") << "void ZynOverlay::DisplayWindowController::onRoomDisconnected(uint64_t)"
                                << "ZynOverlay::DisplayWindowController::onRoomDisconnected";
        QTest::newRow("template return type")
            << "std::shared_ptr<_Tp> ZynOverlay::getHostService(const wchar_t*) [with Service = Foo]"
            << "ZynOverlay::getHostService";
        QTest::newRow("const method") << "bool ns::C::isOn() const" << "ns::C::isOn";
        // For a lambda, the enclosing function's parameter list is dropped but the lambda's own is
        // kept.
        QTest::newRow("lambda") << "ZynOverlay::Foo::init()::<lambda(int)>" << "ZynOverlay::Foo::init::<lambda(int)>";
        QTest::newRow("lambda in const method")
            << "ns::C::m(int) const::<lambda()>" << "ns::C::m::<lambda()>";
        QTest::newRow("anonymous namespace") << "void {anonymous}::helper()" << "{anonymous}::helper";
        QTest::newRow("empty") << "" << "";
    }

    void qualifiedFunctionName()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, expected);
        // The name is passed as UTF-8 bytes and the std::string result is converted back for the
        // comparison.
        QCOMPARE(QString::fromStdString(ZynOverlay::qualifiedFunctionName(pretty.toUtf8().constData())), expected);
    }
};

QTEST_GUILESS_MAIN(TestUiThreadGuard)
#include "tst_uithreadguard.moc"
