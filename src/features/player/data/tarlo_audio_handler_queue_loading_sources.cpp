// The loading group's rows and sources: queue items from rows, the rows of
// deferred entries, the playable source of a song and of a queue fill, and
// the deadline of the deck calls a load waits on.
#include "features/player/data/tarlo_audio_handler_queue_loading.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace tarlo {

QueueLoading::QueueLoading(Deps deps)
    : deps_(std::move(deps))
{
}

// ---------------------------------------------------------------- rows and sources

QueueItemExtras QueueLoading::queueItemExtras(const SongsTableData& row,
                                                   const std::optional<ResolvedPlaybackSource>& source) const
{
    // An absent column becomes an invalid QVariant, so a reader of the extras can tell "no value"
    // from zero or an empty text.
    auto opt = [](const auto& v) { return v ? QVariant(*v) : QVariant(); };
    QueueItemExtras e;
    e.set(QString::fromUtf8("albumId"), opt(row.albumId));
    e.set(QString::fromUtf8("artistId"), opt(row.artistId));
    e.set(QString::fromUtf8("coverArtId"), opt(row.coverArt));
    // Without a resolved source the keys listed here are still written, as invalid variants. The
    // two bridge keys are not in the list, because the other branch too writes them only when they
    // hold a value.
    if (!source) {
        for (const char* key : {"sourceKind", "localSource", "cachedFilePath", "sidecarCacheFilePath",
                                "positionOffsetMs", "resolvedFormat", "resolvedBitRate", "resolvedSampleRate",
                                "transcodingApplied"}) {
            e.set(QString::fromLatin1(key), QVariant());
        }
    } else {
        e.set(QString::fromUtf8("sourceKind"), sourceKindName(source->kind));
        e.set(QString::fromUtf8("localSource"), source->kind == PlaybackSourceKind::file);
        // For a file source this key names the cached file itself; for the other kinds it names
        // the sidecar's file, so "cachedFilePath" and "sidecarCacheFilePath" then hold the same
        // path.
        const auto cached = source->kind == PlaybackSourceKind::file ? source->cachedFilePath
                                                                      : source->sidecarCacheFilePath;
        e.set(QString::fromUtf8("cachedFilePath"), opt(cached));
        e.set(QString::fromUtf8("sidecarCacheFilePath"), opt(source->sidecarCacheFilePath));
        // Microseconds become whole milliseconds and the remainder is cut off: 1,234,567 is stored
        // as 1234.
        e.set(QString::fromUtf8("positionOffsetMs"), qint64(source->positionOffset.count() / 1000));
        if (source->bridgeFormat) {
            e.set(QString::fromUtf8("bridgeFormat"), *source->bridgeFormat);
        }
        if (source->bridgeBitRate) {
            e.set(QString::fromUtf8("bridgeBitRate"), *source->bridgeBitRate);
        }
        e.set(QString::fromUtf8("resolvedFormat"), opt(source->metadata.format));
        e.set(QString::fromUtf8("resolvedBitRate"), opt(source->metadata.bitRate));
        e.set(QString::fromUtf8("resolvedSampleRate"), opt(source->metadata.sampleRate));
        e.set(QString::fromUtf8("transcodingApplied"), opt(source->metadata.transcodingApplied));
    }
    // The row has no flag of its own for this: a value in starred, whatever it is, counts as
    // liked.
    e.set(QString::fromUtf8("liked"), row.starred.has_value());
    e.set(QString::fromUtf8("replayGainTrackGain"), opt(row.replayGainTrackGain));
    e.set(QString::fromUtf8("replayGainAlbumGain"), opt(row.replayGainAlbumGain));
    e.set(QString::fromUtf8("replayGainTrackPeak"), opt(row.replayGainTrackPeak));
    e.set(QString::fromUtf8("replayGainAlbumPeak"), opt(row.replayGainAlbumPeak));
    return e;
}

