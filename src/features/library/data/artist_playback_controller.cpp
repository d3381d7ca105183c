/*
 * Feeds an artist's songs, which arrive as a series of growing selections, into the play queue and
 * publishes the progress as one observable state. start() opens a new generation and gives the
 * resolver a callback; each selection then goes through admit(), which skips songs it has already
 * handled, commits the rest and notes refusals in a shared Run. requestGeneration_ marks newer
 * requests and queueGeneration_ the queue's contents; isCurrent() compares both, and is asked
 * again after suspensions because either may have moved. retainDroppedSongs() stands outside that
 * path and looks up songs dropped by the player in the rows admit() stored.
 */
#include "features/library/data/artist_playback_controller.h"

#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/ordered_json.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/queue_controller.h"

#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

// Gives for example "ArtistPlaybackStage.loading"; a value without an enumerator has a null key,
// which leaves just the prefix.
QString debugText(ArtistPlaybackStage stage)
{
    return QStringLiteral("ArtistPlaybackStage.")
        + QLatin1String(QMetaEnum::fromType<ArtistPlaybackStage>().valueToKey(int(stage)));
}

QString debugText(ArtistPlaybackAction action)
{
    return QStringLiteral("ArtistPlaybackAction.")
        + QLatin1String(QMetaEnum::fromType<ArtistPlaybackAction>().valueToKey(int(action)));
}

namespace {

QString bareName(ArtistPlaybackStage stage)
{
    return QLatin1String(QMetaEnum::fromType<ArtistPlaybackStage>().valueToKey(int(stage)));
}

QString bareName(ArtistPlaybackAction action)
{
    return QLatin1String(QMetaEnum::fromType<ArtistPlaybackAction>().valueToKey(int(action)));
}

QHash<QString, int> countIds(const QStringList& ids)
{
    QHash<QString, int> counts;
    for (const QString& id : ids) {
        ++counts[id];
    }
    return counts;
}

} // namespace

// Walks queue and songs in step, so the songs must come in ascending position. With at = 1, queue
// [a, c, e], positions a0 b1 c2 d3 e4 and songs [b, d], b stops before c and d before e, giving
// the runs {1, [b]} and {2, [d]}. Both indices refer to the queue as it was, not shifted by the
// first run.
QList<QueueInsertRun> planInsertRuns(int at, const QStringList& queueIds, const QHash<QString, int>& positions,
                                     const QList<SongsTableData>& songs)
{
    QList<QueueInsertRun> runs;
    QList<SongsTableData> run;
    int j = std::min(at, int(queueIds.size()));
    int previous = -1;
    for (const SongsTableData& song : songs) {
        const int p = positions.value(song.id, -1);
        // Entries unknown to the selection count as -1 and are stepped over, so a song goes behind
        // foreign entries rather than in front of them.
        while (j < queueIds.size() && positions.value(queueIds.at(j), -1) <= p) {
            ++j;
        }
        // A changed index closes the run collected so far; songs that share an index stay together
        // in one run.
        if (j != previous && !run.isEmpty()) {
            runs.append(QueueInsertRun{previous, run});
            run.clear();
        }
        run.append(song);
        previous = j;
    }
    if (!run.isEmpty()) {
        runs.append(QueueInsertRun{previous, run});
    }
    return runs;
}

// Matches occurrences, not just ids: with queue [a] and selection [a, a], the first a uses up the
// only entry and the second is reported missing.
QList<SongsTableData> songsMissingFromQueue(const ArtistPlaybackSelection& selection, const QStringList& queueIds)
{
    QHash<QString, int> counts = countIds(queueIds);
    QList<SongsTableData> missing;
    for (const SongsTableData& song : selection.songs) {
        if (selection.unavailableSongIds.contains(song.id) || counts.value(song.id) < 1) {
            missing.append(song);
        } else {
            --counts[song.id];
        }
    }
    return missing;
}

