/*
 * Creates, edits, renames, deletes and moves playlists along two roads: a device playlist is
 * changed in the local database, a server playlist through the API client. Song edits on a server
 * playlist run one at a time per playlist: the server's list is read, checked, changed, then
 * mirrored into the local tables, and a detached sync is asked for. A move to the server creates
 * the playlist there, reads it back and hands that reading to the database together with the
 * device id. The coroutines hold one shared state object, so it lives as long as they run; its
 * alive flag stops the refresh steps once the owner is gone.
 */
#include "features/playlists/data/playlist_actions.h"

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/exponential_backoff.h"
#include "common/serial_lane.h"
#include "database/daos/library_dao.h"
#include "database/daos/playlist_dao.h"
#include "features/library/domain/catalog_diff.h"
#include "features/playlists/domain/playlist_changed_exception.h"

#include <qcoro/qcorotimer.h>

#include <QUrl>

namespace tarlo {

// Held by shared_ptr from the owner and from each coroutine that is under way, so a change that
// has begun can finish its server and database steps after PlaylistActions is destroyed.
struct PlaylistActionsState {
    explicit PlaylistActionsState(PlaylistActionsInputs inputs)
        : in(std::move(inputs))
    {
    }

    PlaylistActionsInputs in;
    // False once the owner is gone: the steps done "while alive" are skipped.
    bool alive = true;
    // Moves under way, by device playlist id. A second request for the same playlist waits on the
    // entry instead of starting another move.
    QHash<QString, Completer<PlaylistMoveResult>> pendingMoves;
    // One lane per server playlist with a change running or queued; runChangeInLane adds it on
    // demand and takes it out when it falls idle.
    QHash<QString, std::shared_ptr<SerialLane>> serverLanes;
    // Kept between moves, unlike the local one in createOnServer: what it holds under a device id
    // stays until runMove calls forget, which it does only once the device copy is gone.
    ServerCreateRecovery<PlaylistSnapshot> serverCreateRecovery;
    // Device playlists whose last completed move left the device copy in place. The next move of
    // such an id updates the server copy it already has.
    QSet<QString> keptDeviceCopyIds;
};

namespace {

using State = std::shared_ptr<PlaylistActionsState>;

// The song ids of a server playlist and what the change gives its caller.
template <typename T>
struct ServerChange {
    QStringList ids;
    // Changes with nothing to tell use bool, since a void member cannot be declared.
    T result;
};

std::shared_ptr<SubsonicApiClient> requireApi(const State& state)
{
    std::shared_ptr<SubsonicApiClient> api = state->in.api();
    if (!api) {
        throw PlaylistActionStateException(QLatin1String(kPlaylistServerUnavailableMessage));
    }
    return api;
}

// Gives back the trimmed name, so " Mix " is stored and sent as "Mix", and a name of blanks alone
// is refused. The exception carries the text as it was typed.
QString requireName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        throw PlaylistArgumentException(QStringLiteral("name"), QStringLiteral("Must not be empty"), name);
    }
    return trimmed;
}

QStringList entryIds(const Playlist& playlist)
{
    QStringList ids;
    for (const Song& entry : playlist.entries) {
        ids.append(entry.id);
    }
    return ids;
}

// Throws when the server's own song count differs from the entries it sent: a count of 500 with
// 400 entries would otherwise pass for the whole list, and a replacement or the mirror built on it
// would drop 100 songs. An answer without a count is taken as it is. Like the other coroutines
// here it takes its arguments by value, because a reference could dangle after the first
// suspension.
QCoro::Task<QStringList> readServerSongIds(std::shared_ptr<SubsonicApiClient> api, QString playlistId)
{
    const Playlist playlist = co_await api->getPlaylist(playlistId);
    if (playlist.songCount && *playlist.songCount != playlist.entries.size()) {
        throw PlaylistActionStateException(QLatin1String(kPlaylistReadBackIncompleteMessage));
    }
    co_return entryIds(playlist);
}

// Adds in batches; a refused batch is sent again one song per request, so
// one bad id costs only itself. What landed is told by the read-back. The
// ids are none the playlist held before, so after a lost answer the songs
// of the batch the server shows are the ones it added: only the others go
// again (a playlist keeps a song added twice).
QCoro::Task<void> addInBatches(std::shared_ptr<SubsonicApiClient> api, QString playlistId, QStringList ids)
{
    const QList<QStringList> batches = songIdBatches(ids, QStringLiteral("songIdToAdd"));
    const std::optional<QString> sameName;
    for (const QStringList& batch : batches) {
        // The flag carries the outcome out of the handler, as co_await is not allowed inside a
        // catch block.
        bool answerLost = false;
        try {
            co_await api->updatePlaylist(playlistId, sameName, batch);
            continue;
        } catch (const SubsonicWriteOutcomeUnknownException&) {
            // This handler has to stand before the general one, since handlers are tried in order.
            // An unknown outcome needs a look at the server before anything is sent again; a
            // refusal does not.
            answerLost = true;
        } catch (const std::exception& error) {
            AppLogger::debug(QStringLiteral("Playlist: batch of %1 songs refused: %2")
                                 .arg(batch.size())
                                 .arg(QString::fromUtf8(error.what())));
        }
        QStringList resend = batch;
        if (answerLost) {
            try {
                const QStringList shown = co_await readServerSongIds(api, playlistId);
                const QSet<QString> there(shown.cbegin(), shown.cend());
                // With a batch of a, b, c and a server that shows a and b, only c is left to send.
                resend.removeIf([&there](const QString& id) { return there.contains(id); });
            } catch (const std::exception&) {
                // Not told what landed: nothing goes again.
                resend.clear();
            }
            if (resend.isEmpty()) {
                continue;
            }
        } else if (batch.size() == 1) {
            // A refused batch of one was already the single-song request, so repeating it would
            // bring nothing new.
            continue;
        }
        for (const QString& id : resend) {
            QStringList one;
            one.append(id);
            try {
                co_await api->updatePlaylist(playlistId, sameName, one);
            } catch (const std::exception&) {
                // Counted as failed through the read-back.
            }
        }
    }
}

