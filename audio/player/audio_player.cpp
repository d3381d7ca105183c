/*
 * Runs one playback deck on a replaceable platform player: an IdleAudioPlayer while inactive, one
 * from the registry while active. setPlatformActive() swaps them under platformLock_ through
 * setPlatform() and switchPlatform(), which passes on the settings, subscribes to events and
 * starts loadIntoPlatform(). Calls such as setSpeed() publish local state first, then wait for
 * platform() and forward the value. Platform events return through handlePlaybackEventMessage() to
 * publishPlayerEvent(), which emits the change signals. Other calls can run during an await, so
 * activationCount_, loadRequest_ and transportSerial_ tell a resumed step whether it was replaced.
 */
#include "audio/player/audio_player.h"

#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/own_entry_removal.h"
#include "common/lifetime_guard.h"
#include "common/task_timeout.h"

#include <QDir>
#include <QMutex>
#include <QThreadPool>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <utility>

namespace tarlo {

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The registries that were already sent their first dispose-all, and the
// request itself, so that the first player creation waits for it.
std::map<AudioPlatform*, Completer<Unit>>& firstDisposeAll()
{
    static std::map<AudioPlatform*, Completer<Unit>> sent;
    return sent;
}

// Runs a task to its end and drops its result or exception. The task is a parameter of the inner
// coroutine, so it lives in that frame after this function has returned.
template <typename T>
void ignoreFailure(QCoro::Task<T> task)
{
    [](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
        }
    }(std::move(task));
}

// The cast relies on both enums giving their modes the same numbers; reordering one of them would
// send a different mode.
LoopModeMessage toMessage(LoopMode mode) { return static_cast<LoopModeMessage>(static_cast<int>(mode)); }

} // namespace

// Sorts errors by their text code. "abort" and 10000000 become an interruption, another number
// such as "404" becomes a PlayerException with that code, and other text gets 9999999.
std::exception_ptr translatePlatformError(const PlatformException& error)
{
    bool numeric = false;
    const int code = error.code().toInt(&numeric);
    const QString message = error.message();
    if (numeric) {
        if (code == 10000000) {
            return std::make_exception_ptr(PlayerInterruptedException(message));
        }
        return std::make_exception_ptr(PlayerException(code, message));
    }
    if (error.code() == QLatin1String("abort")) {
        return std::make_exception_ptr(PlayerInterruptedException(message));
    }
    return std::make_exception_ptr(PlayerException(9999999, message));
}

// State of one setPlatformActive() call, shared by the coroutines that carry it out. number and
// request are taken at the call and compared later with activationCount_ and loadRequest_.
// duration receives the outcome of the load, which comes later than the platform itself.
struct AudioPlayer::Activation {
    bool active = false;
    bool force = false;
    std::optional<Completer<Unit>> playCompleter;
    // Set when sendPlayRequest() has taken over playCompleter; setPlatform() then leaves its
    // completion to that request.
    bool playRequestSent = false;
    std::shared_ptr<PluginLoadRequest> request;
    int number = 0;
    Completer<OptMicros> duration;
    Micros position{0};
    std::optional<int> index;
    // Set when the caller already runs under platformLock_, as dispose() does. The switch then
    // runs directly instead of queueing behind its own caller.
    bool lockHeld = false;
};

AudioPlayer::AudioPlayer(std::optional<EqualizerConfigurationMessage> equalizer, AudioPlatform* platform,
                         AudioSession* session, QObject* parent)
    : QObject(parent)
    , registry_(platform ? platform : AudioPlatform::instance())
    , session_(session ? session : &AudioSession::shared())
    , equalizerConfiguration_(std::move(equalizer))
    , playerId_(newUuid())
    , proxy_(std::make_unique<ProxyHttpServer>())
    , playlist_(std::make_shared<ConcatenatingAudioSource>())
{
    playlist_->id = QString();
    playlist_->attach(this);
    // Forced, because a request for the state already in place returns early. Without the switch
    // platform_ would stay empty and platform() would throw at the first command.
    ignoreFailure(setPlatformActive(false, true));
    deleteOldAssetCache();
}

AudioPlayer::~AudioPlayer()
{
    unsubscribe();
}

void AudioPlayer::resetFirstPlayerMarkerForTests() { firstDisposeAll().clear(); }

void AudioPlayer::deleteOldAssetCache()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("sonvale_asset_cache"));
    QThreadPool::globalInstance()->start([path] {
        // One removal at a time: each new deck starts one.
        static QMutex running;
        const QMutexLocker lock(&running);
        // The temporary directory is shared: only this user's own entries go,
        // and links are removed, never followed into what they point at.
        errno = 0;
        if (!removeOwnTree(path)) {
            // errno was cleared before the removal, so zero here means that it stopped without a
            // system error, and the message names ownership as the reason.
            const int code = errno;
            consolePrint(QStringLiteral("Failed to delete old asset cache dir: ") + path + QStringLiteral(" (")
                         + (code ? qt_error_string(code) : QStringLiteral("an entry is not the user's own"))
                         + QLatin1Char(')'));
        }
    });
}

// ---- reads ----

Micros AudioPlayer::positionOf(const PlaybackEvent& event) const
{
    // An event holds the position of one moment, and while the deck plays and is ready the rest is
    // extrapolated. An update at 10 s made 2 s ago gives 13 s at speed 1.5, capped at the event's
    // duration. In other states the position stands still.
    if (!playing() || processingState() != ProcessingState::ready) {
        return event.updatePosition;
    }
    const qint64 elapsedUs = event.updateTime.msecsTo(QDateTime::currentDateTime()) * 1000;
    Micros result = event.updatePosition + Micros(std::llround(double(elapsedUs) * speed_));
    if (event.duration && *event.duration < result) {
        result = *event.duration;
    }
    return result;
}

Micros AudioPlayer::offsetAt(std::optional<int> index) const
{
    // No index or one out of range gives zero, so callers can add or subtract the result without a
    // check of their own.
    if (!index || *index < 0 || *index >= sequence().size()) {
        return Micros(0);
    }
    return sequence().at(*index)->positionOffset;
}

QList<int> AudioPlayer::effectiveIndices() const
{
    if (shuffleModeEnabled()) {
        return sequenceState_.shuffleIndices;
    }
    QList<int> out;
    for (int i = 0; i < sequence().size(); ++i) {
        out << i;
    }
    return out;
}

// Works on places in the playing order, not on index values. With shuffle order 2, 0, 1 the item
// after 0 is 1; after 1 the order ends, which gives 2 under LoopMode::all and nothing when looping
// is off. LoopMode::one returns the current index.
std::optional<int> AudioPlayer::nextIndex() const
{
    const auto current = currentIndex();
    if (!current) {
        return std::nullopt;
    }
    if (loopMode() == LoopMode::one) {
        return current;
    }
    const QList<int> order = effectiveIndices();
    const int at = int(order.indexOf(*current));
    if (order.isEmpty() || at < 0) {
        return std::nullopt;
    }
    if (at + 1 < order.size()) {
        return order.at(at + 1);
    }
    if (loopMode() == LoopMode::all) {
        return order.first();
    }
    return std::nullopt;
}

