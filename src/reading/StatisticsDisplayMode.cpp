/*
 * Reads and writes the display preference in the given settings and tells listeners through one
 * shared object.
 */
#include "reading/StatisticsDisplayMode.h"

#include "core/SettingsFile.h"

#include <QSettings>

const QString StatisticsDisplayMode::kKey = QStringLiteral("statisticsDisplayMode");
const QString StatisticsDisplayMode::kChart = QStringLiteral("chart");
const QString StatisticsDisplayMode::kText = QStringLiteral("text");

QString StatisticsDisplayMode::stored(QSettings *defaults)
{
    return defaults->value(kKey, kChart).toString();
}

CheckedFile::WriteResult StatisticsDisplayMode::store(QSettings *defaults, const QString &mode)
{
    defaults->setValue(kKey, mode);
    CheckedFile::WriteResult saved = SettingsFile::save(*defaults);
    // Emitted after setValue(), so a listener that calls stored() on the same settings already
    // reads the new mode, whatever the save returned.
    Q_EMIT notifier()->changed();
    return saved;
}

StatisticsDisplayMode *StatisticsDisplayMode::notifier()
{
    // Lives as long as the process; pages connect and disconnect as they come and go.
    static StatisticsDisplayMode *const instance = new StatisticsDisplayMode;
    return instance;
}
