#pragma once

#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/playlists/presentation/playlist_entries_model.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The entries of a playlist row's menu and sheet; the view hands the
// chosen one back, and the entry's objectName ends in its name.
namespace playlist_song_menu_enums {
Q_NAMESPACE
enum class PlaylistSongAction {
    playNow,
    addToQueue,
    playNext,
    openArtist,
    openAlbum,
    addToPlaylist,
    download,
    deleteDownload,
    removeFromPlaylist
};
Q_ENUM_NS(PlaylistSongAction)
} // namespace playlist_song_menu_enums
using playlist_song_menu_enums::PlaylistSongAction;

namespace playlist_detail_enums {
Q_NAMESPACE
// The playlist page as a whole: its row being read, a failure, gone, shown.
enum class PlaylistPageView { loading, failed, notFound, list };
Q_ENUM_NS(PlaylistPageView)
// Over an empty list: a filter hides every entry, nothing downloaded, no songs.
enum class PlaylistEmptyKind { noResults, noDownloads, noTracks };
Q_ENUM_NS(PlaylistEmptyKind)
} // namespace playlist_detail_enums
using playlist_detail_enums::PlaylistEmptyKind;
using playlist_detail_enums::PlaylistPageView;

class PlaylistDetailModel;
class StateCell;

// What the playlist page takes from the rest of the app.
struct PlaylistDetailHooks {
    // Replaces the queue with these songs and plays from the first;
    // `originalOrder` for a shuffled copy.
    RequiredHook<void(QList<SongsTableData> songs, std::optional<QStringList> originalOrder)> play;
    // The app-wide downloaded-only switch and the downloaded song ids (none
    // while they load), re-read when one of `downloadWatched` changes.
    RequiredHook<bool()> downloadedOnly;
    RequiredHook<std::optional<QSet<QString>>()> downloadedIds;
    QList<StateCell*> downloadWatched;

    // A tap on a row: the collection from the tapped song, or that song
    // alone, as the album-queue setting says.
    RequiredHook<void(QList<SongsTableData> collection, int tappedIndex)> tapPlay;
    // Download: the quality step, then these songs queued for the playlist.
    RequiredHook<void(const QString& playlistId, const QStringList& songIds)> downloadVisible;
    // The typed keys that filter the list are cleared.
    RequiredHook<void()> clearTypeFilter;

    // The song actions of a row's menu: "Play Now" plays the collection
    // from this position, whatever the album-queue setting.
    RequiredHook<void(QList<SongsTableData> collection, int startIndex)> playFrom;
    RequiredHook<void(const QString& songId, bool next)> queueSong;
    RequiredHook<void(const QString& message)> showSuccess;
    RequiredHook<void(const QString& artistId, const std::optional<QString>& name)> openArtist;
    RequiredHook<void(const QString& albumId, const std::optional<QString>& name, const std::optional<QString>& artist)>
        openAlbum;
    RequiredHook<void(const QStringList& songIds)> addToPlaylist;
    RequiredHook<bool(const QString& songId)> isDownloaded;
    RequiredHook<void(const SongsTableData& song)> download;
    RequiredHook<void(const QString& songId)> deleteDownload;
};

// What the playlist page's QML reads: the view to show by name, the header
// (texts, cover or mosaic, action bar), and the visible entries as a keyed
// model.
class PlaylistDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::playlist_detail_enums::PlaylistPageView view READ view NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString ownerLine READ ownerLine NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool reorderable READ reorderable NOTIFY changed)
    Q_PROPERTY(bool playlistEmpty READ playlistEmpty NOTIFY changed)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    // "No Tracks" or "No Downloaded Content" over an empty list.
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(QString coverArt READ coverArt NOTIFY changed)
    // A device playlist's song covers; true with mosaic when it draws one.
    Q_PROPERTY(bool showsMosaic READ showsMosaic NOTIFY changed)
    Q_PROPERTY(QStringList mosaic READ mosaic NOTIFY changed)
    Q_PROPERTY(tarlo::PlaylistEntriesModel* entries READ entriesObject CONSTANT)
    Q_PROPERTY(tarlo::playlist_detail_enums::PlaylistEmptyKind emptyKind READ emptyKind NOTIFY changed)
    Q_PROPERTY(QString filterQuery READ filterQuery NOTIFY changed)
    // The typed keys that filter the list (badge and overlay); may be null.
    Q_PROPERTY(QObject* typeFilter READ typeFilter CONSTANT)
    // The list layout without songs yet: the outline of rows shows.
    Q_PROPERTY(bool listLoading READ listLoading NOTIFY changed)
    // The pull-to-refresh of the list; set by whoever builds the page.
    Q_PROPERTY(QObject* refreshState READ refreshState CONSTANT)
    // Goes up with every change: what reads the page's other state again.
    Q_PROPERTY(int changedCount READ changedCount NOTIFY changed)
