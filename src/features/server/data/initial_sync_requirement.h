#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;
struct LibrarySyncStateTableData;

namespace SessionRoutePhases {
Q_NAMESPACE
enum class SessionRoutePhase { loading, unauthenticated, initialSyncRequired, ready };
Q_ENUM_NS(SessionRoutePhase)
} // namespace SessionRoutePhases

using SessionRoutePhases::SessionRoutePhase;

// The fields of the signed-in configuration that the requirement reads.
struct InitialSyncModel {
    std::optional<qint64> id;
    std::optional<QDateTime> lastSynced;
};

// How a finished sync run left the catalogue.
enum class SyncRunUsability { notUsable, fullyUsable, usableWithIncompleteDetails };
struct FinishedSyncRun {
    SyncRunUsability usability = SyncRunUsability::notUsable;
    // Albums still waiting for their songs, for a run usable with incomplete details.
    qint64 pendingHydrationCount = 0;
};

// The catalogue is usable once it was synced, or once a generation was
// committed and marked usable.
bool isLibraryCatalogUsable(const LibrarySyncStateTableData& state);

// No model or one with lastSynced: false (without reading); a model not yet
// stored: true; else whether the server's catalogue is still unusable.
QCoro::Task<bool> initialSyncRequired(TarloDatabase& database, std::optional<InitialSyncModel> model);

// Commits the marks that end the requirement, in one transaction; false and
// nothing written on any mismatch.
QCoro::Task<bool> recordInitialSyncCompletion(std::optional<qint64> cacheEpoch, TarloDatabase& database,
                                              FinishedSyncRun run, qint64 serverId,
                                              std::optional<QString> modelVersion);

// The phase the router reads. `required`: none while the requirement loads;
// a failed read is passed as `requirementFailed`.
struct SessionRouteInputs {
    bool configLoaded = false; // false while loading, or failed without a value
    bool signedIn = false;
    std::optional<bool> required;
    bool requirementFailed = false;
};
SessionRoutePhase sessionRoutePhase(const SessionRouteInputs& inputs);

// Whether the shell still owes the notice that the first sync ended with
// some items still syncing. Shown once: the shell consumes it after showing.
class InitialSyncCompletionWarningController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static QString noticeText(); // "Your library is ready. A few items are still syncing in the background."

    bool pending() const { return pending_; }
    void show();
    void consume();

signals:
    void changed(bool pending);

private:
    bool pending_ = false;
};

} // namespace tarlo
