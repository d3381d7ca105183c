#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/tarlo_audio_handler_crossfade.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"

#include <cmath>

namespace tarlo {

using namespace std::chrono_literals;

namespace {
constexpr auto kFadeTick = 50ms;
constexpr auto kPrepareLimit = 12s;
constexpr auto kDeckWriteLimit = 4s;

std::optional<QString> extraText(const std::optional<PlaybackQueueItem>& item, const char* key)
{
    if (!item) {
        return std::nullopt;
    }
    const QVariant v = item->extras.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    return v.toString();
}

QString idOfSource(const std::shared_ptr<IndexedAudioSource>& source)
{
    return source && source->tag.canConvert<PlaybackQueueItem>() ? source->tag.value<PlaybackQueueItem>().id
                                                                 : QString();
}
} // namespace

// ---------------------------------------------------------------- the crossfade's state

PlaybackCrossfade::PlaybackCrossfade(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackCrossfade::~PlaybackCrossfade() = default;

void PlaybackCrossfade::applySettings(bool effectiveGapless, bool enabled, int seconds, QString type)
{
    effectiveGapless_ = effectiveGapless;
    enabled_ = enabled;
    seconds_ = seconds;
    type_ = std::move(type);
}

bool PlaybackCrossfade::stepWanted(int transitionId, int target) const
{
    return state_.active && state_.counter == transitionId && state_.targetIndex == target;
}

void PlaybackCrossfade::begin(int target, bool singleItem)
{
    state_.refusalReason.reset();
    state_.singleItem = singleItem;
    state_.active = true;
    state_.finalizing = false;
    state_.handOver = false;
    state_.effectiveFadeMs = 0;
    state_.targetIndex = target;
}

int PlaybackCrossfade::noteStart(PlaybackDeck* startDeck, std::optional<PlaybackQueueItem> startItem,
                                 std::optional<int> startIndex)
{
    state_.startDeck = startDeck;
    state_.startItem = std::move(startItem);
    state_.startIndex = startIndex;
    const int t = ++state_.counter;
    state_.runningId = t;
    state_.prewarmLatencyMs.reset();
    state_.fadeStartMs.reset();
    return t;
}

void PlaybackCrossfade::startFadeClock(qint64 effectiveMs)
{
    state_.effectiveFadeMs = effectiveMs;
    state_.fadeStartMs = deps_.clock->nowMs();
}

std::optional<qint64> PlaybackCrossfade::fadeElapsedMs() const
{
    if (!state_.fadeStartMs) {
        return std::nullopt;
    }
    return deps_.clock->nowMs() - *state_.fadeStartMs;
}

void PlaybackCrossfade::stop()
{
    ++state_.counter;
    state_.active = false;
    state_.finalizing = false;
}

void PlaybackCrossfade::clearTransition()
{
    state_.targetIndex.reset();
    state_.runningId.reset();
    state_.prewarmLatencyMs.reset();
    state_.fadeStartMs.reset();
}

int PlaybackCrossfade::beginFinalize()
{
    state_.finalizing = true;
    cancelTimers();
    return ++state_.counter;
}

void PlaybackCrossfade::finish()
{
    state_.active = false;
    state_.finalizing = false;
    state_.handOver = false;
    clearTransition();
}

void PlaybackCrossfade::refuseStart()
{
    if (state_.startIndex && state_.startItem) {
        state_.refusal = qMakePair(*state_.startIndex, state_.startItem->id);
    }
}

void PlaybackCrossfade::clearRefusal()
{
    state_.refusal.reset();
    state_.refusalReason.reset();
}

void PlaybackCrossfade::startFade(CrossfadeFade fade, std::function<void()> tick)
{
    fade_ = std::move(fade);
    if (!fadeTimer_) {
        fadeTimer_ = deps_.clock->createTimer();
    }
    fadeTimer_->cancel();
    fadeTimer_->start(kFadeTick, std::move(tick));
}

void PlaybackCrossfade::rearmFade(std::function<void()> tick)
{
    fadeTimer_->start(kFadeTick, std::move(tick));
}

void PlaybackCrossfade::releaseFade(int transitionId)
{
    if (fade_ && fade_->transitionId == transitionId) {
        fade_->busy = false;
    }
}

void PlaybackCrossfade::dropFade(int transitionId)
{
    if (fade_ && fade_->transitionId == transitionId) {
        fadeTimer_->cancel();
        fade_.reset();
    }
}

void PlaybackCrossfade::cancelFadeTimer()
{
    fadeTimer_->cancel();
}

bool PlaybackCrossfade::timersActive() const
{
    return (fadeTimer_ && fadeTimer_->isActive()) || (finalizeTimer_ && finalizeTimer_->isActive());
}

void PlaybackCrossfade::cancelTimers()
{
    if (fadeTimer_) {
        fadeTimer_->cancel();
    }
    if (finalizeTimer_) {
        finalizeTimer_->cancel();
    }
    fade_.reset();
}

void PlaybackCrossfade::armFinalizeTimeout(std::chrono::milliseconds limit, std::function<void()> expired)
{
    if (!finalizeTimer_) {
        finalizeTimer_ = deps_.clock->createTimer();
    }
    finalizeTimer_->start(limit, std::move(expired));
}

void PlaybackCrossfade::forgetFinalize(const Completer<Unit>& run)
{
    if (finalizeInFlight_ == run) {
        finalizeInFlight_.reset();
    }
}

void PlaybackCrossfade::recordMetric(CrossfadeMetricPhase phase, std::optional<int> target,
                                     std::optional<int> transitionId, CrossfadeMetricDetails details)
{
    CrossfadeTransitionMetric m;
    m.transitionId = transitionId.value_or(currentId());
    m.targetIndex = target;
    m.phase = phase;
    const auto item = deps_.windowItemAt(target);
    m.sourceKind = extraText(item, "sourceKind");
    m.format = extraText(item, "resolvedFormat");
    if (const auto rate = extraText(item, "resolvedSampleRate")) {
        m.sampleRate = rate->toInt();
    }
    m.prewarmLatencyMs = state_.prewarmLatencyMs;
    m.fadeDurationMs = qint64(std::max(deps_.fadeSeconds(), 0)) * 1000;
    m.fadeElapsedMs = details.fadeElapsedMs;
    m.swapLatencyMs = details.swapLatencyMs;
    m.fallbackReason = details.fallbackReason;
    m.canceledReason = details.canceledReason;
    state_.phases[crossfadeMetricPhaseName(phase)] += 1;
    AppLogger::debug(QString::fromUtf8("Cross-fade metric: ") + m.describe());
    metrics_.append(m);
    while (metrics_.size() > kKeptMetrics) {
        metrics_.removeFirst();
    }
}

// ---------------------------------------------------------------- the engine's crossfade

PlaybackRuntimeSettings TarloAudioHandler::runtimeSettings() const
{
    return inputs_.readRuntimeSettings();
}

std::optional<int> TarloAudioHandler::deckNextIndex(const PlaybackDeck& deck) const
{
    const auto current = deck.currentIndex();
    if (!current || deck.sequence().isEmpty()) {
        return std::nullopt;
    }
    if (deck.loopMode() == LoopMode::one) {
        return current;
    }
    const QList<int> order = deck.effectiveIndices();
    const int at = int(order.indexOf(*current));
    if (at < 0) {
        return std::nullopt;
    }
    if (at + 1 < order.size()) {
        return order.at(at + 1);
    }
    if (deck.loopMode() == LoopMode::all) {
        return order.first();
    }
    return std::nullopt;
}

bool TarloAudioHandler::isRepeatOneCrossfade() const
{
    return crossfade_.active() && transport_.loopMode() == LoopMode::one && player_ && crossfade_.targetIndex()
        && player_->currentIndex() == crossfade_.targetIndex();
}

bool TarloAudioHandler::crossfadeHandoffPending() const
{
    return crossfade_.active() && transport_.loopMode() != LoopMode::one && player_ && crossfade_.state().startDeck == player_.get()
        && crossfade_.targetIndex() && player_->currentIndex() == crossfade_.targetIndex();
}

bool TarloAudioHandler::incomingDeckHoldsTarget(const PlaybackDeck& deck, int target) const
{
    if (!crossfade_.state().singleItem) {
        return playerMatchesQueue(deck);
    }
    const auto sequence = deck.sequence();
    const auto item = queue_.itemAt(target);
    return item && sequence.size() == 1 && canonicalSongId(idOfSource(sequence.first())) == canonicalSongId(item->id);
}

// ---------------------------------------------------------------- trigger

void TarloAudioHandler::checkCrossfadeTrigger(Micros)
{
    if (disposed_ || !player_) {
        return;
    }
    const auto settings = runtimeSettings();
    if (!settings.crossfadeEnabled || crossfade_.active() || !secondDeck_ || radio_.station()) {
        return;
    }
    if (!player_->playing() || loading_.isLoading() || seek_.pendingSeek() || loading_.pendingIds()) {
        return;
    }
    const auto entry = currentEntry();
    if (crossfade_.state().refusalReason == QLatin1String("cellular") && !settings.onCellular) {
        crossfade_.clearRefusal();
    }
    if (crossfade_.state().refusal && entry.index && entry.item
        && *crossfade_.state().refusal == qMakePair(*entry.index, entry.item->id)) {
        return;
    }
    const Micros d = durationOf(entry.item);
    if (d <= Micros(0)) {
        return;
    }
    const Micros f = std::chrono::seconds(std::max(settings.crossfadeDurationSeconds, 0));
    if (d < 2 * f) {
        return;
    }
    const Micros r = d - player_->position();
    if (r > f + Micros(1'800'000)) {
        return;
    }
    const Micros delay = r > f ? r - f : Micros(0);
    const bool normal = settings.crossfadeType == QLatin1String("normal");
    if (player_->loopMode() == LoopMode::one && !normal) {
        return;
    }
    const auto next = deckNextIndex(*player_);
    if (!next) {
        const auto logical = currentLogicalIndex();
        const int length = queue_.length();
        if (transport_.shuffleEnabled() && transport_.loopMode() == LoopMode::all && length > 1 && logical && *logical == length - 1
            && length <= window_.windowingThreshold && normal && !transport_.nextPass()) {
            launchDetached(startNextShufflePass(true, true, delay), QString::fromUtf8("Cross-fade into the next pass"));
        }
        return;
    }
    if (positionOffsetOf(queue_.itemAt(next)) > Micros(0)) {
        return;
    }
    if (settings.crossfadeType == QLatin1String("smart")) {
        const auto here = extraText(queue_.itemAt(player_->currentIndex()), "albumId");
        const auto there = extraText(queue_.itemAt(next), "albumId");
        if (here && there && !here->isEmpty() && *here == *there) {
            return;
        }
    }
    launchDetached(startCrossfade(*next, delay), QString::fromUtf8("Cross-fade start"));
}

// ---------------------------------------------------------------- start

QCoro::Task<void> TarloAudioHandler::withinCrossfadeLimit(std::function<QCoro::Task<void>()> task,
                                                          std::chrono::milliseconds limit, QString label,
                                                          PlaybackDeck* deck)
{
    co_await decks_.heldCall(deck, std::move(task), std::move(label), limit);
}

QCoro::Task<void> TarloAudioHandler::startCrossfade(int target, Micros delay, bool startsNextPass)
{
    if (crossfade_.active() || !secondDeck_ || disposed_) {
        co_return;
    }
    const auto settings = runtimeSettings();
    const qint64 fadeMs = qint64(std::max(settings.crossfadeDurationSeconds, 0)) * 1000;
    crossfade_.begin(target, !!settings.onCellular);
    // Read once the transition counts as begun: a hand-off looks at it.
    const auto entry = currentEntry();
    const int t = crossfade_.noteStart(player_.get(), entry.item, entry.index);
    const Micros p0 = player_->position();
    auto clock = clock_;
    const qint64 started = clock->nowMs();
    AppLogger::debug(QString::fromUtf8("Cross-fade start: from=%1 to=%2 duration=%3s token=%4")
                         .arg(player_->currentIndex().value_or(-1))
                         .arg(target)
                         .arg(settings.crossfadeDurationSeconds)
                         .arg(t));
    PlaybackDeck* deck = secondDeck_.get();
    const QPointer<PlaybackDeck> deckGuard(deck);
    const QPointer<TarloAudioHandler> self(this);
    auto wanted = [this, self, t, target] { return self && !disposed_ && crossfade_.stepWanted(t, target); };
    auto looped = [this, p0] { return isRepeatOneCrossfade() && player_->position() < p0; };
    std::exception_ptr failure;
    try {
        co_await withinCrossfadeLimit([&] { return prepareIncomingDeck(target, deck); }, kPrepareLimit,
                                      QString::fromUtf8("cross-fade deck prepare"), deck);
        if (!wanted()) {
            co_return;
        }
        crossfade_.notePrewarmLatency(clock->nowMs() - started);
        if (looped()) {
            cancelCrossfade();
            co_return;
        }
        qint64 waitMs = 0;
        if (isRepeatOneCrossfade() && delay > Micros(0)) {
            waitMs = (durationOf(currentEntry().item) - player_->position()).count() / 1000 - fadeMs;
        } else {
            waitMs = delay.count() / 1000 - (clock->nowMs() - started);
        }
        if (waitMs > 0) {
            AppLogger::debug(QString::fromUtf8("Cross-fade prewarm ready: delaying fade start by %1ms (target=%2 token=%3).")
                                 .arg(waitMs)
                                 .arg(target)
                                 .arg(t));
            co_await clock->sleep(std::chrono::milliseconds(waitMs));
            if (!wanted()) {
                co_return;
            }
            if (looped()) {
                cancelCrossfade();
                co_return;
            }
        }
        bool inStep = deckGuard && deck == secondDeck_.get() && incomingDeckHoldsTarget(*deck, target)
            && deck->currentIndex() == (crossfade_.state().singleItem ? 0 : target);
        if (!startsNextPass) {
            inStep = inStep && deckNextIndex(*player_) == target;
        } else {
            const auto logical = currentLogicalIndex();
            inStep = inStep && transport_.shuffleEnabled() && transport_.loopMode() == LoopMode::all && logical
                && *logical == queue_.length() - 1;
        }
        if (!inStep) {
            throw PlaybackEngineException(QString::fromUtf8("The queue changed before the cross-fade started."));
        }
        if (isRepeatOneCrossfade()) {
            // The swap ends this play: report it while it is still the current one.
            reporting_.checkScrobbleThreshold();
        }
        armCrossfadeTimeout(target, t);
        // Nothing waits for the play here; the finalize time-out covers a
        // deck that never starts. The deck stays busy until it answers.
        auto playing = share(deck->play());
        decks_.holdUntil(deck, playing);
        launchDetached(
            [](QPointer<TarloAudioHandler> self, Completer<Unit> playing, int t, int target) -> QCoro::Task<void> {
                std::exception_ptr error;
                try {
                    co_await playing.wait();
                } catch (...) {
                    error = std::current_exception();
                }
                if (error && self && self->crossfade_.stepWanted(t, target)) {
                    self->fallBackToGapless(CrossfadeMetricPhase::incomingPlayFailed, error);
                }
            }(self, playing, t, target),
            QString::fromUtf8("Cross-fade incoming play"));
        AppLogger::debug(QString::fromUtf8("Cross-fade secondary player started: target=%1 sourceKind=deckMirror token=%2")
                             .arg(target)
                             .arg(t));
        startFade(deck, target, t);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!wanted()) {
        co_return;
    }
    crossfade_.refuseStart();
    bool unavailableHere = false;
    bool timedOut = false;
    try {
        std::rethrow_exception(failure);
    } catch (const PlaybackSourceTemporarilyUnavailableException&) {
        unavailableHere = true;
    } catch (const PlaybackLoadTimeoutException&) {
        timedOut = true;
    } catch (const TimeoutException&) {
        timedOut = true;
    } catch (...) {
    }
    if (crossfade_.state().singleItem && unavailableHere) {
        crossfade_.setRefusalReason(QString::fromUtf8("cellular"));
        cancelCrossfade();
        co_return;
    }
    crossfade_.noteFailure(QString::fromUtf8("prewarm_failed:") + typeNameOf(failure));
    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade start failed. Degrading to gapless transition. "),
                                       failure));
    crossfade_.recordMetric(CrossfadeMetricPhase::prewarmFailed, target, t,
                          {.fallbackReason = QString::fromUtf8("prewarm_failed"), .canceledReason = typeNameOf(failure)});
    if (timedOut && deckGuard && deck == secondDeck_.get()) {
        // A deck that hung once is never reused.
        auto old = std::move(secondDeck_);
        if (runtimeSettings().crossfadeEnabled) {
            std::optional<EqualizerConfigurationMessage> equalizer;
            if (inputs_.mpvBackend) {
                equalizer = equalizer_.configuration().toMessage();
            }
            secondDeck_ = inputs_.deckFactory(equalizer);
        }
        decks_.stopAndDispose(std::move(old));
    }
    cancelCrossfade();
}