QString artistPlaybackLogLine(const ArtistPlaybackState& state)
{
    OrderedJson object = OrderedJson::object();
    object["stage"] = jsonString(bareName(state.stage));
    object["action"] = jsonString(bareName(state.action));
    object["completedAlbums"] = state.progress.completedAlbums;
    object["totalAlbums"] = state.progress.totalAlbums;
    const std::optional<ArtistPlaybackSelection>& s = state.selection;
    // Unavailable songs are still part of songs, so 10 songs with 3 unavailable ids log 7
    // available. Without a selection the counts are 0 and the flags false.
    object["availableTracks"] = s ? qint64(s->songs.size() - s->unavailableSongIds.size()) : 0;
    object["unavailableTracks"] = s ? qint64(s->unavailableSongIds.size()) : 0;
    object["unresolvedAlbums"] = s ? qint64(s->unresolvedAlbumIds.size()) : 0;
    object["metadataComplete"] = s ? s->metadataComplete : false;
    object["offline"] = s ? s->offline : false;
    object["elapsedMilliseconds"] = state.elapsedMilliseconds;
    return QStringLiteral("Artist queue preparation ") + dumpOrderedJson(object);
}

// One run's context, shared by its admit calls.
struct ArtistPlaybackController::Run {
    QString artistId;
    ArtistPlaybackAction action = ArtistPlaybackAction::play;
    int generation = 0;
    QSet<QString> admittedSongIds;
    QList<SongsTableData> leftOutSongs;
    QSet<QString> leftOutIds;
    QSet<QString> retainedInRun;
    // Seeded once per run and used both for shuffling a batch and for mergeUpcoming's draws.
    std::mt19937 random{std::random_device{}()};
    int insertBase = 0;
    bool queueStarted = false;
    // Turns false once the queue differs from lastQueueIds at the start of a batch, and stays
    // false for the rest of the run.
    bool queueUnchanged = true;
    std::optional<QStringList> lastQueueIds;

    // The set rejects repeats while the list keeps the order in which songs were left out.
    void leaveOut(const SongsTableData& song)
    {
        if (!leftOutIds.contains(song.id)) {
            leftOutIds.insert(song.id);
            leftOutSongs.append(song);
        }
    }
};