std::map<QString, int> AudioPlayer::sourceCensus() const
{
    // The four keys are present from the start, so a kind without sources reads as zero instead of
    // missing.
    std::map<QString, int> census{{QStringLiteral("writer"), 0}, {QStringLiteral("follower"), 0},
                                  {QStringLiteral("copy"), 0}, {QStringLiteral("other"), 0}};
    for (const auto& source : sequence()) {
        QString key = QStringLiteral("other");
        if (source->isStream()) {
            auto stream = std::static_pointer_cast<StreamAudioSource>(source);
            if (stream->isLockCaching()) {
                key = QStringLiteral("writer");
            } else if (stream->isLockCacheFollower()) {
                key = QStringLiteral("follower");
            }
        }
        // What is neither writer nor follower can still be recognised by its tag, where sourceKind
        // in the extras map marks a copy.
        if (key == QLatin1String("other")) {
            const QVariantMap extras = source->tag.toMap().value(QStringLiteral("extras")).toMap();
            if (extras.value(QStringLiteral("sourceKind")).toString() == QLatin1String("lockCachedStream")) {
                key = QStringLiteral("copy");
            }
        }
        census[key] += 1;
    }
    return census;
}

std::shared_ptr<IndexedAudioSource> AudioPlayer::sourceAt(std::optional<int> index) const
{
    if (!index || *index < 0 || *index >= sequence().size()) {
        return nullptr;
    }
    return sequence().at(*index);
}

// Freezes the extrapolated position in an event stamped with the present time. Callers use it
// before playing or speed_ changes, because positionOf() applies the present speed to the whole
// time since the event. After 4 s at speed 1, a change to 2 without it would make the position
// jump to 8 s.
PlaybackEvent AudioPlayer::rebased() const
{
    return playbackEvent().copyWith(position(), std::nullopt, QDateTime::currentDateTime());
}

// ---- publishing ----

void AudioPlayer::publishPlayerEvent(const PlayerEvent& event)
{
    // A local change (transport, rebased position) that keeps the index
    // keeps the item it was on; a new index names the item there now.
    const bool sameIndex = event.playbackEvent.currentIndex == playbackEvent().currentIndex;
    publishPlayerEvent(event, sameIndex ? lastPairSource_ : sourceAt(event.playbackEvent.currentIndex));
}

void AudioPlayer::publishPlayerEvent(const PlayerEvent& event, const std::shared_ptr<IndexedAudioSource>& source)
{
    if (disposed_ && event == playerEvent_) {
        return;
    }
    // The new event is in place before any signal goes out, so a slot that reads the deck sees the
    // state it is told about. Once streamsEnded_ is set, the state still changes but nothing is
    // emitted.
    const PlayerEvent previous = playerEvent_;
    playerEvent_ = event;
    if (streamsEnded_) {
        return;
    }
    emit playerEventChanged(event);
    const PlaybackEvent& now = event.playbackEvent;
    const PlaybackEvent& before = previous.playbackEvent;
    if (now != before) {
        emit playbackEventChanged(now);
        if (now.processingState != before.processingState) {
            emit processingStateChanged(now.processingState);
        }
        if (now.duration != before.duration) {
            emit durationChanged(now.duration);
        }
        if (now.bufferedPosition != before.bufferedPosition) {
            emit bufferedPositionChanged(now.bufferedPosition);
        }
        if (now.icyMetadata != before.icyMetadata) {
            emit icyMetadataChanged(now.icyMetadata);
        }
        // An error stays in later events, so it is announced only when its code, text or item
        // differs from the event before. Two position updates that carry the same error on the
        // same index emit it once.
        if (now.errorCode && (now.errorCode != before.errorCode || now.currentIndex != before.currentIndex
                              || now.errorMessage != before.errorMessage)) {
            emit errorOccurred(PlayerException(*now.errorCode, now.errorMessage));
        }
        // The event's index goes into the sequence state.
        if (now.currentIndex != sequenceState_.currentIndex) {
            SequenceState s = sequenceState_;
            s.currentIndex = now.currentIndex;
            publishSequenceState(s);
        }
        // Each event is paired with the source it was made for: looking
        // either up again would read a sequence edited since.
        const std::shared_ptr<IndexedAudioSource> currentSource = source;
        const std::shared_ptr<IndexedAudioSource> previousSource = std::exchange(lastPairSource_, currentSource);
        detectAutoAdvance(before, previousSource, now, currentSource);
    }
    if (event.playing != previous.playing) {
        emit playingChanged(event.playing);
    }
    const PlayerState state{event.playing, now.processingState};
    if (state != PlayerState{previous.playing, before.processingState}) {
        emit playerStateChanged(state);
    }
}

void AudioPlayer::publishSequenceState(const SequenceState& state)
{
    const auto previousIndex = currentIndex();
    const bool previousShuffle = sequenceState_.shuffleModeEnabled;
    const LoopMode previousLoop = sequenceState_.loopMode;
    sequenceState_ = state;
    if (streamsEnded_) {
        return;
    }
    // These two signals go out at each publication, since an edit can put another item at an
    // unchanged index. The shuffle and loop signals below need a real change.
    emit sequenceStateChanged(state);
    emit currentIndexChanged(currentIndex());
    Q_UNUSED(previousIndex);
    if (previousShuffle != state.shuffleModeEnabled) {
        emit shuffleModeEnabledChanged(state.shuffleModeEnabled);
    }
    if (previousLoop != state.loopMode) {
        emit loopModeChanged(state.loopMode);
    }
}

// Reports an advance when the source changed outside a seek, or when an item restarted under
// looping. A restart needs a position that fell below 0.3 s. If the duration is known, the earlier
// position must have reached 60 percent of it; if not, the drop must be at least 1 s. For a 200 s
// item, 195 s to 0.1 s counts and 50 s to 0.1 s does not.
void AudioPlayer::detectAutoAdvance(const PlaybackEvent& previous, const std::shared_ptr<IndexedAudioSource>& previousSource,
                                    const PlaybackEvent& current, const std::shared_ptr<IndexedAudioSource>& currentSource)
{
    if (seeking_ || !previousSource || !currentSource) {
        return;
    }
    if (previousSource->id != currentSource->id) {
        emit positionDiscontinuity(PositionDiscontinuity{PositionDiscontinuityReason::autoAdvance, previous, current});
        return;
    }
    if (loopMode() == LoopMode::off) {
        return;
    }
    // Positions include the item's offset. An item that begins at 60 s restarts at 60 s, so the
    // offset has to go before the comparison with 0.3 s.
    const Micros offset = currentSource->positionOffset;
    const Micros before = positionOf(previous) - offset;
    const Micros now = positionOf(current) - offset;
    if (now >= before || now >= Micros(300000)) {
        return;
    }
    OptMicros duration = this->duration();
    if (duration && offset.count() > 0) {
        *duration -= offset;
    }
    if (duration && double(before.count()) < 0.6 * double(duration->count())) {
        return;
    }
    if (!duration && (before - now) < Micros(1000000)) {
        return;
    }
    emit positionDiscontinuity(PositionDiscontinuity{PositionDiscontinuityReason::autoAdvance, previous, current});
}