// Builds the item shown for a song from its row alone, or from row and source. Passing no source
// is valid and leaves the source extras without values.
PlaybackQueueItem QueueLoading::toQueueItem(const SongsTableData& row,
                                                 const std::optional<ResolvedPlaybackSource>& source) const
{
    PlaybackQueueItem item;
    item.id = row.id;
    item.title = row.title;
    item.album = row.albumName;
    item.artist = row.artistName;
    // The row counts in seconds and the item in microseconds, so 215 becomes 215,000,000. A
    // negative length is raised to zero, and a missing one leaves the item's default in place.
    if (row.duration) {
        item.duration = Micros(std::max<qint64>(*row.duration, 0) * 1'000'000);
    }
    if (deps_.sourceResolver) {
        item.artUri = deps_.sourceResolver->artworkUri(row);
    }
    item.extras = queueItemExtras(row, source);
    return item;
}

// Returns one slot per entry in the order of the entries, so callers may match rows and entries by
// index. A slot is empty when the library has no row for the song. An entry that carries its own
// row keeps it and costs no lookup.
QCoro::Task<QList<std::optional<SongsTableData>>> QueueLoading::loadSongRows(QList<DeferredQueueEntry> entries)
{
    QStringList wanted;
    for (const auto& e : entries) {
        if (!e.row) {
            wanted << deps_.canonicalSongId(e.songId);
        }
    }
    QHash<QString, SongsTableData> byId;
    if (!wanted.isEmpty()) {
        // The object can be deleted while the coroutine is suspended. The guarded pointer is
        // tested before a member is touched again, and a vanished object ends the call as a
        // cancellation.
        const QPointer<QueueLoading> self(this);
        const auto rows = co_await deps_.libraryDao->getSongsByIds(wanted);
        if (!self) {
            throw OperationCancelledException();
        }
        // The library's answer is looked up by id rather than by position, so its order does not
        // matter, missing songs leave no gap, and a song queued twice is served by one row.
        for (const auto& row : rows) {
            byId.insert(row.id, row);
        }
    }
    QList<std::optional<SongsTableData>> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.row) {
            out << e.row;
        } else {
            // The id must be canonicalised here just as it was for the query; with an aliased id
            // as the key, a row that was found would look missing.
            const auto it = byId.constFind(deps_.canonicalSongId(e.songId));
            out << (it == byId.constEnd() ? std::nullopt : std::optional<SongsTableData>(*it));
        }
    }
    co_return out;
}

// Wraps a resolved source for the deck and attaches the queue item as a variant.
// LogicalQueue::matchesDeck() relies on a tag of that type to recognise which song a deck entry
// stands for.
std::shared_ptr<IndexedAudioSource> QueueLoading::toAudioSource(const ResolvedPlaybackSource& source,
                                                                     const PlaybackQueueItem& item)
{
    // The position offset is passed on for a direct stream alone; a source of another kind starts
    // at zero even if its offset field is filled.
    const Micros offset = source.kind == PlaybackSourceKind::directStream ? source.positionOffset : Micros(0);
    return AudioSource::uri(source.uri, std::nullopt, false, offset, QVariant::fromValue(item));
}

