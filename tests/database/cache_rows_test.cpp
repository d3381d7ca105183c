/*
 * Runs the cache table rules against a test database and compares the rows they leave, while the
 * rules that need no database run in plain tests on text, dates and numbers. In the row tests a
 * rule writes through db_ and the result is read back through the table descriptions, so both the
 * writing and the reading side are covered. Times are handed in as fixed instants, which keeps
 * results independent of the clock. Steps within a row test build on the rows left by the steps
 * before them, so their order matters.
 */
#include "database/tables/album_info_cache_table.h"
#include "database/rules/cache_system_state_rules.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/external_lyrics_cache_rules.h"
#include "database/rules/album_info_cache_rules.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "database/tables/cache_system_state_table.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

// Takes whole epoch seconds and gives UTC, so no expectation depends on the machine's time zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class CacheRowTest : public test::RowTestDatabase {
protected:
    // The format is mp3 whatever the path ends in, so "/d/p.flac" is registered as mp3 too; tests
    // built on this check path and type, not format. The bit rate stays unset.
    CachedFile file(const QString& songId, const QString& path)
    {
        return CachedFile{.songId = songId, .filePath = path, .fileSize = 42, .format = QStringLiteral("mp3")};
    }
    CachedTracksTableData track(const QString& songId)
    {
        return readOnly(unattachedTables().cachedTracksTable(), QStringLiteral("song_id = '%1'").arg(songId));
    }
};

TEST_F(CacheRowTest, CachedTrackRowsAndTheirWords)
{
    registerRollingCacheFile(*db_, file(QStringLiteral("s"), QStringLiteral("/c/s.mp3")), at(100));
    CachedTracksTableData row = track(QStringLiteral("s"));
    EXPECT_EQ(row.cacheType, CacheType::rolling);
    EXPECT_EQ(row.downloadStatus, DownloadStatus::complete);
    EXPECT_EQ(row.storageKind, AudioStorageKind::filesystem);
    EXPECT_EQ(row.bitRate, std::nullopt);
    // The expected text has 70 characters, so cutting both sides to the last 64 starts the
    // comparison at "ype: CacheType.rolling". The columns before the cache type are left out of
    // it.
    EXPECT_EQ(row.toString().right(64),
              QStringLiteral("cacheType: CacheType.rolling, downloadStatus: DownloadStatus.complete)").right(64));
    // JSON carries the bare stored word, without the "DownloadStatus." prefix that toString()
    // writes.
    EXPECT_EQ(row.toJson()["downloadStatus"], "complete");

    // Words are matched exactly: a different case, an unknown word and an empty one are each
    // refused rather than mapped to a default. The update itself has to succeed; it is reading the
    // row that throws.
    for (const char* word : {"Rolling", "temporary", ""}) {
        SCOPED_TRACE(word);
        Statement u = db_->prepare(QStringLiteral("UPDATE cached_tracks SET cache_type = ?"));
        u.bindText(1, QString::fromUtf8(word));
        u.run();
        EXPECT_THROW(readAll(unattachedTables().cachedTracksTable()), EnumNameException);
    }
    // The cache type is made valid again first, otherwise the exception could still come from the
    // last word of the loop instead of from 'Complete'.
    db_->execute(QStringLiteral("UPDATE cached_tracks SET cache_type = 'rolling', download_status = 'Complete'"));
    EXPECT_THROW(readAll(unattachedTables().cachedTracksTable()), EnumNameException);
}

TEST_F(CacheRowTest, PermanentRowsNeverTurnRolling)
{
    // A rolling copy registered over a permanent row leaves type and path alone, but still counts
    // as an access: the time moves from 100 to 200.
    registerPermanentFile(*db_, file(QStringLiteral("p"), QStringLiteral("/d/p.flac")), at(100));
    registerRollingCacheFile(*db_, file(QStringLiteral("p"), QStringLiteral("/c/p.mp3")), at(200));
    CachedTracksTableData row = track(QStringLiteral("p"));
    EXPECT_EQ(row.cacheType, CacheType::permanent);
    EXPECT_EQ(row.filePath, QStringLiteral("/d/p.flac"));
    EXPECT_EQ(row.lastAccessedAt, at(200));

    // The other way round, the permanent file takes over the rolling row, path included.
    registerRollingCacheFile(*db_, file(QStringLiteral("r"), QStringLiteral("/c/r.mp3")), at(100));
    registerPermanentFile(*db_, file(QStringLiteral("r"), QStringLiteral("/d/r.flac")), at(300));
    row = track(QStringLiteral("r"));
    EXPECT_EQ(row.cacheType, CacheType::permanent);
    EXPECT_EQ(row.filePath, QStringLiteral("/d/r.flac"));
    // Four registrations for two songs leave two rows, so the second one for a song updates its
    // row instead of adding another.
    EXPECT_EQ(count(QStringLiteral("cached_tracks")), 2);
}

