/*
 * Keeps the process-wide platform in one shared slot and gives the optional player requests
 * default bodies that fail with NotImplementedError until a back end overrides them.
 */
#include "audio/player_interface/audio_platform.h"

#include "audio/player_interface/audio_errors.h"

namespace tarlo {

namespace {
// The slot is created on first use, so it does not depend on the order of static initialisers. It
// holds null until setInstance fills it.
std::shared_ptr<AudioPlatform>& registered()
{
    static std::shared_ptr<AudioPlatform> platform;
    return platform;
}
} // namespace

AudioPlayerPlatform::AudioPlayerPlatform(QString id, QObject* parent)
    : QObject(parent)
    , id_(std::move(id))
{
}

AudioPlayerPlatform::~AudioPlayerPlatform() = default;

QCoro::Task<void> AudioPlayerPlatform::setSkipSilence(bool)
{
    throw NotImplementedError(QStringLiteral("setSkipSilence() has not been implemented."));
    // Not reached, but it makes the function a coroutine: the exception is kept in the task and
    // surfaces when the caller awaits it, not at the call itself.
    co_return;
}

QCoro::Task<void> AudioPlayerPlatform::setAndroidAudioAttributes(int, int, int)
{
    throw NotImplementedError(QStringLiteral("setAndroidAudioAttributes() has not been implemented."));
    co_return;
}

QCoro::Task<void> AudioPlayerPlatform::dispose()
{
    throw NotImplementedError(QStringLiteral("dispose() has not been implemented."));
    co_return;
}

QCoro::Task<EqualizerStateMessage> AudioPlayerPlatform::setEqualizer(EqualizerConfigurationMessage)
{
    throw NotImplementedError(QStringLiteral("setEqualizer() is unsupported by this backend."));
    co_return EqualizerStateMessage{};
}

QCoro::Task<EqualizerStateMessage> AudioPlayerPlatform::getEqualizerState()
{
    throw NotImplementedError(QStringLiteral("getEqualizerState() is unsupported by this backend."));
    co_return EqualizerStateMessage{};
}

QCoro::Task<void> AudioPlayerPlatform::setReplayGainBoost(SetReplayGainBoostRequest)
{
    throw NotImplementedError(QStringLiteral("setReplayGainBoost() is unsupported by this backend."));
    co_return;
}

AudioPlatform::~AudioPlatform() = default;

// The raw pointer does not keep the platform alive; replacing the instance can destroy it when the
// slot held the last reference.
AudioPlatform* AudioPlatform::instance() { return registered().get(); }

void AudioPlatform::setInstance(std::shared_ptr<AudioPlatform> platform) { registered() = std::move(platform); }

} // namespace tarlo
