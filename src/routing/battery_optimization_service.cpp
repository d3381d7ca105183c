/*
 * Keeps the time of the last snooze of the battery tip in a small text file and passes questions
 * about background limits on to the platform hooks. snoozePrompt writes the current UTC time;
 * isPromptSnoozed reads it back and compares it with the same clock. File errors are logged at
 * debug level and not reported to the caller.
 */
#include "routing/battery_optimization_service.h"

#include "common/app_logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarlo {

BatteryOptimizationService::BatteryOptimizationService(QString directory, std::function<QDateTime()> now,
                                                       BatteryOptimizationPlatform platform)
    : directory_(std::move(directory))
    , now_(std::move(now))
    , platform_(std::move(platform))
{
}

QString BatteryOptimizationService::snoozeFile() const
{
    return QDir(directory_).filePath(kSnoozeFileName);
}

// An empty clock function falls back to the system time. Both are turned into UTC, so the stored
// text does not depend on the local time zone.
QDateTime BatteryOptimizationService::now() const
{
    return (now_ ? now_() : QDateTime::currentDateTimeUtc()).toUTC();
}

QCoro::Task<bool> BatteryOptimizationService::isPromptSnoozed() const
{
    QFile file(snoozeFile());
    if (!file.exists()) {
        co_return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::debug(QStringLiteral("Battery tip snooze read failed: ") + file.errorString());
        co_return false;
    }
    const QDateTime at = QDateTime::fromString(QString::fromUtf8(file.readAll()).trimmed(), Qt::ISODateWithMs);
    if (!at.isValid()) {
        co_return false;
    }
    // 14 days are 1,209,600,000 ms; a snooze exactly that old has expired.
    co_return at.msecsTo(now()) < kSnoozeDays * 24 * 3600 * 1000;
}

QCoro::Task<bool> BatteryOptimizationService::isBatteryOptimizationEnabled() const
{
    co_return co_await platform_.restrictsBackgroundWork();
}

QCoro::Task<void> BatteryOptimizationService::snoozePrompt() const
{
    if (!QDir().mkpath(directory_)) {
        AppLogger::debug(QStringLiteral("Battery tip snooze write failed: cannot create ") + directory_);
        co_return;
    }
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier snooze
    // in place.
    QSaveFile file(snoozeFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(now().toString(Qt::ISODateWithMs).toUtf8()) < 0
        || !file.commit()) {
        AppLogger::debug(QStringLiteral("Battery tip snooze write failed: ") + file.errorString());
    }
}

bool batteryTipCheckApplies(bool signedIn, qint64 syncIntervalMinutes, bool compactWideLandscape)
{
    return signedIn && syncIntervalMinutes > 0 && !compactWideLandscape;
}

} // namespace tarlo
