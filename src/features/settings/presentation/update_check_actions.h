#pragma once

#include "common/required_hook.h"
#include "providers/update_cells.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class UpdateCheckStore;

// What one check found. "Not checked" (update checks off, settings not
// loaded) is its own state: only a check that ran can say "up to date".
enum class UpdateCheckStatus { notChecked, upToDate, available };

struct UpdateCheckOutcome {
    UpdateCheckStatus status = UpdateCheckStatus::notChecked;
    std::optional<UpdateInfo> update;
};

// The version (0 for a missing build) the "Update available" notice is
// remembered by.
QString updateNoticeKey(const UpdateInfo& update);

// message, level ("info", "error"), duration in ms (0: the default),
// action label (empty: none), action.
using UpdateCheckNotice = RequiredHook<void(QString, QString, int, QString, std::function<void()>)>;
using UpdateCheckDialogShow = RequiredHook<void(UpdateInfo)>;

struct UpdateCheckActionPorts {
    // The forced check (interval and cached manifest bypassed, marked as
    // started by the user): throws when it cannot be started, and its task
    // fails with the check's own error.
    RequiredHook<QCoro::Task<UpdateCheckOutcome>()> forcedCheck;
    // The integration policy: update checks at all, and the automatic ones.
    RequiredHook<bool()> updatesAllowed;
    RequiredHook<bool()> automaticUpdatesAllowed;
    UpdateCheckNotice notice;
    UpdateCheckDialogShow showUpdateDialog;
};

// The two ways the interface starts an update check: the refresh gesture
// (announces a found update once per version, when asked) and the user's
// "Check for Updates" (always reports, one check per caller at a time).
// Callers are screens or buttons; one that goes before its answer hears
// nothing.
class UpdateCheckActions {
public:
    UpdateCheckActions(UpdateCheckStore& store, UpdateCheckActionPorts ports);
    ~UpdateCheckActions();

    void checkForUpdatesByUser(QObject* caller);
    bool userCheckInFlight(const QObject* caller) const;
    // Completes when the result was handled.
    QCoro::Task<void> checkForUpdatesOnRefresh(QObject* caller, bool showNotice);

    static QString upToDateText() { return QStringLiteral("Tarlo is up to date."); }
    static QString failedText()
    {
        return QStringLiteral("Couldn't check for updates. Check your connection and try again.");
    }
    static QString checksOffText() { return QStringLiteral("Update checks are off in Integrations."); }

    // What the running checks share with this object; they outlive it.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tarlo
