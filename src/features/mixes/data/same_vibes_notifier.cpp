/*
 * Keeps a queue going with songs that resemble a seed song. start() opens a session and runs the
 * first refill; later onSnapshotChanged() starts refill() when few of the inserted songs are left.
 * A refill asks Last.fm or Deezer for recommendations, maps them to library songs and, below the
 * target, adds similar songs from the server, while flush() queues each chunk as it comes. stop()
 * may run during a wait, so the coroutines hold a QPointer and check the session again before they
 * touch the queue. A refill that adds nothing leads to a timed retry, a parked seed or the end of
 * the mix.
 */
#include "features/mixes/data/same_vibes_notifier.h"

#include "api/deezer_api_exception.h"
#include "api/external_http_client.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/playback_clock.h"
#include "utils/catalog_source.h"
#include "utils/metadata_normalization.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

// The most listening a long song needs to count as liked: for a song of 600000 ms half would be
// 300000, and the cap asks for 240000.
constexpr qint64 kListenedCapMs = 240000;
// A larger jump between two position reports is taken for a seek and not for listening.
constexpr auto kLargestListenStep = std::chrono::microseconds(3s);

// E must be registered with Qt's meta-object system, or fromType() does not compile.
template <typename E>
QString valueName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

void diagnostics(const QString& line)
{
    AppLogger::debug(QStringLiteral("SameVibes diagnostics: ") + line);
}

QString describe(const std::exception_ptr& error)
{
    return redactCredentials(errorText(error));
}

QString codeText(const std::optional<int>& code)
{
    return code ? QString::number(*code) : QStringLiteral("null");
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Builds a result without tracks for outcomes decided in this class; the note ends up in message,
// where kDeezerSkipped is looked for later.
LastFmTrackFetchResult legResult(LastFmFetchOutcome outcome, std::optional<QString> note = std::nullopt)
{
    LastFmTrackFetchResult result;
    result.outcome = outcome;
    result.source = LastFmSimilarSource::track;
    result.message = std::move(note);
    return result;
}

// Works as a marker as well as text: a skipped Deezer leg and one that found nothing share the
// outcome noResults, and only the message tells them apart.
const QString kDeezerSkipped = QStringLiteral("deezer_skipped");

LastFmTrackFetchResult deezerSkipped()
{
    return legResult(LastFmFetchOutcome::noResults, kDeezerSkipped);
}

bool rejectedKey(const LastFmTrackFetchResult& result)
{
    // A result without an error code matches neither number, since an empty optional equals no
    // value.
    return result.errorCode == 10 || result.errorCode == 26;
}

// Finishes when the answer does and swallows its failure, so deezerLeg() can race it against the
// deadline. The failure stays in the answer and is read from there.
template <typename T>
QCoro::Task<void> settled(Completer<T> answer)
{
    try {
        co_await answer.wait();
    } catch (...) {
    }
}

// Blank ids are dropped; duplicates stay.
QStringList trimmedIds(const QStringList& ids)
{
    QStringList out;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            out << trimmed;
        }
    }
    return out;
}

// A pool request with its own token, cancelled also with the Deezer leg.
QCoro::Task<Unit> runPoolBody(SameVibesDeezerPool::LegBody body, CancellationToken token,
                              std::optional<CancellationToken> legToken, QPointer<QObject> context)
{
    // A token may be cancelled before the request begins. The cancel kind lets deezerLeg() treat
    // this as a skipped leg instead of a network error.
    if (token.isCancelled() || (legToken && legToken->isCancelled())) {
        throw ExternalHttpException(ExternalHttpException::Kind::cancel, QStringLiteral("Same Vibes stopped"), "GET",
                                    QUrl());
    }
    // The session cancels the request's token directly; only the leg's deadline has to be passed
    // on here.
    if (legToken && context) {
        legToken->onCancelled(context, [token] { token.cancel(QStringLiteral("Same Vibes stopped")); });
    }
    co_await body(token);
    co_return Unit{};
}

} // namespace

// The working set of one refill, shared by its steps.
struct SameVibesNotifier::Refill {
    bool isInitial = false;
    PlaybackSnapshot start;
    QString seed;
    std::shared_ptr<RecommendationSession> session;
    // Counts the songs the queue accepted. Once it is above zero, a later failure ends the refill
    // as a success instead of a retry or a failed start.
    int inserted = 0;
    int chunks = 0;
    // Measured from startedAtMs, not a time of day.
    std::optional<qint64> firstAppendMs;
    qint64 startedAtMs = 0;
    // Shared by all chunks of the refill, so the artist spacing also holds across their borders.
    ArtistSpacing spacing;
    std::shared_ptr<SubsonicApiClient> client;
    // A shared pointer because mapRecommendations() adds to the set while it runs, and fillFrom()
    // reads the result.
    std::shared_ptr<SameVibesExclusions> excluded = std::make_shared<SameVibesExclusions>();
    // Describes the song this refill runs for; the song the mix began with is kept apart as the
    // anchor.
    std::optional<SeedMetadata> seedMetadata;
    CandidatePreferences preferences;
    QList<Song> mappedSongs;
    LastFmTrackFetchResult leg = legResult(LastFmFetchOutcome::noResults);
    int mapped = 0;
    QList<Song> fallbackSongs;
    QString fallbackReason = QStringLiteral("not_needed");
    // The fallback reason as first decided. fillFrom() puts it back when a second seed succeeds
    // after the first one overwrote the reason with its failure.
    QString decisionReason;
    // Set when the server's similar songs could not be read; it makes an empty refill worth a
    // retry even if the recommendations themselves came through.
    bool fallbackFailed = false;
    bool endpointUnsupported = false;
    // True once the seed has taken the place of the listener's queue. Only then is there something
    // for restorePreviousQueue() to undo.
    bool queueReplaced = false;
    // Separates the first chunk of a start, which has to place the seed, from the following ones,
    // which are just appended.
    bool seedPrepared = false;
    bool seedUnloadable = false;
    DeezerLegReport deezer;
    // Also true when Deezer stood in for a rejected Last.fm key, whereas deezer.primary is set
    // only when Deezer is the chosen mode.
    bool deezerRan = false;
};

