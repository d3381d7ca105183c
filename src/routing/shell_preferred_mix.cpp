#include "routing/shell_preferred_mix.h"

namespace tarlo {

QCoro::Task<void> startPreferredMix(PreferredMixPorts ports, QString seedSongId)
{
    const PreferredMixMode mode = co_await ports.readMode();
    if (mode == PreferredMixMode::legacyInstantMix) {
        ports.sameVibes->stop();
        co_await ports.instantMix->start(seedSongId);
    } else {
        ports.instantMix->stop();
        co_await ports.sameVibes->start(seedSongId);
    }
    if ((ports.insertedCount ? ports.insertedCount() : 0) == 0) {
        throw PreferredMixStateError("Instant Mix did not insert playable tracks.");
    }
}

QCoro::Task<void> togglePreferredMix(PreferredMixPorts ports, QString seedSongId)
{
    const PreferredMixMode mode = co_await ports.readMode();
    const bool legacy = mode == PreferredMixMode::legacyInstantMix;
    MixNotifierPort* preferred = legacy ? ports.instantMix : ports.sameVibes;
    MixNotifierPort* other = legacy ? ports.sameVibes : ports.instantMix;
    other->stop();
    if (!preferred->enabled()) {
        co_await preferred->start(seedSongId);
    } else {
        preferred->stop();
    }
}

} // namespace tarlo
