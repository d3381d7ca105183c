// Play reporting (now playing, the play history and scrobbles), the
// ReplayGain levels and the equalizer.
#include "features/player/data/tarlo_audio_handler_support.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/history_dao.h"
#include "features/player/data/scrobble_service.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tarlo {

namespace {

QString text(const char* s) { return QString::fromUtf8(s); }

qint64 microsecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<QString> tagSongId(const std::shared_ptr<IndexedAudioSource>& source)
{
    if (!source || !source->tag.canConvert<PlaybackQueueItem>()) {
        return std::nullopt;
    }
    return source->tag.value<PlaybackQueueItem>().id;
}

std::optional<double> realExtra(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok) {
        return std::nullopt;
    }
    return d;
}

ReplayGainTags tagsOf(const PlaybackQueueItem& item)
{
    return {realExtra(item, "replayGainTrackGain"), realExtra(item, "replayGainAlbumGain"),
            realExtra(item, "replayGainTrackPeak"), realExtra(item, "replayGainAlbumPeak")};
}

} // namespace

PlayReporting::PlayReporting(Deps deps)
    : deps_(std::move(deps))
{
}

void PlayReporting::startScrobbleFlushAtStartup()
{
    if (!deps_.scrobbleService) {
        return;
    }
    auto flush = [](ScrobbleService* service) -> QCoro::Task<void> {
        try {
            co_await service->flushDue();
        } catch (...) {
            AppLogger::warning(
                playbackWarning(QStringLiteral("Scrobble flush failed during startup: "), std::current_exception()));
        }
    };
    launchDetached(flush(deps_.scrobbleService), QStringLiteral("Scrobble flush during startup"));
}

void PlayReporting::setCurrentIndex(const std::optional<PlaybackQueueItem>& item, std::optional<int> currentIndex)
{
    if (const auto pending = deps_.prematureEndSongId()) {
        if (item && item->id == *pending) {
            currentPlay_.item = item;
            currentPlay_.index = currentIndex;
        }
        return;
    }
    if (!item || item->id.isEmpty()) {
        currentPlay_ = CurrentPlay{};
        return;
    }
    const std::shared_ptr<IndexedAudioSource> source = deps_.mainDeckSourceAt(currentIndex);
    const std::shared_ptr<IndexedAudioSource> playedSource = currentPlay_.source.lock();
    // Queue items are values here: the deck source of the entry stands for
    // the object, and without one the item's value does.
    const bool sameEntry = source || playedSource ? source == playedSource : currentPlay_.item == item;
    if (item->id != currentPlay_.songId || (!sameEntry && currentIndex != currentPlay_.index)) {
        currentPlay_ = CurrentPlay{.item = item,
                                   .index = currentIndex,
                                   .songId = item->id,
                                   .sessionKey = scrobblePlayKey(item->id, microsecondsSinceEpoch()),
                                   .source = source};
        return;
    }
    currentPlay_.item = item;
    currentPlay_.index = currentIndex;
    if (source) {
        currentPlay_.source = source;
    }
}

void PlayReporting::checkScrobbleThreshold()
{
    PlaybackDeck* deck = deps_.isDisposed() ? nullptr : deps_.mainDeck();
    if (!deck || deps_.radioPlaying() || deps_.prematureEndSongId()) {
        return;
    }
    const auto [item, index] = deps_.currentEntry();
    const std::shared_ptr<IndexedAudioSource> deckSource = deps_.mainDeckSourceAt(deck->currentIndex());
    if (deps_.isLoading()) {
        if (deck->processingState() == ProcessingState::idle || !deckSource
            || tagSongId(deckSource) != (item ? std::optional<QString>(item->id) : std::nullopt)) {
            return;
        }
    }
    setCurrentIndex(item, index);
    if (!deck->playing() || currentPlay_.songId.isEmpty() || currentPlay_.sessionKey.isEmpty()) {
        return;
    }
    const QString songId = currentPlay_.songId;
    const QString sessionKey = currentPlay_.sessionKey;
    const std::optional<ScrobbleTrackPayload> payload = ScrobbleTrackPayload::fromQueueItem(currentPlay_.item);
    if (!currentPlay_.nowPlayingSent) {
        currentPlay_.nowPlayingSent = true;
        if (deps_.scrobbleService) {
            launchDetached(deps_.scrobbleService->queueNowPlaying(sessionKey, songId, payload),
                           QStringLiteral("Now-playing report"));
        }
        launchDetached(recordPlayHistory(songId), QStringLiteral("Play history"));
    }
    if (currentPlay_.submitted) {
        return;
    }
    const OptMicros duration = currentPlay_.item ? currentPlay_.item->duration : std::nullopt;
    if (deck->processingState() == ProcessingState::completed || meetsScrobbleThreshold(duration, deck->position())) {
        currentPlay_.submitted = true;
        if (deps_.scrobbleService) {
            launchDetached(deps_.scrobbleService->queueSubmission(sessionKey, songId, payload),
                           QStringLiteral("Scrobble submission"));
        }
    }
}