// Turns a row into everything a deck needs: it resolves the source, builds the item and picks the
// audio source. When a lock-cached resolve fails, it tries once more without that preference; a
// failure of the second try reaches the caller.
QCoro::Task<PreparedQueueItem> QueueLoading::prepareSongSource(SongsTableData row, bool preferLockCaching,
                                                                    OptMicros transcodeOffset, bool fastSeekBridge)
{
    const QPointer<QueueLoading> self(this);
    // The start-up eviction first: a source chosen before it could be a
    // file it then deletes.
    co_await deps_.startupCacheMaintenance();
    if (!self) {
        throw OperationCancelledException();
    }
    if (deps_.tracing(row.id)) {
        deps_.markTrace(QString::fromUtf8("sourceResolutionStart"), true);
    }
    // The caller's wish is dropped for a song already marked for bypass, for instance after a
    // failed lock-cached resolve or a timed-out player operation below.
    const bool lockCaching = preferLockCaching && !deps_.bypassesLockCaching(row.id);
    PlaybackResolveOptions options{true, fastSeekBridge, transcodeOffset, lockCaching};
    ResolvedPlaybackSource source;
    std::exception_ptr failure;
    try {
        source = co_await deps_.sourceResolver->resolve(row, options);
    } catch (const PlaybackSourceUnavailableException&) {
        // This failure is passed on at once, without the second try that other failures get.
        throw;
    } catch (...) {
        // If lock caching was not in use, the second try would repeat the same request, so the
        // failure goes straight to the caller.
        if (!lockCaching) {
            throw;
        }
        // The failure is kept for later because C++ does not allow co_await inside a catch
        // handler, and the fallback has to await another resolve.
        failure = std::current_exception();
    }
    if (!self) {
        throw OperationCancelledException();
    }
    if (failure) {
        deps_.bypassLockCaching(row.id, QString::fromUtf8("source resolution failed"));
        AppLogger::warning(playbackWarning(QString::fromUtf8("Source resolution failed for song=%1 with lock-cached "
                                                    "preference. Falling back to direct stream. ")
                                         .arg(row.id),
                                     failure));
        options.preferLockCaching = false;
        source = co_await deps_.sourceResolver->resolve(row, options);
        if (!self) {
            throw OperationCancelledException();
        }
    }
    PreparedQueueItem prepared;
    prepared.row = row;
    prepared.source = source;
    prepared.item = toQueueItem(row, source);
    if (deps_.tracing(row.id)) {
        deps_.setTraceSourceKind(sourceKindName(source.kind));
        deps_.markTrace(QString::fromUtf8("sourceResolutionComplete"), false);
    }
    if (source.sidecarCacheFilePath && !source.sidecarCacheFilePath->isEmpty()) {
        deps_.registerSidecarSource(row, source.sidecarUri.value_or(source.uri));
    }
    deps_.rememberSongRow(row);
    // A seek preview that fits this row and source is taken over as the audio source. A null
    // result means there is none, and a new source is built from the same item.
    prepared.audioSource = deps_.claimSeekPreview(row, source, prepared.item);
    if (!prepared.audioSource) {
        prepared.audioSource = toAudioSource(source, prepared.item);
    }
    // This comes last because it needs the final audio source, whether claimed or newly built.
    deps_.attachReplayGainLevel(prepared.item, prepared.audioSource);
    co_return prepared;
}

// Prepares a song for a queue fill, where one bad song must not stop the rest. It tries with lock
// caching, then without, and returns an empty result if both fail. Cancellation is the exception:
// it is rethrown from either try, since the whole fill is then void.
QCoro::Task<std::optional<PreparedQueueItem>> QueueLoading::prepareQueueFillItem(SongsTableData row,
                                                                                      std::function<void()> retryLater)
{
    const QPointer<QueueLoading> self(this);
    std::exception_ptr first;
    try {
        co_return co_await prepareSongSource(row, true);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        // Held back so that the second try can be awaited outside the handler, and so that the
        // warning can name the first failure.
        first = std::current_exception();
    }
    if (!self) {
        throw OperationCancelledException();
    }
    AppLogger::warning(playbackWarning(
        QString::fromUtf8("Queue fill lock-cached source failed for song=%1. Retrying with direct stream. ").arg(row.id),
        first));
    try {
        co_return co_await prepareSongSource(row, false);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const PlaybackSourceTemporarilyUnavailableException&) {
        // The song may become playable later, so the caller is told through retryLater and can
        // keep it queued. The result is still empty, which means a caller that passes no callback
        // cannot tell this case from a song to be dropped.
        if (retryLater) {
            retryLater();
        } else {
            AppLogger::warning(QString::fromUtf8("Queue fill source unavailable for song=%1; skipping. %2")
                                   .arg(row.id, errorText(std::current_exception())));
        }
    } catch (...) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Queue fill source unavailable for song=%1; skipping. ").arg(row.id),
                                     std::current_exception()));
    }
    co_return std::nullopt;
}

