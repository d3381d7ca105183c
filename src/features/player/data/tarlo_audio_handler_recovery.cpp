// Remote stream recovery: reachability, the network wait, one rebuild per
// song and transport generation, then skip or a quiet stop.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "api/external_http_client.h"
#include "api/subsonic_exception.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"
#include "common/timeout_exception.h"
#include "common/uncaught_error_report.h"

#include <QDateTime>
#include <QFileInfo>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

// Stream rebuilds apply to these two source kinds alone. restartCurrentSource gives "file" its own
// path and ignores other values, including an empty one.
bool isRemoteKind(const QString& kind)
{
    return kind == QLatin1String("lockCachedStream") || kind == QLatin1String("directStream");
}

QString nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

void streamRecoveryEvent(StartupOutcome outcome, std::optional<qint64> attempt = std::nullopt)
{
    AppLogger::startupEvent(StartupEvent::streamRecovery, {.attempt = attempt, .outcome = outcome});
}

// Upper bound for recoveryTrace_; recordTransportEvent drops the oldest entries beyond it.
constexpr int kRecoveryTraceLimit = 32;
} // namespace

// ---------------------------------------------------------------- the recovery state

PlaybackRecovery::PlaybackRecovery(Deps deps)
    : QObject(nullptr)
    , deps_(std::move(deps))
    , stallTimer_(deps_.clock->createTimer())
    , starvationTimer_(deps_.clock->createTimer())
    , networkRetryTimer_(deps_.clock->createTimer())
{
}

PlaybackRecovery::~PlaybackRecovery() = default;

// True only while the timer runs and the key, position and buffered end all equal the sample it
// was armed with. Any change, even one microsecond of progress, makes it false, which tells a
// caller that the running watch is out of date.
bool PlaybackRecovery::stallWatching(const std::optional<QString>& key, Micros position, Micros buffered) const
{
    return stallKey_ == key && stallPosition_ == position && stallBuffered_ == buffered && stallTimer_->isActive();
}

// The sample is stored together with the timer so that stallWatching can tell a deck that is still
// stuck at the same place from one that has moved since.
void PlaybackRecovery::watchStall(QString key, Micros position, Micros buffered, std::chrono::milliseconds delay,
                                  std::function<void()> onStall)
{
    stallKey_ = std::move(key);
    stallPosition_ = position;
    stallBuffered_ = buffered;
    stallTimer_->start(delay, std::move(onStall));
}

// Cancelling the timer also forgets its sample, so an old sample cannot match a later call.
void PlaybackRecovery::cancelStallTimer()
{
    stallTimer_->cancel();
    stallKey_.reset();
    stallPosition_.reset();
    stallBuffered_.reset();
}

void PlaybackRecovery::cancelStallTimers()
{
    cancelStallTimer();
    cancelProgressTimer();
}

// Clears the starvation watch but leaves progressPosition_ and lastProgressAtMs_ alone, so the age
// of the last movement survives a cancel.
void PlaybackRecovery::cancelProgressTimer()
{
    starvationTimer_->cancel();
    starvationKey_.reset();
    starved_ = false;
}

bool PlaybackRecovery::starvationTimerActive() const { return starvationTimer_->isActive(); }

void PlaybackRecovery::startStarvationTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout)
{
    starvationTimer_->start(delay, std::move(onTimeout));
}

// lastProgressAtMs_ is the time the position last changed, not the time of the last call. If 5 s
// is noted at clock 1000 and again at 4000, the time stays 1000 and the position counts as 3000 ms
// old. The first call has no earlier position and so is recorded whatever its value.
void PlaybackRecovery::noteProgress(Micros position)
{
    if (!progressPosition_ || *progressPosition_ != position) {
        progressPosition_ = position;
        lastProgressAtMs_ = deps_.clock->nowMs();
    }
}

void PlaybackRecovery::markPrematureEndHandled()
{
    if (prematureEnd_) {
        prematureEnd_->handled = true;
    }
}

// A rolling trace: adding a 33rd entry removes the first one, so the newest 32 remain in order.
void PlaybackRecovery::recordTransportEvent(QVariantMap entry)
{
    recoveryTrace_ << entry;
    while (recoveryTrace_.size() > kRecoveryTraceLimit) {
        recoveryTrace_.removeFirst();
    }
}

