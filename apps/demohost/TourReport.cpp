// Markdown and HTML forms of the tour's record.
#include "TourReport.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace DemoHost {

namespace {

QString verdict(const StepRecord& step)
{
    return step.skipped ? QStringLiteral("skipped") : step.ok ? QStringLiteral("ok") : QStringLiteral("FAILED");
}

QString seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

// Table cells must not break the markdown row.
QString cell(QString text)
{
    // A bare pipe would end the table cell early, and a newline would end the whole markdown row,
    // so pipes are escaped and newlines become spaces.
    text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Counts every step whose ok flag is false; the result line compares this count with steps.size().
int failures(const std::vector<StepRecord>& steps)
{
    int failed = 0;
    for (const StepRecord& step : steps)
        failed += step.ok ? 0 : 1;
    return failed;
}

// Adds only the per-step times, so any time spent between steps is not part of the "in steps"
// figure.
qint64 total(const std::vector<StepRecord>& steps)
{
    qint64 sum = 0;
    for (const StepRecord& step : steps)
        sum += step.elapsedMs;
    return sum;
}

bool writeFile(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    // Truncate keeps a shorter report from carrying the tail of an earlier, longer one in the same
    // folder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The text is encoded as UTF-8, the charset the HTML page declares in its head.
    file.write(text.toUtf8());
    return true;
}

} // namespace

QString TourReport::markdown(const Summary& summary, const std::vector<StepRecord>& steps)
{
    QString text;
    QTextStream out(&text);
    const int failed = failures(steps);
    out << "# " << summary.title << "\n\n";
    for (const QString& fact : summary.facts)
        out << "- " << fact << "\n";
    // With 2 failures among 14 steps the line reads "2 of 14 checks FAILED", followed by the
    // summed step time, such as "12.40 s in steps".
    out << "- Result: " << (failed == 0 ? QStringLiteral("all %1 checks held").arg(steps.size())
                                        : QStringLiteral("%1 of %2 checks FAILED").arg(failed).arg(steps.size()))
        << ", " << seconds(total(steps)) << " in steps\n\n";
    // The table has six columns, so each row written below must emit exactly six cells.
    out << "| # | Step | Check | Result | Time | Seen |\n|---|---|---|---|---|---|\n";
    for (const StepRecord& step : steps) {
        out << "| " << step.number << " | " << cell(step.name) << " | " << cell(step.check) << " | **"
            << verdict(step) << "** | " << seconds(step.elapsedMs) << " | " << cell(step.detail);
        // The link is relative, so it resolves when report.md sits beside the screenshots, which
        // is where write puts it.
        if (!step.screenshot.isEmpty())
            out << " ([" << step.screenshot << "](" << step.screenshot << "))";
        out << " |\n";
    }
    // The Screenshots heading is written just before the first step that has a screenshot, so a
    // run without any screenshots gets no empty section.
    bool anyShot = false;
    for (const StepRecord& step : steps) {
        if (step.screenshot.isEmpty())
            continue;
        if (!anyShot)
            out << "\n## Screenshots\n";
        anyShot = true;
        out << "\n### " << step.screenshot << ": " << step.name << " (" << verdict(step) << ")\n\n![" << step.name
            << "](" << step.screenshot << ")\n";
    }
    return text;
}

QString TourReport::html(const QString& folder, const Summary& summary, const std::vector<StepRecord>& steps)
{
    QString text;
    QTextStream out(&text);
    const int failed = failures(steps);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << summary.title.toHtmlEscaped()
        << "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
           "td,th{border:1px solid #bbb;padding:4px 8px;vertical-align:top}.ok{color:#080}.failed{color:#c00;"
           "font-weight:bold}.skipped{color:#888}img{max-width:100%;border:1px solid #444}</style></head><body>\n";
    out << "<h1>" << summary.title.toHtmlEscaped() << "</h1>\n<ul>\n";
    for (const QString& fact : summary.facts)
        out << "<li>" << fact.toHtmlEscaped() << "</li>\n";
    out << "<li>Result: <b class=\"" << (failed == 0 ? "ok" : "failed") << "\">"
        << (failed == 0 ? QStringLiteral("all %1 checks held").arg(steps.size())
                        : QStringLiteral("%1 of %2 checks FAILED").arg(failed).arg(steps.size()))
        << "</b>, " << seconds(total(steps)) << " in steps</li>\n</ul>\n";
    out << "<table>\n<tr><th>#</th><th>Step</th><th>Check</th><th>Result</th><th>Time</th><th>Seen</th></tr>\n";
    for (const StepRecord& step : steps) {
        // Lowercase class names that match the style block; the visible verdict text still reads
        // "FAILED".
        const QString css = step.skipped ? QStringLiteral("skipped") : step.ok ? QStringLiteral("ok") : QStringLiteral("failed");
        out << "<tr><td>" << step.number << "</td><td>" << step.name.toHtmlEscaped() << "</td><td>"
            << step.check.toHtmlEscaped() << "</td><td class=\"" << css << "\">" << verdict(step) << "</td><td>"
            << seconds(step.elapsedMs) << "</td><td>" << step.detail.toHtmlEscaped() << "</td></tr>\n";
    }
    out << "</table>\n";
    for (const StepRecord& step : steps) {
        if (step.screenshot.isEmpty())
            continue;
        // Screenshot names are resolved against the same folder that write puts the reports in.
        QFile image(QDir(folder).filePath(step.screenshot));
        out << "<h3>" << step.screenshot.toHtmlEscaped() << ": " << step.name.toHtmlEscaped() << " (" << verdict(step)
            << ")</h3>\n";
        // The image is embedded as a base64 data URI, so the page works without the files beside
        // it; an unreadable file yields a placeholder paragraph rather than a failed report.
        if (image.open(QIODevice::ReadOnly))
            out << "<img alt=\"" << step.name.toHtmlEscaped() << "\" src=\"data:image/png;base64,"
                << QString::fromLatin1(image.readAll().toBase64()) << "\">\n";
        else
            out << "<p>(screenshot missing)</p>\n";
    }
    out << "</body></html>\n";
    return text;
}

bool TourReport::write(const QString& folder, const Summary& summary, const std::vector<StepRecord>& steps,
                       QString* error)
{
    // mkpath creates any missing parents and also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Because of the short-circuit, report.html is not written when report.md fails, and error
    // describes the first failure.
    return writeFile(QDir(folder).filePath(QStringLiteral("report.md")), markdown(summary, steps), error) &&
           writeFile(QDir(folder).filePath(QStringLiteral("report.html")), html(folder, summary, steps), error);
}

} // namespace DemoHost
