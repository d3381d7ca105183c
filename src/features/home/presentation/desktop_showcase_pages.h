#pragma once

#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/home/domain/home_showcase_items.h"
#include "features/library/presentation/list_body_state.h"
#include "features/home/presentation/home_showcase_slide.h"
#include "features/home/presentation/list_scroll_offsets.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/library/presentation/ranked_track_rows_model.h"
#include "features/library/presentation/song_row_values.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/library_cells.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class AppLocalizations;
class LibrarySyncController;
class QueueController;

// The narrow pager's hero cards. An album's third caption line: the year
// (above 0) and the song count (above 0) joined by " • "; empty for neither.
QString showcaseHeroDetails(const AppLocalizations& texts, const HomeRandomShowcaseAlbum& album);
// A playlist card's status word: "Loading playlist..." while a weekly
// playlist is not fetched or loads, "Matching" until its matching is
// complete, then "Ready"; "Popular on Deezer" for the chart; empty else.
QString showcaseHeroStatus(const HomeRandomShowcaseItem& item);

// The album's songs, else the one song of that id, in the showcase's order
// (compareDesktopRandomSongs).
QList<SongsTableData> desktopRandomSongs(const std::optional<QList<SongsTableData>>& albumSongs,
                                         const std::optional<SongsTableData>& song);

// A wide page: its height, the card's width and the gap to the list.
struct DesktopShowcasePageGeometry {
    double height = 330;
    double visualWidth = 0;
    double gap = 8;
    bool operator==(const DesktopShowcasePageGeometry&) const = default;
};
// An unbounded (infinite or not a number) height counts as 330.
DesktopShowcasePageGeometry desktopShowcasePageGeometry(double maxWidth, double maxHeight, bool flatSurfaces);
// The song list's height: whole 56 px rows 4 px apart at the top with flat
// surfaces and a finite height; none (fill the space) otherwise.
std::optional<double> desktopRandomSongListHeight(int songCount, double available, bool flatSurfaces);

// One page of the wide showcase: an album's song list with Play and
// Shuffle, a weekly playlist's recommendations or the chart's rows, and the
// card on the left. It follows its item by key while the showcase changes,
// and the album's cells while it lives.
class DesktopShowcasePageModel : public QObject {
    Q_OBJECT
    // none while there is nothing to show.
    Q_PROPERTY(tarlo::home_showcase_enums::HomeShowcaseKind kind READ kind NOTIFY itemChanged)
    Q_PROPERTY(QString itemKey READ itemKey CONSTANT)
    Q_PROPERTY(QString itemId READ itemId NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY itemChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY itemChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY itemChanged)
    Q_PROPERTY(QString coverArt READ coverArt NOTIFY itemChanged)
    Q_PROPERTY(qint64 coverArtRevision READ coverArtRevision NOTIFY itemChanged)
    Q_PROPERTY(QStringList coverArtIds READ coverArtIds NOTIFY itemChanged)
    Q_PROPERTY(bool isExternal READ isExternal NOTIFY itemChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY itemChanged)
    Q_PROPERTY(QString heroTag READ heroTag NOTIFY itemChanged)
    // The list's key: a new album scrolls a new list to the top.
    Q_PROPERTY(QString listKey READ listKey NOTIFY itemChanged)
    // Album songs: loading, empty or list.
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState songsState READ songsState NOTIFY songsChanged)
    // The album's songs in their order.
    Q_PROPERTY(QList<tarlo::SongRow> songs READ songs NOTIFY songsChanged)
    // The chart's rows: empty or list; the rows keyed by rank (a weekly
    // slide's are weeklySongs).
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState rowsState READ rowsState NOTIFY itemChanged)
    Q_PROPERTY(QObject* chartRows READ chartRowsObject CONSTANT)
    // A weekly slide: its recommendation tiles, and its own picture when it
    // may be loaded (else empty: the mosaic).
    Q_PROPERTY(QObject* weeklySongs READ weeklySongs CONSTANT)
    Q_PROPERTY(bool hasPlaylist READ hasPlaylist NOTIFY itemChanged)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY itemChanged)

