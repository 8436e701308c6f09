// Every test program fails on a Qt warning or critical message that its test did not
// announce with QTest::ignoreMessage.
//
// QTest installs its own message handler inside qExec and calls no handler before it.
// The test programs link with --wrap on QTest::qExec, so their main() lands here: the
// run is QTest's own (qInit, qRun, qCleanup), with this handler put in front of QTest's
// once QTest has installed its own.
#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <cstdio>

// QTest's log keeps the messages announced with QTest::ignoreMessage and drops each one
// as it arrives; that count going down is the only sign that QTest swallowed a message.
// The class is QTest's private log: exported by the library, absent from the public headers.
class QTestLog {
public:
    static int unhandledIgnoreMessages();
};

namespace {

QtMessageHandler qtestHandler = nullptr;
// Messages from several threads pass QTest's ignore list one at a time.
QMutex handlerLock;
// Unexpected messages not yet reported as a failure of a test function.
QMutex pendingLock;
QStringList pending;

QString describe(QtMsgType type, const QString& message, bool onTestThread)
{
    const char* kind = type == QtCriticalMsg ? "critical message" : "warning";
    return QStringLiteral("Unexpected %1%2: %3")
        .arg(QLatin1String(kind), onTestThread ? QString() : QStringLiteral(" on another thread"), message);
}

bool onTestThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Reports what other threads (or the time between test functions) left, as a failure of
// the test function now running.
void reportPending()
{
    if (!onTestThread() || !QTest::currentTestFunction())
        return;
    QStringList texts;
    {
        QMutexLocker guard(&pendingLock);
        texts.swap(pending);
    }
    for (const QString& text : texts)
        QTest::qFail(qPrintable(text), __FILE__, __LINE__);
}

void failOnUnexpected(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg) {
        qtestHandler(type, context, message);
        return;
    }
    QMutexLocker guard(&handlerLock);
    const int announcedBefore = QTestLog::unhandledIgnoreMessages();
    qtestHandler(type, context, message);
    if (QTestLog::unhandledIgnoreMessages() < announcedBefore)
        return;  // announced: QTest took it off its list
    const bool testThread = onTestThread();
    const QString text = describe(type, message, testThread);
    if (testThread && QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(text), context.file ? context.file : "(unknown file)", context.line);
        return;
    }
    {
        QMutexLocker pendingGuard(&pendingLock);
        pending << text;
    }
    // Fails the test function that runs when the test thread next handles events; what is
    // left at the end fails the program.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { reportPending(); }, Qt::QueuedConnection);
}

} // namespace

// QTest::qExec(QObject*, int, char**) as the test programs' main() calls it.
int testGuardExec(QObject* testObject, int argc, char** argv) asm("__wrap__ZN5QTest5qExecEP7QObjectiPPc");

int testGuardExec(QObject* testObject, int argc, char** argv)
{
    QTest::qInit(testObject, argc, argv);
    qtestHandler = qInstallMessageHandler(failOnUnexpected);
    int failures = QTest::qRun();
    qInstallMessageHandler(qtestHandler);
    QTest::qCleanup();
    QStringList left;
    {
        QMutexLocker guard(&pendingLock);
        left.swap(pending);
    }
    for (const QString& text : left)
        std::fprintf(stderr, "FAIL!  : %s\n", qPrintable(text));
    failures += left.size();
    return qMin(failures, 127);
}
