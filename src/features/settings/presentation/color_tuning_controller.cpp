/*
 * Shows a colour tuning as a preview at once, then stores it and waits until the settings reflect
 * the write. `commit` sets the preview and queues `commitNow` on `lane_`; that writes the columns
 * and awaits `settle`, which ends through the settings cell, a bounded re-read or `dispose`. The
 * preview is dropped when the saved tuning equals it or when its own commit fails. Because the
 * controller may be disposed or destroyed during a wait, its state is checked again after
 * suspension.
 */
#include "features/settings/presentation/color_tuning_controller.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace tarlo {

namespace {

ColorTuningColumns columnsOf(const ColorTuning& tuning)
{
    return ColorTuningColumns{
        .vividness = tuning.vividness(),
        .lightDepth = tuning.lightDepth(),
        .darkDepth = tuning.darkDepth(),
        .lightTint = tuning.lightTint(),
        .darkTint = tuning.darkTint(),
        .controls = tuning.controls() == TarloControlColor::white ? QStringLiteral("white") : QStringLiteral("accent"),
    };
}

// After the bound: the stored row decides whether the write landed.
QCoro::Task<void> readAfterBound(SettingsRepository* repository, ColorTuning tuning, Completer<Unit> done)
{
    try {
        const AppSettingsModel stored = co_await repository->loadSettings();
        // The whole tuning must match: if another writer has replaced it meanwhile, the commit
        // counts as failed.
        if (ColorTuning::fromSettings(stored) == tuning) {
            done.complete();
        } else {
            done.completeError(std::make_exception_ptr(std::runtime_error("Colour tuning was not stored")));
        }
    } catch (...) {
        // A failed read must also complete the wait, or `settle` would stay suspended.
        done.completeError(std::current_exception());
    }
}

} // namespace

ColorTuningController::ColorTuningController(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , inputs_(inputs)
{
    AppearanceCells& cells = deps_.appearance;
    state_ = cells.effectiveColorTuning().value();
    connect(&cells.effectiveColorTuning(), &StateCell::changed, this, [this] {
        if (disposed_) {
            return;
        }
        const ColorTuning next = deps_.appearance.effectiveColorTuning().value();
        // The cell may signal without a different tuning; `stateChanged` is emitted only for a
        // real difference.
        if (!(next == state_)) {
            state_ = next;
            emit stateChanged();
        }
    });
    connect(&cells.colorTuning(), &StateCell::changed, this, &ColorTuningController::savedChanged);
}

ColorTuningController::~ColorTuningController() = default;

void ColorTuningController::dispose()
{
    // The flag is set before the waiter is failed, so a commit that resumes from the error already
    // sees the controller as disposed and leaves the preview cell alone.
    disposed_ = true;
    if (pending_ && !pending_->isCompleted()) {
        pending_->completeError(std::make_exception_ptr(std::runtime_error("Appearance controller disposed")));
    }
}

void ColorTuningController::savedChanged()
{
    if (disposed_) {
        return;
    }
    AppearanceCells& cells = deps_.appearance;
    // Only a preview equal to the saved tuning is dropped. If A is saved while the user already
    // previews B, B stays.
    if (cells.colorTuningPreview().value() == std::optional<ColorTuning>(cells.colorTuning().value())) {
        cells.colorTuningPreview().setValue(std::nullopt);
    }
}

ColorTuning ColorTuningController::preview(ColorTuning tuning)
{
    if (!disposed_) {
        deps_.appearance.colorTuningPreview().setValue(tuning);
    }
    return tuning;
}

void ColorTuningController::clearPreview()
{
    if (!disposed_) {
        deps_.appearance.colorTuningPreview().setValue(std::nullopt);
    }
}

QCoro::Task<std::optional<PresetFailure>> ColorTuningController::commit(ColorTuning tuning)
{
    preview(tuning);
    const QPointer<ColorTuningController> self(this);
    auto turn = [self, tuning]() -> QCoro::Task<std::optional<PresetFailure>> {
        if (!self) {
            // The controller can vanish while the turn is queued. This lambda captures nothing, so
            // its coroutine does not depend on the temporary closure.
            return []() -> QCoro::Task<std::optional<PresetFailure>> { co_return PresetFailure::persistence; }();
        }
        return self->commitNow(tuning);
    };
    co_return co_await lane_.run(turn);
}

QCoro::Task<std::optional<PresetFailure>> ColorTuningController::commitNow(ColorTuning tuning)
{
    const QPointer<ColorTuningController> self(this);
    try {
        if (disposed_) {
            throw std::runtime_error("Appearance controller disposed");
        }
        AppSettingsDao& dao = deps_.database.appSettingsDao();
        co_await dao.setColorTuning(columnsOf(tuning));
        // `self` has to be tested first, since `disposed_` is a member and cannot be read once the
        // object is gone.
        if (!self || disposed_) {
            throw std::runtime_error("Appearance controller disposed");
        }
        co_await settle(tuning);
        if (self && !disposed_) {
            savedChanged();
        }
        co_return std::nullopt;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Colour tuning commit failed: ") + errorText(std::current_exception()));
    }
    // Reached only after a failure. A newer preview, set while this write was pending, differs
    // from `tuning` and is kept.
    if (self && !disposed_ && deps_.appearance.colorTuningPreview().value() == std::optional<ColorTuning>(tuning)) {
        deps_.appearance.colorTuningPreview().setValue(std::nullopt);
    }
    co_return PresetFailure::persistence;
}

QCoro::Task<void> ColorTuningController::settle(ColorTuning tuning)
{
    AppSettingsCell* cell = &deps_.settings;
    const auto shows = [cell, tuning] { return cell->hasModel() && ColorTuning::fromSettings(cell->model()) == tuning; };
    // The cell may have caught up during the write, in which case no further change signal need
    // come. Nothing suspends between this test and the connection below.
    if (shows()) {
        co_return;
    }
    Completer<Unit> done;
    pending_ = done;
    // Owns the connections and the timer through its lifetime: when the coroutine ends, by success
    // or exception, both go with it.
    auto guard = std::make_unique<QObject>();
    connect(cell, &StateCell::changed, guard.get(), [shows, done] {
        if (!done.isCompleted() && shows()) {
            done.complete();
        }
    });
    // Bounded: another writer may change the tuning before the stream shows
    // this write.
    auto* bound = new QTimer(guard.get());
    bound->setSingleShot(true);
    SettingsRepository* repository = &deps_.settingsRepository;
    const QPointer<ColorTuningController> self(this);
    connect(bound, &QTimer::timeout, guard.get(), [self, repository, tuning, done] {
        if (!self || self->disposed_) {
            return;
        }
        if (!done.isCompleted()) {
            // Reaching the bound is not itself a failure; the stored row decides, while a matching
            // cell change can still finish the wait.
            launchDetached(readAfterBound(repository, tuning, done), QStringLiteral("Colour tuning read"));
        }
    });
    bound->start(inputs_.settleBound);
    // An error given to the completer is rethrown here and becomes `PresetFailure::persistence` in
    // `commitNow`.
    co_await done.wait();
}

} // namespace tarlo