public:
    struct Deps {
        LibraryCells& library;
        LibrarySyncController& librarySync;
        QueueController& queue;
        CollectionPlaybackDeps playback;
        // True once the cells are disposed (the app is closing).
        RequiredHook<bool()> disposed;
        ListenBrainzSongListModel::Deps weeklySongs;
    };
    struct Hooks {
        RequiredHook<void(const QString& albumId, const QString& heroTag)> openAlbum;
        RequiredHook<void(const QString& location)> go;
        RequiredHook<void(const QString& sourcePatch)> openWeekly;
        RequiredHook<void(const QString& query)> openSearch;
        // The shown item of a key, none when it left the showcase.
        RequiredHook<std::optional<HomeRandomShowcaseItem>(const QString& key)> itemOf;
        // Where the lists were left, kept across pages.
        std::shared_ptr<ListScrollOffsets> scrollOffsets;
    };

    DesktopShowcasePageModel(Deps deps, Hooks hooks, QString key, QObject* parent = nullptr);
    ~DesktopShowcasePageModel() override;

    HomeShowcaseKind kind() const;
    QString itemKey() const { return key_; }
    QString itemId() const;
    QString title() const;
    QString artist() const;
    QString subtitle() const;
    QString reason() const;
    QString coverArt() const;
    qint64 coverArtRevision() const;
    QStringList coverArtIds() const;
    bool isExternal() const;
    bool loading() const;
    QString heroTag() const;
    QString listKey() const;
    ListBodyState songsState() const;
    QList<SongRow> songs() const { return songRows_; }
    ListBodyState rowsState() const;
    RankedTrackRowsModel& chartRows() { return chartRows_; }
    QObject* chartRowsObject() { return &chartRows_; }
    QObject* weeklySongs() const;
    bool hasPlaylist() const;
    QString imageUrl() const;

    // The showcase changed: the item of this key is read again.
    void refreshItem();

    // Play (false) or Shuffle (true) of the album's songs, through the queue.
    Q_INVOKABLE void queueAll(bool shuffle);
    // An album song row, or a chart row with a song.
    Q_INVOKABLE void playSong(int index);
    // A chart row without a song: the search for "title artist".
    Q_INVOKABLE void searchRow(int index);
    // The card's tap.
    Q_INVOKABLE void openCard();
    // The empty list's "Open Album": no hero tag.
    Q_INVOKABLE void openAlbumPage();
    // Where a list of the showcase was left, by its storage key: a page
    // made again opens its list there.
    Q_INVOKABLE double savedOffset(const QString& storageKey) const;
    Q_INVOKABLE void saveOffset(const QString& storageKey, double offset);
    // desktopRandomSongListHeight for QML: -1 to fill the space.
    Q_INVOKABLE double songListHeight(int songCount, double available, bool flatSurfaces) const
    {
        return desktopRandomSongListHeight(songCount, available, flatSurfaces).value_or(-1.0);
    }

    const QList<SongsTableData>& orderedSongs() const { return ordered_; }

signals:
    void itemChanged();
    void songsChanged();

private:
    void watchAlbum();
    void rebuildSongs();

    Deps deps_;
    Hooks hooks_;
    QString key_;
    std::optional<HomeRandomShowcaseItem> item_;
    QList<SongRow> songRows_;
    QList<SongsTableData> ordered_;
    QString watchedId_;
    std::shared_ptr<LibraryCells::AlbumCell> albumCell_;
    std::shared_ptr<LibraryCells::SongCell> songCell_;
    std::vector<QMetaObject::Connection> cellConnections_;
    RankedTrackRowsModel chartRows_;
    // A child: made with the page, fed on every new weekly item.
    ListenBrainzSongListModel* weeklySongs_ = nullptr;
};

} // namespace tarlo
