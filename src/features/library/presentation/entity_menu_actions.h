#pragma once

#include "common/required_hook.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"
#include "features/library/domain/entity_context_action.h"
#include "features/library/domain/entity_menu_ports.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class SongLikeService;
class TarloDatabase;

struct ConfirmQuestion {
    QString title;
    QString message;
    QString confirmLabel;
    bool destructive = false;
    bool operator==(const ConfirmQuestion&) const = default;
};

// The question asked before a downloaded file is deleted.
ConfirmQuestion removeDownloadQuestion();

// What the menus' actions call. A missing object makes its entries do
// nothing (a screen built without a queue, for instance).
struct EntityMenuServices {
    TarloDatabase* database = nullptr;
    QueueControllerPort* queue = nullptr;
    ArtistPlaybackPort* artistPlayback = nullptr;
    AddToPlaylistPort* playlists = nullptr;
    // "Open Artist" and "Open Album".
    RequiredHook<void(const QString& artistId, const std::optional<QString>& name)> openArtist;
    RequiredHook<void(const QString& albumId, const std::optional<QString>& artistName,
                      const std::optional<QString>& name)>
        openAlbum;
    // The notices of the screen the caller is on; `text` is empty for the
    // remote item's own notice.
    RequiredHook<void(QObject* caller, EntityActionNotice notice, const QString& text)> notify;
    // Both start fetching from the server without waiting.
    RequiredHook<void(const QString& albumId)> prefetchAlbum;
    RequiredHook<void(const QString& artistId)> prefetchArtist;
    // The confirmation dialog over the caller; true only when confirmed.
    RequiredHook<QCoro::Task<bool>(QObject* caller, ConfirmQuestion question)> confirm;
    // The quality step and the queueing, with their own notices.
    RequiredHook<QCoro::Task<void>(QObject* caller, QString songId, std::optional<QString> albumId)> downloadSong;
    RequiredHook<QCoro::Task<void>(QObject* caller, QString albumId)> downloadAlbum;
    RequiredHook<QCoro::Task<void>(QStringList songIds)> removeDownloads;
    // A song's like, shared with the playing song's controls.
    SongLikeService* songLikes = nullptr;
    // The playback handler's copy of the like; does nothing without a handler.
    RequiredHook<QCoro::Task<void>(QString songId, bool liked)> tellPlaybackLike;
};

// Runs the entry chosen in a song, album or artist menu, after the menu has
// closed, for the caller that opened it. Nothing runs when the caller has
// gone, and no follow-up after a wait touches a caller that went meanwhile.
// The task forms are what the run forms start through the launcher.
class EntityMenuActions : public QObject {
    Q_OBJECT

public:
    explicit EntityMenuActions(EntityMenuServices services, QObject* parent = nullptr);

    QCoro::Task<void> songAction(QPointer<QObject> caller, SongsTableData song, SongContextAction action);
    // A star of the rating control: the current rating's star clears it.
    QCoro::Task<void> rateSong(QPointer<QObject> caller, SongsTableData song, std::optional<int> current, int tapped);
    // The rating row itself: explains itself for an unavailable song.
    void ratingRowTapped(QPointer<QObject> caller, const SongsTableData& song);
    // `album` is none while it loads; `liked` is what the menu showed. The
    // sheet tells a failed "Add to Queue"; the popup lets it pass on.
    QCoro::Task<void> albumAction(QPointer<QObject> caller, QString albumId, std::optional<AlbumsTableData> album,
                                  QList<SongsTableData> songs, bool liked, AlbumContextAction action,
                                  EntityMenuForm form = EntityMenuForm::sheet);
    QCoro::Task<void> artistAction(QPointer<QObject> caller, QString artistId, std::optional<QString> name,
                                   bool liked, ArtistContextAction action);

    void runSong(QObject* caller, SongsTableData song, SongContextAction action);
    void runRating(QObject* caller, SongsTableData song, std::optional<int> current, int tapped);
    void runAlbum(QObject* caller, QString albumId, std::optional<AlbumsTableData> album, QList<SongsTableData> songs,
                  bool liked, AlbumContextAction action, EntityMenuForm form = EntityMenuForm::sheet);
    void runArtist(QObject* caller, QString artistId, std::optional<QString> name, bool liked,
                   ArtistContextAction action);

    // The song's like flipped; false when nothing changed (a song from
    // outside the catalogue). The playback handler's copy follows before it
    // ends; the feedback service hears of it without being waited for.
    QCoro::Task<bool> toggleSongStar(QString songId);
    // The quality step, then the queueing with its own notice; nothing for a
    // caller that has gone.
    QCoro::Task<void> downloadSong(QPointer<QObject> caller, QString songId, std::optional<QString> albumId);
    // confirmRemoveSongDownload: asks over the caller; deletes only when
    // confirmed and the caller is still there.
    QCoro::Task<void> confirmRemoveSongDownload(QPointer<QObject> caller, QString songId);

private:
    void notify(QObject* caller, EntityActionNotice notice, const QString& text = {}) const;
    QCoro::Task<void> addSongsToQueue(QPointer<QObject> caller, QList<SongsTableData> songs, bool single,
                                      bool next);
    QCoro::Task<void> removeDownloadsAfterConfirm(QPointer<QObject> caller, QStringList songIds);
    QCoro::Task<void> setArtistLiked(QPointer<QObject> caller, QString artistId, bool starred);

    EntityMenuServices services_;
};

// A song that only explains itself for like, rating and download: from
// outside the catalogue, or deleted on the server.
bool songIsUnavailable(const SongsTableData& song);

} // namespace tarlo
