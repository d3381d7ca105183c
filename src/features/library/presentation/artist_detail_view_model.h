#pragma once

#include "common/required_hook.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/presentation/artist_album_cards_model.h"
#include "features/library/presentation/artist_detail_content.h"
#include "features/library/presentation/detail_load_states.h"
#include "features/library/presentation/artist_virtual_playlist_artwork.h"
#include "providers/artist_catalogue_cells.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppearanceCells;
class AppLocalizations;
class ArtistPlaybackController;
class ArtistPlaybackProgressModel;
class IntegrationCells;
class LibrarySyncCells;
class TarloDatabase;
class ReachabilityTimerSource;
class ScheduledTimer;

namespace artist_detail_enums {
Q_NAMESPACE
// Views read a member through its enumeration: the enumerations share
// member names, so none is offered unscoped too.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
// The artist page as a whole: a library artist's first read, a remote
// artist being fetched, a failure, shown.
enum class ArtistViewState { skeleton, loading, failed, data };
Q_ENUM_NS(ArtistViewState)
// The album sections below the header.
enum class ArtistSectionsState { loading, error, empty, noResults, sections };
Q_ENUM_NS(ArtistSectionsState)
// The top tracks block: hidden, being fetched, shown.
enum class ArtistTopTracksState { hidden, loading, list };
Q_ENUM_NS(ArtistTopTracksState)
} // namespace artist_detail_enums
using artist_detail_enums::ArtistSectionsState;
using artist_detail_enums::ArtistTopTracksState;
using artist_detail_enums::ArtistViewState;

namespace artist_top_track_row_enums {
Q_NAMESPACE
// What a top track row offers: library, its song's row is known (its menu
// and actions); external, an outside song without one; none, nothing yet.
enum class ArtistTopTrackActions { none, library, external };
Q_ENUM_NS(ArtistTopTrackActions)
} // namespace artist_top_track_row_enums
using artist_top_track_row_enums::ArtistTopTrackActions;