QCoro::Task<void> TarloAudioHandler::prepareIncomingDeck(int target, PlaybackDeck* deck)
{
    if (target < 0 || target >= queue_.window().size()) {
        throw PlaybackEngineException(QString::fromUtf8("Next index %1 is out of queue range.").arg(target));
    }
    const QPointer<TarloAudioHandler> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    auto check = [&] {
        if (!self || !guard || disposed_) {
            throw OperationCancelledException();
        }
    };
    if (crossfade_.state().singleItem) {
        QList<DeferredQueueEntry> wanted;
        wanted << queue_.entryForItem(queue_.window()[target]);
        const auto rows = co_await loadSongRows(wanted);
        check();
        if (rows.isEmpty() || !rows.first()) {
            throw PlaybackEngineException(QString::fromUtf8("Incoming song is missing."));
        }
        PlaybackResolveOptions options;
        options.allowStreaming = false;
        const ResolvedPlaybackSource source = co_await inputs_.sourceResolver->resolve(*rows.first(), options);
        check();
        const PlaybackQueueItem item = toQueueItem(*rows.first(), source);
        auto audio = toAudioSource(source, item);
        replayGain_.attachLevel(item, audio, std::nullopt, true);
        co_await deck->setAudioSources(IndexedSourceList() << audio, 0, std::nullopt, true);
        check();
    } else {
        co_await loadTargetOnInactiveDeck(deck, target);
        check();
    }
    try {
        co_await deck->pause();
    } catch (...) {
    }
    check();
    co_await setDeckVolume(deck, 0.0);
    check();
    // The decks never shuffle on their own (the engine reorders the queue).
    if (deck->loopMode() != player_->loopMode()) {
        co_await deck->setLoopMode(player_->loopMode());
        check();
    }
    // A deck made after the last speed change would start the next song at normal speed.
    co_await applyAdjustmentsToDeck(deck, published_.adjustments());
    check();
    co_await deck->seek(Micros(0), crossfade_.state().singleItem ? 0 : target);
    check();
    if (inputs_.mpvBackend) {
        std::exception_ptr boost;
        try {
            co_await sendDeckReplayGainLevels(deck, false);
        } catch (...) {
            boost = std::current_exception();
        }
        if (boost) {
            AppLogger::debug(QString::fromUtf8("Cross-fade deck boost could not be sent: ") + errorText(boost));
        }
    }
}

