#pragma once

#include "database/tables/songs_table.h"
#include "features/library/domain/artist_playback_action.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tarlo {

// What an action tells the caller's screen.
enum class EntityActionNotice {
    // The item is outside the catalogue or gone from the server.
    remoteUnavailable,
    error,
    // Replaces the notice shown, so that repeated adds do not pile up.
    success,
};

// The queue operations the song, album and artist menus start. Each fails
// with OperationCancelledException when newer navigation work supersedes it.
class QueueControllerPort {
public:
    virtual ~QueueControllerPort() = default;
    // Replaces the queue with the songs and plays from `startIndex`.
    virtual QCoro::Task<void> playSongs(QList<SongsTableData> songs, int startIndex = 0) = 0;
    virtual QCoro::Task<void> addToQueue(QString songId) = 0;
    virtual QCoro::Task<void> playNext(QString songId) = 0;
};

// Builds an artist's queue in batches; a repeated start of the same artist
// and action while one is building is ignored by the controller.
class ArtistPlaybackPort {
public:
    virtual ~ArtistPlaybackPort() = default;
    virtual QCoro::Task<void> start(QString artistId, ArtistPlaybackAction action) = 0;
};

// The add-to-playlist dialog; completes when it closes.
class AddToPlaylistPort {
public:
    virtual ~AddToPlaylistPort() = default;
    virtual QCoro::Task<void> showAddToPlaylistSheet(QObject* caller, QStringList songIds) = 0;
};

} // namespace tarlo