void AudioPlayer::handlePlaybackEventMessage(const PlaybackEventMessage& message)
{
    OptMicros duration = message.duration;
    // A duration of zero means unknown here, which lets the source's own duration take its place
    // below.
    if (duration && duration->count() == 0) {
        duration.reset();
    }
    // A message without an index is taken to be about the index the deck had when this platform
    // was installed.
    const std::optional<int> index = message.currentIndex ? message.currentIndex : capturedIndex_;
    std::shared_ptr<IndexedAudioSource> source;
    // During an edit the local sequence can differ from the one the platform plays. The same index
    // therefore keeps the source it named in the last event: with item 0 of A, B being removed, an
    // event for index 0 still means A.
    if (editsInFlight_ >= 1 && index && index == lastEventIndex_ && lastEventSource_) {
        source = lastEventSource_;
    } else {
        source = sourceAt(index);
    }
    lastEventSource_ = source;
    lastEventIndex_ = index;
    Micros offset{0};
    if (source) {
        offset = source->positionOffset;
        if (!duration) {
            // source->duration already includes the offset, since the branch below stores it that
            // way, so nothing is added to it.
            duration = source->duration;
        } else {
            // The platform counts from the item's offset. With an offset of 60 s, its position 5 s
            // becomes 65 s and its duration 180 s becomes 240 s.
            duration = *duration + offset;
            source->duration = duration;
        }
    }
    // An idle message does not end loading; until another state arrives, the published state stays
    // loading.
    if (platformLoading_ && message.processingState != ProcessingStateMessage::idle) {
        platformLoading_ = false;
    }
    PlaybackEvent event;
    event.updatePosition = message.updatePosition + offset;
    event.bufferedPosition = message.bufferedPosition + offset;
    event.updateTime = message.updateTime;
    const PlaybackEvent& current = playbackEvent();
    // An older message with the same position keeps the newer time stamp. Its own would lengthen
    // the time counted as played and push the extrapolated position forward.
    if (event.updatePosition == current.updatePosition && index == current.currentIndex
        && message.updateTime < current.updateTime) {
        event.updateTime = current.updateTime;
    }
    event.processingState = platformLoading_ ? ProcessingState::loading
                                             : static_cast<ProcessingState>(static_cast<int>(message.processingState));
    event.duration = duration;
    event.icyMetadata = message.icyMetadata;
    event.currentIndex = index;
    event.androidAudioSessionId = message.androidAudioSessionId;
    event.errorCode = message.errorCode;
    event.errorMessage = message.errorMessage;
    // Stored even when the event turns out to be unchanged, because setPlatformActive() returns it
    // when no switch is needed.
    loadedDuration_ = duration;
    if (event == current) {
        return;
    }
    // Publishing replaces playerEvent_, so the old state is kept for the comparison that follows
    // it.
    const ProcessingState replaced = current.processingState;
    PlayerEvent next = playerEvent_;
    next.playbackEvent = event;
    publishPlayerEvent(next, source);
    // The platform fell idle while the deck counted as active. The deck goes inactive, and the
    // idle player that replaces the platform takes over the error code and text.
    if (event.processingState != replaced && event.processingState == ProcessingState::idle && active_) {
        ignoreFailure(setPlatformActive(false));
    }
}

void AudioPlayer::handlePlayerDataMessage(const PlayerDataMessage& message)
{
    // Takes over what the platform reports without sending it back, so a change cannot bounce
    // between the two. Fields that are absent leave their value as it is.
    if (message.playing && *message.playing != playing()) {
        PlayerEvent next = playerEvent_;
        next.playing = *message.playing;
        publishPlayerEvent(next);
    }
    if (message.volume) {
        volume_ = *message.volume;
        emit volumeChanged(volume_);
    }
    if (message.speed) {
        speed_ = *message.speed;
        emit speedChanged(speed_);
    }
    if (message.pitch) {
        pitch_ = *message.pitch;
        emit pitchChanged(pitch_);
    }
    if (message.loopMode || message.shuffleMode) {
        SequenceState s = sequenceState_;
        if (message.loopMode) {
            s.loopMode = static_cast<LoopMode>(static_cast<int>(*message.loopMode));
        }
        if (message.shuffleMode) {
            s.shuffleModeEnabled = *message.shuffleMode != ShuffleModeMessage::none;
        }
        publishSequenceState(s);
    }
}

void AudioPlayer::subscribeToEvents(AudioPlayerPlatform* platform)
{
    subscriptions_ << connect(platform, &AudioPlayerPlatform::playerData, this,
                              [this](const PlayerDataMessage& m) { handlePlayerDataMessage(m); });
    subscriptions_ << connect(platform, &AudioPlayerPlatform::playbackEvent, this,
                              [this](const PlaybackEventMessage& m) { handlePlaybackEventMessage(m); });
    if (auto* idle = qobject_cast<IdleAudioPlayer*>(platform)) {
        // Signals sent before the connection was made are lost, so the idle player's last event is
        // handled again here.
        if (idle->latest()) {
            handlePlaybackEventMessage(*idle->latest());
        }
    }
}

void AudioPlayer::unsubscribe()
{
    for (const auto& c : std::as_const(subscriptions_)) {
        disconnect(c);
    }
    subscriptions_.clear();
}

Micros AudioPlayer::positionStreamStep(OptMicros duration, Micros maximumPeriod, Micros minimumPeriod)
{
    // Aims at 800 steps per item within the given bounds. With bounds of 16 ms and 200 ms, a 40 s
    // item is stepped every 50 ms, and a 240 s item, at 300 ms, is held to 200 ms. An unknown
    // duration gives the minimum.
    const Micros step = duration ? Micros(duration->count() / 800) : Micros(0);
    return std::min(std::max(step, minimumPeriod), maximumPeriod);
}

std::unique_ptr<PositionStream> AudioPlayer::createPositionStream(Micros maximumPeriod, Micros minimumPeriod)
{
    auto stream = std::make_unique<PositionStream>();
    if (disposed_) {
        return stream;
    }
    PositionStream* raw = stream.get();
    auto* timer = new QTimer(raw);
    // Shared by the copies of the lambda in the event and timer connections, so that neither
    // repeats a position the other sent. It starts empty, which lets the first position through
    // even when it is zero.
    auto last = std::make_shared<std::optional<Micros>>();
    auto emitDistinct = [raw, last](Micros p) {
        if (*last != p) {
            *last = p;
            emit raw->position(p);
        }
    };
    // The caller owns the stream and may keep it longer than the deck, so the callbacks reach the
    // deck through a guarded pointer.
    const QPointer<AudioPlayer> deck(this);
    auto restart = [deck, timer, maximumPeriod, minimumPeriod, emitDistinct] {
        if (!deck || deck->disposed_) {
            timer->stop();
            return;
        }
        emitDistinct(deck->position());
        timer->stop();
        if (deck->playing()) {
            const Micros step = positionStreamStep(deck->duration(), maximumPeriod, minimumPeriod);
            // The timer counts whole milliseconds, and an interval of zero would fire at each turn
            // of the event loop, so 1 ms is the least.
            timer->start(int(std::max<qint64>(1, step.count() / 1000)));
        }
    };
    connect(this, &AudioPlayer::playerEventChanged, raw, restart);
    connect(timer, &QTimer::timeout, raw, [deck, emitDistinct, timer] {
        if (!deck || deck->disposed_) {
            timer->stop();
            return;
        }
        if (deck->playing()) {
            emitDistinct(deck->position());
        }
    });
    connect(this, &AudioPlayer::disposed, raw, [timer] { timer->stop(); });
    // The caller connects once this returns: the current position goes out
    // on the next turn of the event loop, so its listener gets it also while
    // the deck is paused and nothing else would move it.
    QMetaObject::invokeMethod(raw, restart, Qt::QueuedConnection);
    return stream;
}

