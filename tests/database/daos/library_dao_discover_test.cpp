/*
 * Checks how cached or fresh recommendations are matched with the songs and artists in the
 * library. Recommendations carry an optional song id, which resolveDiscoverPlaylistSongs looks up,
 * adding the current row and a resolution while keeping playlists and items in their order.
 * CacheDao::loadWeeklyPlaylists reads one user's stored JSON and takes the library DAO as an
 * argument, because its songs go through the same matching. The last test covers the local
 * mutation ids that LibrarySyncDao groups by kind.
 */
#include "database/daos/cache_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "library_dao_fixture.h"
#include "library_dao_watch_support.h"

namespace tarlo::test {
namespace {

using Resolution = DiscoverSongResolution;

// An empty id stands for a recommendation with no song behind it. The resolution keeps its
// default, which the lookup leaves alone for such items.
DiscoverRecommendationSong recommended(std::optional<QString> id)
{
    DiscoverRecommendationSong song;
    song.songId = std::move(id);
    return song;
}

class LibraryDaoDiscoverTest : public LibraryDaoTest {
protected:
    // The row stays in the table and only carries the mark, so a lookup that ignored the mark
    // would wrongly find the song.
    void seedDeletedSong(const QString& id)
    {
        SongsTableCompanion c;
        c.serverDeletedAt = at(5);
        seedSong(id, c);
    }
};

TEST_F(LibraryDaoDiscoverTest, ResolvesServerSongsAgainstTheirCurrentRows)
{
    seedSong(QStringLiteral("s1"));
    seedSong(QStringLiteral("s2"));
    seedDeletedSong(QStringLiteral("gone"));

    // s2 appears in both playlists and must be resolved in each. " REMOTE-4" shows that the
    // external prefix is recognised despite leading space and capitals.
    const QList<DiscoverPlaylistSongs> given{
        {recommended(QStringLiteral("s2")), recommended(std::nullopt), recommended(QStringLiteral("ext-9")),
         recommended(QStringLiteral("gone"))},
        {recommended(QStringLiteral("missing")), recommended(QStringLiteral(" REMOTE-4")),
         recommended(QStringLiteral("s1")), recommended(QStringLiteral("s2"))},
    };
    const QList<DiscoverPlaylistSongs> resolved = runTask(dao_->resolveDiscoverPlaylistSongs(given));
    ASSERT_EQ(resolved.size(), 2);
    struct Expected {
        const char* id; // nullptr: no song
        Resolution resolution;
        bool hasRow;
    };
    // "unmatched" covers both an id without a row and a row marked as deleted. Items without an id
    // and external ids stay "unchanged", since the library cannot answer for them. Each id comes
    // back exactly as given, including the space before REMOTE-4.
    const QList<QList<Expected>> expected{
        {{"s2", Resolution::current, true}, {nullptr, Resolution::unchanged, false},
         {"ext-9", Resolution::unchanged, false}, {"gone", Resolution::unmatched, false}},
        {{"missing", Resolution::unmatched, false}, {" REMOTE-4", Resolution::unchanged, false},
         {"s1", Resolution::current, true}, {"s2", Resolution::current, true}},
    };
    for (qsizetype p = 0; p < expected.size(); ++p) {
        // A shorter list has to stop the test, because the loop below indexes into it.
        ASSERT_EQ(resolved[p].size(), expected[p].size());
        for (qsizetype i = 0; i < expected[p].size(); ++i) {
            const DiscoverRecommendationSong& song = resolved[p][i];
            const Expected& e = expected[p][i];
            SCOPED_TRACE(testing::Message() << "playlist " << p << " item " << i);
            EXPECT_EQ(song.songId, e.id ? std::optional<QString>(QString::fromLatin1(e.id)) : std::nullopt);
            EXPECT_EQ(song.resolution, e.resolution);
            ASSERT_EQ(song.localSong.has_value(), e.hasRow);
            if (e.hasRow) {
                EXPECT_EQ(song.localSong->id, QString::fromLatin1(e.id));
            }
        }
    }
    // Read once more, the same findings compare equal.
    EXPECT_EQ(runTask(dao_->resolveDiscoverPlaylistSongs(given)), resolved);
}

TEST_F(LibraryDaoDiscoverTest, WithoutServerSongsNothingIsRead)
{
    // Neither item needs a lookup, and the second playlist is empty. The result must still hold
    // both playlists, equal to the input.
    const QList<DiscoverPlaylistSongs> given{{recommended(std::nullopt), recommended(QStringLiteral("ext-1"))}, {}};
    // Leaves only the statements of the call itself to be counted.
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->resolveDiscoverPlaylistSongs(given)), given);
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT")), 0);
}

