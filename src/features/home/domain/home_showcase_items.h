#pragma once

#include "features/home/domain/home_random_showcase.h"
#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarlo {

class AppLocalizations;

// "Weekly Jams" for "weekly-jams", "Weekly Exploration" for
// "weekly-exploration", else the display title: the one weekly title.
QString listenBrainzPlaylistTitle(const QString& displayTitle, const std::optional<QString>& sourcePatch);
// The same for a discover playlist, from its own title.
QString weeklyPlaylistDisplayTitle(const ListenBrainzDiscoverPlaylist& playlist);
// The cover of each recommendation's song, else of its library row, in
// order; recommendations with neither are skipped.
QStringList listenBrainzDiscoverCoverArtIds(const ListenBrainzDiscoverPlaylist& playlist);

// A weekly ListenBrainz slide; no playlist in a placeholder.
struct HomeRandomShowcaseListenBrainz {
    std::optional<ListenBrainzDiscoverPlaylist> playlist;
    QString sourcePatch;
    QString title;
    // The playlist has no recommendations and its matching is not done.
    bool isLoading = false;

    QString displayTitle() const { return listenBrainzPlaylistTitle(title, sourcePatch); }
    QString showcaseKey() const;
    QStringList coverArtIds() const;
    bool operator==(const HomeRandomShowcaseListenBrainz&) const = default;
};

struct HomeRankedSong {
    qint64 rank = 0;
    Song song;
    bool operator==(const HomeRankedSong&) const = default;
};

// The trending slide: the chart in its order, and the matched songs.
struct HomeRandomShowcaseTrending {
    QList<ResolvedArtistTopTrack> tracks;
    QList<HomeRankedSong> rankedSongs;

    static HomeRandomShowcaseTrending fromTracks(const QList<ResolvedArtistTopTrack>& tracks);
    // The playable songs, in chart order.
    QList<Song> songs() const;
    QString showcaseKey() const { return QStringLiteral("trending:deezer"); }
    QStringList coverArtIds() const;
    bool operator==(const HomeRandomShowcaseTrending&) const = default;
};

using HomeRandomShowcasePlaylist = std::variant<HomeRandomShowcaseListenBrainz, HomeRandomShowcaseTrending>;
using HomeRandomShowcaseItem =
    std::variant<HomeRandomShowcaseAlbum, HomeRandomShowcaseListenBrainz, HomeRandomShowcaseTrending>;

// The item's identity while the showcase reshuffles.
QString showcaseKey(const HomeRandomShowcaseItem& item);
// The ordered covers of a playlist slide; none for an album.
QStringList coverArtIds(const HomeRandomShowcaseItem& item);
// The cover the colours are sampled from.
std::optional<QString> showcaseItemCoverArtId(const HomeRandomShowcaseItem& item);
// "Similar to your likes", "From your server", "From your library",
// "ListenBrainz", "Popular on Deezer".
QString showcaseSourceLabel(const HomeRandomShowcaseItem& item);
// An album's year and song count, then its source; a playlist's source.
QString desktopRandomReason(const AppLocalizations& texts, const HomeRandomShowcaseItem& item);
// How far matching came; none for an album.
std::optional<QString> showcasePlaylistSubtitle(const AppLocalizations& texts, const HomeRandomShowcaseItem& item);
QString discoverMatchSummary(const ListenBrainzDiscoverPlaylist& playlist, const AppLocalizations& texts);

inline constexpr int kTrendingSlideMinimumSongs = 8;

// What the slides of one filter pair are made of, as the cells hold them now.
struct HomeRandomShowcaseSources {
    bool downloadedOnly = false;
    bool likedOnly = false;
    // The discover stream: its value (none until the first), and whether it
    // is loading or failed.
    std::optional<ListenBrainzDiscoverPlaylists> discover;
    bool discoverLoading = false;
    bool discoverFailed = false;
    std::optional<ListenBrainzDiscoverPlaylists> lastResolved;
    std::optional<ListenBrainzDiscoverPlaylists> lastPresented;
    // The placeholders may show: a valid token, a user name and a network.
    bool placeholdersAllowed = false;
    // The trending list, none while it loads or failed.
    std::optional<QList<ResolvedArtistTopTrack>> trending;
    // The album slides: their value, and whether they load or failed.
    std::optional<QList<HomeRandomShowcaseAlbum>> albums;
    bool albumsLoading = true;
    std::exception_ptr albumsError;
};

// homeRandomShowcaseProvider's value: the playlist slides first, then
// albums up to 12. Loading without albums unless playlist slides can show.
struct HomeRandomShowcaseState {
    bool loading = true;
    std::optional<QList<HomeRandomShowcaseItem>> items;
    std::exception_ptr error;
};
HomeRandomShowcaseState assembleHomeRandomShowcase(const HomeRandomShowcaseSources& sources);

// The two loading weekly slides shown before anything is known.
QList<HomeRandomShowcaseListenBrainz> listenBrainzShowcasePlaceholders(bool allowed);

} // namespace tarlo

namespace tarlo {

// The same keys but something a slide shows changed: a weekly slide's
// loading flag or recommendation count, the trending slide's matching,
// track count or ranked songs, an album's cover or revision. Also true for
// another length or key order.
bool showcaseItemsContentChanged(const QList<HomeRandomShowcaseItem>& a, const QList<HomeRandomShowcaseItem>& b);

} // namespace tarlo
