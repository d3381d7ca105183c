/*
 * Fades from the song on the main deck into the next one on a second deck, then swaps the two
 * decks. checkTrigger() decides when the playing song is close enough to its end, start() prepares
 * the second deck silently and waits for the right moment, a timer then drives fadeStep(), and
 * complete() does the swap. The steps are coroutines that share one state, so each transition
 * carries a token taken from its counter, and code that resumes after a wait compares the token
 * before it touches a deck. Cancelling or finalizing raises the counter, which ends older steps.
 * Failures end in cancel(), which leaves the main deck playing and continues without a fade.
 */
#include "features/player/data/tarlo_audio_handler_crossfade.h"

#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler_bootstrap.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"

#include <cmath>

namespace tarlo {

using namespace std::chrono_literals;

namespace {
// Time between two volume steps. An 8 s fade has room for about 160 steps, fewer when a step
// outlasts a tick, because ticks that meet a running step are skipped.
constexpr auto kFadeTick = 50ms;
// Bounds the whole preparation of the incoming deck, and also the whole queue hand-off in
// complete(), not single deck calls.
constexpr auto kPrepareLimit = 12s;
// Bounds one volume write or one source insert. A fade step makes at least two such writes, so a
// slow deck can hold a step for longer than this.
constexpr auto kDeckWriteLimit = 4s;

// Gives none for no item, a missing key or a null value alike, so callers can pass an optional
// item straight in. An empty string still counts as text, which is why the album comparison in
// checkTrigger() tests for it.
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

// A source without a queue item in its tag gives an empty id instead of failing, as does a null
// source.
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

PlaybackCrossfade::CurrentEntry PlaybackCrossfade::currentEntry() const
{
    auto [item, index] = deps_.currentEntry();
    return {std::move(item), index};
}

// Only stores the values. A transition that is running is not touched here; applyDeckSettings()
// does the cancelling that new settings call for.
void PlaybackCrossfade::applySettings(bool effectiveGapless, bool enabled, int seconds, QString type)
{
    effectiveGapless_ = effectiveGapless;
    enabled_ = enabled;
    seconds_ = seconds;
    type_ = std::move(type);
}

// Asked after a wait, before the result is used. The token alone tells two transitions to the same
// target apart: if number 7 is cancelled the counter becomes 8 and the next start gets 9, so a
// step of 7 that wakes up late fails here.
bool PlaybackCrossfade::stepWanted(int transitionId, int target) const
{
    return state_.active && state_.counter == transitionId && state_.targetIndex == target;
}

// Marks the transition active without giving it a token; noteStart() must follow to do that. The
// reason of an earlier refusal is cleared here, while the refusal itself stays.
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

// Remembers what was playing when the transition began: refuseStart() names this song even if the
// queue has moved on since, and handoffPending() compares the deck to see whether the swap has
// happened. The returned token is what the later steps must present.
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

// Besides timing the fade, the start time serves as the flag that it has begun: until it is set,
// fadeStep() waits patiently for the incoming deck, and afterwards an unready deck is a failure.
void PlaybackCrossfade::startFadeClock(qint64 effectiveMs)
{
    state_.effectiveFadeMs = effectiveMs;
    state_.fadeStartMs = deps_.clock->nowMs();
}

// None until the fade clock runs, so a transition cancelled during preparation is recorded without
// an elapsed time.
std::optional<qint64> PlaybackCrossfade::fadeElapsedMs() const
{
    if (!state_.fadeStartMs) {
        return std::nullopt;
    }
    return deps_.clock->nowMs() - *state_.fadeStartMs;
}

// Raising the counter is what ends the suspended steps. The target, the running id and the
// hand-over flag are left in place, and cancel() still reads the hand-over flag after this call.
void PlaybackCrossfade::stop()
{
    ++state_.counter;
    state_.active = false;
    state_.finalizing = false;
}

// Call it after the metrics are recorded, since recordMetric() reads the prewarm latency from
// here.
void PlaybackCrossfade::clearTransition()
{
    state_.targetIndex.reset();
    state_.runningId.reset();
    state_.prewarmLatencyMs.reset();
    state_.fadeStartMs.reset();
}

// Ends the fade phase: both timers stop, and the new counter value makes waiting fade steps and
// the incoming-play watcher fail stepWanted(). From here on the caller must check against the
// returned number, not the token of the start.
int PlaybackCrossfade::beginFinalize()
{
    state_.finalizing = true;
    cancelTimers();
    return ++state_.counter;
}

// The normal end after complete(). Unlike stop() it leaves the counter alone, so the caller has to
// make sure first that the counter is still its own.
void PlaybackCrossfade::finish()
{
    state_.active = false;
    state_.finalizing = false;
    state_.handOver = false;
    clearTransition();
}

// Remembers the index and song the transition started from, so that checkTrigger() does not run
// into the same failure again. Without a known index and item nothing is recorded.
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

// The fade is stored before the timer is armed because the tick reads it. The timer is made on
// first use and kept, and cancelling it first replaces a tick left over from an earlier fade.
void PlaybackCrossfade::startFade(CrossfadeFade fade, std::function<void()> tick)
{
    fade_ = std::move(fade);
    if (!fadeTimer_) {
        fadeTimer_ = deps_.clock->createTimer();
    }
    fadeTimer_->cancel();
    fadeTimer_->start(kFadeTick, std::move(tick));
}

// Needs a timer made by an earlier startFade().
void PlaybackCrossfade::rearmFade(std::function<void()> tick)
{
    fadeTimer_->start(kFadeTick, std::move(tick));
}

// The token check keeps a late step of an old transition from clearing the busy mark of a newer
// fade, which would let two steps of that fade write volumes at once.
void PlaybackCrossfade::releaseFade(int transitionId)
{
    if (fade_ && fade_->transitionId == transitionId) {
        fade_->busy = false;
    }
}

// Same token check as releaseFade(): a stale step may remove its own fade but not a newer one. The
// timer exists here because startFade() makes it together with the fade.
void PlaybackCrossfade::dropFade(int transitionId)
{
    if (fade_ && fade_->transitionId == transitionId) {
        fadeTimer_->cancel();
        fade_.reset();
    }
}

// Stops the ticks but keeps the fade record, so the last step can still release it before it
// finalizes.
void PlaybackCrossfade::cancelFadeTimer()
{
    fadeTimer_->cancel();
}

// Either timer may not exist yet, as each is made on first use.
bool PlaybackCrossfade::timersActive() const
{
    return (fadeTimer_ && fadeTimer_->isActive()) || (finalizeTimer_ && finalizeTimer_->isActive());
}

// Dropping the fade does not stop a step already running, because that step works on its own copy;
// the counter raised by stop() or beginFinalize() ends it.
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

// Runs from the moment the incoming deck is told to play until cancelTimers() is called, by
// cancel() or by beginFinalize().
void PlaybackCrossfade::armFinalizeTimeout(std::chrono::milliseconds limit, std::function<void()> expired)
{
    if (!finalizeTimer_) {
        finalizeTimer_ = deps_.clock->createTimer();
    }
    finalizeTimer_->start(limit, std::move(expired));
}

// Compares the run first, so that the watcher of an old completion cannot forget a newer one that
// is in flight.
void PlaybackCrossfade::forgetFinalize(const Completer<Unit>& run)
{
    if (finalizeInFlight_ == run) {
        finalizeInFlight_.reset();
    }
}

// The format details come from the target's queue item, so they are blank when the target is gone.
// Without an explicit id the entry gets the current one, which is no longer the start's token once
// stop() or beginFinalize() has run; callers therefore pass the id they saved.
void PlaybackCrossfade::recordMetric(CrossfadeMetricPhase phase, std::optional<int> target,
                                     std::optional<int> transitionId, CrossfadeMetricDetails details)
{
    CrossfadeTransitionMetric m;
    m.transitionId = transitionId.value_or(currentId());
    m.targetIndex = target;
    m.phase = phase;
    const auto item = deps_.queue.itemAt(target);
    m.sourceKind = extraText(item, "sourceKind");
    m.format = extraText(item, "resolvedFormat");
    if (const auto rate = extraText(item, "resolvedSampleRate")) {
        // Text that is not a number gives 0 here, not none.
        m.sampleRate = rate->toInt();
    }
    m.prewarmLatencyMs = state_.prewarmLatencyMs;
    m.fadeDurationMs = qint64(std::max(deps_.settings().seconds, 0)) * 1000;
    m.fadeElapsedMs = details.fadeElapsedMs;
    m.swapLatencyMs = details.swapLatencyMs;
    m.fallbackReason = details.fallbackReason;
    m.canceledReason = details.canceledReason;
    // The counts per phase go on growing after old entries have been trimmed from the list below.
    state_.phases[crossfadeMetricPhaseName(phase)] += 1;
    AppLogger::debug(QString::fromUtf8("Cross-fade metric: ") + m.describe());
    metrics_.append(m);
    while (metrics_.size() > kKeptMetrics) {
        metrics_.removeFirst();
    }
}

// ---------------------------------------------------------------- the transition

std::optional<int> PlaybackCrossfade::deckNextIndex(const PlaybackDeck& deck)
{
    // With no current index or nothing loaded there is no next song to speak of.
    const auto current = deck.currentIndex();
    if (!current || deck.sequence().isEmpty()) {
        return std::nullopt;
    }
    // Under repeat-one the next song is the current one, which lets a song fade into its own
    // start; isRepeatOne() recognizes that case by the equal indices.
    if (deck.loopMode() == LoopMode::one) {
        return current;
    }
    // Walks the play order, not the list order. With the order 2, 0, 1 the song after index 0 is
    // 1; after index 1 the order ends, giving 2 under repeat-all and none otherwise.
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

// True while a song fades into itself. The target then equals the main deck's index from the
// start, so an equal index does not mean that the deck has moved on.
bool PlaybackCrossfade::isRepeatOne() const
{
    return active() && deps_.loopMode() == LoopMode::one && mainDeck() && targetIndex()
        && mainDeck()->currentIndex() == targetIndex();
}

// True when the main deck has reached the target by itself before the swap. After the swap the
// main deck is no longer the start deck, so this turns false; repeat-one is left out because its
// indices are equal from the beginning.
bool PlaybackCrossfade::handoffPending() const
{
    return active() && deps_.loopMode() != LoopMode::one && mainDeck() && state().startDeck == mainDeck()
        && targetIndex() && mainDeck()->currentIndex() == targetIndex();
}

// A mirrored deck must match the whole queue, while a single-item deck must hold just the target.
// Ids are compared in canonical form, so two ids that stand for the same song count as equal.
bool PlaybackCrossfade::incomingDeckHoldsTarget(const PlaybackDeck& deck, int target) const
{
    if (!state().singleItem) {
        return deps_.playerMatchesQueue(deck);
    }
    const auto sequence = deck.sequence();
    const auto item = deps_.queue.itemAt(target);
    return item && sequence.size() == 1 && deps_.queue.canonicalSongId(idOfSource(sequence.first())) == deps_.queue.canonicalSongId(item->id);
}

// ---------------------------------------------------------------- trigger

void PlaybackCrossfade::checkTrigger()
{
    if (deps_.isDisposed() || !mainDeck()) {
        return;
    }
    const auto settings = deps_.settings();
    if (!settings.enabled || active() || !secondDeck() || deps_.radioStationSet()) {
        return;
    }
    // The remaining time below is taken from the position, which means little while a seek or a
    // load is about to change it.
    if (!mainDeck()->playing() || deps_.isLoading() || deps_.seekPending() || deps_.placingIds()) {
        return;
    }
    const auto entry = currentEntry();
    // A refusal made on cellular holds only while the cellular setting does. It has to be lifted
    // before the comparison below, or the same song would stay refused after the connection
    // changed.
    if (state().refusalReason == QLatin1String("cellular") && !settings.onCellular) {
        clearRefusal();
    }
    // One failed attempt is enough for this song at this index. Without this, later calls in the
    // last seconds would start the same failing transition again.
    if (state().refusal && entry.index && entry.item
        && *state().refusal == qMakePair(*entry.index, entry.item->id)) {
        return;
    }
    // A length that is zero or less counts as unknown, and there is no end to fade towards.
    const Micros d = deps_.durationOf(entry.item);
    if (d <= Micros(0)) {
        return;
    }
    // The song must be at least twice as long as the fade: with 8 s set, a 16 s song fades and a
    // 15 s one does not.
    const Micros f = std::chrono::seconds(std::max(settings.seconds, 0));
    if (d < 2 * f) {
        return;
    }
    // The transition starts up to 1.8 s before the fade is due, which gives the second deck time
    // to load, and the delay carries the rest. With an 8 s fade in a 200 s song, at 190.5 s there
    // are 9.5 s left, so it starts with a delay of 1.5 s; at 190 s it is still too early, and at
    // 193 s the delay is zero.
    const Micros r = d - mainDeck()->position();
    if (r > f + Micros(1'800'000)) {
        return;
    }
    const Micros delay = r > f ? r - f : Micros(0);
    const bool normal = settings.type == QLatin1String("normal");
    // A song fades into itself only with the "normal" type.
    if (mainDeck()->loopMode() == LoopMode::one && !normal) {
        return;
    }
    const auto next = deckNextIndex(*mainDeck());
    if (!next) {
        // The deck has no next song, but a shuffled repeat-all queue goes on with a new pass. That
        // is faded into only from the last song, and only when the whole queue fits in the window;
        // otherwise the song ends without a fade.
        const auto logical = deps_.currentLogicalIndex();
        const int length = deps_.queue.length();
        if (deps_.shuffleEnabled() && deps_.loopMode() == LoopMode::all && length > 1 && logical && *logical == length - 1
            && length <= deps_.window.windowingThreshold && normal && !deps_.nextPassPending()) {
            launchDetached(deps_.startNextShufflePass(delay), QString::fromUtf8("Cross-fade into the next pass"));
        }
        return;
    }
    // An item with a position offset is not faded into.
    if (positionOffsetOf(deps_.queue.itemAt(next)) > Micros(0)) {
        return;
    }
    // The "smart" type keeps songs of one album together without a fade. A missing or empty album
    // id never counts as the same album.
    if (settings.type == QLatin1String("smart")) {
        const auto here = extraText(deps_.queue.itemAt(mainDeck()->currentIndex()), "albumId");
        const auto there = extraText(deps_.queue.itemAt(next), "albumId");
        if (here && there && !here->isEmpty() && *here == *there) {
            return;
        }
    }
    // The coroutine marks the transition active before its first wait, so a further call of this
    // method returns early while the deck is still being prepared.
    launchDetached(start(*next, delay), QString::fromUtf8("Cross-fade start"));
}

// ---------------------------------------------------------------- start

QCoro::Task<void> PlaybackCrossfade::withinLimit(std::function<QCoro::Task<void>()> task,
                                                          std::chrono::milliseconds limit, QString label,
                                                          PlaybackDeck* deck)
{
    co_await deps_.decks.heldCall(deck, std::move(task), std::move(label), limit);
}

// Prepares the incoming deck, sleeps until the fade is due, checks that the queue has not changed,
// then starts the deck and the fade. After each wait the token is checked, and a transition that
// is no longer wanted ends without a trace, because whoever ended it has already cleaned up.
QCoro::Task<void> PlaybackCrossfade::start(int target, Micros delay, bool startsNextPass)
{
    if (active() || !secondDeck() || deps_.isDisposed()) {
        co_return;
    }
    const auto settings = deps_.settings();
    const qint64 fadeMs = qint64(std::max(settings.seconds, 0)) * 1000;
    // On cellular the second deck gets the target song alone, and complete() adds the rest of the
    // window before the swap. Otherwise the deck mirrors the queue from the start.
    begin(target, !!settings.onCellular);
    // Read once the transition counts as begun: a hand-off looks at it.
    const auto entry = currentEntry();
    const int t = noteStart(mainDeck(), entry.item, entry.index);
    // Kept for the repeat-one check below, where the deck's index does not change when the song
    // starts over.
    const Micros p0 = mainDeck()->position();
    auto clock = deps_.clock;
    const qint64 started = clock->nowMs();
    AppLogger::debug(QString::fromUtf8("Cross-fade start: from=%1 to=%2 duration=%3s token=%4")
                         .arg(mainDeck()->currentIndex().value_or(-1))
                         .arg(target)
                         .arg(settings.seconds)
                         .arg(t));
    PlaybackDeck* deck = secondDeck();
    const QPointer<PlaybackDeck> deckGuard(deck);
    const QPointer<PlaybackCrossfade> self(this);
    auto wanted = [this, self, t, target] { return self && !deps_.isDisposed() && stepWanted(t, target); };
    // Under repeat-one only a smaller position shows that the song has already wrapped around. If
    // the start was noted at 190 s and the deck now reads 0.4 s, the end was missed and fading
    // would hit the new play.
    auto looped = [this, p0] { return isRepeatOne() && mainDeck()->position() < p0; };
    std::exception_ptr failure;
    try {
        co_await withinLimit([&] { return prepareIncomingDeck(target, deck); }, kPrepareLimit,
                                      QString::fromUtf8("cross-fade deck prepare"), deck);
        if (!wanted()) {
            co_return;
        }
        notePrewarmLatency(clock->nowMs() - started);
        if (looped()) {
            cancel();
            co_return;
        }
        qint64 waitMs = 0;
        // For repeat-one the wait is worked out again from the live position: 200 s long, now at
        // 191 s, 8 s fade, so 1000 ms. Otherwise the time spent preparing is taken off the planned
        // delay: 1500 ms less 600 ms leaves 900 ms. A negative result means that the fade starts
        // at once.
        if (isRepeatOne() && delay > Micros(0)) {
            waitMs = (deps_.durationOf(currentEntry().item) - mainDeck()->position()).count() / 1000 - fadeMs;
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
                cancel();
                co_return;
            }
        }
        // The queue or the decks may have changed during the preparation and the sleep, so all
        // that was true at the trigger is checked again. A single-item deck holds the target at
        // index 0, a mirrored one at the target's own index.
        bool inStep = deckGuard && deck == secondDeck() && incomingDeckHoldsTarget(*deck, target)
            && deck->currentIndex() == (state().singleItem ? 0 : target);
        // A new pass has no next index on the main deck to compare with, so the conditions that
        // allowed it are tested instead.
        if (!startsNextPass) {
            inStep = inStep && deckNextIndex(*mainDeck()) == target;
        } else {
            const auto logical = deps_.currentLogicalIndex();
            inStep = inStep && deps_.shuffleEnabled() && deps_.loopMode() == LoopMode::all && logical
                && *logical == deps_.queue.length() - 1;
        }
        if (!inStep) {
            throw PlaybackEngineException(QString::fromUtf8("The queue changed before the cross-fade started."));
        }
        if (isRepeatOne()) {
            // The swap ends this play: report it while it is still the current one.
            deps_.checkScrobbleThreshold();
        }
        armTimeout(target, t);
        // Nothing waits for the play here; the finalize time-out covers a
        // deck that never starts. The deck stays busy until it answers.
        auto playing = share(deck->play());
        deps_.decks.holdUntil(deck, playing);
        // The lambda captures nothing and takes its values as parameters, because these live in
        // the coroutine's frame, while captures would go away with the lambda at the end of this
        // statement.
        launchDetached(
            [](QPointer<PlaybackCrossfade> self, Completer<Unit> playing, int t, int target) -> QCoro::Task<void> {
                std::exception_ptr error;
                try {
                    co_await playing.wait();
                } catch (...) {
                    error = std::current_exception();
                }
                // A play call that fails after the transition has ended is ignored; otherwise it
                // would cancel whatever is running by then.
                if (error && self && self->stepWanted(t, target)) {
                    self->fallBackToGapless(CrossfadeMetricPhase::incomingPlayFailed, error);
                }
            }(self, playing, t, target),
            QString::fromUtf8("Cross-fade incoming play"));
        AppLogger::debug(QString::fromUtf8("Cross-fade secondary player started: target=%1 sourceKind=deckMirror token=%2")
                             .arg(target)
                             .arg(t));
        startFadeOn(deck, target, t);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of a transition cancelled in the meantime is dropped here, with no refusal and no
    // metric.
    if (!wanted()) {
        co_return;
    }
    refuseStart();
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
    // The song is just not playable without streaming, so this is not logged as a failure. The
    // reason stored here is what lets checkTrigger() lift the refusal once the device is off
    // cellular.
    if (state().singleItem && unavailableHere) {
        setRefusalReason(QString::fromUtf8("cellular"));
        cancel();
        co_return;
    }
    noteFailure(QString::fromUtf8("prewarm_failed:") + typeNameOf(failure));
    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade start failed. Degrading to gapless transition. "),
                                       failure));
    recordMetric(CrossfadeMetricPhase::prewarmFailed, target, t,
                          {.fallbackReason = QString::fromUtf8("prewarm_failed"), .canceledReason = typeNameOf(failure)});
    if (timedOut && deckGuard && deck == secondDeck()) {
        // A deck that hung once is never reused.
        auto old = deps_.takeSecondDeck();
        // A replacement is made only while crossfading is still on. It is in place before cancel()
        // runs, so that call mutes and pauses the new deck, not the one being disposed.
        if (deps_.settings().enabled) {
            deps_.createSecondDeck();
        }
        deps_.decks.stopAndDispose(std::move(old));
    }
    cancel();
}

// Leaves the deck loaded, paused, silent and at the start of the target, with the main deck's loop
// mode and adjustments, so that start() only has to play it. Failures are thrown and handled in
// start().
QCoro::Task<void> PlaybackCrossfade::prepareIncomingDeck(int target, PlaybackDeck* deck)
{
    // The target indexes the loaded window, which may have shrunk since the index was worked out.
    if (target < 0 || target >= deps_.queue.window().size()) {
        throw PlaybackEngineException(QString::fromUtf8("Next index %1 is out of queue range.").arg(target));
    }
    const QPointer<PlaybackCrossfade> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    // Tests whether the objects still exist, with this one first because the dependencies belong
    // to it. Whether the transition is still wanted is left to start(), which asks once the
    // preparation is over.
    auto check = [&] {
        if (!self || !guard || deps_.isDisposed()) {
            throw OperationCancelledException();
        }
    };
    if (state().singleItem) {
        QList<DeferredQueueEntry> wanted;
        wanted << deps_.queue.entryForItem(deps_.queue.window()[target]);
        const auto rows = co_await deps_.loadSongRows(wanted);
        check();
        if (rows.isEmpty() || !rows.first()) {
            throw PlaybackEngineException(QString::fromUtf8("Incoming song is missing."));
        }
        PlaybackResolveOptions options;
        // Ruling out streaming makes the resolver look for a source that needs no mobile data. Its
        // temporarily-unavailable exception becomes the cellular refusal in start().
        options.allowStreaming = false;
        const ResolvedPlaybackSource source = co_await deps_.sourceResolver->resolve(*rows.first(), options);
        check();
        const PlaybackQueueItem item = deps_.toQueueItem(*rows.first(), source);
        auto audio = deps_.toAudioSource(source, item);
        deps_.attachReplayGainLevel(item, audio, true);
        co_await deck->setAudioSources(IndexedSourceList() << audio, 0, std::nullopt, true);
        check();
    } else {
        co_await loadTargetOnInactiveDeck(deck, target);
        check();
    }
    // A pause that fails does not end the preparation.
    try {
        co_await deck->pause();
    } catch (...) {
    }
    check();
    // The deck must be silent before it plays, since the fade raises its volume from zero.
    co_await setDeckVolume(deck, 0.0);
    check();
    // The decks never shuffle on their own (the engine reorders the queue).
    if (deck->loopMode() != mainDeck()->loopMode()) {
        co_await deck->setLoopMode(mainDeck()->loopMode());
        check();
    }
    // A deck made after the last speed change would start the next song at normal speed.
    co_await deps_.applyAdjustmentsToDeck(deck);
    check();
    // A single-item deck has the target at index 0; a mirrored deck has it at its place in the
    // window.
    co_await deck->seek(Micros(0), state().singleItem ? 0 : target);
    check();
    if (deps_.mpvBackend) {
        std::exception_ptr boost;
        // The fade goes on without the boost if this fails, so the error is only logged.
        try {
            co_await deps_.sendDeckReplayGainLevels(deck);
        } catch (...) {
            boost = std::current_exception();
        }
        if (boost) {
            AppLogger::debug(QString::fromUtf8("Cross-fade deck boost could not be sent: ") + errorText(boost));
        }
    }
}

// ---------------------------------------------------------------- fade

void PlaybackCrossfade::startFadeOn(PlaybackDeck* deck, int target, int transitionId)
{
    // The length is fixed for this fade here; changing the setting while it runs has no effect on
    // its volume steps.
    const qint64 fadeMs = qint64(std::max(deps_.settings().seconds, 0)) * 1000;
    startFade(CrossfadeFade{QPointer<PlaybackDeck>(deck), target, transitionId, fadeMs, false},
                         [this] { fadeTick(); });
}

// Arms the next tick before the busy test, so that a slow step skips ticks without ending the
// series. Nothing is lost by skipping, since each step works out its volumes from the clock and
// not from a tick count.
void PlaybackCrossfade::fadeTick()
{
    if (!fade() || deps_.isDisposed()) {
        return;
    }
    rearmFade([this] { fadeTick(); });
    if (fade()->busy) {
        return;
    }
    markFadeBusy();
    launchDetached(fadeStep(*fade()), QString::fromUtf8("Cross-fade step"));
}

// Takes the fade by value, because cancelTimers() may drop the stored one while this step waits
// for a deck. Does one round of volume writes, and in the last round starts the completion.
QCoro::Task<void> PlaybackCrossfade::fadeStep(CrossfadeFade context)
{
    const QPointer<PlaybackCrossfade> self(this);
    const int t = context.transitionId;
    const int target = context.target;
    // Stricter than the test in start(): the deck must still be the second deck, and no completion
    // may be under way, since that sets the volumes itself.
    auto wanted = [this, self, context] {
        return self && !deps_.isDisposed() && stepWanted(context.transitionId, context.target) && context.deck
            && secondDeck() == context.deck.data() && !state().finalizing;
    };
    auto release = [this, self, t] {
        if (self) {
            releaseFade(t);
        }
    };
    if (!wanted()) {
        if (self) {
            dropFade(t);
        }
        co_return;
    }
    PlaybackDeck* incoming = context.deck.data();
    // Before the fade has begun this just waits for a later tick, bounded by the finalize
    // time-out. Once the volumes are moving, a deck that stalls would leave a gap, so the
    // transition is given up.
    if (!incoming->playing() || incoming->processingState() != ProcessingState::ready) {
        release();
        if (state().fadeStartMs) {
            fallBackToGapless(CrossfadeMetricPhase::incomingStalled,
                              std::make_exception_ptr(
                                  PlaybackEngineException(QString::fromUtf8("Incoming deck became unready."))));
        }
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The first step with a ready deck settles the real fade length from the time that is
        // left, minus 100 ms. With 8000 ms set and 6500 ms left the fade takes 6400 ms.
        if (!state().fadeStartMs) {
            const qint64 remaining = (deps_.durationOf(currentEntry().item) - mainDeck()->position()).count() / 1000;
            const qint64 effective = std::min(context.fadeMs, remaining - 100);
            qint64 incomingLength = 0;
            const auto item = deps_.queue.itemAt(target);
            // The queue item's length is preferred and the deck's own is the substitute. If
            // neither is known the length stays 0, and the test for a short song is skipped.
            if (item && item->duration && *item->duration >= Micros(1000)) {
                incomingLength = item->duration->count() / 1000;
            } else if (incoming->duration() && *incoming->duration() > Micros(0)) {
                incomingLength = incoming->duration()->count() / 1000;
            }
            // The incoming song must outlast the fade by 100 ms. A 6000 ms song that has played 20
            // ms has 5980 ms left, less than the 6500 ms that a 6400 ms fade needs, so the fade is
            // called off. The same goes for a fade that would take under 500 ms.
            const qint64 incomingLeft = incomingLength - incoming->position().count() / 1000;
            const bool tooShort = incomingLength >= 1 && incomingLeft < effective + 100;
            if (effective < 500 || tooShort) {
                release();
                tooLate(target, t);
                co_return;
            }
            startFadeClock(effective);
        }
        const qint64 elapsed = *fadeElapsedMs();
        // Progress runs in a straight line: 1600 ms into a 6400 ms fade it is 0.25, so the
        // incoming deck gets a quarter of its level and the outgoing one three quarters. The lower
        // bound of 1 rules out a division by zero.
        const double p = std::clamp(double(elapsed) / double(std::max<qint64>(state().effectiveFadeMs, 1)), 0.0, 1.0);
        // A main deck that pauses or ends early would leave the incoming song playing half loud,
        // so this counts as a failed fade.
        if (!mainDeck()->playing() && p < 1.0) {
            throw PlaybackEngineException(QString::fromUtf8("Outgoing deck stopped before the fade ended."));
        }
        co_await applyFadeVolume(incoming, deps_.queue.itemAt(target), p, wanted);
        // The first write can take seconds on a slow deck, long enough for the transition to be
        // cancelled; lowering the main deck after that would undo the restored volume.
        if (wanted()) {
            co_await applyFadeVolume(mainDeck(), currentEntry().item, 1.0 - p, wanted);
        }
        if (wanted() && p >= 1.0) {
            // The ticks stop before the completion is awaited, or they would go on starting steps
            // during the swap.
            cancelFadeTimer();
            AppLogger::debug(QString::fromUtf8("Cross-fade finalize: deck swap completion (current=%1 target=%2 token=%3).")
                                 .arg(mainDeck()->currentIndex().value_or(-1))
                                 .arg(target)
                                 .arg(t));
            release();
            if (wanted()) {
                co_await finalize();
            }
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, because a fade left busy would skip all its later
    // ticks.
    release();
    if (failure && wanted()) {
        fallBackToGapless(CrossfadeMetricPhase::fadeFailed, failure);
    }
}

QCoro::Task<void> PlaybackCrossfade::applyFadeVolume(PlaybackDeck* deck, std::optional<PlaybackQueueItem> item,
                                                     double factor, std::function<bool()> wanted)
{
    const QPointer<PlaybackCrossfade> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    // Worked out anew at each call, so a change of the user's volume during the fade is picked up.
    auto level = [this, &item, factor] { return std::clamp(deps_.deckVolumeFor(item) * factor, 0.0, 1.0); };
    double written = level();
    co_await withinLimit([&] { return setDeckVolume(deck, written); }, kDeckWriteLimit, QString::fromUtf8("cross-fade volume"),
                                  deck);
    // The user may have moved the volume while the write ran.
    for (int round = 0; round < 4 && self && guard && wanted(); ++round) {
        const double again = level();
        // Compares with the level last asked for, not with what the deck reports. The loop is
        // limited to four rounds, so a volume that keeps moving cannot hold the step for good.
        if (std::abs(again - written) < 1e-9) {
            break;
        }
        written = again;
        co_await withinLimit([&] { return setDeckVolume(deck, written); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade volume"), deck);
    }
}

// The main deck is kept at zero while it is held on a loading song, whatever level was asked for.
// Changes of 0.01 or less are not written. In a 10 s fade at full volume a tick moves 0.005, so
// many ticks write nothing, but the gap is measured against the deck's actual volume and so adds
// up until it is written.
QCoro::Task<void> PlaybackCrossfade::setDeckVolume(PlaybackDeck* deck, double volume)
{
    if (deck && deck == mainDeck() && deps_.holdDeckOnLoadingSong()) {
        volume = 0.0;
    }
    if (!deck || std::abs(deck->volume() - volume) <= 0.01) {
        co_return;
    }
    co_await deck->setVolume(volume);
}

void PlaybackCrossfade::armTimeout(int target, int transitionId)
{
    // The fade length plus 2 s, counted from the play call: 8 s gives 10000 ms. This also covers
    // the time the deck takes to become ready.
    const qint64 limitMs = qint64(std::max(deps_.settings().seconds, 0)) * 1000 + 2000;
    armFinalizeTimeout(std::chrono::milliseconds(limitMs), [this, target, transitionId, limitMs] {
        if (deps_.isDisposed() || !stepWanted(transitionId, target)) {
            return;
        }
        AppLogger::warning(QString::fromUtf8("Cross-fade fallback timed out waiting for finalize completion (target=%1 "
                                             "token=%2 timeout=%3ms). Degrading to gapless.")
                               .arg(target)
                               .arg(transitionId)
                               .arg(limitMs));
        noteFailure(QString::fromUtf8("finalize_timeout"));
        // Recorded before cancel(), which clears the prewarm latency that the metric reads.
        // cancel() then adds its own entry, so a time-out shows up as two.
        recordMetric(CrossfadeMetricPhase::timeout, target, transitionId,
                              {.fallbackReason = QString::fromUtf8("finalize_timeout")});
        cancel();
    });
}

// ---------------------------------------------------------------- fallbacks and cancellation

void PlaybackCrossfade::fallBackToGapless(CrossfadeMetricPhase fallback, std::exception_ptr error)
{
    const QString phase = crossfadeMetricPhaseName(fallback);
    noteFailure(phase + QLatin1Char(':') + typeNameOf(error));
    const auto entry = currentEntry();
    // Refuses the song that is current now, which may differ from the one the transition started
    // from, so that checkTrigger() leaves the rest of this play alone.
    if (entry.index && entry.item) {
        refuse(*entry.index, entry.item->id);
    }
    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade %1; continuing gaplessly. ").arg(phase), error));
    // Uses the running id, not the counter: after beginFinalize() the counter is already one
    // ahead, and the entry would not match the start's token.
    recordMetric(fallback, targetIndex(), state().runningId, {.fallbackReason = phase});
    cancel();
}

void PlaybackCrossfade::tooLate(int target, int transitionId)
{
    // Under repeat-one the next play has the same index and id, so a refusal would block its fade
    // as well. In the other cases the song is refused for its last moments.
    if (!isRepeatOne()) {
        const auto entry = currentEntry();
        if (entry.index && entry.item) {
            refuse(*entry.index, entry.item->id);
        }
    }
    AppLogger::debug(QString::fromUtf8("Cross-fade too late for the remaining song; continuing gaplessly (target=%1 "
                                       "token=%2).")
                         .arg(target)
                         .arg(transitionId));
    recordMetric(CrossfadeMetricPhase::tooLate, target, transitionId,
                          {.fallbackReason = QString::fromUtf8("too_late")});
    cancel();
}

// Can be called at any time, and does nothing when no transition, timer or target is left. The
// volume work runs detached, so the decks may still be changing when this returns.
void PlaybackCrossfade::cancel()
{
    if (!active() && !timersActive() && !targetIndex()) {
        return;
    }
    cancelTimers();
    // The id, the target and the elapsed time are read before stop() and clearTransition() change
    // them, so that the metric describes the transition being cancelled.
    const int id = currentId();
    const auto target = targetIndex();
    const std::optional<qint64> elapsed = fadeElapsedMs();
    stop();
    // Queued, so that the upkeep runs from the event loop after this method has finished and the
    // transition is cleared. With this object as context, Qt drops the call if the object is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this] { deps_.queue.windowUpkeep(); }, Qt::QueuedConnection);
    recordMetric(CrossfadeMetricPhase::canceled, target, id,
                            {.fadeElapsedMs = elapsed, .canceledReason = QString::fromUtf8("explicit_cancel")});
    clearTransition();
    const QPointer<PlaybackCrossfade> self(this);
    if (secondDeck() && !deps_.isDisposed()) {
        launchDetached(
            [](QPointer<PlaybackCrossfade> self, QPointer<PlaybackDeck> deck) -> QCoro::Task<void> {
                std::exception_ptr muteFailure;
                try {
                    if (!self) {
                        co_return;
                    }
                    co_await self->deps_.decks.call(deck.data(), [&] { return deck->setVolume(0.0); }, QString::fromUtf8("cross-fade cancel mute"));
                } catch (...) {
                    // The error is kept for later because a coroutine cannot wait inside a catch
                    // block, and the pause below has to be tried even when the mute failed.
                    muteFailure = std::current_exception();
                }
                if (muteFailure && self) {
                    self->noteFailure(QString::fromUtf8("cancel_volume_failed:") + typeNameOf(muteFailure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade cancel mute failed: "), muteFailure));
                }
                if (!deck || !self) {
                    co_return;
                }
                std::exception_ptr pauseFailure;
                try {
                    co_await self->deps_.decks.call(deck.data(), [&] { return deck->pause(); }, QString::fromUtf8("cross-fade cancel pause"));
                } catch (...) {
                    pauseFailure = std::current_exception();
                }
                if (pauseFailure && self) {
                    self->noteFailure(QString::fromUtf8("cancel_pause_failed:") + typeNameOf(pauseFailure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade cancel pause failed: "), pauseFailure));
                }
            }(self, QPointer<PlaybackDeck>(secondDeck())),
            QString::fromUtf8("Cross-fade cancel mute"));
    }
    if (!deps_.isDisposed()) {
        // The fade may have lowered the main deck: cancelled at a quarter of the way, it stands at
        // 0.75 of its level. This works out the full level for the song that is current now.
        launchDetached(
            [](QPointer<PlaybackCrossfade> self) -> QCoro::Task<void> {
                std::exception_ptr failure;
                try {
                    co_await self->deps_.applyDeckVolumes(self->deps_.deckVolumeFor(self->currentEntry().item));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && self) {
                    self->noteFailure(QString::fromUtf8("restore_volume_failed:") + typeNameOf(failure));
                    AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade volume restore failed: "), failure));
                }
            }(self),
            QString::fromUtf8("Cross-fade volume restore"));
    }
    // The hand-over had begun, but the swap did not follow. The main deck stays in charge, so the
    // media item, the current play and the snapshot are set from the queue's current entry.
    if (state().handOver) {
        setHandOver(false);
        if (!deps_.isDisposed()) {
            const auto entry = currentEntry();
            deps_.setMediaItem(entry.item);
            deps_.setCurrentPlay(entry.item, entry.index);
            deps_.applyReplayGainDetached(QString::fromUtf8("crossfade canceled index"));
            deps_.publishSnapshot();
            deps_.schedulePersistence(QString::fromUtf8("crossfade canceled index"));
            QMetaObject::invokeMethod(this, [this] { deps_.queue.windowUpkeep(); }, Qt::QueuedConnection);
        }
    }
}

// ---------------------------------------------------------------- completion

void PlaybackCrossfade::onDeckIndex()
{
    // Cuts the fade short: the main deck is muted, the second is raised to its full level, and the
    // completion follows at once. The flag is set before the detached work starts, so a cancel
    // during that work knows it has to republish the current song.
    setHandOver(true);
    const QPointer<PlaybackCrossfade> self(this);
    launchDetached(
        [](QPointer<PlaybackCrossfade> self) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                PlaybackDeck* main = self->mainDeck();
                co_await self->withinLimit([&] { return self->setDeckVolume(main, 0.0); }, kDeckWriteLimit,
                                                    QString::fromUtf8("cross-fade early hand-over mute"), main);
                // Checked again because this object may have been destroyed while the mute was
                // running.
                if (PlaybackDeck* second = self ? self->secondDeck() : nullptr) {
                    const double volume = self->deps_.deckVolumeFor(self->deps_.queue.itemAt(self->targetIndex()));
                    co_await self->withinLimit([&] { return self->setDeckVolume(second, volume); }, kDeckWriteLimit,
                                                        QString::fromUtf8("cross-fade early hand-over volume"), second);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            // A failed volume write does not stop the hand-over, as complete() sets both volumes
            // again.
            if (failure) {
                AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade early volume write failed: "), failure));
            }
            co_await self->finalize();
        }(self),
        QString::fromUtf8("Cross-fade early hand-over"));
}

// The last fade step and an early hand-over can both ask for the completion. The first call starts
// it and a later one waits for the same run, so the decks are not swapped twice.
QCoro::Task<void> PlaybackCrossfade::finalize()
{
    if (!finalizeInFlight()) {
        setFinalizeInFlight(share(complete()));
        auto run = *finalizeInFlight();
        const QPointer<PlaybackCrossfade> self(this);
        auto forget = [](Completer<Unit> run, QPointer<PlaybackCrossfade> self) -> QCoro::Task<void> {
            // The error is swallowed here because this watcher only clears the record; callers
            // that wait for the run receive it themselves.
            try {
                co_await run.wait();
            } catch (...) {
            }
            if (self) {
                self->forgetFinalize(run);
            }
        };
        launchDetached(forget(run, self), QStringLiteral("Crossfade completion watch"));
    }
    auto run = *finalizeInFlight();
    co_await run.wait();
}

// Swaps the decks: checks that the incoming one plays and holds the whole queue, sets the volumes,
// moves the stream bindings and republishes. Up to the swap each failure leaves the old main deck
// in charge.
QCoro::Task<void> PlaybackCrossfade::complete()
{
    const QPointer<PlaybackCrossfade> self(this);
    // Read before beginFinalize() raises the counter, so that the metrics below carry the token
    // the transition started with.
    PlaybackDeck* incoming = secondDeck();
    const auto target = targetIndex();
    const int transitionId = currentId();
    const std::optional<qint64> elapsed = fadeElapsedMs();
    const int u = beginFinalize();
    auto wanted = [this, self, u] { return self && !deps_.isDisposed() && finalizeCurrent(u); };
    if (!incoming) {
        recordMetric(CrossfadeMetricPhase::missingIncomingPlayer, target, transitionId,
                              {.fadeElapsedMs = elapsed, .fallbackReason = QString::fromUtf8("incoming_absent")});
        AppLogger::debug(QString::fromUtf8("Cross-fade complete: degraded to gapless on main player (index=%1).")
                             .arg(mainDeck()->currentIndex().value_or(-1)));
        cancel();
        launchDetached(deps_.applyReplayGain(), QString::fromUtf8("ReplayGain after crossfade degraded"));
        co_return;
    }
    if (!incoming->playing() || incoming->processingState() != ProcessingState::ready) {
        fallBackToGapless(CrossfadeMetricPhase::incomingNotReady,
                          std::make_exception_ptr(PlaybackEngineException(QString::fromUtf8("Incoming deck did not start."))));
        co_return;
    }
    const QPointer<PlaybackDeck> incomingGuard(incoming);
    // A single-item deck has to receive the rest of the window before it can become the main deck,
    // or playback would end after this one song.
    if (state().singleItem && target && incomingDeckHoldsTarget(*incoming, *target)) {
        std::exception_ptr handOff;
        try {
            co_await withinLimit([&] { return handOffQueueToIncomingDeck(incoming, *target, wanted); }, kPrepareLimit,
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
    // The hand-off may have taken seconds, in which the transition can be cancelled or the second
    // deck replaced.
    if (!wanted() || !incomingGuard || incoming != secondDeck()) {
        co_return;
    }
    // After the swap this deck's indices are read as queue indices, so a deck that differs from
    // the queue is not taken over.
    if (!deps_.playerMatchesQueue(*incoming)) {
        AppLogger::warning(QString::fromUtf8("Cross-fade deck no longer matches the queue (target=%1); keeping the "
                                             "active player.")
                               .arg(target.value_or(-1)));
        recordMetric(CrossfadeMetricPhase::deckMismatch, target, transitionId,
                              {.fadeElapsedMs = elapsed, .fallbackReason = QString::fromUtf8("deck_mismatch")});
        cancel();
        launchDetached(deps_.applyReplayGain(), QString::fromUtf8("ReplayGain after crossfade deck mismatch"));
        co_return;
    }

    const qint64 swapStarted = deps_.clock->nowMs();
    PlaybackDeck* outgoing = mainDeck();
    // Playback goes on if either deck was playing; the outgoing one may have reached its end by
    // now.
    const bool resume = outgoing->playing() ? true : incoming->playing();
    bool detached = false;
    bool exchanged = false;
    std::exception_ptr failure;
    try {
        // The incoming deck is brought to its full level before the outgoing one is muted, so
        // there is no silent moment between the two writes.
        co_await withinLimit([&] { return setDeckVolume(incoming, deps_.deckVolumeFor(deps_.queue.itemAt(target))); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade swap volume"), incoming);
        if (wanted()) {
            co_await withinLimit([&] { return setDeckVolume(outgoing, 0.0); }, kDeckWriteLimit,
                                          QString::fromUtf8("cross-fade swap mute"), outgoing);
        }
        bool repeatOne = false;
        if (wanted()) {
            // Has to be read before the swap, because it looks at the main deck's current index.
            repeatOne = isRepeatOne();
            deps_.cancelDeckSubscriptions();
            // Records that nothing listens to a deck at this point, so the cleanup below can bind
            // the streams again if the swap does not happen.
            detached = true;
        }
        if (wanted()) {
            deps_.swapDecks();
            exchanged = true;
            setHandOver(false);
        }
        // From the swap up to the seek below there is no wait, so nothing else on the event loop
        // sees the new deck without its streams.
        if (exchanged) {
            if (state().singleItem && target && *target < deps_.queue.window().size()) {
                const auto sequence = mainDeck()->sequence();
                // The deck's own copy of the item describes the source it actually plays, so the
                // window takes it over. The bounds are tested because the window and the sequence
                // can differ in length.
                if (*target < sequence.size() && sequence[*target]->tag.canConvert<PlaybackQueueItem>()) {
                    deps_.queue.replaceWindowItemQuietly(*target, sequence[*target]->tag.value<PlaybackQueueItem>());
                }
            }
            if (repeatOne) {
                // The song faded into its own start: the repeat is a new play.
                deps_.setCurrentPlay(std::nullopt, std::nullopt);
            }
            deps_.recordAnomaly(QStringLiteral("swap"));
            deps_.bindDeckStreams();
            deps_.checkScrobbleThreshold();
            deps_.setMediaItem(currentEntry().item);
            deps_.publishSnapshot();
            deps_.schedulePersistence(QString::fromUtf8("crossfade handoff"));
            deps_.scheduleOffsetRepair();
            if (positionOffsetOf(currentEntry().item) > Micros(0)) {
                PlaybackDeck* main = mainDeck();
                co_await deps_.decks.call(main, [&] { return main->seek(Micros(0), main->currentIndex()); },
                                  QString::fromUtf8("cross-fade hand-over seek"));
            }
            if (PlaybackDeck* second = secondDeck()) {
                // The old deck is already silent, so a pause that fails is ignored and does not
                // undo a swap that is done.
                try {
                    co_await deps_.decks.call(second, [&] { return second->pause(); }, QString::fromUtf8("cross-fade hand-over pause inactive"));
                } catch (...) {
                }
            }
        }
        if (wanted() && secondDeck()) {
            PlaybackDeck* second = secondDeck();
            co_await withinLimit([&] { return setDeckVolume(second, 0.0); }, kDeckWriteLimit,
                                          QString::fromUtf8("cross-fade inactive mute"), second);
        }
        if (wanted()) {
            // Covers a deck that stopped during the swap although playback was meant to go on.
            if (resume && !mainDeck()->playing()) {
                launchDetached(deps_.playWithFocus(), QString::fromUtf8("Cross-fade resume"));
            }
            const qint64 swapMs = deps_.clock->nowMs() - swapStarted;
            AppLogger::debug(QString::fromUtf8("Cross-fade complete: deck swap at %1ms (swap=%2ms currentIndex=%3 "
                                               "targetIndex=%4).")
                                 .arg(mainDeck()->position().count() / 1000)
                                 .arg(swapMs)
                                 .arg(mainDeck()->currentIndex().value_or(-1))
                                 .arg(target.value_or(-1)));
            recordMetric(CrossfadeMetricPhase::completed, target, transitionId,
                                  {.fadeElapsedMs = elapsed, .swapLatencyMs = swapMs});
            launchDetached(deps_.applyReplayGain(), QString::fromUtf8("ReplayGain after crossfade completed"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && wanted()) {
        noteFailure(QString::fromUtf8("completion_failed:") + typeNameOf(failure));
        cancel();
        AppLogger::warning(playbackWarning(QString::fromUtf8("Cross-fade completion failed: "), failure));
        recordMetric(CrossfadeMetricPhase::completionFailed, target, transitionId,
                              {.fadeElapsedMs = elapsed,
                               .fallbackReason = QString::fromUtf8("completion_failed"),
                               .canceledReason = typeNameOf(failure)});
    }
    // The subscriptions were cancelled but the decks were not exchanged. Without this the old main
    // deck would play on with no one following its position or index.
    if (detached && !exchanged && !deps_.isDisposed() && mainDeck() == outgoing) {
        deps_.bindDeckStreams();
        deps_.publishSnapshot();
    }
    // If the counter has moved on, cancel() or a new transition owns the state, and finishing here
    // would wipe it.
    if (counterIs(u)) {
        finish();
        QMetaObject::invokeMethod(this, [this] { deps_.queue.windowUpkeep(); }, Qt::QueuedConnection);
        launchDetached(deps_.applyReplayGain(), QString::fromUtf8("ReplayGain after crossfade finished"));
    }
}

// Builds the rest of the window around the song that is already playing, without reloading it.
// With A, B, C, D in the window and C as target, the deck goes from C to A, B, C and then to A, B,
// C, D, and C ends up at index 2 as in the window.
QCoro::Task<void> PlaybackCrossfade::handOffQueueToIncomingDeck(PlaybackDeck* deck, int target,
                                                                std::function<bool()> wanted)
{
    const QPointer<PlaybackCrossfade> self(this);
    QList<DeferredQueueEntry> entries;
    for (const auto& item : deps_.queue.window().items()) {
        entries << deps_.queue.entryForItem(item);
    }
    const auto rows = co_await deps_.loadSongRows(entries);
    if (!self || !wanted()) {
        co_return;
    }
    // A gap would shift the songs after it away from their window indices, so one missing row
    // fails the whole hand-off.
    if (std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.has_value(); })) {
        throw PlaybackEngineException(QString::fromUtf8("Queue rows are missing."));
    }
    QList<PreparedQueueItem> prepared;
    for (int i = 0; i < rows.size(); ++i) {
        // An empty entry stands in for the target, which is already loaded, and keeps the
        // positions in this list equal to those in the window.
        if (i == target) {
            prepared << PreparedQueueItem{};
            continue;
        }
        prepared << co_await deps_.prepareSongSource(*rows[i], true);
        // Preparing a song can take a while, so the work stops between two songs once the
        // transition has ended.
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
        co_await withinLimit([&] { return deck->insertAudioSources(0, before); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade hand-off insert"), deck);
    }
    // Appending comes second and is skipped if the transition ended during the insert. The deck
    // then holds part of the window, but the checks in complete() stop before a swap.
    if (self && guard && wanted() && !after.isEmpty()) {
        co_await withinLimit([&] { return deck->addAudioSources(after); }, kDeckWriteLimit,
                                      QString::fromUtf8("cross-fade hand-off append"), deck);
    }
}

// ---------------------------------------------------------------- settings and deck lifetime

QCoro::Task<void> PlaybackCrossfade::applyDeckSettings(CrossfadeSettings settings)
{
    if (deps_.isDisposed()) {
        co_return;
    }
    // The same rule as in checkTrigger(): a song may fade into itself only with the "normal" type.
    if (isRepeatOne() && settings.type != QLatin1String("normal")) {
        cancel();
    }
    const QPointer<PlaybackCrossfade> self(this);
    if (!settings.enabled) {
        // Cancelled before the deck is taken away, so that no fade step goes on with a deck that
        // is being closed.
        cancel();
        if (secondDeck()) {
            // The plain pointer is kept because ownership moves to the deck manager on the next
            // line, while close() still has to name the deck.
            PlaybackDeck* const retired = secondDeck();
            deps_.decks.retire(deps_.takeSecondDeck());
            std::vector<PlaybackDecks::ClosingCall> calls{[](PlaybackDeck& d) { return d.pause(); },
                                               [](PlaybackDeck& d) { return d.setVolume(0.0); },
                                               [](PlaybackDeck& d) { return d.dispose(); }};
            co_await deps_.decks.close(retired, std::move(calls), true);
        }
        co_return;
    }
    // Sets up a silent second deck ahead of the first transition. An error here is only logged,
    // since prepareIncomingDeck() sets the volume and the loop mode again before each fade.
    if (!secondDeck()) {
        PlaybackDeck* deck = deps_.createSecondDeck();
        const QPointer<PlaybackDeck> guard(deck);
        try {
            co_await deps_.decks.call(deck, [&] { return deck->setVolume(0.0); }, QString::fromUtf8("inactive deck set-up volume"));
            if (self && guard) {
                co_await deps_.decks.call(deck, [&] { return deck->setLoopMode(deps_.deckLoopMode()); },
                                  QString::fromUtf8("inactive deck set-up loop mode"));
            }
        } catch (...) {
            AppLogger::warning(playbackWarning(QString::fromUtf8("Inactive deck set-up failed: "), std::current_exception()));
        }
    }
}

} // namespace tarlo