TEST(CacheRulesTest, RollingCacheFormat)
{
    // A given format wins over the path's extension once trimmed, and is taken as it stands even
    // when it is no file extension. A blank one counts as not given.
    EXPECT_EQ(cachedFileFormat(QStringLiteral(" opus "), QStringLiteral("/c/a.mp3")), QStringLiteral("opus"));
    EXPECT_EQ(cachedFileFormat(QStringLiteral("transcoded"), QStringLiteral("/c/a.mp3")), QStringLiteral("transcoded"));
    EXPECT_EQ(cachedFileFormat(QStringLiteral("  "), QStringLiteral("/c/a.mp3")), QStringLiteral("mp3"));
    // The extension is looked for in the file name alone: the dot in "/c.d" must not turn "/c.d/a"
    // into a format. With no extension, or nothing after the dot, the answer is "bin".
    EXPECT_EQ(cachedFileFormat(std::nullopt, QStringLiteral("/c.d/a.flac")), QStringLiteral("flac"));
    EXPECT_EQ(cachedFileFormat(std::nullopt, QStringLiteral("/c/a.flac ")), QStringLiteral("flac"));
    EXPECT_EQ(cachedFileFormat(std::nullopt, QStringLiteral("/c.d/a")), QStringLiteral("bin"));
    EXPECT_EQ(cachedFileFormat(std::nullopt, QStringLiteral("/c/a.")), QStringLiteral("bin"));
}

TEST(CacheRulesTest, CacheEpoch)
{
    // The epoch is major * 1000 + minor, here 2 * 1000 + 15. Patch, pre-release and build parts
    // have no influence, so versions that differ only there share an epoch.
    EXPECT_EQ(cacheEpochOf(QStringLiteral("2.15.3+41")), 2015);
    EXPECT_EQ(cacheEpochOf(QStringLiteral("0.999.0")), 999);
    EXPECT_EQ(cacheEpochOf(QStringLiteral("1.2.3-beta+7")), 1002);
    // The minor part has to stay below 1000: 2.1000.0 would give 3000, the same epoch as 3.0.0.
    // Signs are refused as well, though a plain integer conversion would accept them.
    for (const char* bad : {"2.15", "2.15.3.4", "2.1000.0", "-1.2.3", "a.2.3", "1.-2.3", "", "+2.1.0"}) {
        SCOPED_TRACE(bad);
        try {
            cacheEpochOf(QString::fromUtf8(bad));
            // Reached only if the version was accepted. ADD_FAILURE records the failure without
            // returning, so the remaining words are still tried.
            ADD_FAILURE() << "no failure";
        } catch (const InvalidAppVersionException& e) {
            EXPECT_STREQ(e.what(), "Invalid app version");
        }
    }
}

TEST_F(CacheRowTest, CacheEpochIsOneRow)
{
    // No row reads as no value, which stays distinct from an epoch of 0.
    EXPECT_EQ(readCacheEpoch(*db_), std::nullopt);
    writeCacheEpoch(*db_, 2015);
    writeCacheEpoch(*db_, 2016);
    // The second write replaces the first under the fixed id 1.
    EXPECT_EQ(readOnly(unattachedTables().cacheSystemStateTable()), (CacheSystemStateTableData{.id = 1, .cacheSystemVersion = 2016}));
}

