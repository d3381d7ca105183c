#pragma once

#include "database/tables/playlist_songs_table.h"
#include "database/tables/playlists_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {


inline constexpr char kDevicePlaylistMissingMessage[] = "Device playlist does not exist.";

// A playlist operation on a playlist that is not in the state it needs.
class PlaylistStateException : public std::logic_error {
public:
    explicit PlaylistStateException(const char* message)
        : std::logic_error(message)
    {
    }
    static const char* typeName() { return "PlaylistStateException"; }
};

// Stores the songs of a server playlist inside the playlist's transaction,
// by the library's song rules. Without one, PlaylistDao uses
// LibraryDao::upsertSongCompanions on that transaction.
using SongCompanionWriter = std::function<QCoro::Task<void>(DatabaseTransaction&, QList<SongsTableCompanion>,
                                                             std::optional<QDateTime> snapshotStartedAt)>;

// Playlist id to at most 4 distinct cover-art ids, in the order of their
// first entry.
using PlaylistCoverArtMap = QMap<QString, QStringList>;

// A playlist's row, its first songs and how many it lists in all (of what
// watchPlaylist and watchPlaylistSongs would give), read in one snapshot.
struct PlaylistHead {
    std::optional<PlaylistsTableData> playlist;
    QList<SongsTableData> songs;
    int total = 0;
    bool operator==(const PlaylistHead&) const = default;
};

// Server playlists mirrored by the library sync and playlists that live only
// on this device ("local:" ids). Every write that stores a server playlist
// leaves one ('playlist', id, 'upsert') row in library_sync_local_mutations,
// so a list fetched before that write neither overwrites nor removes it.
class PlaylistDao {
public:
    explicit PlaylistDao(TarloDatabase& database, SongCompanionWriter songWriter = {});
    // The same operations, run inside an open transaction.
    PlaylistDao(TarloDatabase& database, DatabaseTransaction& transaction, SongCompanionWriter songWriter = {});

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const PlaylistsTable& playlistsTable() const;
    const PlaylistSongsTable& playlistSongsTable() const;
    const SongsTable& songsTable() const;

    // ---- reads ----
    QCoro::Task<QList<PlaylistsTableData>> getServerPlaylists();
    // The largest local mutation id of any kind; 0 for an empty table.
    QCoro::Task<qint64> getLatestLocalMutationId();
    // Playlists without entries are absent.
    QCoro::Task<QHash<QString, qint64>> getPlaylistSongCounts();
    QCoro::Task<std::optional<PlaylistsTableData>> getPlaylist(QString id);
    // The song ids of the entries whose song has a row, in entry order
    // (what watchPlaylistSongs lists).
    QCoro::Task<QStringList> getPlaylistSongIds(QString playlistId);
    // The row, the first `limit` songs that watchPlaylistSongs lists, and
    // their total.
    QCoro::Task<PlaylistHead> getPlaylistHead(QString playlistId, int limit);

    // ---- watches (re-run after commits that touch their tables) ----
    // By name, ASCII case ignored.
    std::unique_ptr<Watch<QList<PlaylistsTableData>>> watchPlaylists();
    std::unique_ptr<Watch<std::optional<PlaylistsTableData>>> watchPlaylist(QString id);
    // One song per entry, in entry order; no visibility rule.
    std::unique_ptr<Watch<QList<SongsTableData>>> watchPlaylistSongs(QString playlistId);
    // Device playlists only.
    std::unique_ptr<Watch<PlaylistCoverArtMap>> watchDevicePlaylistCoverArtIds();

    // ---- writes ----
    // Only the name of a device playlist; 0 for a server playlist or no row.
    QCoro::Task<int> renameLocalPlaylist(QString id, QString name);
    // In the caller's transaction: the playlist's one mutation row, new.
    QCoro::Task<void> recordPlaylistMutation(QString playlistId);
    // The sync's list: writes the playlists not stored locally after the
    // watermark, removes the server playlists the list no longer has (again
    // except those), and gives the removed ids.
    QCoro::Task<QStringList> replaceServerPlaylists(QList<PlaylistsTableCompanion> playlists, QStringList serverIds,
                                                    qint64 watermark);
    QCoro::Task<void> savePlaylistWithSongs(PlaylistsTableCompanion playlist, QList<SongsTableCompanion> songs,
                                            QList<PlaylistSongsTableCompanion> entries,
                                            std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> replacePlaylistSongs(QString playlistId, QList<PlaylistSongsTableCompanion> entries);

    // ---- device playlists ----
    QCoro::Task<QString> createDevicePlaylist(QString name, QStringList songIds);
    // Entries from the ids that name a song, in order, repeats kept; gives
    // the number of ids that gave no entry. PlaylistStateException unless
    // the id is a device playlist.
    QCoro::Task<int> setDevicePlaylistSongs(QString playlistId, QStringList songIds);
    QCoro::Task<void> deleteDevicePlaylist(QString playlistId);
    // Any playlist, device or server: its entries, its row and its mutation
    // row. No mutation row is left behind for a playlist that is gone.
    QCoro::Task<void> deletePlaylist(QString playlistId);
    // After the server created a copy: stores it, and deletes the device
    // playlist unless it changed (name or songs) meanwhile. True when kept.
    QCoro::Task<bool> moveDevicePlaylistToServer(QString devicePlaylistId, PlaylistsTableCompanion serverPlaylist,
                                                 QStringList serverSongIds, QList<SongsTableCompanion> songs,
                                                 QString expectedName, QStringList expectedSongIds);

private:
    // Runs body(view) in one transaction (nested in the open one); the view
    // runs its statements through that transaction.
    template <typename Body>
    auto inTransaction(Body body);

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    SongCompanionWriter songWriter_;
};

} // namespace tarlo