TEST_F(LibraryDaoDiscoverTest, AddsLibraryArtistsNamedByTheFirstThreeHits)
{
    const struct {
        const char* id;
        const char* name;
    } artists[] = {
        {"known", "Night Echo"}, {"echo2", "Night Echo"}, {"spaced", "NightEcho"},
        {"lan", "The Lanterns"}, {"fourth", "Fourth Band"},
    };
    for (const auto& a : artists) {
        seedArtist(QString::fromLatin1(a.id), artistChange(QString::fromLatin1(a.id), QString::fromLatin1(a.name)));
    }
    // The first list holds artist ids that are already among the hits, so "known" is left out
    // although its name matches, and "echo2" with the same name is added. "Lanterns" finds "The
    // Lanterns", so a leading article does not matter.
    const QList<ArtistsTableData> added = runTask(dao_->addLocalArtistsForHits(
        {QStringLiteral("known")}, {QStringLiteral("Night Echo"), QStringLiteral("Lanterns"),
                                    QStringLiteral("NIGHT ECHO"), QStringLiteral("Fourth Band")}));
    // "NightEcho" differs in spacing; the repeat hit adds nothing new; the
    // fourth hit is not looked at.
    EXPECT_EQ(idsOf(added), (QStringList{"echo2", "lan"}));
    EXPECT_TRUE(runTask(dao_->addLocalArtistsForHits({}, {})).isEmpty());
}

// Adds weekly playlist rows to the cache table, so that loading can be tested from the stored JSON
// through to the resolved songs.
class CacheDaoWeeklyLoadTest : public LibraryDaoDiscoverTest {
protected:
    // Identifier and title are derived from the patch, which keeps the rows distinct. The JSON is
    // bound as a parameter, so its quotes need no escaping and unreadable text can be stored as
    // well.
    void cacheRow(const QString& user, const QString& patch, const QString& json)
    {
        sql(QStringLiteral("INSERT INTO listenbrainz_weekly_cache (listen_brainz_user_name, source_patch, "
                           "playlist_identifier, title, recommendations_json, fetched_at) "
                           "VALUES (?, ?, ?, ?, ?, 100)"),
            {user, patch, QStringLiteral("id-") + patch, QStringLiteral("Title ") + patch, json});
    }
    // The song id decides the status too: recommendation("b") gives status "unmatched" and song
    // null, while recommendation("a", "s1") gives "matched" and a song object with that id.
    static QString recommendation(const char* title, const char* songId = nullptr)
    {
        const QString song = songId ? QStringLiteral("{\"id\":\"%1\",\"title\":\"t\"}").arg(QLatin1String(songId))
                                    : QStringLiteral("null");
        return QStringLiteral("{\"track\":{\"title\":\"%1\"},\"status\":\"%2\",\"song\":%3}")
            .arg(QLatin1String(title), QLatin1String(songId ? "matched" : "unmatched"), song);
    }
};

