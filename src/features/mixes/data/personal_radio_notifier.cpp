/*
 * Keeps a queue of recommended songs going for one coordinator session: start() fetches a batch
 * and replaces the queue with it, and refill() appends further batches when few songs are left.
 * Refills are set off by playback snapshots, a noted queue end, the retry timer or a new
 * reachability check. start() and refill() can outlive both the notifier and their session, so
 * after their awaits they check the QPointer and isCurrent() before touching state. The starting_
 * and refilling_ flags keep requests from overlapping, while failureCount_ and nextRetryAtMs_ hold
 * refills back after failures.
 */
#include "features/mixes/data/personal_radio_notifier.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/startup_timeline.h"
#include "common/timeout_exception.h"
#include "features/player/data/playback_clock.h"

#include <QMetaEnum>
#include <QPointer>

#include <algorithm>

namespace tarlo {

namespace {

// The wait after a first failure; scheduleRetry() multiplies it by up to 16.
constexpr auto kRetryBase = std::chrono::milliseconds(3000);

// E must be registered with Qt's meta-object system. A value without a key yields a null pointer,
// which becomes an empty string.
template <typename E>
QString valueName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// Waits until the answer is there and drops its exception, so that a race against the clock sees
// only that the request ended. The caller reads the real result or error from the same completer
// afterwards.
template <typename T>
QCoro::Task<void> settled(Completer<T> answer)
{
    try {
        co_await answer.wait();
    } catch (...) {
    }
}

RadioStartResult emptyResult()
{
    return RadioStartResult{.insertedCount = 0, .issue = RecommendationIssue::empty};
}

} // namespace

PersonalRadioNotifier::PersonalRadioNotifier(PersonalRadioInputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , retryTimer_(inputs_.clock->createTimer())
{
    connect(inputs_.coordinator, &RecommendationSessionCoordinator::statusChanged, this, [this] {
        // session_ is dropped before reset() so that listeners of the published state find no
        // session, and the coordinator is not asked to stop one that is already over.
        if (session_ && inputs_.coordinator->status().generation != session_->generation()) {
            // Another mix began, or the coordinator ended the session itself.
            session_.reset();
            reset();
        }
    });
}

PersonalRadioNotifier::~PersonalRadioNotifier()
{
    retryTimer_->cancel();
}

void PersonalRadioNotifier::publish(PersonalRadioState next)
{
    // An equal state emits nothing, so repeated resets do not wake the listeners.
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    emit stateChanged();
}

bool PersonalRadioNotifier::isCurrent(const std::shared_ptr<RecommendationSession>& session) const
{
    return session && inputs_.coordinator->isCurrent(session);
}

// Prefers the engine's own view of the queue and falls back to the published snapshot when the
// engine has none.
PlaybackSnapshot PersonalRadioNotifier::engineSnapshot() const
{
    if (std::optional<PlaybackSnapshot> engine = inputs_.readEngineSnapshot()) {
        return std::move(*engine);
    }
    return inputs_.readSnapshot();
}

// What a new batch should leave out: the songs queued now and the remembered ones, which may have
// left the queue already.
QSet<QString> PersonalRadioNotifier::exclusionsFrom(const PlaybackSnapshot& snapshot) const
{
    QSet<QString> excluded(snapshot.queueSongIds.cbegin(), snapshot.queueSongIds.cend());
    for (const QString& id : recentIds_) {
        excluded.insert(id);
    }
    return excluded;
}

void PersonalRadioNotifier::remember(const QStringList& ids)
{
    recentIds_.append(ids);
    // The oldest ids are at the front, so cutting there keeps the latest kRecentLimit entries.
    if (recentIds_.size() > kRecentLimit) {
        recentIds_ = recentIds_.mid(recentIds_.size() - kRecentLimit);
    }
}

// Runs one request inside the session. With limited set, it throws TimeoutException once
// requestTimeout has passed; otherwise it waits as long as the request takes. Everything the
// request needs is copied into locals first, so the lambda does not refer to the notifier.
QCoro::Task<RecommendationBatch> PersonalRadioNotifier::fetchBatch(std::shared_ptr<RecommendationSession> session,
                                                                  QSet<QString> excluded, bool limited)
{
    QPointer<PersonalRadioNotifier> self(this);
    auto fetch = inputs_.personalRadioBatch;
    const RadioFilters filters = filters_;
    const std::chrono::milliseconds limit = inputs_.requestTimeout;
    PlaybackClock* clock = inputs_.clock;
    // The request's own token, so that a request past its limit is aborted
    // rather than left holding the server.
    auto held = std::make_shared<std::optional<CancellationToken>>();
    std::function<QCoro::Task<RecommendationBatch>(CancellationToken)> ask =
        [fetch, filters, excluded, held](CancellationToken token) {
            *held = token;
            return fetch(filters, token, excluded);
        };
    const Completer<RecommendationBatch> answer = share(session->run<RecommendationBatch>(std::move(ask)));
    if (!limited) {
        co_return co_await answer.wait();
    }
    // The race runs on the settled wrapper, so a request that fails within the limit counts as in
    // time and its own error is thrown by the last wait below.
    const Completer<Unit> answered = share(settled(answer));
    QCoro::Task<bool> racing = clock->completesWithin(answered, limit);
    const bool inTime = co_await std::move(racing);
    if (!inTime) {
        if (*held) {
            (*held)->cancel(QStringLiteral("personal radio request timed out"));
        }
        throw TimeoutException(limit, QStringLiteral("personal radio batch"));
    }
    co_return co_await answer.wait();
}

// Puts back the queue that start() replaced. A session that is no longer current leaves the queue
// alone, since it may belong to another mix by now. Errors are swallowed so that the caller can
// still publish why the start failed.
QCoro::Task<void> PersonalRadioNotifier::restorePrevious(PlaybackSnapshot previous,
                                                         std::shared_ptr<RecommendationSession> session)
{
    if (!isCurrent(session)) {
        co_return;
    }
    MixQueueRestore restore{.songIds = previous.queueSongIds,
                            .startIndex = previous.currentIndex.value_or(0),
                            .autoPlay = previous.playing};
    if (previous.shuffleMode != ShuffleModeValue::none) {
        restore.originalOrder = previous.queueSongIds;
    }
    try {
        QCoro::Task<void> queueRestore = inputs_.queue->restoreQueue(std::move(restore));
        co_await std::move(queueRestore);
    } catch (...) {
    }
}

// Every outcome comes back as a result rather than a std::exception: an inserted count above zero,
// or an issue. A start that was overtaken by another session reports empty and publishes nothing
// more.
QCoro::Task<RadioStartResult> PersonalRadioNotifier::start(RadioFilters filters, bool autoPlay,
                                                           std::function<bool()> isCurrentCheck)
{
    QPointer<PersonalRadioNotifier> self(this);
    // A second call during a running start returns at once and leaves the first one untouched.
    if (starting_) {
        co_return emptyResult();
    }
    // The old session is ended before begin(), so session_ is null while the coordinator switches
    // and the statusChanged handler has nothing to reset.
    stop();
    const std::shared_ptr<RecommendationSession> session = inputs_.coordinator->begin(RecommendationMode::personalRadio);
    session_ = session;
    filters_ = filters;
    starting_ = true;
    publish(PersonalRadioState{.busy = true});

    // Taken before the fetch, this is both the source of the exclusions and the queue to return to
    // if the start fails later.
    const PlaybackSnapshot previous = inputs_.readSnapshot();
    bool replaced = false;
    RadioStartResult result;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // restore runs after the try block.
    std::exception_ptr failure;
    try {
        QCoro::Task<RecommendationBatch> batchFetch = fetchBatch(session, exclusionsFrom(previous), false);
        const RecommendationBatch batch = co_await std::move(batchFetch);
        if (!self || !isCurrent(session)) {
            result = emptyResult();
        } else {
            inputs_.coordinator->report(session, RecommendationPhase::prepared,
                                        {.candidateCount = int(batch.songs.size()), .source = valueName(batch.source)});
            if (batch.songs.isEmpty()) {
                publish(PersonalRadioState{.issue = batch.issue});
                inputs_.coordinator->report(session, RecommendationPhase::failed,
                                            {.errorCategory = valueName(batch.issue)});
                // An empty batch ends the start before the queue is touched, so there is nothing
                // to restore.
                result = RadioStartResult{.insertedCount = 0, .issue = batch.issue};
            } else if (isCurrentCheck && !isCurrentCheck()) {
                stop();
                result = emptyResult();
            } else {
                // Set before the call, because playRemoteSongs() may fail after it has already
                // changed the queue.
                replaced = true;
                QCoro::Task<void> songsPlay = inputs_.queue->playRemoteSongs(batch.songs, autoPlay);
                co_await std::move(songsPlay);
                if (!self || !isCurrent(session)) {
                    result = emptyResult();
                } else {
                    const QStringList queued = engineSnapshot().queueSongIds;
                    QSet<QString> batchIds;
                    for (const Song& song : batch.songs) {
                        batchIds.insert(song.id);
                    }
                    // Success is measured by what the queue really holds: if 20 songs were fetched
                    // and 18 of their ids are queued, the count is 18. Zero means that nothing
                    // arrived, and the previous queue is put back.
                    const int count = int(std::count_if(queued.cbegin(), queued.cend(),
                                                        [&batchIds](const QString& id) { return batchIds.contains(id); }));
                    if (count > 0) {
                        remember(queued);
                        publish(PersonalRadioState{.enabled = true, .source = batch.source, .lastInsertedCount = count});
                        inputs_.coordinator->report(session, RecommendationPhase::active, {.insertedCount = count});
                        result = RadioStartResult{.insertedCount = count, .secondaryIssue = batch.secondaryIssue};
                    } else {
                        QCoro::Task<void> previousRestore = restorePrevious(previous, session);
                        co_await std::move(previousRestore);
                        if (self && isCurrent(session)) {
                            publish(PersonalRadioState{.issue = RecommendationIssue::empty});
                            inputs_.coordinator->report(session, RecommendationPhase::failed,
                                                        {.errorCategory = QStringLiteral("zeroInsertion")});
                        }
                        result = emptyResult();
                    }
                }
            }
        }
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure) {
        result = RadioStartResult{.insertedCount = 0, .issue = RecommendationIssue::networkFailure};
        if (self) {
            AppLogger::debug(QStringLiteral("PersonalRadio start failed: ") + redactCredentials(errorText(failure)));
        }
        if (self && isCurrent(session)) {
            if (replaced) {
                QCoro::Task<void> previousRestore = restorePrevious(previous, session);
                co_await std::move(previousRestore);
            }
            // The restore suspends, so the session may have ended in the meantime and must be
            // checked again.
            if (self && isCurrent(session)) {
                publish(PersonalRadioState{.issue = RecommendationIssue::networkFailure});
                inputs_.coordinator->report(session, RecommendationPhase::failed,
                                            {.errorCategory = QStringLiteral("networkFailure")});
            }
        }
    }
    // If this session was stopped, reset() has already cleared the flag, and it may now belong to
    // a newer start.
    if (self && session_ == session) {
        starting_ = false;
    }
    co_return result;
}

QCoro::Task<RadioStartResult> PersonalRadioNotifier::retry()
{
    const RadioFilters filters = filters_;
    QCoro::Task<RadioStartResult> restart = start(filters);
    co_return co_await std::move(restart);
}

// Clears the progress of a run but keeps filters_, which retry() reuses, and recentIds_, so a
// later start still avoids songs heard lately. The publish comes last, so listeners see the flags
// already cleared.
void PersonalRadioNotifier::reset()
{
    retryTimer_->cancel();
    queueEndMarker_.reset();
    starting_ = false;
    refilling_ = false;
    failureCount_ = 0;
    nextRetryAtMs_.reset();
    publish(PersonalRadioState{});
}

void PersonalRadioNotifier::stop()
{
    if (session_) {
        // session_ is emptied before the coordinator is told, so a status change emitted during
        // the call does not lead the handler into a second reset.
        const std::shared_ptr<RecommendationSession> session = std::exchange(session_, nullptr);
        inputs_.coordinator->stop(session);
    }
    reset();
}

void PersonalRadioNotifier::clearQueueEnd()
{
    queueEndMarker_.reset();
}

// The port's playRemoteSongs() and restoreQueue() do not announce a replacement, so the radio's
// own changes do not end it here.
void PersonalRadioNotifier::onQueueReplaced()
{
    stop();
}

// Decides on each snapshot whether the radio ends, waits or refills. onReachability() also calls
// it with the same snapshot twice, which works because the previous one is not used.
void PersonalRadioNotifier::onSnapshot(const PlaybackSnapshot&, const PlaybackSnapshot& next)
{
    if (queueEndMarker_) {
        // A pending navigation counts before the current index. Once playback heads elsewhere, the
        // marker is dropped, so a late refill will not skip on the listener's behalf.
        const std::optional<int> at = next.navigationTargetIndex ? next.navigationTargetIndex : next.currentIndex;
        if (at != queueEndMarker_->first) {
            queueEndMarker_.reset();
        }
    }
    // While a start or refill runs, the queue changes by its doing; reacting here would launch a
    // second request.
    if (!state_.enabled || starting_ || refilling_) {
        return;
    }
    if (next.queueSongIds.isEmpty() || next.radioStation) {
        stop();
        return;
    }
    // Songs after the current one: 10 queued with index 5 current leaves 4. A missing index counts
    // as 0, which leaves 9.
    const int remaining = int(next.queueSongIds.size()) - next.currentIndex.value_or(0) - 1;
    if (remaining > kRefillThreshold || failureCount_ >= kRetriesBeforeExhaustion) {
        return;
    }
    // Snapshots can arrive often, so this keeps them from undercutting the retry delay.
    if (nextRetryAtMs_ && inputs_.clock->nowMs() < *nextRetryAtMs_) {
        return;
    }
    launchDetached(refill(), QStringLiteral("PersonalRadio refill"));
}

QCoro::Task<void> PersonalRadioNotifier::refill()
{
    QPointer<PersonalRadioNotifier> self(this);
    const std::shared_ptr<RecommendationSession> session = session_;
    // Rechecked here because the retry timer and noteQueueEnd() come in without passing through
    // onSnapshot().
    if (refilling_ || !isCurrent(session)) {
        co_return;
    }
    refilling_ = true;
    // The last source, count and failure number are carried over so that they stay visible during
    // the request.
    publish(PersonalRadioState{.enabled = true,
                               .busy = true,
                               .source = state_.source,
                               .lastInsertedCount = state_.lastInsertedCount,
                               .failureCount = state_.failureCount});
    try {
        // The time limit matters here: refilling_ blocks every other refill until this one
        // returns.
        QCoro::Task<RecommendationBatch> batchFetch = fetchBatch(session, exclusionsFrom(inputs_.readSnapshot()), true);
        const RecommendationBatch batch = co_await std::move(batchFetch);
        if (self && isCurrent(session)) {
            inputs_.coordinator->report(session, RecommendationPhase::refilling,
                                        {.candidateCount = int(batch.songs.size()), .source = valueName(batch.source)});
            if (batch.songs.isEmpty()) {
                // An empty batch with the empty issue means there is nothing more to play and ends
                // the radio; other issues are treated as passing and retried.
                if (batch.issue == RecommendationIssue::empty) {
                    stop();
                } else {
                    scheduleRetry(session, batch.issue);
                }
            } else {
                // Length and last song are read before the append; afterwards it could no longer
                // be told whether the marked song was the end of the queue.
                const PlaybackSnapshot before = engineSnapshot();
                const int oldLength = int(before.queueSongIds.size());
                const std::optional<QString> oldLast =
                    before.queueSongIds.isEmpty() ? std::nullopt : std::optional<QString>(before.queueSongIds.last());
                // The append may wait for its turn, so it gets a check that also copes with the
                // notifier being gone by then.
                std::function<bool()> stillCurrent = [self, session] { return self && self->isCurrent(session); };
                QCoro::Task<QStringList> recommendationsAppend =
                    inputs_.queue->appendRecommendations(batch.songs, std::move(stillCurrent));
                const QStringList added = co_await std::move(recommendationsAppend);
                if (self && isCurrent(session)) {
                    // Songs were fetched but none went in. This counts as a failure, otherwise the
                    // next snapshot would ask again at once.
                    if (added.isEmpty()) {
                        scheduleRetry(session, RecommendationIssue::empty);
                    } else {
                        remember(added);
                        failureCount_ = 0;
                        nextRetryAtMs_.reset();
                        retryTimer_->cancel();
                        publish(PersonalRadioState{.enabled = true,
                                                   .source = batch.source,
                                                   .lastInsertedCount = int(added.size())});
                        inputs_.coordinator->report(session, RecommendationPhase::active,
                                                    {.insertedCount = int(added.size())});
                        // The marker is taken out as it is read, so one queue end leads to at most
                        // one resume.
                        const std::optional<std::pair<int, QString>> marker = std::exchange(queueEndMarker_, std::nullopt);
                        maybeResumeAfterQueueEnd(session, marker, oldLength, oldLast, added.first());
                    }
                }
            }
        }
    } catch (const std::exception&) {
        if (self) {
            AppLogger::debug(QStringLiteral("PersonalRadio refill failed: ")
                             + redactCredentials(errorText(std::current_exception())));
            if (isCurrent(session)) {
                scheduleRetry(session, RecommendationIssue::networkFailure);
            }
        }
    }
    // After a stop or a new start, the flag belongs to someone else and must not be cleared by
    // this old refill.
    if (self && session_ == session) {
        refilling_ = false;
        if (state_.enabled && state_.busy && !starting_) {
            PersonalRadioState idle = state_;
            idle.busy = false;
            publish(idle);
        }
    }
}

// Moves on to the first new song if playback had run out and is still resting on the marked item.
// With a marker at index 9, the old queue must have had 10 songs ending in that one, and index 10
// must now hold the first inserted song. Anything else means that the queue or the position
// changed meanwhile, and nothing is skipped.
void PersonalRadioNotifier::maybeResumeAfterQueueEnd(const std::shared_ptr<RecommendationSession>& session,
                                                     const std::optional<std::pair<int, QString>>& marker,
                                                     int oldLength, const std::optional<QString>& oldLast,
                                                     const QString& firstInserted)
{
    if (!marker || !isCurrent(session)) {
        return;
    }
    const auto& [index, songId] = *marker;
    const PlaybackSnapshot now = engineSnapshot();
    const bool restedAtEnd = oldLength == index + 1 && oldLast == songId;
    const bool grown = now.queueSongIds.size() > oldLength;
    const bool stillThere = now.currentIndex == index
        && (!now.navigationTargetIndex || *now.navigationTargetIndex == index) && now.currentSongId == songId;
    // The order of the tests matters: grown guarantees that index oldLength exists before at()
    // reads it.
    if (restedAtEnd && grown && stillThere && now.queueSongIds.at(oldLength) == firstInserted) {
        launchDetached(inputs_.queue->skipToNext(), QStringLiteral("PersonalRadio resume"));
    }
}

void PersonalRadioNotifier::scheduleRetry(const std::shared_ptr<RecommendationSession>& session,
                                          RecommendationIssue issue)
{
    const int failures = ++failureCount_;
    AppLogger::startupEvent(StartupEvent::radioRefillRecovery,
                            {.attempt = failures, .outcome = StartupOutcome::failure});
    const bool exhausted = failures >= kRetriesBeforeExhaustion;
    // The delay doubles with each failure: 3, 6, 12, 24, then 48 seconds from the fifth on.
    const auto delay = kRetryBase * (1 << std::min(failures - 1, 4));
    nextRetryAtMs_ = inputs_.clock->nowMs() + delay.count();
    publish(PersonalRadioState{.enabled = true, .issue = issue, .source = state_.source, .failureCount = failures});
    inputs_.coordinator->report(session,
                                exhausted ? RecommendationPhase::retryExhausted : RecommendationPhase::retryPending,
                                {.errorCategory = valueName(issue), .retryCount = failures});
    // The radio stays enabled but sets no timer. onSnapshot() holds back too, until a new start or
    // onReachability() clears the count.
    if (exhausted) {
        return;
    }
    retryTimer_->cancel();
    QPointer<PersonalRadioNotifier> self(this);
    // This refill does not look at how many songs remain. The session is captured so that a timer
    // firing late cannot refill for another one.
    retryTimer_->start(delay, [self, session] {
        if (self && self->isCurrent(session)) {
            launchDetached(self->refill(), QStringLiteral("PersonalRadio retry"));
        }
    });
}

// Called with the item on which playback ran out. The marker lets the refill that follows resume
// playback through maybeResumeAfterQueueEnd().
void PersonalRadioNotifier::noteQueueEnd(int index, const QString& songId)
{
    if (!state_.enabled || starting_ || !session_ || failureCount_ > 4 || !isCurrent(session_)) {
        return;
    }
    const PlaybackSnapshot queue = engineSnapshot();
    // Only the true last item counts: for index 9 the engine's queue must have exactly 10 songs
    // and hold songId there.
    if (index < 0 || queue.queueSongIds.size() != index + 1 || queue.queueSongIds.at(index) != songId) {
        return;
    }
    queueEndMarker_ = std::make_pair(index, songId);
    // The marker is already set, so the running refill or the one the retry timer starts will pick
    // it up; a further request is not needed.
    if (refilling_ || (nextRetryAtMs_ && inputs_.clock->nowMs() < *nextRetryAtMs_)) {
        return;
    }
    launchDetached(refill(), QStringLiteral("PersonalRadio refill"));
}

// Gives a radio that failed on the network a fresh chance once a new check finds the server
// reachable. Repeated reports of the same check time are ignored, so they cannot keep resetting
// the retry delay.
void PersonalRadioNotifier::onReachability(bool online, const std::optional<QDateTime>& lastCheckedAt)
{
    const bool newCheck = lastCheckedAt != lastCheckedAt_;
    lastCheckedAt_ = lastCheckedAt;
    if (!online || !newCheck || !session_ || !state_.enabled || failureCount_ <= 0
        || state_.issue != RecommendationIssue::networkFailure || !isCurrent(session_)) {
        return;
    }
    retryTimer_->cancel();
    // Clearing the count also lifts an exhausted state, and the next failure starts again at 3
    // seconds.
    failureCount_ = 0;
    nextRetryAtMs_.reset();
    AppLogger::startupEvent(StartupEvent::radioRefillRecovery, {.outcome = StartupOutcome::online});
    const PlaybackSnapshot now = inputs_.readSnapshot();
    // Going through onSnapshot() keeps its rules: a refill starts only if few songs are left, and
    // an empty queue ends the radio.
    onSnapshot(now, now);
}

} // namespace tarlo