// Drops what belonged to the previous transport command: the pending record, the offline wait, the
// spent retries and the retry count. recoveryInProgress_ is not touched, because the coroutine
// that raised it lowers it itself.
void PlaybackRecovery::clearOnTransport()
{
    pendingRecovery_.reset();
    offlineWait_ = false;
    retriedKeys_.clear();
    longStallKeys_.clear();
    resetNetworkRetries();
}

// A record counts only for its own song and under the transport generation it was made in. Once
// the generation moves on, a leftover record stops matching even though nobody erased it.
bool PlaybackRecovery::matchesPendingRecovery(const QString& songId) const
{
    return pendingRecovery_ && pendingRecovery_->songId == songId
        && pendingRecovery_->generation == deps_.transportGeneration();
}

// Stricter than matchesPendingRecovery: while a load or a seek is running, that operation decides
// the position, so the record must not be acted on.
bool PlaybackRecovery::isPendingRecoveryLive(const QString& songId) const
{
    return matchesPendingRecovery(songId) && !deps_.isLoading() && !deps_.seekPending();
}

// The flag alone is not enough, since it can still be set after the deck has opened something
// else. The deck's present state has to confirm it.
bool PlaybackRecovery::isIdleAfterFailure() const
{
    return idleAfterFailure_ && deps_.mainDeck()->processingState() == ProcessingState::idle;
}

// Buffering counts as not ready here, so a stream that is open but starved of data still qualifies
// for a rebuild.
bool PlaybackRecovery::isDeckNotReady() const
{
    const ProcessingState s = deps_.mainDeck()->processingState();
    return s == ProcessingState::idle || s == ProcessingState::loading || s == ProcessingState::buffering;
}

bool PlaybackRecovery::networkRetryArmed() const { return networkRetryTimer_->isActive(); }

void PlaybackRecovery::armNetworkRetry(std::chrono::milliseconds delay, std::function<void()> onRetry)
{
    networkRetryTimer_->start(delay, std::move(onRetry));
}

// Stops the timer but keeps networkRetryCount_, unlike resetNetworkRetries, which also starts the
// count again from zero.
void PlaybackRecovery::cancelNetworkRetry() { networkRetryTimer_->cancel(); }

void PlaybackRecovery::resetNetworkRetries()
{
    networkRetryTimer_->cancel();
    networkRetryCount_ = 0;
}

void PlaybackRecovery::restartRadioOutage(qint64 nowMs)
{
    if (pendingRadioRecovery_) {
        pendingRadioRecovery_->outageStartMs = nowMs;
    }
}

// ---------------------------------------------------------------- state tests

int PlaybackRecovery::normalizeIndex(const QString& songId, int index) const
{
    // Finds where the song is now, treating index as a hint that may have gone stale when the
    // queue changed. A hit at the hint wins, which matters when a song is queued twice.
    const QStringList ids = deps_.queueSongIds();
    if (index >= 0 && index < ids.size() && ids[index] == songId) {
        return index;
    }
    // Searches outwards one step at a time and tries the lower side first. With ids A, B, A, C and
    // a hint of 1 for A, distance 1 tests index 0 before index 2 and returns 0.
    for (int d = 1;; ++d) {
        // The search ends when both sides have left the list, so an empty queue or an absent song
        // gives -1 instead of looping on.
        const bool lowOut = index - d < 0;
        const bool highOut = index + d >= ids.size();
        if (lowOut && highOut) {
            return -1;
        }
        // The extra bound is for a hint beyond the end. With 3 songs and a hint of 10, index 9 is
        // not out on the low side but must not be read; the walk continues until it reaches index
        // 2.
        if (!lowOut && index - d < ids.size() && ids[index - d] == songId) {
            return index - d;
        }
        // The lower bound does the same for a negative hint: from -1, distance 1 reaches index 0.
        if (!highOut && index + d >= 0 && ids[index + d] == songId) {
            return index + d;
        }
    }
}

// ---------------------------------------------------------------- deck errors

