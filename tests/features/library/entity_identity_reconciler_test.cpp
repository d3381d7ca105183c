/*
 * Checks which provisional albums and artists the reconciler links to new ids and which it files
 * for review. Each table row seeds old entities and the candidates of one generation; the loop
 * then copies the candidates into the main tables as a promotion would, runs reconcile once and
 * compares the alias and review rows as text. All rows share one database, so the loop empties the
 * result tables and raises the generation before each seed. A last test runs reconcile in a
 * transaction of its caller and throws, to see the writes undone with it.
 */
#include "database/dao_test_fixture.h"

#include "features/library/data/entity_identity_reconciler.h"

namespace tarlo {
namespace {

using test::runTask;

// Rows are written as SQL; G stands for the generation, S for the server.
struct EntityCase {
    const char* what;
    // The loop splits this at each semicolon, so no literal in it may contain one, and it replaces
    // the server and generation in the exact spelling "(S, G,".
    const char* seedSql;
    // Handed to reconcile as the ids new in this generation. Each row that expects a foldedName
    // match lists b1 here; the MBID and membership rows leave it empty and still find b1.
    QStringList newAlbumIds;
    // Song identity candidates (id, album id, artist id) and their aliases.
    QList<SongsTableData> songs;
    // Pairs of old and new song id, the evidence for membership. With {"p1", "s1"}, song p1 was on
    // a1 and the songs table has s1 on b1, so the pair points from a1 to b1.
    QList<SongIdentityAlias> songAliases;
    QStringList aliases;
    // Expected review rows as the query below prints them. In this table a review is expected just
    // where the seed sets starred, and not for an external album or one still among the
    // candidates.
    QStringList reviews;
};

SongsTableData song(const QString& id, const QString& albumId, const QString& artistId = QStringLiteral("ar-old"))
{
    SongsTableData s;
    s.id = id;
    s.title = id;
    s.albumId = albumId;
    s.artistId = artistId;
    return s;
}

// Leaves the VALUES list open, so the row appends its extra values and the closing ");" itself.
// With ", year" as extra and ", 2001);" after the macro, the year lands behind the 1 of
// is_provisional. The arguments must be string literals, as they are pasted together.
#define OLD_ALBUM(id, name, extra) \
    "INSERT INTO albums (id, name, artist_name, is_provisional" extra ") VALUES ('" id "', '" name "', 'Band', 1"
// Writes a whole statement, semicolon included. The columns and values arguments each start with a
// comma and must match in number, or both are empty.
#define CANDIDATE_ALBUM(id, name, columns, values)                                                  \
    "INSERT INTO library_sync_candidate_albums (server_id, generation, id, name, artist_name" columns \
    ") VALUES (S, G, '" id "', '" name "', 'Band'" values ");"

// Neighbouring rows show where a rule stops. MBIDs match without regard to case ('MB1' and 'mb1'):
// one match with an equal name gives an alias, with another name a review, and two matches are
// conflictingMbid. Songs that moved to an album of another name count as full coverage when it is
// ten of ten onto an album of twelve, but not two of two onto an album of five, nor one of one.
const EntityCase kCases[] = {
    {"a provisional album still in the generation is not examined",
     OLD_ALBUM("a1", "Same", ", starred") ", 5);" CANDIDATE_ALBUM("a1", "Same", "", ""), {}, {}, {}, {}, {}},
    {"same release MBID and name: alias by stable MBID",
     OLD_ALBUM("a1", "Record", ", release_mbid") ", 'MB1');" CANDIDATE_ALBUM("b1", "record", ", release_mbid", ", 'mb1'"),
     {}, {}, {}, {"album a1>b1 stableMbid"}, {}},
    {"same release MBID, other name: review, no alias",
     OLD_ALBUM("a1", "Record", ", release_mbid, starred") ", 'MB1', 5);"
         CANDIDATE_ALBUM("b1", "Other", ", release_mbid", ", 'mb1'"),
     {}, {}, {}, {}, {R"(album a1 ambiguousMatch {"candidateIds":["b1"],"matchReason":"stableMbid"} Record Band)"}},
    {"two candidates with the MBID: conflicting",
     OLD_ALBUM("a1", "Record", ", release_mbid, starred") ", 'MB1', 5);"
         CANDIDATE_ALBUM("b1", "Record", ", release_mbid", ", 'mb1'") CANDIDATE_ALBUM("b2", "Record", ", release_mbid", ", 'MB1'"),
     {}, {}, {}, {}, {R"(album a1 conflictingMbid {"candidateIds":["b1","b2"],"matchReason":"stableMbid"} Record Band)"}},
    {"songs moved to an album of the same name: membership",
     OLD_ALBUM("a1", "Record", "") ");" CANDIDATE_ALBUM("b1", "RECORD", "", "")
         "INSERT INTO songs (id, title, album_id) VALUES ('s1', 's1', 'b1');",
     {}, {song("p1", "a1")}, {{"p1", "s1"}}, {"album a1>b1 membership"}, {}},
    {"all ten songs moved to a renamed album of twelve: full coverage",
     OLD_ALBUM("a1", "Record", ", song_count") ", 10);" CANDIDATE_ALBUM("b1", "Deluxe", ", song_count", ", 12")
         "INSERT INTO songs (id, title, album_id) VALUES ('s0','t','b1'),('s1','t','b1'),('s2','t','b1'),"
         "('s3','t','b1'),('s4','t','b1'),('s5','t','b1'),('s6','t','b1'),('s7','t','b1'),('s8','t','b1'),"
         "('s9','t','b1');",
     {},
     {song("p0", "a1"), song("p1", "a1"), song("p2", "a1"), song("p3", "a1"), song("p4", "a1"), song("p5", "a1"),
      song("p6", "a1"), song("p7", "a1"), song("p8", "a1"), song("p9", "a1")},
     {{"p0", "s0"}, {"p1", "s1"}, {"p2", "s2"}, {"p3", "s3"}, {"p4", "s4"}, {"p5", "s5"}, {"p6", "s6"},
      {"p7", "s7"}, {"p8", "s8"}, {"p9", "s9"}},
     {"album a1>b1 membershipFullCoverage"}, {}},
    {"with thirteen songs on the candidate it is a review",
     OLD_ALBUM("a1", "Record", ", song_count, starred") ", 2, 5);" CANDIDATE_ALBUM("b1", "Deluxe", ", song_count", ", 5")
         "INSERT INTO songs (id, title, album_id) VALUES ('s0','t','b1'),('s1','t','b1');",
     {}, {song("p0", "a1"), song("p1", "a1")}, {{"p0", "s0"}, {"p1", "s1"}}, {},
     {R"(album a1 ambiguousMatch {"candidateIds":["b1"],"matchReason":"membership"} Record Band)"}},
    {"one song never makes full coverage",
     OLD_ALBUM("a1", "Record", ", song_count, starred") ", 1, 5);" CANDIDATE_ALBUM("b1", "Deluxe", ", song_count", ", 1")
         "INSERT INTO songs (id, title, album_id) VALUES ('s0','t','b1');",
     {}, {song("p0", "a1")}, {{"p0", "s0"}}, {},
     {R"(album a1 ambiguousMatch {"candidateIds":["b1"],"matchReason":"membership"} Record Band)"}},
    {"no evidence and no user state: nothing", OLD_ALBUM("a1", "Record", "") ");", {}, {}, {}, {}, {}},
    {"no evidence but a like: missing from catalogue", OLD_ALBUM("a1", "Record", ", starred") ", 5);", {}, {}, {}, {},
     {"album a1 missingFromCatalog NULL Record Band"}},
    {"an external album is never reviewed", OLD_ALBUM("a1", "Record", ", starred, is_external") ", 5, 1);", {}, {},
     {}, {}, {}},
    {"folded name and year find the new album",
     OLD_ALBUM("a1", " RECORD ", ", year") ", 2001);" CANDIDATE_ALBUM("b1", "record", ", year", ", 2001"), {"b1"}, {},
     {}, {"album a1>b1 foldedName"}, {}},
    {"years 0 and 2001 are unknown: the song counts decide",
     OLD_ALBUM("a1", "Record", ", year, song_count") ", 0, 7);"
         CANDIDATE_ALBUM("b1", "Record", ", year, song_count", ", 2001, 7"),
     {"b1"}, {}, {}, {"album a1>b1 foldedName"}, {}},
    {"two old albums on one new candidate: both reviewed",
     OLD_ALBUM("a1", "Record", ", year, starred") ", 2001, 5);" OLD_ALBUM("a2", "Record", ", year, starred") ", 2001, 5);"
         CANDIDATE_ALBUM("b1", "Record", ", year", ", 2001"),
     {"b1"}, {}, {}, {},
     {R"(album a1 ambiguousMatch {"candidateIds":["b1"],"matchReason":"foldedName"} Record Band)",
      R"(album a2 ambiguousMatch {"candidateIds":["b1"],"matchReason":"foldedName"} Record Band)"}},
    {"an old album still holding a song is not renamed away",
     OLD_ALBUM("a1", "Record", ", year, starred") ", 2001, 5);" CANDIDATE_ALBUM("b1", "Record", ", year", ", 2001")
         "INSERT INTO songs (id, title, album_id) VALUES ('kept', 'k', 'a1');",
     {"b1"}, {}, {}, {}, {"album a1 missingFromCatalog NULL Record Band"}},
    {"nor is one whose kept song is provisional",
     OLD_ALBUM("a1", "Record", ", year, starred") ", 2001, 5);" CANDIDATE_ALBUM("b1", "Record", ", year", ", 2001")
         "INSERT INTO songs (id, title, album_id, is_provisional) VALUES ('kept', 'k', 'a1', 1);",
     {"b1"}, {}, {}, {}, {"album a1 missingFromCatalog NULL Record Band"}},
    {"an artist follows its aliased album although none of its songs moved",
     "INSERT INTO artists (id, name, is_provisional) VALUES ('ar-old', 'Band', 1);"
     "INSERT INTO library_sync_candidate_artists (server_id, generation, id, name) VALUES (S, G, 'ar-new', 'Band');"
     "INSERT INTO albums (id, name, artist_id, artist_name, release_mbid, is_provisional) "
     "VALUES ('a1', 'Record', 'ar-old', 'Band', 'm', 1);"
     "INSERT INTO library_sync_candidate_albums (server_id, generation, id, name, artist_id, release_mbid) "
     "VALUES (S, G, 'b1', 'Record', 'ar-new', 'm');",
     {}, {}, {}, {"album a1>b1 stableMbid", "artist ar-old>ar-new membership"}, {}},
};

class EntityIdentityReconcilerTest : public test::DaoTest {};

TEST_F(EntityIdentityReconcilerTest, DecidesEachProvisionalEntityByOneNamedRule)
{
    const qint64 server = addServer();
    qint64 generation = 0;
    for (const EntityCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // The candidate tables are not emptied between rows. A fresh number, from 1 upwards, keeps
        // the candidates of earlier rows out of the two generation queries below.
        ++generation;
        for (const char* table : {"songs", "albums", "artists", "entity_identity_aliases", "library_recovery_review"}) {
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
        const QString seed = QString::fromLatin1(c.seedSql)
                                 .replace(QStringLiteral("(S, G,"), QStringLiteral("(%1, %2,").arg(server).arg(generation));
        // Song rows wait until the candidates have been copied, because most of them name b1,
        // which enters the albums table only with that copy. The test for them needs INSERT as the
        // very first characters of a statement.
        QStringList songRows;
        for (const QString& statement : seed.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (statement.startsWith(QLatin1String("INSERT INTO songs"))) {
                songRows.append(statement);
            } else {
                exec(statement);
            }
        }
        // The promotion has written the generation's rows before the pass.
        exec(QStringLiteral("INSERT OR IGNORE INTO artists (id, name) SELECT id, name FROM "
                            "library_sync_candidate_artists WHERE generation = ?"),
             {generation});
        // OR IGNORE leaves an album that is already there untouched: in the first row a1 is both
        // old and candidate, and it keeps its provisional flag and its star.
        exec(QStringLiteral("INSERT OR IGNORE INTO albums (id, name, artist_id, artist_name) SELECT id, name, "
                            "artist_id, artist_name FROM library_sync_candidate_albums WHERE generation = ?"),
             {generation});
        for (const QString& statement : songRows) {
            exec(statement);
        }
        EntityIdentityReconcilerOptions options;
        options.clock = [] { return test::utcSeconds(1000); };
        EntityIdentityReconciler reconciler(*db_, options);
        const EntityIdentityReconciliationSummary summary =
            runTask(reconciler.reconcile(generation, c.newAlbumIds, c.songs, server, c.songAliases));
        EXPECT_EQ(texts(QStringLiteral("SELECT entity_type || ' ' || old_id || '>' || new_id || ' ' || match_reason "
                                       "FROM entity_identity_aliases ORDER BY entity_type, old_id")),
                  c.aliases);
        // In SQL, joining text with NULL gives NULL, so without coalesce a review that has no
        // candidates would lose its whole line.
        EXPECT_EQ(texts(QStringLiteral("SELECT entity_type || ' ' || old_id || ' ' || reason || ' ' || "
                                       "coalesce(candidate_json, 'NULL') || ' ' || saved_title || ' ' || "
                                       "coalesce(saved_subtitle, 'NULL') FROM library_recovery_review "
                                       "ORDER BY old_id")),
                  c.reviews);
        EXPECT_EQ(summary.review, c.reviews.size());
        EXPECT_EQ(summary.albumAliases + summary.artistAliases, c.aliases.size());
    }
}

TEST_F(EntityIdentityReconcilerTest, RunsInsideTheCallersTransaction)
{
    const qint64 server = addServer();
    exec(QStringLiteral("INSERT INTO albums (id, name, release_mbid, is_provisional) VALUES ('a1', 'R', 'm', 1)"));
    exec(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, name, release_mbid) "
                        "VALUES (?, 1, 'b1', 'R', 'm')"),
         {server});
    exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('b1', 'R')"));
    // The function is kept in a variable that outlives runTask: a coroutine lambda reads its
    // captures from the closure, not from its own frame, so a temporary could be gone after the
    // first suspension.
    std::function<QCoro::Task<void>(DatabaseTransaction&)> work = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        EntityIdentityReconcilerOptions options;
        options.transaction = &tx;
        EntityIdentityReconciler reconciler(*db_, options);
        const EntityIdentityReconciliationSummary summary = co_await reconciler.reconcile(1, {}, {}, server, {});
        // Proves that the alias was made before the throw, so the count of 0 below comes from the
        // rollback. ASSERT_EQ would not compile here, since it returns with a plain return.
        EXPECT_EQ(summary.albumAliases, 1);
        throw std::runtime_error("roll back");
    };
    EXPECT_ANY_THROW(runTask(db_->transaction(work)));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM entity_identity_aliases")), 0);
}

} // namespace
} // namespace tarlo
