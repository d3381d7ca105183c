#pragma once

#include "api/models/browse_models.h"
#include "common/artist_ref.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

class AppLocalizations;
struct AlbumWithSongs;

namespace album_detail_enums {
Q_NAMESPACE
// The album page as a whole: a library album's first read, a remote album
// being fetched, a failure, shown.
enum class AlbumViewState { shimmer, loading, failed, data };
Q_ENUM_NS(AlbumViewState)
// Why the track list is empty.
enum class AlbumEmptyKind { none, noResults, noDownloaded, noLiked, noTracks };
Q_ENUM_NS(AlbumEmptyKind)
// What one entry of the track list is.
enum class AlbumRenderKind { disc, song };
Q_ENUM_NS(AlbumRenderKind)
} // namespace album_detail_enums
using album_detail_enums::AlbumEmptyKind;
using album_detail_enums::AlbumRenderKind;
using album_detail_enums::AlbumViewState;

// A row of the album's outside catalogue copy, or an id that names one.
bool isRemoteAlbum(const std::optional<AlbumsTableData>& album, const QString& albumId);
// A remote album counts only once it has a song; a library album always.
bool albumHasContent(const std::optional<AlbumWithSongs>& album, const QString& albumId);

// The type-to-filter text when it says something, else the field's.
QString activeAlbumQuery(const QString& typeFilterText, const QString& searchQuery);

struct AlbumSongFilter {
    // In search form (normalizeSearchText); empty for none.
    QString query;
    bool likedOnly = false;
    bool downloadedOnly = false;
    // Read only with downloadedOnly; empty while not known.
    QSet<QString> downloadedSongIds;
};
// The album's songs (in album order) that pass every filter.
QList<SongsTableData> visibleAlbumSongs(const QList<SongsTableData>& songs, const AlbumSongFilter& filter);

// One entry of the track list: a disc header or a visible song.
struct AlbumRenderItem {
    using Kind = AlbumRenderKind;
    Kind kind = Kind::song;
    int disc = 1;
    bool firstHeader = false;
    // The visible song's position in the visible list.
    int songIndex = -1;
    bool operator==(const AlbumRenderItem&) const = default;
};
// Disc headers only when the whole album spans more than one disc; a
// missing disc number counts as 1.
QList<AlbumRenderItem> buildAlbumRenderItems(const QList<SongsTableData>& visible,
                                             const QList<SongsTableData>& allSongs);

// The state shown in place of an empty track list.
struct AlbumEmptyState {
    using Kind = AlbumEmptyKind;
    Kind kind = Kind::none;
    QString title;
    QString message;
    QString icon;
    bool operator==(const AlbumEmptyState&) const = default;
};
AlbumEmptyState albumEmptyState(bool anyItems, const QString& normalizedQuery, bool likedOnly, bool downloadedOnly);

// What a tap on a track hands to playback: the listed tracks from the tapped
// one, or the tapped song alone when it is not listed.
struct AlbumSongPlayback {
    QList<SongsTableData> songs;
    int startIndex = 0;
};
AlbumSongPlayback albumSongPlayback(const QList<SongsTableData>& visible, const SongsTableData& tapped);

// The artists the header links to.
QList<ArtistRef> albumArtistLinks(const AlbumsTableData& album);
// "1 hr 0 min" or "59 min" of a total in seconds (minutes rounded half up).
QString formatAlbumDuration(qint64 totalSeconds, const AppLocalizations& texts);
// Year • song count • duration, over all the album's songs.
QString albumMetadataLine(const std::optional<qint64>& year, const QList<SongsTableData>& allSongs,
                          const AppLocalizations& texts);
// The genres of the album's library songs, most used first.
QStringList albumGenreNames(const QList<SongsTableData>& allSongs);

// Album notes as plain text: mark-up dropped, entities decoded, blanks folded.
QString cleanAlbumNotes(const QString& notes);
bool isMusicBrainzId(const QString& id);

// "About This Album": the plain notes and the links that may be opened.
struct AlbumAbout {
    QString notes;
    // Only http(s) addresses with a host are offered.
    QString lastFmUrl;
    QString musicBrainzUrl;
    bool visible() const { return !notes.isEmpty() || !lastFmUrl.isEmpty() || !musicBrainzUrl.isEmpty(); }
    bool operator==(const AlbumAbout&) const = default;
};
inline constexpr char kMusicBrainzSite[] = "https://musicbrainz.org";
AlbumAbout albumAboutOf(const std::optional<AlbumInfo>& info);

// The desktop header's sizes for the window and the header's width: the
// artwork shrinks with a compact (narrower than 1008) or short (lower than
// 760) window, and beside a wide header that is not tall (960 and more) the
// action row stands next to the title block.
// The defaults are a regular window's, which the header shows before it has
// its width.
struct AlbumDesktopHeaderMetrics {
    Q_GADGET
    Q_PROPERTY(double artwork MEMBER artwork CONSTANT FINAL)
    Q_PROPERTY(double artworkGap MEMBER artworkGap CONSTANT FINAL)
    Q_PROPERTY(int titleLines MEMBER titleLines CONSTANT FINAL)
    Q_PROPERTY(double titleGap MEMBER titleGap CONSTANT FINAL)
    Q_PROPERTY(bool actionsBeside MEMBER actionsBeside CONSTANT FINAL)
    Q_PROPERTY(double actionGap MEMBER actionGap CONSTANT FINAL)
    Q_PROPERTY(double actionMaxWidth MEMBER actionMaxWidth CONSTANT FINAL)
    Q_PROPERTY(bool compactLike MEMBER compactLike CONSTANT FINAL)
    Q_PROPERTY(bool iconOnlyDownload MEMBER iconOnlyDownload CONSTANT FINAL)

public:
    double artwork = 200;
    double artworkGap = 28;
    int titleLines = 3;
    double titleGap = 10;
    bool actionsBeside = false;
    // Below the title block when not beside; 16 between them when beside.
    double actionGap = 20;
    double actionMaxWidth = 0; // 0: no limit
    // The like button compact in a short window; the download action as
    // its icon alone in a compact or short one.
    bool compactLike = false;
    bool iconOnlyDownload = false;
    bool operator==(const AlbumDesktopHeaderMetrics&) const = default;
};
AlbumDesktopHeaderMetrics albumDesktopHeaderMetrics(double windowWidth, double windowHeight, double headerWidth);

// The artwork's hero tag: the opener's when given, else the page's own key.
QString albumHeroTag(const std::optional<QString>& heroTag, const QString& albumId, bool desktop);

} // namespace tarlo
