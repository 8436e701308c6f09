// The guard every test program carries: a Qt warning or critical message the test did not
// announce fails it, wherever it comes from; one announced with QTest::ignoreMessage, and
// debug or info output, do not. The failing cases run in a child copy of this program.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <thread>

namespace {

// Set only in the child's environment, and only its presence is tested, never its value.
const char* const kChildVariable = "ZYN_WARNING_GUARD_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// Joins before returning, so the message has been emitted before the caller goes on.
void fromAnotherThread(void (*emitMessage)())
{
    std::thread other(emitMessage);
    other.join();
}

} // namespace

class TestWarningGuard : public QObject {
    Q_OBJECT

private slots:
    void announcedMessagesPass_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("warning by text") << "text";
        QTest::newRow("critical by pattern") << "pattern";
        QTest::newRow("warning from another thread") << "thread";
        QTest::newRow("the same warning twice, announced twice") << "twice";
        QTest::newRow("debug and info need no announcement") << "debug";
    }

    // Every branch announces before it emits, because an announcement covers only messages that
    // come after it.
    void announcedMessagesPass()
    {
        QFETCH(QString, how);
        if (how == "text") {
            QTest::ignoreMessage(QtWarningMsg, "guard: expected");
            qWarning("guard: expected");
        } else if (how == "pattern") {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^guard: expected \\d+$"));
            qCritical("guard: expected %d", 42);
        } else if (how == "thread") {
            QTest::ignoreMessage(QtWarningMsg, "guard: expected elsewhere");
            fromAnotherThread([] { qWarning("guard: expected elsewhere"); });
            // Processes events so that anything the other thread's message sets off is handled
            // before the check below.
            QCoreApplication::processEvents();
        } else if (how == "twice") {
            QTest::ignoreMessage(QtWarningMsg, "guard: again");
            // One announcement covers one message, so two identical warnings need two
            // announcements.
            QTest::ignoreMessage(QtWarningMsg, "guard: again");
            qWarning("guard: again");
            qWarning("guard: again");
        } else {
            qDebug("guard: debug output");
            qInfo("guard: info output");
        }
        // Fails this row if an announced message was still counted as unexpected.
        QVERIFY(!QTest::currentTestFailed());
    }

    // Each row pairs a child slot with the report text the parent expects in that child's output.
    void unexpectedMessagesFail_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("report");
        QTest::newRow("warning") << "childWarns" << "Unexpected warning: guard: unexpected";
        QTest::newRow("critical") << "childCriticises" << "Unexpected critical message: guard: unexpected";
        QTest::newRow("announced once, said twice") << "childRepeats" << "Unexpected warning: guard: twice";
        QTest::newRow("another kind than announced")
            << "childWarnsInsteadOfCriticising" << "Unexpected warning: guard: kind";
        QTest::newRow("another thread, events handled")
            << "childWarnsElsewhereAndWaits" << "Unexpected warning on another thread: guard: elsewhere";
        // Even when the child handles no events, the message must be reported before the program
        // ends.
        QTest::newRow("another thread, no events handled before the end")
            << "childWarnsElsewhere" << "Unexpected warning on another thread: guard: elsewhere";
    }

    void unexpectedMessagesFail()
    {
        QFETCH(QString, child);
        QFETCH(QString, report);
        // Only the parent starts children, so a program running as a child starts none of its own.
        if (inChild())
            QSKIP("runs in the parent");
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, "1");
        run.setProcessEnvironment(environment);
        // Merging the channels puts the test log and Qt's messages into one stream for the checks
        // below.
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The only argument is a test function name, so the child runs just that slot.
        run.start(QCoreApplication::applicationFilePath(), {child});
        QVERIFY(run.waitForStarted(10000));
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromUtf8(run.readAll());
        // A normal exit with a nonzero code means the child's test failed rather than the child
        // crashing.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(report), qPrintable(output));
        // QtTest's plain log marks a failed function with FAIL!.
        QVERIFY2(output.contains("FAIL!"), qPrintable(output));
    }

    // Children: each breaks the rule once; skipped unless this program runs as the child.
    void childWarns()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        qWarning("guard: unexpected");
    }
    void childCriticises()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        qCritical("guard: unexpected");
    }
    void childRepeats()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        // There is one announcement for two identical warnings, so the second warning is the
        // unexpected one.
        QTest::ignoreMessage(QtWarningMsg, "guard: twice");
        qWarning("guard: twice");
        qWarning("guard: twice");
    }
    void childWarnsInsteadOfCriticising()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        // The announcement matches only the critical message; the same text sent as a warning is
        // not covered.
        QTest::ignoreMessage(QtCriticalMsg, "guard: kind");
        qWarning("guard: kind");
        qCritical("guard: kind");
    }
    void childWarnsElsewhereAndWaits()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        fromAnotherThread([] { qWarning("guard: elsewhere"); });
        // Processes events until the guard has failed this function; the parent then checks the
        // report names the other thread.
        QTRY_VERIFY_WITH_TIMEOUT(QTest::currentTestFailed(), 5000);
    }
    void childWarnsElsewhere()
    {
        if (!inChild())
            QSKIP("runs as a child of unexpectedMessagesFail");
        // Returns at once without handling events, so only the end of the run can report the
        // message.
        fromAnotherThread([] { qWarning("guard: elsewhere"); });
    }
};

QTEST_MAIN(TestWarningGuard)
#include "tst_warningguard.moc"