TEST_F(CacheDaoWeeklyLoadTest, LoadsTheTwoWeeklyPatchesInTheirOrderWithResolvedSongs)
{
    seedSong(QStringLiteral("s1"));
    seedDeletedSong(QStringLiteral("gone"));
    // The row for another user and the one for the daily patch are there to be filtered out.
    const QString u = QStringLiteral("listener");
    cacheRow(u, QLatin1String(kWeeklyJamsPatch),
             QStringLiteral("[%1,%2,%3]").arg(recommendation("a", "s1"), recommendation("b"),
                                                recommendation("c", "gone")));
    cacheRow(u, QLatin1String(kWeeklyExplorationPatch), QStringLiteral("[%1]").arg(recommendation("x", "ext-1")));
    cacheRow(u, QStringLiteral("daily-jams"), QStringLiteral("[%1]").arg(recommendation("d")));
    cacheRow(QStringLiteral("other"), QLatin1String(kWeeklyJamsPatch), QStringLiteral("[%1]").arg(recommendation("e")));

    CacheDao cache(*db_);
    const QList<WeeklyPlaylistCacheEntry> entries = runTask(cache.loadWeeklyPlaylists(*dao_, u));
    ASSERT_EQ(entries.size(), 2);
    // Exploration was inserted second but comes first, so the order is set by the loader and not
    // by insertion.
    EXPECT_EQ(entries[0].row.sourcePatch, QLatin1String(kWeeklyExplorationPatch));
    EXPECT_EQ(entries[1].row.sourcePatch, QLatin1String(kWeeklyJamsPatch));
    ASSERT_EQ(entries[0].songs.size(), 1);
    EXPECT_EQ(entries[0].songs[0].resolution, Resolution::unchanged);
    ASSERT_EQ(entries[1].recommendations.size(), 3u);
    ASSERT_EQ(entries[1].songs.size(), 3);
    EXPECT_EQ(entries[1].songs[0].resolution, Resolution::current);
    EXPECT_EQ(entries[1].songs[1].resolution, Resolution::unchanged);
    // The cached JSON says "matched", but the song has since been marked as deleted. The current
    // row decides, not the status stored with the playlist.
    EXPECT_EQ(entries[1].songs[2].resolution, Resolution::unmatched);

    EXPECT_TRUE(runTask(cache.loadWeeklyPlaylists(*dao_, QStringLiteral("nobody"))).isEmpty());
}

TEST_F(CacheDaoWeeklyLoadTest, ARowWithoutReadableRecommendationsIsLeftOut)
{
    const QString u = QStringLiteral("listener");
    // Text that cannot be parsed costs only its own row; the other playlist of the same user still
    // loads.
    cacheRow(u, QLatin1String(kWeeklyJamsPatch), QStringLiteral("not json"));
    cacheRow(u, QLatin1String(kWeeklyExplorationPatch),
             QStringLiteral("[{\"track\":{\"title\":\" \"},\"status\":\"matched\"},%1]").arg(recommendation("ok")));
    CacheDao cache(*db_);
    const QList<WeeklyPlaylistCacheEntry> entries = runTask(cache.loadWeeklyPlaylists(*dao_, u));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].row.sourcePatch, QLatin1String(kWeeklyExplorationPatch));
    // The entry without a title is dropped by the reader.
    EXPECT_EQ(entries[0].recommendations.size(), 1u);
    // Songs and recommendations stay the same length, so an entry dropped by the reader is missing
    // from both.
    EXPECT_EQ(entries[0].songs.size(), 1);
}

// Not a discover read, but the other per-kind id map the sync reads here.
TEST_F(LibraryDaoDiscoverTest, LocalMutationIdsByKindSinceATime)
{
    // The limit used below is 100 and includes that second: the entry at 100 is returned, the one
    // at 99 is not. The rating at 120 is recent enough but belongs to the other action.
    localMutation(QStringLiteral("song"), QStringLiteral("s-at"), QStringLiteral("star"), 100);
    localMutation(QStringLiteral("album"), QStringLiteral("al-late"), QStringLiteral("star"), 150);
    localMutation(QStringLiteral("song"), QStringLiteral("s-early"), QStringLiteral("star"), 99);
    localMutation(QStringLiteral("artist"), QStringLiteral("ar-rated"), QStringLiteral("rating"), 120);
    localMutation(QStringLiteral("playlist"), QStringLiteral("p"), QStringLiteral("star"), 130);

    LibrarySyncDao sync(*db_);
    const QHash<QString, QSet<QString>> stars = runTask(sync.getLocalMutationIds(at(100), QStringLiteral("star")));
    // The artist key is present with an empty set, while the playlist entry, although recent
    // enough, gets no key at all.
    const QHash<QString, QSet<QString>> expected{{QStringLiteral("artist"), {}},
                                                 {QStringLiteral("album"), {QStringLiteral("al-late")}},
                                                 {QStringLiteral("song"), {QStringLiteral("s-at")}}};
    EXPECT_EQ(stars, expected);
    // The same limit with the other action now finds the artist that the star query left out.
    EXPECT_EQ(runTask(sync.getLocalMutationIds(at(100), QStringLiteral("rating"))).value(QStringLiteral("artist")),
              QSet<QString>{QStringLiteral("ar-rated")});
}

} // namespace
} // namespace tarlo::test
