// The api-side forms of the library operations that take or give server and
// outside-catalogue records: weekly discover playlists and search hits.

#include "api/listenbrainz_weekly_playlists.h"
#include "api/local_artist_hits.h"
#include "database/database_test_support.h"
#include "database/tables/songs_table.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;
using Status = ListenBrainzRecommendationMatchStatus;

// Gives each test a new database file in its own temporary directory and a LibraryDao on top of
// it. Tests put rows in with sql(), since the adapters under test look songs and artists up
// through library_.
class LibraryResultAdaptersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal check here ends SetUp, so no database is opened on a path that does not exist.
        ASSERT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        library_ = std::make_unique<LibraryDao>(*db_);
    }
    void TearDown() override
    {
        // The DAO was built on *db_, so it goes first, while the database is still open. The close
        // is then run to its end, before the fixture's members are destroyed.
        library_.reset();
        runTask(db_->close());
    }
    // Waits for the statement to finish, so the rows are in place when the next line of a test
    // runs. Values for the ? marks go in params.
    void sql(const QString& statement, SqlParams params = {}) { runTask(db_->execute(statement, std::move(params))); }

    // Builds a recommendation as a matcher would hand it over: with an id it is matched and
    // carries a small song of id and title, with nullopt it is unmatched and has no song.
    // localSong stays empty in both cases, so a test that finds it set knows that the adapter
    // filled it.
    static ListenBrainzResolvedRecommendation matched(const char* title, std::optional<QString> songId)
    {
        ListenBrainzResolvedRecommendation r;
        r.track.title = QString::fromLatin1(title);
        r.status = songId ? Status::matched : Status::unmatched;
        if (songId) {
            Song song;
            song.id = *songId;
            song.title = r.track.title;
            r.song = song;
        }
        return r;
    }

    // Declared first and so destroyed last: the database object is gone before the directory
    // removes its files.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<LibraryDao> library_;
};

TEST_F(LibraryResultAdaptersTest, DiscoverPlaylistsTakeTheLibraryRowsOfTheirSongs)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')"));
    // A value in server_deleted_at is what sets this row apart from s1; the row itself still
    // exists, so a plain lookup by id would find it.
    sql(QStringLiteral("INSERT INTO songs (id, title, server_deleted_at) VALUES ('gone', 'Gone', 5)"));
    ListenBrainzDiscoverPlaylist playlist;
    playlist.playlist.title = QStringLiteral("Weekly Jams");
    // One recommendation for each outcome: a live row, a row deleted on the server, an id without
    // a row, and no song at all.
    playlist.recommendations = {matched("a", QStringLiteral("s1")), matched("b", QStringLiteral("gone")),
                                matched("c", QStringLiteral("ext-7")), matched("d", std::nullopt)};

    const QList<ListenBrainzDiscoverPlaylist> resolved =
        runTask(resolveDiscoverPlaylistSongs(*library_, {playlist}));
    ASSERT_EQ(resolved.size(), 1);
    const auto& r = resolved[0].recommendations;
    ASSERT_EQ(r.size(), 4);
    ASSERT_TRUE(r[0].localSong);
    EXPECT_EQ(r[0].localSong->id, QStringLiteral("s1"));
    EXPECT_EQ(r[0].status, Status::matched);
    // The row is added beside the song that came with the match and does not replace it.
    EXPECT_TRUE(r[0].song);
    // Deleted on the server: the same track, unmatched, without a song.
    EXPECT_EQ(r[1], (ListenBrainzResolvedRecommendation{playlist.recommendations[1].track, Status::unmatched,
                                                         std::nullopt, std::nullopt}));
    // An id that has no row is not treated like a deleted one: ext-7 stays matched and keeps its
    // song, as a song from outside the library must.
    EXPECT_EQ(r[2], playlist.recommendations[2]);
    EXPECT_EQ(r[3], playlist.recommendations[3]);
    EXPECT_EQ(resolved[0].playlist, playlist.playlist);
}

