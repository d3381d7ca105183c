// The starred run against a loopback server: pending local likes survive
// the server's answer, an unlisted like goes only on its second absence,
// starred songs without details pull at most five albums, and likes of
// songs from outside the library are relinked or kept.

#include "library_catalog_stub.h"

#include "database/daos/server_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"
#include "features/library/data/library_starred_sync.h"
#include "features/library/data/library_sync_engine_composition.h"

namespace tarlo {
namespace {

using test::albumBody;
using test::Response;
using test::runTask;
using test::songJson;

// Runs the sync engine against a stubbed server and compares the likes in the database before and
// after. Most tests follow one path: seed rows, set the getStarred2.view answer, build the engine
// with only the starred phase, run it, then read back likes, queue and ledger. Likes waiting in
// star_sync_queue are kept over the server's answer, and other unlisted album likes need two
// absences in a row to go. The last test instead runs the whole catalog sync through the
// coordinator.
QByteArray starredBody(const QList<QByteArray>& albums, const QList<QByteArray>& songs = {})
{
    // This is one named member without outer braces, because subsonicOk puts it inside the
    // response object.
    QByteArray body = "\"starred2\":{\"album\":[";
    for (qsizetype i = 0; i < albums.size(); ++i) {
        body += (i ? "," : "") + albums[i];
    }
    body += "],\"artist\":[],\"song\":[";
    for (qsizetype i = 0; i < songs.size(); ++i) {
        body += (i ? "," : "") + songs[i];
    }
    return body + "]}";
}

// The starred time is fixed, so a test can compare the stored album time with exactly this value.
QByteArray starredAlbum(const QString& id)
{
    return QStringLiteral("{\"id\":\"%1\",\"name\":\"A\",\"artist\":\"Band\",\"artistId\":\"ar-1\",\"songCount\":1,"
                          "\"starred\":\"2026-01-02T03:04:05Z\"}")
        .arg(id)
        .toUtf8();
}

// Adds to the shared engine fixture a build with the starred phase alone, so a run touches no
// other part of the library.
class LibraryStarredSyncTest : public test::StubbedSyncEngineFixture {
protected:
    // Without an argument the relink function stays empty, which the engine sees as having no
    // callback. Building again replaces the engine but keeps the database, so several runs can
    // share their rows.
    void build(std::function<QCoro::Task<void>(QStringList)> relink = {})
    {
        LibrarySyncPhases phases;
        phases.starred = starredSyncPhase();
        buildEngine({}, false, phases, [relink](LibrarySyncEngineOptions& options) {
            options.relinkExternalCopies = relink;
        });
    }
    LibrarySyncState runStarred() { return runTarget(LibrarySyncTargetKind::starred); }
    // Writes the starred column directly instead of going through StarSyncDao, so nothing is put
    // in the queue. The like then counts as already sent, and the server's list may remove it. The
    // table name is joined into the text because SQL parameters can stand only for values.
    void starLocally(const QString& table, const QString& id)
    {
        const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET starred = 1700000000 WHERE id = ?");
        runTask(db_->write([sql, id](Connection& c) {
            Statement update = c.prepare(sql);
            update.bindText(1, id);
            update.run();
        }));
    }
    QSet<QString> starred(const QString& kind) { return runTask(LibraryDao(*db_).getStarredIds(kind)); }
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }
};

TEST_F(LibraryStarredSyncTest, APendingLocalLikeKeepsItsValueWhileServerLikesAreApplied)
{
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1"), QStringLiteral("s2")});
    runTask(StarSyncDao(*db_).setStarred(QStringLiteral("s1"), AnnotatedItemType::song, true));
    // The queue row is what protects s1. s2 has none, so it simply follows the server.
    runTask(StarSyncDao(*db_).enqueue(StarAction::star, QStringLiteral("s1"), AnnotatedItemType::song));
    // Read before the run, so the later comparison shows that the exact local time survived and
    // not merely that some like is still there.
    const std::optional<QDateTime> localTime = song(QStringLiteral("s1"))->starred;
    ASSERT_TRUE(localTime.has_value());
    // The server lists s2 and the album, and s1 with another time: s1 is
    // still queued, so its local value wins.
    QByteArray s1 = songJson("s1", "al-1");
    // Cuts off the closing brace of the song object so that a starred time can be added, then
    // closes it again.
    s1.chop(1);
    s1 += ",\"starred\":\"2020-01-01T00:00:00Z\"}";
    answers_.insert(QStringLiteral("getStarred2.view"),
                    Response::subsonicOk(starredBody({starredAlbum(QStringLiteral("al-1"))}, {s1, songJson("s2", "al-1")})));
    build();
    const LibrarySyncState final = runStarred();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.starredSynchronized);
    // Had the server's answer won, this would be the time in 2020.
    EXPECT_EQ(song(QStringLiteral("s1"))->starred, localTime);
    EXPECT_TRUE(song(QStringLiteral("s2"))->starred.has_value());
    EXPECT_EQ(album(QStringLiteral("al-1"))->starred,
              QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05Z"), Qt::ISODate));
}

TEST_F(LibraryStarredSyncTest, AnUnlistedLikeGoesOnlyOnItsSecondAbsenceInARow)
{
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")});
    starLocally(QStringLiteral("albums"), QStringLiteral("al-1"));
    const Response without = Response::subsonicOk(starredBody({}));
    const Response with = Response::subsonicOk(starredBody({starredAlbum(QStringLiteral("al-1"))}));
    // Counts only the removals recorded as confirmed by a second absence, so the check tells such
    // a removal apart from other entries.
    const QString ledger = QStringLiteral("SELECT COUNT(*) FROM library_sync_operation_ledger WHERE operation = "
                                          "'starredReconciliation' AND reason = 'confirmedSecondAbsence'");
    // One engine serves all four runs. The stub looks up its answer at each request, so changing
    // answers_ between runs is enough.
    build();

    answers_.insert(QStringLiteral("getStarred2.view"), without);
    EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
    EXPECT_TRUE(starred(QStringLiteral("album")).contains(QStringLiteral("al-1"))) << "first absence";
    // Listed again in between: counting starts over.
    answers_.insert(QStringLiteral("getStarred2.view"), with);
    EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
    answers_.insert(QStringLiteral("getStarred2.view"), without);
    EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
    EXPECT_TRUE(starred(QStringLiteral("album")).contains(QStringLiteral("al-1")));
    // The runs so far were absent, listed, absent. The listing cleared the first absence, so the
    // count stands at one and nothing may have been removed.
    EXPECT_EQ(count(ledger), 0);

    // The answer is still the empty list, which makes this the second absence in a row.
    EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
    EXPECT_FALSE(starred(QStringLiteral("album")).contains(QStringLiteral("al-1"))) << "second absence in a row";
    EXPECT_EQ(count(ledger), 1);
    // The ledger keeps counts for each kind, and they add up: one album before, none after, one
    // removed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT details_json FROM library_sync_operation_ledger")).toString(),
              QStringLiteral("{\"before\":{\"albums\":1,\"artists\":0,\"songs\":0},\"after\":{\"albums\":0,"
                             "\"artists\":0,\"songs\":0},\"removed\":{\"albums\":1,\"artists\":0,\"songs\":0}}"));
}

