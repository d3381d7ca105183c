/*
 * Turns a rebuild location into screen arguments and keeps the screen's state tied to the rebuild
 * controller for the current reason. The state reads and acts through ports, while change signals
 * from the rebuild, the sync, the session transition and the onboarding answer tell it to refresh.
 * A new location may swap the controller underneath, but the state object stays the same.
 */
#include "app/root/required_library_rebuild_screen_controller.h"

#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "common/value_cell.h"
#include "routing/app_routes.h"

namespace tarlo {

namespace {

using Cell = std::shared_ptr<RequiredLibraryRebuildCell>;

// The call holds the member until it ends, even when the page goes first.
QCoro::Task<void> callOn(Cell cell, QCoro::Task<void> (RequiredLibraryRebuildController::*action)())
{
    if (cell) {
        co_await (cell->controller().*action)();
    }
}

} // namespace

// The path decides first. "/initial-sync" fixes the reason to the first sign-in and metered to
// false, whatever the query says, and only the warm-up flag is read from it. "/library-rebuild"
// takes its reason and the metered flag from the query.
std::optional<RequiredLibraryRebuildScreenArguments> requiredLibraryRebuildScreenArgumentsOf(const QString& location)
{
    const AppLocation parsed = AppLocation::parse(location);
    const bool warmup = parsed.flag(QStringLiteral("homeWarmupEligible"));
    if (parsed.path == QLatin1String("/initial-sync")) {
        return RequiredLibraryRebuildScreenArguments{RequiredLibraryRebuildReason::initialLogin, false, warmup};
    }
    if (parsed.path != QLatin1String("/library-rebuild")) {
        return std::nullopt;
    }
    const std::optional<RequiredLibraryRebuildReason> reason =
        rebuildReasonFromQueryText(parsed.queryValue(QStringLiteral("reason")).value_or(QString()));
    if (!reason || *reason == RequiredLibraryRebuildReason::initialLogin) {
        return std::nullopt;
    }
    return RequiredLibraryRebuildScreenArguments{*reason, parsed.flag(QStringLiteral("metered")), warmup};
}

RequiredLibraryRebuildScreenController::RequiredLibraryRebuildScreenController(
    RequiredLibraryRebuildScreenArguments arguments, Sources sources, QObject* parent)
    : QObject(parent)
    , sources_(std::move(sources))
    , notices_(new AppNoticeController(this))
{
    // The cell is taken before the state is made, so the ports already have a controller to read.
    // A change signalled in between finds no state yet, which the handler in watch allows for.
    watch(arguments.reason);

    // The rebuild ports look up cell_ at each call instead of capturing the cell, so they follow a
    // later change of reason. Absent sources answer with defaults: an empty rebuild or sync state,
    // an idle transition, an unknown onboarding answer.
    RequiredLibraryRebuildScreenState::Ports ports{
        .rebuildState = [this] { return cell_ ? cell_->controller().state() : RequiredLibraryRebuildState{}; },
        .syncState = [sync = sources_.sync] { return sync ? sync->state() : LibrarySyncState{}; },
        .signOutProgress =
            [transitions = sources_.transitions] {
                return transitions ? transitions->state() : SessionTransition::idle;
            },
        .onboardingRequired =
            [onboarding = sources_.onboardingRequired] {
                return onboarding ? onboarding->value() : std::optional<bool>();
            },
        .startUsingMobileData =
            [this] { return callOn(cell_, &RequiredLibraryRebuildController::startUsingMobileData); },
        .retry = [this] { return callOn(cell_, &RequiredLibraryRebuildController::retry); },
        .cancelAndSignOut = [this] { return callOn(cell_, &RequiredLibraryRebuildController::cancelAndSignOut); },
        .navigate = sources_.navigate,
        .serverHost = sources_.serverHost,
    };
    state_ = std::make_unique<RequiredLibraryRebuildScreenState>(arguments, std::move(ports));

    // The state is the receiver of these connections, so they end with it.
    RequiredLibraryRebuildScreenState* state = state_.get();
    if (sources_.sync) {
        connect(sources_.sync, &LibrarySyncController::stateChanged, state,
                &RequiredLibraryRebuildScreenState::refresh);
    }
    if (sources_.transitions) {
        connect(sources_.transitions, &SessionTransitionController::changed, state,
                &RequiredLibraryRebuildScreenState::refresh);
    }
    if (sources_.onboardingRequired) {
        connect(sources_.onboardingRequired, &StateCell::changed, state, &RequiredLibraryRebuildScreenState::refresh);
    }
}

RequiredLibraryRebuildScreenController::~RequiredLibraryRebuildScreenController()
{
    // The state goes while cell_ and sources_ still exist, because its ports reach them through
    // this object. Disconnecting first keeps a late rebuild signal away from the teardown.
    disconnect(cellConnection_);
    state_.reset();
}

void RequiredLibraryRebuildScreenController::watch(RequiredLibraryRebuildReason reason)
{
    // The same reason keeps the cell in use, so a location that differs only in its flags does not
    // let go of a running rebuild.
    if (cell_ && cell_->controller().reason() == reason) {
        return;
    }
    // The old controller may live on through other holders, for instance a call still running in
    // callOn, so its signal is cut before the cell is replaced.
    disconnect(cellConnection_);
    cell_ = sources_.rebuild ? sources_.rebuild(reason) : nullptr;
    if (cell_) {
        cellConnection_ = connect(&cell_->controller(), &RequiredLibraryRebuildController::stateChanged, this, [this] {
            if (state_) {
                state_->refresh();
            }
        });
    }
}

void RequiredLibraryRebuildScreenController::setLocation(const QString& location)
{
    const std::optional<RequiredLibraryRebuildScreenArguments> arguments =
        requiredLibraryRebuildScreenArgumentsOf(location);
    if (!arguments) {
        return;
    }
    // The controller is switched before the arguments, so when the state takes the new reason its
    // ports already read the matching rebuild.
    watch(arguments->reason);
    state_->setArguments(*arguments);
}

} // namespace tarlo