QCoro::Task<void> PlayReporting::recordPlayHistory(QString songId)
{
    if (!deps_.historyDao) {
        co_return;
    }
    try {
        co_await deps_.historyDao->recordPlay(songId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to record play history"), errorText(std::current_exception()));
    }
}

// ---------------------------------------------------------------- ReplayGain levels

PlaybackReplayGain::PlaybackReplayGain(Deps deps)
    : deps_(std::move(deps))
{
}

std::optional<QString> PlaybackReplayGain::albumIdOf(const PlaybackQueueItem& item)
{
    const QVariant v = item.extras.value(QString::fromUtf8("albumId"));
    if (!v.isValid() || v.toString().isEmpty()) {
        return std::nullopt;
    }
    return v.toString();
}

QList<std::optional<QString>> PlaybackReplayGain::albumIdsOf(const QList<SongsTableData>& rows)
{
    QList<std::optional<QString>> albums;
    albums.reserve(rows.size());
    for (const auto& row : rows) {
        albums.append(row.albumId && !row.albumId->isEmpty() ? row.albumId : std::nullopt);
    }
    return albums;
}

std::optional<SmartAlbumContext> PlaybackReplayGain::sourceAlbumContext(const std::shared_ptr<IndexedAudioSource>& source)
{
    std::erase_if(sourceContexts_, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& [weak, context] : sourceContexts_) {
        if (weak.lock() == source) {
            return context;
        }
    }
    return std::nullopt;
}

SmartAlbumContext PlaybackReplayGain::smartAlbumContext(const PlaybackQueueItem& item, bool freeze,
                                                      const std::shared_ptr<IndexedAudioSource>& heard,
                                                      const std::optional<ReplayGainPlayOrder>& playOrder,
                                                      const std::shared_ptr<IndexedAudioSource>& source)
{
    if (!playOrder) {
        const auto frozen = smartContexts_.constFind(item.id);
        if (frozen != smartContexts_.constEnd()) {
            return *frozen;
        }
    }
    const RevisionedList<PlaybackQueueItem>& windowItems = deps_.windowItems();
    const int n = playOrder ? int(playOrder->albumIds.size()) : windowItems.size();
    int i = -1;
    if (playOrder) {
        i = playOrder->index;
    } else {
        const auto [current, currentIndex] = deps_.currentEntry();
        const std::optional<int> targetIndex = deps_.crossfadeTargetIndex();
        if (targetIndex && *targetIndex >= 0 && *targetIndex < windowItems.size()
            && windowItems[*targetIndex].id == item.id) {
            i = *targetIndex;
        } else if (current && current->id == item.id && currentIndex) {
            i = *currentIndex;
        } else {
            for (int k = 0; k < windowItems.size(); ++k) {
                if (windowItems[k].id == item.id) {
                    i = k;
                    break;
                }
            }
        }
    }
    const bool wrap = n >= 2 && deps_.wrapsAround();
    auto albumAt = [&](int k) -> std::optional<QString> {
        if (k < 0 || k >= n) {
            return std::nullopt;
        }
        if (playOrder) {
            return playOrder->albumIds[k];
        }
        return albumIdOf(windowItems[k]);
    };
    SmartAlbumContext context;
    if (i >= 0) {
        context.prev = albumAt(wrap && i == 0 ? n - 1 : i - 1);
        context.next = albumAt(wrap && i + 1 == n ? 0 : i + 1);
    }
    if (deps_.mpvBackend && heard) {
        if (const auto heardContext = sourceAlbumContext(heard)) {
            context = *heardContext;
        }
    }
    if (source) {
        std::erase_if(sourceContexts_, [&](const auto& entry) {
            return entry.first.expired() || entry.first.lock() == source;
        });
        sourceContexts_.emplace_back(source, context);
    }
    // A decision made while the queue is still filling must not freeze its
    // neighbours: they are looked at again once the queue is complete.
    if (freeze && !playOrder && i >= 0 && deps_.queueSettled()) {
        smartContexts_.insert(item.id, context);
    }
    return context;
}

std::optional<ReplayGainDecision> PlaybackReplayGain::decide(
    const PlaybackQueueItem& item, bool freeze, const std::shared_ptr<IndexedAudioSource>& heard,
    const std::optional<ReplayGainPlayOrder>& playOrder, const std::shared_ptr<IndexedAudioSource>& source)
{
    // A station's stream has no tags to level by.
    if (deps_.radioStationSet()) {
        return std::nullopt;
    }
    const ReplayGainSettings rg = deps_.settings();
    ReplayGainMode resolved = rg.mode;
    if (rg.mode == ReplayGainMode::smart) {
        const SmartAlbumContext context = smartAlbumContext(item, freeze, heard, playOrder, source);
        const auto album = albumIdOf(item);
        resolved = album && (context.next == album || context.prev == album) ? ReplayGainMode::album
                                                                             : ReplayGainMode::track;
    }
    return tarlo::decideReplayGain(rg, resolved, tagsOf(item), deps_.limiterSupported(), deps_.mpvBackend);
}

void PlaybackReplayGain::attachLevel(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source,
                                   const std::optional<ReplayGainPlayOrder>& playOrder, bool record)
{
    if (!deps_.mpvBackend || !source) {
        return;
    }
    const auto decision =
        decide(item, false, {}, playOrder, playOrder || record ? source : std::shared_ptr<IndexedAudioSource>());
    if (!decision && deps_.radioStationSet()) {
        source->replayGainDb.reset();
        return;
    }
    source->replayGainDb = decision ? decision->effectiveDb() : 0.0;
}

void PlaybackReplayGain::attachInsertedLevels(const QList<PreparedQueueItem>& items, int at)
{
    if (!deps_.mpvBackend || items.isEmpty()) {
        return;
    }
    // A source prepared alone was judged without neighbours; the deck may
    // open it before the next resend of the levels.
    const RevisionedList<PlaybackQueueItem>& windowItems = deps_.windowItems();
    const int split = std::clamp(at, 0, int(windowItems.size()));
    QList<std::optional<QString>> albums;
    albums.reserve(windowItems.size() + items.size());
    for (int k = 0; k < split; ++k) {
        albums.append(albumIdOf(windowItems[k]));
    }
    for (const auto& item : items) {
        albums.append(albumIdOf(item.item));
    }
    for (int k = split; k < windowItems.size(); ++k) {
        albums.append(albumIdOf(windowItems[k]));
    }
    for (int k = 0; k < items.size(); ++k) {
        attachLevel(items[k].item, items[k].audioSource, ReplayGainPlayOrder{albums, split + k});
    }
}

void PlaybackReplayGain::stampStart(const PreparedQueueItem& prepared, const QList<SongsTableData>& rows, int index)
{
    if (!deps_.mpvBackend || index < 0 || index >= rows.size()) {
        return;
    }
    attachLevel(prepared.item, prepared.audioSource, ReplayGainPlayOrder{albumIdsOf(rows), index});
}

void PlaybackReplayGain::keepSmartAlbumContextsOf(const std::optional<QString>& current,
                                                const std::optional<QString>& crossfadeTarget)
{
    for (auto it = smartContexts_.begin(); it != smartContexts_.end();) {
        if ((current && it.key() == *current) || (crossfadeTarget && it.key() == *crossfadeTarget)) {
            ++it;
        } else {
            it = smartContexts_.erase(it);
        }
    }
}

void PlaybackReplayGain::noteMode(ReplayGainMode mode)
{
    if (lastMode_ != mode) {
        lastMode_ = mode;
        smartContexts_.clear();
    }
}

// ---------------------------------------------------------------- equalizer

PlaybackEqualizer::PlaybackEqualizer(Deps deps)
    : deps_(std::move(deps))
{
}

void PlaybackEqualizer::startWith(const EqConfiguration& configuration)
{
    configuration_ = configuration;
    state_.configuration = configuration_;
}

EqCapabilities PlaybackEqualizer::capabilities() const
{
    const bool stillRegistered = builtWithPlatform_
        ? builtOnPlatform_ && builtOnPlatform_.data() == AudioPlatform::instance()
        : AudioPlatform::instance() == nullptr;
    if (deps_.mpvBackend && stillRegistered) {
        return {true, std::nullopt};
    }
    return {false, text("Equalizer is unavailable with the current audio engine.")};
}

void PlaybackEqualizer::publishState(EqApplicationState state)
{
    state_ = std::move(state);
    if (!deps_.isDisposed()) {
        deps_.stateChanged(state_);
    }
}

void PlaybackEqualizer::applyState(const EqualizerStateMessage& answer)
{
    EqApplicationState state;
    state.configuration = configuration_.withEnabled(answer.enabled);
    if (answer.sampleRate) {
        state.sampleRate = int(*answer.sampleRate);
    }
    if (answer.responseSampleRate) {
        state.responseSampleRate = int(*answer.responseSampleRate);
    } else {
        state.responseSampleRate = state.sampleRate;
    }
    state.headroomDb = answer.headroomDb;
    state.reason = answer.reason;
    state.pending = answer.pending;
    publishState(state);
}

QCoro::Task<void> PlaybackEqualizer::apply(EqConfiguration configuration)
{
    co_await deps_.awaitReady();
    auto application = [this, configuration] { return run(configuration); };
    co_await chain_.run(application);
}

QCoro::Task<void> PlaybackEqualizer::applyBeforeReady(EqConfiguration configuration)
{
    auto application = [this, configuration] { return run(configuration); };
    co_await chain_.run(application);
}

QCoro::Task<void> PlaybackEqualizer::run(EqConfiguration configuration)
{
    if (!configuration.isValid() || !capabilities().supported) {
        throw std::invalid_argument("Unsupported equalizer configuration");
    }
    const QPointer<PlaybackEqualizer> self(this);
    const EqConfiguration previous = configuration_;
    auto answer = std::make_shared<std::optional<EqualizerStateMessage>>();
    const EqualizerConfigurationMessage message = configuration.toMessage();
    std::exception_ptr failure;
    try {
        DeckStep step = [this, message, answer](PlaybackDeck* deck, bool main) -> QCoro::Task<void> {
            const QString label = main ? text("equalizer") : text("equalizer inactive");
            const auto state =
                co_await deps_.deckEqualizerCall(deck, [&] { return deck->setEqualizer(message); }, label);
            if (main) {
                *answer = state;
            }
        };
        co_await deps_.forEachDeckUntilStable(std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        configuration_ = configuration;
        applyState(answer->value_or(EqualizerStateMessage{}));
        co_return;
    }
    try {
        PlaybackDeck* main = deps_.mainDeck();
        co_await deps_.deckEqualizerCall(main, [&] { return main->setEqualizer(previous.toMessage()); },
                                         text("equalizer rollback"));
        if (PlaybackDeck* second = self ? deps_.secondDeck() : nullptr) {
            co_await deps_.deckEqualizerCall(second, [&] { return second->setEqualizer(previous.toMessage()); },
                                             text("equalizer rollback inactive"));
        }
    } catch (...) {
        AppLogger::warning(playbackWarning(text("EQ rollback failed: "), std::current_exception()));
        if (self) {
            EqApplicationState off;
            off.configuration = configuration_.withEnabled(false);
            off.reason = text("EQ could not be restored after an audio-engine error. Review playback settings.");
            publishState(off);
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> PlaybackEqualizer::refreshState()
{
    if (!capabilities().supported) {
        co_return;
    }
    const QPointer<PlaybackEqualizer> self(this);
    auto turn = [] () -> QCoro::Task<void> { co_return; };
    co_await chain_.run(turn);
    if (!self) {
        co_return;
    }
    PlaybackDeck* main = deps_.mainDeck();
    const auto state =
        co_await deps_.deckEqualizerCall(main, [&] { return main->equalizerState(); }, text("equalizer state"));
    if (!self) {
        co_return;
    }
    applyState(state);
}

void PlaybackEqualizer::refreshOnDeckEvent(PlaybackDeck* deck)
{
    if (!capabilities().supported || deck->processingState() != ProcessingState::ready) {
        return;
    }
    const QPointer<PlaybackEqualizer> self(this);
    launchDetached(
        [](QPointer<PlaybackEqualizer> equalizer) -> QCoro::Task<void> {
            try {
                co_await equalizer->refreshState();
            } catch (...) {
                AppLogger::warning(playbackWarning(text("EQ status refresh failed: "), std::current_exception()));
            }
        }(self),
        text("EQ status refresh"));
}

void PlaybackEqualizer::verifyPending(PlaybackDeck* deck)
{
    if (!capabilities().supported || !state_.pending || !deck->playing() || refreshInFlight_) {
        return;
    }
    refreshInFlight_ = true;
    const QPointer<PlaybackEqualizer> self(this);
    launchDetached(
        [](QPointer<PlaybackEqualizer> equalizer) -> QCoro::Task<void> {
            bool failed = false;
            try {
                co_await equalizer->refreshState();
            } catch (...) {
                failed = true;
            }
            if (!equalizer) {
                co_return;
            }
            if (failed) {
                EqApplicationState off;
                off.configuration = equalizer->configuration_.withEnabled(false);
                off.reason = text("EQ status could not be verified. Review playback settings.");
                equalizer->publishState(off);
            }
            equalizer->refreshInFlight_ = false;
        }(self),
        text("EQ pending verification"));
}

} // namespace tarlo
