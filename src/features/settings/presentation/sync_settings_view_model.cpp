/*
 * Backs the sync settings page with getters that work out their values from published cells at the
 * moment they are read. The cells' change signals are funnelled into the one changed signal, on
 * which the page reads the getters again. Settings writes and sync runs go the other way, as tasks
 * handed to settingsWrites, and their effect comes back through those cells. Repair and discard
 * first ask the user through a hook; the page can be destroyed while a question is open, so they
 * check a shared alive flag before touching members again.
 */
#include "features/settings/presentation/sync_settings_view_model.h"

#include "database/daos/app_settings_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/sync_settings_texts.h"
#include "common/tracked_tasks.h"
#include "providers/app_settings_cell.h"
#include "providers/library_sync_cells.h"
#include "common/value_cell.h"


namespace tarlo {

SyncSettingsViewModel::SyncSettingsViewModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(deps), hooks_(std::move(hooks))
{
    LibrarySyncCells& sync = deps_.librarySync;
    connect(&sync.controller(), &LibrarySyncController::stateChanged, this, &SyncSettingsViewModel::changed);
    connect(&sync.operationLedger(), &StateCell::changed, this, &SyncSettingsViewModel::changed);
    connect(&deps_.settings, &StateCell::changed, this, &SyncSettingsViewModel::changed);
    connect(&deps_.syncNetworkPolicy, &StateCell::changed, this, &SyncSettingsViewModel::changed);
    // The row watch moves to the new server before changed goes out, so that timeRows(), read in
    // response, no longer sees the previous server's row.
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this, [this] {
        watchSyncStateRow();
        emit changed();
    });
    watchSyncStateRow();
}

// Keeps syncStateRow_ tied to the current server id: a new id replaces the query, no id leaves
// none. Going from id 7 to no id, for instance, clears watchedServer_ and drops the query, and
// timeRows() then works without a row.
void SyncSettingsViewModel::watchSyncStateRow()
{
    const auto& server = deps_.serverConfig.model();
    const std::optional<qint64> serverId = server ? server->id : std::nullopt;
    // An unchanged id keeps the running query instead of subscribing again. The second half
    // matters when an id is set but no query exists, which falls through and creates one.
    if (serverId == watchedServer_ && (syncStateRow_ || !serverId)) {
        return;
    }
    watchedServer_ = serverId;
    syncStateRow_.reset();
    if (serverId) {
        syncStateRow_ = deps_.database.librarySyncDao().watchAndroidBackgroundSyncStatus(*serverId);
        connect(syncStateRow_.get(), &WatchQuery::updated, this, &SyncSettingsViewModel::changed);
    }
}

void SyncSettingsViewModel::setDesktop(bool desktop)
{
    if (desktop_ != desktop) {
        desktop_ = desktop;
        emit changed();
    }
}

// Runs before the members are destroyed. Coroutines that hold a copy of alive_ keep the flag
// itself in existence and read false from it once this object is gone.
SyncSettingsViewModel::~SyncSettingsViewModel()
{
    *alive_ = false;
}

namespace {
// Returns a reference to the controller's own state, which suits getters that finish at once;
// runRepair() takes a copy instead, because it can suspend.
const LibrarySyncState& stateOf(LibrarySyncCells& sync)
{
    return sync.controller().state();
}
} // namespace

QString SyncSettingsViewModel::statusLine() const { return syncStatusLine(stateOf(deps_.librarySync)); }

bool SyncSettingsViewModel::running() const { return stateOf(deps_.librarySync).status == LibrarySyncStatus::running; }

bool SyncSettingsViewModel::offerMobileData() const
{
    return deps_.syncNetworkPolicy.value().metered && syncUpdatesWaiting(stateOf(deps_.librarySync)) && !running();
}

// A status of awaitingDeletionConfirmation with a count of 0 gives false, as there is nothing to
// confirm. runRepair() tests the same pair before asking, so the two conditions have to change
// together.
bool SyncSettingsViewModel::awaitingConfirmation() const
{
    const LibrarySyncState& state = stateOf(deps_.librarySync);
    return state.candidateStatus == std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation"))
           && state.deletionCandidateCount > 0;
}

bool SyncSettingsViewModel::realFailure() const { return syncRealFailure(stateOf(deps_.librarySync)); }

bool SyncSettingsViewModel::unmeteredOnly() const { return deps_.settings.model().backgroundSyncUnmeteredOnly(); }

int SyncSettingsViewModel::storedInterval() const { return int(deps_.settings.model().syncIntervalMinutes()); }

int SyncSettingsViewModel::selectedInterval() const { return syncIntervalSelection(storedInterval()); }