// ---- activation and loading ----

QCoro::Task<AudioPlayerPlatform*> AudioPlayer::platform()
{
    while (true) {
        if (!platform_) {
            throw AudioStateError(QStringLiteral("No platform player yet"));
        }
        auto p = *platform_;
        AudioPlayerPlatform* result = co_await guardedAwait(this, p.wait());
        // A player replaced while this waited may be released already: the
        // request goes to the one that replaced it.
        if (platform_ && *platform_ == p) {
            co_return result;
        }
    }
}

// Switches between the idle and the native player and returns the duration that the load reports.
// The ways out before the switch and the failure path complete playCompleter, because play() waits
// on it.
QCoro::Task<OptMicros> AudioPlayer::setPlatformActive(bool active, bool force, std::optional<Completer<Unit>> playCompleter,
                                                      bool lockHeld)
{
    if (disposed_) {
        if (playCompleter) {
            playCompleter->complete();
        }
        co_return std::nullopt;
    }
    if (!force && active == active_) {
        if (playCompleter) {
            playCompleter->complete();
        }
        co_return loadedDuration_;
    }
    // From here to the wait nothing suspends, so other calls made during the switch already see
    // the wanted state and the new activation number.
    platformLoading_ = active;
    auto context = std::make_shared<Activation>();
    context->active = active;
    context->force = force;
    context->playCompleter = playCompleter;
    context->request = loadRequest_;
    context->number = ++activationCount_;
    context->lockHeld = lockHeld;
    active_ = active;
    // The position and index are captured before the switch, so that the next player can resume
    // there. Events of that player overwrite the deck's own values.
    context->position = position();
    context->index = currentIndex();
    // Replacing the future also redirects callers of platform() who wait on the previous one: they
    // find it changed and wait again.
    platform_ = share(setPlatform(context));
    auto platformFuture = *platform_;
    auto duration = context->duration;
    try {
        co_await platformFuture.wait();
    } catch (...) {
        if (playCompleter) {
            playCompleter->complete();
        }
        throw;
    }
    // The platform is handed out before its file is open; this second wait ends with the load that
    // switchPlatform() started.
    co_return co_await duration.wait();
}

QCoro::Task<AudioPlayerPlatform*> AudioPlayer::setPlatform(std::shared_ptr<Activation> context)
{
    try {
        AudioPlayerPlatform* result = nullptr;
        if (context->lockHeld) {
            result = co_await switchPlatform(context);
        } else {
            auto body = [this, context]() { return switchPlatform(context); };
            result = co_await platformLock_.run(std::move(body));
        }
        // If no play request took the completer, nobody else would complete it and play() would
        // keep waiting.
        if (context->playCompleter && !context->playRequestSent) {
            context->playCompleter->complete();
        }
        co_return result;
    } catch (...) {
        // A switch that fails before the load begins ends the duration as well, so that nothing is
        // left waiting on it.
        context->duration.completeError(std::current_exception());
        if (context->playCompleter) {
            context->playCompleter->complete();
        }
        throw;
    }
}

QCoro::Task<AudioPlayerPlatform*> AudioPlayer::switchPlatform(std::shared_ptr<Activation> context)
{
    // Under the platform lock.
    AudioPlayerPlatform* old = currentPlatform_;
    // The old player is disconnected before the first await, as its late events would otherwise be
    // read as those of the new one.
    unsubscribe();
    const bool oldIsIdle = old && old == idlePlatform_.get();
    // An idle player is replaced at every switch, a native one is released when the switch is not
    // forced. This happens before the next player is created.
    if ((!context->force && old && !oldIsIdle) || oldIsIdle) {
        co_await disposePlatform(old);
    }
    AudioPlayerPlatform* platform = nullptr;
    if (context->active && !disposed_) {
        if (!registry_) {
            throw AudioStateError(QStringLiteral("No audio platform registered"));
        }
        std::optional<PreparedPlatform> prepared = std::exchange(prepared_, std::nullopt);
        // A player prepared ahead was created with the equalizer of that time. If the
        // configuration has changed since, it is released in the background and a new one is made.
        if (prepared && prepared->equalizer != equalizerConfiguration_) {
            ignoreFailure(releasePrepared(registry_, *prepared));
            prepared.reset();
        }
        if (prepared) {
            playerId_ = prepared->id;
            nativePlatformFuture_ = prepared->platform;
        } else {
            playerId_ = newUuid();
            nativePlatformFuture_ = share(createNativePlatform(*playerId_, equalizerConfiguration_));
        }
        // The wait runs on a copy, because the member can be reset while this is suspended.
        auto future = *nativePlatformFuture_;
        platform = co_await future.wait();
        currentPlatform_ = platform;
    } else {
        playerId_ = newUuid();
        auto idle = std::make_unique<IdleAudioPlayer>(*playerId_, this, playbackEvent().errorCode, playbackEvent().errorMessage);
        if (idlePlatform_) {
            // A coroutine may still hold a pointer to this player from platform(), so it is parked
            // instead of destroyed.
            retiredIdle_.push_back(std::move(idlePlatform_));
        }
        idlePlatform_ = std::move(idle);
        platform = idlePlatform_.get();
        currentPlatform_ = platform;
    }

    auto isCurrent = [this, context] {
        return context->number == activationCount_ && context->request == loadRequest_ && !disposed_;
    };
    // Has to follow each await below, since a newer switch or load may have begun meanwhile. An
    // activation that was replaced, or a cancelled load, throws PlayerInterruptedException. A
    // deactivation that was replaced ends quietly without a duration.
    auto checkInterruption = [&]() -> bool {
        if (isCurrent()) {
            return true;
        }
        if (context->request && context->request->cancelled) {
            throw PlayerInterruptedException();
        }
        if (context->active) {
            throw PlayerInterruptedException();
        }
        context->duration.complete(std::nullopt);
        return false;
    };
    if (!checkInterruption()) {
        co_return platform;
    }
    if (context->active) {
        if (!playlist_->children.isEmpty()) {
            PlayerEvent next = playerEvent_;
            // The loading event keeps the captured position, so listeners do not see it drop to
            // zero while the file opens.
            next.playbackEvent = playbackEvent().copyWith(context->position, ProcessingState::loading);
            publishPlayerEvent(next);
        }
        const bool wasPlaying = playing();
        co_await platform->setVolume(volume_);
        if (!checkInterruption()) co_return platform;
        co_await platform->setSpeed(speed_);
        if (!checkInterruption()) co_return platform;
        // A platform that fails on pitch or on skipping silence can still play, so those two
        // errors are dropped. An error from volume, speed, loop or shuffle ends the switch.
        try {
            co_await platform->setPitch(pitch_);
        } catch (...) {
        }
        if (!checkInterruption()) co_return platform;
        try {
            co_await platform->setSkipSilence(skipSilence_);
        } catch (...) {
        }
        if (!checkInterruption()) co_return platform;
        co_await platform->setLoopMode(toMessage(loopMode()));
        if (!checkInterruption()) co_return platform;
        co_await platform->setShuffleMode(shuffleModeEnabled() ? ShuffleModeMessage::all : ShuffleModeMessage::none);
        if (!checkInterruption()) co_return platform;
        // The request goes out before the load and is not awaited, so the platform knows that it
        // should play when the file opens.
        if (wasPlaying) {
            context->playRequestSent = context->playCompleter.has_value();
            ignoreFailure(sendPlayRequest(platform, context->playCompleter));
        }
    }
    // Has to be set before the subscription, which can replay an event that falls back on this
    // index.
    capturedIndex_ = context->index;
    subscribeToEvents(platform);
    std::optional<int> initialIndex = context->index;
    OptMicros initialPosition = context->position;
    // A load request overrides the captured place even where its fields are empty; otherwise a new
    // playlist would start at the position of the old one.
    if (context->request) {
        initialIndex = context->request->initialIndex;
        initialPosition = context->request->initialPosition;
    }
    // The load runs on its own and its outcome goes to the activation's
    // caller. The platform is handed out before it ends: commands, and a
    // newer load that replaces this one, must reach a player that is still
    // opening a file, which lasts as long as the network makes it.
    [](AudioPlayer* self, std::shared_ptr<Activation> ctx, AudioPlayerPlatform* p, std::optional<int> index,
       OptMicros position) -> QCoro::Task<void> {
        try {
            ctx->duration.complete(co_await self->loadIntoPlatform(p, index, position));
        } catch (...) {
            ctx->duration.completeError(std::current_exception());
        }
    }(this, context, platform, initialIndex, initialPosition);
    co_return platform;
}

