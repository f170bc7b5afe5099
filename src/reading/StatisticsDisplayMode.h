#pragma once

#include "core/CheckedFile.h"

#include <QObject>
#include <QString>

class QSettings;

// The statistics page's display preference, the user default "statisticsDisplayMode":
// "text" gives the ranked list, anything else (also nothing stored) the chart.
// QSettings has no change signal, so the settings form writes the value through
// store() and every open statistics page follows at once.
class StatisticsDisplayMode : public QObject {
    Q_OBJECT
public:
    static const QString kKey;  // "statisticsDisplayMode"
    static const QString kChart; // "chart", the default
    static const QString kText;  // "text"

    // The stored value, "chart" when none is stored.
    static QString stored(QSettings *defaults);
    static bool showsText(const QString &mode) { return mode == kText; }

    // Writes the value, announces it (also when it could not be saved: it holds for
    // this run) and returns the save's outcome.
    static CheckedFile::WriteResult store(QSettings *defaults, const QString &mode);

    // The one object that announces changes.
    static StatisticsDisplayMode *notifier();

Q_SIGNALS:
    void changed();

private:
    StatisticsDisplayMode() = default;
};