TEST_F(CacheRowTest, LyricsWritesKeepStoredSyncedText)
{
    const QString song = QStringLiteral("s");
    // Reads the table anew on each call, so it shows the state after the latest write; row below
    // is a copy and has to be assigned again.
    auto stored = [&] { return readOnly(unattachedTables().externalLyricsCacheTable(), QStringLiteral("song_id = 's'")); };
    writeExternalLyrics(*db_, {.songId = song, .source = QStringLiteral("lrclibSynced"),
                               .syncedLyrics = QStringLiteral("[00:01.00]a"), .plainLyrics = QStringLiteral("a"),
                               .ttlSeconds = kLyricsTtlSeconds}, at(100));
    // Without synced lyrics onto a non-blank synced text: nothing changes, not even the time.
    writeExternalLyrics(*db_, {.songId = song, .source = QStringLiteral("serverPlain"), .plainLyrics = QStringLiteral("b"),
                               .ttlSeconds = kLyricsTtlSeconds}, at(200));
    EXPECT_EQ(stored().fetchedAt, at(100));
    EXPECT_EQ(stored().source, QStringLiteral("lrclibSynced"));

    // An instrumental write keeps source and lyrics and clears the failures.
    db_->execute(QStringLiteral("UPDATE external_lyrics_cache SET synced_lyrics = '   ', failure_count = 3, last_failed_at = 5"));
    writeExternalLyrics(*db_, {.songId = song, .source = QStringLiteral("lrclibPlain"), .instrumental = true,
                               .ttlSeconds = kPermanentLyricsTtlSeconds}, at(300));
    // The write named lrclibPlain and carried no lyrics, yet the stored source and plain text
    // stay. What it does change is the flag, the lifetime, the fetch time and the failure columns.
    ExternalLyricsCacheTableData row = stored();
    EXPECT_TRUE(row.instrumental);
    EXPECT_EQ(row.plainLyrics, QStringLiteral("a"));
    EXPECT_EQ(row.source, QStringLiteral("lrclibSynced"));
    EXPECT_EQ(row.failureCount, 0);
    EXPECT_EQ(row.lastFailedAt, std::nullopt);
    EXPECT_EQ(row.ttlSeconds, kPermanentLyricsTtlSeconds);
    EXPECT_EQ(row.fetchedAt, at(300));

    // Blank stored synced text is replaced.
    writeExternalLyrics(*db_, {.songId = song, .source = QStringLiteral("serverPlain"), .plainLyrics = QStringLiteral("c"),
                               .ttlSeconds = kLyricsTtlSeconds}, at(400));
    // The three blanks stored above do not count as synced text, so this plain write goes through
    // where the one at 200 did not. It also ends the instrumental state and the permanent
    // lifetime.
    row = stored();
    EXPECT_EQ(row.source, QStringLiteral("serverPlain"));
    EXPECT_EQ(row.syncedLyrics, std::nullopt);
    EXPECT_FALSE(row.instrumental);
    EXPECT_EQ(row.ttlSeconds, kLyricsTtlSeconds);
    EXPECT_EQ(row.fetchedAt, at(400));
}

TEST(CacheRulesTest, LyricsBackoffAndSources)
{
    const QDateTime now = at(10'000'000);
    ExternalLyricsCacheTableData entry;
    entry.failureCount = 3;
    // With three failures, six days after the last one is still inside the backoff and exactly
    // seven days is outside.
    entry.lastFailedAt = now.addDays(-6);
    EXPECT_TRUE(isInLyricsBackoff(entry, now));
    entry.lastFailedAt = now.addDays(-7);
    EXPECT_FALSE(isInLyricsBackoff(entry, now));
    // Without failures there is no backoff, however recent the recorded time is.
    entry.lastFailedAt = now;
    entry.failureCount = 0;
    EXPECT_FALSE(isInLyricsBackoff(entry, now));

    // Underscore spellings are translated to the camel case names, which pass unchanged. Case
    // matters, and an unknown name gives no value.
    EXPECT_EQ(canonicalLyricsSource(QStringLiteral("lrclib_synced")), QStringLiteral("lrclibSynced"));
    EXPECT_EQ(canonicalLyricsSource(QStringLiteral("lrclib_plain")), QStringLiteral("lrclibPlain"));
    EXPECT_EQ(canonicalLyricsSource(QStringLiteral("serverSynced")), QStringLiteral("serverSynced"));
    EXPECT_EQ(canonicalLyricsSource(QStringLiteral("ServerSynced")), std::nullopt);

}

