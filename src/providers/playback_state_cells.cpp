/*
 * Mirrors whichever playback handler is attached into cells owned by the graph, and resolves
 * lyrics per song. When the handler changes, the old signal connections are cut, the event cells
 * are reset, the new signals are connected and the handler's present values are pushed; with no
 * handler, empty values are pushed instead. Player state and radio station id derive from the
 * snapshot cell. A lyrics cell recomputes when the server client changes or the playing item's
 * metadata for its song does, and equal look-ups running at once share one completer. At exit the
 * lyrics cells are disposed before the running look-ups are awaited.
 */
#include "providers/playback_state_cells.h"

#include "features/server/domain/session_transition.h"

#include <QPointer>

#include "api/lrclib_client.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/task_timeout.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/integration_cells.h"

namespace tarlo {

namespace {

// Blank text counts as missing: "   " gives nullopt, and " Intro " gives "Intro".
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The playing item speaks only for its own song: asked for song "a" while "b" plays, this gives
// nullopt. A change between two other songs therefore compares equal for "a" and does not
// recompute its lyrics.
std::optional<LyricsItemMetadata> metadataFor(const QString& songId, const std::optional<PlaybackQueueItem>& item)
{
    if (!item || item->id != songId) {
        return std::nullopt;
    }
    return LyricsItemMetadata{item->album, item->artist, item->duration, item->title};
}

} // namespace

// The look-ups under way, by song and what is asked: a member that
// recomputes while its song's look-up still runs (the item became current,
// the client was rebuilt for the same server and login) waits for that one
// instead of sending another.
struct LyricsLookupsInFlight {
    // The look-up that inserts an entry removes it on success and on failure, so this holds
    // running work only and is no cache of results. The stored completer shares its outcome with
    // the copy that the look-up completes.
    QHash<QString, Completer<LyricsResolution>> running;
};

namespace {

// What decides a look-up before anything is read: the song, the playing
// item's metadata for it, the server and login the client speaks for (a
// rebuilt client of the same one gets the same answer) and the LRCLIB setting.
QString inFlightKey(const QString& songId, const std::optional<LyricsItemMetadata>& item,
                    const SubsonicApiClient* client, bool useLrclib)
{
    QStringList parts{songId, client ? client->identityKey() : QString(), QString::number(int(useLrclib))};
    if (item) {
        // No item gives three parts and an item gives seven, so the two cases cannot be confused.
        // An unknown duration is -1, distinct from a real 0. A missing and an empty artist share a
        // key, which is harmless because lyricsLookupFor treats both as missing.
        parts << item->title << item->artist.value_or(QString()) << item->album.value_or(QString())
              << QString::number(item->duration ? item->duration->count() : -1);
    }
    // The control character keeps field borders visible: "ab" with "c" and "a" with "bc" would be
    // the same key if simply joined.
    return parts.join(QChar(0x1f));
}

using CurrentClient = std::function<std::shared_ptr<SubsonicApiClient>()>;

// Parameters by value: the cell that started the look-up may go first.
QCoro::Task<LyricsResolution> lookUpLyrics(TrackedTasks::Hold hold, LibraryDao* library,
                                           TarloDatabase* database, LrclibClient* lrclib,
                                           std::shared_ptr<SubsonicApiClient> client, CurrentClient currentClient,
                                           QString songId, std::optional<LyricsItemMetadata> item, bool useLrclib)
{
    // A braced list inside the co_await trips g++ 12: name it first.
    QStringList ids;
    ids << songId;
    const QList<SongsTableData> rows = co_await library->getSongsByIds(ids);
    // A song without a library row is still looked up, with the playing item's metadata alone.
    const std::optional<SongsTableData> row = rows.isEmpty() ? std::nullopt : std::optional(rows.first());
    CacheDao& cache = database->cacheDao();
    const std::optional<CachedTracksTableData> cached = co_await cache.getCachedTrack(songId);
    // A cached row of any other type counts as not permanent, so its lyrics are not persisted and
    // get the short lifetime.
    const bool permanent = cached && cached->cacheType == CacheType::permanent;
    // The client may have been rebuilt for the same server while the rows were
    // read (another network): the old one is closed and would fail the send.
    if (std::shared_ptr<SubsonicApiClient> now = currentClient();
        client && now && now != client && now->identityKey() == client->identityKey()) {
        // Only a client with the same identity is taken over. After a switch to another server or
        // login the look-up keeps its first client, so the result still belongs to the key it was
        // registered under. A look-up begun without a client stays without one.
        client = std::move(now);
    }
    // The resolver gets a bare pointer; the shared pointer in this coroutine's frame keeps the
    // client alive until resolve has finished.
    LyricsResolver resolver(*library, lrclib, client.get());
    LyricsResolveOptions options;
    options.persist = permanent;
    options.ttlSeconds = lyricsKeepSecondsFor(permanent);
    options.lookup = lyricsLookupFor(row, item);
    options.useLrclib = useLrclib;
    co_return co_await resolver.resolve(songId, options);
}

// The same look-up asked again while it runs waits for it. The check comes
// before the first suspension, so a recompute started right after another
// always finds it.
QCoro::Task<LyricsResolution> resolveLyrics(TrackedTasks::Hold hold, LibraryDao* library,
                                            TarloDatabase* database, LrclibClient* lrclib,
                                            CurrentClient currentClient, QString songId,
                                            std::optional<LyricsItemMetadata> item,
                                            std::shared_ptr<LyricsLookupsInFlight> inFlight, bool useLrclib)
{
    // Read once and used for both the key and the look-up, so the two cannot speak for different
    // accounts.
    std::shared_ptr<SubsonicApiClient> client = currentClient();
    const QString key = inFlightKey(songId, item, client.get(), useLrclib);
    if (const auto running = inFlight->running.constFind(key); running != inFlight->running.constEnd()) {
        // Copied out before waiting, because the owner erases the entry before completing it and
        // the iterator would then be invalid. A joiner receives the owner's result, or its
        // exception if the look-up fails.
        const Completer<LyricsResolution> joined = running.value();
        co_return co_await joined.wait();
    }
    const Completer<LyricsResolution> done;
    inFlight->running.insert(key, done);
    // Removes the entry only while it is still this look-up's own, so a newer one under the same
    // key is left alone.
    auto leave = [&] {
        const auto mine = inFlight->running.constFind(key);
        if (mine != inFlight->running.constEnd() && mine.value() == done) {
            inFlight->running.erase(mine);
        }
    };
    try {
        // The hold travels with the work, so the tracker counts the look-up even after the cell
        // that asked for it is gone.
        auto work = lookUpLyrics(std::move(hold), std::move(library), database, lrclib, std::move(client),
                                 std::move(currentClient), songId, std::move(item), useLrclib);
        LyricsResolution resolution = co_await std::move(work);
        // The entry goes before the completer fires, so a waiter that resumes and asks again
        // starts a fresh look-up instead of joining a finished one.
        leave();
        done.complete(resolution);
        co_return resolution;
    } catch (...) {
        leave();
        // The error reaches the joined waiters through the completer and this look-up's own caller
        // through the rethrow.
        done.completeError(std::current_exception());
        throw;
    }
}

} // namespace

// Chooses field by field, the library row first and the playing item where the row is blank. A row
// with title "Intro" and no artist, plus an item with artist "Ann", gives "Intro" by "Ann".
// Without both a title and an artist there is no lookup; album and duration may be missing.
std::optional<LyricsLookup> lyricsLookupFor(const std::optional<SongsTableData>& row,
                                            const std::optional<LyricsItemMetadata>& item)
{
    auto pick = [](std::optional<QString> fromRow, std::optional<QString> fromItem) {
        if (auto text = nonBlank(fromRow)) {
            return text;
        }
        return nonBlank(fromItem);
    };
    const std::optional<QString> title =
        pick(row ? std::optional(row->title) : std::nullopt, item ? std::optional(item->title) : std::nullopt);
    const std::optional<QString> artist =
        pick(row ? row->artistName : std::nullopt, item ? item->artist : std::nullopt);
    if (!title || !artist) {
        return std::nullopt;
    }
    LyricsLookup lookup{*title, *artist, pick(row ? row->albumName : std::nullopt, item ? item->album : std::nullopt),
                        std::nullopt};
    // The row's duration is already in seconds, while the item's is in microseconds and is cut to
    // whole seconds: 215'900'000 becomes 215. A row duration of 0 still wins over the item's.
    if (row && row->duration) {
        lookup.durationSeconds = int(*row->duration);
    } else if (item && item->duration) {
        lookup.durationSeconds = int(item->duration->count() / 1'000'000);
    }
    return lookup;
}

// 365 days for a permanently stored song, one day otherwise.
qint64 lyricsKeepSecondsFor(bool permanentlyStored)
{
    return permanentlyStored ? 31'536'000 : 86'400;
}

PlaybackStateCells::PlaybackStateCells(AppGraph& graph)
    : graph_(graph)
    , handlers_(graph.audioHandlerState())
    , libraryDao_(&graph.database().libraryDao())
    , lyricsInFlight_(std::make_shared<LyricsLookupsInFlight>())
    , lyrics_([this](const QString& id) { return makeLyricsCell(id); },
              [&graph](StateCell& cell) { graph.adoptMember(cell); })
{
    snapshot_ = graph.add(std::make_unique<EventStreamCell<PlaybackSnapshot>>(QStringLiteral("playbackSnapshotProvider")));
    // The snapshot cell is the receiver of the handler connections, so Qt drops them when it is
    // destroyed.
    context_ = snapshot_;
    playerState_ = graph.add(
        std::make_unique<ValueCell<PlaybackSnapshot>>(QStringLiteral("playerStateProvider"), PlaybackSnapshot{}));
    // The snapshot cell may have no event yet; this cell always has a value and falls back to a
    // default snapshot.
    QObject::connect(snapshot_, &StateCell::changed, playerState_, [snapshot = snapshot_, state = playerState_] {
        state->setValue(snapshot->latest().value_or(PlaybackSnapshot{}));
    });
    currentItem_ = graph.add(std::make_unique<EventStreamCell<std::optional<PlaybackQueueItem>>>(
        QStringLiteral("currentMediaItemProvider")));
    position_ = graph.add(std::make_unique<EventStreamCell<Micros>>(QStringLiteral("playbackPositionProvider")));
    bufferState_ = graph.add(
        std::make_unique<EventStreamCell<PlaybackBufferState>>(QStringLiteral("playbackBufferStateProvider")));
    selectionStalled_ = graph.add(
        std::make_unique<EventStreamCell<SelectionDropped>>(QStringLiteral("playbackSelectionStalledProvider")));
    songsDropped_ =
        graph.add(std::make_unique<EventStreamCell<QueueSongsDropped>>(QStringLiteral("queueSongsDroppedProvider")));
    visualCue_ =
        graph.add(std::make_unique<EventStreamCell<TransportVisualCue>>(QStringLiteral("transportVisualCueProvider")));
    radioError_ = graph.add(std::make_unique<EventStreamCell<quint64>>(QStringLiteral("radioStreamErrorProvider")));
    radioStationId_ = graph.add(
        std::make_unique<ValueCell<std::optional<QString>>>(QStringLiteral("currentRadioStationIdProvider")));
    // Reading through the bindable registers the dependency, so the id is worked out again when
    // the player state changes. It is nullopt while no radio station plays.
    radioStationId_->setBinding([state = playerState_]() -> std::optional<QString> {
        const PlaybackSnapshot snapshot = state->bindable().value();
        if (!snapshot.radioStation) {
            return std::nullopt;
        }
        return snapshot.radioStation->stationId;
    });

    QObject::connect(&handlers_, &StateCell::changed, context_, [this] {
        // A change report that names the same handler is ignored, since following it again would
        // reset the position and event cells. The separate flag is needed because a null followed_
        // can mean either "following no handler" or "not following at all".
        if (!context_->isDisposed() && (!following_ || handlers_.handler().get() != followed_)) {
            follow(handlers_.handler());
        }
    });
    // The first cell goes last of these: no event reaches a disposed cell.
    context_->onDispose([this] { unfollow(); });
    // The signal reports later changes only, so the handler already attached is picked up here,
    // once all the cells exist.
    follow(handlers_.handler());
}

PlaybackStateCells::~PlaybackStateCells()
{
    // The connections run between the handler and a cell owned by the graph, so they would not end
    // with this object by themselves.
    unfollow();
}

std::unique_ptr<AsyncCell<LyricsResolution>> PlaybackStateCells::makeLyricsCell(const QString& songId)
{
    AppGraph* graph = &graph_;
    // The projection of the playing item for this song, shared with the
    // listener below: only its change recomputes the member.
    auto item = std::make_shared<std::optional<LyricsItemMetadata>>(
        metadataFor(songId, currentItem_->latest().value_or(std::nullopt)));
    // Client, metadata and LRCLIB setting are read at each run, so a restart works with the values
    // of that moment.
    auto compute = [this, graph, songId, item]() -> QCoro::Task<LyricsResolution> {
        IntegrationCells& integrations = graph->integrations();
        return resolveLyrics(lyricsWork_.hold(), libraryDao_, &graph->database(), &integrations.lrclibClient(),
                             [graph] { return graph->subsonicApi(); }, songId, *item, lyricsInFlight_,
                             integrations.useLrclib().value());
    };
    auto cell = std::make_unique<AsyncCell<LyricsResolution>>(QStringLiteral("lyricsProvider"), std::move(compute));
    AsyncCell<LyricsResolution>* raw = cell.get();
    // A sign-out takes the client and the playing item away: what it changes
    // is no reason to look up the old account's lyrics again.
    const QPointer<SessionTransitionController> transitions(&graph_.sessionTransitions());
    // If the controller is already gone the pointer is null, which counts as not signing out.
    const auto signingOut = [transitions] { return transitions && transitions->state() != SessionTransition::idle; };
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, [raw, signingOut] {
        if (!signingOut()) {
            raw->start();
        }
    });
    QObject::connect(currentItem_, &StateCell::changed, raw, [raw, item, songId, items = currentItem_, signingOut] {
        const std::optional<LyricsItemMetadata> next = metadataFor(songId, items->latest().value_or(std::nullopt));
        // The shared projection is updated even during a sign-out, when no look-up starts, so the
        // next comparison and the next run use the present item rather than the old account's.
        if (next != *item) {
            *item = next;
            if (!signingOut()) {
                raw->start();
            }
        }
    });
    // Started after both listeners are in place, so a change during the first look-up is noticed.
    raw->start();
    return cell;
}

