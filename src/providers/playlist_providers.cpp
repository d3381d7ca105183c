/*
 * Builds the cells through which playlists are watched in the local database and refreshed from
 * the server. Refreshes go through the syncTarget hook and yield no data: they end normally or
 * throw PlaylistRefreshException, while rows reach the screens through the watched queries. The
 * list refresh and the per-playlist refreshes live only while held, and invalidation restarts just
 * those. A separate pair of cells tracks whether the server can take a new playlist and what the
 * create dialog starts with.
 */
#include "providers/playlist_providers.h"

#include "common/credential_redaction.h"
#include "providers/watched_stream_cell.h"

namespace tarlo {

namespace {

QCoro::Task<Unit> refreshList(PlaylistCells::SyncTarget sync)
{
    const LibrarySyncTarget target{LibrarySyncTargetKind::playlistHeaders, std::nullopt};
    const LibrarySyncState state = co_await sync(target, true);
    if (const std::optional<QString> failure = playlistRefreshFailure(state)) {
        throw PlaylistRefreshException(*failure);
    }
    co_return Unit{};
}

// Refreshes one playlist and decides whether its outcome counts as an error. The function is free
// and takes its arguments by value, so the running coroutine keeps its own copies of the id and
// the hook. live is a shared box holding the cell's token, which tells after each await whether
// the result is still wanted.
QCoro::Task<Unit> refreshOne(TarloDatabase* database, PlaylistCells::SyncTarget sync, QString id,
                             std::shared_ptr<std::weak_ptr<void>> live)
{
    PlaylistDao& dao = database->playlistDao();
    const std::optional<PlaylistsTableData> row = co_await dao.getPlaylist(id);
    // A device playlist has nothing to fetch, so it ends as a success without a sync. The row is
    // checked as well as the prefix, because isLocal can be set on an id without "local:".
    const bool device = id.startsWith(QLatin1String("local:")) || (row && row->isLocal);
    if (device || live->expired()) {
        co_return Unit{};
    }
    const LibrarySyncTarget target{LibrarySyncTargetKind::playlist, id};
    const LibrarySyncState state = co_await sync(target, false);
    if (const std::optional<QString> failure = playlistRefreshFailure(state)) {
        throw PlaylistRefreshException(*failure);
    }
    // A failed status gets this far only when the database was busy, since playlistRefreshFailure
    // has thrown for the rest.
    const bool notDelivered = state.status == LibrarySyncStatus::failed ||
                              state.status == LibrarySyncStatus::cancelled ||
                              state.status == LibrarySyncStatus::deferred;
    // An unknown count, or no row at all, is treated as possibly having songs; only a stored 0
    // rules them out.
    const bool mayHaveSongs = !row || row->songCount != std::optional<qint64>(0);
    // Without a delivery, songs already stored are good enough. A row with songCount 12, a
    // deferred sync and no stored songs throws; with some songs stored the refresh ends normally.
    if (notDelivered && mayHaveSongs && !live->expired()) {
        const QStringList songs = co_await dao.getPlaylistSongIds(id);
        if (songs.isEmpty()) {
            throw PlaylistRefreshException(QLatin1String(kPlaylistNotLoadedMessage));
        }
    }
    co_return Unit{};
}

std::unique_ptr<PlaylistCells::RefreshCell> refreshCell(QString name, std::function<QCoro::Task<Unit>()> compute)
{
    // A failed refresh is shown with a retry; it does not retry by itself.
    return std::make_unique<PlaylistCells::RefreshCell>(std::move(name), std::move(compute), nullptr,
                                                        PlaylistCells::RefreshCell::RetryPolicy());
}

} // namespace

std::optional<QString> playlistRefreshFailure(const LibrarySyncState& state)
{
    if (state.status != LibrarySyncStatus::failed || state.isDatabaseBusyFailure()) {
        return std::nullopt;
    }
    // The sync's text may carry a request URL with its credentials.
    const QString message = state.errorMessage ? redactCredentials(*state.errorMessage).trimmed() : QString();
    // A message that is missing or blank after trimming gives the general text, so a failure never
    // shows as an empty line.
    return message.isEmpty() ? QString::fromLatin1(kPlaylistRefreshFailedMessage) : message;
}

bool playlistServerCreationAvailable(NetworkType network, bool hasClient, ServerReachabilityStatus reachability)
{
    // Only the offline status blocks creation; every other reachability status lets it through.
    return network != NetworkType::offline && hasClient && reachability != ServerReachabilityStatus::offline;
}

PlaylistCells::PlaylistCells(Inputs inputs)
    : in_(std::move(inputs))
    , byId_([this](const QString& id) {
        return watchedStreamCell<std::optional<PlaylistsTableData>>(
            QStringLiteral("playlistByIdProvider"), in_.database->playlistDao().watchPlaylist(id),
            [](const std::optional<PlaylistsTableData>& row) { return row; });
    })
    , songs_([this](const QString& id) {
        return watchedStreamCell<QList<SongsTableData>>(QStringLiteral("playlistSongsProvider"),
                                                        in_.database->playlistDao().watchPlaylistSongs(id),
                                                        [](const QList<SongsTableData>& rows) { return rows; });
    })
    , detailSync_([this](const QString& id) {
        // The token exists only once the cell does, yet the compute function must be given to the
        // cell's constructor. The empty box is captured first and filled before start(), so
        // refreshOne finds a valid token from its first run.
        auto live = std::make_shared<std::weak_ptr<void>>();
        TarloDatabase* database = in_.database;
        SyncTarget sync = in_.syncTarget.function();
        auto cell = refreshCell(QStringLiteral("playlistDetailSyncProvider"),
                                [database, sync, id, live] { return refreshOne(database, sync, id, live); });
        *live = cell->liveToken();
        cell->start();
        return cell;
    })
{
    list_ = watchedStreamCell<QList<PlaylistsTableData>>(QStringLiteral("playlistListProvider"),
                                                         in_.database->playlistDao().watchPlaylists(),
                                                         [](const QList<PlaylistsTableData>& rows) { return rows; });
    coverArt_ = watchedStreamCell<PlaylistCoverArtMap>(
        QStringLiteral("devicePlaylistCoverArtIdsProvider"),
        in_.database->playlistDao().watchDevicePlaylistCoverArtIds(),
        [](const PlaylistCoverArtMap& map) { return map; }, true);
    available_ = std::make_unique<ValueCell<bool>>(QStringLiteral("playlistServerCreationAvailableProvider"), false);
    createOnServer_ = std::make_unique<ValueCell<bool>>(QStringLiteral("playlistCreateOnServerProvider"), false);
    moved_ = std::make_unique<MovedCell>(QStringLiteral("playlistMovedToServerProvider"));
    // Needs available_ and createOnServer_ to exist. As available_ starts false, the dialog's
    // choice is false until setServerState reports a usable server.
    resetCreateOnServer();
}

PlaylistCells::~PlaylistCells()
{
    disposeFamilies();
}

void PlaylistCells::disposeFamilies()
{
    detailSync_.disposeAll();
    songs_.disposeAll();
    byId_.disposeAll();
    // sync_ does not own its cell, so a screen may still hold it. Disposing it here ends it
    // anyway; the deleter calls dispose() once more when the last holder lets go.
    if (auto sync = sync_.lock()) {
        sync->dispose();
    }
}

QCoro::Task<PlaylistHead> PlaylistCells::playlistHead(QString id, int limit)
{
    PlaylistDao& dao = in_.database->playlistDao();
    co_return co_await dao.getPlaylistHead(std::move(id), limit);
}

// Callers share one cell for as long as any of them holds it. After the last one lets go, the next
// call makes a new cell and so a new refresh.
std::shared_ptr<PlaylistCells::RefreshCell> PlaylistCells::playlistSync()
{
    if (auto existing = sync_.lock()) {
        return existing;
    }
    // The hook is copied out, so a running refresh does not reach back into in_.
    SyncTarget sync = in_.syncTarget.function();
    std::shared_ptr<RefreshCell> cell(refreshCell(QStringLiteral("playlistSyncProvider"), [sync] { return refreshList(sync); })
                                          .release(),
                                      [](RefreshCell* c) {
                                          c->dispose();
                                          delete c;
                                      });
    // Stored before start(), so the cell can already be found while its first refresh begins.
    sync_ = cell;
    cell->start();
    return cell;
}

void PlaylistCells::invalidatePlaylistSync()
{
    // Only a held refresh runs again; nobody watching means nothing to do.
    if (auto cell = sync_.lock()) {
        cell->start();
    }
}

void PlaylistCells::invalidatePlaylistDetailSync(const QString& id)
{
    // get() on an id nobody holds would build a member, and building one starts a refresh; the
    // check keeps invalidation from doing that.
    if (detailSync_.isLive(id)) {
        detailSync_.get(id)->start();
    }
}

void PlaylistCells::setServerState(NetworkType network, bool hasClient, ServerReachabilityStatus reachability)
{
    const bool available = playlistServerCreationAvailable(network, hasClient, reachability);
    // Repeated reports of the same availability are ignored, so they leave a choice already set in
    // createOnServer() as it is.
    if (available != available_->value()) {
        available_->setValue(available);
        resetCreateOnServer();
    }
}

void PlaylistCells::settingChanged()
{
    resetCreateOnServer();
}

void PlaylistCells::resetCreateOnServer()
{
    const std::optional<bool> setting = in_.createOnServerSetting();
    // A setting not yet loaded counts as true: with the server available, none gives true and
    // false gives false. Without the server the result is false whatever the setting says.
    createOnServer_->setValue(available_->value() && setting.value_or(true));
}

void PlaylistCells::rememberMovedToServer(const QString& deviceId, const QString& serverId)
{
    // The map is copied, extended and set as a whole, so the change goes through the cell's
    // setValue. A second entry for the same deviceId replaces the first.
    QHash<QString, QString> map = moved_->value();
    map.insert(deviceId, serverId);
    moved_->setValue(map);
}

} // namespace tarlo