SameVibesNotifier::SameVibesNotifier(SameVibesInputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , retryTimer_(inputs_.clock->createTimer())
    , backoffTimer_(inputs_.clock->createTimer())
{
    // Another generation means that the coordinator ended this session or that some mix began a
    // new one, so the notifier lets go of its own state too.
    connect(inputs_.coordinator, &RecommendationSessionCoordinator::statusChanged, this, [this] {
        if (session_ && inputs_.coordinator->status().generation != session_->generation()) {
            stop();
        }
    });
}

SameVibesNotifier::~SameVibesNotifier()
{
    cancelTimers();
}

void SameVibesNotifier::publish(SameVibesState next)
{
    // An unchanged state is not signalled, so callers may publish without comparing first.
    if (next == state_) {
        return;
    }
    state_ = std::move(next);
    emit stateChanged();
}

// Absent arguments leave their field alone. A snackbar can be set here but not removed;
// clearSnackbar() does that.
void SameVibesNotifier::patch(std::optional<bool> refilling, bool clearError, std::optional<QString> pendingSnackbar)
{
    SameVibesState next = state_;
    if (refilling) {
        next.refilling = *refilling;
    }
    if (clearError) {
        next.error.reset();
    }
    if (pendingSnackbar) {
        next.pendingSnackbar = pendingSnackbar;
    }
    publish(std::move(next));
}

bool SameVibesNotifier::isCurrentSession(const std::shared_ptr<RecommendationSession>& session) const
{
    // Both tests are needed: the handle may belong to an earlier start of this mix, or the
    // coordinator may have cancelled the one still held.
    return session && session == session_ && inputs_.coordinator->isCurrent(session);
}

void SameVibesNotifier::reportFailure(const std::shared_ptr<RecommendationSession>& session, SameVibesError error)
{
    inputs_.coordinator->report(session, RecommendationPhase::failed, {.errorCategory = valueName(error)});
}

void SameVibesNotifier::cancelTimers()
{
    retryTimer_->cancel();
    backoffTimer_->cancel();
}

// Publishes a default state with just the error, so enabled and refilling become false. session_
// stays set, because the coordinator would ignore a failure reported for an ended session.
void SameVibesNotifier::turnOff(SameVibesError error)
{
    retryTimer_->cancel();
    publish(SameVibesState{.error = error});
}

QStringList SameVibesNotifier::engineQueueIds() const
{
    // The engine's list comes first; the published snapshot serves when the engine gives none.
    if (std::optional<QStringList> ids = inputs_.readEngineQueueIds()) {
        return *ids;
    }
    return inputs_.readSnapshot().queueSongIds;
}

QCoro::Task<void> SameVibesNotifier::start(QString seedSongId)
{
    QPointer<SameVibesNotifier> self(this);
    const QString seed = seedSongId.trimmed();
    // A blank seed returns before anything is reset, so a running mix goes on.
    if (seed.isEmpty()) {
        co_return;
    }
    insertedIds_.reset();
    insertedKeys_.reset();
    resetTracker();
    parkedSeedId_.reset();
    lastRefill_.reset();
    failures_ = 0;
    // On a restart begin() signals the new generation while session_ is still the old one, so the
    // constructor's handler runs stop() before begin() returns. Whatever stop() clears, such as
    // sessionSeedId_ and starting_, must therefore be set after this call.
    const std::shared_ptr<RecommendationSession> session =
        inputs_.coordinator->begin(RecommendationMode::sameVibes, seed);
    session_ = session;
    sessionSeedId_ = seed;
    sessionSeedMetadata_.reset();
    deezerPool_.reset();
    lastRankedTopIds_.clear();
    starting_ = true;
    awaitingSeedSnapshot_ = true;
    SameVibesState started;
    started.enabled = true;
    started.seedSongId = seed;
    publish(std::move(started));
    followingPosition_ = true;
    lastPosition_ = 0us;

    // The failure is held back so that starting_ is cleared in either case; left set, it would
    // keep onSnapshotChanged() from refilling.
    std::exception_ptr failure;
    try {
        co_await refill(true);
    } catch (...) {
        failure = std::current_exception();
    }
    // Another start() may have run during the wait. Its flags belong to the newer session and must
    // stay as they are.
    if (self && session_ == session) {
        starting_ = false;
        if (!state_.enabled) {
            followingPosition_ = false;
        } else {
            // Snapshots that arrived while starting_ was set fed only the tracker, so the present
            // one has to be judged now.
            const PlaybackSnapshot now = inputs_.readSnapshot();
            if (now.currentSongId.value_or(QString()).trimmed() != seed) {
                // Playback moved on while the first refill ran.
                onSnapshotChanged(std::nullopt, now);
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SameVibesNotifier::stop()
{
    if (session_) {
        // session_ is emptied before the coordinator is called, since its signal comes back to the
        // constructor's handler, which would otherwise call stop() again.
        const std::shared_ptr<RecommendationSession> session = std::exchange(session_, nullptr);
        inputs_.coordinator->stop(session);
    }
    cancelTimers();
    followingPosition_ = false;
    notBeforeMs_.reset();
    failures_ = 0;
    parkedSeedId_.reset();
    sessionSeedId_.reset();
    sessionSeedMetadata_.reset();
    deezerPool_.reset();
    lastRankedTopIds_.clear();
    insertedIds_.reset();
    insertedKeys_.reset();
    resetTracker();
    starting_ = false;
    awaitingSeedSnapshot_ = false;
    // Published last, so that a listener who calls start() from the signal does not have its new
    // values cleared by the rest of this method.
    publish(SameVibesState{});
}

void SameVibesNotifier::clearError()
{
    if (state_.error) {
        patch(std::nullopt, true);
    }
}

void SameVibesNotifier::clearSnackbar()
{
    if (state_.pendingSnackbar) {
        SameVibesState next = state_;
        next.pendingSnackbar.reset();
        publish(std::move(next));
    }
}

void SameVibesNotifier::onQueueReplaced()
{
    // A mix that was turned off keeps its error on view when the queue changes, because stop()
    // would wipe it.
    if (state_.enabled) {
        stop();
    }
}

void SameVibesNotifier::resetTracker()
{
    likedSongIds_.clear();
    artistBySongId_.clear();
    trackedSongId_.reset();
    trackedDuration_ = 0us;
    listenedTime_ = 0us;
    lastPosition_ = 0us;
}

void SameVibesNotifier::updateTracker(const PlaybackSnapshot& snapshot)
{
    // An internet radio stream counts as no song, which closes the account of the song before it.
    const std::optional<QString> followed = snapshot.radioStation ? std::nullopt : snapshot.currentSongId;
    if (followed == trackedSongId_) {
        // The duration may become known after the song id, and a later zero must not overwrite it.
        if (snapshot.duration > 0us) {
            trackedDuration_ = snapshot.duration;
        }
        return;
    }
    // A song is judged when playback leaves it. The seed and songs that this mix did not insert
    // say nothing about its choices and are left out.
    if (trackedSongId_ && trackedSongId_ != sessionSeedId_ && insertedIds_ && insertedIds_->contains(*trackedSongId_)) {
        const qint64 durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(trackedDuration_).count();
        const qint64 listenedMs = std::chrono::duration_cast<std::chrono::milliseconds>(listenedTime_).count();
        // A song of 200000 ms needs 100000 ms of listening. An unknown duration of zero never
        // counts, as half of it would be reached at once.
        if (durationMs > 0 && listenedMs >= std::min(durationMs / 2, kListenedCapMs)) {
            // Removing and appending moves the song to the end, which buildDeezerRecommendations()
            // reads as the most recent like.
            likedSongIds_.removeAll(*trackedSongId_);
            likedSongIds_.append(*trackedSongId_);
        }
    }
    trackedSongId_ = followed;
    trackedDuration_ = snapshot.duration;
    listenedTime_ = 0us;
    lastPosition_ = 0us;
}

void SameVibesNotifier::onPosition(std::chrono::microseconds position)
{
    if (!state_.enabled || !followingPosition_) {
        return;
    }
    // The last position moves on even if the step is not counted: after a jump from 11 s to 95 s,
    // a report at 96 s adds one second.
    const auto step = position - lastPosition_;
    lastPosition_ = position;
    // Seeks and pauses add nothing.
    if (step > 0us && step <= kLargestListenStep) {
        listenedTime_ += step;
    }
}

void SameVibesNotifier::onSnapshotChanged(const std::optional<PlaybackSnapshot>&, const PlaybackSnapshot& next)
{
    if (!state_.enabled) {
        return;
    }
    // Comes before the other checks, so listening is followed during a start, a refill or an error
    // as well.
    updateTracker(next);
    if (starting_) {
        return;
    }
    // A queue with just the seed is passed over once. It has nothing left after the current song
    // and would otherwise start a refill straight away.
    if (awaitingSeedSnapshot_ && state_.seedSongId && next.queueSongIds.size() == 1
        && next.queueSongIds.first() == *state_.seedSongId
        && (!next.currentSongId || *next.currentSongId == *state_.seedSongId)
        && (!next.currentIndex || *next.currentIndex == 0)) {
        awaitingSeedSnapshot_ = false;
        return;
    }
    // A shown error blocks refills from snapshots; the retry timer calls refill() directly and is
    // not held up by it.
    if (next.radioStation || state_.refilling || state_.error) {
        return;
    }
    if (next.queueSongIds.isEmpty()) {
        stop();
        return;
    }
    // Once something was inserted, only the mix's own songs count: with 3 of them and 5 others
    // ahead, remaining is 3. While insertedIds_ is unset, every song after the current one counts.
    // A missing index is read as 0.
    int remaining = 0;
    for (int index = next.currentIndex.value_or(0) + 1; index < next.queueSongIds.size(); ++index) {
        if (!insertedIds_ || insertedIds_->contains(next.queueSongIds.at(index))) {
            ++remaining;
        }
    }
    if (remaining <= kRefillThreshold) {
        launchDetached(refill(), QStringLiteral("SameVibes refill"));
    }
}

void SameVibesNotifier::scheduleRetry(const QString& reason, const QString& seedId)
{
    if (!state_.enabled) {
        return;
    }
    ++failures_;
    if (failures_ < kRetriesBeforeParking) {
        // The wait doubles from 3000 ms: 3000 after the first failure, 6000 after the second,
        // 24000 after the fourth. A fifth would give 48000 and is capped at 45000, if the seed is
        // not parked before that. The random part is added after the cap.
        const int k = std::clamp(failures_ - 1, 0, 6);
        const qint64 jitter = inputs_.random(601);
        const qint64 delayMs = std::min<qint64>(3000LL << k, 45000) + jitter;
        // The hold covers the same time as the timer, so a snapshot cannot start a refill ahead of
        // the retry.
        notBeforeMs_ = inputs_.clock->nowMs() + delayMs;
        QPointer<SameVibesNotifier> self(this);
        retryTimer_->start(std::chrono::milliseconds(delayMs), [self] {
            if (self && self->state_.enabled && !self->state_.refilling) {
                // The hold is lifted first, or refill() could turn back at its own backoff check
                // when the timer fires a little early.
                self->notBeforeMs_.reset();
                launchDetached(self->refill(), QStringLiteral("SameVibes retry"));
            }
        });
        if (session_) {
            inputs_.coordinator->report(session_, RecommendationPhase::retryPending,
                                        {.errorCategory = reason, .retryCount = failures_});
        }
        diagnostics(QStringLiteral("retry scheduled reason=%1 failures=%2 delayMs=%3").arg(reason).arg(failures_).arg(delayMs));
        return;
    }
    // Too many failures in a row: the mix stays on, but refill() does nothing for this seed until
    // another song plays.
    parkedSeedId_ = seedId;
    retryTimer_->cancel();
    if (session_) {
        inputs_.coordinator->report(session_, RecommendationPhase::retryExhausted,
                                    {.errorCategory = reason, .retryCount = failures_});
    }
}

void SameVibesNotifier::armBackoff()
{
    // One wake-up is enough. A running retry timer already brings the next refill, and during the
    // evaluation after a backoff a new timer would start the same round again.
    if (retryTimer_->isActive() || backoffTimer_->isActive() || evaluatingAfterBackoff_ || !notBeforeMs_) {
        return;
    }
    // Aims 50 ms past the end of the hold: with the hold at 12000 and the clock at 10000 the timer
    // waits 2050 ms. A hold already over gives 0.
    const qint64 delayMs = *notBeforeMs_ - inputs_.clock->nowMs() + 50;
    QPointer<SameVibesNotifier> self(this);
    backoffTimer_->start(std::chrono::milliseconds(std::max<qint64>(delayMs, 0)), [self] {
        if (!self || !self->state_.enabled) {
            return;
        }
        // The call below can lead through refill() back to armBackoff(), which the flag then turns
        // away. It is cleared on an exception too, or no later backoff could be armed.
        self->evaluatingAfterBackoff_ = true;
        try {
            self->onSnapshotChanged(std::nullopt, self->inputs_.readSnapshot());
        } catch (...) {
            self->evaluatingAfterBackoff_ = false;
            throw;
        }
        self->evaluatingAfterBackoff_ = false;
    });
}

QCoro::Task<void> SameVibesNotifier::refill(bool isInitial)
{
    QPointer<SameVibesNotifier> self(this);
    // There is no wait between this test and the point where refilling is set, so two calls cannot
    // both get through.
    if (state_.refilling) {
        co_return;
    }
    const qint64 now = inputs_.clock->nowMs();
    // A start passes over the hold, so one left behind by a failed start does not block the
    // listener's next try.
    if (!isInitial && notBeforeMs_ && now < *notBeforeMs_) {
        const QDateTime until = QDateTime::currentDateTimeUtc().addMSecs(*notBeforeMs_ - now);
        diagnostics(QStringLiteral("refill skipped (backoff active until=%1)").arg(until.toString(Qt::ISODateWithMs)));
        armBackoff();
        co_return;
    }
    const PlaybackSnapshot start = inputs_.readSnapshot();
    // The first refill follows the chosen seed even if another song is playing. Later ones follow
    // the current song and use the session's seed when there is none.
    const QString seed = (isInitial ? state_.seedSongId.value_or(QString())
                                    : start.currentSongId.value_or(state_.seedSongId.value_or(QString())))
                             .trimmed();
    if (seed.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<RecommendationSession> session = session_;
    if (!session || !isCurrentSession(session)) {
        co_return;
    }
    if (!isInitial && parkedSeedId_) {
        if (*parkedSeedId_ == seed) {
            // On the last song without repeat no other song will follow to release the parked
            // seed, so the mix ends: for a queue of 12 that is index 11.
            if (start.repeatMode == RepeatModeValue::none && start.currentIndex
                && *start.currentIndex == start.queueSongIds.size() - 1) {
                stop();
            }
            co_return;
        }
        // Another song is playing now, so the seed is free again and the failures count from zero.
        parkedSeedId_.reset();
        failures_ = 0;
    }

    // Set at the beginning, so that even an early return leaves a pause before the next refill;
    // later steps set it again or clear it.
    notBeforeMs_ = now + kRefillHold.count();
    cancelTimers();
    patch(true, true);

    auto work = std::make_shared<Refill>();
    work->isInitial = isInitial;
    work->start = start;
    work->seed = seed;
    work->session = session;
    work->startedAtMs = now;

    std::exception_ptr failure;
    try {
        QCoro::Task<void> refillRun = runRefill(work);
        co_await std::move(refillRun);
    } catch (...) {
        failure = std::current_exception();
    }
    // The notifier may have been destroyed during the wait, so no member may be touched before
    // this test.
    if (!self) {
        co_return;
    }
    if (failure) {
        // Songs are in the queue already, so the failure is only logged and the mix goes on as
        // active.
        if (work->inserted > 0) {
            AppLogger::debug(QStringLiteral("SameVibes refill error after queuing: ") + describe(failure));
            if (isCurrentSession(session)) {
                notBeforeMs_ = inputs_.clock->nowMs() + kRefillHold.count();
                patch(false);
                inputs_.coordinator->report(session, RecommendationPhase::active);
            }
        } else {
            // The old queue is put back before the mix is turned off, and only if the seed had
            // replaced it.
            if (isInitial && work->queueReplaced) {
                QCoro::Task<void> queueRestore = restorePreviousQueue(work);
                co_await std::move(queueRestore);
                if (!self) {
                    co_return;
                }
            }
            AppLogger::debug(QStringLiteral("SameVibes refill error: ") + withStackTrace(describe(failure)));
            if (isCurrentSession(session)) {
                if (isInitial) {
                    notBeforeMs_ = inputs_.clock->nowMs() + kFailedStartHold.count();
                    turnOff(SameVibesError::networkError);
                    reportFailure(session, SameVibesError::networkError);
                } else {
                    scheduleRetry(QStringLiteral("unexpected_exception"), seed);
                    // The report in scheduleRetry() signals listeners, who may have stopped the
                    // mix meanwhile.
                    if (state_.enabled) {
                        SameVibesState next = state_;
                        next.refilling = false;
                        // The error stays on view until the retry, where refill() clears it as it
                        // sets refilling.
                        next.error = SameVibesError::networkError;
                        publish(std::move(next));
                    }
                }
            }
        }
    }
    // A refilling flag left standing would turn away every later refill at its first test, so what
    // the steps above did not clear is cleared here.
    if (isCurrentSession(session) && state_.enabled && state_.refilling) {
        patch(false);
    }
}

QCoro::Task<void> SameVibesNotifier::runRefill(std::shared_ptr<Refill> work)
{
    QPointer<SameVibesNotifier> self(this);
    const std::shared_ptr<RecommendationSession> session = work->session;
    // self is tested first, so the function can still be called after the notifier is gone.
    auto alive = [self, session] { return self && self->isCurrentSession(session) && self->state_.enabled; };

    diagnostics(QStringLiteral("refill start seedSongId=%1 queueSize=%2 currentIndex=%3 isInitial=%4")
                    .arg(work->seed, QString::number(work->start.queueSongIds.size()),
                         work->start.currentIndex ? QString::number(*work->start.currentIndex) : QStringLiteral("null"),
                         flag(work->isInitial)));

    work->client = inputs_.client();
    // Without a client the refill ends quietly: no error, no failure counted, no retry timer. A
    // later snapshot may start another one when the hold is over.
    if (!work->client) {
        patch(false);
        co_return;
    }

    // On a start the old queue is about to go, so only the seed is excluded; later the whole queue
    // is.
    const QStringList queued = work->isInitial ? QStringList(work->seed) : trimmedIds(work->start.queueSongIds);
    for (const QString& id : queued) {
        work->excluded->ids.insert(id);
    }
    try {
        QCoro::Task<QSet<QString>> reading = inputs_.queueSongKeys(queued);
        work->excluded->keys = co_await std::move(reading);
    } catch (const std::exception&) {
        // Without the keys the ids still keep out songs already queued, though not the same song
        // under another id.
        work->excluded->keys.clear();
    }
    if (!self) {
        co_return;
    }

    QCoro::Task<std::optional<SeedMetadata>> seedResolve = resolveSeedMetadata(work->client, work->seed, session);
    work->seedMetadata = co_await std::move(seedResolve);
    if (!self || !isCurrentSession(session)) {
        co_return;
    }

    // The anchor describes the song the mix was started with, so the refills stay tied to it while
    // the current song changes. Once resolved it is kept for the session; until then a later
    // refill tries again.
    std::optional<SeedMetadata> anchor;
    if (work->isInitial) {
        anchor = work->seedMetadata;
    } else if (sessionSeedMetadata_) {
        anchor = sessionSeedMetadata_;
    } else if (sessionSeedId_) {
        if (*sessionSeedId_ == work->seed) {
            anchor = work->seedMetadata;
        } else {
            QCoro::Task<std::optional<SeedMetadata>> anchorResolve =
                resolveSeedMetadata(work->client, *sessionSeedId_, session);
            anchor = co_await std::move(anchorResolve);
            if (!self || !isCurrentSession(session)) {
                co_return;
            }
        }
    }
    if (anchor && !sessionSeedMetadata_ && isCurrentSession(session)) {
        sessionSeedMetadata_ = anchor;
    }

    // The server may know the seed under another id, which must be kept out as well.
    if (work->seedMetadata && work->seedMetadata->serverSongId) {
        work->excluded->ids.insert(*work->seedMetadata->serverSongId);
    }
    // These ids count even if the listener has removed the songs from the queue, so a removed song
    // is not offered again in this session.
    if (insertedIds_) {
        for (const QString& id : *insertedIds_) {
            work->excluded->ids.insert(id);
        }
    }
    if (insertedKeys_) {
        for (const QString& key : *insertedKeys_) {
            work->excluded->keys.insert(key);
        }
    }
    // The key is also kept for later refills, so a song that once served as seed does not come
    // back under another id.
    if (work->seedMetadata) {
        if (const std::optional<QString> key = sameVibesSongKey(work->seedMetadata->artist, work->seedMetadata->title)) {
            work->excluded->keys.insert(*key);
            if (!insertedKeys_) {
                insertedKeys_.emplace();
            }
            insertedKeys_->insert(*key);
        }
    }

    QCoro::Task<QSet<QString>> readingDownloaded = inputs_.downloadedIds();
    work->preferences.downloadedIds = co_await std::move(readingDownloaded);
    QCoro::Task<QSet<QString>> readingCached = inputs_.cachedIds();
    work->preferences.cachedIds = co_await std::move(readingCached);
    if (!self) {
        co_return;
    }
    // Variant titles are let in only when the seed has such a title itself.
    work->preferences.allowJunkVariants = work->seedMetadata && hasJunkQualifier(work->seedMetadata->title);
    diagnostics(QStringLiteral("preferencePool downloaded=%1 cached=%2")
                    .arg(work->preferences.downloadedIds.size())
                    .arg(work->preferences.cachedIds.size()));
    legSource_ = QStringLiteral("lastFm");

    try {
        if (work->seedMetadata) {
            QCoro::Task<LastFmTrackFetchResult> recommendationsFetch = fetchRecommendations(work, anchor);
            work->leg = co_await std::move(recommendationsFetch);
            if (!self) {
                co_return;
            }
            diagnostics(QStringLiteral("seed resolved artist=\"%1\" title=\"%2\"")
                            .arg(work->seedMetadata->artist, work->seedMetadata->title));
        }
        // With other outcomes mapped stays at 0 and the decision below turns to the server's
        // similar songs.
        if (work->leg.outcome == LastFmFetchOutcome::success && !work->leg.tracks.isEmpty()) {
            std::shared_ptr<SubsonicApiClient> client = work->client;
            SameVibesMappingInputs mapping{
                .alive = alive,
                .searchSongs = [client](QString query) -> QCoro::Task<QList<Song>> {
                    // Client and query are passed as parameters because these live in the
                    // coroutine's frame, whereas captures belong to the lambda object, which may
                    // be gone when the coroutine resumes.
                    return [](std::shared_ptr<SubsonicApiClient> c, QString q) -> QCoro::Task<QList<Song>> {
                        QCoro::Task<SearchResult3> search = c->search3(q, 0, 0, 8);
                        const SearchResult3 result = co_await std::move(search);
                        co_return result.songs;
                    }(client, std::move(query));
                },
                .albumSongCounts = inputs_.albumSongCounts,
                .onChunk = [this, self, work](QList<Song> chunk) -> QCoro::Task<bool> {
                    if (!self) {
                        return []() -> QCoro::Task<bool> { co_return false; }();
                    }
                    // Added before the flush, which looks at mappedSongs to name the source of the
                    // mix in its report.
                    work->mappedSongs.append(chunk);
                    diagnostics(QStringLiteral("mapped incremental chunk=%1").arg(chunk.size()));
                    return flush(work, std::move(chunk));
                },
            };
            QCoro::Task<int> mapping_ =
                mapRecommendations(std::move(mapping), work->excluded, work->preferences, work->leg.tracks);
            work->mapped = co_await std::move(mapping_);
        }
    } catch (const std::exception&) {
        // With nothing queued the failure goes up to refill(), which decides on a retry or the end
        // of the start.
        if (work->inserted == 0) {
            throw;
        }
        AppLogger::debug(QStringLiteral("SameVibes mapping stopped after queuing: ") + describe(std::current_exception()));
        // The count that mapRecommendations() would have returned is lost with the exception, so
        // it is taken from the songs handed on so far.
        work->mapped = int(work->mappedSongs.size());
    }
    if (!self || !isCurrentSession(session)) {
        co_return;
    }
    // flush() could not load the seed and ended the mapping; similar songs would have nothing to
    // follow, so the start fails here.
    if (work->seedUnloadable) {
        failUnloadableSeed(work);
        co_return;
    }
    diagnostics(QStringLiteral("mappedBeforeFallback=%1").arg(work->mapped));
    if (!state_.enabled) {
        patch(false);
        co_return;
    }

    const bool needed = work->mapped < kMappedTarget;
    std::optional<QString> anchorServerId;
    if (sessionSeedId_) {
        // A seed with an id of the server is used as it is; otherwise the id under which the
        // server answered for it serves, if there was one.
        anchorServerId = isServerItemId(*sessionSeedId_) ? sessionSeedId_ : (anchor ? anchor->serverSongId : std::nullopt);
    }
    const std::optional<QString> currentServerId =
        isServerItemId(work->seed) ? std::optional<QString>(work->seed)
                                   : (work->seedMetadata ? work->seedMetadata->serverSongId : std::nullopt);
    QString decision = QStringLiteral("skip");
    bool eligible = false;
    if (!needed) {
        work->fallbackReason = QStringLiteral("mapping_sufficient");
    } else {
        // Similar songs can be asked for only with an id the server knows, so one of the two seeds
        // must have one.
        eligible = anchorServerId || currentServerId;
        if (eligible) {
            decision = QStringLiteral("attempt");
            switch (work->leg.outcome) {
            case LastFmFetchOutcome::success:
                work->fallbackReason = QStringLiteral("mapped_below_target");
                break;
            case LastFmFetchOutcome::noResults:
                work->fallbackReason =
                    work->leg.message == kDeezerSkipped ? kDeezerSkipped : QStringLiteral("lastfm_no_results");
                break;
            case LastFmFetchOutcome::apiError:
                work->fallbackReason = QStringLiteral("lastfm_api_error");
                break;
            case LastFmFetchOutcome::networkError:
                work->fallbackReason = QStringLiteral("lastfm_network_error");
                break;
            case LastFmFetchOutcome::parseError:
                work->fallbackReason = QStringLiteral("lastfm_parse_error");
                break;
            case LastFmFetchOutcome::notConfigured:
                work->fallbackReason = QStringLiteral("lastfm_not_configured");
                break;
            }
        } else {
            work->fallbackReason = QStringLiteral("seed_not_server_addressable");
        }
    }
    diagnostics(QStringLiteral("refill decision lastfmOutcome=%1 mapped=%2 fallbackDecision=%3 fallbackReason=%4 "
                               "seedEligible=%5")
                    .arg(valueName(work->leg.outcome))
                    .arg(work->mapped)
                    .arg(decision, work->fallbackReason, flag(eligible)));
    work->decisionReason = work->fallbackReason;

    try {
        if (needed && eligible) {
            bool filled = false;
            // The song the mix began with is asked about first, which keeps the fill close to the
            // start.
            if (anchorServerId) {
                QCoro::Task<bool> anchorFill =
                    fillFrom(work, *anchorServerId, anchor ? std::optional<QString>(anchor->title)
                                                                           : std::nullopt);
                filled = co_await std::move(anchorFill);
                if (!self) {
                    co_return;
                }
            }
            // The current song is the second choice. If both ids are the same, the request would
            // merely repeat the first.
            if (!filled && !work->endpointUnsupported && currentServerId && currentServerId != anchorServerId) {
                if (!isCurrentSession(session)) {
                    co_return;
                }
                QCoro::Task<bool> currentFill = fillFrom(work, *currentServerId,
                                  work->seedMetadata ? std::optional<QString>(work->seedMetadata->title) : std::nullopt);
                co_await std::move(currentFill);
                if (!self) {
                    co_return;
                }
            }
        }
        if (work->endpointUnsupported) {
            if (isCurrentSession(session)) {
                turnOff(SameVibesError::unsupported);
                reportFailure(session, SameVibesError::unsupported);
            }
            co_return;
        }
        if (isCurrentSession(session) && state_.enabled) {
            QCoro::Task<bool> fallbackFlush = flush(work, work->fallbackSongs);
            co_await std::move(fallbackFlush);
            if (!self) {
                co_return;
            }
        } else {
            patch(false);
            co_return;
        }
    } catch (const std::exception&) {
        // Same rule as for the mapping: songs already queued turn a failure into a log line.
        if (work->inserted == 0) {
            throw;
        }
        AppLogger::debug(QStringLiteral("SameVibes fill stopped after queuing: ") + describe(std::current_exception()));
    }

    if (!isCurrentSession(session)) {
        co_return;
    }
    if (work->seedUnloadable) {
        failUnloadableSeed(work);
        co_return;
    }
    bool parked = false;
    if (work->inserted >= 1) {
        diagnostics(QStringLiteral("queuedTracks=%1").arg(work->inserted));
        failures_ = 0;
        notBeforeMs_ = inputs_.clock->nowMs() + kRefillHold.count();
    } else {
        // The seed is in place but no song followed it, so the listener gets the former queue back
        // before an error is shown.
        if (work->isInitial && work->queueReplaced) {
            QCoro::Task<void> queueRestore = restorePreviousQueue(work);
            co_await std::move(queueRestore);
            if (!self || !isCurrentSession(session)) {
                co_return;
            }
        }
        std::optional<SameVibesError> error;
        const bool bundledKey = inputs_.lastFmBundledKey();
        // A rejected key becomes invalidKey only when it is not the bundled one; with the bundled
        // key the refill goes on to the checks below.
        if (rejectedKey(work->leg) && !bundledKey) {
            error = SameVibesError::invalidKey;
        } else if (work->leg.statusCode == 429 || work->leg.errorCode == 29) {
            error = SameVibesError::rateLimited;
        }
        if (error) {
            turnOff(*error);
            reportFailure(session, *error);
            co_return;
        }
        if (work->isInitial) {
            notBeforeMs_ = inputs_.clock->nowMs() + kFailedStartHold.count();
            turnOff(SameVibesError::networkError);
            reportFailure(session, SameVibesError::networkError);
            co_return;
        }
        const LastFmFetchOutcome outcome = work->leg.outcome;
        // An outage or an unreadable answer may pass, so it is tried again. An empty answer is
        // not: noResults with a working fallback parks the seed, and so does an API error with
        // code 6.
        const bool retryable = outcome == LastFmFetchOutcome::networkError || outcome == LastFmFetchOutcome::parseError
            || (outcome == LastFmFetchOutcome::apiError && work->leg.errorCode != 6) || work->fallbackFailed;
        if (retryable) {
            scheduleRetry(work->fallbackReason, work->seed);
        } else {
            parked = true;
            parkedSeedId_ = work->seed;
            failures_ = 0;
            // The hold is dropped, so the next song can start its refill at once.
            notBeforeMs_.reset();
            diagnostics(QStringLiteral("seed spent, waiting for the next song seed=") + work->seed);
        }
    }

    // Only the first refill leaves a snackbar, which carries the number of inserted songs as text.
    patch(false, false, work->isInitial ? std::optional<QString>(QString::number(work->inserted)) : std::nullopt);
    // Must come before the report below, which takes the source of the mix from this record.
    finishRecord(work, parked);

    if (work->deezer.poolCreated && isCurrentSession(session) && deezerPool_) {
        std::shared_ptr<SameVibesDeezerPool> pool = deezerPool_;
        // The pool is passed as a parameter and so stays alive for the top-up even if stop() lets
        // go of it. Running detached, the top-up does not hold up the end of this refill.
        auto topUp = [](std::shared_ptr<SameVibesDeezerPool> p, QList<qint64> ids) -> QCoro::Task<void> {
            QCoro::Task<void> poolRefill = p->refill(std::move(ids));
            co_await std::move(poolRefill);
        };
        launchDetached(topUp(pool, lastRankedTopIds_), QStringLiteral("SameVibes pool top-up"));
    }

    RecommendationReport report{.candidateCount = work->mapped + int(work->fallbackSongs.size()),
                                .insertedCount = work->inserted,
                                .source = lastRefill_ ? lastRefill_->mixSource : QStringLiteral("server")};
    const bool settledPhase = work->inserted > 0 || parked;
    // After a failed refill the count that scheduleRetry() reported is left as it is.
    if (settledPhase) {
        report.retryCount = 0;
    }
    // Without success or parking the phase is the one scheduleRetry() has just reported, and it
    // must not be overwritten with active.
    const RecommendationPhase phase = settledPhase ? RecommendationPhase::active : inputs_.coordinator->status().phase;
    inputs_.coordinator->report(session, phase, report);

    const PlaybackSnapshot now = inputs_.readSnapshot();
    const QString current = now.currentSongId.value_or(QString()).trimmed();
    // The same end as in refill(): the parked seed is the last song and nothing follows it.
    if (parked && current == work->seed && now.repeatMode == RepeatModeValue::none && now.currentIndex
        && *now.currentIndex == now.queueSongIds.size() - 1) {
        stop();
        co_return;
    }
    // onSnapshotChanged() ignored song changes while refilling was set, so a change in that time
    // has to be caught up on. A start is left out here, since start() makes that check itself.
    const bool movedOn = parked ? current != work->seed
                                : (!work->isInitial && work->inserted > 0
                                   && now.currentSongId != work->start.currentSongId);
    if (movedOn) {
        // Runs from the event loop, after this coroutine has given way. With this as context the
        // call is dropped if the notifier is destroyed first.
        QTimer::singleShot(0, this, [this] {
            const PlaybackSnapshot latest = inputs_.readSnapshot();
            onSnapshotChanged(latest, latest);
        });
    }
}

void SameVibesNotifier::finishRecord(const std::shared_ptr<Refill>& work, bool parked)
{
    SameVibesRefillRecord record;
    record.at = QDateTime::currentDateTimeUtc();
    // Without a mapped song the mix came from the server, whichever service was asked.
    record.mixSource = work->mappedSongs.isEmpty() ? QStringLiteral("server") : legSource_;
    record.seedId = sessionSeedId_ ? sessionSeedId_ : std::optional<QString>(work->seed);
    record.triggerId = work->seed;
    record.isInitial = work->isInitial;
    // With Deezer as the chosen mode the leg says nothing about Last.fm, so those fields stay
    // empty.
    if (!work->deezer.primary) {
        record.lastFmOutcome = valueName(work->leg.outcome);
        record.lastFmSource = valueName(work->leg.source);
    }
    if (work->deezerRan) {
        record.deezer = work->deezer.diagnostics;
    }
    record.mapped = work->mapped;
    record.fallbackReason = work->fallbackReason;
    record.inserted = work->inserted;
    if (parked) {
        record.parkedSeedId = work->seed;
    }
    record.chunks = work->chunks;
    record.firstAppendMs = work->firstAppendMs;
    lastRefill_ = std::move(record);
}

QCoro::Task<std::optional<SameVibesNotifier::SeedMetadata>>
SameVibesNotifier::resolveSeedMetadata(std::shared_ptr<SubsonicApiClient> client, QString seedId,
                                       std::shared_ptr<RecommendationSession> session)
{
    std::optional<SeedMetadata> first;
    const std::optional<PlaybackQueueItem> item = inputs_.readCurrentItem();
    // The item being played saves a request, but only if it is the seed itself and has both a
    // title and an artist.
    if (item && item->id == seedId && !item->title.trimmed().isEmpty()
        && !item->artist.value_or(QString()).trimmed().isEmpty()) {
        const QString artistId = item->extras.value(QStringLiteral("artistId")).toString().trimmed();
        SeedMetadata fromItem;
        fromItem.artist = item->artist->trimmed();
        fromItem.title = item->title.trimmed();
        if (!artistId.isEmpty()) {
            fromItem.artistId = artistId;
        }
        first = std::move(fromItem);
    }
    // With an id of the server the item is enough. For other ids the server is still asked,
    // because it may answer with an id of its own.
    if (first && isServerItemId(seedId)) {
        co_return first;
    }
    try {
        std::function<QCoro::Task<Song>(CancellationToken)> ask = [client, seedId](CancellationToken token) {
            return client->getSong(seedId, SubsonicCallOptions{token});
        };
        QCoro::Task<Song> songRead = session->run<Song>(std::move(ask));
        const Song song = co_await std::move(songRead);
        const QString title = song.title.trimmed();
        const QString artist = song.artist.value_or(QString()).trimmed();
        const QString returnedId = song.id.trimmed();
        // Kept only if it differs from the id asked for; otherwise it would tell nothing new.
        const std::optional<QString> serverSongId = returnedId != seedId && isServerItemId(returnedId)
            ? std::optional<QString>(returnedId)
            : std::nullopt;
        const QString songArtistId = song.artistId.value_or(QString()).trimmed();
        const std::optional<QString> artistId =
            songArtistId.isEmpty() ? std::nullopt : std::optional<QString>(songArtistId);
        // With no item to start from, an answer lacking title or artist is useless, as both are
        // needed to search for similar songs.
        if (!first) {
            if (title.isEmpty() || artist.isEmpty()) {
                co_return std::nullopt;
            }
            std::optional<SeedMetadata> fromServer(std::in_place);
            fromServer->artist = artist;
            fromServer->title = title;
            fromServer->song = song;
            fromServer->artistId = artistId;
            fromServer->serverSongId = serverSongId;
            co_return fromServer;
        }
        // Title and artist of the playing item win over the server's; the answer adds the song,
        // its id and a missing artist id.
        first->song = song;
        first->serverSongId = serverSongId;
        if (!first->artistId) {
            first->artistId = artistId;
        }
        co_return first;
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::exception&) {
        // A failed request leaves what the item gave, which may be nothing.
        co_return first;
    }
}

QCoro::Task<LastFmTrackFetchResult> SameVibesNotifier::fetchRecommendations(std::shared_ptr<Refill> work,
                                                                            std::optional<SeedMetadata> anchor)
{
    QPointer<SameVibesNotifier> self(this);
    const PreferredMixMode mode = inputs_.readMode();
    auto allows = [this](IntegrationFeature feature) { return inputs_.allowsFeature(feature); };
    if (mode == PreferredMixMode::sameVibesDeezer) {
        legSource_ = QStringLiteral("deezer");
        work->deezer.primary = true;
        QCoro::Task<LastFmTrackFetchResult> deezerFetch = deezerLeg(work, anchor);
        co_return co_await std::move(deezerFetch);
    }
    LastFmApiClient* lastFm = inputs_.lastFm();
    // A mode other than Last.fm, a disabled feature and an absent client all give notConfigured,
    // which leads to the server's similar songs and not to a retry by itself.
    if (mode != PreferredMixMode::sameVibesLastFm || !allows(IntegrationFeature::lastFmSameVibes) || !lastFm) {
        co_return legResult(LastFmFetchOutcome::notConfigured);
    }
    legSource_ = QStringLiteral("lastFm");
    const QString artist = work->seedMetadata->artist;
    const QString title = work->seedMetadata->title;
    std::function<QCoro::Task<LastFmTrackFetchResult>(CancellationToken)> ask = [lastFm, artist,
                                                                                 title](CancellationToken token) {
        return lastFm->similarTracks(artist, title, token);
    };
    QCoro::Task<LastFmTrackFetchResult> lastFmFetch = work->session->run<LastFmTrackFetchResult>(std::move(ask));
    const LastFmTrackFetchResult result = co_await std::move(lastFmFetch);
    if (!self) {
        co_return result;
    }
    // Deezer stands in for a rejected key, but its answer counts only if it has tracks. Otherwise
    // the Last.fm result is returned, so runRefill() can still see the rejected key and report it.
    if (rejectedKey(result) && allows(IntegrationFeature::deezerSameVibes)) {
        QCoro::Task<LastFmTrackFetchResult> deezerFetch = deezerLeg(work, anchor);
        const LastFmTrackFetchResult deezer = co_await std::move(deezerFetch);
        if (self && !deezer.tracks.isEmpty()) {
            legSource_ = QStringLiteral("deezer");
            co_return deezer;
        }
    }
    diagnostics(QStringLiteral("lastfm recommendations=%1 artist=\"%2\" track=\"%3\" outcome=%4 source=%5 status=%6 "
                               "apiCode=%7")
                    .arg(QString::number(result.tracks.size()), artist, title, valueName(result.outcome),
                         valueName(result.source),
                         result.statusCode ? QString::number(*result.statusCode) : QStringLiteral("null"),
                         result.errorCode ? QString::number(*result.errorCode) : QStringLiteral("null")));
    co_return result;
}

QCoro::Task<LastFmTrackFetchResult> SameVibesNotifier::deezerLeg(std::shared_ptr<Refill> work,
                                                                 std::optional<SeedMetadata> anchor)
{
    QPointer<SameVibesNotifier> self(this);
    work->deezerRan = true;
    DeezerLegReport& report = work->deezer;
    // The seed of this refill may be known while that of the session is not. The leg is then
    // skipped, with its diagnostics at zero.
    if (!anchor) {
        OrderedJson map = OrderedJson::object();
        map["poolSize"] = 0;
        map["relatedCount"] = 0;
        map["listsUsed"] = 0;
        map["featuresUsed"] = 0;
        map["likedSignals"] = 0;
        map["msTotal"] = 0;
        map["skipped"] = true;
        report.diagnostics = std::move(map);
        co_return deezerSkipped();
    }
    const qint64 startedAt = inputs_.clock->nowMs();
    const CancellationToken legToken;
    // runPoolRequest() reads the token from this member when a request of the leg starts, so it
    // has to be set before the work begins.
    deezerLegToken_ = legToken;
    const auto deadline = work->isInitial ? kFirstLegDeadline : kLaterLegDeadline;

    LastFmTrackFetchResult result;
    std::exception_ptr escaped;
    const Completer<LastFmTrackFetchResult> answer = share(buildDeezerRecommendations(work, *anchor));
    // The race runs on this form, which does not throw, so completesWithin() only tells whether
    // the leg finished in time.
    const Completer<Unit> answered = share(settled(answer));
    QCoro::Task<bool> racing = inputs_.clock->completesWithin(answered, deadline);
    const bool inTime = co_await std::move(racing);
    if (!self) {
        co_return deezerSkipped();
    }
    if (!inTime) {
        // Ends the leg's requests still under way. The late answer is not awaited and the pool
        // stays for the next refill.
        legToken.cancel(QStringLiteral("Same Vibes Deezer leg deadline"));
        result = deezerSkipped();
    } else {
        try {
            result = co_await answer.wait();
        } catch (const DeezerApiException& error) {
            diagnostics(QStringLiteral("deezer leg ") + error.toString());
            // A used-up quota counts as skipped and does not call for a retry by itself, while
            // another Deezer error counts as a network error and does.
            result = error.code() == DeezerApiException::kQuotaCode ? deezerSkipped()
                                                                     : legResult(LastFmFetchOutcome::networkError);
        } catch (const ExternalHttpException& error) {
            const bool cancelled = error.kind() == ExternalHttpException::Kind::cancel;
            diagnostics(QStringLiteral("deezer leg ") + (cancelled ? QStringLiteral("cancel") : QStringLiteral("error")));
            result = cancelled ? deezerSkipped() : legResult(LastFmFetchOutcome::networkError);
        } catch (const OperationCancelledException&) {
            diagnostics(QStringLiteral("deezer leg cancel"));
            result = deezerSkipped();
        } catch (...) {
            // Held until the diagnostics are written, then thrown on.
            escaped = std::current_exception();
        }
    }
    if (!self) {
        co_return result;
    }
    // A newer leg may have put its own token here during the wait, and that one must stay.
    if (deezerLegToken_ == legToken) {
        deezerLegToken_.reset();
    }
    SameVibesDeezerPool* pool = report.pool;
    // Counts the lists that are not empty: the seed's radio plus two related slots with both radio
    // and top give 5.
    int listsUsed = 0;
    int relatedCount = 0;
    if (pool) {
        relatedCount = pool->relatedIds() ? int(pool->relatedIds()->size()) : 0;
        listsUsed = pool->seedRadio().isEmpty() ? 0 : 1;
        for (const SameVibesSlot& slot : pool->relatedSlots()) {
            listsUsed += (slot.radio && !slot.radio->isEmpty()) ? 1 : 0;
            listsUsed += (slot.top && !slot.top->isEmpty()) ? 1 : 0;
        }
    }
    OrderedJson map = OrderedJson::object();
    map["poolSize"] = report.poolSize;
    map["relatedCount"] = relatedCount;
    map["listsUsed"] = listsUsed;
    map["featuresUsed"] = report.featuresUsed;
    map["likedSignals"] = report.likedSignals;
    // These two figures are recorded only by the refill that created the pool.
    if (report.poolCreated && pool) {
        map["deadlineHit"] = pool->budgetExpired();
        map["msLists"] = pool->fetchTimeMs();
    }
    map["msTotal"] = inputs_.clock->nowMs() - startedAt;
    map["skipped"] = result.message == kDeezerSkipped;
    report.diagnostics = std::move(map);
    if (escaped) {
        std::rethrow_exception(escaped);
    }
    co_return result;
}

QCoro::Task<LastFmTrackFetchResult> SameVibesNotifier::buildDeezerRecommendations(std::shared_ptr<Refill> work,
                                                                                  SeedMetadata anchor)
{
    QPointer<SameVibesNotifier> self(this);
    DeezerLegReport& report = work->deezer;
    // The pool is made once and reused by later refills until the mix stops or starts anew. An
    // ended session must not leave a new pool behind.
    if (!deezerPool_) {
        if (!isCurrentSession(work->session)) {
            co_return legResult(LastFmFetchOutcome::noResults);
        }
        // The pool can outlive the notifier during a detached top-up, so the runner holds a
        // QPointer and answers with a cancel when it is empty.
        SameVibesDeezerPool::LegRunner runner = [self](SameVibesDeezerPool::LegBody body, bool leg) -> QCoro::Task<void> {
            if (!self) {
                throw ExternalHttpException(ExternalHttpException::Kind::cancel, QStringLiteral("Same Vibes stopped"),
                                            "GET", QUrl());
            }
            return self->runPoolRequest(std::move(body), leg);
        };
        const QString artistId = anchor.artistId.value_or(QString()).trimmed();
        // An id that begins with ext- is not handed over as the library artist's id.
        const bool libraryArtist = !artistId.isEmpty() && !artistId.startsWith(QLatin1String("ext-"));
        deezerPool_ = std::shared_ptr<SameVibesDeezerPool>(
            inputs_.makeDeezerPool(std::move(runner), libraryArtist ? std::optional<QString>(artistId) : std::nullopt));
        report.poolCreated = true;
    }
    // An own reference keeps the pool alive through the waits below if stop() clears the member.
    const std::shared_ptr<SameVibesDeezerPool> pool = deezerPool_;
    report.pool = pool.get();
    const DeezerFeaturesLookup features = [pool](qint64 id) { return pool->featuresOf(id); };

    SameVibesRanking ranking;
    if (report.poolCreated) {
        const SameVibesPoolSeed seed{.songId = sessionSeedId_.value_or(QString()),
                                     .libraryArtistId = anchor.artistId,
                                     .artist = anchor.artist,
                                     .title = anchor.title};
        QCoro::Task<std::optional<SameVibesPoolInputs>> poolPrepare = pool->prepare(seed);
        const std::optional<SameVibesPoolInputs> inputs = co_await std::move(poolPrepare);
        if (!self || !inputs) {
            co_return legResult(LastFmFetchOutcome::noResults);
        }
        ranking = rankSameVibes(features, inputs->relatedIds, inputs->relatedSlots, inputs->artistId, pool->seedTrack(),
                                inputs->seedRadio);
    } else {
        const Completer<Unit> toppedUp = share(pool->refill(lastRankedTopIds_));
        // Waits for the top-up only this long and ignores the outcome: the ranking then uses what
        // the pool holds.
        QCoro::Task<bool> waiting = inputs_.clock->completesWithin(toppedUp, kPoolTopUpWait);
        co_await std::move(waiting);
        if (!self) {
            co_return legResult(LastFmFetchOutcome::noResults);
        }
        QList<qint64> liked;
        // Reads from the end, so the latest likes come first: with A, B and C liked in that order,
        // C and B are used. Artists the pool does not know are passed over and do not use up one
        // of the two places.
        for (auto it = likedSongIds_.crbegin(); it != likedSongIds_.crend() && liked.size() < 2; ++it) {
            const QString key = articleFreeKey(artistBySongId_.value(*it));
            const auto known = pool->artistIdsByName().constFind(key);
            if (known != pool->artistIdsByName().constEnd() && !liked.contains(*known)) {
                liked.append(*known);
            }
        }
        QCoro::Task<std::optional<SameVibesLikedInputs>> likedPrepare = pool->likedInputs(liked);
        const std::optional<SameVibesLikedInputs> likedInputs = co_await std::move(likedPrepare);
        if (!self || !likedInputs || !pool->seedArtistId()) {
            co_return legResult(LastFmFetchOutcome::noResults);
        }
        report.likedSignals = int(likedInputs->likedRadios.size());
        ranking = rankSameVibes(features, pool->relatedIds().value_or(QList<qint64>()), pool->relatedSlots(),
                                *pool->seedArtistId(), pool->seedTrack(), likedInputs->seedRadio,
                                likedInputs->likedRadios);
    }
    // A leg that ran past its deadline or lost its session must not change what the next top-up is
    // based on.
    if (isCurrentSession(work->session) && !(deezerLegToken_ && deezerLegToken_->isCancelled())) {
        lastRankedTopIds_ = ranking.topIds;
    }
    report.poolSize = int(ranking.tracks.size());
    if (pool->seedTrack()) {
        report.featuresUsed = int(std::count_if(ranking.tracks.cbegin(), ranking.tracks.cend(),
                                                [&pool](const DeezerTrack& track) {
                                                    return pool->featuresOf(track.id).has_value();
                                                }));
    }
    const std::optional<QString> anchorKey = sameVibesSongKey(anchor.artist, anchor.title);
    // Points into ranking.tracks, which must not be changed from here on.
    QList<const DeezerTrack*> kept;
    for (const DeezerTrack& track : ranking.tracks) {
        const QString artist = track.artist.name.trimmed();
        const QString title = track.title.trimmed();
        if (artist.isEmpty() || title.isEmpty()) {
            continue;
        }
        // The song the mix began with is not recommended to itself.
        if (anchorKey && sameVibesSongKey(artist, title) == anchorKey) {
            continue;
        }
        kept.append(&track);
    }
    LastFmTrackFetchResult result = legResult(kept.isEmpty() ? LastFmFetchOutcome::noResults : LastFmFetchOutcome::success);
    for (qsizetype j = 0; j < kept.size(); ++j) {
        LastFmTrackRecommendation recommendation;
        recommendation.artist = kept.at(j)->artist.name.trimmed();
        recommendation.title = kept.at(j)->title.trimmed();
        // Turns the rank into a falling match: four tracks get 1.0, 0.75, 0.5 and 0.25, so the
        // sort in mapRecommendations() keeps the order of the ranking.
        recommendation.match = 1.0 - double(j) / double(kept.size());
        result.tracks.append(std::move(recommendation));
    }
    co_return result;
}

QCoro::Task<void> SameVibesNotifier::runPoolRequest(SameVibesDeezerPool::LegBody body, bool leg)
{
    const std::shared_ptr<RecommendationSession> session = session_;
    if (!session) {
        throw ExternalHttpException(ExternalHttpException::Kind::cancel, QStringLiteral("Same Vibes stopped"), "GET",
                                    QUrl());
    }
    // A request outside a leg gets no leg token, so it survives the leg's deadline and ends with
    // the session alone.
    const std::optional<CancellationToken> legToken = leg ? deezerLegToken_ : std::nullopt;
    QPointer<QObject> context(this);
    std::function<QCoro::Task<Unit>(CancellationToken)> work = [body, legToken, context](CancellationToken token) {
        return runPoolBody(body, token, legToken, context);
    };
    QCoro::Task<Unit> poolRun = session->run<Unit>(std::move(work));
    co_await std::move(poolRun);
}

QCoro::Task<bool> SameVibesNotifier::flush(std::shared_ptr<Refill> work, QList<Song> songs)
{
    QPointer<SameVibesNotifier> self(this);
    const std::shared_ptr<RecommendationSession> session = work->session;
    // The answer false tells mapRecommendations() to stop searching.
    if (!isCurrentSession(session) || !state_.enabled) {
        co_return false;
    }
    const bool firstPlacement = work->isInitial && !work->seedPrepared;
    // The queue is read afresh, because the listener may have changed it since the refill began.
    // On the first placement the old queue will be replaced, so there is nothing to compare with.
    if (!firstPlacement) {
        const QStringList queue = engineQueueIds();
        if (queue.isEmpty()) {
            stop();
            co_return false;
        }
        const QSet<QString> queued(queue.cbegin(), queue.cend());
        songs.erase(std::remove_if(songs.begin(), songs.end(),
                                   [&queued](const Song& song) { return queued.contains(song.id.trimmed()); }),
                    songs.end());
    }
    // Comes before the seed is placed, so a start that finds no songs leaves the listener's queue
    // untouched.
    if (songs.isEmpty()) {
        co_return true;
    }
    const QList<Song> ordered = spacedSelection(work->spacing, int(songs.size()), songs);
    if (firstPlacement) {
        const std::optional<Song> seedSong = work->seedMetadata ? work->seedMetadata->song : std::nullopt;
        // Hands over the song the server gave for the seed, or none when the playing item was
        // enough to describe it.
        std::function<QCoro::Task<std::optional<Song>>()> loadSeed = [seedSong]() {
            return [](std::optional<Song> song) -> QCoro::Task<std::optional<Song>> { co_return song; }(seedSong);
        };
        QCoro::Task<bool> seedPrepare = prepareMixSeed(*inputs_.queue, work->start, work->seed, std::move(loadSeed));
        const bool prepared = co_await std::move(seedPrepare);
        if (!self || !isCurrentSession(session)) {
            co_return false;
        }
        if (!prepared) {
            work->seedUnloadable = true;
            co_return false;
        }
        // Set as soon as the queue is changed, so that a failure in the next steps still brings
        // the old one back.
        work->queueReplaced = true;
        QCoro::Task<void> seedRetain = inputs_.queue->retainCurrentQueueItem(work->seed);
        co_await std::move(seedRetain);
        if (!self) {
            co_return false;
        }
        inputs_.queue->prewarmLyrics(QStringList(work->seed), work->seed);
        work->seedPrepared = true;
        if (!isCurrentSession(session)) {
            co_return false;
        }
    }
    // Lets the queue ask during the append whether the session still stands.
    std::function<bool()> stillCurrent = [self, session] { return self && self->isCurrentSession(session); };
    QCoro::Task<QStringList> recommendationsAppend =
        inputs_.queue->appendRecommendations(ordered, std::move(stillCurrent));
    const QStringList added = co_await std::move(recommendationsAppend);
    if (!self || !isCurrentSession(session)) {
        co_return false;
    }
    if (!added.isEmpty()) {
        ++work->chunks;
        const qint64 elapsed = inputs_.clock->nowMs() - work->startedAtMs;
        if (!work->firstAppendMs) {
            work->firstAppendMs = elapsed;
        }
        // Counts what the queue took, which may be fewer songs than were offered.
        work->inserted += int(added.size());
        if (!insertedIds_) {
            insertedIds_.emplace();
        }
        if (!insertedKeys_) {
            insertedKeys_.emplace();
        }
        const QSet<QString> addedSet(added.cbegin(), added.cend());
        for (const QString& id : added) {
            insertedIds_->insert(id);
        }
        for (const Song& song : ordered) {
            // Songs the queue did not take must not be marked as inserted, or their keys would
            // keep them out of later refills.
            if (!addedSet.contains(song.id)) {
                continue;
            }
            if (song.artist && !song.artist->isEmpty()) {
                // Kept for a later refill, which looks up the artists of liked songs by song id.
                artistBySongId_.insert(song.id, *song.artist);
            }
            if (const std::optional<QString> key = sameVibesSongKey(song)) {
                insertedKeys_->insert(*key);
            }
        }
        diagnostics(QStringLiteral("chunk n=%1 inserted=%2 total=%3 elapsedMs=%4")
                        .arg(work->chunks)
                        .arg(added.size())
                        .arg(work->inserted)
                        .arg(elapsed));
        RecommendationReport progress;
        progress.insertedCount = work->inserted;
        progress.source = work->mappedSongs.isEmpty() ? QStringLiteral("server") : legSource_;
        inputs_.coordinator->report(session, RecommendationPhase::active, progress);
    }
    co_return true;
}

QCoro::Task<bool> SameVibesNotifier::fillFrom(std::shared_ptr<Refill> work, QString serverSongId,
                                              std::optional<QString> seedTitle)
{
    diagnostics(QStringLiteral("fallback engaged reason=\"%1\" mapped=%2 seed=%3")
                    .arg(work->fallbackReason, QString::number(work->mapped), serverSongId));
    try {
        std::shared_ptr<SubsonicApiClient> client = work->client;
        std::function<QCoro::Task<QList<Song>>(CancellationToken)> ask = [client,
                                                                           serverSongId](CancellationToken token) {
            return client->similarSongsOf(serverSongId, SubsonicCallOptions{token});
        };
        QCoro::Task<QList<Song>> candidatesRead = work->session->run<QList<Song>>(std::move(ask));
        const QList<Song> candidates = co_await std::move(candidatesRead);
        diagnostics(QStringLiteral("fallback candidates=%1").arg(candidates.size()));
        // Asks only for what is missing to the target; songs and keys already excluded are passed
        // along to be left out.
        work->fallbackSongs = selectFallbackSongs(work->preferences.allowJunkVariants, work->mappedSongs,
                                                  work->excluded->ids, work->excluded->keys, candidates, seedTitle,
                                                  kMappedTarget - work->mapped);
        for (const Song& song : work->fallbackSongs) {
            const QString id = song.id.trimmed();
            if (!id.isEmpty()) {
                work->excluded->ids.insert(id);
            }
            if (const std::optional<QString> key = sameVibesSongKey(song)) {
                work->excluded->keys.insert(*key);
            }
        }
        diagnostics(QStringLiteral("mergedAfterFallback=%1").arg(work->mapped + work->fallbackSongs.size()));
        if (!work->fallbackSongs.isEmpty()) {
            // A first seed may have written its failure into the reason; now that songs were
            // found, the original one applies again.
            work->fallbackReason = work->decisionReason;
            co_return true;
        }
        co_return false;
    } catch (const SubsonicNotFoundException& error) {
        const QString message = redactCredentials(QString::fromUtf8(error.what()));
        const bool ownKeyRejected =
            rejectedKey(work->leg) && !inputs_.lastFmBundledKey();
        // Taken as a missing endpoint only when nothing was mapped or queued. With a rejected key
        // that is not the bundled one it is not, so runRefill() can report the key instead.
        const bool unsupported =
            isEndpointUnsupported(message) && work->mapped == 0 && work->inserted == 0 && !ownKeyRejected;
        if (unsupported) {
            work->endpointUnsupported = true;
        }
        // fallbackFailed stays false: a seed the server does not know will not be known on a retry
        // either, in contrast to the errors below.
        work->fallbackReason = QStringLiteral("fallback_seed_not_found");
        diagnostics(QStringLiteral("fallback notfound code=%1 message=\"%2\" endpointUnsupported=%3")
                        .arg(codeText(error.code()), message, flag(unsupported)));
        co_return false;
    } catch (const SubsonicApiException& error) {
        work->fallbackReason = QStringLiteral("fallback_api_error");
        work->fallbackFailed = true;
        diagnostics(QStringLiteral("fallback api_error code=%1 message=\"%2\"")
                        .arg(codeText(error.code()), redactCredentials(QString::fromUtf8(error.what()))));
        co_return false;
    } catch (const SubsonicException& error) {
        work->fallbackReason = QStringLiteral("fallback_transport_error");
        // Marks the refill as worth a retry, since a failed transport may work the next time.
        work->fallbackFailed = true;
        diagnostics(QStringLiteral("fallback transport_error message=\"%1\"")
                        .arg(redactCredentials(QString::fromUtf8(error.what()))));
        co_return false;
    }
}

void SameVibesNotifier::failUnloadableSeed(const std::shared_ptr<Refill>& work)
{
    retryTimer_->cancel();
    // The hold does not affect a new start(), whose first refill passes over it.
    notBeforeMs_ = inputs_.clock->nowMs() + kFailedStartHold.count();
    publish(SameVibesState{.error = SameVibesError::networkError});
    reportFailure(work->session, SameVibesError::networkError);
}

QCoro::Task<void> SameVibesNotifier::restorePreviousQueue(std::shared_ptr<Refill> work)
{
    // If another mix has taken over, the queue is no longer this one's to replace.
    if (!isCurrentSession(work->session)) {
        co_return;
    }
    const PlaybackSnapshot& previous = work->start;
    MixQueueRestore restore{.songIds = previous.queueSongIds,
                            .startIndex = previous.currentIndex.value_or(0),
                            .autoPlay = previous.playing};
    if (previous.shuffleMode != ShuffleModeValue::none) {
        // With shuffle on, the snapshot's order is the one order known here, so it serves for both
        // lists.
        restore.originalOrder = previous.queueSongIds;
    }
    // A failed restore is swallowed, so the caller can still turn the mix off and report the
    // failure that led here.
    try {
        QCoro::Task<void> queueRestore = inputs_.queue->restoreQueue(std::move(restore));
        co_await std::move(queueRestore);
    } catch (...) {
    }
}

} // namespace tarlo