// For callers that can go on without the list: a failed or incomplete reading becomes none, which
// is not the same as an empty list.
QCoro::Task<std::optional<QStringList>> tryReadServerSongIds(std::shared_ptr<SubsonicApiClient> api,
                                                            QString playlistId)
{
    try {
        co_return co_await readServerSongIds(api, playlistId);
    } catch (const std::exception& error) {
        AppLogger::debug(QStringLiteral("Playlist: read-back failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Sends `ids` in place of the server's list, first batch replacing, the
// rest appended; false when a request failed and the read-back does not
// show it done.
QCoro::Task<bool> sendInBatches(std::shared_ptr<SubsonicApiClient> api, QString playlistId, QStringList ids)
{
    const QList<QStringList> batches = songIdBatches(ids, QStringLiteral("songId"));
    const std::optional<QString> sameName;
    QStringList sent;
    // Runs at least once, so an empty list still sends one replacing request and clears the
    // server's list. value(i) gives an empty batch there instead of reading past the end.
    for (qsizetype i = 0; i < std::max<qsizetype>(batches.size(), 1); ++i) {
        const QStringList batch = batches.value(i);
        try {
            if (i == 0) {
                co_await api->replacePlaylistSongs(playlistId, batch);
            } else {
                co_await api->updatePlaylist(playlistId, sameName, batch);
            }
            // Tracks what the server should hold by now; the check after a failed request compares
            // against it.
            sent += batch;
            continue;
        } catch (const std::exception& error) {
            AppLogger::debug(QStringLiteral("Playlist: batch %1 of %2 refused: %3")
                                 .arg(QString::number(i + 1), QString::number(batches.size()),
                                      QString::fromUtf8(error.what())));
        }
        // A lost answer may hide a batch the server made.
        const std::optional<QStringList> shown = co_await tryReadServerSongIds(api, playlistId);
        // The whole list must match, in order. With a, b sent and a batch of c failing, only a, b,
        // c counts as done; a, b means it did not land, and a list that cannot be read counts as
        // not done too.
        if (!shown || *shown != sent + batch) {
            co_return false;
        }
        sent += batch;
    }
    co_return true;
}

// The whole list in place of the server's. One request when it fits; else
// the first batch replaces and the rest is appended, so no request carries
// an unbounded URL. The API has no transactions: when a batch fails, the
// server would keep a shortened list (and the next sync would copy it), so
// the earlier list goes back as far as the server lets it, and the failure
// says what the server holds.
QCoro::Task<void> replaceServerSongs(std::shared_ptr<SubsonicApiClient> api, QString playlistId, QStringList ids,
                                     QStringList previous)
{
    // A single request leaves no half-sent list behind, so its failure goes to the caller as it
    // is, with nothing put back. An empty list gives no batches and takes this way too.
    if (songIdBatches(ids, QStringLiteral("songId")).size() <= 1) {
        co_await api->replacePlaylistSongs(playlistId, ids);
        co_return;
    }
    if (co_await sendInBatches(api, playlistId, ids)) {
        co_return;
    }
    // The result alone does not decide: the reading that follows overrules it when there is one,
    // and it counts only if the list cannot be read.
    const bool putBack = co_await sendInBatches(api, playlistId, previous);
    const std::optional<QStringList> held = co_await tryReadServerSongIds(api, playlistId);
    const bool restored = held ? *held == previous : putBack;
    std::optional<qsizetype> heldCount;
    if (held) {
        heldCount = held->size();
    }
    AppLogger::warning(QStringLiteral("Playlist: a replacement of %1 songs stopped part-way; earlier list %2.")
                           .arg(QString::number(ids.size()), restored ? QStringLiteral("restored")
                                                                      : QStringLiteral("not restored")));
    // Thrown even when the earlier list is back, because the change asked for was not made. The
    // list read from the server goes along, or none if it could not be read.
    throw PlaylistReplaceIncompleteException(replaceIncompleteMessage(restored, heldCount, ids.size()), restored,
                                             held);
}

QCoro::Task<QList<ServerListedItem>> listServerPlaylists(std::shared_ptr<SubsonicApiClient> api)
{
    QList<ServerListedItem> items;
    const QList<Playlist> playlists = co_await api->getPlaylists();
    for (const Playlist& playlist : playlists) {
        items.append(ServerListedItem{playlist.id, playlist.name});
    }
    co_return items;
}

// Creates with the first batch of songs; the rest follow in batches. The id
// is the answer's, none when the server did not tell it (supysonic answers
// createPlaylist without a playlist).
QCoro::Task<std::optional<QString>> createServerPlaylist(std::shared_ptr<SubsonicApiClient> api, QString name,
                                                         QStringList songIds)
{
    const QList<QStringList> batches = songIdBatches(songIds, QStringLiteral("songId"));
    const QStringList first = batches.value(0);
    // The rest needs the id: an answer without one is resolved against the
    // playlists listed before, so one of the same name made earlier is not
    // taken for it.
    QSet<QString> listedBefore;
    // Listed before the create, as afterwards old and new look alike. If "Mix" with id 5 exists
    // and the later listing shows 5 and 9 under that name, 9 is the new one. One batch needs no
    // further request, so the listing is spared.
    if (batches.size() > 1) {
        const QList<ServerListedItem> before = co_await listServerPlaylists(api);
        for (const ServerListedItem& item : before) {
            listedBefore.insert(item.id);
        }
    }
    const Playlist created = co_await api->createPlaylist(name, first);
    std::optional<QString> id;
    // An answer with no id or with the made-up one counts as telling none; using it as a target
    // would send the remaining batches to a playlist that does not exist.
    if (!created.id.isEmpty() && created.id != QLatin1String("created")) {
        id = created.id;
    }
    if (batches.size() > 1) {
        QString target = id.value_or(QString());
        if (target.isEmpty()) {
            // The recovery checks its own listing again.
            int matches = 0;
            const QList<ServerListedItem> listed = co_await listServerPlaylists(api);
            for (const ServerListedItem& item : listed) {
                if (item.name == name && !listedBefore.contains(item.id)) {
                    target = item.id;
                    ++matches;
                }
            }
            // No match or several: no playlist is picked, as the remaining songs could land in
            // someone else's list. The id returned is still none at this point.
            if (matches != 1) {
                co_return id;
            }
        }
        const std::optional<QString> sameName;
        for (qsizetype i = 1; i < batches.size(); ++i) {
            const QStringList batch = batches[i];
            co_await api->updatePlaylist(target, sameName, batch);
        }
    }
    co_return id;
}

// Takes the function by value so that it lives in this coroutine's frame for as long as the
// detached run needs it. Everything thrown is swallowed, as no one awaits the result.
QCoro::Task<void> ignoringFailure(std::function<QCoro::Task<void>(LibrarySyncTarget, bool)> run,
                                  LibrarySyncTarget target)
{
    try {
        co_await run(target, true);
    } catch (...) {
    }
}

// A fresh copy of one server playlist, without waiting for it.
void requestFreshCopy(const State& state, const QString& playlistId)
{
    if (state->alive) {
        LibrarySyncTarget target{LibrarySyncTargetKind::playlist, playlistId};
        // Its outcome is ignored: it only brings the local copy in line.
        launchDetached(ignoringFailure(state->in.syncTarget.function(), target), QStringLiteral("Playlist sync"));
    }
}

// Reached after failed changes as well as good ones, since a request that failed may still have
// altered the server.
void afterServerChange(const State& state, const QString& playlistId)
{
    if (!state->alive) {
        return;
    }
    state->in.invalidatePlaylistSync();
    requestFreshCopy(state, playlistId);
}

// The list refresh without a fresh copy of one playlist, for changes that touch the list itself,
// such as a rename, a delete or a move.
void invalidateList(const State& state)
{
    if (state->alive) {
        state->in.invalidatePlaylistSync();
    }
}

// The entries of the playlist become the ids that have a song row, in order.
QCoro::Task<void> mirrorServerSongs(State state, QString playlistId, QStringList ids)
{
    LibraryDao& library = state->in.database->libraryDao();
    QSet<QString> known;
    const QList<SongsTableData> rows = co_await library.getSongsByIds(ids);
    for (const SongsTableData& row : rows) {
        known.insert(row.id);
    }
    QList<PlaylistSongsTableCompanion> entries;
    for (const QString& id : ids) {
        if (known.contains(id)) {
            // The position is the number of entries kept so far, so skipped ids leave no gaps: for
            // a, x, b where x has no song row, a gets 0 and b gets 1. An id listed twice gives two
            // entries.
            entries.append(PlaylistSongsTableCompanion::insert(playlistId, id, entries.size()));
        }
    }
    PlaylistDao& playlists = state->in.database->playlistDao();
    co_await playlists.replacePlaylistSongs(playlistId, entries);
}

// Runs one change of a server playlist after those queued before it, so that the reading each
// change starts from is not overtaken by another change made here. The mirror is written inside
// the lane too, which keeps the local lists in the order of the server changes.
template <typename T>
QCoro::Task<T> runChangeInLane(State state, QString playlistId,
                               std::function<QCoro::Task<ServerChange<T>>()> change)
{
    std::shared_ptr<SerialLane> lane = state->serverLanes.value(playlistId);
    if (!lane) {
        lane = std::make_shared<SerialLane>();
        state->serverLanes.insert(playlistId, lane);
    }
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
    // As a local it stays alive until the awaited run has ended; a temporary passed to a lane that
    // outlasts it would leave the captures dangling.
    auto body = [state, playlistId, change]() -> QCoro::Task<T> {
        ServerChange<T> done = co_await change();
        try {
            co_await mirrorServerSongs(state, playlistId, done.ids);
        } catch (const std::exception& error) {
            // Logged only: the server has made the change, and reporting a failure here could make
            // the caller repeat it. The sync requested at the end can still bring the local copy
            // in line.
            AppLogger::debug(QStringLiteral("Playlist: local mirror failed: %1").arg(QString::fromUtf8(error.what())));
        }
        co_return T(done.result);
    };
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await lane->run(body));
    } catch (...) {
        // Held back so that the lane is tidied and the refresh requested on both outcomes; the
        // caller gets the exception after that.
        failure = std::current_exception();
    }
    // The lane goes only when nothing runs or waits in it. Removed earlier, a new change would
    // find no entry, open a second lane and run beside the queued one. The comparison keeps a lane
    // stored later under the same id from being removed by this call.
    if (lane->isIdle() && lane->pendingCount() == 0 && state->serverLanes.value(playlistId) == lane) {
        state->serverLanes.remove(playlistId);
    }
    afterServerChange(state, playlistId);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return T(*result);
}

QCoro::Task<void> pauseBefore(State state, int attempt)
{
    const std::chrono::milliseconds delay = removalRetryPause(attempt);
    co_await state->in.options.pause(delay);
}

// ---- device road ----

QCoro::Task<PlaylistAddResult> addToDevice(State state, QString playlistId, QStringList requested)
{
    // Reading and writing in one transaction keeps another writer from changing the list in
    // between. Requested b, c, d on a list of a, b adds c and d; if one of them cannot be stored,
    // the result is 1 added, 1 already there, 1 failed.
    auto body = [playlistId, requested, db = state->in.database](DatabaseTransaction& tx) -> QCoro::Task<PlaylistAddResult> {
        PlaylistDao dao(*db, tx);
        const QStringList current = co_await dao.getPlaylistSongIds(playlistId);
        const QStringList adding = songsToAdd(requested, current);
        const QStringList stored = current + adding;
        const int failed = co_await dao.setDevicePlaylistSongs(playlistId, stored);
        co_return PlaylistAddResult{static_cast<int>(adding.size()) - failed,
                                    static_cast<int>(requested.size() - adding.size()), failed};
    };
    co_return co_await state->in.database->transaction(body);
}

QCoro::Task<void> removeFromDevice(State state, QString playlistId, int expectedCount, int occurrence, QString songId)
{
    auto body = [=, db = state->in.database](DatabaseTransaction& tx) -> QCoro::Task<void> {
        PlaylistDao dao(*db, tx);
        QStringList current = co_await dao.getPlaylistSongIds(playlistId);
        const qsizetype position = findOccurrence(current, songId, occurrence, expectedCount);
        // The song is no longer in the playlist, so the removal is already met. A differing number
        // of copies throws inside findOccurrence instead.
        if (position < 0) {
            co_return;
        }
        current.removeAt(position);
        co_await dao.setDevicePlaylistSongs(playlistId, current);
    };
    co_await state->in.database->transaction(body);
}

QCoro::Task<void> moveOnDevice(State state, QString playlistId, QStringList shown, QStringList reordered)
{
    auto body = [=, db = state->in.database](DatabaseTransaction& tx) -> QCoro::Task<void> {
        PlaylistDao dao(*db, tx);
        const QStringList current = co_await dao.getPlaylistSongIds(playlistId);
        // The new order was built from the list on screen. If the stored list has moved on,
        // writing it would undo the other change, so the move is refused.
        if (current != shown) {
            throw PlaylistChangedException();
        }
        co_await dao.setDevicePlaylistSongs(playlistId, reordered);
    };
    co_await state->in.database->transaction(body);
}

// ---- server road ----

QCoro::Task<ServerChange<PlaylistAddResult>> addOnServer(std::shared_ptr<SubsonicApiClient> api, QString playlistId,
                                                         QStringList requested)
{
    const QStringList before = co_await readServerSongIds(api, playlistId);
    const QStringList adding = songsToAdd(requested, before);
    const int alreadyThere = static_cast<int>(requested.size() - adding.size());
    if (adding.isEmpty()) {
        // Nothing to send, but the list just read still goes back, so the mirror is refreshed with
        // it.
        co_return ServerChange<PlaylistAddResult>{before, PlaylistAddResult{0, alreadyThere, 0}};
    }
    co_await addInBatches(api, playlistId, adding);
    const QStringList after = co_await readServerSongIds(api, playlistId);
    // Success is judged by the second reading, not by the requests, because addInBatches does not
    // report songs that were refused.
    const int missing = static_cast<int>(missingAfterAdd(adding, before, after).size());
    co_return ServerChange<PlaylistAddResult>{
        after, PlaylistAddResult{static_cast<int>(adding.size()) - missing, alreadyThere, missing}};
}

// Removes one copy by its index and then checks by reading which row really went. Three outcomes
// are handled: the right row is gone, nothing changed and the request is repeated, or an earlier
// row went and the list is rewritten. Anything else counts as a change made by someone else and
// throws.
QCoro::Task<ServerChange<bool>> removeOnServer(State state, std::shared_ptr<SubsonicApiClient> api,
                                               QString playlistId, int expectedCount, int occurrence, QString songId)
{
    const QStringList first = co_await readServerSongIds(api, playlistId);
    const qsizetype position = findOccurrence(first, songId, occurrence, expectedCount);
    if (position < 0) {
        co_return ServerChange<bool>{first, false};
    }
    QStringList expected = first;
    expected.removeAt(position);
    // At most ten removal requests, with a pause before the second to the tenth.
    constexpr int kMaxAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        if (attempt > kMaxAttempts) {
            throw PlaylistActionStateException(QLatin1String(kServerKeptSongMessage));
        }
        if (attempt > 1) {
            co_await pauseBefore(state, attempt);
        }
        QList<int> indexes;
        indexes.append(static_cast<int>(position));
        const std::optional<QString> sameName;
        const QStringList noneToAdd;
        co_await api->updatePlaylist(playlistId, sameName, noneToAdd, indexes);
        const QStringList current = co_await readServerSongIds(api, playlistId);
        if (removalApplied(current, expected, songId, expectedCount - 1)) {
            co_return ServerChange<bool>{current, true};
        }
        // The list is shown unchanged, so the index still fits it and the same request goes again.
        if (current == first) {
            continue;
        }
        // Tells a removal that hit the wrong row from a foreign change. To remove the second a
        // from a, b, a the index is 2 and a, b is expected. If b, a comes back, that is the first
        // list without row 0, so the list is rewritten as a, b.
        bool earlierRowWent = false;
        for (qsizetype earlier = 0; earlier < position; ++earlier) {
            QStringList without = first;
            without.removeAt(earlier);
            if (current == without) {
                earlierRowWent = true;
                break;
            }
        }
        if (!earlierRowWent) {
            throw PlaylistChangedException();
        }
        co_await replaceServerSongs(api, playlistId, expected, first);
        const QStringList repaired = co_await readServerSongIds(api, playlistId);
        // Here the list must match exactly, as it was just written whole; the looser test of
        // removalApplied would let extra songs pass.
        if (repaired != expected) {
            throw PlaylistActionStateException(QLatin1String(kServerDidNotRemoveMessage));
        }
        co_return ServerChange<bool>{repaired, true};
    }
}

QCoro::Task<ServerChange<bool>> moveOnServer(std::shared_ptr<SubsonicApiClient> api, QString playlistId,
                                             QStringList shown, QStringList reordered)
{
    const QStringList current = co_await readServerSongIds(api, playlistId);
    // The same guard as on the device: the reordered list replaces everything, so a song added
    // elsewhere since the page was shown would be lost.
    if (current != shown) {
        throw PlaylistChangedException();
    }
    co_await replaceServerSongs(api, playlistId, reordered, current);
    co_return ServerChange<bool>{reordered, true};
}

// Name and songs are read in one transaction, so they belong to the same state of the playlist. A
// missing row and a playlist that is not local are refused alike.
QCoro::Task<PlaylistSnapshot> snapshotOf(State state, QString deviceId)
{
    auto body = [deviceId, db = state->in.database](DatabaseTransaction& tx) -> QCoro::Task<PlaylistSnapshot> {
        PlaylistDao dao(*db, tx);
        const std::optional<PlaylistsTableData> row = co_await dao.getPlaylist(deviceId);
        if (!row || !row->isLocal) {
            throw PlaylistActionStateException(QLatin1String(kOnlyDevicePlaylistsMoveMessage));
        }
        const QStringList ids = co_await dao.getPlaylistSongIds(deviceId);
        co_return PlaylistSnapshot{row->name, ids};
    };
    co_return co_await state->in.database->transaction(body);
}

// The device copy is handed over for removal only after the server copy has been created and read
// back, so a failure on the way leaves the device playlist as it was. The server check comes
// first, before anything is read.
QCoro::Task<PlaylistMoveResult> runMove(State state, QString deviceId)
{
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    const PlaylistSnapshot snapshot = co_await snapshotOf(state, deviceId);
    ServerCreateRecovery<PlaylistSnapshot>::CreateFn create = [api, snapshot] {
        return createServerPlaylist(api, snapshot.name, snapshot.songIds);
    };
    ServerCreateRecovery<PlaylistSnapshot>::ListFn list = [api] { return listServerPlaylists(api); };
    const auto created = co_await state->serverCreateRecovery.run(deviceId, create, list, snapshot.name, snapshot);
    const QString serverId = created.id;
    // Taken from the recovery's answer, which need not be the snapshot read just now: it tells
    // what the server copy was made from.
    PlaylistSnapshot madeFrom = created.snapshot;

    if (state->keptDeviceCopyIds.contains(deviceId)) {
        // An earlier move left the device copy: the server copy takes the
        // new snapshot.
        if (!snapshot.songIds.isEmpty()) {
            const QStringList before = co_await readServerSongIds(api, serverId);
            co_await replaceServerSongs(api, serverId, snapshot.songIds, before);
        } else {
            const Playlist current = co_await api->getPlaylist(serverId);
            validatePlaylistMembership(current, serverId);
            // From the last row to the first, since removing a row shifts those behind it: with
            // three entries the indexes 2, 1, 0 each stay right, while 0, 1, 2 would miss.
            for (qsizetype index = current.entries.size() - 1; index >= 0; --index) {
                QList<int> indexes;
                indexes.append(static_cast<int>(index));
                const std::optional<QString> sameName;
                const QStringList noneToAdd;
                co_await api->updatePlaylist(serverId, sameName, noneToAdd, indexes);
            }
        }
        const std::optional<QString> newName = snapshot.name;
        co_await api->updatePlaylist(serverId, newName);
        // The server copy now carries the name and songs just read, so the database step has to
        // compare with these.
        madeFrom = snapshot;
    }

    // The rows stored locally come from the server's answer, not from the snapshot, so they show
    // what the server really holds.
    const Playlist readBack = co_await api->getPlaylist(serverId);
    validatePlaylistMembership(readBack, serverId);

    PlaylistsTableCompanion row;
    row.id = readBack.id;
    row.name = readBack.name;
    row.songCount = std::optional<qint64>(readBack.entries.size());
    row.duration = readBack.duration;
    row.owner = readBack.owner;
    row.isPublic = readBack.isPublic;
    row.readOnly = readBack.readOnly;
    row.coverArt = readBack.coverArt;
    row.comment = readBack.comment;
    QList<SongsTableCompanion> songs;
    for (const Song& entry : readBack.entries) {
        SongsTableCompanion song;
        song.id = entry.id;
        song.title = entry.title;
        // Left unset when the server gives no value, so the row carries no made-up duration or
        // cover.
        if (entry.duration) {
            song.duration = std::optional<qint64>(*entry.duration);
        }
        if (entry.coverArt) {
            song.coverArt = entry.coverArt;
        }
        songs.append(song);
    }
    PlaylistDao& playlists = state->in.database->playlistDao();
    const QStringList readIds = entryIds(readBack);
    const bool kept =
        co_await playlists.moveDevicePlaylistToServer(deviceId, row, readIds, songs, madeFrom.name, madeFrom.songIds);
    if (kept) {
        // The recovery is not told to forget here: the next move relies on getting the same server
        // playlist again to update it.
        state->keptDeviceCopyIds.insert(deviceId);
    } else {
        state->keptDeviceCopyIds.remove(deviceId);
        // The device copy is gone, so what was remembered for this id has served its purpose.
        state->serverCreateRecovery.forget(deviceId);
    }
    if (state->alive) {
        if (!kept) {
            state->in.rememberMovedToServer(deviceId, serverId);
        }
        invalidateList(state);
    }
    co_return PlaylistMoveResult{kept, static_cast<int>(readBack.entries.size()), serverId,
                                 static_cast<int>(madeFrom.songIds.size())};
}

// Wraps runMove so that the pending entry goes on success and on failure alike; a leftover entry
// would hand the old outcome to each later request for this playlist.
QCoro::Task<PlaylistMoveResult> moveAndForget(State state, QString deviceId)
{
    std::exception_ptr failure;
    std::optional<PlaylistMoveResult> result;
    try {
        result = co_await runMove(state, deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    state->pendingMoves.remove(deviceId);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return PlaylistMoveResult(*result);
}

QCoro::Task<QString> createOnServer(State state, QString name, QStringList songIds)
{
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    // A create whose answer names no playlist is identified by listing,
    // never reported as the made-up id "created".
    ServerCreateRecovery<PlaylistSnapshot> recovery;
    const PlaylistSnapshot snapshot{name, songIds};
    ServerCreateRecovery<PlaylistSnapshot>::CreateFn create = [api, name, songIds] {
        return createServerPlaylist(api, name, songIds);
    };
    ServerCreateRecovery<PlaylistSnapshot>::ListFn list = [api] { return listServerPlaylists(api); };
    std::exception_ptr failure;
    QString id;
    try {
        const QString key = QStringLiteral("create");
        const auto created = co_await recovery.run(key, create, list, name, snapshot);
        id = created.id;
    } catch (...) {
        failure = std::current_exception();
    }
    // The server may hold the playlist even when it was not identified.
    invalidateList(state);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The list refresh may wait for its schedule; the new playlist itself
    // is fetched now, so the pages show it at once.
    requestFreshCopy(state, id);
    co_return id;
}

bool isDevice(const PlaylistsTableData& playlist)
{
    return playlist.isLocal;
}

} // namespace

// Restored wins over the count. Otherwise, with 120 held of 300 meant, the text says the playlist
// now holds 120 of 300 songs; without a reading no number is claimed.
QString replaceIncompleteMessage(bool restored, std::optional<qsizetype> held, qsizetype meant)
{
    if (restored) {
        return QLatin1String(kServerKeptEarlierListMessage);
    }
    if (!held) {
        return QLatin1String(kServerListUnreadableMessage);
    }
    return QStringLiteral("The server playlist now holds %1 of %2 songs.")
        .arg(QString::number(*held), QString::number(meant));
}

// Attempt 2 is the first that waits and passes step 0, attempt 3 passes step 1, attempt 10 step 8;
// lower attempts are held at 0 so that the step is never negative. The last argument caps the
// pause at 3200 ms.
std::chrono::milliseconds removalRetryPause(int attempt)
{
    return std::chrono::milliseconds(exponentialBackoff(200, std::max(attempt - 2, 0), 3200));
}

// Splits ids, in order, so that the query text of a batch stays within kMaxSongIdQueryChars. No
// ids give no batches, and callers count on that.
QList<QStringList> songIdBatches(const QStringList& ids, const QString& parameter)
{
    QList<QStringList> batches;
    QStringList batch;
    qsizetype chars = 0;
    for (const QString& id : ids) {
        // The length after percent-encoding, plus the parameter name and two characters for the
        // equals sign and the separator. With "songId", an id of 32 plain characters costs 6 + 2 +
        // 32 = 40.
        const qsizetype cost = parameter.size() + 2 + QUrl::toPercentEncoding(id).size();
        // The test for an empty batch lets an id that is over the limit by itself travel alone;
        // without it an empty batch would be added to the list.
        if (!batch.isEmpty() && chars + cost > kMaxSongIdQueryChars) {
            batches.append(batch);
            batch.clear();
            chars = 0;
        }
        batch.append(id);
        chars += cost;
    }
    if (!batch.isEmpty()) {
        batches.append(batch);
    }
    return batches;
}

// Keeps the requested order and drops ids that are there already or came earlier in the request:
// b, c, c against a, b gives c. Callers count the two dropped ones as already there.
QStringList songsToAdd(const QStringList& requested, const QStringList& existing)
{
    QSet<QString> seen(existing.cbegin(), existing.cend());
    QStringList adding;
    for (const QString& id : requested) {
        if (!seen.contains(id)) {
            seen.insert(id);
            adding.append(id);
        }
    }
    return adding;
}

// Counts copies instead of testing for presence, so a copy from before is not taken for a new one.
// Sent x, y with a before and a, x after leaves one x to claim, and y is missing.
QStringList missingAfterAdd(const QStringList& sent, const QStringList& before, const QStringList& after)
{
    QHash<QString, int> remaining;
    for (const QString& id : after) {
        ++remaining[id];
    }
    for (const QString& id : before) {
        // May fall below zero when a song was removed meanwhile, which is why the test below asks
        // for at least 1 and not for nonzero.
        --remaining[id];
    }
    QStringList missing;
    for (const QString& id : sent) {
        if (remaining.value(id) >= 1) {
            --remaining[id];
        } else {
            missing.append(id);
        }
    }
    return missing;
}

// Occurrence counts from 0: in a, b, a, occurrence 1 of a with two copies expected is index 2.
// Without a copy the answer is -1, which callers treat as already removed; another number of
// copies throws, because the occurrence may then mean a different row.
qsizetype findOccurrence(const QStringList& ids, const QString& songId, int occurrence, int expectedCount)
{
    const qsizetype count = ids.count(songId);
    if (count == 0) {
        return -1;
    }
    if (count != expectedCount) {
        throw PlaylistChangedException();
    }
    int seen = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids[i] == songId) {
            if (seen == occurrence) {
                return i;
            }
            ++seen;
        }
    }
    return -1;
}