TEST_F(LibraryStarredSyncTest, WithoutASignedInServerNothingIsUnstarred)
{
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")});
    starLocally(QStringLiteral("albums"), QStringLiteral("al-1"));
    answers_.insert(QStringLiteral("getStarred2.view"), Response::subsonicOk(starredBody({})));
    // Done after seeding and before the engine is built, so every run below finds no signed-in
    // server.
    runTask(ServerDao(*db_).markAllSignedOut());
    build();
    // Three runs are one more than the two absences that would normally remove the like.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
    }
    EXPECT_TRUE(starred(QStringLiteral("album")).contains(QStringLiteral("al-1")));
    // Absences are not even noted, so signing in again later does not start with a half-counted
    // removal.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM starred_absence_candidates")), 0);
}

TEST_F(LibraryStarredSyncTest, StarredSongsWithoutDetailsFetchAtMostFiveAlbumsInOrder)
{
    QList<QByteArray> songs;
    // Seven songs on seven different albums go past the limit of five, so al-6 and al-7 have to be
    // left out.
    for (int i = 1; i <= 7; ++i) {
        const QString albumId = QStringLiteral("al-%1").arg(i);
        // Starred songs the server gives without duration.
        songs.append(QStringLiteral("{\"id\":\"s%1\",\"title\":\"T\",\"album\":\"A\",\"albumId\":\"%2\",\"artist\":"
                                    "\"Band\",\"artistId\":\"ar-1\",\"isDir\":false,\"starred\":\"2026-01-01T00:00:00Z\"}")
                         .arg(i)
                         .arg(albumId)
                         .toUtf8());
    }
    answers_.insert(QStringLiteral("getStarred2.view"), Response::subsonicOk(starredBody({}, songs)));
    QStringList albumRequests;
    // Replaces the fixture's handler to record which album each request asks for, as requests_
    // keeps only paths. Other requests are still answered from answers_ by the last part of their
    // path.
    stub_->setHandler([this, &albumRequests](const test::LoopbackHttpServer::Request& request) {
        requests_.append(request.path);
        if (request.path.endsWith(QStringLiteral("getAlbum.view"))) {
            const QString id = request.queryValue(QStringLiteral("id"));
            albumRequests.append(id);
            return Response::subsonicOk(albumBody(id, {songJson(QStringLiteral("d-") + id, id)}, 1));
        }
        return answers_.value(request.path.section(QLatin1Char('/'), -1));
    });
    build();
    const LibrarySyncState final = runStarred();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    // Compares the whole list, which checks the limit, the order and that no album is asked for
    // twice.
    EXPECT_EQ(albumRequests, (QStringList{QStringLiteral("al-1"), QStringLiteral("al-2"), QStringLiteral("al-3"),
                                          QStringLiteral("al-4"), QStringLiteral("al-5")}));
}

