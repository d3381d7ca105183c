/*
 * Adapts an AudioPlayer to the deck interface: commands go down to the player and its signals come
 * back up as the deck's own. Source lists are converted to the player's element type on the way
 * down, and the factory at the end builds a player and its deck together. Limiter support and
 * transport diagnostics are asked of the player's current platform, which may be absent.
 */
#include "features/player/data/playback_deck.h"

#include <QJsonDocument>

namespace tarlo {

namespace {
// Converts the pointers only: the player shares the caller's source objects, in the same order.
QList<std::shared_ptr<AudioSource>> asSources(const IndexedSourceList& list)
{
    QList<std::shared_ptr<AudioSource>> out;
    out.reserve(list.size());
    for (const auto& source : list) {
        out.append(source);
    }
    return out;
}
} // namespace

PlaybackDeck::~PlaybackDeck() = default;

bool AudioPlayerDeck::limiterSupported() const
{
    // Asked anew on each call and not stored, because the answer belongs to whichever platform is
    // current; without one it is false.
    const AudioPlayerPlatform* platform = player_->currentPlatform();
    return platform && platform->limiterSupported();
}

QVariant AudioPlayerDeck::transportDiagnostics() const
{
    const AudioPlayerPlatform* platform = player_->currentPlatform();
    const std::optional<OrderedJson> map = platform ? platform->transportDiagnostics() : std::nullopt;
    if (!map) {
        return {};
    }
    // Goes through JSON text to get from one JSON library's type to Qt's. An object becomes a
    // QVariantMap, which sorts its keys, so the original key order is lost.
    return QJsonDocument::fromJson(QByteArray::fromStdString(map->dump())).toVariant();
}

AudioPlayerDeck::AudioPlayerDeck(std::unique_ptr<AudioPlayer> player)
    : player_(std::move(player))
{
    AudioPlayer* p = player_.get();
    // Signal-to-signal connections, so listeners need only know PlaybackDeck. A signal added to
    // the deck interface reaches nobody from this deck until it is connected here too.
    connect(p, &AudioPlayer::playbackEventChanged, this, &PlaybackDeck::playbackEventChanged);
    connect(p, &AudioPlayer::positionDiscontinuity, this, &PlaybackDeck::positionDiscontinuity);
    connect(p, &AudioPlayer::currentIndexChanged, this, &PlaybackDeck::currentIndexChanged);
    connect(p, &AudioPlayer::loopModeChanged, this, &PlaybackDeck::loopModeChanged);
    connect(p, &AudioPlayer::shuffleModeEnabledChanged, this, &PlaybackDeck::shuffleModeEnabledChanged);
    connect(p, &AudioPlayer::bufferedPositionChanged, this, &PlaybackDeck::bufferedPositionChanged);
    connect(p, &AudioPlayer::errorOccurred, this, &PlaybackDeck::errorOccurred);
}

AudioPlayerDeck::~AudioPlayerDeck() = default;

QCoro::Task<void> AudioPlayerDeck::setAudioSources(IndexedSourceList sources, std::optional<int> initialIndex,
                                                   OptMicros initialPosition, bool preload)
{
    co_await player_->setAudioSources(asSources(sources), initialIndex, initialPosition, preload);
}

QCoro::Task<void> AudioPlayerDeck::setAudioSourcesStarting(IndexedSourceList sources, std::optional<int> initialIndex)
{
    co_await player_->setAudioSources(asSources(sources), initialIndex, std::nullopt, true, true);
}

QCoro::Task<void> AudioPlayerDeck::addAudioSources(IndexedSourceList sources)
{
    return player_->addAudioSources(asSources(sources));
}

QCoro::Task<void> AudioPlayerDeck::insertAudioSources(int index, IndexedSourceList sources)
{
    return player_->insertAudioSources(index, asSources(sources));
}

PlaybackDeckFactory audioPlayerDeckFactory(AudioPlatform* platform)
{
    // The platform is captured as a bare pointer and not owned, so it must stay valid for as long
    // as the factory is called. Each call yields a new, parentless deck that owns its player.
    return [platform](std::optional<EqualizerConfigurationMessage> equalizer) -> std::unique_ptr<PlaybackDeck> {
        return std::make_unique<AudioPlayerDeck>(std::make_unique<AudioPlayer>(std::move(equalizer), platform));
    };
}

} // namespace tarlo
