#pragma once

#include "features/library/domain/library_sync_state.h"
#include "features/server/domain/server_config_model.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class TarloDatabase;

// What the platform's job scheduler says of an account's background work.
struct AndroidBackgroundScheduleObservation {
    QString workState;
    qint64 attemptCount = 0;
    bool operator==(const AndroidBackgroundScheduleObservation&) const = default;
};

// The platform's job scheduler. The desktop has none: every request is
// answered at once with "unsupported".
class AndroidBackgroundSyncScheduler {
public:
    virtual ~AndroidBackgroundSyncScheduler() = default;
    virtual QCoro::Task<AndroidBackgroundScheduleObservation> cancelWork(QString accountKey);
    virtual QCoro::Task<AndroidBackgroundScheduleObservation> scheduleCatchup(QString accountKey, bool unmeteredOnly);
    virtual QCoro::Task<AndroidBackgroundScheduleObservation> schedulePeriodic(qint64 intervalMinutes,
                                                                               QString accountKey,
                                                                               bool unmeteredOnly);
};

// Whether this platform runs background sync jobs: never on the desktop.
constexpr bool kAndroidBackgroundSyncAvailable = false;

// Keeps the scheduler's work for the signed-in account in line with the
// settings and records every answer on the server's sync-state row.
class AndroidBackgroundSyncReconciler {
public:
    AndroidBackgroundSyncReconciler(TarloDatabase& database, std::unique_ptr<AndroidBackgroundSyncScheduler> scheduler,
                                    std::function<QDateTime()> clock = {});
    ~AndroidBackgroundSyncReconciler();

    QCoro::Task<void> recordObservation(std::optional<qint64> requestedIntervalMinutes,
                                        AndroidBackgroundScheduleObservation observation, qint64 serverId,
                                        bool clearRequestedIntervalMinutes = false, bool clearWorkId = false);
    // Sign-out and account changes: the account's work goes.
    QCoro::Task<void> clearServerWork(ServerConfigModel configuration);
    QCoro::Task<void> reconcile(ServerConfigModel configuration, bool enqueueCatchup, qint64 intervalMinutes,
                                bool unmeteredOnly);
    QCoro::Task<void> enqueueCatchup(ServerConfigModel configuration, bool unmeteredOnly);

private:
    QDateTime now() const;

    TarloDatabase& database_;
    std::unique_ptr<AndroidBackgroundSyncScheduler> scheduler_;
    std::function<QDateTime()> clock_;
};

// The system notification of sync progress; the desktop shows none.
class SystemLibrarySyncNotifier {
public:
    QCoro::Task<void> update(const LibrarySyncState&) { co_return; }
    QCoro::Task<void> dismiss() { co_return; }
};

} // namespace tarlo