QCoro::Task<void> PlaybackStateCells::disposeLyrics()
{
    // The cells go first, so none of them can start another look-up while the running ones are
    // awaited.
    lyrics_.disposeAll();
    try {
        co_await withTimeout(lyricsWork_.waitForAll(), std::chrono::seconds(5), QStringLiteral("Lyrics look-ups"));
    } catch (...) {
        // A failed look-up was already the member's error; one still running
        // after the limit is let go.
        AppLogger::warning(QStringLiteral("Lyrics look-ups still running at exit"));
    }
}

void PlaybackStateCells::unfollow()
{
    // The list is emptied before the disconnects, so calling this again, as both disposal and the
    // destructor do, finds nothing left to cut.
    for (const QMetaObject::Connection& connection : std::exchange(subscriptions_, {})) {
        QObject::disconnect(connection);
    }
    followed_ = nullptr;
    following_ = false;
}

void PlaybackStateCells::follow(const std::shared_ptr<TarloPlaybackHandler>& handler)
{
    unfollow();
    following_ = true;
    followed_ = handler.get();
    // Clears what the previous handler left behind. Snapshot and current item need no reset here,
    // because both paths below push new values into them.
    position_->reset();
    bufferState_->reset();
    selectionStalled_->reset();
    songsDropped_->reset();
    visualCue_->reset();
    radioError_->reset();
    if (!handler) {
        snapshot_->push(PlaybackSnapshot{});
        currentItem_->push(std::nullopt);
        currentItem_->push(std::nullopt);
        position_->push(Micros(0));
        bufferState_->push(PlaybackBufferState{});
        return;
    }
    // The lambdas below capture cells and not the handler, so these connections do not keep it
    // alive.
    TarloPlaybackHandler* source = handler.get();
    // Subscribed before the current values are read, so nothing published
    // in between is lost.
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::snapshotChanged, context_,
                                       [cell = snapshot_](const PlaybackSnapshot& s) { cell->push(s); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::currentQueueItemChanged, context_,
                                       [cell = currentItem_](const std::optional<PlaybackQueueItem>& item) {
                                           cell->push(item);
                                       });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::positionChanged, context_,
                                       [cell = position_](Micros position) { cell->push(position); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::bufferStateChanged, context_,
                                       [cell = bufferState_](const PlaybackBufferState& s) { cell->push(s); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::selectionDropped, context_,
                                       [cell = selectionStalled_](QString songId, std::optional<QString> title) {
                                           cell->push(SelectionDropped{std::move(songId), std::move(title)});
                                       });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::queueSongsDropped, context_,
                                       [cell = songsDropped_](const QueueSongsDropped& d) { cell->push(d); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::transportVisualCue, context_,
                                       [cell = visualCue_](const TransportVisualCue& cue) { cell->push(cue); });
    // The signal serves only as a trigger; the value pushed is one above the cell's event count,
    // such as 5 after a count of 4, so repeated failures can be told apart.
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::radioStreamFailed, context_,
                                       [cell = radioError_] { cell->push(cell->eventCount() + 1); });
    snapshot_->push(source->playbackSnapshot());
    // The item passes through "none" first, which separates the old handler's item from the new
    // one's even when both play the same song.
    currentItem_->push(std::nullopt);
    currentItem_->push(source->currentQueueItem());
    // The position stays reset until the handler's next positionChanged. Dropped songs, visual
    // cues and radio errors are one-time events with no present value to read.
    bufferState_->push(source->bufferState());
}

} // namespace tarlo
