// The host log as a test sees it: every line written to the host logger while a capture
// lives, from any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ZynTest {

struct LogLine {
    int level = -1;
    QString module;
    QString text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> entries() const;
    // The newest line; level -1 and empty texts before the first.
    LogLine last() const;
    // Every line as "<level> <module> <text>".
    QStringList lines() const;
    // Lines (as above) that contain `fragment`, and how many there are.
    QStringList matching(const QString& fragment) const;
    int count(const QString& fragment) const;

    // The plugin's event lines: their texts, those starting with `prefix`, and as
    // "<level> <text>".
    QStringList events() const;
    QStringList events(const QString& prefix) const;
    QStringList eventsWithLevel() const;
    // The level of the first plugin event line with exactly that text; -1 when none.
    int levelOf(const QString& text) const;
    // The texts of the verify lines that failed host-service and UI-call checks write.
    QStringList verifyLines() const;

    void clear();

private:
    struct State;
    std::shared_ptr<State> state;
    int sinkId = 0;
};

} // namespace ZynTest
