/*
 * Runs update checks as coroutines and turns each outcome into a notice or the update dialog. The
 * state sits in a Shared block that running checks hold by shared pointer, so they can finish
 * after the UpdateCheckActions object is gone. A user check marks its caller in inFlight, awaits
 * forcedCheck and reports every result while the caller lives. A refresh check awaits the same
 * port but goes on to announceOnce, where the version key kept in the store decides whether a
 * notice appears. The store is held by plain pointer and has to outlive the refresh checks.
 */
#include "features/settings/presentation/update_check_actions.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/serial_lane.h"
#include "features/settings/data/update_check_store.h"

#include <QSet>

namespace tarlo {

QString updateNoticeKey(const UpdateInfo& update)
{
    return update.noticeKey();
}

struct UpdateCheckActions::Shared {
    UpdateCheckStore* store = nullptr;
    UpdateCheckActionPorts ports;
    // The caller of each running user check, with the check's token: a new
    // object at a freed address is not taken for the old caller.
    QHash<const QObject*, quint64> inFlight;
    // Incremented before use, so the first token is 1. Looking up a caller without a mark gives 0,
    // which therefore matches no running check.
    quint64 nextToken = 0;
    // Notice steps of the store run one after another: two refreshes that
    // find the same update announce it once.
    SerialLane notices;
};

namespace {

QCoro::Task<void> announceOnce(std::shared_ptr<UpdateCheckActions::Shared> shared, QPointer<QObject> caller,
                               UpdateInfo update)
{
    // The caller and the stored key are read when the step's turn comes, so the second of two
    // queued refreshes sees the key the first one recorded. A lambda coroutine reads its captures
    // from the closure, so step is a named local that lives through the await below.
    std::function<QCoro::Task<void>()> step = [shared, caller, update]() -> QCoro::Task<void> {
        if (!caller) {
            co_return;
        }
        const QString key = updateNoticeKey(update);
        if (shared->store->readNotifiedVersion() == key) {
            co_return;
        }
        // The button can be pressed long after this step ended, so the caller is tested again at
        // that moment.
        std::function<void()> view = [shared, caller, update] {
            if (caller) {
                shared->ports.showUpdateDialog(update);
            }
        };
        shared->ports.notice(QStringLiteral("Update available"), QStringLiteral("info"), 6000, QStringLiteral("View"),
                             view);
        co_await shared->store->recordNotifiedVersion(key);
    };
    co_await shared->notices.run(step);
}

QCoro::Task<void> runUserCheck(std::shared_ptr<UpdateCheckActions::Shared> shared, QPointer<QObject> caller,
                               const QObject* key, quint64 token)
{
    std::optional<UpdateCheckOutcome> outcome;
    bool failed = false;
    try {
        outcome = co_await shared->ports.forcedCheck();
    } catch (...) {
        failed = true;
    }
    // Say a caller with token 1 is destroyed and a new object at its address starts check 2: when
    // check 1 ends it finds 2 here and leaves the mark alone. The key is only compared, never
    // dereferenced.
    if (shared->inFlight.value(key) == token) {
        shared->inFlight.remove(key);
    }
    if (!caller) {
        co_return;
    }
    // Failure comes first because outcome is empty then and the later branches dereference it.
    if (failed) {
        shared->ports.notice(UpdateCheckActions::failedText(), QStringLiteral("error"), 0, {}, {});
    } else if (outcome->status == UpdateCheckStatus::notChecked) {
        shared->ports.notice(UpdateCheckActions::checksOffText(), QStringLiteral("info"), 0, {}, {});
    } else if (outcome->status == UpdateCheckStatus::upToDate || !outcome->update) {
        shared->ports.notice(UpdateCheckActions::upToDateText(), QStringLiteral("info"), 0, {}, {});
    } else {
        shared->ports.showUpdateDialog(*outcome->update);
    }
}

} // namespace

UpdateCheckActions::UpdateCheckActions(UpdateCheckStore& store, UpdateCheckActionPorts ports)
    : shared_(new Shared{.store = &store, .ports = std::move(ports)})
{
}

UpdateCheckActions::~UpdateCheckActions() = default;

bool UpdateCheckActions::userCheckInFlight(const QObject* caller) const
{
    return shared_->inFlight.contains(caller);
}

void UpdateCheckActions::checkForUpdatesByUser(QObject* caller)
{
    if (!caller || shared_->inFlight.contains(caller)) {
        return;
    }
    if (!shared_->ports.updatesAllowed()) {
        shared_->ports.notice(checksOffText(), QStringLiteral("info"), 0, {}, {});
        return;
    }
    const quint64 token = ++shared_->nextToken;
    // The mark goes in before the task is created: a QCoro task runs at once up to its first
    // suspension, and a check that finished there would otherwise leave a mark behind.
    shared_->inFlight.insert(caller, token);
    // A caller that goes leaves no mark behind: a new one may check at once.
    std::weak_ptr<Shared> weak = shared_;
    QObject::connect(caller, &QObject::destroyed, caller, [weak, caller, token] {
        if (const auto shared = weak.lock(); shared && shared->inFlight.value(caller) == token) {
            shared->inFlight.remove(caller);
        }
    });
    launchDetached(runUserCheck(shared_, QPointer<QObject>(caller), caller, token), QStringLiteral("Update check"));
}

QCoro::Task<void> UpdateCheckActions::checkForUpdatesOnRefresh(QObject* caller, bool showNotice)
{
    const std::shared_ptr<Shared> shared = shared_;
    QPointer<QObject> guard(caller);
    if (!guard) {
        co_return;
    }
    // Starting and awaiting are kept apart so that a check that cannot start is logged, while one
    // that ran and failed stays silent.
    std::optional<QCoro::Task<UpdateCheckOutcome>> check;
    try {
        if (!shared->ports.automaticUpdatesAllowed()) {
            co_return;
        }
        check.emplace(shared->ports.forcedCheck());
    } catch (...) {
        AppLogger::error(QStringLiteral("Pull-to-refresh update check failed"), errorText(std::current_exception()));
        co_return;
    }
    std::optional<UpdateCheckOutcome> outcome;
    try {
        outcome = co_await std::move(*check);
    } catch (...) {
        // A check that ran and failed: the refresh stays silent.
        co_return;
    }
    if (!guard || !showNotice || outcome->status != UpdateCheckStatus::available || !outcome->update) {
        co_return;
    }
    try {
        co_await announceOnce(shared, guard, *outcome->update);
    } catch (...) {
        AppLogger::error(QStringLiteral("Pull-to-refresh update notice failed"), errorText(std::current_exception()));
    }
}

} // namespace tarlo