// The expected ids must appear in order, but others may stand between them, so songs added
// elsewhere meanwhile do not spoil the check: expected a, b matches a, x, b. The count of the song
// is tested too, or a list that still holds the removed copy would pass as well.
bool removalApplied(const QStringList& serverIds, const QStringList& expectedIds, const QString& songId,
                    int expectedCount)
{
    qsizetype next = 0;
    for (const QString& id : serverIds) {
        if (next < expectedIds.size() && id == expectedIds[next]) {
            ++next;
        }
    }
    return next == expectedIds.size() && serverIds.count(songId) == expectedCount;
}

PlaylistActions::PlaylistActions(PlaylistActionsInputs inputs)
    : state_(std::make_shared<PlaylistActionsState>(std::move(inputs)))
{
}

PlaylistActions::~PlaylistActions()
{
    // Coroutines still running keep the state and see the flag when they next test it; they are
    // not cancelled.
    state_->alive = false;
}

// True from the first queued change until the last one has left the lane, successful or not.
bool PlaylistActions::hasServerLane(const QString& playlistId) const
{
    return state_->serverLanes.contains(playlistId);
}

QCoro::Task<QString> PlaylistActions::create(QString name, QStringList songIds, bool onServer)
{
    const QString trimmed = requireName(name);
    // Copied into the coroutine's frame before the first suspension. After that only the copy is
    // used and not the object, which may be gone by the time the coroutine resumes.
    State state = state_;
    if (!onServer) {
        PlaylistDao& playlists = state->in.database->playlistDao();
        co_return co_await playlists.createDevicePlaylist(trimmed, songIds);
    }
    co_return co_await createOnServer(state, trimmed, songIds);
}