QList<SyncIntervalOption> SyncSettingsViewModel::intervalOptions() const
{
    QList<SyncIntervalOption> out;
    for (const int minutes : kSyncIntervalChoices) {
        out.append({minutes, syncIntervalLabel(minutes)});
    }
    return out;
}

// Empty in two cases: the ledger has no value, or lastLibraryChange() finds no change in it.
// lastLibraryChangeTime() makes the same lookup, so both describe the same entry.
QString SyncSettingsViewModel::lastLibraryChangeText() const
{
    const auto& ledger = deps_.librarySync.operationLedger().state();
    if (!ledger.value) {
        return {};
    }
    const auto change = lastLibraryChange(*ledger.value);
    return change ? change->text : QString();
}

QString SyncSettingsViewModel::lastLibraryChangeTime() const
{
    const auto& ledger = deps_.librarySync.operationLedger().state();
    if (!ledger.value) {
        return {};
    }
    const auto change = lastLibraryChange(*ledger.value);
    return change ? syncTimeText(change->at) : QString();
}

QList<SyncSettingsLine> SyncSettingsViewModel::notices() const
{
    return syncStatusNoticeLines(stateOf(deps_.librarySync), deps_.syncNetworkPolicy.value().metered);
}

QList<SyncSettingsLine> SyncSettingsViewModel::planLines() const { return syncPlanLines(stateOf(deps_.librarySync)); }

QList<SyncSettingsLine> SyncSettingsViewModel::runLines() const
{
    return syncRunLines(stateOf(deps_.librarySync), desktop_);
}

QList<SyncSettingsLine> SyncSettingsViewModel::metricTiles() const { return syncMetricTiles(stateOf(deps_.librarySync)); }

// Gathers three sources for the last catalogue update: the sync state, the server's lastSynced and
// the watched row's initialCatalogUsableAt. The last two may be absent, and
// syncLastCatalogUpdate() chooses among them.
QList<SyncSettingsLine> SyncSettingsViewModel::timeRows() const
{
    const LibrarySyncState& state = stateOf(deps_.librarySync);
    const auto& server = deps_.serverConfig.model();
    std::optional<QDateTime> usableAt;
    if (syncStateRow_) {
        // The member holds the untyped base, so the cast must name exactly the result type that
        // watchAndroidBackgroundSyncStatus() produces; static_cast does not check it.
        const auto& row = static_cast<Watch<std::optional<LibrarySyncDao::StateRow>>&>(*syncStateRow_).value();
        // Two levels can be empty, the query's value and the row inside it, and usableAt stays
        // unset for either.
        if (row && *row) {
            usableAt = (*row)->initialCatalogUsableAt;
        }
    }
    const auto lastUpdate =
        syncLastCatalogUpdate(state, server ? server->lastSynced : std::nullopt, usableAt);
    return syncTimeRows(state, deps_.settings.model().syncIntervalMinutes(), lastUpdate);
}

int SyncSettingsViewModel::metricColumns(double availableWidth) const
{
    return syncMetricsGrid(availableWidth).columns;
}

double SyncSettingsViewModel::metricTileWidth(double availableWidth) const
{
    return syncMetricsGrid(availableWidth).tileWidth;
}

void SyncSettingsViewModel::setUnmeteredOnly(bool on)
{
    // Captures the database and the value but not this, since the write may run on after the page
    // is gone. It is passed as a function, not as a started task, because a coroutine lambda's
    // captures live in the closure, which must outlast the coroutine.
    std::function<QCoro::Task<void>()> work = [database = &deps_.database, on]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setBackgroundSyncUnmeteredOnly(on);
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Unmetered-only sync"));
}

void SyncSettingsViewModel::chooseInterval(int minutes)
{
    std::function<QCoro::Task<void>()> work = [database = &deps_.database, minutes]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setSyncIntervalMinutes(qint64(minutes));
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Sync interval"));
}

void SyncSettingsViewModel::syncNow()
{
    LibrarySyncController* controller = &deps_.librarySync.controller();
    std::function<QCoro::Task<void>()> work = [controller]() -> QCoro::Task<void> { co_await controller->syncNow(); };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Sync Library Now"));
}

void SyncSettingsViewModel::syncOnMobileData()
{
    LibrarySyncController* controller = &deps_.librarySync.controller();
    std::function<QCoro::Task<void>()> work = [controller]() -> QCoro::Task<void> { co_await controller->syncNow(true); };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Sync Using Mobile Data"));
}

void SyncSettingsViewModel::cancel() { deps_.librarySync.controller().cancelSync(); }

// Takes the plain syncNow() path even if the failed run was started by syncOnMobileData().
void SyncSettingsViewModel::retry() { syncNow(); }