// One row of the artist page's top tracks; listeners is empty when unknown.
struct ArtistTopTrackRow {
    Q_GADGET
    Q_PROPERTY(int rank MEMBER rank CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(int duration MEMBER duration CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(QString songId MEMBER songId CONSTANT FINAL)
    Q_PROPERTY(bool isRemote MEMBER isRemote CONSTANT FINAL)
    Q_PROPERTY(tarlo::artist_top_track_row_enums::ArtistTopTrackActions actions MEMBER actions CONSTANT FINAL)
    Q_PROPERTY(QString albumId MEMBER albumId CONSTANT FINAL)
    Q_PROPERTY(QString listeners MEMBER listeners CONSTANT FINAL)

public:
    int rank = 0;
    QString title;
    QString artist;
    QString album;
    int duration = 0;
    QString coverArt;
    QString songId;
    bool isRemote = false;
    ArtistTopTrackActions actions = ArtistTopTrackActions::none;
    QString albumId;
    QString listeners;
    bool operator==(const ArtistTopTrackRow&) const = default;
};

// One album the outside catalogue has and the library lacks; empty for none.
struct MissingAlbumCard {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)

public:
    QString key;
    QString title;
    QString subtitle;
    QString artworkUrl;
    bool operator==(const MissingAlbumCard&) const = default;
};

// One related artist's tile: a library artist (with its id and cover) or
// an outside one (with a photo address the policy lets through, or none).
struct RelatedArtistTile {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString artistId MEMBER artistId CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(QString imageUrl MEMBER imageUrl CONSTANT FINAL)
    Q_PROPERTY(bool isLibrary MEMBER isLibrary CONSTANT FINAL)

public:
    QString name;
    QString artistId;
    QString coverArt;
    QString imageUrl;
    bool isLibrary = false;
    bool operator==(const RelatedArtistTile&) const = default;
};

// The artist detail page's state: it asks library sync for the artist,
// follows the answer by generation, and lists the artist's albums under the
// page's filter. QML lays it out; every decision is made here.
class ArtistDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString artistId READ artistId CONSTANT)
    Q_PROPERTY(tarlo::artist_detail_enums::ArtistViewState viewState READ viewState NOTIFY changed)
    Q_PROPERTY(QString phase READ phaseText NOTIFY changed)
    Q_PROPERTY(bool isRemote READ isRemote NOTIFY changed)
    Q_PROPERTY(QString entityName READ entityName NOTIFY changed)
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY changed)
    Q_PROPERTY(QString searchActionLabel READ searchActionLabel NOTIFY changed)
    Q_PROPERTY(QString artistName READ artistName NOTIFY changed)
    Q_PROPERTY(QString coverArt READ coverArt NOTIFY changed)
    Q_PROPERTY(QString monogram READ monogram NOTIFY changed)
    // The artist card shape setting: "circle", "square" or rounded.
    Q_PROPERTY(QString artistCardShape READ artistCardShape NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString biographyTitle READ biographyTitle NOTIFY changed)
    Q_PROPERTY(QString biography READ biography NOTIFY changed)
    Q_PROPERTY(bool infoLoading READ infoLoading NOTIFY changed)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(bool likeEnabled READ likeEnabled NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(int headerGeneration READ headerGeneration NOTIFY changed)
    Q_PROPERTY(tarlo::artist_detail_enums::ArtistSectionsState sectionsState READ sectionsState NOTIFY changed)
    // The cards of both album sections, updated by keyed diffs.
    Q_PROPERTY(tarlo::ArtistAlbumCardsModel* albumCards READ albumCardsObject CONSTANT)
    Q_PROPERTY(QObject* playbackProgress READ playbackProgressObject CONSTANT)
    Q_PROPERTY(QString activeQuery READ activeQuery NOTIFY changed)
    Q_PROPERTY(QString typeFilterText READ typeFilterText NOTIFY changed)
    // The page's type-to-filter (TypeToFilter): its overlay and badge.
    Q_PROPERTY(QObject* typeFilter READ typeFilter CONSTANT)
    // The body's pull-to-refresh, which runs the page's refresh.
    Q_PROPERTY(QObject* refreshState READ refreshState CONSTANT)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY changed)
    Q_PROPERTY(tarlo::artist_detail_enums::ArtistTopTracksState topTracksState READ topTracksState NOTIFY changed)
    Q_PROPERTY(QList<tarlo::ArtistTopTrackRow> topTrackRows READ topTrackRows NOTIFY changed)
    Q_PROPERTY(QString topTracksToggleLabel READ topTracksToggleLabel NOTIFY changed)
    Q_PROPERTY(bool topTracksExpanded READ topTracksExpanded NOTIFY changed)
    Q_PROPERTY(QString topTracksCaption READ topTracksCaption NOTIFY changed)
    Q_PROPERTY(bool topTracksCaptionLinked READ topTracksCaptionLinked NOTIFY changed)
    Q_PROPERTY(bool topTracksPlaying READ topTracksPlaying NOTIFY changed)
    Q_PROPERTY(bool thisIsVisible READ thisIsVisible NOTIFY changed)
    Q_PROPERTY(QString thisIsTitle READ thisIsTitle NOTIFY changed)
    Q_PROPERTY(QStringList thisIsCoverIds READ thisIsCoverIds NOTIFY changed)
    Q_PROPERTY(QString thisIsFallbackImage READ thisIsFallbackImage NOTIFY changed)
    Q_PROPERTY(QObject* thisIsArtwork READ thisIsArtworkObject CONSTANT)
    Q_PROPERTY(QList<tarlo::MissingAlbumCard> missingAlbums READ missingAlbums NOTIFY changed)
    Q_PROPERTY(QString relatedTitle READ relatedTitle NOTIFY changed)
    Q_PROPERTY(QString relatedSubtitle READ relatedSubtitle NOTIFY changed)
    Q_PROPERTY(QString relatedKey READ relatedKey NOTIFY changed)
    Q_PROPERTY(QList<tarlo::RelatedArtistTile> relatedArtists READ relatedArtists NOTIFY changed)