QCoro::Task<PlaylistAddResult> PlaylistActions::addSongs(PlaylistsTableData playlist, QStringList songIds)
{
    State state = state_;
    if (isDevice(playlist)) {
        co_return co_await addToDevice(state, playlist.id, songIds);
    }
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    const QString id = playlist.id;
    // A plain lambda, not a coroutine: it copies its captures into the arguments of addOnServer,
    // so the started task does not depend on the lambda.
    std::function<QCoro::Task<ServerChange<PlaylistAddResult>>()> change = [api, id, songIds] {
        return addOnServer(api, id, songIds);
    };
    co_return co_await runChangeInLane<PlaylistAddResult>(state, id, change);
}

QCoro::Task<void> PlaylistActions::removeSong(PlaylistsTableData playlist, int expectedCount, int occurrence,
                                              QString songId)
{
    State state = state_;
    if (isDevice(playlist)) {
        co_await removeFromDevice(state, playlist.id, expectedCount, occurrence, songId);
        co_return;
    }
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    const QString id = playlist.id;
    std::function<QCoro::Task<ServerChange<bool>>()> change = [state, api, id, expectedCount, occurrence, songId] {
        return removeOnServer(state, api, id, expectedCount, occurrence, songId);
    };
    co_await runChangeInLane<bool>(state, id, change);
}

