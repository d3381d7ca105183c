#pragma once

#include "features/library/domain/artist_top_tracks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the artist page's top-track section, its "This Is" card and the
// ranked "This Is" page show of a resolved top-track list.

namespace tarlo {

// The tracks that have a song and, for a query, whose title holds it.
QList<ResolvedArtistTopTrack> filterTopTracks(const QList<ResolvedArtistTopTrack>& tracks, const QString& query);

struct TopTracksListView {
    QList<ResolvedArtistTopTrack> rows;
    // "Show More" (collapsed) or "Show Less"; none without a toggle.
    std::optional<QString> toggleLabel;
};
// Filtering shows every visible track; else 5, or 10 expanded, with the
// toggle once there are more than 5.
TopTracksListView topTracksListView(const QList<ResolvedArtistTopTrack>& visible, bool filtering, bool expanded);

// "From Deezer", "From Last.fm" or "From Deezer and Last.fm" over every
// visible track; empty for none.
QString topTracksSourceCaption(const QList<ResolvedArtistTopTrack>& visible);
bool topTracksFromLastFm(const QList<ResolvedArtistTopTrack>& visible);
// The artist's page on the Last.fm site.
QUrl lastFmArtistPageUrl(const QString& artistName);
// "950 listeners", "12K listeners", "1.3M listeners".
QString formatListenerCount(qint64 count);

// The songs a tap plays and the tapped one's index in them; the tapped song
// alone when it is not among them.
struct TopTrackPlayList {
    QList<Song> songs;
    int index = 0;
};
TopTrackPlayList topTrackPlayList(const ResolvedArtistTopTrack& tapped, const QList<ResolvedArtistTopTrack>& visible);

QString thisIsArtistTitle(const QString& name);

// The ranked page's songs: the rows' songs in row order, and for each row
// the index of its song there (none for a row without one).
struct RankedPlaylistSongs {
    QList<Song> playable;
    QList<std::optional<int>> rowToSong;
    QStringList coverArtIds;
};
RankedPlaylistSongs rankedPlaylistSongs(const QList<ResolvedArtistTopTrack>& tracks);

} // namespace tarlo
