#pragma once

#include "common/required_hook.h"
#include "common/completer.h"
#include "features/downloads/domain/song_download_state.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/presentation/album_detail_content.h"
#include "features/library/presentation/detail_load_states.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/player/presentation/collection_playback.h"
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
#include <random>
#include <vector>

namespace tarlo {

// The entries of an album's overflow sheet; the sheet hands the chosen one
// back, and each tile's objectName ends in its name.
namespace album_sheet_enums {
Q_NAMESPACE
enum class AlbumSheetEntry { showAlbumArt, openArtist, like, rating, addToPlaylist, download, deleteDownload };
Q_ENUM_NS(AlbumSheetEntry)
} // namespace album_sheet_enums
using album_sheet_enums::AlbumSheetEntry;

// One tile of the album's overflow sheet; `key` is its entry's name.
struct AlbumSheetItem {
    Q_GADGET
    Q_PROPERTY(tarlo::album_sheet_enums::AlbumSheetEntry entry MEMBER entry CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool dividerBefore MEMBER dividerBefore CONSTANT FINAL)
    Q_PROPERTY(bool destructive MEMBER destructive CONSTANT FINAL)

public:
    AlbumSheetEntry entry = AlbumSheetEntry::showAlbumArt;
    QString key;
    QString label;
    QString icon;
    QString subtitle;
    bool dividerBefore = false;
    bool destructive = false;
    bool operator==(const AlbumSheetItem&) const = default;
};

// One artist of the album's credit, a link to the artist's page.
struct AlbumArtistLink {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)

public:
    QString id;
    QString name;
    bool operator==(const AlbumArtistLink&) const = default;
};

class AppLocalizations;
class DownloadCells;
class TarloDatabase;
class ReachabilityTimerSource;
class ScheduledTimer;

// The album page's track list: disc headers and song rows, keyed so that a
// new filter moves rows instead of resetting the list.
class AlbumTrackListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        DiscRole,
        FirstHeaderRole,
        SongIdRole,
        TitleRole,
        ArtistNameRole,
        TrackRole,
        DurationRole,
        LikedRole,
        ExternalRole,
        VisibleIndexRole,
        DiscLabelRole,
    };
    struct Row {
        AlbumRenderItem item;
        SongsTableData song;
        bool operator==(const Row&) const = default;
    };

    explicit AlbumTrackListModel(const AppLocalizations& texts, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return rows_; }

private:
    const AppLocalizations& texts_;
    QList<Row> rows_;
};