public:
    PlaylistDetailViewModel(std::unique_ptr<PlaylistDetailModel> model, PlaylistDetailHooks hooks,
                            QObject* parent = nullptr);
    ~PlaylistDetailViewModel() override;

    PlaylistPageView view() const;
    bool listLoading() const;
    QObject* refreshState() const { return refreshState_; }
    void setRefreshState(QObject* state) { refreshState_ = state; }
    // Pull-to-refresh: the server refresh of this playlist, waited for.
    QCoro::Task<void> refresh();
    QString name() const;
    QString ownerLine() const;
    bool editable() const;
    bool reorderable() const;
    bool playlistEmpty() const;
    bool downloadedOnly() const;
    bool canPlay() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString coverArt() const;
    bool showsMosaic() const;
    QStringList mosaic() const;
    PlaylistEntriesModel& entries() { return entries_; }
    PlaylistEntriesModel* entriesObject() { return &entries_; }
    PlaylistEmptyKind emptyKind() const;
    QString filterQuery() const;
    QObject* typeFilter() const { return typeFilter_; }
    int changedCount() const { return changedCount_; }
    void setTypeFilter(QObject* filter) { typeFilter_ = filter; }

    Q_INVOKABLE void setFilter(const QString& filter);
    Q_INVOKABLE void removeEntry(int playlistIndex);
    // A drag ended: the entry at `from` of the whole list goes to `to`.
    Q_INVOKABLE void moveEntry(int from, int to);
    Q_INVOKABLE void play();
    Q_INVOKABLE void shuffle();
    Q_INVOKABLE void retry();
    // The visible songs queued for download, after the quality step.
    Q_INVOKABLE void download();
    // Empties the filter and the typed keys.
    Q_INVOKABLE void clearFilter();
    // A tap on the visible row: plays its collection from it (all entries,
    // or the visible ones while a filter or downloaded-only narrows them).
    Q_INVOKABLE void playFromEntry(int visibleIndex);
    // "Play Now" of a row's menu: the visible songs from this entry of the
    // whole list; nothing when a filter has hidden it meanwhile.
    Q_INVOKABLE void playVisibleFrom(int playlistIndex);
    // The row's anchored menu: [{text, value, name, icon, objectName, destructive}]
    // with {divider: true} lines; value is a PlaylistSongAction, name its word.
    Q_INVOKABLE QVariantList songMenuEntries(int visibleIndex) const;
    Q_INVOKABLE void chooseSongMenuEntry(int visibleIndex, tarlo::playlist_song_menu_enums::PlaylistSongAction action);
    // The same for the entry that had this key when its menu or sheet
    // opened; nothing when that entry is no longer shown.
    Q_INVOKABLE void chooseSongEntry(const QString& entryKey, tarlo::playlist_song_menu_enums::PlaylistSongAction action);
    Q_INVOKABLE QString entryKeyAt(int visibleIndex) const;

signals:
    void changed();
    void movedTo(const QString& serverPlaylistId);

private:
    void refreshDownloads();
    void rebuild();
    // Runs `act` with the shown entries, at once; while only the first
    // entries are known, with the whole list once it is in.
    void withWholeList(std::function<void(const QList<PlaylistEntry>& shown)> act, const QString& what);
    // A tap on the entry with this key among the shown ones.
    void playFromKey(const QString& key, const QList<PlaylistEntry>& shown);

    std::unique_ptr<PlaylistDetailModel> model_;
    PlaylistDetailHooks hooks_;
    PlaylistEntriesModel entries_;
    QObject* typeFilter_ = nullptr;
    QObject* refreshState_ = nullptr;
    int changedCount_ = 0;
    // The model's visible revision the entries were last set from.
    std::optional<int> shownRevision_;
};

} // namespace tarlo