// ---------------------------------------------------------------- bounded deck calls

namespace {
// The deadline of a load that may run past its base deadline while the
// song's download keeps growing, up to its maximum.
struct PlaybackProgressDeadline {
    bool downloading = false;
    qint64 baseMs = 0;
    qint64 windowMs = 0;
    qint64 maximumMs = 0;
    qint64 lastBytes = 0;
    // Empty until the first growth is seen, so a download that has not moved yet earns no extra
    // time.
    std::optional<qint64> lastProgressMs;

    // Takes one reading. Growth counts as progress only against the previous reading and while the
    // deck is loading or buffering; an unchanged size leaves the time of the last progress as it
    // was.
    void update(qint64 elapsedMs, bool loadingOrBuffering, std::optional<qint64> bytes)
    {
        downloading = loadingOrBuffering;
        if (downloading && bytes && *bytes > lastBytes) {
            lastProgressMs = elapsedMs;
        }
        lastBytes = bytes.value_or(0);
    }
    // With a window of 3000 ms and growth last seen at 10,000, this holds at 12,999 and no longer
    // at 13,000.
    bool recentProgress(qint64 elapsedMs) const
    {
        return downloading && lastProgressMs && elapsedMs - *lastProgressMs < windowMs;
    }
    // Take a base of 10 s, a window of 3 s and a maximum of 30 s. Before 10 s nothing expires; at
    // 12 s a load that grew at 10 s goes on; at 13 s without new growth it ends; at 30 s it ends
    // in any case. A load that is not exclusive ends at the base.
    bool expired(qint64 elapsedMs, bool exclusive) const
    {
        if (elapsedMs >= maximumMs) {
            return true;
        }
        return elapsedMs >= baseMs && (!exclusive || !recentProgress(elapsedMs));
    }
};
} // namespace