TEST_F(LibraryResultAdaptersTest, WeeklyCacheEntriesReadBackAsDiscoverPlaylists)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')"));
    // The JSON is bound as a parameter, so its quotes need no SQL escaping. Its first element is a
    // match on s1 with all track fields, the second has only a title, an ambiguous status and a
    // null song.
    sql(QStringLiteral("INSERT INTO listenbrainz_weekly_cache (listen_brainz_user_name, source_patch, "
                       "playlist_identifier, title, playlist_date, recommendations_json, fetched_at) "
                       "VALUES ('u', 'weekly-jams', 'pl-1', 'Jams', 50, ?, 100)"),
        {QStringLiteral(R"([{"track":{"title":"One","creator":"Night Echo","durationMs":1000,)"
                        R"("identifiers":["https://musicbrainz.org/recording/x"]},"status":"matched",)"
                        R"("song":{"id":"s1","title":"One"}},)"
                        R"({"track":{"title":"Two"},"status":"ambiguous","song":null}])")});
    CacheDao cache(*db_);
    // The library is passed in so that the entry also brings the rows of the songs its JSON names;
    // localSong below is filled from them.
    const QList<WeeklyPlaylistCacheEntry> entries = runTask(cache.loadWeeklyPlaylists(*library_, QStringLiteral("u")));

    const QList<ListenBrainzDiscoverPlaylist> playlists = weeklyDiscoverPlaylists(entries);
    ASSERT_EQ(playlists.size(), 1);
    const ListenBrainzDiscoverPlaylist& p = playlists[0];
    EXPECT_EQ(p.playlist.identifier, QStringLiteral("pl-1"));
    EXPECT_EQ(p.playlist.title, QStringLiteral("Jams"));
    EXPECT_EQ(p.playlist.sourcePatch, QStringLiteral("weekly-jams"));
    EXPECT_EQ(p.playlist.date, entries[0].row.playlistDate);
    // Complete does not mean that all tracks matched: the second one is ambiguous.
    EXPECT_TRUE(p.matchingComplete);
    EXPECT_EQ(p.searchedAt, entries[0].row.fetchedAt);
    ASSERT_EQ(p.recommendations.size(), 2);
    // The JSON holds recommendations only, so the playlist's track list is rebuilt from them, one
    // track each.
    ASSERT_EQ(p.playlist.tracks.size(), 2);
    EXPECT_EQ(p.recommendations[0].track.creator, QStringLiteral("Night Echo"));
    EXPECT_EQ(p.recommendations[0].track.durationMs, 1000);
    EXPECT_EQ(p.recommendations[0].track.identifiers, QStringList{"https://musicbrainz.org/recording/x"});
    EXPECT_EQ(p.recommendations[0].status, Status::matched);
    ASSERT_TRUE(p.recommendations[0].song);
    EXPECT_EQ(p.recommendations[0].song->id, QStringLiteral("s1"));
    ASSERT_TRUE(p.recommendations[0].localSong);
    EXPECT_EQ(p.recommendations[1].status, Status::ambiguous);
    EXPECT_FALSE(p.recommendations[1].song);

    // Elements that do not read are skipped; a match without its song is no match.
    WeeklyPlaylistCacheEntry mixed = entries[0];
    // Four of the six elements drop out: the number, the empty title, the unknown status and the
    // track that is a string. Five and Six remain, in that order.
    mixed.recommendations = parseOrderedJsonUtf8(
        R"([42, {"track":{"title":""},"status":"matched"}, {"track":{"title":"Three"},"status":"weird"},)"
        R"( {"track":"Four","status":"matched"}, {"track":{"title":"Five"},"status":"matched","song":null},)"
        R"( {"track":{"title":"Six"},"status":"pending"}])");
    // Without this the copy would still hold the library rows loaded for the first entry.
    mixed.songs.clear();
    const QList<ListenBrainzDiscoverPlaylist> read = weeklyDiscoverPlaylists({mixed});
    ASSERT_EQ(read.size(), 1);
    ASSERT_EQ(read[0].recommendations.size(), 2);
    EXPECT_EQ(read[0].recommendations[0].track.title, QStringLiteral("Five"));
    EXPECT_EQ(read[0].recommendations[0].status, Status::unmatched);
    // A pending status needs no song, so it is kept as it was stored.
    EXPECT_EQ(read[0].recommendations[1].status, Status::pending);

    // An entry that holds nothing readable is left out, not an empty playlist.
    WeeklyPlaylistCacheEntry empty = entries[0];
    empty.recommendations = OrderedJson::array();
    empty.songs.clear();
    EXPECT_TRUE(weeklyDiscoverPlaylists({empty}).isEmpty());
}

