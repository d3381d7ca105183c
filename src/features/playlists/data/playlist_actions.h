#pragma once

#include "api/server_create_recovery.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/required_hook.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/tables/playlists_table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class SerialLane;
class SubsonicApiClient;
class TarloDatabase;

inline constexpr char kPlaylistServerUnavailableMessage[] = "The server is unavailable.";
inline constexpr char kOnlyDevicePlaylistsMoveMessage[] = "Only device playlists can be saved on the server.";
inline constexpr char kPlaylistReadBackIncompleteMessage[] = "Playlist read-back is incomplete";
inline constexpr char kServerKeptSongMessage[] = "The server kept the song";
inline constexpr char kServerDidNotRemoveMessage[] = "The server did not apply the removal";
inline constexpr char kServerKeptEarlierListMessage[] = "The server kept the playlist as it was.";
inline constexpr char kServerListUnreadableMessage[] = "The server's copy of the playlist could not be read.";

// A playlist command met a state it cannot work in (no server, a read-back
// that does not add up, a server that would not remove a song).
class PlaylistActionStateException : public std::logic_error, public NamedError {
public:
    explicit PlaylistActionStateException(const QString& message)
        : std::logic_error(message.toStdString())
    {
    }
    const char* typeName() const override { return "StateError"; }
};

// A list sent in several requests stopped part-way. The earlier list was put
// back as far as the server let it; the message says what the server holds.
class PlaylistReplaceIncompleteException : public PlaylistActionStateException {
public:
    PlaylistReplaceIncompleteException(const QString& message, bool restored, std::optional<QStringList> serverIds)
        : PlaylistActionStateException(message)
        , restored_(restored)
        , serverIds_(std::move(serverIds))
    {
    }
    // The server holds the list it held before the change.
    bool restored() const { return restored_; }
    // What the server showed afterwards; none when it could not be read.
    const std::optional<QStringList>& serverIds() const { return serverIds_; }

private:
    bool restored_;
    std::optional<QStringList> serverIds_;
};

// What the server holds after a replacement stopped part-way, for the user:
// the earlier list, or `held` of the `meant` songs, or unknown.
QString replaceIncompleteMessage(bool restored, std::optional<qsizetype> held, qsizetype meant);

// A blank playlist name; `name()` is the argument, `value()` what was given.
class PlaylistArgumentException : public std::invalid_argument, public NamedError {
public:
    PlaylistArgumentException(QString name, const QString& message, QString value)
        : std::invalid_argument(message.toStdString())
        , name_(std::move(name))
        , value_(std::move(value))
    {
    }
    const QString& name() const { return name_; }
    const QString& value() const { return value_; }
    const char* typeName() const override { return "ArgumentError"; }

private:
    QString name_;
    QString value_;
};

// A device playlist as a server copy is made from it.
struct PlaylistSnapshot {
    QString name;
    QStringList songIds;
    bool operator==(const PlaylistSnapshot&) const = default;
};

struct PlaylistMoveResult {
    bool deviceCopyKept = false;
    // Songs the server copy holds after the move.
    int kept = 0;
    QString serverId;
    // Songs of the snapshot the server copy was made from.
    int total = 0;
    bool operator==(const PlaylistMoveResult&) const = default;
};

struct PlaylistAddResult {
    int added = 0;
    int alreadyThere = 0;
    int failed = 0;
    bool operator==(const PlaylistAddResult&) const = default;
};

struct PlaylistActionsOptions {
    // The pause before removal attempt `attempt` (2 and up).
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause =
        [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); };
};

struct PlaylistActionsInputs {
    TarloDatabase* database = nullptr;
    // The signed-in server's client, or none.
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> api;
    // Makes the playlist list fetch again from the server.
    RequiredHook<void()> invalidatePlaylistSync;
    // A targeted library sync; nothing waits for it and its outcome is
    // ignored.
    RequiredHook<QCoro::Task<void>(LibrarySyncTarget target, bool requireFresh)> syncTarget;
    // A device playlist became the server playlist `serverId`.
    RequiredHook<void(QString deviceId, QString serverId)> rememberMovedToServer;
    PlaylistActionsOptions options;
};

// Song ids travel in the query of a GET: a batch stays below this many
// characters of parameters, so a long list never makes a URL a server
// refuses.
inline constexpr qsizetype kMaxSongIdQueryChars = 3000;

// The pause before removal attempt `attempt` (2 to 10): 200 ms doubling,
// at most 3.2 s, so a slow server gets time and ten attempts stay bounded.
std::chrono::milliseconds removalRetryPause(int attempt);

// Ids in order, cut into runs whose query parameters (`parameter`=id&)
// stay within kMaxSongIdQueryChars; never an empty run.
QList<QStringList> songIdBatches(const QStringList& ids, const QString& parameter);

// The requested ids that are not among the existing ones, each at its first
// occurrence, in requested order.
QStringList songsToAdd(const QStringList& requested, const QStringList& existing);
// The sent ids that did not land, counting duplicates.
QStringList missingAfterAdd(const QStringList& sent, const QStringList& before, const QStringList& after);
// The position of the `occurrence`-th entry of `songId`; -1 when the song is
// absent or has no such occurrence. PlaylistChangedException when the song
// occurs another number of times than `expectedCount`.
qsizetype findOccurrence(const QStringList& ids, const QString& songId, int occurrence, int expectedCount);
// The expected list is an ordered subsequence of the server list, which holds
// the song exactly `expectedCount` times.
bool removalApplied(const QStringList& serverIds, const QStringList& expectedIds, const QString& songId,
                    int expectedCount);

struct PlaylistActionsState;

// The one place where playlists change: device playlists in one database
// transaction per command, server playlists through the server, read back
// before the local copy is rewritten. Changes of one server playlist run one
// after another.
class PlaylistActions {
public:
    explicit PlaylistActions(PlaylistActionsInputs inputs);
    ~PlaylistActions();
    PlaylistActions(const PlaylistActions&) = delete;
    PlaylistActions& operator=(const PlaylistActions&) = delete;

    QCoro::Task<QString> create(QString name, QStringList songIds = {}, bool onServer = false);
    QCoro::Task<PlaylistAddResult> addSongs(PlaylistsTableData playlist, QStringList songIds);
    QCoro::Task<void> removeSong(PlaylistsTableData playlist, int expectedCount, int occurrence, QString songId);
    QCoro::Task<void> moveSong(PlaylistsTableData playlist, QStringList songIds, int from, int to);
    QCoro::Task<void> rename(PlaylistsTableData playlist, QString name);
    // `delete` is a keyword.
    QCoro::Task<void> deletePlaylist(PlaylistsTableData playlist);
    QCoro::Task<PlaylistMoveResult> moveToServer(QString devicePlaylistId);

    // Server changes of this playlist queued or running.
    bool hasServerLane(const QString& playlistId) const;

private:
    std::shared_ptr<PlaylistActionsState> state_;
};

} // namespace tarlo