QCoro::Task<AudioPlayerPlatform*> AudioPlayer::createNativePlatform(QString id,
                                                                   std::optional<EqualizerConfigurationMessage> equalizer)
{
    auto& sent = firstDisposeAll();
    if (!sent.count(registry_)) {
        // The entry is made before the wait, so a second creation finds it and waits on the same
        // request. Errors are dropped inside, which means that a failed dispose-all does not
        // prevent the creation.
        sent.emplace(registry_, share([](AudioPlatform* r) -> QCoro::Task<void> {
                         try {
                             co_await r->disposeAllPlayers();
                         } catch (...) {
                         }
                     }(registry_)));
    }
    // A dispose-all still running would take the new player with it.
    auto first = sent.at(registry_);
    co_await first.wait();
    InitRequest init{std::move(id), std::move(equalizer)};
    auto creating = registry_->init(init);
    co_return co_await std::move(creating);
}

void AudioPlayer::preparePlatform()
{
    // One player is prepared at a time, and only while the deck is inactive. The future is shared,
    // so switchPlatform() can adopt the player while it is still being created; the id and
    // equalizer stay with it for release and comparison.
    if (disposed_ || active_ || prepared_ || !registry_) {
        return;
    }
    const QString id = newUuid();
    prepared_ = PreparedPlatform{id, equalizerConfiguration_, share(createNativePlatform(id, equalizerConfiguration_))};
}

// Waits for the creation to finish before the release, as a player still being made could not be
// found by its id yet. If the creation failed, the wait throws and no request is sent.
QCoro::Task<void> AudioPlayer::releasePrepared(AudioPlatform* registry, PreparedPlatform prepared)
{
    auto made = prepared.platform;
    co_await made.wait();
    DisposePlayerRequest request{prepared.id};
    co_await registry->disposePlayer(std::move(request));
}

QCoro::Task<OptMicros> AudioPlayer::loadIntoPlatform(AudioPlayerPlatform* platform, std::optional<int> initialIndex,
                                                     OptMicros initialPosition)
{
    const auto request = loadRequest_;
    const int number = activationCount_;
    // Compares the deck with the values captured on entry and throws when a newer activation or
    // request took over. It has to follow the awaits below, as each of them lets such a call in.
    auto check = [&] {
        if (activationCount_ != number || loadRequest_ != request) {
            throw PlayerInterruptedException();
        }
        if (request && request->cancelled) {
            throw PlayerInterruptedException();
        }
    };
    try {
        if (active_) {
            co_await playlist_->setup();
            check();
        }
        // The order is made around the initial index and before the sequence is published, so
        // listeners and the load message get the same one.
        playlist_->shuffle(initialIndex.value_or(0));
        co_await republishSequence();
        check();
        // An index can mean another item after the load, so the source remembered for the last
        // event no longer applies.
        lastEventSource_.reset();
        lastEventIndex_.reset();
        // A load is no advance: its first event has nothing to pair with.
        lastPairSource_.reset();
        const Micros offset = offsetAt(initialIndex.value_or(0));
        LoadRequest load{playlist_->toMessage(), toSourceRelative(initialPosition, offset), initialIndex};
        const LoadResponse response = co_await platform->load(load);
        // The response counts from the item's offset: 180 s with an offset of 60 s is returned as
        // 240 s.
        OptMicros duration = response.duration ? OptMicros(*response.duration + offset) : std::nullopt;
        loadedDuration_ = duration;
        check();
        if (platform != currentPlatform_) {
            throw PlayerInterruptedException();
        }
        // The answer to the load can arrive before the event that ends the loading state. Waiting
        // for that event keeps callers from resuming while the deck still reads as loading.
        if (processingState() == ProcessingState::loading) {
            Completer<Unit> left;
            auto c = connect(this, &AudioPlayer::processingStateChanged, this, [left](ProcessingState s) {
                if (s != ProcessingState::loading) {
                    left.complete();
                }
            });
            co_await left.wait();
            disconnect(c);
        }
        check();
        // Cleared only once the load has succeeded. After a failure the request stays, and a
        // repeated load() finds its initial index and position again.
        loadRequest_.reset();
        co_return duration;
    } catch (const PlatformException& e) {
        std::rethrow_exception(translatePlatformError(e));
    } catch (const ContextGoneException&) {
        // The player was released under the load: a newer activation
        // replaced it.
        throw PlayerInterruptedException();
    }
}

QCoro::Task<OptMicros> AudioPlayer::setAudioSources(QList<std::shared_ptr<AudioSource>> sources,
                                                    std::optional<int> initialIndex, OptMicros initialPosition,
                                                    bool preload, bool start)
{
    // The earlier request is marked before anything else, so its coroutines throw at their next
    // check instead of finishing with the old sources.
    if (loadRequest_) {
        loadRequest_->cancelled = true;
    }
    if (disposed_) {
        co_return std::nullopt;
    }
    auto request = std::make_shared<PluginLoadRequest>();
    request->initialIndex = initialIndex;
    request->initialPosition = initialPosition;
    loadRequest_ = request;
    co_await playlist_->setChildren(sources, request->shuffleOrder);
    if (request->cancelled) {
        throw PlayerInterruptedException();
    }
    if (!preload && !playing()) {
        try {
            // Forced while already idle, so the idle player takes the new
            // initial index and position.
            co_await setPlatformActive(false, !active_);
        } catch (...) {
        }
        if (request->cancelled) {
            throw PlayerInterruptedException();
        }
        co_return std::nullopt;
    }
    if (start && preload && !active_ && !playing()) {
        // Playing when the platform comes up, it opens the file unpaused. A
        // platform already up is left to the play() that follows: told now,
        // it would resume the file it holds.
        const int serial = ++transportSerial_;
        const QPointer<AudioPlayer> guard(this);
        const bool activated = co_await session_->activatePlayback();
        // The deck may have been destroyed while the session answered, so the guard is tested
        // before any member.
        if (!guard || disposed_) {
            co_return std::nullopt;
        }
        if (request->cancelled) {
            throw PlayerInterruptedException();
        }
        // play(), pause() and stop() raise the serial, so an unchanged one shows that no such
        // command came while the session was being activated.
        if (activated && transportSerial_ == serial && !playing()) {
            publishPlayerEvent(PlayerEvent{rebased(), true});
        }
    }
    const OptMicros duration = co_await load();
    if (request->cancelled) {
        throw PlayerInterruptedException();
    }
    co_return duration;
}

