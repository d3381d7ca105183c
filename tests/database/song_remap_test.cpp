/*
 * Seeds queue, cache, alias-related and review rows with SQL, replaces one id by another through
 * the rules, and compares what the tables then hold. A test first calls seed, then runs the rules
 * inside runOn on the path given by its parameter, and last reads rows back as joined text through
 * expectRows. The table-driven test pushes its cases through remapSongRows in one database, so
 * numbered ids keep the cases apart. The other two tests call a single rule directly, to check the
 * carried like and the side effects of recording an alias.
 */
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/entity_identity_aliases_rules.h"
#include "database/rules/listenbrainz_feedback_queue_rules.h"
#include "database/rules/scrobble_queue_rules.h"
#include "database/rules/star_sync_queue_rules.h"
#include "database_paths_fixture.h"

namespace tarlo {
namespace {

using test::RulePath;

// The rows these rules own when a song's id changes, in one statement group:
// the queues and the cache move, the alias is recorded, and the old songs
// row goes, taking with it (by cascade) whatever stayed on the old id.
void remapSongRows(Connection& c, const QString& oldId, const QString& newId, const QDateTime& now)
{
    remapScrobbleSong(c, oldId, newId);
    // With false, no like is added on its own: a song with just a queued rating ends with just
    // that rating. The carried-like test below passes true instead and expects a new row.
    remapStarSyncItem(c, AnnotatedItemType::song, oldId, newId, false, now);
    remapListenBrainzFeedbackSong(c, oldId, newId);
    remapCachedTrackSong(c, oldId, newId);
    recordIdentityAlias(c, IdentityKind::song, oldId, newId, QStringLiteral("singleCopy"), now);
    // The delete has to come last. A queue or cache row not yet moved would be lost together with
    // the old song.
    Statement remove = c.prepare(QStringLiteral("DELETE FROM songs WHERE id = ?"));
    remove.bindText(1, oldId);
    remove.run();
}

// OLD and NEW in the texts stand for the case's two song ids.
struct RemapCase {
    const char* what;
    const char* seedSql;
    const char* checkSql;
    // Rows in the order checkSql returns them. OLD and NEW are replaced here too.
    QStringList expected;
    // Put in front of the old id alone. The sixth case uses "ext-", so its ids are ext-o6 and n6.
    const char* oldPrefix = "";
};

// The checks look for both ids, so a row left behind on the old one shows up as an extra result.
// Ordering by id shows the order in which the queue holds its rows.
constexpr char kScrobbles[] = "SELECT song_id || ' ' || submission || ' ' || session_key || ' ' || attempts "
                              "FROM scrobble_queue WHERE song_id IN ('OLD', 'NEW') ORDER BY id";
constexpr char kStars[] = "SELECT item_id || ' ' || operation || ' ' || action FROM star_sync_queue "
                          "WHERE item_id IN ('OLD', 'NEW') ORDER BY id";
constexpr char kFeedback[] =
    "SELECT song_id || ' ' || score FROM listenbrainz_feedback_queue WHERE song_id IN ('OLD', 'NEW') ORDER BY id";
constexpr char kCache[] = "SELECT song_id || ' ' || cache_type || ' ' || file_path FROM cached_tracks "
                          "WHERE song_id IN ('OLD', 'NEW') ORDER BY song_id";

// The id and key must be string literals, since they are joined to their neighbours, while # turns
// the bare numbers into text. SCROBBLE("OLD", 1, "K", 0) ends in VALUES ('OLD', 1, 10, 10, 99999,
// 'K', 0); and the closing semicolon lets several macros follow one another as one script.
#define SCROBBLE(id, sub, key, attempts)                                                                      \
    "INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, expires_at, session_key, " \
    "attempts) VALUES ('" id "', " #sub ", 10, 10, 99999, '" key "', " #attempts ");"
// Takes the operation before the action, the reverse of the column order in the statement. The
// action is quoted text, so a rating is written "4" and not 4.
#define STAR(id, operation, action, at)                                                          \
    "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('" id \
    "', 'song', '" action "', '" operation "', " #at ");"
// The one time fills both queued_at and next_attempt_at.
#define FEEDBACK(id, score, at)                                                                       \
    "INSERT INTO listenbrainz_feedback_queue (song_id, score, title, artist, queued_at, next_attempt_at) " \
    "VALUES ('" id "', " #score ", 'T', 'A', " #at ", " #at ");"
// A path may hold OLD or NEW as well. In the tenth case /c/OLD.mp3 becomes /c/o10.mp3, and the
// expected row keeps that path under n10: the row changes its song, not its file path.
#define CACHED(id, type, path)                                                                           \
    "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "  \
    "download_status) VALUES ('" id "', '" path "', 10, 'mp3', 10, '" type "', 'complete');"

// Where both ids have rows, the values are picked to show which row survived. In the second case
// the old play has 3 attempts and the new one 0, so "NEW 1 K 0" proves that the new id's row
// stayed; the old id's other scrobble, with submission 0, was inserted before it and so is listed
// first. For feedback, score 0 stays whether it was queued at 5 or at 20 against the old row's 10,
// so time does not decide. Star changes are merged without dropping one, even two ratings.
const RemapCase kCases[] = {
    {"a queued scrobble moves", SCROBBLE("OLD", 1, "K", 0), kScrobbles, {"NEW 1 K 0"}},
    {"the same play under both ids stays once, the new id's row", SCROBBLE("OLD", 1, "K", 3)
         SCROBBLE("OLD", 0, "K", 0) SCROBBLE("NEW", 1, "K", 0),
     kScrobbles, {"NEW 0 K 0", "NEW 1 K 0"}},
    {"a queued like moves", STAR("OLD", "star", "star", 10), kStars, {"NEW star star"}},
    {"a queued rating moves", STAR("OLD", "rating", "4", 10), kStars, {"NEW rating 4"}},
    {"both ids queued: every change moves and they go out in the order they were made",
     STAR("NEW", "star", "unstar", 5) STAR("OLD", "star", "star", 10) STAR("OLD", "rating", "4", 10)
         STAR("NEW", "rating", "2", 20),
     kStars, {"NEW star unstar", "NEW star star", "NEW rating 4", "NEW rating 2"}},
    {"an external song's parked changes become the server id's", STAR("OLD", "star", "star", 10)
         STAR("OLD", "rating", "5", 10),
     kStars, {"NEW star star", "NEW rating 5"}, "ext-"},
    {"queued feedback moves", FEEDBACK("OLD", 1, 10), kFeedback, {"NEW 1"}},
    {"both ids have feedback, the old one newer: the new id's stays", FEEDBACK("NEW", 0, 5)
         FEEDBACK("OLD", 1, 10),
     kFeedback, {"NEW 0"}},
    {"both ids have feedback, the new one newer", FEEDBACK("NEW", 0, 20) FEEDBACK("OLD", 1, 10), kFeedback,
     {"NEW 0"}},
    {"a cached file moves", CACHED("OLD", "rolling", "/c/OLD.mp3"), kCache, {"NEW rolling /c/OLD.mp3"}},
    {"a complete download wins over the new id's rolling copy", CACHED("OLD", "permanent", "/d/OLD.flac")
         CACHED("NEW", "rolling", "/c/NEW.mp3"),
     kCache, {"NEW permanent /d/OLD.flac"}},
    {"two rolling copies without files: the new id's stays", CACHED("OLD", "rolling", "/c/OLD.mp3")
         CACHED("NEW", "rolling", "/c/NEW.mp3"),
     kCache, {"NEW rolling /c/NEW.mp3"}},
};

class SongRemapTest : public test::DatabasePathTest {};

TEST_P(SongRemapTest, RemappedSongKeepsItsQueuedDeliveriesAndCachedFile)
{
    // Cases share the database, so the number makes their ids differ: o1 and n1, then o2 and n2.
    // Without it, the checks would also pick up rows from earlier cases.
    int n = 0;
    for (const RemapCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString oldId = QString::fromLatin1(c.oldPrefix) + QStringLiteral("o%1").arg(n);
        const QString newId = QStringLiteral("n%1").arg(n);
        // Works on a copy, because replace changes the string in place. Matching is
        // case-sensitive, so the lower-case ids put in for OLD are not touched when NEW is
        // replaced.
        auto ids = [&](const QString& text) {
            return QString(text).replace(QStringLiteral("OLD"), oldId).replace(QStringLiteral("NEW"), newId);
        };
        // The two songs rows come first in the script, ahead of the queue and cache rows that
        // refer to them.
        seed(ids(QStringLiteral("INSERT INTO songs (id, title) VALUES ('OLD', 'T'), ('NEW', 'T');"))
             + ids(QString::fromLatin1(c.seedSql)));
        // A throw here ends the whole test, later cases included, since ASSERT returns from the
        // test body.
        ASSERT_NO_THROW(runOn(GetParam(), [=](Connection& db) { remapSongRows(db, oldId, newId, at(100)); }));
        QStringList expected;
        for (const QString& row : c.expected) {
            expected.append(ids(row));
        }
        expectRows(ids(QString::fromLatin1(c.checkSql)), expected);
    }
}

TEST_P(SongRemapTest, CarriedLikeIsQueuedForTheNewIdUnlessAChangeIsQueuedThere)
{
    // Neither ext- song has a queued change. Song a has none either, while b already has an unstar
    // queued at 5.
    seed(QStringLiteral("INSERT INTO songs (id, title) VALUES ('ext-a', 'T'), ('a', 'T'), ('ext-b', 'T'), ('b', 'T');"
                        STAR("b", "star", "unstar", 5)));
    runOn(GetParam(), [](Connection& c) {
        remapStarSyncItem(c, AnnotatedItemType::song, QStringLiteral("ext-a"), QStringLiteral("a"), true, at(100));
        remapStarSyncItem(c, AnnotatedItemType::song, QStringLiteral("ext-b"), QStringLiteral("b"), true, at(100));
    });
    // The query has no id filter, so a row left under an ext- id would fail the test. Song a gets
    // a like stamped with the call's time, 100; b keeps its unstar from 5 and gets no second row.
    expectRows(QStringLiteral("SELECT item_id || ' ' || action || ' ' || queued_at FROM star_sync_queue "
                                    "ORDER BY item_id"),
              QStringList({QStringLiteral("a star 100"), QStringLiteral("b unstar 5")}));
}

TEST_P(SongRemapTest, RecordingAnAliasResolvesPendingReviewsAndMovesAbsences)
{
    // The rows vary one thing at a time: server, disposition, entity type, and whether the new id
    // already has an absence. Server ids 1 and 2 count on the two server_config rows being
    // numbered in insertion order.
    seed(QStringLiteral(
        "INSERT INTO server_config (url, username, api_version) VALUES ('https://a.example', 'me', '1'), "
        "('https://b.example', 'me', '1');"
        "INSERT INTO albums (id, name) VALUES ('old', 'A'), ('new', 'A');"
        "INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, disposition, created_at, "
        "updated_at) VALUES (1, 'album', 'old', 'missingFromCatalog', 'pending', 1, 1), "
        "(2, 'album', 'old', 'missingFromCatalog', 'keptForLater', 1, 1), "
        "(1, 'song', 'old', 'missingFromCatalog', 'pending', 1, 1);"
        "INSERT INTO starred_absence_candidates (server_id, entity_type, entity_id, first_observed_at, "
        "last_observed_at, observation_count) VALUES (1, 'album', 'old', 1, 1, 1), (2, 'album', 'old', 1, 1, 1), "
        "(2, 'album', 'new', 2, 2, 2);"));
    // The call names no server, yet its effects are expected on both.
    runOn(GetParam(), [](Connection& c) {
        recordIdentityAlias(c, IdentityKind::album, QStringLiteral("old"), QStringLiteral("new"),
                            QStringLiteral("stableMbid"), at(100));
    });
    // The pending album review is gone. The one kept for later stays, and so does the song review,
    // although it has the same old id, because the alias is for an album.
    expectRows(QStringLiteral("SELECT server_id || ' ' || entity_type || ' ' || disposition FROM "
                                    "library_recovery_review WHERE old_id = 'old' ORDER BY id"),
              QStringList({QStringLiteral("2 album keptForLater"), QStringLiteral("1 song pending")}));
    // On server 1 the absence moves to the new id with its count of 1. On server 2 the new id
    // already has a row, so the old one disappears and the count stays 2 instead of becoming 3.
    expectRows(QStringLiteral("SELECT server_id || ' ' || entity_id || ' ' || observation_count FROM "
                                    "starred_absence_candidates ORDER BY server_id, entity_id"),
              QStringList({QStringLiteral("1 new 1"), QStringLiteral("2 new 2")}));
}

// Runs each test above twice, once per path, so the rules must give the same rows on both.
INSTANTIATE_TEST_SUITE_P(Paths, SongRemapTest, ::testing::Values(RulePath::write, RulePath::openTransaction),
                         test::rulePathParamName);

} // namespace
} // namespace tarlo
