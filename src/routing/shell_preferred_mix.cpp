/*
 * Starts, stops and toggles whichever of two recommendation mixes the settings prefer, keeping the
 * other off. PreferredMix hands ports() to the free coroutines, which pick a mix by mode and drive
 * both through adapters around the notifiers. Changes in a notifier or in the mode cell come back
 * as a rebuilt view, signalled only when it differs from the last. The ports point into
 * PreferredMix and its dependencies, so these must outlive running tasks.
 */
#include "routing/shell_preferred_mix.h"

#include "common/app_constants.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"
#include "providers/preference_cells.h"

namespace tarlo {

// Unlike the toggle, this does not ask whether the preferred mix already runs. The other kind is
// stopped before the await; stopping it afterwards could leave both on during the first refill.
QCoro::Task<void> restartPreferredMix(PreferredMixPorts ports, PreferredMixMode mode, QString seedSongId)
{
    if (mode == PreferredMixMode::legacyInstantMix) {
        ports.sameVibes->stop();
        QCoro::Task<void> instantMixStart = ports.instantMix->start(seedSongId);
        co_await std::move(instantMixStart);
    } else {
        ports.instantMix->stop();
        QCoro::Task<void> sameVibesStart = ports.sameVibes->start(seedSongId);
        co_await std::move(sameVibesStart);
    }
}

QCoro::Task<void> startPreferredMix(PreferredMixPorts ports, QString seedSongId)
{
    const PreferredMixMode mode = co_await ports.readMode();
    QCoro::Task<void> mixRestart = restartPreferredMix(ports, mode, seedSongId);
    co_await std::move(mixRestart);
    // Checked only once the start has completed, after the first refill. The exception travels
    // through the returned task to whoever awaits it.
    if (ports.insertedCount() == 0) {
        throw PreferredMixStateError("Instant Mix did not insert playable tracks.");
    }
}

QCoro::Task<void> togglePreferredMix(PreferredMixPorts ports, QString seedSongId)
{
    const PreferredMixMode mode = co_await ports.readMode();
    const bool legacy = mode == PreferredMixMode::legacyInstantMix;
    MixNotifierPort* preferred = legacy ? ports.instantMix : ports.sameVibes;
    MixNotifierPort* other = legacy ? ports.sameVibes : ports.instantMix;
    // Runs whichever way the toggle goes. In legacy mode with Same Vibes on and Instant Mix off,
    // one call leaves Instant Mix on alone and the next leaves both off.
    other->stop();
    if (!preferred->enabled()) {
        QCoro::Task<void> preferredStart = preferred->start(seedSongId);
        co_await std::move(preferredStart);
    } else {
        preferred->stop();
    }
}

QCoro::Task<PreferredMixMode> readPreferredMixMode(SettingsRepository& repository, IntegrationCells& integrations)
{
    const AppSettingsModel settings = co_await repository.loadSettings();
    // A blank built-in key leaves the decision to the key in the settings, where a missing or
    // whitespace-only one counts as none; otherwise the integration cell decides.
    const bool hasKey = AppConstants::lastFmApiKey().trimmed().isEmpty()
        ? !settings.lastFmApiKey().value_or(QString()).trimmed().isEmpty()
        : integrations.hasLastFmApiKey().value();
    co_return preferredMixModeOf(settings, hasKey);
}

bool InstantMixPort::enabled() const
{
    return mix_.state().enabled;
}

QCoro::Task<void> InstantMixPort::start(QString seedSongId)
{
    QCoro::Task<void> mixStart = mix_.start(std::move(seedSongId));
    co_await std::move(mixStart);
}

void InstantMixPort::stop()
{
    mix_.stop();
}

bool SameVibesPort::enabled() const
{
    return mix_.state().enabled;
}

QCoro::Task<void> SameVibesPort::start(QString seedSongId)
{
    QCoro::Task<void> mixStart = mix_.start(std::move(seedSongId));
    co_await std::move(mixStart);
}

void SameVibesPort::stop()
{
    mix_.stop();
}

PreferredMix::PreferredMix(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , instantMix_(deps.mixes.instantMix())
    , sameVibes_(deps.mixes.sameVibes())
{
    last_ = view();
    auto changed = [this] {
        const PreferredMixView now = view();
        if (now != last_) {
            // Stored before the signal, so a slot that causes another change is compared with this
            // view and not the older one.
            last_ = now;
            emit viewChanged();
        }
    };
    connect(&deps_.mixes.instantMix(), &InstantMixNotifier::stateChanged, this, changed);
    connect(&deps_.mixes.sameVibes(), &SameVibesNotifier::stateChanged, this, changed);
    connect(&deps_.integrations.preferredMixMode(), &StateCell::changed, this, changed);
}

PreferredMix::~PreferredMix() = default;

// readMode loads the settings on each call, while view() takes the mode from its cell. The count
// is also read when asked for, not when the ports are made.
PreferredMixPorts PreferredMix::ports()
{
    SettingsRepository* repository = &deps_.settingsRepository;
    IntegrationCells* integrations = &deps_.integrations;
    RecommendationSessionCoordinator* coordinator = &deps_.mixes.recommendationSession();
    return PreferredMixPorts{[repository, integrations] { return readPreferredMixMode(*repository, *integrations); },
                             &instantMix_, &sameVibes_,
                             [coordinator] { return coordinator->status().insertedCount; }};
}

PreferredMixView PreferredMix::view() const
{
    const bool legacy = deps_.integrations.preferredMixMode().value() == PreferredMixMode::legacyInstantMix;
    MixCells& mixes = deps_.mixes;
    const bool enabled = legacy ? mixes.instantMix().state().enabled : mixes.sameVibes().state().enabled;
    const bool refilling = legacy ? mixes.instantMix().state().refilling : mixes.sameVibes().state().refilling;
    // A refill in a mix that is not enabled does not show as loading.
    return PreferredMixView{.legacyInstantMix = legacy, .active = enabled, .loading = enabled && refilling};
}

std::optional<bool> PreferredMix::serverMixSeedAvailable(const QString& songId) const
{
    return deps_.mixes.serverMixSeedAvailable(songId);
}

QCoro::Task<void> PreferredMix::reseedPreferredMix(QString songId)
{
    QCoro::Task<void> mixReseed = togglePreferredMix(ports(), std::move(songId));
    co_await std::move(mixReseed);
}

QCoro::Task<void> PreferredMix::togglePreferredMixFor(QString seedSongId)
{
    QCoro::Task<void> mixToggle = togglePreferredMix(ports(), std::move(seedSongId));
    co_await std::move(mixToggle);
}

QCoro::Task<void> PreferredMix::startPreferredMixFor(QString seedSongId)
{
    QCoro::Task<void> mixStart = startPreferredMix(ports(), std::move(seedSongId));
    co_await std::move(mixStart);
}

// Destroying the context ends the connection, so onChange is not called after that.
void PreferredMix::watch(QObject* context, std::function<void()> onChange)
{
    connect(this, &PreferredMix::viewChanged, context, std::move(onChange));
}

} // namespace tarlo
