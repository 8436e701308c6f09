// The tour's record for people: report.md and report.html (screenshots inline) listing
// every step, the check made, whether it held and how long it took.
#pragma once

#include "ScenarioRunner.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace DemoHost {

class TourReport {
public:
    struct Summary {
        QString title;
        QStringList facts;  // "Game: demogame 1280x800", "Started: ..."
    };

    // Writes both files into `folder`; false with `error` set when one cannot be written.
    static bool write(const QString& folder, const Summary& summary, const std::vector<StepRecord>& steps,
                      QString* error);
    static QString markdown(const Summary& summary, const std::vector<StepRecord>& steps);
    // Screenshots are read from `folder` and embedded, so the page stands on its own.
    static QString html(const QString& folder, const Summary& summary, const std::vector<StepRecord>& steps);
};

} // namespace DemoHost
