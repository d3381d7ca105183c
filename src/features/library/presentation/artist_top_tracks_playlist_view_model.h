#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/artist_virtual_playlist_artwork.h"
#include "features/library/presentation/ranked_track_rows_model.h"
#include "providers/artist_catalogue_cells.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

namespace artist_top_tracks_playlist_enums {
Q_NAMESPACE
// The "This Is" page's body: the artist being read or failed or gone, then
// its top tracks being fetched or failed, none, shown.
enum class TopTracksPlaylistBody { loading, error, notFound, tracksLoading, tracksError, empty, list };
Q_ENUM_NS(TopTracksPlaylistBody)
} // namespace artist_top_tracks_playlist_enums
using artist_top_tracks_playlist_enums::TopTracksPlaylistBody;

class IntegrationCells;
class QueueController;
class TarloDatabase;

// The ranked page's desktop header for the window's height: a short window
// (lower than 760) takes a 140 artwork and less padding, a tall one (960 and
// more) 260, any other 200.
struct RankedHeaderMetrics {
    Q_GADGET
    Q_PROPERTY(double artwork MEMBER artwork CONSTANT FINAL)
    Q_PROPERTY(double gap MEMBER gap CONSTANT FINAL)
    Q_PROPERTY(double paddingTop MEMBER paddingTop CONSTANT FINAL)
    Q_PROPERTY(double paddingBottom MEMBER paddingBottom CONSTANT FINAL)

public:
    double artwork = 200;
    double gap = 28;
    double paddingTop = 24;
    double paddingBottom = 20;
    bool operator==(const RankedHeaderMetrics&) const = default;
};
RankedHeaderMetrics rankedHeaderMetrics(double windowHeight);
// The ids of the ranked list's playable songs, in rank order.
QStringList rankedPlayableSongIds(const QList<ResolvedArtistTopTrack>& tracks);
// The page's Play and Shuffle: replaces the queue with the songs from an
// index (shuffled: with the unshuffled order).
void playRankedSongs(QueueController& queue, QList<Song> songs, int index, std::optional<QStringList> originalOrder);

// The artist's "This Is" page: every top track ranked, matched or not,
// played within its matched rows.
class ArtistTopTracksPlaylistViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(tarlo::artist_top_tracks_playlist_enums::TopTracksPlaylistBody bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Keyed by row: a new resolution changes rows, not the whole list.
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(QStringList coverArtIds READ coverArtIds NOTIFY changed)
    Q_PROPERTY(QString fallbackImage READ fallbackImage NOTIFY changed)
    // The header's artwork: the cover, a slideshow, the artist's photo or
    // the placeholder.
    Q_PROPERTY(QObject* artwork READ artworkObject CONSTANT)

public:
    struct Deps {
        TarloDatabase& database;
        LibraryCells& library;
        IntegrationCells& integrations;
        ValueCell<QSet<QString>>& serverHosts;
        // The shared catalogue, made when first read; `Inputs::catalogue` stands in for it.
        RequiredHook<ArtistCatalogueCells&()> artistCatalogue;
    };
    struct Inputs {
        QPointer<ArtistCatalogueCells> catalogue;
        RequiredHook<void(QString query)> openSearch;
        // Plays the matched songs from an index (shuffled: with the
        // unshuffled order): playRankedSongs.
        RequiredHook<void(QList<Song> songs, int index, std::optional<QStringList> originalOrder)> playSongs;
        // Plays the matched songs from a tapped one by the collection rule.
        RequiredHook<void(QList<Song> songs, int index)> playTapped;
        // The slideshow's timer; the system's when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
        // The quality step, each song queued, and the notice of how many.
        RequiredHook<QCoro::Task<void>(QStringList songIds)> downloadSongs;
    };

    ArtistTopTracksPlaylistViewModel(Deps deps, QString artistId, Inputs inputs, QObject* parent = nullptr);
    ~ArtistTopTracksPlaylistViewModel() override;

    // "This Is <name>" once the row is known, else "Playlist".
    QString barTitle() const;
    TopTracksPlaylistBody bodyState() const;
    QString title() const;
    QString subtitle() const;
    QList<ResolvedArtistTopTrack> tracks() const;
    QList<RankedTrackRow> rows() const;
    QObject* rowsObject() { return &rowsModel_; }
    bool canPlay() const;
    QStringList coverArtIds() const;
    QString fallbackImage() const;

    Q_INVOKABLE void play(bool shuffle);
    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void searchRow(int row);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void retryTracks();
    // Download: every matched song, in rank order.
    Q_INVOKABLE void download();
    // A matched row's menu: its song is stored first when the library lacks
    // it, then rowMenuReady asks for the menu. When it cannot be stored,
    // rowMenuFromFields hands over a row built from the song itself.
    Q_INVOKABLE void openRowMenu(int row, const QVariant& anchor);
    Q_INVOKABLE tarlo::RankedHeaderMetrics headerMetrics(double windowHeight) const
    {
        return rankedHeaderMetrics(windowHeight);
    }
    QCoro::Task<void> prepareRowMenu(int row, QVariant anchor);
    ArtistVirtualPlaylistArtwork& artwork() { return *artwork_; }
    QObject* artworkObject() { return artwork_.get(); }

signals:
    void changed();
    void rowMenuReady(const QString& songId, const QVariant& anchor);
    // `row` holds a SongsTableData.
    void rowMenuFromFields(const QVariant& row, const QVariant& anchor);

private:
    std::optional<ArtistsTableData> row() const;
    void followKey();
    void playSongs(QList<Song> songs, int index, std::optional<QStringList> originalOrder);

    Deps deps_;
    QString artistId_;
    Inputs inputs_;
    std::shared_ptr<LibraryCells::ArtistCell> artistCell_;
    std::shared_ptr<AsyncCell<std::optional<ArtistInfo>>> infoCell_;
    std::optional<ArtistDetailScreenKey> key_;
    std::shared_ptr<ArtistCatalogueCells::PlaylistCell> playlist_;
    std::unique_ptr<ArtistVirtualPlaylistArtwork> artwork_;
    RankedTrackRowsModel rowsModel_;
    void syncArtwork();
};

} // namespace tarlo
