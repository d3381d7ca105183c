/*
 * Stateless helpers that turn an artist's resolved top tracks into what is shown and played. They
 * filter and shorten the list, word its source caption and listener count, and build the song list
 * with the index to start from.
 */
#include "features/library/presentation/artist_top_tracks_view.h"

#include "utils/search_text.h"

#include <cmath>

namespace tarlo {

// Tracks without a song are dropped even when the query is blank. Only the title is searched.
QList<ResolvedArtistTopTrack> filterTopTracks(const QList<ResolvedArtistTopTrack>& tracks, const QString& query)
{
    const QString normalized = normalizeSearchText(query);
    QList<ResolvedArtistTopTrack> kept;
    for (const ResolvedArtistTopTrack& track : tracks) {
        if (!track.song) {
            continue;
        }
        if (!normalized.isEmpty() && !anyFieldContains(normalized, {track.title})) {
            continue;
        }
        kept.append(track);
    }
    return kept;
}

// A filtered list is shown whole and has no toggle. Otherwise 12 tracks show 5, or 10 when
// expanded, and exactly 5 tracks need no toggle.
TopTracksListView topTracksListView(const QList<ResolvedArtistTopTrack>& visible, bool filtering, bool expanded)
{
    constexpr int kCollapsed = 5;
    constexpr int kExpanded = 10;
    TopTracksListView view;
    view.rows = filtering ? visible : visible.mid(0, expanded ? kExpanded : kCollapsed);
    if (!filtering && visible.size() > kCollapsed) {
        view.toggleLabel = expanded ? QStringLiteral("Show Less") : QStringLiteral("Show More");
    }
    return view;
}

bool topTracksFromLastFm(const QList<ResolvedArtistTopTrack>& visible)
{
    for (const ResolvedArtistTopTrack& track : visible) {
        if (track.source == ArtistTopTrackSource::lastFm) {
            return true;
        }
    }
    return false;
}

QString topTracksSourceCaption(const QList<ResolvedArtistTopTrack>& visible)
{
    bool deezer = false;
    for (const ResolvedArtistTopTrack& track : visible) {
        deezer = deezer || track.source == ArtistTopTrackSource::deezer;
    }
    const bool lastFm = topTracksFromLastFm(visible);
    if (deezer && lastFm) {
        return QStringLiteral("From Deezer and Last.fm");
    }
    if (lastFm) {
        return QStringLiteral("From Last.fm");
    }
    return deezer ? QStringLiteral("From Deezer") : QString();
}

QUrl lastFmArtistPageUrl(const QString& artistName)
{
    // Encoding turns a slash in the name into %2F, which keeps the name one path segment.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(artistName.trimmed()));
    return QUrl(QStringLiteral("https://www.last.fm/music/") + encoded);
}

// Thousands round to a whole number, so 1500 gives "2K". Millions keep one decimal: 1250000 is
// 12.5 tenths, rounds to 13 and gives "1.3M".
QString formatListenerCount(qint64 count)
{
    QString number;
    if (count < 1000) {
        number = QString::number(count);
    } else if (count < 1000000) {
        number = QString::number(qint64(std::llround(double(count) / 1000.0))) + QLatin1Char('K');
    } else {
        // One decimal, a tie away from zero.
        const double tenths = std::round(double(count) / 100000.0);
        number = QString::number(tenths / 10.0, 'f', 1) + QLatin1Char('M');
    }
    return number + QStringLiteral(" listeners");
}

TopTrackPlayList topTrackPlayList(const ResolvedArtistTopTrack& tapped, const QList<ResolvedArtistTopTrack>& visible)
{
    TopTrackPlayList list;
    for (const ResolvedArtistTopTrack& track : visible) {
        // The tapped track's own song replaces the one in the visible list, whose entry may hold
        // another match or none.
        const bool isTapped =
            track.rank == tapped.rank && track.title == tapped.title && track.artist == tapped.artist;
        const std::optional<Song>& song = isTapped ? tapped.song : track.song;
        if (song) {
            list.songs.append(*song);
        }
    }
    if (!tapped.song) {
        list.songs.clear();
        return list;
    }
    // The start is found by song id, since unmatched rows shift positions: for A, unmatched, C,
    // tapping C gives index 1.
    for (int i = 0; i < list.songs.size(); ++i) {
        if (list.songs.at(i).id == tapped.song->id) {
            list.index = i;
            return list;
        }
    }
    // A tapped song that is not among the visible ones plays alone.
    list.songs = {*tapped.song};
    list.index = 0;
    return list;
}

QString thisIsArtistTitle(const QString& name)
{
    return QStringLiteral("This Is ") + name;
}

// rowToSong gets one entry for each track, while playable skips unmatched ones. coverArtIds also
// skips songs without a cover, so its positions do not line up with playable.
RankedPlaylistSongs rankedPlaylistSongs(const QList<ResolvedArtistTopTrack>& tracks)
{
    RankedPlaylistSongs out;
    for (const ResolvedArtistTopTrack& track : tracks) {
        if (!track.song) {
            out.rowToSong.append(std::nullopt);
            continue;
        }
        // The size before the append is the index the song is about to take.
        out.rowToSong.append(int(out.playable.size()));
        out.playable.append(*track.song);
        if (track.song->coverArt) {
            out.coverArtIds.append(*track.song->coverArt);
        }
    }
    return out;
}

} // namespace tarlo