// This task covers the questions only; runRepair() starts the repair itself as a second tracked
// task.
void SyncSettingsViewModel::repair()
{
    deps_.settingsWrites.start(runRepair(), QStringLiteral("Repair Library"));
}

void SyncSettingsViewModel::discard()
{
    deps_.settingsWrites.start(runDiscard(), QStringLiteral("Discard Repair Candidate"));
}

// After the await nothing of this object is read, so an answer that arrives once the page is gone
// can still be returned to the caller, which then checks its own copy of alive_.
QCoro::Task<bool> SyncSettingsViewModel::ask(QString title, QString message, QString confirmLabel)
{
    // A copy: the dialog may outlive the page.
    const auto confirm = hooks_.confirm;
    co_return co_await confirm(std::move(title), std::move(message), std::move(confirmLabel));
}

// Asks up to two questions, then hands the repair over. With 3 held deletions on a metered network
// both dialogs appear, one after the other; with no held deletions on an unmetered one the repair
// starts at once. Declining either question ends the flow with nothing started.
QCoro::Task<void> SyncSettingsViewModel::runRepair()
{
    // Copied before the first suspension, because alive_ itself is a member and cannot be read
    // once the object is destroyed.
    const std::shared_ptr<bool> alive = alive_;
    const LibrarySyncState state = stateOf(deps_.librarySync);
    const auto& server = deps_.serverConfig.model();
    const std::optional<qint64> serverId = server ? server->id : std::nullopt;
    std::optional<HeldDeletionConfirmation> held;
    if (serverId && state.candidateGeneration && state.deletionCandidateFingerprint
        && state.candidateStatus == std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation"))
        && state.deletionCandidateCount > 0) {
        // Filled before the question is shown, so that repairLibrary() receives the generation,
        // count and fingerprint the user was asked about even if the published state moves on
        // while the dialog is open.
        HeldDeletionConfirmation confirmation;
        confirmation.serverId = *serverId;
        confirmation.generation = *state.candidateGeneration;
        confirmation.deletionCount = state.deletionCandidateCount;
        confirmation.fingerprint = *state.deletionCandidateFingerprint;
        held = confirmation;
        const QString message =
            syncCountText(state.deletionCandidateCount,
                          QStringLiteral("The server no longer reports %1 item. Applying this repair will remove it "
                                         "from Tarlo's local library."),
                          QStringLiteral("The server no longer reports %1 items. Applying this repair will remove "
                                         "them from Tarlo's local library."))
            + QStringLiteral(" Downloads and cached audio are kept.");
        const bool confirmed =
            co_await ask(QStringLiteral("Confirm Library Repair"), message, QStringLiteral("Apply Library Repair"));
        if (!confirmed || !*alive) {
            co_return;
        }
    }
    bool allowMetered = false;
    // Read after the first dialog, so the network at this point counts, not the one at the start.
    if (deps_.syncNetworkPolicy.value().metered) {
        const bool confirmed =
            co_await ask(QStringLiteral("Repair Library on Mobile Data?"),
                                       QStringLiteral("Repairing your library can download a large amount of metadata "
                                                      "over your current connection."),
                                       QStringLiteral("Repair on Mobile Data"));
        if (!confirmed || !*alive) {
            co_return;
        }
        allowMetered = true;
    }
    // Not awaited by the page: the run reports through the published state.
    LibrarySyncController* controller = &deps_.librarySync.controller();
    // No suspension lies between the last alive check and this start, so deps_ is still valid
    // here; the work itself keeps only the controller and its own copies of the two answers.
    std::function<QCoro::Task<void>()> work = [controller, allowMetered, held]() -> QCoro::Task<void> {
        co_await controller->repairLibrary(allowMetered, held);
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Library repair"));
}

QCoro::Task<void> SyncSettingsViewModel::runDiscard()
{
    const std::shared_ptr<bool> alive = alive_;
    const bool confirmed =
        co_await ask(QStringLiteral("Discard Pending Library Repair?"),
                                   QStringLiteral("This removes the uncommitted repair candidate and its deletion "
                                                  "confirmation. Your current local library, downloads, and cached "
                                                  "audio stay unchanged."),
                                   QStringLiteral("Discard Repair Candidate"));
    if (!confirmed || !*alive) {
        co_return;
    }
    // A second suspension, during which the page can disappear, so the flag is tested again before
    // hooks_ is used. Success shows no notice.
    const bool discarded = co_await deps_.librarySync.controller().discardRepairCandidate();
    if (!discarded && *alive) {
        hooks_.notice(QStringLiteral("The repair candidate could not be discarded. It may have changed or a sync may "
                                     "be running."));
    }
}

} // namespace tarlo