void PlaybackRecovery::fail(const PlayerException& error)
{
    if (deps_.isDisposed()) {
        return;
    }
    // Player messages can contain stream addresses with login parameters, so they pass through
    // redactCredentials before they are logged.
    AppLogger::error(text("Playback event stream error."),
                     QString::fromUtf8(error.typeName()) + QString::fromUtf8(" ")
                         + redactCredentials(error.playerMessage().value_or(QString())),
                     captureStackTrace());
    // A station has no song to rebuild or skip. A transient error starts the radio recovery, any
    // other error abandons the station, and neither reaches the song path below.
    if (deps_.station()) {
        if (isTransientPlayerErrorCode(error.code(), error.playerMessage().value_or(QString()), deps_.mpvBackend)) {
            beginRadioRecovery(text("playback event stream error"));
        } else {
            launchDetached(abandonRadio(), text("Radio abandoned"));
        }
        return;
    }
    // Must be set before the restart begins, because restartCurrentSource uses isIdleAfterFailure
    // to recognise a local file that the deck could not open.
    idleAfterFailure_ = true;
    launchDetached(restartCurrentSource(text("playback event stream error")), text("Stream error recovery"));
}

// ---------------------------------------------------------------- restart

QCoro::Task<void> PlaybackRecovery::restartCurrentSource(QString reason)
{
    // The object can be destroyed while a coroutine waits. The guarded pointer is tested after a
    // wait before members are used again, here and in the other coroutines.
    const QPointer<PlaybackRecovery> self(this);
    // The guard below refuses a restart during a load, so the request is kept in a flag instead of
    // being lost. It is noted only once the deck has reached the song being loaded.
    if (deps_.isLoading() && deps_.deckReachedLoadingSong()) {
        restartRequestedDuringLoad_ = true;
    }
    // recoveryInProgress_ in this list keeps a second restart from entering while one is waiting.
    // The other conditions mean that something else currently controls the deck.
    if (deps_.isLoading() || deps_.placingIds() || deps_.seekPending() || deps_.seekFailureHold()
        || recoveryInProgress_ || deps_.radioPlaying() || deps_.isDisposed()) {
        co_return;
    }
    const auto [item, entryIndex] = deps_.currentEntry();
    if (!item || !entryIndex || *entryIndex < 0 || *entryIndex >= deps_.windowItems().size()) {
        co_return;
    }
    const QString kind = item->extras.value(text("sourceKind")).toString();
    if (kind == QLatin1String("file") && isIdleAfterFailure()) {
        // A file the deck cannot open (a download deleted since it was
        // queued) has no stream to rebuild: left alone, playback would sit
        // at 0:00 for good.
        co_await skipUnopenableFile(*entryIndex, reason);
        co_return;
    }
    if (!isRemoteKind(kind)) {
        co_return;
    }
    // Raised before the first wait, so overlapping calls turn back at the guard above. Each later
    // exit has to lower it again, unless the object itself is gone, or no further recovery could
    // start.
    recoveryInProgress_ = true;
    cancelStallTimers();
    const int index = *entryIndex;
    const QString songId = deps_.windowItems()[index].id;
    // A matching record is kept, because restartSource may have stored the play state and position
    // the user asked for. Otherwise the present wish and deck position are captured now, before
    // the network wait can change them.
    if (!matchesPendingRecovery(songId)) {
        pendingRecovery_ = PendingStreamRecovery{deps_.desiredPlayState(), deps_.transportGeneration(),
                                                 deps_.mainDeck()->position(), false, songId};
    }
    deps_.publishSnapshot();
    bool reachable = true;
    try {
        const auto answer = co_await deps_.reconcileNetwork();
        // No answer, or an answer that does not mention the server, counts as reachable. Only an
        // explicit false, or an exception from the check, leads to the offline wait.
        reachable = !answer || answer->serverReachable.value_or(true);
    } catch (...) {
        streamRecoveryEvent(StartupOutcome::unavailable);
        reachable = false;
    }
    if (!self) {
        co_return;
    }
    if (deps_.isDisposed()) {
        recoveryInProgress_ = false;
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The wait may have taken long, so everything is tested again: same song and generation,
        // no load or seek started meanwhile, and a deck that still has not recovered by itself.
        if (matchesPendingRecovery(songId) && !deps_.isLoading() && !deps_.seekPending() && isDeckNotReady()) {
            if (reachable) {
                // Coming back from an offline wait, the spent retries say nothing about the
                // stream, so they are forgotten and the song can be rebuilt again.
                if (offlineWait_) {
                    retriedKeys_.clear();
                    offlineWait_ = false;
                }
                // The record is copied before the reset, as its values are still needed below. The
                // flag is down while checkProgress runs, and recoverRemoteSource raises it again
                // at its start.
                const PendingStreamRecovery pending = *pendingRecovery_;
                pendingRecovery_.reset();
                recoveryInProgress_ = false;
                checkProgress();
                co_await recoverRemoteSource(pending.shouldPlay, index,
                                             pending.position ? pending.position : OptMicros(deps_.mainDeck()->position()),
                                             reason, songId, pending.generation);
                co_return;
            }
            // The pending record stays in place on this path, so a later attempt still knows the
            // position and the play state to restore.
            offlineWait_ = true;
            streamRecoveryEvent(StartupOutcome::offline);
            scheduleNetworkRetry();
            recoveryInProgress_ = false;
            checkProgress();
            co_return;
        }
        // Stays set while the resume seeks, so supervision cannot start a second restart meanwhile.
        if (pendingRecovery_ && pendingRecovery_->resumeWhenDone && isPendingRecoveryLive(songId)) {
            co_await resumeAfterRecovery();
        } else if (pendingRecovery_ && pendingRecovery_->songId == songId) {
            // The record was either not meant to resume or is no longer live. Dropping it prevents
            // a later call from seeking back to an old position.
            pendingRecovery_.reset();
            deps_.publishSnapshot();
        }
    } catch (...) {
        // The error is held back so that the flag is lowered and supervision resumes before it is
        // thrown again at the end.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    recoveryInProgress_ = false;
    if (!deps_.isDisposed()) {
        checkProgress();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Returns whether the restart was launched, not whether it worked. A pending seek that belongs to
// a remote recovery does not block the call, while any other pending seek does.
bool PlaybackRecovery::restartSource(std::optional<bool> shouldPlay, OptMicros position)
{
    const auto item = deps_.currentEntry().first;
    const SeekHandle& pendingSeek = deps_.pendingSeek();
    if (!item || deps_.isLoading() || deps_.placingIds() || (pendingSeek && !pendingSeek->isRemoteRecovery)
        || !isRemoteKind(item->extras.value(text("sourceKind")).toString())) {
        return false;
    }
    // The hold has to go first: restartCurrentSource returns at once while a seek failure hold is
    // in force.
    deps_.releaseSeekHold();
    // The fourth value sets resumeWhenDone. If the deck proves ready after the network check, the
    // stream is not rebuilt but the position and play state are still applied.
    pendingRecovery_ = PendingStreamRecovery{shouldPlay, deps_.transportGeneration(), position, true, item->id};
    launchDetached(restartCurrentSource(text("user command")), text("User stream restart"));
    return true;
}

QCoro::Task<void> PlaybackRecovery::resumeAfterRecovery()
{
    if (!pendingRecovery_) {
        deps_.publishSnapshot();
        co_return;
    }
    // The record is taken out before the seek, so that another call arriving during the wait
    // cannot apply it a second time.
    const PendingStreamRecovery pending = *pendingRecovery_;
    pendingRecovery_.reset();
    const QPointer<PlaybackRecovery> self(this);
    if (pending.position) {
        co_await deps_.seek(*pending.position);
        if (!self) {
            co_return;
        }
    }
    // An unset shouldPlay and false both leave the deck as it is; this method starts playback but
    // does not pause it.
    if (pending.shouldPlay == true && !deps_.mainDeck()->playing()) {
        deps_.playDetached(text("Playback after stream recovery"));
    }
    deps_.publishSnapshot();
}

void PlaybackRecovery::resumePendingRecovery()
{
    if (!pendingRecovery_ || recoveryInProgress_ || deps_.isLoading() || deps_.placingIds()) {
        return;
    }
    const auto item = deps_.currentEntry().first;
    if (!item || !matchesPendingRecovery(item->id)) {
        return;
    }
    // A deck left idle by a failure needs its source restarted rather than a seek. If
    // restartSource declines, control falls through to the plain resume.
    if (isIdleAfterFailure() && restartSource(pendingRecovery_->shouldPlay, pendingRecovery_->position)) {
        return;
    }
    launchDetached(resumeAfterRecovery(), text("Resume after stream recovery"));
}

// Reads the song's row again and resolves it into a new queue entry. A song without a row gives an
// empty list, whereas a cancelled token or a destroyed object throws, so callers can tell the two
// apart.
QCoro::Task<QList<PreparedQueueItem>> PlaybackRecovery::freshEntryFor(PlaybackQueueItem item, OperationToken token)
{
    const QPointer<PlaybackRecovery> self(this);
    QList<DeferredQueueEntry> entries;
    entries << deps_.entryForItem(item);
    const auto rows = co_await deps_.loadSongRows(entries);
    if (!self || token.isCancelled()) {
        throw OperationCancelledException();
    }
    if (rows.isEmpty() || !rows.first()) {
        co_return {};
    }
    const ResolvedQueueEntries resolved = co_await deps_.resolveDeferredEntries(rows, {}, token);
    co_return resolved.prepared;
}

// ---------------------------------------------------------------- the ladder

QCoro::Task<void> PlaybackRecovery::recoverRemoteSource(std::optional<bool> shouldPlay, int index, OptMicros position,
                                                        QString reason, QString songId, int generation,
                                                        std::optional<PlaybackQueueItem> departedItem,
                                                        std::optional<Completer<Unit>> pausing)
{
    const QPointer<PlaybackRecovery> self(this);
    recoveryInProgress_ = true;
    // The generation is part of the key, as in "7:song", so the same song may be rebuilt again
    // after a new transport command.
    const QString key = QString::number(generation) + QLatin1Char(':') + songId;
    const std::optional<PlaybackQueueItem> reference = departedItem ? departedItem : deps_.mediaItem();
    const Micros duration = deps_.durationOf(reference);
    // A position at or past the known length means there is nothing left to play, so the rebuild
    // is omitted and the skip decision follows. At 200 s of a 200 s song this holds, at 199 s it
    // does not. A zero duration or a missing position disables the test.
    const bool nearEnd = duration >= Micros(1) && position && *position >= duration;
    const bool retry = !nearEnd && !retried(key);
    if (retry) {
        // Marked before the work is queued, so a failure reported during the rebuild finds the
        // attempt already used.
        markRetried(key);
        deps_.resetHealthyPlay();
    }
    // Microseconds become whole milliseconds by truncation: 12,345,678 is recorded as 12345.
    const qint64 targetMs = position ? position->count() / 1000 : 0;
    deps_.recordAnomaly(text("recovery"), {{text("targetMs"), targetMs}, {text("retry"), retry}});
    streamRecoveryEvent(StartupOutcome::changed, retry ? 1 : 2);
    // Shared between this coroutine and the queued work, so the rebuild can report its path, seek
    // number and outcome even when it ends by throwing.
    auto result = std::make_shared<RebuildResult>();
    if (retry) {
        bool temporary = false;
        std::exception_ptr failure;
        // On the seek lane: a newer seek cancels this rebuild, and the rebuild
        // cancels a seek still running there.
        auto work = deps_.seekLane.enqueueNavigation([this, generation, songId, index, position, departedItem, pausing,
                                                      result](OperationToken token) -> QCoro::Task<void> {
            return rebuildFailedSource(token, generation, songId, index, position, departedItem, pausing, result);
        });
        try {
            co_await work.wait();
        } catch (const PlaybackSourceTemporarilyUnavailableException&) {
            temporary = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (temporary) {
            streamRecoveryEvent(StartupOutcome::offline);
            // The record is rebuilt only if the transport has not moved on and nobody stored a
            // newer one for this song in the meantime.
            if (generation == deps_.transportGeneration() && !matchesPendingRecovery(songId)) {
                pendingRecovery_ = PendingStreamRecovery{shouldPlay, generation, position, false, songId};
            }
            // An unreachable source does not use up the attempt; giving it back lets the network
            // retry rebuild the song later.
            forgetRetry(key);
            offlineWait_ = true;
            scheduleNetworkRetry();
            recoveryInProgress_ = false;
            if (!deps_.isDisposed()) {
                checkProgress();
            }
            co_return;
        }
        if (!failure) {
            if (result->completed) {
                streamRecoveryEvent(result->rebuilt ? StartupOutcome::success : StartupOutcome::unchanged);
                recordTransportEvent({{text("at"), nowText()},
                                      {text("path"), text("remote_retry")},
                                      {text("recoveryPath"), result->path ? QVariant(*result->path) : QVariant()},
                                      {text("requestedPositionMs"), targetMs},
                                      {text("songId"), songId},
                                      {text("reason"), reason},
                                      {text("outcome"), result->rebuilt ? text("reloaded") : text("notRebuilt")}});
            }
            // Lowered before finishRemoteRecovery, because resumePendingRecovery does nothing
            // while the flag is set.
            recoveryInProgress_ = false;
            if (!deps_.isDisposed()) {
                checkProgress();
            }
            co_await finishRemoteRecovery(songId);
            co_return;
        }
        streamRecoveryEvent(StartupOutcome::failure);
        AppLogger::debug(QString::fromUtf8("Remote recovery failed: ") + redactCredentials(errorText(failure)));
    }
    const int head = deps_.deferredHeadSize();
    // With an unchanged generation the failed song is skipped. After a change, skipping is still
    // right only if a rebuild was tried, no newer seek has begun since, and the failed song is
    // still the one at stake.
    bool skip = generation == deps_.transportGeneration();
    if (!skip && retry && result->seekNumber == deps_.seekGeneration()) {
        const auto item = deps_.currentEntry().first;
        skip = (departedItem && prematureEnd_ && prematureEnd_->item.id == departedItem->id)
            || (item && item->id == songId && normalizeIndex(songId, index + head) >= 0);
    }
    if (!skip) {
        recoveryInProgress_ = false;
        co_await finishRemoteRecovery(songId);
        co_return;
    }
    // index counts within the loaded window, so the deferred entries in front are added to get the
    // whole queue's index: window index 3 behind 20 deferred entries is 23. The result is then
    // matched against the song id.
    const int logical = normalizeIndex(songId, index + deps_.deferredHeadSize());
    std::exception_ptr skipFailure;
    try {
        // The current play wish wins over the one captured when recovery began, so a pause pressed
        // meanwhile is respected. With neither known, the next song stays paused.
        co_await skipFailedItem(logical, deps_.shouldPlay().value_or(shouldPlay.value_or(false)));
    } catch (...) {
        skipFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!skipFailure) {
        recordTransportEvent({{text("at"), nowText()},
                              {text("path"), text("remote_retry")},
                              {text("requestedPositionMs"), targetMs},
                              {text("songId"), songId},
                              {text("reason"), reason},
                              {text("outcome"), text("skipped")}});
    }
    recoveryInProgress_ = false;
    if (!deps_.isDisposed()) {
        checkProgress();
    }
    co_await finishRemoteRecovery(songId);
    if (skipFailure) {
        std::rethrow_exception(skipFailure);
    }
}

QCoro::Task<void> PlaybackRecovery::finishRemoteRecovery(QString songId)
{
    // A request may have been stored while the rebuild was running. It is served now: by a restart
    // if the deck has failed and is idle, otherwise by a seek and play.
    if (matchesPendingRecovery(songId)) {
        if (isIdleAfterFailure()) {
            resumePendingRecovery();
        } else {
            co_await resumeAfterRecovery();
        }
    }
    deps_.publishSnapshot();
}

QCoro::Task<void> PlaybackRecovery::rebuildFailedSource(OperationToken token, int generation, QString songId,
                                                        int index, OptMicros position,
                                                        std::optional<PlaybackQueueItem> departedItem,
                                                        std::optional<Completer<Unit>> pausing,
                                                        std::shared_ptr<RebuildResult> result)
{
    // The queued work may start after a newer transport command. It then leaves the deck alone and
    // reports completed without rebuilt.
    if (generation != deps_.transportGeneration()) {
        result->completed = true;
        co_return;
    }
    const QPointer<PlaybackRecovery> self(this);
    const SeekHandle seek =
        deps_.beginRecoverySeek(songId, index + deps_.deferredHeadSize(), position.value_or(Micros(0)));
    // Lets recoverRemoteSource find out afterwards whether another seek has begun since this one.
    result->seekNumber = seek->generation;
    const Micros target = seek->target;
    // Called after waits in the rebuild: it throws when the object is gone or the seek has been
    // overtaken, so an old rebuild cannot act on the state of a newer seek.
    auto check = [&] {
        if (!self) {
            throw OperationCancelledException(text("stream recovery"));
        }
        deps_.ensureSeekCurrent(seek, token);
    };
    // Runs after success and failure alike. The pending seek is cleared only if it is still this
    // one, since a newer seek must keep its own entry.
    auto settle = [&] {
        if (!self) {
            return;
        }
        result->path = seek->path;
        if (deps_.pendingSeek() == seek) {
            deps_.clearPendingSeek();
            deps_.recordAnomaly(text("seekDone"), {{text("outcome"), text("recovery")}});
        }
        deps_.updateBridgeFormat();
        deps_.publishSnapshot();
    };
    std::exception_ptr failure;
    try {
        // The caller's pause has to finish first, or it could fall into the middle of the rebuild.
        if (pausing) {
            co_await pausing->wait();
        }
        check();
        const std::optional<PlaybackQueueItem> reference = departedItem ? departedItem : deps_.currentEntry().first;
        const bool bridge = reference && !reference->extras.value(text("bridgeFormat")).toString().isEmpty();
        bool rebuilt = false;
        // A completed cache file is tried first, as it needs no stream. A departed song skips this
        // step, because the current entry is no longer that song.
        if (!departedItem) {
            const auto item = deps_.currentEntry().first;
            if (item && PlaybackSeek::completedCacheFileOf(*item)) {
                rebuilt = co_await deps_.switchToCompletedCacheFile(target, seek, token);
                check();
            }
        }
        if (!rebuilt) {
            bool inPlace = false;
            if (!departedItem && !bridge) {
                inPlace = co_await deps_.canSeekInPlace(target, seek, token);
                check();
            }
            // A plain current song that cannot seek in place is loaded again. Departed songs,
            // bridge entries and songs that can seek in place go through restartAtOffset.
            if (!departedItem && !bridge && !inPlace) {
                rebuilt = co_await reloadCurrentSong(target, seek, token);
            } else {
                std::exception_ptr offsetFailure;
                try {
                    rebuilt = co_await deps_.restartAtOffset(target, seek, token, bridge, departedItem);
                    // A false result is turned into an exception so that it takes the same
                    // fallback path as a thrown error.
                    if (!rebuilt) {
                        throw PlaybackEngineException(text("Remote recovery did not settle."));
                    }
                } catch (const OperationCancelledException&) {
                    // Cancellation means newer work has taken over, so it must not set off the
                    // fallbacks below.
                    throw;
                } catch (...) {
                    offsetFailure = std::current_exception();
                }
                if (offsetFailure) {
                    // Only bridge entries have a fallback: the cached file, then a reload. If both
                    // return false, the first error is thrown, since it tells why the bridge
                    // failed.
                    if (!bridge) {
                        std::rethrow_exception(offsetFailure);
                    }
                    AppLogger::debug(QString::fromUtf8("Bridge recovery rejected: %1; recovering original.")
                                         .arg(typeNameOf(offsetFailure)));
                    rebuilt = co_await deps_.switchToCompletedCacheFile(target, seek, token);
                    if (!rebuilt) {
                        rebuilt = co_await reloadCurrentSong(target, seek, token);
                    }
                    if (!rebuilt) {
                        std::rethrow_exception(offsetFailure);
                    }
                }
            }
            check();
        }
        // A rebuild that returned false is not always a failure. For a current song it becomes an
        // error only if the deck is still not ready and the song is still current and queued;
        // otherwise the outcome is reported as unchanged.
        if (!rebuilt && deps_.pendingSeek() == seek) {
            if (departedItem) {
                throw PlaybackEngineException(text("Remote recovery did not rebuild the failed source."));
            }
            const auto item = deps_.currentEntry().first;
            if (isDeckNotReady() && item && item->id == songId
                && normalizeIndex(songId, index + deps_.deferredHeadSize()) >= 0) {
                throw PlaybackEngineException(text("Remote recovery did not rebuild the failed source."));
            }
        }
        result->rebuilt = rebuilt;
        result->completed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    settle();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- skip and stop

QCoro::Task<void> PlaybackRecovery::skipFailedItem(int index, bool shouldPlay)
{
    // Moves on while the skip count is 0 or 1; from 2 it stops, so a dead server cannot run
    // through the whole queue. An unknown index of -1 and the last song, such as index 4 of 5,
    // also end in a quiet stop.
    const int n = deps_.queueLength();
    if (index >= 0 && deps_.consecutiveSkipCount() <= 1 && index + 1 < n) {
        deps_.countSkip();
        deps_.resetHealthyPlay();
        deps_.navigateToIndex(index + 1, text("skip failed remote song"), deps_.queueSongIds(), shouldPlay);
        co_return;
    }
    co_await quietStop();
}

// True only for a "file" entry whose stored path no longer exists. An empty path gives false,
// because there is nothing to test.
bool PlaybackRecovery::localFileMissing(const PlaybackQueueItem& item)
{
    if (item.extras.value(text("sourceKind")).toString() != QLatin1String("file")) {
        return false;
    }
    const QString path = item.extras.value(text("cachedFilePath")).toString();
    return !path.isEmpty() && !QFileInfo::exists(path);
}

QCoro::Task<void> PlaybackRecovery::skipUnopenableFile(int index, QString reason)
{
    const QPointer<PlaybackRecovery> self(this);
    // Id and title are copied now, since the window may hold different items once the skip has
    // navigated.
    const QString songId = deps_.windowItems()[index].id;
    const QString title = deps_.windowItems()[index].title;
    AppLogger::warning(text("Playback file could not be opened for song=") + songId + text("; skipping it."));
    // The listener hears of it: otherwise the song just never plays.
    deps_.selectionDropped(songId, title.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(title));
    recoveryInProgress_ = true;
    cancelStallTimers();
    const int logical = normalizeIndex(songId, index + deps_.deferredHeadSize());
    std::exception_ptr failure;
    try {
        co_await skipFailedItem(logical, deps_.desiredPlayState());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        recordTransportEvent({{text("at"), nowText()},
                              {text("path"), text("local_file")},
                              {text("songId"), songId},
                              {text("reason"), reason},
                              {text("outcome"), text("skipped")}});
    }
    recoveryInProgress_ = false;
    if (!deps_.isDisposed()) {
        checkProgress();
    }
    deps_.publishSnapshot();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> PlaybackRecovery::quietStop()
{
    const QPointer<PlaybackRecovery> self(this);
    const int transport = deps_.transportGeneration();
    const int load = deps_.loadGeneration();
    const auto item = deps_.currentEntry().first;
    const std::optional<QString> songId = item ? std::optional<QString>(item->id) : std::nullopt;
    PlaybackDeck* deck = deps_.mainDeck();
    // Read before the deck is stopped, so that a restart at the end can return to the place where
    // playback broke off.
    const Micros position = deck->position();
    // Marks this load as being stopped. clearMarker removes the mark only if it still carries the
    // same load number, so a later stop keeps its own.
    quietStopMarker_ = load;
    auto clearMarker = [&] {
        if (self && quietStopMarker_ == load) {
            quietStopMarker_.reset();
        }
    };
    // The stop is valid only for the load and song it began with. If either has changed, the
    // remaining steps would silence something the user has just started.
    auto ownsSong = [&] {
        if (!self || deps_.isDisposed() || deps_.loadGeneration() != load) {
            return false;
        }
        const auto now = deps_.currentEntry().first;
        return (now ? std::optional<QString>(now->id) : std::nullopt) == songId;
    };
    bool stepFailed = false;
    // Pause comes first, then stop. A failed pause does not prevent the stop; failures are only
    // remembered for the player recovery below.
    for (int step = 0; step < 2; ++step) {
        if (!ownsSong() || deps_.mainDeck() != deck) {
            clearMarker();
            co_return;
        }
        const QString label = text(step == 0 ? "final quiet stop pause" : "final quiet stop");
        try {
            co_await deps_.heldDeckCall(deck, [deck, step] { return step == 0 ? deck->pause() : deck->stop(); }, label,
                                        deps_.timeouts.deckCommand);
        } catch (...) {
            stepFailed = true;
        }
        if (!self) {
            co_return;
        }
    }
    if (!ownsSong()) {
        clearMarker();
        co_return;
    }
    // Players are recovered only if a step failed and the same deck is still the main one.
    // Ownership is tested again afterwards, because this wait can also be overtaken.
    if (stepFailed && deps_.mainDeck() == deck) {
        co_await deps_.recoverPlayers(load, text("final quiet stop"), songId);
        if (!self) {
            co_return;
        }
        if (!ownsSong()) {
            clearMarker();
            co_return;
        }
    }
    idleAfterFailure_ = true;
    clearMarker();
    // A changed generation together with a wish to play means that play was requested while the
    // stop was under way. The stop would swallow that command, so the source is restarted at the
    // saved position.
    if (deps_.transportGeneration() != transport && deps_.shouldPlay() == true) {
        restartSource(true, position);
    }
    deps_.publishSnapshot();
}

} // namespace tarlo
