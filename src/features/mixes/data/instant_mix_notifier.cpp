/*
 * Keeps the play queue filled with songs the server recommends for a seed song. start() opens a
 * session with the coordinator and runs a first refill; after that onSnapshotChanged() asks for
 * more when few of the mix's songs are left ahead. refill() admits one run per session and limits
 * its time, while doRefill() fetches and queues the songs. A failed first refill ends the mix,
 * whereas later network failures go to scheduleRetry(). After a wait, the session and refillToken_
 * tell whether a result still counts.
 */
#include "features/mixes/data/instant_mix_notifier.h"

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/playback_clock.h"
#include "utils/catalog_source.h"

#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tarlo {

namespace {

constexpr auto kRetryBase = std::chrono::milliseconds(3000);

// E must be registered with Qt's meta-object system. A value without a key gives an empty string,
// since valueToKey() returns null for it.
template <typename E>
QString valueName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// Logged errors never carry a signed address; each comes with its stack.
QString describeFailure(const std::exception_ptr& error)
{
    return redactCredentials(errorTextWithStackTrace(error));
}

} // namespace

// retryTimer_ is made from inputs_.clock, so inputs_ has to be declared before it in the class.
InstantMixNotifier::InstantMixNotifier(InstantMixInputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , retryTimer_(inputs_.clock->createTimer())
{
    // A different generation means another session has taken over the coordinator, so this mix
    // gives way. Without a session of its own it ignores the signal.
    connect(inputs_.coordinator, &RecommendationSessionCoordinator::statusChanged, this, [this] {
        if (session_ && inputs_.coordinator->status().generation != session_->generation()) {
            stop();
        }
    });
}

// Running refills are not awaited here; they hold a QPointer and return once they find it null.
InstantMixNotifier::~InstantMixNotifier()
{
    retryTimer_->cancel();
}

// The one place that changes state_. An equal state is dropped, so stateChanged() means a real
// difference.
void InstantMixNotifier::publish(InstantMixState next)
{
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    emit stateChanged();
}

// Changes only the fields that are set in the patch and keeps the rest. The clear flags are
// applied last, so a patch that both sets and clears the snackbar ends without one.
void InstantMixNotifier::patch(const Patch& change)
{
    InstantMixState next = state_;
    if (change.seedSongId) {
        next.seedSongId = *change.seedSongId;
    }
    if (change.refilling) {
        next.refilling = *change.refilling;
    }
    if (change.pendingSnackbar) {
        next.pendingSnackbar = *change.pendingSnackbar;
    }
    if (change.clearError) {
        next.error.reset();
    }
    if (change.clearSnackbar) {
        next.pendingSnackbar.reset();
    }
    publish(std::move(next));
}

// Builds a new state instead of patching, so the seed, the refilling flag and a waiting snackbar
// all go back to their defaults and only the error is carried.
void InstantMixNotifier::publishStopped(std::optional<InstantMixError> error)
{
    publish(InstantMixState{.error = error});
}

// Starting from a new state also drops a refilling flag left by an earlier session; refill() would
// otherwise turn the first refill away.
void InstantMixNotifier::publishRunning(const QString& seed)
{
    publish(InstantMixState{.enabled = true, .seedSongId = seed});
}

// The published seed moves along with each refill, so after a while it is no longer the song the
// mix was started from.
void InstantMixNotifier::publishRefilling(const QString& seed)
{
    patch({.seedSongId = std::optional<QString>(seed), .refilling = true});
}

void InstantMixNotifier::publishRefillOver()
{
    patch({.refilling = false});
}

void InstantMixNotifier::reportPrepared(const std::shared_ptr<RecommendationSession>& session,
                                        const RecommendationBatch& batch)
{
    inputs_.coordinator->report(session, RecommendationPhase::prepared,
                                {.candidateCount = int(batch.songs.size()), .source = valueName(batch.source)});
}

// One success wipes out the failures before it, so the next retry delay starts from the base
// again. Only the first refill sets a snackbar, and its text is the bare number: 12 inserted songs
// give "12".
void InstantMixNotifier::completeRefill(const std::shared_ptr<RecommendationSession>& session, int inserted,
                                        bool isInitial)
{
    failureCount_ = 0;
    retryTimer_->cancel();
    Patch change{.refilling = false};
    if (isInitial) {
        change.pendingSnackbar = std::optional<QString>(QString::number(inserted));
    }
    patch(change);
    inputs_.coordinator->report(session, RecommendationPhase::active, {.insertedCount = inserted});
}

// Without a current index the restored queue starts at its first song. For a shuffled queue the
// order in the snapshot also serves as the original order.
MixQueueRestore InstantMixNotifier::restoreOf(const PlaybackSnapshot& previous)
{
    MixQueueRestore restore{.songIds = previous.queueSongIds,
                            .startIndex = previous.currentIndex.value_or(0),
                            .autoPlay = previous.playing};
    if (previous.shuffleMode != ShuffleModeValue::none) {
        restore.originalOrder = previous.queueSongIds;
    }
    return restore;
}

// Either test is enough: the coordinator no longer has this session as current, or refillToken_
// has moved on because the refill timed out or another one began.
bool InstantMixNotifier::isStale(const std::shared_ptr<RecommendationSession>& session, int token) const
{
    return !inputs_.coordinator->isCurrent(session) || refillToken_ != token;
}

// notBeforeMs_ serves both the pause after songs were added and the wait for a retry. Only
// onSnapshotChanged() asks for it; the retry timer calls refill() directly.
bool InstantMixNotifier::beforeHold() const
{
    return notBeforeMs_ && inputs_.clock->nowMs() < *notBeforeMs_;
}

// A blank seed returns before anything is touched, so a running mix goes on.
QCoro::Task<void> InstantMixNotifier::start(QString seedSongId)
{
    QPointer<InstantMixNotifier> self(this);
    std::exception_ptr failure;
    const QString seed = seedSongId.trimmed();
    if (seed.isEmpty()) {
        co_return;
    }
    insertedIds_.reset();
    notBeforeMs_.reset();
    spentSeedId_.reset();
    failureCount_ = 0;
    retryTimer_->cancel();
    const std::shared_ptr<RecommendationSession> session =
        inputs_.coordinator->begin(RecommendationMode::serverMix, seed);
    // The session and the flags are set only after begin(). Should begin() signal a status change
    // at once, the handler still sees the old session and calls stop(), which would wipe values
    // set earlier.
    session_ = session;
    // Keeps onSnapshotChanged() quiet while the first refill rearranges the queue itself.
    starting_ = true;
    awaitingSeedSnapshot_ = true;
    publishRunning(seed);
    co_await refill(seed, true);
    // Another start() may have replaced the session during the wait; its starting_ flag must then
    // stay up.
    if (self && session_ == session) {
        starting_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void InstantMixNotifier::stop()
{
    if (session_) {
        // session_ is emptied before the coordinator is told, so a status change signalled from
        // that call finds no session and does not enter stop() again. refillToken_ stays as it is;
        // a running refill goes stale through its session.
        const std::shared_ptr<RecommendationSession> session = std::exchange(session_, nullptr);
        inputs_.coordinator->stop(session);
    }
    retryTimer_->cancel();
    failureCount_ = 0;
    spentSeedId_.reset();
    insertedIds_.reset();
    notBeforeMs_.reset();
    starting_ = false;
    awaitingSeedSnapshot_ = false;
    publishStopped();
}

void InstantMixNotifier::clearError()
{
    if (state_.error) {
        patch({.clearError = true});
    }
}

void InstantMixNotifier::clearSnackbar()
{
    if (state_.pendingSnackbar) {
        patch({.clearSnackbar = true});
    }
}

void InstantMixNotifier::onQueueReplaced()
{
    // A stopped mix is left alone because stop() publishes an empty state, which would remove an
    // error still on show.
    if (state_.enabled) {
        stop();
    }
}

void InstantMixNotifier::onSnapshotChanged(const PlaybackSnapshot&, const PlaybackSnapshot& next)
{
    if (!state_.enabled || starting_) {
        return;
    }
    // Placing the seed leaves a queue with that one song, which looks like a mix that has run dry.
    // The first such snapshot is let pass without a refill, even if it has no current song or
    // index yet.
    if (awaitingSeedSnapshot_ && state_.seedSongId && next.queueSongIds.size() == 1
        && next.queueSongIds.first() == *state_.seedSongId
        && (!next.currentSongId || *next.currentSongId == *state_.seedSongId)
        && (!next.currentIndex || *next.currentIndex == 0)) {
        awaitingSeedSnapshot_ = false;
        return;
    }
    // Snapshots that arrive during a refill are dropped, not queued; markSeedSpent() makes up for
    // the case where that matters.
    if (next.radioStation || state_.refilling || state_.error) {
        return;
    }
    if (next.queueSongIds.isEmpty()) {
        insertedIds_.reset();
        publishStopped();
        return;
    }
    const int current = next.currentIndex.value_or(0);
    int remaining = 0;
    // Once the mix has added songs, only those count, so songs from elsewhere do not delay a
    // refill. With five songs after the current one, two of them from the mix, remaining is 2.
    // While insertedIds_ is unset, all songs ahead count.
    for (int index = current + 1; index < next.queueSongIds.size(); ++index) {
        if (!insertedIds_ || insertedIds_->contains(next.queueSongIds.at(index))) {
            ++remaining;
        }
    }
    if (remaining > kRefillThreshold || beforeHold()) {
        return;
    }
    // The song now playing becomes the seed, so the mix follows the listener; the last seed is
    // used only when no song is current.
    const std::optional<QString> seed = next.currentSongId ? next.currentSongId : state_.seedSongId;
    if (seed) {
        launchDetached(refill(*seed), QStringLiteral("InstantMix refill"));
    }
}

// Runs one refill from claim to clean-up. It works on the session it finds at the start, so a
// start() during the wait leaves this run with the old one.
QCoro::Task<void> InstantMixNotifier::refill(QString seedId, bool isInitial)
{
    QPointer<InstantMixNotifier> self(this);
    std::exception_ptr failure;
    const std::shared_ptr<RecommendationSession> session = session_;
    // refillSession_ names the session being refilled, so a refill of an older session does not
    // block the first one of a new session.
    if (!session || session == refillSession_ || state_.refilling) {
        co_return;
    }
    // Asking again with a spent seed is pointless, so the mix waits for another song. If none can
    // follow, it stops: with 8 queued songs, no repeat and index 7, the last one is playing. A
    // different seed starts over with no failures counted.
    if (!isInitial && spentSeedId_) {
        if (*spentSeedId_ == seedId) {
            const PlaybackSnapshot snapshot = inputs_.readSnapshot();
            if (snapshot.repeatMode == RepeatModeValue::none && snapshot.currentIndex
                && *snapshot.currentIndex == snapshot.queueSongIds.size() - 1) {
                stop();
            }
            co_return;
        }
        spentSeedId_.reset();
        failureCount_ = 0;
    }
    refillSession_ = session;
    const int token = ++refillToken_;
    publishRefilling(seedId);

    // The timeout ends only the waiting. doRefill() may still be running afterwards, which is why
    // its token is made stale below.
    const Completer<Unit> done = share(doRefill(seedId, session, token, isInitial));
    const bool inTime = co_await inputs_.clock->completesWithin(done, inputs_.refillTimeout);
    if (!self) {
        co_return;
    }
    if (inTime) {
        try {
            // The work is already done here; waiting on it again brings out an exception that
            // doRefill() let through, such as one from before its try block.
            co_await done.wait();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!inTime) {
        if (inputs_.coordinator->isCurrent(session)) {
            // Makes the late doRefill() stale, so that it drops its result at its next check
            // instead of competing with the retry.
            ++refillToken_;
            AppLogger::debug(QStringLiteral("InstantMix: refill timed out after %1s — resetting")
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(inputs_.refillTimeout).count()));
            if (isInitial) {
                inputs_.coordinator->stop(session);
                // Published after the coordinator's stop: if that call leads to stop() through the
                // status signal, the error would be cleared when set first.
                publishStopped(InstantMixError::networkError);
            } else {
                scheduleRetry(seedId, QStringLiteral("timeout"));
            }
        }
    } else if (failure && inputs_.coordinator->isCurrent(session)) {
        AppLogger::debug(QStringLiteral("InstantMix refill failed: ") + describeFailure(failure));
        if (isInitial) {
            failStart(session, InstantMixError::networkError, QStringLiteral("networkError"));
        } else if (state_.enabled) {
            scheduleRetry(seedId, QStringLiteral("networkFailure"));
        }
    }
    // A newer session may have claimed refillSession_ during the wait, and its claim must stay.
    if (refillSession_ == session) {
        refillSession_.reset();
    }
    // Covers a run that ended without switching the flag off; left on, it would block all later
    // refills of this mix.
    if (inputs_.coordinator->isCurrent(session) && state_.enabled && state_.refilling) {
        publishRefillOver();
    }
    if (std::exchange(reactAfterRefill_, false)) {
        // A spent seed: the song now playing seeds the next refill at once.
        QTimer::singleShot(0, this, [this] {
            const PlaybackSnapshot now = inputs_.readSnapshot();
            onSnapshotChanged(now, now);
        });
    }
}

// Also ends a mix that is already running: doRefill() calls it on later refills when the server
// does not support the seed or does not find it.
void InstantMixNotifier::failStart(const std::shared_ptr<RecommendationSession>& session, InstantMixError error,
                                   const QString& category)
{
    publishStopped(error);
    inputs_.coordinator->report(session, RecommendationPhase::failed, {.errorCategory = category});
}

// Fetches a batch, places the seed on the first run and appends the songs. Each wait that can
// outlast the session is followed by a stale check before the next step. The snapshot is taken
// before any change, since it is what restorePrevious() goes back to.
QCoro::Task<void> InstantMixNotifier::doRefill(QString seedId, std::shared_ptr<RecommendationSession> session,
                                               int token, bool isInitial)
{
    QPointer<InstantMixNotifier> self(this);
    const PlaybackSnapshot previous = inputs_.readSnapshot();
    bool seedPlaced = false;
    try {
        // Copied out of inputs_, so the request does not reach through this object, which may be
        // gone by then.
        auto serverMix = inputs_.serverMix;
        // Callables are named before they are awaited: GCC 12 destroys a
        // temporary std::function of a co_await expression twice.
        std::function<QCoro::Task<RecommendationBatch>(CancellationToken)> ask =
            [serverMix, seedId](CancellationToken cancel) { return serverMix(seedId, cancel, kBatchSize); };
        const RecommendationBatch batch = co_await session->run<RecommendationBatch>(std::move(ask));
        if (!self || isStale(session, token)) {
            co_return;
        }
        reportPrepared(session, batch);
        bool serverUnsupported = false;
        // An empty batch on a later refill has three outcomes. An unsupported server item ends the
        // mix, a network failure is retried, and anything else marks the seed as spent so that the
        // next song can try.
        if (batch.songs.isEmpty() && !isInitial) {
            if (batch.issue == RecommendationIssue::unsupported && isServerItemId(seedId)) {
                serverUnsupported = true;
            } else if (batch.issue == RecommendationIssue::networkFailure) {
                scheduleRetry(seedId, QStringLiteral("networkFailure"));
                co_return;
            } else {
                markSeedSpent(session, seedId);
                co_return;
            }
        }
        // On the first refill an empty batch is always a failure. The user sees either unsupported
        // or a network error, while the report keeps the exact issue.
        if (batch.songs.isEmpty() || serverUnsupported) {
            failStart(session,
                      batch.issue == RecommendationIssue::unsupported ? InstantMixError::unsupported
                                                                      : InstantMixError::networkError,
                      valueName(batch.issue));
            co_return;
        }
        // The queue is touched only now that there are songs to add, so a failed or empty request
        // leaves the listener's queue as it was.
        if (isInitial) {
            // A plain lambda handing out the member coroutine's task: a
            // coroutine lambda would keep pointing at its closure.
            std::function<QCoro::Task<std::optional<Song>>()> loadSeed = [this, session, seedId]() {
                return loadSeedSong(session, seedId);
            };
            PlaybackSnapshot now = inputs_.readSnapshot();
            const bool prepared = co_await prepareMixSeed(*inputs_.queue, std::move(now), seedId, std::move(loadSeed));
            if (!self || isStale(session, token)) {
                co_return;
            }
            if (!prepared) {
                failStart(session, InstantMixError::networkError, QStringLiteral("networkError"));
                co_return;
            }
            co_await inputs_.queue->retainCurrentQueueItem(seedId);
            if (!self || isStale(session, token)) {
                co_return;
            }
            inputs_.queue->prewarmLyrics(QStringList(seedId), seedId);
            // From here on the std::exception handler below puts the earlier queue back.
            seedPlaced = true;
        }
        const int inserted = co_await queueSongs(batch.songs, session, token);
        if (!self || isStale(session, token)) {
            co_return;
        }
        // The server sent songs but none went into the queue. The first refill then undoes the
        // seed placement, and a later one treats the seed as spent.
        if (inserted == 0) {
            if (isInitial) {
                co_await restorePrevious(previous, session);
                if (!self) {
                    co_return;
                }
                failStart(session, InstantMixError::networkError, QStringLiteral("networkError"));
            } else {
                markSeedSpent(session, seedId);
            }
            co_return;
        }
        completeRefill(session, inserted, isInitial);
    } catch (const SubsonicNotFoundException&) {
        if (self && !isStale(session, token)) {
            failStart(session, InstantMixError::unsupported, QStringLiteral("unsupported"));
        }
    } catch (const std::exception&) {
        if (!self || refillToken_ != token) {
            co_return;
        }
        const QString description = describeFailure(std::current_exception());
        if (isInitial && seedPlaced) {
            // C++ does not allow co_await inside a catch handler, so the restore is launched
            // detached.
            launchDetached(restorePrevious(previous, session), QStringLiteral("InstantMix restore"));
        }
        AppLogger::debug(QStringLiteral("InstantMix _doRefill error: ") + description);
        if (inputs_.coordinator->isCurrent(session)) {
            if (isInitial) {
                failStart(session, InstantMixError::networkError, QStringLiteral("networkError"));
            } else if (state_.enabled) {
                scheduleRetry(seedId, QStringLiteral("networkFailure"));
            }
        }
    }
}

// Fetches through the session, as the batch request does, and passes its cancellation token on to
// the loader.
QCoro::Task<std::optional<Song>> InstantMixNotifier::loadSeedSong(std::shared_ptr<RecommendationSession> session,
                                                                 QString seedId)
{
    auto loadSong = inputs_.loadSong;
    std::function<QCoro::Task<Song>(CancellationToken)> fetch = [loadSong, seedId](CancellationToken cancel) {
        return loadSong(seedId, cancel);
    };
    const Song song = co_await session->run<Song>(std::move(fetch));
    co_return song;
}

// Returns how many songs were really added, which may be fewer than were given. An error is logged
// and thrown on, so doRefill() decides between restoring and retrying.
QCoro::Task<int> InstantMixNotifier::queueSongs(QList<Song> songs, std::shared_ptr<RecommendationSession> session,
                                                int token)
{
    QPointer<InstantMixNotifier> self(this);
    QStringList added;
    if (songs.isEmpty()) {
        co_return 0;
    }
    try {
        // Lets the append ask, while it works, whether this refill still counts.
        std::function<bool()> isStillCurrent = [self, session, token] { return self && !self->isStale(session, token); };
        added = co_await inputs_.queue->appendRecommendations(std::move(songs), std::move(isStillCurrent));
    } catch (const std::exception&) {
        AppLogger::debug(QStringLiteral("InstantMix queue failed: ") + describeFailure(std::current_exception()));
        throw;
    }
    if (self && !added.isEmpty()) {
        if (!insertedIds_) {
            insertedIds_.emplace();
        }
        for (const QString& id : added) {
            insertedIds_->insert(id);
        }
        // A small batch may leave the count ahead at or below the threshold. Without this pause
        // the next snapshot would ask the server again at once.
        notBeforeMs_ = inputs_.clock->nowMs() + kRefillHold.count();
    }
    co_return int(added.size());
}

// Takes the snapshot by value because it may run detached, after doRefill() has ended. Nothing is
// restored once another session is current, as the queue then belongs to that one.
QCoro::Task<void> InstantMixNotifier::restorePrevious(PlaybackSnapshot previous,
                                                      std::shared_ptr<RecommendationSession> session)
{
    MixQueueRestore restore = restoreOf(previous);
    if (!inputs_.coordinator->isCurrent(session)) {
        co_return;
    }
    // Errors are swallowed because the mix has already failed; thrown on, they would keep the
    // caller from publishing that failure.
    try {
        co_await inputs_.queue->restoreQueue(std::move(restore));
    } catch (...) {
    }
}

void InstantMixNotifier::scheduleRetry(const QString& seedId, const QString& category)
{
    if (!session_ || !state_.enabled) {
        return;
    }
    const int failures = ++failureCount_;
    const bool exhausted = failures >= kRetriesBeforeExhaustion;
    // The delay doubles with each failure in a row: 3000 ms, then 6000, 12000 and 24000. The shift
    // stops at 4, so it never passes 48000 ms.
    const auto delay = kRetryBase * (1 << std::min(failures - 1, 4));
    // When the retries are used up the seed counts as spent and the hold is lifted, so a change of
    // song can start a refill at once. Otherwise the hold lasts as long as the delay, and
    // snapshots cannot get ahead of the timer.
    if (exhausted) {
        spentSeedId_ = seedId;
        notBeforeMs_.reset();
    } else {
        notBeforeMs_ = inputs_.clock->nowMs() + delay.count();
    }
    // The error has to go as well, because onSnapshotChanged() starts no refill while one is set.
    patch({.refilling = false, .clearError = true});
    inputs_.coordinator->report(session_,
                                exhausted ? RecommendationPhase::retryExhausted : RecommendationPhase::retryPending,
                                {.errorCategory = category, .retryCount = failures});
    retryTimer_->cancel();
    if (exhausted) {
        return;
    }
    const std::shared_ptr<RecommendationSession> session = session_;
    QPointer<InstantMixNotifier> self(this);
    retryTimer_->start(delay, [self, session, seedId] {
        if (!self || !self->inputs_.coordinator->isCurrent(session)) {
            return;
        }
        // The song may have changed during the delay, so the one playing now is the seed; the old
        // seed is used only when no song is current.
        const PlaybackSnapshot snapshot = self->inputs_.readSnapshot();
        launchDetached(self->refill(snapshot.currentSongId.value_or(seedId)), QStringLiteral("InstantMix retry"));
    });
}

// Ends a refill that brought nothing new without counting it as a failure: no retry is set, the
// hold is lifted and the mix stays active.
void InstantMixNotifier::markSeedSpent(const std::shared_ptr<RecommendationSession>& session, const QString& seedId)
{
    spentSeedId_ = seedId;
    failureCount_ = 0;
    retryTimer_->cancel();
    notBeforeMs_.reset();
    patch({.refilling = false});
    inputs_.coordinator->report(session, RecommendationPhase::active, {.retryCount = 0});
    AppLogger::debug(QStringLiteral("InstantMix: seed spent, waiting for the next song seed=") + seedId);
    const PlaybackSnapshot snapshot = inputs_.readSnapshot();
    // If the song changed during the refill, its snapshot was ignored and no other may come soon.
    // refill() reads this flag at its end, because a new refill is refused until the present one
    // has let go of the session.
    reactAfterRefill_ = snapshot.currentSongId && snapshot.currentSongId->trimmed() != seedId;
}

} // namespace tarlo
