/*
 * Turns a weekly ListenBrainz playlist into the plain values its page shows: the body to display,
 * the header line, the rows, the action bar and the songs a tap plays or a download takes. The
 * functions keep no state between calls apart from one compiled pattern; the stream, the last
 * playlist and the clock all come from the caller. Rows and playback share the test
 * matchedWithSong, so a row marked unresolved is also one that weeklyPlaybackAt refuses.
 */
#include "features/home/presentation/listenbrainz_weekly_detail.h"

#include "common/app_localizations.h"
#include "features/cover_art/domain/cover_mosaic.h"
#include "features/home/domain/home_showcase_items.h"
#include "features/home/domain/listenbrainz_discover_model.h"
#include "utils/catalog_source.h"
#include "utils/ecma_regex.h"
#include "utils/medium_date.h"

namespace tarlo {

namespace {

using Status = ListenBrainzRecommendationMatchStatus;

// A missing patch and one made of spaces both give an empty text, which weeklyActionStates takes
// as a playlist that cannot be matched.
QString patchOf(const ListenBrainzDiscoverPlaylist& playlist)
{
    return playlist.playlist.sourcePatch.value_or(QString()).trimmed();
}

// The status alone is not enough, as song is optional whatever the status says. weeklyPlaybackAt
// dereferences song right after this test, so both halves have to stay.
bool matchedWithSong(const ListenBrainzResolvedRecommendation& recommendation)
{
    return recommendation.status == Status::matched && recommendation.song.has_value();
}

} // namespace

QString weeklyScreenTitle(const QString& sourcePatch)
{
    return listenBrainzPlaylistTitle(QStringLiteral("ListenBrainz Weekly"), sourcePatch);
}

WeeklyScreenState weeklyScreenState(const AsyncValue<QList<ListenBrainzDiscoverPlaylist>>& stream,
                                    const QString& sourcePatch,
                                    const std::optional<ListenBrainzDiscoverPlaylist>& lastPlaylist)
{
    WeeklyScreenState state;
    // A failed refresh keeps its old list readable; that list is no longer
    // current. Nor are the placeholders shown before anything is known.
    const bool current =
        stream.value && !stream.hasError() && *stream.value != listenBrainzDiscoverPlaceholders();
    // current implies that the stream has a value, so the list is dereferenced here without
    // another check.
    if (current) {
        for (const ListenBrainzDiscoverPlaylist& playlist : *stream.value) {
            if (playlist.playlist.sourcePatch == sourcePatch) {
                state.playlist = playlist;
                break;
            }
        }
    }
    // The fallback runs before the body is chosen, so a page that once had its playlist stays on
    // content through an error, a reload or a list that lacks it.
    if (!state.playlist) {
        state.playlist = lastPlaylist;
    }
    if (state.playlist) {
        state.body = WeeklyScreenBody::content;
    } else if (stream.hasError() && !stream.loading) {
        // An error counts only once loading has ended; while a retry runs, the body keeps its
        // default, loading.
        state.body = WeeklyScreenBody::error;
    } else if (current) {
        // Placeholders are not current, so they leave the body at loading instead of claiming that
        // the playlist does not exist.
        state.body = WeeklyScreenBody::empty;
    }
    return state;
}

QDate weeklyPlaylistWeekDate(const ListenBrainzDiscoverPlaylist& playlist, const QDateTime& now)
{
    if (playlist.playlist.date && playlist.playlist.date->isValid()) {
        return playlist.playlist.date->date();
    }
    // Compiled on the first call and reused. Group 1 is the date alone: "Week of 2026-04-27"
    // captures 2026-04-27.
    static const QRegularExpression weekOf =
        ecmaRegex(QStringLiteral("week of (\\d{4}-\\d{2}-\\d{2})"), EcmaFlag::IgnoreCase);
    const QRegularExpressionMatch match = weekOf.match(playlist.playlist.title);
    if (match.hasMatch()) {
        const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
        // The pattern checks digits, not the calendar: "week of 2026-02-30" matches but gives an
        // invalid date, and the function goes on to today.
        if (date.isValid()) {
            return date;
        }
    }
    return now.date();
}

QString weeklyPlaylistDetails(const ListenBrainzDiscoverPlaylist& playlist, const AppLocalizations& texts,
                              const QDateTime& now, const QLocale& locale)
{
    const QString week = mediumDateText(weeklyPlaylistWeekDate(playlist, now), locale);
    return QStringList{QStringLiteral("ListenBrainz"), week, texts.trackCount(playlist.recommendations.size()),
                       discoverMatchSummary(playlist, texts)}
        .join(QStringLiteral(" • "));
}

QList<WeeklyRecommendationRow> weeklyRecommendationRows(const ListenBrainzDiscoverPlaylist& playlist)
{
    QList<WeeklyRecommendationRow> rows;
    rows.reserve(playlist.recommendations.size());
    for (qsizetype i = 0; i < playlist.recommendations.size(); ++i) {
        const ListenBrainzResolvedRecommendation& recommendation = playlist.recommendations.at(i);
        WeeklyRecommendationRow row;
        // The key is the position, not the track, so a track listed twice still gets two distinct
        // keys.
        row.key = QStringLiteral("weekly-row-") + QString::number(i);
        row.number = int(i) + 1;
        row.libraryRow = isConfirmedLocalMatch(recommendation);
        row.pending = recommendation.status == Status::pending;
        row.unresolved = !row.pending && !matchedWithSong(recommendation);
        if (!row.unresolved) {
            row.song = recommendation.song;
        }
        if (row.libraryRow) {
            row.localSong = recommendation.localSong;
        }
        const ListenBrainzPlaylistTrack& track = recommendation.track;
        const std::optional<Song>& song = row.song;
        // An empty song title gives way to the playlist's own title. Artist and album below are
        // replaced only when the song has none, so a present but empty artist stays empty.
        row.title = song && !song->title.isEmpty() ? song->title : track.title;
        row.artist = song && song->artist ? *song->artist : track.creator.value_or(QString());
        row.album = song && song->album ? *song->album : track.album.value_or(QString());
        row.duration = song ? song->duration.value_or(0) : 0;
        row.coverArt = song ? song->coverArt.value_or(QString()) : QString();
        row.isRemote = song && isExternalCatalogId(song->id, song->isExternal);
        if (row.pending) {
            row.status = TrackMatchLabelKind::matching;
        } else if (row.unresolved) {
            // A matched status without a song also ends up here and reads as unavailable.
            row.status = recommendation.status == Status::ambiguous ? TrackMatchLabelKind::ambiguous
                                                                    : TrackMatchLabelKind::unavailable;
        }
        rows.append(std::move(row));
    }
    return rows;
}

QString weeklyRecommendationSearch(const ListenBrainzPlaylistTrack& track)
{
    return (track.title + QLatin1Char(' ') + track.creator.value_or(QString())).trimmed();
}

// Maps a place in the full list to a place in the shorter list of playable songs. With
// recommendations matched, ambiguous, matched, index 2 gives two songs and position 1, while index
// 1 gives none.
std::optional<std::pair<QList<Song>, int>> weeklyPlaybackAt(
    const QList<ListenBrainzResolvedRecommendation>& recommendations, int index)
{
    if (index < 0 || index >= recommendations.size() || !matchedWithSong(recommendations.at(index))) {
        return std::nullopt;
    }
    QList<Song> songs;
    int position = 0;
    for (int i = 0; i < recommendations.size(); ++i) {
        if (!matchedWithSong(recommendations.at(i))) {
            continue;
        }
        if (i == index) {
            // Taken before the append, so the size is the number of matched songs ahead of the
            // tapped one.
            position = int(songs.size());
        }
        songs.append(*recommendations.at(i).song);
    }
    return std::pair{songs, position};
}

QList<SongsTableData> weeklyMatchedLibrarySongs(const ListenBrainzDiscoverPlaylist& playlist)
{
    QList<SongsTableData> songs;
    for (const ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
        if (isConfirmedLocalMatch(recommendation)) {
            // Relies on isConfirmedLocalMatch being true only where localSong is set.
            songs.append(*recommendation.localSong);
        }
    }
    return songs;
}

WeeklyActionStates weeklyActionStates(const ListenBrainzDiscoverPlaylist& playlist, const QSet<QString>& matching,
                                      const QHash<QString, ListenBrainzRematchProgress>& progress)
{
    WeeklyActionStates states;
    states.canPlay = !playlist.playableSongs().isEmpty();
    states.canDownload = !weeklyMatchedLibrarySongs(playlist).isEmpty();
    const QString key = patchOf(playlist);
    // The key is trimmed, so the set and the map passed in must be keyed by the trimmed patch too.
    states.matching = !key.isEmpty() && matching.contains(key);
    states.canMatch = !key.isEmpty() && !states.matching;
    if (!states.matching) {
        states.matchLabel = QStringLiteral("Match");
    } else if (const auto entry = progress.constFind(key); entry != progress.cend()) {
        // A run may be in matching before it has a progress entry, and until then the label has no
        // numbers. With done 3 and total 35 it reads "Matching 3 of 35".
        states.matchLabel = QStringLiteral("Matching %1 of %2").arg(entry->done).arg(entry->total);
    } else {
        states.matchLabel = QStringLiteral("Matching");
    }
    return states;
}

QString weeklyMatchedNotice(const ListenBrainzDiscoverPlaylist& result)
{
    return appLocalizationsEn().matchedTracksOf(result.playableSongs().size(), result.recommendations.size());
}

QStringList weeklyMosaicCovers(const ListenBrainzDiscoverPlaylist& playlist)
{
    return playlistMosaicCovers(listenBrainzDiscoverCoverArtIds(playlist));
}

} // namespace tarlo
