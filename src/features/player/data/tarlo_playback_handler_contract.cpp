#include "features/player/data/tarlo_playback_handler_contract.h"

namespace tarlo {

TarloPlaybackHandler::~TarloPlaybackHandler() = default;

QMetaObject::Connection TarloPlaybackHandler::watchEqualizerState(
    QObject* context, std::function<void(const EqApplicationState&)> onReport)
{
    return connect(this, &TarloPlaybackHandler::equalizerStateChanged, context, std::move(onReport));
}

void TarloPlaybackHandler::setPreferredMixCallbacks(PreferredMixCallback start, PreferredMixCallback toggle)
{
    startPreferredMix_ = std::move(start);
    togglePreferredMix_ = std::move(toggle);
}

QCoro::Task<void> TarloPlaybackHandler::startPreferredMix(QString seedSongId)
{
    // A copy: the call may install new callbacks while it runs.
    const PreferredMixCallback start = startPreferredMix_;
    if (start) {
        QCoro::Task<void> running = start(std::move(seedSongId));
        co_await std::move(running);
    }
}

QCoro::Task<void> TarloPlaybackHandler::togglePreferredMix(QString seedSongId)
{
    const PreferredMixCallback toggle = togglePreferredMix_;
    if (toggle) {
        QCoro::Task<void> running = toggle(std::move(seedSongId));
        co_await std::move(running);
    }
}

} // namespace tarlo