TEST(CacheRulesTest, AlbumInfoAgeAndWeekMarkers)
{
    const QDateTime now = at(10'000'000);
    // One hour short of seven days, 604800 - 3600 = 601200 seconds, is still fresh; exactly seven
    // days is not.
    EXPECT_TRUE(albumInfoIsFresh(now.addSecs(-(7 * 86400 - 3600)), now));
    EXPECT_FALSE(albumInfoIsFresh(now.addDays(-7), now));

    // Without a date the marker comes from the title, where "week of" is found in any case but the
    // date needs two-digit month and day.
    EXPECT_EQ(weekMarkerFor(std::nullopt, QStringLiteral("Weekly Jams for x, WEEK OF 2024-05-06 Mon")),
              QStringLiteral("2024-05-06"));
    EXPECT_EQ(weekMarkerFor(std::nullopt, QStringLiteral("Weekly Jams, week of 2024-5-6")), std::nullopt);
    // A given date wins over the one in the title and is written in full, in UTC with
    // milliseconds; 1714953600 is midnight on 2024-05-06.
    EXPECT_EQ(weekMarkerFor(at(1714953600), QStringLiteral("week of 1999-01-01")),
              QStringLiteral("2024-05-06T00:00:00.000Z"));
}

TEST_F(CacheRowTest, WeeklyPlaylistsPerUser)
{
    // The user name in the companion is a dummy: the row is stored under the name passed to
    // saveWeeklyPlaylists.
    auto playlist = [](const char* patch, qint64 fetched) {
        ListenBrainzWeeklyCacheTableCompanion p = ListenBrainzWeeklyCacheTableCompanion::insert(
            QStringLiteral("ignored"), QString::fromUtf8(patch), QStringLiteral("id"), QStringLiteral("t"),
            QStringLiteral("[]"), at(fetched));
        return p;
    };
    saveWeeklyPlaylists(*db_, QStringLiteral("other"), {playlist("weekly-jams", 50)});
    // Patches are trimmed, and an entry with a blank patch is skipped, so three playlists in all
    // make two rows.
    saveWeeklyPlaylists(*db_, QStringLiteral("me"), {playlist("  weekly-jams ", 100), playlist("   ", 100)});
    EXPECT_EQ(count(QStringLiteral("listenbrainz_weekly_cache")), 2);
    const auto mine = readOnly(unattachedTables().listenBrainzWeeklyCacheTable(), QStringLiteral("listen_brainz_user_name = 'me'"));
    EXPECT_EQ(mine.sourcePatch, QStringLiteral("weekly-jams"));
    EXPECT_EQ(mine.matchedCount, 0);
    EXPECT_EQ(latestListenBrainzUser(*db_), QStringLiteral("me"));

    // Saving replaces the user's whole set, so an empty list removes it and leaves the other
    // user's row.
    saveWeeklyPlaylists(*db_, QStringLiteral("me"), {});
    EXPECT_EQ(count(QStringLiteral("listenbrainz_weekly_cache")), 1);
    EXPECT_EQ(latestListenBrainzUser(*db_), QStringLiteral("other"));
}

TEST(CacheRulesTest, RecommendationEntriesAsRead)
{
    const OrderedJson entries = readRecommendations(QStringLiteral(
        R"([{"track":{"title":"A"},"status":"matched","song":null},)"
        R"({"track":{"title":"  "},"status":"pending","song":null},)"
        R"({"track":{"title":"B"},"status":"Matched","song":null},)"
        R"({"track":{"title":"C"},"status":"matched","song":{"id":"s"}},)"
        R"({"track":{"title":"D"},"status":"ambiguous","song":null}])"));
    // Five entries go in and three come out, in their order. "unmatched" occurs nowhere in the
    // input, so reading corrects a status as well as dropping entries. The indexing below needs
    // the three, hence ASSERT.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["status"], "unmatched");
    EXPECT_EQ(entries[1]["status"], "matched");
    EXPECT_EQ(entries[2]["status"], "ambiguous");
    // JSON that is not an array reads as no recommendations instead of failing.
    EXPECT_TRUE(readRecommendations(QStringLiteral("{}")).empty());
}

} // namespace
} // namespace tarlo