QCoro::Task<OptMicros> AudioPlayer::setAudioSource(std::shared_ptr<AudioSource> source)
{
    QList<std::shared_ptr<AudioSource>> sources{std::move(source)};
    co_return co_await setAudioSources(sources);
}

QCoro::Task<OptMicros> AudioPlayer::load()
{
    if (disposed_ || playlist_->children.isEmpty()) {
        co_return std::nullopt;
    }
    // An inactive deck is switched, and switchPlatform() reads the index and position from
    // loadRequest_. With a player already in place the same values are passed directly.
    if (!active_) {
        co_return co_await setPlatformActive(true, true);
    }
    AudioPlayerPlatform* p = co_await platform();
    co_return co_await loadIntoPlatform(p, loadRequest_ ? loadRequest_->initialIndex : std::nullopt,
                                        loadRequest_ ? loadRequest_->initialPosition : std::nullopt);
}

QCoro::Task<void> AudioPlayer::addAudioSources(QList<std::shared_ptr<AudioSource>> sources)
{
    co_await playlist_->addChildren(sources);
}

QCoro::Task<void> AudioPlayer::insertAudioSources(int index, QList<std::shared_ptr<AudioSource>> sources)
{
    co_await playlist_->insertChildren(index, sources);
}

QCoro::Task<void> AudioPlayer::removeAudioSourceAt(int index) { co_await playlist_->removeChildAt(index); }

QCoro::Task<void> AudioPlayer::removeAudioSourceRange(int start, int end)
{
    co_await playlist_->removeChildRange(start, end);
}

QCoro::Task<void> AudioPlayer::moveAudioSource(int from, int to) { co_await playlist_->moveChild(from, to); }

QCoro::Task<void> AudioPlayer::disposePlatform(AudioPlayerPlatform* platform)
{
    if (auto* idle = qobject_cast<IdleAudioPlayer*>(platform)) {
        co_await idle->dispose();
        co_return;
    }
    // Reset before the disposal is awaited, so that dispose() does not find the same player here
    // and release it again.
    nativePlatformFuture_.reset();
    // The back end frees the player it disposes, also when that fails.
    const QPointer<AudioPlayerPlatform> alive(platform);
    bool failed = false;
    try {
        DisposePlayerRequest request{platform->id()};
        co_await registry_->disposePlayer(std::move(request));
    } catch (...) {
        failed = true;
    }
    // Direct disposal is the fallback when the registry's request failed. The guarded pointer has
    // turned null if the object was destroyed in spite of the error.
    if (failed && alive) {
        try {
            co_await platform->dispose();
        } catch (...) {
            playerId_.reset();
            throw;
        }
    }
    playerId_.reset();
}

void AudioPlayer::registerSource(const std::shared_ptr<AudioSource>& source) { registeredSources_[source->id] = source; }

QCoro::Task<void> AudioPlayer::republishSequence()
{
    // Forgetting the last request makes setReplayGainLevels() send its levels again for the new
    // sequence, even when they are equal.
    lastLevelsRequest_.reset();
    SequenceState s = sequenceState_;
    s.sequence = playlist_->sequence();
    s.shuffleIndices = playlist_->shuffleIndices();
    publishSequenceState(s);
    const QList<int>& shuffled = sequenceState_.shuffleIndices;
    // Turns the playing order around, from item index to place. The order 2, 0, 1 gives 1, 2, 0:
    // item 0 is played at place 1. An index outside the list is skipped.
    inverseShuffleIndices_.resize(shuffled.size());
    for (int p = 0; p < shuffled.size(); ++p) {
        const int index = shuffled.at(p);
        if (index >= 0 && index < inverseShuffleIndices_.size()) {
            inverseShuffleIndices_[index] = p;
        }
    }
    // The current-index stream replays at once, so nothing waits here.
    co_return;
}

// ---- transport ----

QCoro::Task<void> AudioPlayer::play()
{
    if (disposed_ || playing()) {
        co_return;
    }
    // A new serial calls off a play() that is still trying, just as pause() and stop() do.
    const int serial = ++transportSerial_;
    Completer<Unit> completer;
    QPointer<AudioPlayer> guard(this);
    auto superseded = [&] { return !guard || disposed_ || transportSerial_ != serial; };
    bool activated = false;
    // Tries up to three times, with pauses of 200 ms and 400 ms between the attempts. The check at
    // the head of the loop lets a pause() made during such a wait prevail.
    for (int attempt = 0; attempt < 3 && !activated; ++attempt) {
        if (superseded()) {
            co_return;
        }
        activated = co_await session_->activatePlayback();
        if (superseded()) {
            co_return;
        }
        if (!activated) {
            co_await session_->releaseAfterRefusal();
            if (attempt < 2) {
                co_await QCoro::sleepFor(std::chrono::milliseconds((attempt + 1) * 200));
            }
        }
    }
    if (superseded() || playing()) {
        co_return;
    }
    if (!activated) {
        throw AudioFocusDeniedException();
    }
    // Published before the platform is asked, because switchPlatform() and sendPlayRequest() read
    // playing() to decide whether to start it.
    PlayerEvent next{rebased(), true};
    publishPlayerEvent(next);
    if (!playlist_->children.isEmpty()) {
        if (!active_) {
            ignoreFailure(setPlatformActive(true, false, completer));
        } else {
            AudioPlayerPlatform* p = co_await platform();
            ignoreFailure(sendPlayRequest(p, completer));
        }
    } else {
        // With an empty playlist there is nothing to wait for. The deck stays in the playing
        // state, and a later load starts the playback.
        completer.complete();
    }
    co_await completer.wait();
}

QCoro::Task<void> AudioPlayer::sendPlayRequest(AudioPlayerPlatform* platform, std::optional<Completer<Unit>> completer)
{
    // A pause() may have come in before this request ran. The completer then completes normally,
    // and the platform is not started.
    if (!playing()) {
        if (completer) {
            completer->complete();
        }
        co_return;
    }
    try {
        co_await platform->play();
        if (completer) {
            completer->complete();
        }
    } catch (...) {
        if (completer) {
            completer->completeError(std::current_exception());
        }
    }
}

QCoro::Task<void> AudioPlayer::pause()
{
    // Raised before the early return, so a play() that is still waiting for the audio session is
    // called off although playing() is false.
    ++transportSerial_;
    if (disposed_ || !playing()) {
        co_return;
    }
    publishPlayerEvent(PlayerEvent{rebased(), false});
    AudioPlayerPlatform* p = co_await platform();
    co_await p->pause();
}

QCoro::Task<void> AudioPlayer::stop() { co_await stopLocked(false); }