// The album detail page's state: it asks library sync for the album and
// follows the answer by generation, filters and lists the tracks, and runs
// the album's actions. QML lays it out; every decision is made here.
class AlbumDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString albumId READ albumId CONSTANT)
    Q_PROPERTY(tarlo::album_detail_enums::AlbumViewState viewState READ viewState NOTIFY changed)
    Q_PROPERTY(QString phase READ phaseText NOTIFY changed)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    Q_PROPERTY(bool isRemote READ isRemote NOTIFY changed)
    Q_PROPERTY(QString entityName READ entityName NOTIFY changed)
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY changed)
    Q_PROPERTY(QString searchActionLabel READ searchActionLabel NOTIFY changed)
    Q_PROPERTY(QString albumName READ albumName NOTIFY changed)
    Q_PROPERTY(QString coverArt READ coverArt NOTIFY changed)
    Q_PROPERTY(qint64 coverArtRevision READ coverArtRevision NOTIFY changed)
    Q_PROPERTY(QString heroTag READ heroTag NOTIFY changed)
    Q_PROPERTY(QList<tarlo::AlbumArtistLink> artistLinks READ artistLinks NOTIFY changed)
    Q_PROPERTY(QString metadataLine READ metadataLine NOTIFY changed)
    Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
    Q_PROPERTY(bool aboutVisible READ aboutVisible NOTIFY changed)
    Q_PROPERTY(QString aboutNotes READ aboutNotes NOTIFY changed)
    Q_PROPERTY(QString lastFmUrl READ lastFmUrl NOTIFY changed)
    Q_PROPERTY(QString musicBrainzUrl READ musicBrainzUrl NOTIFY changed)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(bool likeBusy READ likeBusy NOTIFY changed)
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(bool ratingBusy READ ratingBusy NOTIFY changed)
    Q_PROPERTY(QString ratingLabel READ ratingLabel NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool showLikedOnly READ showLikedOnly WRITE setShowLikedOnly NOTIFY changed)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly WRITE setDownloadedOnly NOTIFY changed)
    Q_PROPERTY(int filterCount READ filterCount NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool offersLibraryActions READ offersLibraryActions NOTIFY changed)
    Q_PROPERTY(tarlo::album_detail_enums::AlbumEmptyKind emptyKind READ emptyKind NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(QString activeQuery READ activeQuery NOTIFY changed)
    Q_PROPERTY(QString typeFilterText READ typeFilterText NOTIFY changed)
    // The page's type-to-filter (TypeToFilter): its overlay and badge.
    Q_PROPERTY(QObject* typeFilter READ typeFilter CONSTANT)
    Q_PROPERTY(QObject* tracks READ tracksObject CONSTANT)
    // The more button and its sheet: off the desktop form only.
    Q_PROPERTY(bool showsMoreButton READ showsMoreButton CONSTANT)
    Q_PROPERTY(QList<tarlo::AlbumSheetItem> overflowEntries READ overflowEntries NOTIFY overflowChanged)
    Q_PROPERTY(int overflowRating READ overflowRating NOTIFY overflowChanged)
    Q_PROPERTY(bool canShowCoverArt READ canShowCoverArt NOTIFY changed)

public:
    struct Deps {
        LibraryCells& library;
        TarloDatabase& database;
        DownloadCells& downloads;
        QueueCells& queue;
        CollectionPlaybackDeps playback;
    };
    // What the page reaches outside the library's cells.
    struct Inputs {
        // The library sync's album hydration and its refresh of a target.
        RequiredHook<QCoro::Task<std::optional<LibrarySyncState>>(QString albumId)> hydrate;
        RequiredHook<QCoro::Task<LibrarySyncState>(LibrarySyncTarget target)> syncTarget;
        // The system's timers when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
        RequiredHook<void(QString message, DetailNoticeLevel level)> notice;
        // The quality step and the queueing with its own notice.
        RequiredHook<QCoro::Task<void>(QString albumId)> downloadAlbum;
        RequiredHook<QCoro::Task<bool>()> confirmRemoveDownload;
        RequiredHook<void(QString query)> openAlbumSearch;
        RequiredHook<void()> confirmHaptic;
        RequiredHook<void(QStringList songIds)> addToPlaylist;
    };

    static constexpr char kLikeFailed[] = "Could not update like status.";
    static constexpr char kRatingFailed[] = "Could not update rating.";
    static constexpr char kRefreshFailed[] = "Could not refresh this album. Check your connection and try again.";
    static constexpr char kFailedTitle[] = "Could Not Load This Album";

    AlbumDetailViewModel(Deps deps, QString albumId, std::optional<QString> name,
                         std::optional<QString> artistName, std::optional<QString> heroTag, bool desktop,
                         Inputs inputs, QObject* parent = nullptr);
    ~AlbumDetailViewModel() override;

    const QString& albumId() const { return albumId_; }
    AlbumViewState viewState() const;
    DetailHydrationPhase phase() const { return hydration_.phase(); }
    QString phaseText() const { return debugText(phase()); }
    int hydrationGeneration() const { return hydration_.generation(); }
    bool hasContent() const;
    bool isRemote() const;
    QString entityName() const;
    QString barTitle() const;
    QString loadingMessage() const;
    QString searchActionLabel() const;
    QString albumName() const;
    QString coverArt() const;
    qint64 coverArtRevision() const;
    QString heroTag() const;
    QList<AlbumArtistLink> artistLinks() const;
    QString metadataLine() const;
    QStringList genres() const;
    bool aboutVisible() const { return about().visible(); }
    QString aboutNotes() const { return about().notes; }
    QString lastFmUrl() const { return about().lastFmUrl; }
    QString musicBrainzUrl() const { return about().musicBrainzUrl; }
    bool liked() const;
    bool likeBusy() const { return likeBusy_; }
    const std::optional<bool>& likedOverride() const { return likedOverride_; }
    int rating() const;
    bool ratingBusy() const { return ratingBusy_; }
    QString ratingLabel() const;
    bool refreshing() const { return refreshing_; }
    bool showLikedOnly() const { return showLikedOnly_; }
    bool downloadedOnly() const { return downloadedOnly_; }
    int filterCount() const { return int(showLikedOnly_) + int(downloadedOnly_); }
    bool canPlay() const { return !visibleSongs_.isEmpty(); }
    // Like and download of the whole album: not for outside-catalogue albums.
    bool offersLibraryActions() const;
    AlbumEmptyKind emptyKind() const { return empty_.kind; }
    QString emptyTitle() const { return empty_.title; }
    QString emptyMessage() const { return empty_.message; }
    QString emptyIcon() const { return empty_.icon; }
    QString activeQuery() const { return activeAlbumQuery(typeFilterText_, searchQuery_); }
    QString typeFilterText() const { return typeFilterText_; }
    QObject* typeFilter() const { return typeFilter_; }
    // Set once when the page is made.
    void setTypeFilter(QObject* filter) { typeFilter_ = filter; }
    AlbumTrackListModel& tracks() { return tracks_; }
    QObject* tracksObject() { return &tracks_; }
    const QList<SongsTableData>& visibleSongs() const { return visibleSongs_; }
    const std::optional<AlbumWithSongs>& album() const { return album_; }

    void setShowLikedOnly(bool on);
    void setDownloadedOnly(bool on);
    Q_INVOKABLE void setTypeFilterText(const QString& text);
    // The committed text of the filter field (after its debounce).
    Q_INVOKABLE void setSearchQuery(const QString& text);
    Q_INVOKABLE void clearFilter();
    Q_INVOKABLE void showAllTracks() { setShowLikedOnly(false); }

    // A tap on the visible track at that position.
    Q_INVOKABLE void playTrack(int visibleIndex);
    // "Play Now" of a song's menu: within the listed tracks, else alone.
    Q_INVOKABLE void playSongById(const QString& songId);
    Q_INVOKABLE void playAll(bool shuffle);
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void rate(int stars);
    Q_INVOKABLE void downloadAlbum();
    Q_INVOKABLE void removeAlbumDownload();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void searchForAlbum();

    // The awaitable forms of the actions, for the page's tests.
    QCoro::Task<void> toggleAlbumLike(bool current);
    QCoro::Task<void> rateAlbum(int stars);
    QCoro::Task<void> refreshAlbum();
    // One hydration run; true when it counts as failed.
    QCoro::Task<bool> trackHydration(QCoro::Task<std::optional<LibrarySyncState>> request);
    // The rating button's star tap: the current value clears.
    Q_INVOKABLE void tapStar(int star);
    void setShuffleSeed(std::uint32_t seed) { random_.seed(seed); }

    bool showsMoreButton() const { return !desktop_; }
    bool canShowCoverArt() const { return !coverArt().trimmed().isEmpty(); }
    // The album's overflow sheet: {entry (an AlbumSheetEntry), key (its name),
    // label, icon, subtitle, dividerBefore, destructive}, live while it is open.
    QList<AlbumSheetItem> overflowEntries() const;
    int overflowRating() const;
    // The sheet follows its like, rating and download tiles while open.
    Q_INVOKABLE void openOverflow();
    Q_INVOKABLE void closeOverflow();
    // Whether choosing the entry closes the sheet first (like and rating
    // keep it open).
    Q_INVOKABLE bool overflowClosesSheet(tarlo::album_sheet_enums::AlbumSheetEntry entry) const;
    Q_INVOKABLE void chooseOverflow(tarlo::album_sheet_enums::AlbumSheetEntry entry);
    Q_INVOKABLE void rateFromOverflow(int rating) { rate(rating); }
    // The artwork viewer, from the header (300) or the sheet (200); nothing
    // without a cover.
    Q_INVOKABLE void showCoverArt(int previewSize);
    // The desktop header's sizes (albumDesktopHeaderMetrics).
    Q_INVOKABLE tarlo::AlbumDesktopHeaderMetrics headerMetrics(double windowWidth, double windowHeight,
                                                               double headerWidth) const;
    // The sheet's like tile: not held back by the header's busy state; it
    // waits for a like write that is still running, then flips what the
    // database holds.
    QCoro::Task<void> toggleLikeFromSheet();

signals:
    void changed();
    void notice(const QString& message, tarlo::DetailNoticeLevel level);
    // A hydration run ended and was the newest (its outcome is the phase).
    void hydrationSettled(int generation);
    void overflowChanged();
    void coverArtViewerRequested(const QString& coverArtId, const QString& heroTag, bool isRemote, int previewSize);
    void openArtistRequested(const QString& artistId, const QString& name);
    // Every filter text was emptied: the typed one goes too.
    void filterCleared();

private:
    void onAlbumChanged();
    void rebuild();
    void showNotice(const QString& message, DetailNoticeLevel level);
    AlbumAbout about() const;
    std::optional<AlbumsTableData> row() const;
    QCoro::Task<void> startupHydration();
    QCoro::Task<DetailHydrationPhase> readHydratedAlbum();
    QCoro::Task<void> downloadAlbumTask();
    QCoro::Task<void> removeDownloadTask();

    Deps deps_;
    const AppLocalizations& texts_;
    QString albumId_;
    std::optional<QString> name_;
    std::optional<QString> artistName_;
    std::optional<QString> heroTag_;
    bool desktop_ = true;
    Inputs inputs_;
    DetailHydration hydration_;
    std::shared_ptr<LibraryCells::AlbumCell> albumCell_;
    std::shared_ptr<LibraryCells::RatingCell> ratingCell_;
    std::shared_ptr<AsyncCell<std::optional<AlbumInfo>>> infoCell_;
    std::optional<AlbumWithSongs> album_;
    bool albumLoading_ = true;
    bool albumFailed_ = false;
    std::optional<bool> likedOverride_;
    bool likeBusy_ = false;
    bool ratingBusy_ = false;
    bool refreshing_ = false;
    bool showLikedOnly_ = false;
    bool downloadedOnly_ = false;
    QString typeFilterText_;
    QObject* typeFilter_ = nullptr;
    QString searchQuery_;
    QList<SongsTableData> visibleSongs_;
    AlbumEmptyState empty_;
    AlbumTrackListModel tracks_;
    std::mt19937 random_{std::random_device{}()};
    // The running like write; done when none runs.
    Completer<> likeWrite_ = Completer<>::completed(Unit{});
    bool overflowOpen_ = false;
    int overflowRatingAtOpen_ = 0;
    std::vector<std::shared_ptr<ValueCell<SongDownloadState>>> overflowDownloads_;
    std::vector<QMetaObject::Connection> overflowConnections_;
    void followOverflowDownloads();
};

} // namespace tarlo