ArtistPlaybackController::ArtistPlaybackController(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

ArtistPlaybackController::~ArtistPlaybackController() = default;

// Raising the generation as well makes start() skip its cancel() for a run that is still
// suspended.
void ArtistPlaybackController::dispose()
{
    disposed_ = true;
    ++requestGeneration_;
}

// False until the first start() has set queueGeneration_. Afterwards a newer start, a cancel, a
// disposal or a queue generation from elsewhere each make a run stale.
bool ArtistPlaybackController::isCurrent(int generation) const
{
    return !disposed_ && generation == requestGeneration_ && queueGeneration_ && inputs_.queue
        && inputs_.queue->generation() == *queueGeneration_;
}

qint64 ArtistPlaybackController::elapsed() const
{
    return stopwatch_ ? stopwatch_->elapsed() : 0;
}

// Stores before emitting, so a directly connected slot reads the new state; such a slot may also
// call cancel() before this returns.
void ArtistPlaybackController::setState(ArtistPlaybackState state)
{
    state_ = std::move(state);
    emit stateChanged();
}

void ArtistPlaybackController::log() const
{
    AppLogger::info(artistPlaybackLogLine(state_));
}

// Does nothing once a run has ended, so completed and failed states survive later queue changes.
// The generation rises before the state is set, so the run is already stale when listeners hear of
// it.
void ArtistPlaybackController::cancel()
{
    if (disposed_ || (state_.stage != ArtistPlaybackStage::loading && state_.stage != ArtistPlaybackStage::committing)) {
        return;
    }
    ++requestGeneration_;
    setState({state_.artistId, ArtistPlaybackStage::cancelled, state_.action, {}, std::nullopt, elapsed()});
    log();
}

void ArtistPlaybackController::onQueueReplaced()
{
    if (!committingOwnQueue_) {
        cancel();
    }
}

void ArtistPlaybackController::onServerIdentityChanged()
{
    cancel();
    if (inputs_.retained) {
        inputs_.retained->clear();
    }
}

QCoro::Task<void> ArtistPlaybackController::start(QString artistId, ArtistPlaybackAction action)
{
    const bool running =
        state_.stage == ArtistPlaybackStage::loading || state_.stage == ArtistPlaybackStage::committing;
    // Repeating the request in progress is ignored; another artist or action goes on and makes the
    // running one stale through the new generation.
    if ((running && state_.artistId == artistId && state_.action == action) || disposed_ || !inputs_.queue) {
        co_return;
    }
    const QPointer<ArtistPlaybackController> self(this);
    const int generation = ++requestGeneration_;
    queueGeneration_ = inputs_.queue->nextGeneration();
    // Adding keeps the rows of earlier runs, because their songs may still be queued and be
    // dropped later.
    if (action != ArtistPlaybackAction::add) {
        songsById_.clear();
    }
    retainedSongIds_.clear();
    stopwatch_.emplace();
    stopwatch_->start();
    auto run = std::make_shared<Run>();
    run->artistId = artistId;
    run->action = action;
    run->generation = generation;
    // For an add, the queue's length at the start is the lowest insertion index, so new songs land
    // behind what was queued before.
    run->insertBase = action == ArtistPlaybackAction::add ? int(inputs_.queue->state().size()) : 0;
    setState({artistId, ArtistPlaybackStage::loading, action, {}, std::nullopt, 0});

    // Kept in this coroutine's frame because resolve() works through a reference to the resolver
    // until it finishes.
    const ArtistPlaybackResolver resolver = inputs_.resolver();
    ArtistPlaybackResolver::IsCurrent current = [self, generation] { return self && self->isCurrent(generation); };
    // The counts reach the state through admit(), which reads them from the selection.
    ArtistPlaybackResolver::OnProgress progress = [](ArtistPlaybackProgress) {};
    // A coroutine lambda's captures live in the closure, not in its frame. The closure lasts
    // because resolve() holds it and awaits each call.
    ArtistPlaybackResolver::OnSelection onSelection = [self, run](ArtistPlaybackSelection selection) -> QCoro::Task<void> {
        if (self) {
            co_await self->admit(run, std::move(selection));
        }
    };
    try {
        const std::optional<ArtistPlaybackSelection> result =
            co_await resolver.resolve(artistId, std::move(current), std::move(progress), std::move(onSelection));
        if (!self) {
            co_return;
        }
        // An equal generation means nobody has cancelled or restarted: the queue moved on or the
        // resolver gave no result, so the state must still leave loading. Otherwise the newer
        // state is left alone.
        if (!isCurrent(generation) || !result) {
            if (generation == requestGeneration_) {
                cancel();
            }
            co_return;
        }
        // The resolver knows nothing of songs the queue refused, so they are merged in here.
        setState({artistId, ArtistPlaybackStage::completed, action, state_.progress,
                  result->withUnavailableSongs(run->leftOutSongs), elapsed()});
        log();
    } catch (...) {
        if (self && isCurrent(generation)) {
            AppLogger::warning(QStringLiteral("Artist queue preparation failed: ")
                               + errorText(std::current_exception()));
            setState({artistId, ArtistPlaybackStage::failed, action, state_.progress, state_.selection, elapsed()});
            log();
        }
    }
}

// Handles one batch. Selections are cumulative, so a batch is what the run has not seen yet; it
// replaces the queue or is inserted, and whatever fails to get in is left out and retained.
QCoro::Task<void> ArtistPlaybackController::admit(std::shared_ptr<Run> run, ArtistPlaybackSelection selection)
{
    const QPointer<ArtistPlaybackController> self(this);
    const int g = run->generation;
    if (!isCurrent(g)) {
        co_return;
    }
    QueueController& queue = *inputs_.queue;
    const QStringList queueBefore = queue.state();
    // A difference from the end of the previous batch means that something else edited the queue,
    // so album-order placement is given up for this run.
    if (run->lastQueueIds && *run->lastQueueIds != queueBefore) {
        run->queueUnchanged = false;
    }
    QList<SongsTableData> fresh;
    for (const SongsTableData& song : selection.songs) {
        if (run->admittedSongIds.contains(song.id)) {
            continue;
        }
        // Marked before availability is checked, so a song left out as unavailable is not queued
        // by a later selection of this run. Repeats within one selection are dropped too.
        run->admittedSongIds.insert(song.id);
        songsById_.insert(song.id, song);
        if (selection.unavailableSongIds.contains(song.id)) {
            run->leaveOut(song);
        } else {
            fresh.append(song);
        }
    }
    std::optional<QStringList> originalOrder;
    if (run->action == ArtistPlaybackAction::shuffle) {
        QStringList order;
        for (const SongsTableData& song : fresh) {
            order.append(song.id);
        }
        // Taken before the shuffle, so that playSongs receives the selection order along with the
        // shuffled songs.
        originalOrder = order;
        std::shuffle(fresh.begin(), fresh.end(), run->random);
    }
    // Adding to an empty queue takes the replacing branch, like play.
    const bool insertMode =
        run->queueStarted || (run->action == ArtistPlaybackAction::add && !queueBefore.isEmpty());
    if (!fresh.isEmpty()) {
        setState({run->artistId, ArtistPlaybackStage::committing, run->action, state_.progress, selection, 0});
        if (insertMode) {
            const QStringList queueIds = queue.state();
            const int current = inputs_.currentIndex().value_or(0);
            int at = run->insertBase;
            QHash<QString, int> positions;
            for (int i = 0; i < selection.songs.size(); ++i) {
                positions.insert(selection.songs.at(i).id, i);
            }
            QStringList dropped;
            try {
                if (run->queueUnchanged) {
                    // Nothing goes at or before the current song. With insertBase 10 and current
                    // index 3 the start is 10; at index 12 it becomes 13.
                    at = std::max(at, current + 1);
                    if (run->action == ArtistPlaybackAction::shuffle) {
                        // The function owns a share of the run, so the generator outlives any use
                        // of it inside the queue.
                        std::shared_ptr<Run> held = run;
                        std::function<int(int)> random = [held](int bound) {
                            // Draws from 0 to bound - 1; the guard is needed because the
                            // distribution requires an upper limit not below 0.
                            return bound <= 0 ? 0 : int(std::uniform_int_distribution<int>(0, bound - 1)(held->random));
                        };
                        dropped = co_await queue.mergeUpcoming(fresh, at, std::move(random));
                    } else {
                        QList<QueueInsertRun> runs = planInsertRuns(at, queueIds, positions, fresh);
                        dropped = co_await queue.insertRuns(std::move(runs));
                    }
                } else {
                    QList<QueueInsertRun> runs;
                    // The edited order is respected by putting the batch at the very end as a
                    // single run.
                    runs.append(QueueInsertRun{int(queueIds.size()), fresh});
                    dropped = co_await queue.insertRuns(std::move(runs));
                }
            } catch (...) {
                AppLogger::warning(QStringLiteral("Artist queue batch could not finish. ")
                                   + errorTextWithStackTrace(std::current_exception()));
                if (!self) {
                    co_return;
                }
                // What did not reach the queue, from the queue itself.
                QHash<QString, int> counts = countIds(queue.state());
                // Subtracting the earlier contents leaves what this batch added. With [b] before
                // and after, b counts 0, so a fresh b is recorded as dropped although the queue
                // holds one.
                for (const QString& id : queueBefore) {
                    --counts[id];
                }
                for (const SongsTableData& song : fresh) {
                    if (counts.value(song.id) >= 1) {
                        --counts[song.id];
                    } else {
                        dropped.append(song.id);
                    }
                }
            }
            if (!self || !isCurrent(g)) {
                co_return;
            }
            const QSet<QString> droppedIds(dropped.cbegin(), dropped.cend());
            for (const SongsTableData& song : fresh) {
                if (droppedIds.contains(song.id)) {
                    run->leaveOut(song);
                }
            }
        } else {
            // Each failed attempt sets the first song aside and retries with the rest: if [a, b,
            // c] fails, [b, c] is next. The loop ends on success, on a stale run or when no song
            // remains.
            while (!fresh.isEmpty()) {
                if (!isCurrent(g)) {
                    break;
                }
                QueuePlayOptions options;
                options.expandMatchFlows = false;
                options.originalOrder = originalOrder;
                // QCoro tasks start eagerly, so playSongs runs to its first suspension inside this
                // call. The flag keeps onQueueReplaced() from cancelling the run during that
                // stretch, and reading the generation right after it ties the run to the queue it
                // has just made.
                committingOwnQueue_ = true;
                QCoro::Task<void> replacing = queue.playSongs(fresh, options);
                queueGeneration_ = queue.generation();
                committingOwnQueue_ = false;
                // Makes the end of this batch hand over all songs left out so far again, including
                // those passed on before the replacement.
                run->retainedInRun.clear();
                try {
                    co_await std::move(replacing);
                    if (!self || !isCurrent(g)) {
                        co_return;
                    }
                    // If the queue ended up empty, the next batch tries to replace it again
                    // instead of inserting.
                    run->queueStarted = !queue.state().isEmpty();
                    break;
                } catch (const PlaybackUnavailableException&) {
                    // No engine: dropping song after song would only empty the batch.
                    throw;
                } catch (...) {
                    if (!self || !isCurrent(g)) {
                        co_return;
                    }
                    run->leaveOut(fresh.takeFirst());
                }
            }
            if (!self || !isCurrent(g)) {
                co_return;
            }
            // Catches songs that playSongs left out without throwing.
            for (const SongsTableData& song : songsMissingFromQueue(selection.copyWithSongs(fresh), queue.state())) {
                run->leaveOut(song);
            }
        }
    }
    if (!self || !isCurrent(g)) {
        co_return;
    }
    // The baseline against which the next batch detects outside edits.
    run->lastQueueIds = queue.state();
    QList<SongsTableData> toRetain;
    for (const SongsTableData& song : run->leftOutSongs) {
        if (!run->retainedInRun.contains(song.id)) {
            run->retainedInRun.insert(song.id);
            toRetain.append(song);
        }
    }
    if (!toRetain.isEmpty() && inputs_.retained) {
        inputs_.retained->addAll(toRetain);
    }
    // Back to loading between batches; start() alone sets completed, once the resolver has
    // returned.
    setState({run->artistId, ArtistPlaybackStage::loading, run->action,
              {selection.completedAlbums, selection.totalAlbums}, selection.withUnavailableSongs(run->leftOutSongs),
              elapsed()});
}

// Checks the queue's generation but not the request's, so drops are still kept after the run has
// completed or been cancelled, as long as the queue is the one it worked on.
void ArtistPlaybackController::retainDroppedSongs(const QueueSongsDropped& dropped)
{
    if (disposed_ || !queueGeneration_ || !inputs_.queue || inputs_.queue->generation() != *queueGeneration_) {
        return;
    }
    QList<SongsTableData> rows;
    for (const QString& id : dropped.songIds) {
        const auto found = songsById_.constFind(id);
        // Ids without a stored row did not come from an artist run, and an id already kept since
        // the last start() is not handed over twice.
        if (found == songsById_.cend() || retainedSongIds_.contains(id)) {
            continue;
        }
        retainedSongIds_.insert(id);
        rows.append(*found);
    }
    if (rows.isEmpty()) {
        return;
    }
    AppLogger::info(QStringLiteral("Artist queue retained %1 songs dropped by the player (%2).")
                        .arg(rows.size())
                        .arg(QLatin1String(QMetaEnum::fromType<QueueDropReason>().valueToKey(int(dropped.reason)))));
    if (inputs_.retained) {
        inputs_.retained->addAll(rows);
    }
}

} // namespace tarlo