// Runs one deck call under a deadline. It returns if the call succeeds in time, passes on the
// call's own failure, and otherwise starts recovery and then throws: a timeout for the current
// generation, a cancellation for an outdated one. The operation itself is not stopped at the
// deadline.
QCoro::Task<void> QueueLoading::runPlayerOperation(std::function<QCoro::Task<void>()> operation, int generation,
                                                        QString label, PlayerOperationOptions options)
{
    const auto deadline = options.timeout.value_or(deps_.timeouts.playerOperation);
    // Cleared at the start of each operation, so that it names a song only if the latest one timed
    // out in the current generation.
    failedSongId_.reset();
    deps_.countPlayerOperation();
    deps_.markTrace(QString::fromUtf8("player:") + label + QString::fromUtf8(":start"), false);
    const qint64 started = deps_.clock.nowMs();
    // Kept to be compared after a timeout: if another deck is the main one by then, the players
    // are not recovered on behalf of this call.
    PlaybackDeck* activeAtStart = deps_.mainDeck();
    PlaybackDeck* target = options.deck ? options.deck : activeAtStart;
    const QPointer<QueueLoading> self(this);

    // A deck still inside a call past its limit is not called again: the
    // operation counts as timed out at once, which rebuilds the decks.
    const bool refused = deps_.deckOverdue(target);
    auto done = refused ? Completer<Unit>::completed(Unit{}) : share(operation());
    if (!refused) {
        // A call past its deadline is left to end while the decks are rebuilt.
        deps_.holdDeckUntil(target, done);
        // A failure after the runner stopped waiting leaves only a debug line.
        [](Completer<Unit> result, QString label, std::optional<QString> songId, int generation) -> QCoro::Task<void> {
            // Whatever the watcher uses comes in as a parameter. A coroutine keeps copies of its
            // parameters, whereas captures would be gone with the temporary lambda after its first
            // suspension.
            try {
                co_await result.wait();
            } catch (...) {
                // A radio source apply names its error by type alone.
                const std::exception_ptr error = std::current_exception();
                const QString shown = label == QLatin1String("radio source apply") ? typeNameOf(error) : errorText(error);
                AppLogger::debug(
                    QString::fromUtf8("Ignoring late player operation failure for \"%1\" (song=%2 generation=%3): ")
                        .arg(label, songId.value_or(QString::fromUtf8("n/a")), QString::number(generation))
                    + shown + u'\n' + captureStackTrace());
            }
        }(done, label, options.songId, generation);
    }

    // A stretched load polls, so that a newer load cuts it short at once,
    // and earns time while the sidecar download of its song grows.
    const bool stretched = deps_.timeouts.allowDownloadExtension && options.extendWhileDownloading && !deps_.radioStationSet()
        && options.songId;
    bool finished = false;
    if (refused) {
        AppLogger::debug(QString::fromUtf8("Player operation \"%1\" not sent: the deck has not answered its last call.")
                             .arg(label));
    } else if (!stretched) {
        finished = co_await deps_.clock.completesWithin(done, deadline);
    } else {
        PlaybackProgressDeadline progress;
        progress.baseMs = deadline.count();
        progress.windowMs = deps_.timeouts.progressWindow.count();
        // With a base of 15 s and a cap of 60 s the load may stretch to 60 s. A base of 90 s, or a
        // fixed deadline, makes base and maximum equal, which rules out any extension.
        progress.maximumMs = options.fixedLoadDeadline || deadline > deps_.timeouts.downloadingLoadCap
            ? deadline.count()
            : deps_.timeouts.downloadingLoadCap.count();
        // The song id can be dereferenced here because a load without one does not count as
        // stretched.
        const auto bytesOfSong = [this, &options] { return deps_.sidecarBytes(*options.songId); };
        // Bytes that were already there before the call are the starting point and do not count as
        // progress.
        progress.lastBytes = bytesOfSong().value_or(0);
        while (true) {
            // Generation and deadline are looked at between these short waits, so a change is
            // noticed up to about a quarter of a second late.
            finished = co_await deps_.clock.completesWithin(done, std::chrono::milliseconds(250));
            if (!self) {
                throw OperationCancelledException();
            }
            if (finished) {
                break;
            }
            // Leaving with finished still false sends a superseded load down the timeout path as
            // well. There the stale generation turns the outcome into a cancellation.
            if (generation != generation_) {
                AppLogger::debug(QString::fromUtf8("Native load superseded"));
                break;
            }
            // Only a load nothing else waits for may run on; the pending
            // seek into the same song waits for this very load.
            const bool exclusive = deps_.loadRunsAlone(*options.songId);
            const qint64 elapsed = deps_.clock.nowMs() - started;
            if (exclusive) {
                const ProcessingState state = deps_.mainDeck()->processingState();
                progress.update(elapsed, state == ProcessingState::loading || state == ProcessingState::buffering,
                                bytesOfSong());
            }
            if (progress.expired(elapsed, exclusive)) {
                AppLogger::debug(QString::fromUtf8("Native load stalled"));
                break;
            }
        }
    }
    if (!self) {
        throw OperationCancelledException();
    }
    if (finished) {
        // finished says that the call ended, not that it worked. Waiting on the result again hands
        // the operation's own failure to the caller.
        co_await done.wait();
        if (!self) {
            throw OperationCancelledException();
        }
        deps_.markTrace(QString::fromUtf8("player:") + label + QString::fromUtf8(":complete"), false);
        // The call succeeded but a newer load has begun meanwhile. Callers that set this option
        // must not go on as if their load were still the current one.
        if (options.cancelAfterSuccess && generation != generation_) {
            throw OperationCancelledException();
        }
        co_return;
    }
    const auto elapsed = std::chrono::milliseconds(deps_.clock.nowMs() - started);
    if (!refused) {
        deps_.markDeckOverdue(target, done);
    }
    deps_.markTrace(QString::fromUtf8("player:") + label + QString::fromUtf8(":timeout"), false);
    // Decided once, before the awaits below. The generation may change during recovery, and
    // bypass, queue reload and the final exception have to agree with each other.
    const bool current = generation == generation_;
    if (current) {
        failedSongId_ = options.songId;
        if (options.songId) {
            deps_.bypassLockCaching(*options.songId,
                                    QString::fromUtf8("player operation \"%1\" timed out").arg(label));
        }
    }
    AppLogger::warning(QString::fromUtf8("Playback operation \"%1\" timed out after %2s; recovering the player.")
                           .arg(label)
                           .arg(double(elapsed.count()) / 1000.0, 0, 'f', 1));
    // Read before the players are recovered, because the queue reload needs the place and state
    // from before the rebuild.
    const auto index = deps_.mainDeck()->currentIndex();
    const bool playing = deps_.mainDeck()->playing();
    const Micros position = deps_.mainDeck()->position();
    if (deps_.mainDeck() == activeAtStart) {
        co_await deps_.recoverPlayers(generation, label, options.songId);
        if (!self) {
            throw OperationCancelledException();
        }
    }
    if (options.reloadQueueOnTimeout && current) {
        co_await deps_.recoverQueue(index, playing, position);
        if (!self) {
            throw OperationCancelledException();
        }
    }
    if (!current) {
        throw OperationCancelledException();
    }
    throw PlaybackLoadTimeoutException(label, options.songId, elapsed);
}

