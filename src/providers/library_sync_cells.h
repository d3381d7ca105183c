#pragma once

#include "database/tables/library_sync_operation_ledger_table.h"
#include "features/library/domain/required_library_rebuild.h"
#include "providers/library_cells.h"
#include "common/cell_family.h"
#include "common/state_cell.h"
#include "common/value_cell.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

class AndroidBackgroundSyncReconciler;
class AnnotationSyncDispatcher;
class AppGraph;
enum class AppLifecycleState;
class LibrarySyncController;
class LibrarySyncEngineCell;
class RequiredLibraryRebuildController;
class StarSyncDispatchController;
class WatchQuery;

// The rebuild of one reason as a family member; the controller starts when
// the member is made.
class RequiredLibraryRebuildCell : public StateCell {
    Q_OBJECT
public:
    RequiredLibraryRebuildCell(std::unique_ptr<RequiredLibraryRebuildController> controller);
    ~RequiredLibraryRebuildCell() override;
    RequiredLibraryRebuildController& controller() { return *controller_; }

private:
    std::unique_ptr<RequiredLibraryRebuildController> controller_;
};

// The toolkit's application state as the sync controller names it: active
// is resumed, suspended is paused.
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state);

// The library sync engine and controller, the star and rating dispatcher and
// the required rebuilds. Each is made on first use and lives until exit.
class LibrarySyncCells {
public:
    explicit LibrarySyncCells(AppGraph& graph);
    ~LibrarySyncCells();

    // The coordinator of the signed-in identity; none without a client.
    LibrarySyncEngineCell& engine();
    // librarySyncControllerProvider: changed() whenever the state moves.
    // Made idle: nothing runs until startController().
    LibrarySyncController& controller();
    // Its start-up sync and interval timer, and what starts runs later
    // (the network, reachability, a new engine, the interval). Once.
    void startController();
    bool controllerStarted() const { return controllerStarted_; }
    StateCell& controllerCell();
    bool hasController() const { return controller_ != nullptr; }
    // librarySyncForegroundProvider: true until the controller says
    // otherwise; the engine, the downloads and the reachability read it.
    ValueCell<bool>& foreground();
    // The toolkit's lifecycle reaches the controller; before the controller
    // exists the latest state is kept for its start.
    void applicationStateChanged(Qt::ApplicationState state);
    // librarySyncOperationLedgerProvider: the signed-in server's ledger rows
    // for the sync settings; one empty list without a server. Only a new
    // server id replaces the watch.
    using LedgerCell = StreamCell<QList<LibrarySyncOperationLedgerTableData>>;
    LedgerCell& operationLedger();
    // androidBackgroundSyncReconcilerProvider: on the desktop it records
    // every request as unsupported.
    AndroidBackgroundSyncReconciler& backgroundSyncReconciler();
    // annotationSyncDispatcherProvider: made idle.
    AnnotationSyncDispatcher& annotationDispatcher();
    // Its queue watch and the runs on reachability and sign-in changes. Once.
    void startAnnotationDispatcher();
    bool annotationDispatcherStarted() const { return dispatcherStarted_; }
    // requiredLibraryRebuildControllerProvider: dropped when nothing holds
    // it, unless a run or a cancel-and-sign-out is in flight.
    std::shared_ptr<RequiredLibraryRebuildCell> rebuild(RequiredLibraryRebuildReason reason);

    // Exit: the controller's tasks end and every engine shuts down before
    // the database closes.
    QCoro::Task<void> dispose();
    void disposeFamilies();

private:
    std::unique_ptr<RequiredLibraryRebuildCell> makeRebuild(RequiredLibraryRebuildReason reason);
    void installRunHooks();
    void publishForeground();

    AppGraph& graph_;
    std::unique_ptr<LibrarySyncEngineCell> engine_;
    StateCell* engineCell_ = nullptr;
    std::unique_ptr<LibrarySyncController> controller_;
    StateCell* controllerCell_ = nullptr;
    bool controllerStarted_ = false;
    ValueCell<bool>* foreground_ = nullptr;
    std::optional<Qt::ApplicationState> applicationState_;
    void followLedgerServer();

    std::unique_ptr<AndroidBackgroundSyncReconciler> reconciler_;
    LedgerCell* ledger_ = nullptr;
    std::unique_ptr<WatchQuery> ledgerWatch_;
    std::optional<std::optional<qint64>> ledgerServerId_;
    std::unique_ptr<AnnotationSyncDispatcher> dispatcher_;
    std::unique_ptr<StarSyncDispatchController> dispatchController_;
    StateCell* dispatcherCell_ = nullptr;
    bool dispatcherStarted_ = false;
    CellFamily<int, RequiredLibraryRebuildCell> rebuilds_;
    bool disposed_ = false;
};

} // namespace tarlo
