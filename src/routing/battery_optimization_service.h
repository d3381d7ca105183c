#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

// What the platform says of the application's background work and where
// its settings for it open. The Linux desktop restricts none and has no
// such settings.
struct BatteryOptimizationPlatform {
    std::function<QCoro::Task<bool>()> restrictsBackgroundWork = []() -> QCoro::Task<bool> { co_return false; };
    std::function<void()> openSettings = [] {};
};

// The one-time tip that asks to exempt the application from the system's
// battery optimisation so that background sync keeps running. The Linux
// desktop restricts no background work, so the tip never shows there; the
// snooze is a file that holds the moment of the last "Later".
class BatteryOptimizationService {
public:
    static constexpr qint64 kSnoozeDays = 14;
    inline static const QString kSnoozeFileName = QStringLiteral("battery_tip_snoozed_at.txt");

    // directory: where the snooze file lives; now: the current time.
    explicit BatteryOptimizationService(QString directory, std::function<QDateTime()> now = {},
                                        BatteryOptimizationPlatform platform = {});

    QString snoozeFile() const;
    // True while the last snooze is less than 14 days old; a missing or
    // unreadable file, or text that is no point in time, counts as none.
    QCoro::Task<bool> isPromptSnoozed() const;
    QCoro::Task<bool> isBatteryOptimizationEnabled() const;
    QCoro::Task<void> snoozePrompt() const;
    void openDisableBatteryOptimizationSettings() const { platform_.openSettings(); }

private:
    QDateTime now() const;

    QString directory_;
    std::function<QDateTime()> now_;
    BatteryOptimizationPlatform platform_;
};

// Whether the tip is asked for at all: a signed-in server with automatic
// sync, outside the compact-wide landscape layout.
bool batteryTipCheckApplies(bool signedIn, qint64 syncIntervalMinutes, bool compactWideLandscape);

} // namespace tarlo