// ---------------------------------------------------------------- fade

void TarloAudioHandler::startFade(PlaybackDeck* deck, int target, int transitionId)
{
    const qint64 fadeMs = qint64(std::max(runtimeSettings().crossfadeDurationSeconds, 0)) * 1000;
    crossfade_.startFade(CrossfadeFade{QPointer<PlaybackDeck>(deck), target, transitionId, fadeMs, false},
                         [this] { fadeTick(); });
}

void TarloAudioHandler::fadeTick()
{
    if (!crossfade_.fade() || disposed_) {
        return;
    }
    crossfade_.rearmFade([this] { fadeTick(); });
    if (crossfade_.fade()->busy) {
        return;
    }
    crossfade_.markFadeBusy();
    launchDetached(fadeStep(*crossfade_.fade()), QString::fromUtf8("Cross-fade step"));
}

QCoro::Task<void> TarloAudioHandler::fadeStep(CrossfadeFade context)
{
    const QPointer<TarloAudioHandler> self(this);
    const int t = context.transitionId;
    const int target = context.target;
    auto wanted = [this, self, context] {
        return self && !disposed_ && crossfade_.stepWanted(context.transitionId, context.target) && context.deck
            && secondDeck_.get() == context.deck.data() && !crossfade_.state().finalizing;
    };
    auto release = [this, self, t] {
        if (self) {
            crossfade_.releaseFade(t);
        }
    };
    if (!wanted()) {
        if (self) {
            crossfade_.dropFade(t);
        }
        co_return;
    }
    PlaybackDeck* incoming = context.deck.data();
    if (!incoming->playing() || incoming->processingState() != ProcessingState::ready) {
        release();
        if (crossfade_.state().fadeStartMs) {
            fallBackToGapless(CrossfadeMetricPhase::incomingStalled,
                              std::make_exception_ptr(
                                  PlaybackEngineException(QString::fromUtf8("Incoming deck became unready."))));
        }
        co_return;
    }
    std::exception_ptr failure;
    try {
        if (!crossfade_.state().fadeStartMs) {
            const qint64 remaining = (durationOf(currentEntry().item) - player_->position()).count() / 1000;
            const qint64 effective = std::min(context.fadeMs, remaining - 100);
            qint64 incomingLength = 0;
            const auto item = queue_.itemAt(target);
            if (item && item->duration && *item->duration >= Micros(1000)) {
                incomingLength = item->duration->count() / 1000;
            } else if (incoming->duration() && *incoming->duration() > Micros(0)) {
                incomingLength = incoming->duration()->count() / 1000;
            }
            const qint64 incomingLeft = incomingLength - incoming->position().count() / 1000;
            const bool tooShort = incomingLength >= 1 && incomingLeft < effective + 100;
            if (effective < 500 || tooShort) {
                release();
                crossfadeTooLate(target, t);
                co_return;
            }
            crossfade_.startFadeClock(effective);
        }
        const qint64 elapsed = *crossfade_.fadeElapsedMs();
        const double p = std::clamp(double(elapsed) / double(std::max<qint64>(crossfade_.state().effectiveFadeMs, 1)), 0.0, 1.0);
        if (!player_->playing() && p < 1.0) {
            throw PlaybackEngineException(QString::fromUtf8("Outgoing deck stopped before the fade ended."));
        }
        co_await applyFadeVolume(incoming, queue_.itemAt(target), p, wanted);
        if (wanted()) {
            co_await applyFadeVolume(player_.get(), currentEntry().item, 1.0 - p, wanted);
        }
        if (wanted() && p >= 1.0) {
            crossfade_.cancelFadeTimer();
            AppLogger::debug(QString::fromUtf8("Cross-fade finalize: deck swap completion (current=%1 target=%2 token=%3).")
                                 .arg(player_->currentIndex().value_or(-1))
                                 .arg(target)
                                 .arg(t));
            release();
            if (wanted()) {
                co_await finalizeCrossfade();
            }
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    release();
    if (failure && wanted()) {
        fallBackToGapless(CrossfadeMetricPhase::fadeFailed, failure);
    }
}

QCoro::Task<void> TarloAudioHandler::applyFadeVolume(PlaybackDeck* deck, std::optional<PlaybackQueueItem> item,
                                                     double factor, std::function<bool()> wanted)
{
    const QPointer<TarloAudioHandler> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    auto level = [this, &item, factor] { return std::clamp(deckVolumeFor(item) * factor, 0.0, 1.0); };
    double written = level();
    co_await withinCrossfadeLimit([&] { return setDeckVolume(deck, written); }, kDeckWriteLimit, QString::fromUtf8("cross-fade volume"),
                                  deck);
    // The user may have moved the volume while the write ran.
    for (int round = 0; round < 4 && self && guard && wanted(); ++round) {
        const double again = level();
        if (std::abs(again - written) < 1e-9) {
            break;
        }
        written = again;
        co_await withinCrossfadeLimit([&] { return setDeckVolume(deck, written); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade volume"), deck);
    }
}

QCoro::Task<void> TarloAudioHandler::setDeckVolume(PlaybackDeck* deck, double volume)
{
    if (deck && deck == player_.get() && holdDeckOnLoadingSong()) {
        volume = 0.0;
    }
    if (!deck || std::abs(deck->volume() - volume) <= 0.01) {
        co_return;
    }
    co_await deck->setVolume(volume);
}

void TarloAudioHandler::armCrossfadeTimeout(int target, int transitionId)
{
    const qint64 limitMs = qint64(std::max(runtimeSettings().crossfadeDurationSeconds, 0)) * 1000 + 2000;
    crossfade_.armFinalizeTimeout(std::chrono::milliseconds(limitMs), [this, target, transitionId, limitMs] {
        if (disposed_ || !crossfade_.stepWanted(transitionId, target)) {
            return;
        }
        AppLogger::warning(QString::fromUtf8("Cross-fade fallback timed out waiting for finalize completion (target=%1 "
                                             "token=%2 timeout=%3ms). Degrading to gapless.")
                               .arg(target)
                               .arg(transitionId)
                               .arg(limitMs));
        crossfade_.noteFailure(QString::fromUtf8("finalize_timeout"));
        crossfade_.recordMetric(CrossfadeMetricPhase::timeout, target, transitionId,
                              {.fallbackReason = QString::fromUtf8("finalize_timeout")});
        cancelCrossfade();
    });
}

// ---------------------------------------------------------------- fallbacks and cancellation

void TarloAudioHandler::fallBackToGapless(CrossfadeMetricPhase fallback, std::exception_ptr error)
{
    const QString phase = crossfadeMetricPhaseName(fallback);
    crossfade_.noteFailure(phase + QLatin1Char(':') + typeNameOf(error));
    const auto entry = currentEntry();
    if (entry.index && entry.item) {
        crossfade_.refuse(*entry.index, entry.item->id);
    }
    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade %1; continuing gaplessly. ").arg(phase), error));
    crossfade_.recordMetric(fallback, crossfade_.targetIndex(), crossfade_.state().runningId, {.fallbackReason = phase});
    cancelCrossfade();
}

void TarloAudioHandler::crossfadeTooLate(int target, int transitionId)
{
    if (!isRepeatOneCrossfade()) {
        const auto entry = currentEntry();
        if (entry.index && entry.item) {
            crossfade_.refuse(*entry.index, entry.item->id);
        }
    }
    AppLogger::debug(QString::fromUtf8("Cross-fade too late for the remaining song; continuing gaplessly (target=%1 "
                                       "token=%2).")
                         .arg(target)
                         .arg(transitionId));
    crossfade_.recordMetric(CrossfadeMetricPhase::tooLate, target, transitionId,
                          {.fallbackReason = QString::fromUtf8("too_late")});
    cancelCrossfade();
}

void TarloAudioHandler::cancelCrossfade()
{
    if (!crossfade_.active() && !crossfade_.timersActive() && !crossfade_.targetIndex()) {
        return;
    }
    crossfade_.cancelTimers();
    const int id = crossfade_.currentId();
    const auto target = crossfade_.targetIndex();
    const std::optional<qint64> elapsed = crossfade_.fadeElapsedMs();
    crossfade_.stop();
    QMetaObject::invokeMethod(this, [this] { queue_.windowUpkeep(); }, Qt::QueuedConnection);
    crossfade_.recordMetric(CrossfadeMetricPhase::canceled, target, id,
                            {.fadeElapsedMs = elapsed, .canceledReason = QString::fromUtf8("explicit_cancel")});
    crossfade_.clearTransition();
    const QPointer<TarloAudioHandler> self(this);
    if (secondDeck_ && !disposed_) {
        launchDetached(
            [](QPointer<TarloAudioHandler> self, QPointer<PlaybackDeck> deck) -> QCoro::Task<void> {
                std::exception_ptr muteFailure;
                try {
                    if (!self) {
                        co_return;
                    }
                    co_await self->decks_.call(deck.data(), [&] { return deck->setVolume(0.0); }, QString::fromUtf8("cross-fade cancel mute"));
                } catch (...) {
                    muteFailure = std::current_exception();
                }
                if (muteFailure && self) {
                    self->crossfade_.noteFailure(QString::fromUtf8("cancel_volume_failed:") + typeNameOf(muteFailure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade cancel mute failed: "), muteFailure));
                }
                if (!deck || !self) {
                    co_return;
                }
                std::exception_ptr pauseFailure;
                try {
                    co_await self->decks_.call(deck.data(), [&] { return deck->pause(); }, QString::fromUtf8("cross-fade cancel pause"));
                } catch (...) {
                    pauseFailure = std::current_exception();
                }
                if (pauseFailure && self) {
                    self->crossfade_.noteFailure(QString::fromUtf8("cancel_pause_failed:") + typeNameOf(pauseFailure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade cancel pause failed: "), pauseFailure));
                }
            }(self, QPointer<PlaybackDeck>(secondDeck_.get())),
            QString::fromUtf8("Cross-fade cancel mute"));
    }
    if (!disposed_) {
        launchDetached(
            [](QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
                std::exception_ptr failure;
                try {
                    co_await self->applyDeckVolumes(self->deckVolumeFor(self->currentEntry().item));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && self) {
                    self->crossfade_.noteFailure(QString::fromUtf8("restore_volume_failed:") + typeNameOf(failure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade volume restore failed: "), failure));
                }
            }(self),
            QString::fromUtf8("Cross-fade volume restore"));
    }
    if (crossfade_.state().handOver) {
        crossfade_.setHandOver(false);
        if (!disposed_) {
            const auto entry = currentEntry();
            setMediaItem(entry.item);
            reporting_.setCurrentIndex(entry.item, entry.index);
            applyReplayGainDetached(QString::fromUtf8("crossfade canceled index"));
            publishSnapshot();
            persistence_.schedulePersistence(QString::fromUtf8("crossfade canceled index"));
            QMetaObject::invokeMethod(this, [this] { queue_.windowUpkeep(); }, Qt::QueuedConnection);
        }
    }
}

// ---------------------------------------------------------------- completion

void TarloAudioHandler::onCrossfadeDeckIndex()
{
    crossfade_.setHandOver(true);
    const QPointer<TarloAudioHandler> self(this);
    launchDetached(
        [](QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                PlaybackDeck* main = self->player_.get();
                co_await self->withinCrossfadeLimit([&] { return self->setDeckVolume(main, 0.0); }, kDeckWriteLimit,
                                                    QString::fromUtf8("cross-fade early hand-over mute"), main);
                if (PlaybackDeck* second = self ? self->secondDeck_.get() : nullptr) {
                    const double volume = self->deckVolumeFor(self->queue_.itemAt(self->crossfade_.targetIndex()));
                    co_await self->withinCrossfadeLimit([&] { return self->setDeckVolume(second, volume); }, kDeckWriteLimit,
                                                        QString::fromUtf8("cross-fade early hand-over volume"), second);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            if (failure) {
                AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade early volume write failed: "), failure));
            }
            co_await self->finalizeCrossfade();
        }(self),
        QString::fromUtf8("Cross-fade early hand-over"));
}

QCoro::Task<void> TarloAudioHandler::finalizeCrossfade()
{
    if (!crossfade_.finalizeInFlight()) {
        crossfade_.setFinalizeInFlight(share(completeCrossfade()));
        auto run = *crossfade_.finalizeInFlight();
        const QPointer<TarloAudioHandler> self(this);
        auto forget = [](Completer<Unit> run, QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
            try {
                co_await run.wait();
            } catch (...) {
            }
            if (self) {
                self->crossfade_.forgetFinalize(run);
            }
        };
        launchDetached(forget(run, self), QStringLiteral("Crossfade completion watch"));
    }
    auto run = *crossfade_.finalizeInFlight();
    co_await run.wait();
}

QCoro::Task<void> TarloAudioHandler::completeCrossfade()
{
    const QPointer<TarloAudioHandler> self(this);
    PlaybackDeck* incoming = secondDeck_.get();
    const auto target = crossfade_.targetIndex();
    const int transitionId = crossfade_.currentId();
    const std::optional<qint64> elapsed = crossfade_.fadeElapsedMs();
    const int u = crossfade_.beginFinalize();
    auto wanted = [this, self, u] { return self && !disposed_ && crossfade_.finalizeCurrent(u); };
    if (!incoming) {
        crossfade_.recordMetric(CrossfadeMetricPhase::missingIncomingPlayer, target, transitionId,
                              {.fadeElapsedMs = elapsed, .fallbackReason = QString::fromUtf8("incoming_absent")});
        AppLogger::debug(QString::fromUtf8("Cross-fade complete: degraded to gapless on main player (index=%1).")
                             .arg(player_->currentIndex().value_or(-1)));
        cancelCrossfade();
        launchDetached(applyReplayGain(true), QString::fromUtf8("ReplayGain after crossfade degraded"));
        co_return;
    }
    if (!incoming->playing() || incoming->processingState() != ProcessingState::ready) {
        fallBackToGapless(CrossfadeMetricPhase::incomingNotReady,
                          std::make_exception_ptr(PlaybackEngineException(QString::fromUtf8("Incoming deck did not start."))));
        co_return;
    }
    const QPointer<PlaybackDeck> incomingGuard(incoming);
    if (crossfade_.state().singleItem && target && incomingDeckHoldsTarget(*incoming, *target)) {
        std::exception_ptr handOff;
        try {
            co_await withinCrossfadeLimit([&] { return handOffQueueToIncomingDeck(incoming, *target, wanted); }, kPrepareLimit,
                                          QString::fromUtf8("cross-fade queue hand-off"), incoming);
        } catch (...) {
            handOff = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (handOff) {
            if (wanted()) {
                fallBackToGapless(CrossfadeMetricPhase::handoffQueueFailed, handOff);
            }
            co_return;
        }
    }
    if (!wanted() || !incomingGuard || incoming != secondDeck_.get()) {
        co_return;
    }
    if (!playerMatchesQueue(*incoming)) {
        AppLogger::warning(QString::fromUtf8("Cross-fade deck no longer matches the queue (target=%1); keeping the "
                                             "active player.")
                               .arg(target.value_or(-1)));
        crossfade_.recordMetric(CrossfadeMetricPhase::deckMismatch, target, transitionId,
                              {.fadeElapsedMs = elapsed, .fallbackReason = QString::fromUtf8("deck_mismatch")});
        cancelCrossfade();
        launchDetached(applyReplayGain(true), QString::fromUtf8("ReplayGain after crossfade deck mismatch"));
        co_return;
    }

    const qint64 swapStarted = clock_->nowMs();
    PlaybackDeck* outgoing = player_.get();
    const bool resume = outgoing->playing() ? true : incoming->playing();
    bool detached = false;
    bool exchanged = false;
    std::exception_ptr failure;
    try {
        co_await withinCrossfadeLimit([&] { return setDeckVolume(incoming, deckVolumeFor(queue_.itemAt(target))); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade swap volume"), incoming);
        if (wanted()) {
            co_await withinCrossfadeLimit([&] { return setDeckVolume(outgoing, 0.0); }, kDeckWriteLimit,
                                          QString::fromUtf8("cross-fade swap mute"), outgoing);
        }
        bool repeatOne = false;
        if (wanted()) {
            repeatOne = isRepeatOneCrossfade();
            cancelDeckSubscriptions();
            detached = true;
        }
        if (wanted()) {
            std::swap(player_, secondDeck_);
            exchanged = true;
            crossfade_.setHandOver(false);
            diagnostics_.recordAnomaly(QStringLiteral("swap"));
        }
        if (exchanged) {
            if (crossfade_.state().singleItem && target && *target < queue_.window().size()) {
                const auto sequence = player_->sequence();
                if (*target < sequence.size() && sequence[*target]->tag.canConvert<PlaybackQueueItem>()) {
                    queue_.window().replaceQuietly(*target, sequence[*target]->tag.value<PlaybackQueueItem>());
                }
            }
            if (repeatOne) {
                // The song faded into its own start: the repeat is a new play.
                reporting_.setCurrentIndex(std::nullopt, std::nullopt);
            }
            bindDeckStreams();
            reporting_.checkScrobbleThreshold();
            setMediaItem(currentEntry().item);
            publishSnapshot();
            persistence_.schedulePersistence(QString::fromUtf8("crossfade handoff"));
            scheduleOffsetRepair();
            if (positionOffsetOf(currentEntry().item) > Micros(0)) {
                PlaybackDeck* main = player_.get();
                co_await decks_.call(main, [&] { return main->seek(Micros(0), main->currentIndex()); },
                                  QString::fromUtf8("cross-fade hand-over seek"));
            }
            if (PlaybackDeck* second = secondDeck_.get()) {
                try {
                    co_await decks_.call(second, [&] { return second->pause(); }, QString::fromUtf8("cross-fade hand-over pause inactive"));
                } catch (...) {
                }
            }
        }
        if (wanted() && secondDeck_) {
            PlaybackDeck* second = secondDeck_.get();
            co_await withinCrossfadeLimit([&] { return setDeckVolume(second, 0.0); }, kDeckWriteLimit,
                                          QString::fromUtf8("cross-fade inactive mute"), second);
        }
        if (wanted()) {
            if (resume && !player_->playing()) {
                launchDetached(playWithFocus(), QString::fromUtf8("Cross-fade resume"));
            }
            const qint64 swapMs = clock_->nowMs() - swapStarted;
            AppLogger::debug(QString::fromUtf8("Cross-fade complete: deck swap at %1ms (swap=%2ms currentIndex=%3 "
                                               "targetIndex=%4).")
                                 .arg(player_->position().count() / 1000)
                                 .arg(swapMs)
                                 .arg(player_->currentIndex().value_or(-1))
                                 .arg(target.value_or(-1)));
            crossfade_.recordMetric(CrossfadeMetricPhase::completed, target, transitionId,
                                  {.fadeElapsedMs = elapsed, .swapLatencyMs = swapMs});
            launchDetached(applyReplayGain(true), QString::fromUtf8("ReplayGain after crossfade completed"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && wanted()) {
        crossfade_.noteFailure(QString::fromUtf8("completion_failed:") + typeNameOf(failure));
        cancelCrossfade();
        AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade completion failed: "), failure));
        crossfade_.recordMetric(CrossfadeMetricPhase::completionFailed, target, transitionId,
                              {.fadeElapsedMs = elapsed,
                               .fallbackReason = QString::fromUtf8("completion_failed"),
                               .canceledReason = typeNameOf(failure)});
    }
    if (detached && !exchanged && !disposed_ && player_.get() == outgoing) {
        bindDeckStreams();
        publishSnapshot();
    }
    if (crossfade_.counterIs(u)) {
        crossfade_.finish();
        QMetaObject::invokeMethod(this, [this] { queue_.windowUpkeep(); }, Qt::QueuedConnection);
        launchDetached(applyReplayGain(true), QString::fromUtf8("ReplayGain after crossfade finished"));
    }
}

QCoro::Task<void> TarloAudioHandler::handOffQueueToIncomingDeck(PlaybackDeck* deck, int target,
                                                                std::function<bool()> wanted)
{
    const QPointer<TarloAudioHandler> self(this);
    QList<DeferredQueueEntry> entries;
    for (const auto& item : queue_.window().items()) {
        entries << queue_.entryForItem(item);
    }
    const auto rows = co_await loadSongRows(entries);
    if (!self || !wanted()) {
        co_return;
    }
    if (std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.has_value(); })) {
        throw PlaybackEngineException(QString::fromUtf8("Queue rows are missing."));
    }
    QList<PreparedQueueItem> prepared;
    for (int i = 0; i < rows.size(); ++i) {
        if (i == target) {
            prepared << PreparedQueueItem{};
            continue;
        }
        prepared << co_await prepareSongSource(*rows[i], true);
        if (!self || !wanted()) {
            co_return;
        }
    }
    IndexedSourceList before;
    IndexedSourceList after;
    for (int i = 0; i < prepared.size(); ++i) {
        if (i == target) {
            continue;
        }
        (i < target ? before : after) << mirrorSourceFor(prepared[i]);
    }
    const QPointer<PlaybackDeck> guard(deck);
    if (!before.isEmpty()) {
        co_await withinCrossfadeLimit([&] { return deck->insertAudioSources(0, before); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade hand-off insert"), deck);
    }
    if (self && guard && wanted() && !after.isEmpty()) {
        co_await withinCrossfadeLimit([&] { return deck->addAudioSources(after); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade hand-off append"), deck);
    }
}

// ---------------------------------------------------------------- settings and deck lifetime

QCoro::Task<void> TarloAudioHandler::applyCrossfadeSettings(PlaybackRuntimeSettings settings)
{
    if (disposed_) {
        co_return;
    }
    if (isRepeatOneCrossfade() && settings.crossfadeType != QLatin1String("normal")) {
        cancelCrossfade();
    }
    const QPointer<TarloAudioHandler> self(this);
    if (!settings.crossfadeEnabled) {
        cancelCrossfade();
        if (secondDeck_) {
            PlaybackDeck* const retired = secondDeck_.get();
            decks_.retire(std::move(secondDeck_));
            std::vector<PlaybackDecks::ClosingCall> calls{[](PlaybackDeck& d) { return d.pause(); },
                                               [](PlaybackDeck& d) { return d.setVolume(0.0); },
                                               [](PlaybackDeck& d) { return d.dispose(); }};
            co_await decks_.close(retired, std::move(calls), true);
        }
        co_return;
    }
    if (!secondDeck_) {
        std::optional<EqualizerConfigurationMessage> equalizer;
        if (inputs_.mpvBackend) {
            equalizer = equalizer_.configuration().toMessage();
        }
        secondDeck_ = inputs_.deckFactory(equalizer);
        PlaybackDeck* deck = secondDeck_.get();
        const QPointer<PlaybackDeck> guard(deck);
        try {
            co_await decks_.call(deck, [&] { return deck->setVolume(0.0); }, QString::fromUtf8("inactive deck set-up volume"));
            if (self && guard) {
                co_await decks_.call(deck, [&] { return deck->setLoopMode(deckLoopMode()); },
                                  QString::fromUtf8("inactive deck set-up loop mode"));
            }
        } catch (...) {
            AppLogger::warning(playbackWarning(QString::fromUtf8("Inactive deck set-up failed: "), std::current_exception()));
        }
    }
}

} // namespace tarlo
