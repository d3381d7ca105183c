/*
 * Runs a list of database rules on three paths: a plain write, a transaction that is already open,
 * and one that is rolled back. For each rule the test seeds its rows, hands the call to runOn with
 * the path under test, and compares a query's result with the rows expected for that path. The
 * cases run one after another on the same fixture, so their ids and check queries must not disturb
 * each other.
 */
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/entity_identity_aliases_rules.h"
#include "database/rules/library_sync_candidate_rules.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "database/rules/song_genre_index_rules.h"
#include "database/rules/song_search_text_rules.h"
#include "database/tables/table_writer.h"
#include "database_paths_fixture.h"

#include <functional>

namespace tarlo {
namespace {

using test::RulePath;

// One rule that opens a statement group: what it needs, how it is called,
// and what it leaves once its writes are committed (before: what was there).
struct RuleCase {
    const char* rule;
    // An empty string means nothing to seed. The loop looks at the first character, so this must
    // not be null.
    const char* seedSql;
    std::function<void(Connection&)> run;
    const char* checkSql;
    QStringList afterCommit;
    // Empty where the rule only adds rows. Where it deletes some, this holds what the seed left,
    // which a rollback must bring back.
    QStringList before;
};

class RulesInCallerTransactionTest : public test::DatabasePathTest {};

TEST_P(RulesInCallerTransactionTest, EveryRuleJoinsTheCallersTransaction)
{
    const QDateTime now = at(1700000000);
    // Nothing in this test creates the file, and the cache row is expected all the same.
    const QString missingFile = dir_.filePath(QStringLiteral("r1.mp3"));
    const RuleCase cases[] = {
        {"refreshAlbumArtistIndex", "INSERT INTO albums (id, name) VALUES ('al1', 'A')",
         [](Connection& c) { refreshAlbumArtistIndex(c); }, "SELECT album_id FROM album_artist_index",
         {QStringLiteral("al1")}, {}},
        {"refreshSongSearchText", "INSERT INTO songs (id, title) VALUES ('s1', 'Hello')",
         [](Connection& c) { refreshSongSearchText(c); }, "SELECT song_id FROM song_search_text ORDER BY song_id",
         {QStringLiteral("s1")}, {}},
        {"refreshSongGenreIndex", "INSERT INTO songs (id, title, genres) VALUES ('g1', 'G', '[\"Rock\"]')",
         [](Connection& c) { refreshSongGenreIndex(c); }, "SELECT genre_key FROM song_genre_index",
         {QStringLiteral("rock")}, {}},
        {"saveWeeklyPlaylists", "",
         [now](Connection& c) {
             // The patch name goes in with spaces around it and is expected back trimmed, as
             // "weekly-jams".
             saveWeeklyPlaylists(c, QStringLiteral("me"),
                                 {ListenBrainzWeeklyCacheTableCompanion::insert(
                                     QStringLiteral("me"), QStringLiteral(" weekly-jams "), QStringLiteral("p1"),
                                     QStringLiteral("Jams"), QStringLiteral("[]"), now)});
         },
         "SELECT source_patch FROM listenbrainz_weekly_cache", {QStringLiteral("weekly-jams")}, {}},
        {"registerRollingCacheFile", "",
         [missingFile, now](Connection& c) {
             registerRollingCacheFile(
                 c, CachedFile{.songId = QStringLiteral("r1"), .filePath = missingFile, .fileSize = 10,
                               .format = QStringLiteral("mp3")},
                 now);
         },
         "SELECT song_id FROM cached_tracks", {QStringLiteral("r1")}, {}},
        {"clearAllCandidates",
         "INSERT INTO server_config (url, username, api_version) VALUES ('https://m.example', 'me', '1.16.1');"
         "INSERT INTO library_sync_candidate_artists (server_id, generation, id, name) VALUES (1, 1, 'ar', 'A')",
         [](Connection& c) {
             // The staging object works through a writer, which is built here on the connection
             // the path supplies. The one seeded row must be gone after a commit and counted as 1
             // after a rollback.
             TableWriter writer(c);
             CandidateStaging(writer).clearAllCandidates();
         },
         "SELECT count(*) FROM library_sync_candidate_artists", {QStringLiteral("0")}, {QStringLiteral("1")}},
        {"recordIdentityAlias",
         "INSERT INTO songs (id, title) VALUES ('old', 'T'), ('new', 'T');"
         "INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, created_at, updated_at) "
         "VALUES (1, 'song', 'old', 'missingFromCatalog', 1, 1)",
         [now](Connection& c) {
             // Two writes have to stand or fall together: adding the alias and removing the review
             // row of the old id. A commit leaves only "alias new" and a rollback only "review
             // old"; a partial result would show both or neither.
             recordIdentityAlias(c, IdentityKind::song, QStringLiteral("old"), QStringLiteral("new"),
                                 QStringLiteral("singleCopy"), now);
         },
         "SELECT 'alias ' || new_id FROM entity_identity_aliases UNION ALL "
         "SELECT 'review ' || old_id FROM library_recovery_review",
         {QStringLiteral("alias new")}, {QStringLiteral("review old")}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        if (*c.seedSql) {
            seed(QString::fromUtf8(c.seedSql));
        }
        // An exception ends the test for this path, so the cases after it do not run.
        ASSERT_NO_THROW(runOn(GetParam(), c.run));
        expectRows(QString::fromUtf8(c.checkSql),
                   GetParam() == RulePath::rolledBackTransaction ? c.before : c.afterCommit);
    }
}

// Both committing paths share afterCommit as their expectation; only the rolled back one is held
// against the before rows.
INSTANTIATE_TEST_SUITE_P(Paths, RulesInCallerTransactionTest,
                         ::testing::Values(RulePath::write, RulePath::openTransaction,
                                           RulePath::rolledBackTransaction),
                         test::rulePathParamName);

} // namespace
} // namespace tarlo