QCoro::Task<void> PlaylistActions::moveSong(PlaylistsTableData playlist, QStringList songIds, int from, int to)
{
    // Comes before the range check, so an unchanged position ends quietly without touching the
    // database or the server.
    if (from == to) {
        co_return;
    }
    if (from < 0 || from >= songIds.size() || to < 0 || to >= songIds.size()) {
        throw PlaylistChangedException();
    }
    QStringList reordered = songIds;
    // Takes the song out and puts it in at its final index: a, b, c moved from 0 to 2 becomes b,
    // c, a. The original list goes along as the state to compare with.
    reordered.move(from, to);
    State state = state_;
    if (isDevice(playlist)) {
        co_await moveOnDevice(state, playlist.id, songIds, reordered);
        co_return;
    }
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    const QString id = playlist.id;
    std::function<QCoro::Task<ServerChange<bool>>()> change = [api, id, songIds, reordered] {
        return moveOnServer(api, id, songIds, reordered);
    };
    co_await runChangeInLane<bool>(state, id, change);
}

QCoro::Task<void> PlaylistActions::rename(PlaylistsTableData playlist, QString name)
{
    const QString trimmed = requireName(name);
    State state = state_;
    if (isDevice(playlist)) {
        PlaylistDao& playlists = state->in.database->playlistDao();
        co_await playlists.renameLocalPlaylist(playlist.id, trimmed);
        co_return;
    }
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    const std::optional<QString> newName = trimmed;
    // Carries only the name and no song list, so it does not wait in the playlist's lane. If it
    // throws, the list is not marked for refresh.
    co_await api->updatePlaylist(playlist.id, newName);
    invalidateList(state);
}