TEST_F(LibraryStarredSyncTest, AFailedAlbumFetchStopsTheFetchesButNotTheRun)
{
    QList<QByteArray> songs;
    for (int i = 1; i <= 3; ++i) {
        songs.append(QStringLiteral("{\"id\":\"s%1\",\"title\":\"T\",\"albumId\":\"al-%1\",\"isDir\":false,"
                                    "\"starred\":\"2026-01-01T00:00:00Z\"}")
                         .arg(i)
                         .toUtf8());
    }
    answers_.insert(QStringLiteral("getStarred2.view"), Response::subsonicOk(starredBody({}, songs)));
    // Every album request fails, so the first one already does.
    answers_.insert(QStringLiteral("getAlbum.view"), Response::subsonicError(70, "not found"));
    build();
    const LibrarySyncState final = runStarred();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    // Three albums were wanted but one was asked for: after the failure, the other two are not
    // tried.
    EXPECT_EQ(requests_.count(QStringLiteral("/rest/getAlbum.view")), 1);
    // The third song's like is stored although its album was never asked for. Fetching details is
    // extra work and does not decide whether the likes are applied.
    EXPECT_TRUE(starred(QStringLiteral("song")).contains(QStringLiteral("s3")));
}

TEST_F(LibraryStarredSyncTest, RemoteSongLikesAreKeptWithoutARelinkAndHandedOverWithOne)
{
    // Describes the start (is there a callback, is remote-1 still queued) and the expected end (is
    // its like kept, how many queue rows are left, which ids were handed over).
    struct Case {
        const char* name;
        bool callback;
        bool remotePending;
        bool keptLike;
        qint64 queueRows;
        QStringList relinked;
        // A song the server flags as external, liked here and not yet sent.
        bool externalServerSong = false;
    };
    const QList<Case> cases = {
        {"no callback", false, true, true, 1, {}},
        {"callback", true, true, false, 0, {QStringLiteral("remote-1")}},
        // Nothing was handed over, so the pending like stays where it is.
        {"callback with nothing pending to hand over", true, false, false, 1, {}, true},
    };
    answers_.insert(QStringLiteral("getStarred2.view"), Response::subsonicOk(starredBody({})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so songs and queue are emptied before each of them.
        runTask(db_->write([](Connection& conn) {
            conn.execute(QStringLiteral("DELETE FROM star_sync_queue"));
            conn.execute(QStringLiteral("DELETE FROM songs"));
        }));
        Song remote;
        remote.id = QStringLiteral("remote-1");
        remote.title = QStringLiteral("Outside");
        runTask(LibraryDao(*db_).upsertProvisionalSongs(toSongCompanions({remote}, {})));
        // Starring through the DAO also queues the change, so remote-1 is both liked and pending
        // at this point.
        runTask(StarSyncDao(*db_).setStarred(QStringLiteral("remote-1"), AnnotatedItemType::song, true));
        // Takes away only the queue row. The like stays on the song, but nothing is left to send
        // for it.
        if (!c.remotePending) {
            runTask(db_->write([](Connection& conn) {
                conn.execute(QStringLiteral("DELETE FROM star_sync_queue WHERE item_id = 'remote-1'"));
            }));
        }
        if (c.externalServerSong) {
            runTask(db_->write([](Connection& conn) {
                conn.execute(QStringLiteral("INSERT INTO songs (id, title, is_external) VALUES ('x1', 'Flagged', 1)"));
            }));
            runTask(StarSyncDao(*db_).setStarred(QStringLiteral("x1"), AnnotatedItemType::song, true));
        }
        // Each case starts with exactly one pending like: remote-1 in the first two, x1 in the
        // third. The queue counts expected below depend on it.
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM star_sync_queue")), 1);
        QStringList relinked;
        std::function<QCoro::Task<void>(QStringList)> relink;
        if (c.callback) {
            // Notes the ids it is given and finishes at once. It holds the list by reference, and
            // the engine calls it only during runStarred below, while the list still exists.
            relink = [&relinked](QStringList ids) -> QCoro::Task<void> {
                relinked += ids;
                co_return;
            };
        }
        build(relink);
        EXPECT_EQ(runStarred().status, LibrarySyncStatus::succeeded);
        EXPECT_EQ(relinked, c.relinked);
        // With the callback, remote-1 is handed over, loses its like and leaves the queue empty.
        // In the third case it loses its like after a single run without being handed over, and
        // the one row left belongs to x1.
        EXPECT_EQ(starred(QStringLiteral("song")).contains(QStringLiteral("remote-1")), c.keptLike);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM star_sync_queue")), c.queueRows);
        if (c.externalServerSong) {
            // x1 is absent from the server's answer as well, but its pending change keeps the
            // like.
            EXPECT_TRUE(starred(QStringLiteral("song")).contains(QStringLiteral("x1")));
        }
    }
}

// A server that sends the start of 1970 as the starred time of every album
// and lists none of them as starred: the first build and every later check
// agree that none is liked.
TEST_F(LibraryStarredSyncTest, AStarredTimeAtTheEpochMeansNotStarredInEverySyncPath)
{
    test::StubCatalog catalog;
    catalog.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    for (int i = 1; i <= 7; ++i) {
        catalog.albums.append({QStringLiteral("al-%1").arg(i), QStringLiteral("Album %1").arg(i),
                               QStringLiteral("ar-1"), std::nullopt, 1});
    }
    catalog.indexLastModifiedMs = 1767225600000;
    // Begins with a comma because it is added to the members of every album object the catalog
    // sends.
    catalog.albumExtra = ",\"starred\":\"1970-01-01T00:00:00Z\"";
    // Starred and playlist requests are answered here, and everything else by the catalog. The
    // handler refers to the catalog, which has to stay alive while syncs run.
    stub_->setHandler([&catalog](const test::LoopbackHttpServer::Request& request) {
        if (request.path.endsWith(QStringLiteral("getStarred2.view"))) {
            return Response::subsonicOk(starredBody({}));
        }
        if (request.path.endsWith(QStringLiteral("getPlaylists.view"))) {
            return Response::subsonicOk("\"playlists\":{\"playlist\":[]}");
        }
        return catalog.answer(request);
    });
    // Uses all catalog phases, since the starred time also arrives with ordinary album data and
    // not only through the starred list.
    buildEngine({}, false, libraryCatalogPhases());
    AdaptiveLibrarySyncCoordinatorOptions options;
    options.readPolicy = [] { return test::wifi(); };
    AdaptiveLibrarySyncCoordinator coordinator(*db_, *engine_, *repository_, options);
    const LibrarySyncRequest check = test::requestOf(SyncRunOrigin::interaction, SyncRunIntent::manualCatalogCheck);

    // The library is still empty, so the same request that later gives a delta is planned as a
    // full snapshot here.
    const LibrarySyncState first = runTask(coordinator.sync(check));
    EXPECT_EQ(first.planKind, LibrarySyncPlanKind::catalogSnapshot);
    ASSERT_EQ(first.status, LibrarySyncStatus::succeeded) << first.errorMessage.value_or(QString()).toStdString();
    // Makes sure all seven albums were really stored. Without that, an empty set of liked albums
    // would prove nothing.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE is_provisional = 0")), 7);
    EXPECT_TRUE(starred(QStringLiteral("album")).isEmpty());

    // Two more checks, because a like needs two absences in a row to go. A like stored by mistake
    // would show in the set after a run or leave a ledger entry.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const LibrarySyncState later = runTask(coordinator.sync(check));
        EXPECT_EQ(later.planKind, LibrarySyncPlanKind::deltaReconcile);
        EXPECT_TRUE(starred(QStringLiteral("album")).isEmpty());
    }
    // No entry means no like was stored and then taken back: the epoch time was never read as a
    // like.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger "
                                   "WHERE operation = 'starredReconciliation'")),
              0);
    // Finished before the coordinator goes out of scope, as it refers to the engine, the
    // repository and the database.
    runTask(coordinator.shutdown());
}

} // namespace
} // namespace tarlo