TEST_F(LibraryResultAdaptersTest, DiscoverPlaylistsAreSavedAsWeeklyCacheRowsAndReadBack)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')"));
    // Two different times, so that fetchedAt below shows which of them was taken.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(9000, Qt::UTC);
    const QDateTime searched = QDateTime::fromSecsSinceEpoch(7000, Qt::UTC);
    ListenBrainzDiscoverPlaylist jams;
    jams.playlist.identifier = QStringLiteral("pl-jams");
    // The title is the only place where this playlist names its week, as its date is left unset.
    jams.playlist.title = QStringLiteral("Weekly Jams, WEEK OF 2024-05-06 Mon");
    // The spaces around the patch must be trimmed, or the lookup by "weekly-jams" below finds
    // nothing.
    jams.playlist.sourcePatch = QStringLiteral(" weekly-jams ");
    // Has a song but not the matched status, so it shows that matchedCount goes by status and not
    // by the presence of a song.
    ListenBrainzResolvedRecommendation unmatchedWithSong = matched("c", QStringLiteral("s9"));
    unmatchedWithSong.status = Status::ambiguous;
    jams.recommendations = {matched("a", QStringLiteral("s1")), matched("b", std::nullopt), unmatchedWithSong};
    for (const auto& r : jams.recommendations) {
        jams.playlist.tracks.append(r.track);
    }
    ListenBrainzDiscoverPlaylist exploration = jams;
    exploration.playlist.identifier = QStringLiteral("pl-exp");
    exploration.playlist.sourcePatch = QStringLiteral("weekly-exploration");
    // This is 2024-05-06 at midnight UTC. The copied title still names its week, so the marker
    // checked below shows that a set date wins over the title.
    exploration.playlist.date = QDateTime::fromSecsSinceEpoch(1714953600, Qt::UTC);
    exploration.searchedAt = searched;
    ListenBrainzDiscoverPlaylist noPatch = jams;
    // Only blanks: after trimming no patch is left, and the playlist is not saved. Three go in and
    // two rows come out.
    noPatch.playlist.sourcePatch = QStringLiteral("  ");

    CacheDao cache(*db_);
    runTask(saveWeeklyDiscoverPlaylists(cache, QStringLiteral("u"), {jams, noPatch, exploration}, now));
    const QList<ListenBrainzWeeklyCacheTableData> rows = runTask(cache.getWeeklyPlaylistCaches(QStringLiteral("u")));
    ASSERT_EQ(rows.size(), 2);
    // Finds a row by its patch, so the checks do not lean on row order. The result is dereferenced
    // unchecked, so the patch must be among the rows.
    const auto rowOf = [&rows](const char* patch) {
        return *std::find_if(rows.begin(), rows.end(), [patch](const auto& row) {
            return row.sourcePatch == QLatin1String(patch);
        });
    };
    const ListenBrainzWeeklyCacheTableData jamsRow = rowOf("weekly-jams");
    EXPECT_EQ(jamsRow.playlistIdentifier, QStringLiteral("pl-jams"));
    EXPECT_EQ(jamsRow.weekMarker, QStringLiteral("2024-05-06"));
    // The week found in the title fills the marker only; it is not stored as the playlist's date.
    EXPECT_EQ(jamsRow.playlistDate, std::nullopt);
    EXPECT_EQ(jamsRow.matchedCount, 1);
    EXPECT_EQ(jamsRow.totalCount, 3);
    // Never searched, so the time of saving is used; the other playlist keeps its own search time.
    EXPECT_EQ(jamsRow.fetchedAt, now);
    const ListenBrainzWeeklyCacheTableData explorationRow = rowOf("weekly-exploration");
    EXPECT_EQ(explorationRow.weekMarker, QStringLiteral("2024-05-06T00:00:00.000Z"));
    EXPECT_EQ(explorationRow.fetchedAt, searched);
    const std::optional<OrderedJson> stored = tryParseOrderedJson(jamsRow.recommendationsJson);
    ASSERT_TRUE(stored && stored->is_array() && stored->size() == 3);
    EXPECT_EQ(dumpOrderedJson((*stored)[1]),
              dumpOrderedJson(recommendationCacheJson(jams.recommendations[1])));
    // A missing song is written as a null, not left out.
    EXPECT_TRUE((*stored)[1]["song"].is_null());
    EXPECT_EQ((*stored)[0]["status"], "matched");

    // What was saved reads back as the same recommendations.
    const QList<ListenBrainzDiscoverPlaylist> back =
        weeklyDiscoverPlaylists(runTask(cache.loadWeeklyPlaylists(*library_, QStringLiteral("u"))));
    ASSERT_EQ(back.size(), 2);
    // The loaded list has jams second, although it was saved first.
    const ListenBrainzDiscoverPlaylist& readJams = back[1];
    EXPECT_EQ(readJams.playlist.identifier, QStringLiteral("pl-jams"));
    ASSERT_EQ(readJams.recommendations.size(), 3);
    EXPECT_EQ(readJams.recommendations[0].song->id, QStringLiteral("s1"));
    EXPECT_EQ(readJams.recommendations[1].status, Status::unmatched);
}

TEST_F(LibraryResultAdaptersTest, LocalArtistsNamedByHitsFollowTheServerArtists)
{
    // The local artist is marked external and has cover art, so the comparison below covers those
    // columns too.
    sql(QStringLiteral("INSERT INTO artists (id, name, cover_art, is_external) VALUES ('ar1', 'Night Echo', 'cv', 1)"));
    SearchResult3 result;
    Artist server;
    server.id = QStringLiteral("srv");
    server.name = QStringLiteral("Server Artist");
    result.artists = {server};
    DeezerArtist hit;
    hit.name = QStringLiteral("Night Echo");

    const SearchResult3 merged = runTask(withCatalogArtistMatches(*library_, result, {hit}));
    ASSERT_EQ(merged.artists.size(), 2);
    // The server's artists keep their place at the front, and local ones are appended.
    EXPECT_EQ(merged.artists[0], server);
    Artist local;
    local.id = QStringLiteral("ar1");
    local.name = QStringLiteral("Night Echo");
    local.coverArt = QStringLiteral("cv");
    local.isExternal = true;
    // Compares the whole record, so fields the row does not set must stay at their defaults.
    EXPECT_EQ(merged.artists[1], local);

    DeezerArtist unknown;
    unknown.name = QStringLiteral("Nobody Here");
    // A hit without a local artist adds nothing; the outside record itself never enters the
    // result.
    EXPECT_EQ(runTask(withCatalogArtistMatches(*library_, result, {unknown})), result);
}

} // namespace
} // namespace tarlo
