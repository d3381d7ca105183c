/*
 * Turns theme flips and changes of the chosen Looks into passes that run one at a time on a lane.
 * Each trigger ends in queuePass, which wraps pass in runPass so that passFinished is emitted even
 * after a failure. A pass does not trust the state it was queued with: it loads the settings
 * again, reads the theme again, applies the matching Look and then stores the side. The
 * coordinator can be disposed or destroyed at an await, so its state is checked again before it is
 * used further.
 */
#include "features/settings/presentation/auto_looks_coordinator.h"

#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/domain/appearance_presets.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace tarlo {

namespace {

// Free, with its inputs by value: a queued pass may outlive the coordinator.
QCoro::Task<void> runPass(QPointer<AutoLooksCoordinator> self, std::function<QCoro::Task<void>()> body)
{
    // The body dereferences the coordinator, so it must not start once that is gone; such a turn
    // ends without a signal.
    if (!self) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        // Kept until the signal is out, then thrown again so the failure still reaches whoever
        // awaits the lane's task.
        failure = std::current_exception();
    }
    if (self) {
        emit self->passFinished();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

AutoLooksCoordinator::AutoLooksCoordinator(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
{
    // Read before the listeners are connected, so the first settings change has something to be
    // compared with.
    selection_ = currentSelection();
    connect(&deps_.appearance.effectiveDark(), &StateCell::changed, this, [this] { queuePass(false); });
    connect(&deps_.settings, &StateCell::changed, this, &AutoLooksCoordinator::selectionMaybeChanged);
    // Once the current build step is over.
    QTimer::singleShot(0, this, [this] { queuePass(false); });
}

// Touches nothing of its cells: as the graph's child it goes after them.
AutoLooksCoordinator::~AutoLooksCoordinator() = default;

// Passes still waiting take their turn but leave at their first check, and a running one stops at
// its next check after an await.
void AutoLooksCoordinator::dispose()
{
    // The listeners stay connected and check this.
    disposed_ = true;
}

std::optional<bool> AutoLooksCoordinator::passForSelectionChange(const std::optional<AutoLooksSelection>& previous,
                                                                 const std::optional<AutoLooksSelection>& next,
                                                                 std::optional<bool> effectiveDark)
{
    if (!next) {
        return std::nullopt;
    }
    // With no earlier selection, no known theme or the feature off there is no change to judge, so
    // an unforced pass is queued and makes its own checks.
    if (!previous || !effectiveDark || !next->enabled) {
        return false;
    }
    // Only the side on screen counts. In a dark theme, a new dark Look forces a pass, while a new
    // light Look waits for the next flip.
    const bool showingChanged = *effectiveDark ? previous->dark != next->dark : previous->light != next->light;
    if (!previous->enabled || showingChanged) {
        return true;
    }
    return std::nullopt;
}

std::optional<AutoLooksSelection> AutoLooksCoordinator::currentSelection() const
{
    const AppSettingsCell& settings = deps_.settings;
    if (!settings.hasModel()) {
        return std::nullopt;
    }
    const AppSettingsModel model = settings.model();
    // The order must follow the struct's fields: dark, enabled, light. Both ids are optional
    // texts, so swapping them would still compile.
    return AutoLooksSelection{model.autoDarkLookId(), model.autoLooksEnabled(), model.autoLightLookId()};
}

void AutoLooksCoordinator::selectionMaybeChanged()
{
    if (disposed_) {
        return;
    }
    std::optional<AutoLooksSelection> next = currentSelection();
    // The settings cell also reports changes to other settings. The applied side is not part of
    // the selection, so a change to it alone queues nothing.
    if (next == selection_) {
        return;
    }
    // Stored even if no pass follows, so the next change is compared with the newest selection.
    const std::optional<AutoLooksSelection> previous = std::exchange(selection_, next);
    const std::optional<bool> force = passForSelectionChange(previous, next, deps_.appearance.effectiveDark().value());
    if (force) {
        queuePass(*force);
    }
}

void AutoLooksCoordinator::queuePass(bool force)
{
    if (disposed_) {
        return;
    }
    ++passesQueued_;
    const QPointer<AutoLooksCoordinator> self(this);
    // runPass checks `self` before it calls this.
    std::function<QCoro::Task<void>()> body = [self, force]() -> QCoro::Task<void> { return self->pass(force); };
    // This lambda is no coroutine itself: it hands over runPass's task, which owns copies of both
    // values.
    auto turn = [self, body]() -> QCoro::Task<void> { return runPass(self, body); };
    launchDetached(lane_.run(turn), QStringLiteral("Auto looks pass"));
}

QCoro::Task<void> AutoLooksCoordinator::pass(bool force)
{
    const QPointer<AutoLooksCoordinator> self(this);
    if (disposed_) {
        co_return;
    }
    // The theme is not known yet; the cell's change signal queues another pass once it is.
    if (!deps_.appearance.effectiveDark().value()) {
        co_return;
    }
    if (!deps_.settings.hasModel() || !deps_.settings.model().autoLooksEnabled()) {
        co_return;
    }
    const AppSettingsModel fresh = co_await deps_.settingsRepository.loadSettings();
    if (!self || disposed_) {
        co_return;
    }
    // Read again, because the theme may have flipped while the settings were loading.
    const std::optional<bool> dark = deps_.appearance.effectiveDark().value();
    if (!dark || !fresh.autoLooksEnabled()) {
        co_return;
    }
    const QString side = *dark ? QStringLiteral("dark") : QStringLiteral("light");
    // With "dark" stored, an unforced pass in a dark theme ends here. A forced one goes on, since
    // the side is the same but its Look is new.
    if (!force && fresh.autoLooksAppliedMode() == std::optional<QString>(side)) {
        co_return;
    }
    const std::optional<QString> id = *dark ? fresh.autoDarkLookId() : fresh.autoLightLookId();
    const QList<AppearanceLook> saved = fresh.appearanceLooks();
    const bool exists = id && std::any_of(saved.cbegin(), saved.cend(), [&](const AppearanceLook& look) {
        return look.id == *id;
    });
    // With no Look chosen, or one that has been deleted, nothing is applied but the side is still
    // stored below.
    if (exists) {
        AppearanceLooksController::Transform only = [](const AppearanceSnapshot& snapshot) {
            return autoLookSnapshot(snapshot);
        };
        QCoro::Task<std::optional<AppearanceSnapshot>> application =
            deps_.looks().applyLook(*id, only);
        const std::optional<AppearanceSnapshot> replaced = co_await std::move(application);
        if (!replaced) {
            // Not recorded: the next trigger tries again.
            co_return;
        }
    }
    if (!self || disposed_) {
        co_return;
    }
    AppSettingsDao& dao = deps_.database.appSettingsDao();
    // Stores the side picked before the Look was applied. If the theme flipped meanwhile, the pass
    // queued by that flip finds the other side stored and acts.
    co_await dao.setAutoLooksAppliedMode(side);
}

} // namespace tarlo