QCoro::Task<void> AudioPlayer::stopLocked(bool lockHeld)
{
    ++transportSerial_;
    if (disposed_) {
        co_return;
    }
    // The switch is started while the deck still counts as playing, so it captures the
    // extrapolated position. Published the other way round, position() would fall back to the last
    // event's position.
    auto activation = share(setPlatformActive(false, false, std::nullopt, lockHeld));
    PlayerEvent next = playerEvent_;
    next.playing = false;
    publishPlayerEvent(next);
    try {
        co_await activation.wait();
    } catch (...) {
    }
}

QCoro::Task<void> AudioPlayer::seek(OptMicros position, std::optional<int> index)
{
    if (disposed_) {
        co_return;
    }
    if (loadRequest_) {
        loadRequest_->initialIndex.reset();
        loadRequest_->initialPosition.reset();
    }
    if (processingState() == ProcessingState::loading) {
        co_return;
    }
    // While this is set, detectAutoAdvance() stays silent; a jump to another item or back to the
    // start would otherwise be announced as an advance. The error path clears it as well.
    seeking_ = true;
    try {
        const Micros target = position.value_or(Micros(0));
        const PlaybackEvent previous = playbackEvent();
        PlayerEvent next = playerEvent_;
        next.playbackEvent = previous.copyWith(target, std::nullopt, QDateTime::currentDateTime());
        publishPlayerEvent(next);
        emit positionDiscontinuity(PositionDiscontinuity{PositionDiscontinuityReason::seek, previous, next.playbackEvent});
        AudioPlayerPlatform* p = co_await platform();
        // The offset is that of the item sought, which is the given index or else the current one.
        const Micros relative = *toSourceRelative(target, offsetAt(index ? index : currentIndex()));
        SeekRequest request{relative, index};
        co_await p->seek(std::move(request));
        // The deck can be playing without a native player, for example after play() on an empty
        // playlist. The seek then brings one up.
        if (playing() && !active_) {
            ignoreFailure(setPlatformActive(true, true));
        }
    } catch (...) {
        seeking_ = false;
        throw;
    }
    seeking_ = false;
}

QCoro::Task<void> AudioPlayer::setVolume(double volume)
{
    if (disposed_) {
        co_return;
    }
    // Stored before the wait, so a player set up meanwhile can take the value from
    // switchPlatform() too.
    volume_ = volume;
    emit volumeChanged(volume);
    AudioPlayerPlatform* p = co_await platform();
    co_await p->setVolume(volume);
}

QCoro::Task<void> AudioPlayer::setSpeed(double speed)
{
    if (disposed_) {
        co_return;
    }
    publishPlayerEvent(PlayerEvent{rebased(), playing()});
    speed_ = speed;
    emit speedChanged(speed);
    AudioPlayerPlatform* p = co_await platform();
    co_await p->setSpeed(speed);
}

QCoro::Task<void> AudioPlayer::setPitch(double pitch)
{
    if (disposed_) {
        co_return;
    }
    publishPlayerEvent(PlayerEvent{rebased(), playing()});
    pitch_ = pitch;
    emit pitchChanged(pitch);
    AudioPlayerPlatform* p = co_await platform();
    co_await p->setPitch(pitch);
}

QCoro::Task<void> AudioPlayer::setLoopMode(LoopMode mode)
{
    if (disposed_) {
        co_return;
    }
    SequenceState s = sequenceState_;
    s.loopMode = mode;
    publishSequenceState(s);
    AudioPlayerPlatform* p = co_await platform();
    co_await p->setLoopMode(toMessage(mode));
}

QCoro::Task<void> AudioPlayer::disableShuffleMode()
{
    if (disposed_) {
        co_return;
    }
    SequenceState s = sequenceState_;
    s.shuffleModeEnabled = false;
    publishSequenceState(s);
    AudioPlayerPlatform* p = co_await platform();
    co_await p->setShuffleMode(ShuffleModeMessage::none);
}

namespace {
EqualizerStateMessage inactiveEqualizerState() { return EqualizerStateMessage{}; }
} // namespace

QCoro::Task<EqualizerStateMessage> AudioPlayer::setEqualizer(EqualizerConfigurationMessage configuration)
{
    if (disposed_) {
        throw AudioStateError(QStringLiteral("Audio player has been disposed."));
    }
    // With a native player the configuration is kept only after the platform accepted it, so an
    // error leaves the old one in force. An inactive deck just stores it, and the next player is
    // created with it.
    if (active_) {
        AudioPlayerPlatform* p = co_await platform();
        const EqualizerStateMessage state = co_await p->setEqualizer(configuration);
        equalizerConfiguration_ = configuration;
        co_return state;
    }
    equalizerConfiguration_ = configuration;
    co_return inactiveEqualizerState();
}

QCoro::Task<EqualizerStateMessage> AudioPlayer::equalizerState()
{
    if (disposed_) {
        throw AudioStateError(QStringLiteral("Audio player has been disposed."));
    }
    if (!active_) {
        co_return inactiveEqualizerState();
    }
    AudioPlayerPlatform* p = co_await platform();
    co_return co_await p->getEqualizerState();
}

QCoro::Task<void> AudioPlayer::setReplayGainBoost(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource,
                                                  std::map<std::shared_ptr<IndexedAudioSource>, qint64> durationMsBySource,
                                                  double currentDb)
{
    if (disposed_ || !active_) {
        co_return;
    }
    SetReplayGainBoostRequest request;
    request.currentDb = currentDb;
    for (const auto& [source, db] : dbBySource) {
        // Entries are keyed by URI, so sources that share a URI end up as one entry.
        request.byUri[source->toMessage().uri] = db;
    }
    for (const auto& [source, ms] : durationMsBySource) {
        request.durationMsByUri[source->toMessage().uri] = ms;
    }
    AudioPlayerPlatform* p = co_await platform();
    // An equal request to the same platform is skipped, except when it has no levels by URI; that
    // one is sent again.
    if (!request.byUri.empty() && p == lastBoostPlatform_ && lastBoostRequest_ && request == *lastBoostRequest_) {
        co_return;
    }
    // The player can be destroyed during the await, hence the guarded pointer. Platform and
    // request are remembered only after success, so one that failed is sent again.
    const QPointer<AudioPlayerPlatform> target(p);
    co_await p->setReplayGainBoost(request);
    lastBoostPlatform_ = target;
    lastBoostRequest_ = request;
}

QCoro::Task<void> AudioPlayer::setReplayGainLevels(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource, bool live)
{
    if (disposed_ || !active_) {
        co_return;
    }
    SetReplayGainLevelsRequest request;
    request.live = live;
    for (const auto& [source, db] : dbBySource) {
        const AudioSourceMessage m = source->toMessage();
        request.byId[m.id] = db;
        // Streams are listed by id alone, other sources by id and URI.
        if (!source->isStream()) {
            request.byUri[m.uri] = db;
        }
    }
    AudioPlayerPlatform* p = co_await platform();
    // A live request goes out even when it repeats the last one; other repeats to the same
    // platform are dropped.
    if (!live && p == lastLevelsPlatform_ && lastLevelsRequest_ && request == *lastLevelsRequest_) {
        co_return;
    }
    const QPointer<AudioPlayerPlatform> target(p);
    co_await p->setReplayGainLevels(request);
    lastLevelsPlatform_ = target;
    lastLevelsRequest_ = request;
}