public:
    struct Deps {
        ArtistPlaybackController& artistPlayback;
        LibraryCells& library;
        ValueCell<QSet<QString>>& serverHosts;
        AppearanceCells& appearance;
        IntegrationCells& integrations;
        LibrarySyncCells& librarySync;
        TarloDatabase& database;
        // The shared catalogue, made when first read; `Inputs::catalogue` stands in for it.
        RequiredHook<ArtistCatalogueCells&()> artistCatalogue;
    };
    struct Inputs {
        // The library sync's artist hydration and refresh.
        RequiredHook<QCoro::Task<std::optional<LibrarySyncState>>(QString artistId)> hydrate;
        RequiredHook<QCoro::Task<LibrarySyncState>(QString artistId)> refresh;
        // The system's timers when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
        RequiredHook<void(QString message, DetailNoticeLevel level)> notice;
        RequiredHook<void(QString query)> openArtistSearch;
        RequiredHook<void(QString albumId, QString heroTag)> openAlbum;
        // The top-track and catalogue cells; the graph's otherwise.
        QPointer<ArtistCatalogueCells> catalogue;
        // Opens the artist's "This Is" page.
        RequiredHook<void(QString artistId)> openTopTracks;
        // Opens an outside album or artist page: (route id, name, artist).
        RequiredHook<void(QString albumId, QString name, QString artistName)> openRemoteAlbum;
        RequiredHook<void(QString artistId, QString nameHint)> openArtist;
        RequiredHook<void(QString query)> openArtistsSearch;
        // Plays a tapped top track (songs, index) by the collection rule.
        RequiredHook<void(QList<Song> songs, int index)> playSongs;
    };

    static constexpr char kLikeFailed[] = "Could not update like status.";
    static constexpr char kRefreshFailed[] = "Could not refresh this artist. Check your connection and try again.";
    static constexpr char kFailedTitle[] = "Could Not Load This Artist";
    static constexpr char kSectionsFailedTitle[] = "Could Not Load Artist Albums";
    static constexpr char kRemoteRefused[] = "Not available for remote artists.";

    ArtistDetailViewModel(Deps deps, QString artistId, std::optional<QString> nameHint, Inputs inputs,
                          QObject* parent = nullptr);
    ~ArtistDetailViewModel() override;

    const QString& artistId() const { return artistId_; }
    ArtistViewState viewState() const;
    DetailHydrationPhase phase() const { return hydration_.phase(); }
    QString phaseText() const { return debugText(phase()); }
    int hydrationGeneration() const { return hydration_.generation(); }
    bool showsDetails() const;
    bool isRemote() const;
    QString entityName() const;
    QString barTitle() const;
    QString loadingMessage() const;
    QString searchActionLabel() const;
    QString artistName() const { return entityName(); }
    QString coverArt() const;
    QString monogram() const { return artistMonogram(entityName()); }
    QString artistCardShape() const;
    std::optional<qint64> albumCount() const;
    QString subtitle() const;
    QString biographyTitle() const;
    QString biography() const;
    bool infoLoading() const;
    bool liked() const;
    bool likeBusy() const { return likeBusy_; }
    bool likeEnabled() const { return !likeBusy_ && !holdImage(); }
    const std::optional<bool>& likedOverride() const { return likedOverride_; }
    bool refreshing() const { return refreshing_; }
    int headerGeneration() const { return headerGeneration_; }
    bool confirmedEmpty() const { return confirmedEmpty_; }
    int hydratedAlbumCount() const { return hydratedAlbumCount_; }
    ArtistSectionsState sectionsState() const;
    const ArtistSectionsView& sectionsView() const { return view_; }
    QVariantList ownAlbums() const;
    QVariantList featuredAlbums() const;
    ArtistAlbumCardsModel& albumCards() { return albumCards_; }
    ArtistAlbumCardsModel* albumCardsObject() { return &albumCards_; }
    QObject* playbackProgressObject();
    QString activeQuery() const;
    QString typeFilterText() const { return typeFilterText_; }
    QObject* typeFilter() const { return typeFilter_; }
    // Set once by the wiring, before the view reads it.
    void setTypeFilter(QObject* filter) { typeFilter_ = filter; }
    QObject* refreshState() const { return refreshState_; }
    void setRefreshState(QObject* state) { refreshState_ = state; }
    bool hasContent() const { return row() && showsDetails(); }

    // The header's photo candidates that may be loaded, and the one shown.
    QStringList imageCandidates() const;
    std::optional<QString> photoUrl() const;
    // The shown photo failed to load: the next candidate, then the monogram.
    void photoFailed(const QString& url);

    Q_INVOKABLE void setTypeFilterText(const QString& text);
    Q_INVOKABLE void setSearchQuery(const QString& text);
    Q_INVOKABLE void clearFilter();
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void retrySections();
    Q_INVOKABLE void searchForArtist();
    Q_INVOKABLE void openAlbum(const QString& albumId, const QString& heroTag);
    // Play or Shuffle of the action bar: the whole artist, album by album.
    Q_INVOKABLE void play(bool shuffle);
    Q_INVOKABLE void photoFailedAt(const QString& url) { photoFailed(url); }
    // artistPhotoHeaderMetrics for the shown artist.
    Q_INVOKABLE tarlo::ArtistPhotoHeaderMetrics photoHeaderMetrics(double windowHeight, double width, double subtitleLine,
                                                                   double textScale) const;
    // The skeleton's header: as high as a header of that width with no text over it.
    Q_INVOKABLE double skeletonHeaderHeight(double windowHeight, double width) const;

    // Top tracks, the "This Is" card, missing albums and related artists.
    std::optional<ArtistDetailScreenKey> screenKey() const { return key_; }
    QString photoSource() const { return photoUrl().value_or(QString()); }
    bool topTracksAllowed() const;
    ArtistTopTracksState topTracksState() const;
    QList<ResolvedArtistTopTrack> visibleTopTracks() const;
    QList<ResolvedArtistTopTrack> shownTopTracks() const;
    QList<ArtistTopTrackRow> topTrackRows() const;
    QString topTracksToggleLabel() const;
    QString topTracksCaption() const;
    bool topTracksCaptionLinked() const;
    bool topTracksPlaying() const { return topTracksPlaying_; }
    bool topTracksExpanded() const { return topTracksExpanded_; }
    bool thisIsVisible() const;
    QString thisIsTitle() const;
    QStringList thisIsCoverIds() const;
    QString thisIsFallbackImage() const;
    // The card's artwork: its cover, or a slideshow of up to six.
    ArtistVirtualPlaylistArtwork& thisIsArtwork() { return *thisIsArtwork_; }
    QObject* thisIsArtworkObject();
    QList<DeezerAlbum> missingAlbumList() const;
    QList<MissingAlbumCard> missingAlbums() const;
    // One card of the missing albums' shelf; empty out of range.
    Q_INVOKABLE tarlo::MissingAlbumCard missingAlbumAt(int index) const;
    std::optional<RelatedArtistsSource> relatedSource() const { return relatedSource_; }
    QList<SimilarArtistEntry> relatedEntries() const;
    QString relatedTitle() const;
    QString relatedSubtitle() const;
    QString relatedKey() const;
    QList<RelatedArtistTile> relatedArtists() const;
    std::optional<qint64> fanCount() const;

    Q_INVOKABLE void toggleTopTracks();
    Q_INVOKABLE void playTopTrack(int shownIndex);
    Q_INVOKABLE void openTopTracksSource();
    Q_INVOKABLE void openThisIs();
    Q_INVOKABLE void openMissingAlbum(int index);
    Q_INVOKABLE void openRelatedArtist(int index);
    // The related artists stop waiting for the catalogue's list.
    void endCatalogueWait();

    QCoro::Task<void> toggleArtistLike(bool current);
    QCoro::Task<void> refreshArtist();
    // One hydration run; true when it counts as failed.
    QCoro::Task<bool> trackHydration(QCoro::Task<std::optional<LibrarySyncState>> request);

