/*
 * Remembers the last mode it was given and calls one of two injected stop callbacks when a
 * different one arrives.
 */
#include "features/mixes/data/mix_mode_reconciliation_controller.h"

namespace tarlo {

MixModeReconciliationController::MixModeReconciliationController(std::optional<PreferredMixMode> initial,
                                                                 std::function<void()> stopSameVibes,
                                                                 std::function<void()> stopInstantMix, QObject* parent)
    : QObject(parent)
    , previous_(initial)
    , stopSameVibes_(std::move(stopSameVibes))
    , stopInstantMix_(std::move(stopInstantMix))
{
}

void MixModeReconciliationController::onModeChanged(PreferredMixMode mode)
{
    // The new mode is stored before a callback runs, so a nested call already compares against it.
    // Without an initial mode the first call only records one.
    const std::optional<PreferredMixMode> previous = std::exchange(previous_, mode);
    if (!previous || *previous == mode) {
        return;
    }
    if (mode == PreferredMixMode::legacyInstantMix) {
        stopSameVibes_();
    } else {
        stopInstantMix_();
    }
}

} // namespace tarlo