QCoro::Task<void> AudioPlayer::dispose()
{
    auto body1 = [this]() -> QCoro::Task<void> {
        if (disposed_) {
            co_return;
        }
        // The stop has to come before disposed_ is set, because stopLocked() and
        // setPlatformActive() return at once on a disposed deck.
        co_await stopLocked(true);
        disposed_ = true;
        if (std::optional<PreparedPlatform> prepared = std::exchange(prepared_, std::nullopt)) {
            try {
                co_await releasePrepared(registry_, *prepared);
            } catch (...) {
            }
        }
        // A future still present here belongs to a native player that no switch has released, so
        // it is awaited and then disposed.
        if (nativePlatformFuture_) {
            auto future = *nativePlatformFuture_;
            nativePlatformFuture_.reset();
            AudioPlayerPlatform* native = nullptr;
            try {
                native = co_await future.wait();
            } catch (...) {
            }
            if (native) {
                co_await disposePlatform(native);
            }
        }
        if (idlePlatform_) {
            co_await idlePlatform_->dispose();
        }
        playlist_->children.clear();
        // The loop walks a copy, so a source that changes the register while it is being disposed
        // does not disturb it.
        const auto sources = registeredSources_;
        registeredSources_.clear();
        for (const auto& [id, source] : sources) {
            // A source that has since been attached to another deck is left to that deck.
            if (source->player == this) {
                source->disposeSource();
            }
        }
        co_await proxy_->stop();
        unsubscribe();
        // Set at the end, so the events of the steps above still reach the listeners.
        streamsEnded_ = true;
        emit disposed();
    };
    // Running under the platform lock makes the disposal wait for a switch in progress, and it is
    // why the stop above is told that the lock is held.
    co_await platformLock_.run(std::move(body1));
}

QCoro::Task<void> AudioPlayer::stopAndDisposePlayer(AudioPlayer* deck)
{
    QPointer<AudioPlayer> guard(deck);
    // Silence and pause are requested without waiting, so the sound can end before the slower
    // steps. Stop and dispose are then awaited for up to 4 s each, and failures do not keep the
    // second from following.
    ignoreFailure(deck->setVolume(0));
    ignoreFailure(deck->pause());
    try {
        co_await withTimeout(deck->stop(), std::chrono::seconds(4));
    } catch (...) {
    }
    // The deck can be destroyed during the first wait, so it is tested before it is used again.
    if (!guard) {
        co_return;
    }
    try {
        co_await withTimeout(deck->dispose(), std::chrono::seconds(4));
    } catch (...) {
    }
}

// ---- idle player ----

IdleAudioPlayer::IdleAudioPlayer(QString id, AudioPlayer* deck, std::optional<int> errorCode,
                                 std::optional<QString> errorMessage)
    : AudioPlayerPlatform(std::move(id))
    , sequence_(deck->sequence())
    , errorCode_(std::move(errorCode))
    , errorMessage_(std::move(errorMessage))
{
    // The idle player has no file to ask, so it follows the deck's sequence and takes durations
    // from the items there.
    sequenceSubscription_ = connect(deck, &AudioPlayer::sequenceStateChanged, this,
                                    [this](const SequenceState& s) { sequence_ = s.sequence; });
}

IdleAudioPlayer::~IdleAudioPlayer() = default;

OptMicros IdleAudioPlayer::durationAt(std::optional<int> index) const
{
    if (!index || *index < 0 || *index >= sequence_.size()) {
        return std::nullopt;
    }
    const auto& item = sequence_.at(*index);
    if (!item->duration) {
        return std::nullopt;
    }
    // Items other than streams report what remains after their offset, not below zero: 240 s with
    // an offset of 60 s gives 180 s. The deck adds the offset back when it handles the event.
    if (!item->isStream()) {
        return std::max(Micros(0), *item->duration - item->positionOffset);
    }
    return item->duration;
}

void IdleAudioPlayer::broadcast()
{
    PlaybackEventMessage m;
    m.processingState = ProcessingStateMessage::idle;
    m.updateTime = QDateTime::currentDateTime();
    m.updatePosition = position_;
    m.duration = durationAt(index_);
    m.currentIndex = index_;
    m.errorCode = errorCode_;
    m.errorMessage = errorMessage_;
    // Kept for subscribeToEvents(), which replays it to a deck that connects after the signal was
    // sent.
    latest_ = m;
    emit playbackEvent(m);
}

QCoro::Task<LoadResponse> IdleAudioPlayer::load(LoadRequest request)
{
    // Without an initial index or position the load starts at item 0 and time zero.
    index_ = request.initialIndex.value_or(0);
    position_ = request.initialPosition.value_or(Micros(0));
    errorCode_.reset();
    errorMessage_.reset();
    broadcast();
    co_return LoadResponse{durationAt(index_)};
}

QCoro::Task<void> IdleAudioPlayer::seek(SeekRequest request)
{
    position_ = request.position;
    if (request.index) {
        index_ = request.index;
    }
    errorCode_.reset();
    errorMessage_.reset();
    broadcast();
    co_return;
}

QCoro::Task<void> IdleAudioPlayer::dispose()
{
    disconnect(sequenceSubscription_);
    co_return;
}

QCoro::Task<void> IdleAudioPlayer::concatenatingInsertAll(ConcatenatingInsertAllRequest request)
{
    if (!request.id.isEmpty()) {
        co_return;
    }
    const int p = request.index;
    const int n = int(request.children.size());
    // An insertion at or before the current item moves the index along with it: index 3 becomes 5
    // when two items go in at 1. Without an index, the first items inserted select item 0.
    if (index_ && *index_ >= p) {
        index_ = *index_ + n;
        broadcast();
    } else if (!index_ && n > 0) {
        index_ = 0;
        broadcast();
    }
}

QCoro::Task<void> IdleAudioPlayer::concatenatingRemoveRange(ConcatenatingRemoveRangeRequest request)
{
    if (!request.id.isEmpty()) {
        co_return;
    }
    if (index_ && *index_ >= request.startIndex) {
        // The end of the range is exclusive. With items 1 and 2 removed, index 5 becomes 3, and
        // index 2, itself removed, becomes 1. The result is held to the last place in the
        // request's shuffle order, and an empty order leaves no index.
        int i = *index_ < request.endIndex ? request.startIndex : *index_ - (request.endIndex - request.startIndex);
        i = std::min(i, int(request.shuffleOrder.size()) - 1);
        index_ = i < 0 ? std::nullopt : std::optional<int>(i);
        broadcast();
    }
}

QCoro::Task<void> IdleAudioPlayer::concatenatingMove(ConcatenatingMoveRequest request)
{
    if (!request.id.isEmpty() || !index_) {
        co_return;
    }
    const int f = request.currentIndex;
    const int t = request.newIndex;
    if (f == t) {
        co_return;
    }
    const int i = *index_;
    // Keeps the index on the same item. Moving item 1 to place 3 turns index 1 into 3, 2 into 1
    // and 3 into 2; moving 3 to 1 raises indices 1 and 2 by one. An index outside the moved span
    // stays, and nothing is sent.
    if (i == f) {
        index_ = t;
    } else if (f < i && i <= t) {
        index_ = i - 1;
    } else if (t <= i && i < f) {
        index_ = i + 1;
    } else {
        co_return;
    }
    broadcast();
}

} // namespace tarlo