QCoro::Task<void> PlaylistActions::deletePlaylist(PlaylistsTableData playlist)
{
    State state = state_;
    if (isDevice(playlist)) {
        PlaylistDao& playlists = state->in.database->playlistDao();
        co_await playlists.deleteDevicePlaylist(playlist.id);
        co_return;
    }
    std::shared_ptr<SubsonicApiClient> api = requireApi(state);
    // Has to come before the local delete: if the server refuses, the exception ends the call here
    // and the local row stays.
    co_await api->deletePlaylist(playlist.id);
    // Confirmed: the local copy goes now, not with a refresh that may fail
    // and leave a ghost row.
    PlaylistDao& playlists = state->in.database->playlistDao();
    co_await playlists.deletePlaylist(playlist.id);
    invalidateList(state);
}

QCoro::Task<PlaylistMoveResult> PlaylistActions::moveToServer(QString devicePlaylistId)
{
    State state = state_;
    if (!state->pendingMoves.contains(devicePlaylistId)) {
        // The move runs at once up to its first suspension, so it can end before insert stores the
        // entry. Its own removal then found nothing, and the stored entry would remain and answer
        // later moves with this outcome; hence the check that follows.
        state->pendingMoves.insert(devicePlaylistId, share(moveAndForget(state, devicePlaylistId)));
        if (state->pendingMoves.value(devicePlaylistId).isCompleted()) {
            // Ended before its entry existed (no server): nothing to share.
            const Completer<PlaylistMoveResult> done = state->pendingMoves.take(devicePlaylistId);
            co_return co_await done.wait();
        }
    }
    // A copy is held because moveAndForget removes the entry while callers are still waiting.
    // Callers that joined the same move share its result or its exception.
    const Completer<PlaylistMoveResult> running = state->pendingMoves.value(devicePlaylistId);
    co_return co_await running.wait();
}

} // namespace tarlo
