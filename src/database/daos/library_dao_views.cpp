/*
 * Answers catalog questions about artist rankings, album playback, ReplayGain figures and the
 * matching of loose titles to stored rows. Most methods run one reader through runRead. The two
 * metadata finders instead load the catalog through another member and filter it in memory,
 * because their title keys are computed in C++. Where a title is too vague they return nothing: an
 * empty key ends the search at once, and ties between candidates are allowed only when artist or
 * album data backs them.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/rules/song_search_text_rules.h"
#include "utils/catalog_source.h"
#include "utils/title_match_key.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace tarlo {

using namespace library_dao_detail;

namespace {

// External artists are counted too, as long as they are not provisional.
constexpr char kCountCatalogArtistsSql[] = "SELECT COUNT(artists.id) FROM artists WHERE is_provisional = 0";
// An artist gets in through plays or through a star. For one with no counted songs, p.plays is
// NULL, so the star alone decides, and COALESCE ranks it as 0. An artist with 12 plays comes
// first, a starred one with none follows, and one with neither is left out.
constexpr char kMostPlayedArtistsSql[] =
    "SELECT a.* FROM artists a "
    "LEFT JOIN (SELECT artist_id, SUM(play_count) AS plays FROM songs WHERE play_count > 0 "
    "AND server_deleted_at IS NULL AND is_provisional = 0 GROUP BY artist_id) p ON p.artist_id = a.id "
    "WHERE a.is_provisional = 0 AND (p.plays > 0 OR a.starred IS NOT NULL) "
    "ORDER BY COALESCE(p.plays, 0) DESC, a.starred IS NULL ASC, LOWER(a.name) ASC, a.id ASC LIMIT ?";
constexpr int kMostPlayedArtistsLimit = 30;
// Songs and liked albums are each counted per artist before the joins. Joining the raw rows would
// multiply them: 10 songs and 2 liked albums would count as 20. The excluded names are written in
// lower case because they are compared with LOWER(TRIM(a.name)). The excluded ids arrive as one
// JSON array, so the number of parameters stays fixed.
constexpr char kRankedLibraryArtistsSql[] =
    "SELECT a.* FROM artists a "
    "LEFT JOIN (SELECT artist_id, COUNT(*) AS songs FROM songs WHERE server_deleted_at IS NULL AND is_provisional = 0 "
    "GROUP BY artist_id) s ON s.artist_id = a.id "
    "LEFT JOIN (SELECT artist_id, COUNT(*) AS liked FROM albums "
    "WHERE starred IS NOT NULL AND is_provisional = 0 AND is_external = 0 "
    "AND (catalog_availability IS NULL OR catalog_availability != 'confirmedMissing') "
    "GROUP BY artist_id) l ON l.artist_id = a.id "
    "WHERE a.is_provisional = 0 AND a.is_external = 0 AND (s.songs > 0 OR l.liked > 0) "
    "AND LOWER(TRIM(a.name)) NOT IN ('[unknown artist]', 'various artists') "
    "AND a.id NOT IN (SELECT value FROM json_each(?)) "
    "ORDER BY COALESCE(l.liked, 0) DESC, COALESCE(s.songs, 0) DESC, COALESCE(a.album_count, 0) DESC, "
    "LOWER(a.name) ASC, a.id ASC LIMIT ?";

#define TARLO_CATALOG_SONG "is_provisional = 0 AND is_external = 0 AND server_deleted_at IS NULL"
// Carries one parameter, so each use of this macro adds a value that getReplayGainLibraryStats
// must bind.
#define TARLO_TAGGED_SONG TARLO_CATALOG_SONG " AND replay_gain_track_gain IS NOT NULL AND ABS(replay_gain_track_gain) <= ?"

// The median comes from LIMIT and OFFSET over the sorted gains. With 5 tagged songs, LIMIT is 1
// and OFFSET 2, which picks the third. With 4, LIMIT is 2 and OFFSET 1, so the second and third
// are averaged. With none, AVG sees no rows and gives NULL. The with_data count is wider than
// tagged, as an album gain within the limit is enough.
constexpr char kReplayGainStatsSql[] =
    "SELECT (SELECT COUNT(*) FROM songs WHERE " TARLO_TAGGED_SONG ") AS tagged, "
    "(SELECT AVG(gain) FROM (SELECT replay_gain_track_gain AS gain FROM songs WHERE " TARLO_TAGGED_SONG
    " ORDER BY gain LIMIT 2 - (SELECT COUNT(*) FROM songs WHERE " TARLO_TAGGED_SONG ") % 2 "
    "OFFSET (SELECT (COUNT(*) - 1) / 2 FROM songs WHERE " TARLO_TAGGED_SONG "))) AS median, "
    "(SELECT COUNT(*) FROM songs WHERE " TARLO_CATALOG_SONG ") AS total, "
    "(SELECT COUNT(*) FROM songs WHERE " TARLO_CATALOG_SONG
    " AND ((replay_gain_track_gain IS NOT NULL AND ABS(replay_gain_track_gain) <= ?) "
    "OR (replay_gain_album_gain IS NOT NULL AND ABS(replay_gain_album_gain) <= ?))) AS with_data";

#undef TARLO_TAGGED_SONG
#undef TARLO_CATALOG_SONG

// Gains are accepted from -24 to 24 inclusive; a value beyond that is treated as if the song had
// no such tag.
constexpr double kReplayGainLimitDb = 24.0;

constexpr char kSongExistsSql[] =
    "SELECT 1 AS found FROM songs WHERE id = ? AND server_deleted_at IS NULL AND is_provisional = 0 LIMIT 1";
constexpr char kCatalogSongsSql[] = "SELECT * FROM songs WHERE server_deleted_at IS NULL AND is_provisional = 0";

// Adds the availability filter to the album rule, so it can return fewer songs than
// kAlbumSongsSql. The id order is only a fixed starting point, as getAlbumPlaybackData sorts the
// rows again.
QString playableAlbumSongsSql()
{
    return QStringLiteral("SELECT * FROM songs WHERE album_id = ? AND (is_provisional = 0 OR is_external = 1) AND ")
        + QLatin1String(kAvailableSongFilter) + QStringLiteral(" ORDER BY id");
}

} // namespace

namespace library_dao_detail {

// Puts a song without a disc number on disc 1 and one without a track number after the numbered
// tracks, then falls back to the id. So (no disc, track 3) precedes (disc 1, no track), which
// precedes (disc 2, track 1).
void sortInDiscOrder(QList<SongsTableData>& songs)
{
    std::stable_sort(songs.begin(), songs.end(), [](const SongsTableData& a, const SongsTableData& b) {
        const auto discA = a.discNumber.value_or(1);
        const auto discB = b.discNumber.value_or(1);
        if (discA != discB) {
            return discA < discB;
        }
        // Stands in for a missing track number, and sorts last because it is the largest 32-bit
        // value.
        constexpr qint64 kNoTrack = std::numeric_limits<qint32>::max();
        const auto trackA = a.track.value_or(kNoTrack);
        const auto trackB = b.track.value_or(kNoTrack);
        if (trackA != trackB) {
            return trackA < trackB;
        }
        return a.id < b.id;
    });
}

} // namespace library_dao_detail

QCoro::Task<qint64> LibraryDao::countCatalogArtists()
{
    auto read = [](Connection& connection) {
        return singleCount(connection, QString::fromLatin1(kCountCatalogArtistsSql));
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<ArtistsTableData>> LibraryDao::getMostPlayedArtists()
{
    auto read = [](Connection& connection) {
        return dao::allRows<ArtistsTable>(connection, QString::fromLatin1(kMostPlayedArtistsSql),
                                      {qint64(kMostPlayedArtistsLimit)});
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<ArtistsTableData>> LibraryDao::getRankedLibraryArtists(QSet<QString> excludedIds, int limit)
{
    // Stops here because SQLite would read a negative LIMIT as no limit and return the full
    // ranking.
    if (limit < 1) {
        co_return {};
    }
    QStringList excluded(excludedIds.begin(), excludedIds.end());
    // A QSet has no fixed iteration order; sorting gives the same JSON text for the same set of
    // ids.
    excluded.sort();
    const SqlParams params{jsonIdList(excluded), qint64(limit)};
    auto read = [params](Connection& connection) {
        return dao::allRows<ArtistsTable>(connection, QString::fromLatin1(kRankedLibraryArtistsSql), params);
    };
    co_return co_await runRead(std::move(read));
}

bool AlbumPlaybackData::operator==(const AlbumPlaybackData& other) const
{
    return dao::sameRowValues(album, other.album) && dao::sameRowValues(songs, other.songs);
}

// The local row takes part in the comparison, so two results with the same id and resolution still
// differ once the stored song has changed.
bool DiscoverRecommendationSong::operator==(const DiscoverRecommendationSong& other) const
{
    return songId == other.songId && resolution == other.resolution
        && dao::sameRowValues(localSong, other.localSong);
}

// Works in two passes: gather the server ids from all playlists, fetch their rows in one call,
// then fill in each entry. Entries without a server id keep the resolution and local song they
// came with. The list is taken by value, so the edits are made to this copy and returned.
QCoro::Task<QList<DiscoverPlaylistSongs>> LibraryDao::resolveDiscoverPlaylistSongs(
    QList<DiscoverPlaylistSongs> playlists)
{
    QStringList ids;
    // as_const keeps this read-only loop from detaching the shared list.
    for (const DiscoverPlaylistSongs& playlist : std::as_const(playlists)) {
        for (const DiscoverRecommendationSong& song : playlist) {
            if (song.songId && isServerItemId(*song.songId)) {
                ids.append(*song.songId);
            }
        }
    }
    if (ids.isEmpty()) {
        co_return playlists;
    }
    QHash<QString, SongsTableData> rows;
    // The same song can appear in several playlists, so ids are made distinct before the lookup.
    // Two entries with id A lead to one fetched row that serves both.
    for (SongsTableData& row : co_await getSongsByIds(distinctIds(ids))) {
        rows.insert(row.id, std::move(row));
    }
    for (DiscoverPlaylistSongs& playlist : playlists) {
        for (DiscoverRecommendationSong& song : playlist) {
            if (!song.songId || !isServerItemId(*song.songId)) {
                continue;
            }
            const auto row = rows.constFind(*song.songId);
            // A row marked deleted on the server is handled like a missing one.
            if (row != rows.cend() && !row->serverDeletedAt) {
                song.resolution = DiscoverSongResolution::current;
                song.localSong = *row;
            } else {
                song.resolution = DiscoverSongResolution::unmatched;
                // Clears a row that an earlier resolution may have left, so an unmatched entry
                // never carries a local song.
                song.localSong.reset();
            }
        }
    }
    co_return playlists;
}

// Album and songs are read in the same reader on one connection. If the album has no row,
// data.album keeps its initial state and the songs are still looked up.
QCoro::Task<AlbumPlaybackData> LibraryDao::getAlbumPlaybackData(QString albumId)
{
    const QString songsSql = playableAlbumSongsSql();
    auto read = [albumId, songsSql](Connection& connection) {
        AlbumPlaybackData data;
        const auto albums =
            dao::allRows<AlbumsTable>(connection, QStringLiteral("SELECT * FROM albums WHERE id = ? LIMIT 1"), {albumId});
        if (!albums.isEmpty()) {
            data.album = albums.front();
        }
        data.songs = dao::allRows<SongsTable>(connection, songsSql, {albumId});
        sortInDiscOrder(data.songs);
        return data;
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<ReplayGainLibraryStats> LibraryDao::getReplayGainLibraryStats()
{
    auto read = [](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kReplayGainStatsSql));
        // One value for each ? in kReplayGainStatsSql: four from the tagged-song condition and two
        // in the with_data count. The number must change with the SQL; a parameter left unbound is
        // NULL to SQLite, and its comparison then matches nothing.
        const SqlParams params(6, SqlValue(kReplayGainLimitDb));
        bindParams(select, params);
        ReplayGainLibraryStats stats;
        if (select.step() != StepResult::Row) {
            return stats;
        }
        const int median = select.columnIndex(QStringLiteral("median"));
        stats.count = select.columnInt64(select.columnIndex(QStringLiteral("tagged")));
        // With no tagged songs the median is NULL, and the field keeps its initial value instead
        // of reading as 0.0.
        if (!select.columnIsNull(median)) {
            stats.median = select.columnDouble(median);
        }
        stats.total = select.columnInt64(select.columnIndex(QStringLiteral("total")));
        stats.withData = select.columnInt64(select.columnIndex(QStringLiteral("with_data")));
        return stats;
    };
    co_return co_await runRead(std::move(read));
}

// Finds songs whose search text begins with the title key followed by a bar. An empty key returns
// at once, since it would otherwise select texts with an empty title part. The t.source condition
// skips search text whose stored source no longer equals the one worked out by
// kSongSearchSourceSql.
QCoro::Task<QList<DownloadMatchCandidate>> LibraryDao::getDownloadMatchCandidates(QString titleKey)
{
    if (titleKey.isEmpty()) {
        co_return QList<DownloadMatchCandidate>();
    }
    auto read = [titleKey](Connection& connection) {
        // CROSS JOIN keeps the title range on the search-text index as the
        // outer loop; otherwise SQLite may scan every song.
        Statement select = connection.prepare(
            QStringLiteral("SELECT songs.id, songs.suffix, t.search_text FROM song_search_text t "
                           "CROSS JOIN songs ON songs.id = t.song_id "
                           "WHERE t.search_text >= ? AND t.search_text < ? AND t.source = (")
            + QLatin1String(kSongSearchSourceSql)
            + QStringLiteral(") AND songs.server_deleted_at IS NULL AND songs.is_provisional = 0"));
        select.bindText(1, titleKey + QLatin1Char('|'));
        // U+10FFFF is the highest code point, so the half-open range works as a prefix test that
        // can use an index. For the key "hello" it takes in "hello|band" but not "hello
        // world|band", because a space sorts before the bar.
        select.bindText(2, titleKey + QLatin1Char('|') + QString::fromUcs4(U"\U0010FFFF"));
        QList<DownloadMatchCandidate> candidates;
        while (select.step() == StepResult::Row) {
            DownloadMatchCandidate candidate;
            candidate.songId = select.columnText(0);
            candidate.suffix = select.columnIsNull(1) ? std::nullopt : std::optional<QString>(select.columnText(1));
            // Takes the second field between bars: "hello|band|disc" gives "band".
            candidate.artistKey = select.columnText(2).section(QLatin1Char('|'), 1, 1);
            candidates << candidate;
        }
        return candidates;
    };
    co_return co_await runRead(std::move(read));
}

// A song that is deleted on the server or still provisional is reported as not existing, even
// though its row is there.
QCoro::Task<bool> LibraryDao::songExists(QString songId)
{
    auto read = [songId](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kSongExistsSql));
        select.bindText(1, songId);
        return select.step() == StepResult::Row;
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<SongsTableData>> LibraryDao::getCatalogSongs()
{
    // Mapped on the reader thread, so a large library does not hold up the
    // event loop.
    auto read = [](Connection& connection) {
        return dao::allRows<SongsTable>(connection, QString::fromLatin1(kCatalogSongsSql));
    };
    co_return co_await runRead(std::move(read));
}

// Narrows in two stages: first to albums with the same title key, then to those that credit the
// given artist. If no album credits the artist, that hint is dropped and the title candidates are
// judged alone, this time without allowing ties.
QCoro::Task<std::optional<AlbumsTableData>> LibraryDao::findAlbumForMetadata(QString albumName,
                                                                             std::optional<QString> artistId,
                                                                             std::optional<QString> artistName)
{
    const QString albumKey = titleMatchKey(albumName);
    if (albumKey.isEmpty()) {
        co_return std::nullopt;
    }
    QList<AlbumsTableData> candidates = co_await getCatalogAlbums();
    candidates.removeIf([&albumKey](const AlbumsTableData& album) { return titleMatchKey(album.name) != albumKey; });
    if (candidates.isEmpty()) {
        co_return std::nullopt;
    }
    // Trimming makes an id of blanks count as not given.
    const QString id = artistId.value_or(QString()).trimmed();
    const QString artistKey = titleKeyOf(artistName);
    const auto nameOf = [](const AlbumsTableData& album) { return album.name; };
    const auto idOf = [](const AlbumsTableData& album) { return album.id; };
    if (!id.isEmpty() || !artistKey.isEmpty()) {
        QList<AlbumsTableData> narrowed;
        for (const AlbumsTableData& album : candidates) {
            if (albumCreditsArtist(album, id, artistKey)) {
                narrowed.append(album);
            }
        }
        if (!narrowed.isEmpty()) {
            co_return pickUniqueTitleMatch(narrowed, albumName, nameOf, idOf, true);
        }
    }
    co_return pickUniqueTitleMatch(candidates, albumName, nameOf, idOf, false);
}

// Collects songs with the same title key, then tries the album and artist hints from strictest to
// loosest. The first hint that leaves a song decides the outcome, and later ones are not tried.
QCoro::Task<std::optional<SongsTableData>> LibraryDao::findSongForMetadata(QString title,
                                                                           std::optional<QString> albumName,
                                                                           std::optional<QString> artistId,
                                                                           std::optional<QString> artistName)
{
    const QString titleKey = titleMatchKey(title);
    if (titleKey.isEmpty()) {
        co_return std::nullopt;
    }
    QList<SongsTableData> candidates = co_await getCatalogSongs();
    candidates.removeIf([&titleKey](const SongsTableData& song) { return titleMatchKey(song.title) != titleKey; });
    if (candidates.isEmpty()) {
        co_return std::nullopt;
    }
    const QString albumKey = titleKeyOf(albumName);
    const QString artistKey = titleKeyOf(artistName);
    const QString id = artistId.value_or(QString()).trimmed();
    const auto titleOf = [](const SongsTableData& song) { return song.title; };
    const auto idOf = [](const SongsTableData& song) { return song.id; };

    using Keep = std::function<bool(const SongsTableData&)>;
    const auto albumMatches = [&albumKey](const SongsTableData& s) { return titleKeyOf(s.albumName) == albumKey; };
    const auto artistMatches = [&artistKey](const SongsTableData& s) { return titleKeyOf(s.artistName) == artistKey; };
    const auto idMatches = [&id](const SongsTableData& s) { return s.artistId.value_or(QString()) == id; };
    // The order is the priority. Suppose three songs share the title, the album name fits none, no
    // artist id is given and the artist name fits two. The entries needing an id are skipped, both
    // album entries keep nothing, and the last one keeps the two songs. The lambdas refer to
    // locals of this coroutine, so they must not be used beyond it.
    const std::pair<bool, Keep> narrowings[] = {
        {!albumKey.isEmpty() && !id.isEmpty(), [&](const SongsTableData& s) { return albumMatches(s) && idMatches(s); }},
        {!albumKey.isEmpty() && !artistKey.isEmpty(),
         [&](const SongsTableData& s) { return albumMatches(s) && artistMatches(s); }},
        {!albumKey.isEmpty(), albumMatches},
        {!id.isEmpty(), idMatches},
        {!artistKey.isEmpty(), artistMatches},
    };
    for (const auto& [applies, keep] : narrowings) {
        if (!applies) {
            continue;
        }
        QList<SongsTableData> kept;
        for (const SongsTableData& song : candidates) {
            if (keep(song)) {
                kept.append(song);
            }
        }
        // A hint that matches nothing is taken as unhelpful, not as proof that the song is absent,
        // so the next one gets its turn.
        if (kept.isEmpty()) {
            continue;
        }
        // True only if all kept songs hold the same non-empty value. Artist ids a1 and a1 pass; a1
        // and a missing one do not, nor do two missing ones.
        const auto shared = [&kept](auto field) {
            const QString first = field(kept.front()).value_or(QString());
            return !first.isEmpty()
                && std::all_of(kept.begin(), kept.end(),
                               [&](const SongsTableData& s) { return field(s).value_or(QString()) == first; });
        };
        // Ties are acceptable when the kept songs belong to one artist or one album. Otherwise
        // equal titles may be different recordings.
        const bool allowTies = shared([](const SongsTableData& s) { return s.artistId; })
            || shared([](const SongsTableData& s) { return s.albumId; });
        co_return pickUniqueTitleMatch(kept, title, titleOf, idOf, allowTies);
    }
    // Reached when no hint was given or none kept a song, so only the title speaks for the match
    // and ties are not allowed.
    co_return pickUniqueTitleMatch(candidates, title, titleOf, idOf, false);
}

} // namespace tarlo