// Resolves rows for a queue fill and keeps them traceable: offsets has one slot per row, holding
// the index in prepared or nothing. Rows A, missing, C give prepared A, C and offsets 0, empty, 1.
// onRetryLater receives the index of a row that is only temporarily unplayable.
QCoro::Task<ResolvedQueueEntries> QueueLoading::resolveDeferredEntries(
    QList<std::optional<SongsTableData>> rows, std::function<void(int)> onRetryLater, std::optional<OperationToken> token)
{
    ResolvedQueueEntries out;
    const QPointer<QueueLoading> self(this);
    for (int start = 0; start < rows.size(); start += deps_.limits.resolveChunk) {
        const int end = std::min(int(rows.size()), start + deps_.limits.resolveChunk);
        // A chunk's songs are all started before the first is awaited, so they resolve side by
        // side while the chunk size limits how many run at once.
        QList<std::optional<Completer<std::optional<PreparedQueueItem>>>> pending;
        for (int i = start; i < end; ++i) {
            if (!rows[i]) {
                pending << std::nullopt;
                continue;
            }
            std::function<void()> later;
            if (onRetryLater) {
                later = [onRetryLater, i] { onRetryLater(i); };
            }
            pending << share(prepareQueueFillItem(*rows[i], later));
        }
        // Awaited in row order, whichever finishes first; the offsets depend on that order.
        for (auto& p : pending) {
            std::optional<PreparedQueueItem> item;
            if (p) {
                item = co_await p->wait();
            }
            if (item) {
                out.offsets << int(out.prepared.size());
                out.prepared << *item;
            } else {
                out.offsets << std::nullopt;
            }
        }
        if (!self || (token && token->isCancelled())) {
            throw OperationCancelledException();
        }
    }
    co_return out;
}

// Unlike the queue fill above, this is all or nothing: one failing song makes the whole call fail,
// and later chunks are not started.
QCoro::Task<QList<PreparedQueueItem>> QueueLoading::prepareSources(QList<SongsTableData> rows,
                                                                         bool preferLockCaching)
{
    QList<PreparedQueueItem> out;
    for (int start = 0; start < rows.size(); start += deps_.limits.resolveChunk) {
        const int end = std::min(int(rows.size()), start + deps_.limits.resolveChunk);
        QList<Completer<PreparedQueueItem>> pending;
        for (int i = start; i < end; ++i) {
            pending << share(prepareSongSource(rows[i], preferLockCaching));
        }
        // The whole chunk settles before a failure is passed on.
        std::exception_ptr failure;
        for (auto& p : pending) {
            try {
                out << co_await p.wait();
            } catch (...) {
                // The failure kept is the first in row order, not necessarily the first to happen.
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    co_return out;
}

} // namespace tarlo