signals:
    void changed();
    void notice(const QString& message, tarlo::DetailNoticeLevel level);
    void hydrationSettled(int generation);
    // The filter was cleared from the page: the typed text goes too.
    void filterCleared();

private:
    void rebuild();
    bool holdImage() const;
    void showNotice(const QString& message, DetailNoticeLevel level);
    std::optional<ArtistsTableData> row() const;
    QCoro::Task<void> startupHydration();
    struct HydrationRead;
    QCoro::Task<DetailHydrationPhase> readHydratedArtist(std::optional<LibrarySyncState> answer,
                                                         std::shared_ptr<HydrationRead> found);
    ArtistCatalogueCells& catalogue() const;
    void followKey();
    void chooseRelated();

    Deps deps_;
    const AppLocalizations& texts_;
    QString artistId_;
    std::optional<QString> nameHint_;
    Inputs inputs_;
    DetailHydration hydration_;
    std::shared_ptr<LibraryCells::ArtistCell> artistCell_;
    std::shared_ptr<LibraryCells::SectionsCell> sectionsCell_;
    std::shared_ptr<AsyncCell<std::optional<ArtistInfo>>> infoCell_;
    std::optional<bool> likedOverride_;
    bool likeBusy_ = false;
    bool refreshing_ = false;
    bool confirmedEmpty_ = false;
    int hydratedAlbumCount_ = 0;
    int headerGeneration_ = 0;
    QSet<QString> failedPhotos_;
    QString typeFilterText_;
    QObject* typeFilter_ = nullptr;
    QObject* refreshState_ = nullptr;
    QString searchQuery_;
    ArtistSectionsView view_;
    ArtistAlbumCardsModel albumCards_;
    ArtistPlaybackProgressModel* playbackProgress_ = nullptr;
    std::optional<ArtistDetailScreenKey> key_;
    std::shared_ptr<ArtistCatalogueCells::TopTracksCell> topTracks_;
    std::shared_ptr<ArtistCatalogueCells::DeezerDetailsCell> deezerDetails_;
    std::shared_ptr<ArtistCatalogueCells::FansCell> fans_;
    std::shared_ptr<ArtistCatalogueCells::DeezerAlbumsCell> deezerAlbums_;
    std::unique_ptr<ScheduledTimer> catalogueWait_;
    bool catalogueWaitOver_ = false;
    std::optional<RelatedArtistsSource> relatedSource_;
    bool topTracksExpanded_ = false;
    bool topTracksPlaying_ = false;
    std::unique_ptr<ArtistVirtualPlaylistArtwork> thisIsArtwork_;
    // The library rows of the top tracks' songs: their menus and desktop
    // actions wait for them.
    QHash<QString, std::shared_ptr<LibraryCells::SongCell>> topTrackRows_;
    void followTopTrackRows();
    std::optional<SongsTableData> topTrackLibraryRow(const QString& songId) const;
};

} // namespace tarlo
