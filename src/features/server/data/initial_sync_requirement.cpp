/*
 * Decides whether the signed-in server still needs its first library sync, records when a finished
 * run has met that need, and maps the session's state to a route phase. The recording repeats its
 * checks against the database inside one transaction, since the server or the sync state may have
 * changed while the run was under way. A small controller holds the pending notice that some items
 * are still syncing.
 */
#include "features/server/data/initial_sync_requirement.h"

#include "database/daos/app_settings_dao.h"
#include "database/daos/dao_support.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/rules/cache_system_state_rules.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/tables/library_sync_state_table.h"
#include "database/tables/server_config_table.h"
#include "database/tarlo_database.h"

namespace tarlo {

namespace {
constexpr char kSignedInServerSql[] = "SELECT * FROM server_config WHERE is_authenticated = 1 LIMIT 1";
}

// The first argument is left empty, so the answer rests on the sync state row alone.
bool isLibraryCatalogUsable(const LibrarySyncStateTableData& state)
{
    return !needsInitialSync(std::nullopt, state);
}

// Without a model, or with one already synced, the answer is no and the database is not touched. A
// model without an id has no state row to look up and counts as unsynced.
QCoro::Task<bool> initialSyncRequired(TarloDatabase& database, std::optional<InitialSyncModel> model)
{
    if (!model || model->lastSynced) {
        co_return false;
    }
    if (!model->id) {
        co_return true;
    }
    const auto state = co_await database.librarySyncDao().ensureSyncState(*model->id);
    co_return !isLibraryCatalogUsable(state);
}

// Returns true only if the completion was recorded. Each refusal comes before the timestamp, build
// and epoch writes, so these are made together or not at all. The lambda may capture the
// parameters by reference because this coroutine awaits the transaction and keeps them alive
// meanwhile.
QCoro::Task<bool> recordInitialSyncCompletion(std::optional<qint64> cacheEpoch, TarloDatabase& database,
                                              FinishedSyncRun run, qint64 serverId,
                                              std::optional<QString> modelVersion)
{
    if (run.usability == SyncRunUsability::notUsable) {
        co_return false;
    }
    co_return co_await database.transaction([&](DatabaseTransaction& tx) -> QCoro::Task<bool> {
        const auto server = co_await tx.read([](Connection& c) {
            return dao::firstRow<ServerConfigTable>(c, QString::fromLatin1(kSignedInServerSql));
        });
        // Guards against a sign-out or a switch to another server during the run: a run for server
        // 1 records nothing once server 2 is signed in.
        if (!server || server->id != serverId) {
            co_return false;
        }
        LibrarySyncDao syncDao(database, tx);
        const auto state = co_await syncDao.ensureSyncState(serverId);
        // Needs a generation in place and no candidate left over: current generation 3 with
        // candidate 4 is refused.
        if (!(state.currentGeneration > 0 && !state.candidateGeneration && !state.candidateStatus)) {
            co_return false;
        }
        // A fully usable run must have left a sync time on the server row or the state row; either
        // one is enough.
        if (run.usability == SyncRunUsability::fullyUsable) {
            if (!server->lastSynced && !state.lastCatalogSyncedAt) {
                co_return false;
            }
        } else {
            // The run's pending count must still match the database: 12 reported and 11 found
            // means the state has moved on, and nothing is recorded. Only this kind of run stamps
            // the time at which the catalog became usable.
            const qint64 unhydrated = co_await LibraryDao(database, tx).countUnhydratedAlbums();
            if (unhydrated != run.pendingHydrationCount) {
                co_return false;
            }
            LibrarySyncStateTableCompanion change;
            change.serverId = serverId;
            change.initialCatalogUsableAt = std::optional<QDateTime>(QDateTime::currentDateTimeUtc());
            co_await syncDao.upsertSyncState(change);
        }
        if (modelVersion) {
            // Given the open transaction, so the build is stored along with the other changes.
            co_await AppSettingsDao(database, &tx).setLastFullSyncAppBuild(modelVersion);
        }
        if (cacheEpoch) {
            const qint64 epoch = *cacheEpoch;
            co_await tx.write([epoch](Connection& c) { writeCacheEpoch(c, epoch); });
        }
        co_return true;
    });
}

// The order of the checks matters. A failed read is tested before a missing answer, so with
// `requirementFailed` set and `required` empty the phase is initialSyncRequired and not an endless
// loading.
SessionRoutePhase sessionRoutePhase(const SessionRouteInputs& inputs)
{
    if (!inputs.configLoaded) {
        return SessionRoutePhase::loading;
    }
    if (!inputs.signedIn) {
        return SessionRoutePhase::unauthenticated;
    }
    if (inputs.requirementFailed) {
        // Never ready on a failed read.
        return SessionRoutePhase::initialSyncRequired;
    }
    // Signed in, but the answer is not known yet; dereferencing it below relies on this check.
    if (!inputs.required) {
        return SessionRoutePhase::loading;
    }
    return *inputs.required ? SessionRoutePhase::initialSyncRequired : SessionRoutePhase::ready;
}

QString InitialSyncCompletionWarningController::noticeText()
{
    return QStringLiteral("Your library is ready. A few items are still syncing in the background.");
}

// Signals only on a real transition: two calls in a row emit once. The flag is set before the
// signal, so a slot that calls consume() directly finds it pending and clears it.
void InitialSyncCompletionWarningController::show()
{
    if (!pending_) {
        pending_ = true;
        emit changed(true);
    }
}

// Does nothing when no notice is pending; after it, show() can raise the notice again.
void InitialSyncCompletionWarningController::consume()
{
    if (pending_) {
        pending_ = false;
        emit changed(false);
    }
}

} // namespace tarlo
