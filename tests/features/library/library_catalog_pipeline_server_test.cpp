// The catalogue snapshot's edges against a loopback server that answers
// by endpoint and query: repeating pages, the scan-status gate's deferral
// streaks, rows the server flags as external, the bulk song path; and
// the pure rules (verdicts, large deletions, checkpoints).

#include "library_sync_stub_fixture.h"

#include "api/sync_request_scope.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/rules/library_recovery_review_rules.h"
#include "database/tables/database_tables.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/song_identity_reconciler.h"
#include "features/library/presentation/unavailable_review.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace tarlo {
namespace {

using test::Response;
using test::runTask;

// Returns one complete album object whose name is derived from the id, so al-1 is named "Album
// al-1". The id goes in unescaped and must be plain text. The closing brace is the last byte, and
// tests rely on that: they chop it off, append more fields and close the object again.
QByteArray albumJson(const QString& id, int songCount, bool external = false)
{
    QByteArray json = QStringLiteral("{\"id\":\"%1\",\"name\":\"Album %1\",\"artist\":\"Band\",\"artistId\":\"ar-1\","
                                     "\"songCount\":%2")
                          .arg(id)
                          .arg(songCount)
                          .toUtf8();
    if (external) {
        json += ",\"isExternal\":true";
    }
    return json + "}";
}

// Joins ready-made JSON objects with commas and adds no brackets, so the caller supplies the array
// around them. An empty list gives an empty string, which makes a valid empty array there.
QByteArray listOf(const QList<QByteArray>& items)
{
    QByteArray joined;
    for (qsizetype i = 0; i < items.size(); ++i) {
        joined += (i ? "," : "") + items[i];
    }
    return joined;
}

// The default artist index: one artist whose id is the artistId that albumJson writes, so staged
// albums refer to an artist that exists. It reports one album; tests that depend on the reported
// album count replace this answer.
constexpr char kArtistsBody[] =
    "\"artists\":{\"index\":[{\"name\":\"B\",\"artist\":[{\"id\":\"ar-1\",\"name\":\"Band\",\"albumCount\":1}]}]}";

// Runs the real candidate scan and scan status phases of the sync engine against scripted answers.
// A test fills byKey_, calls build() and then snapshot(), and checks the database and the requests
// recorded in seen_. The database outlives build(), so a second engine in the same test carries on
// from what the first one stored.
class CatalogPipelineTest : public test::StubbedSyncEngineFixture {
protected:
    void SetUp() override
    {
        test::StubbedSyncEngineFixture::SetUp();
        // Turns a request into a key made of the endpoint and the parameters that matter for it,
        // for example "getAlbumList2:alphabeticalByName@4", "search3@0/1000" or "getAlbum:al-1".
        // Other endpoints, getArtist among them, have the bare name as key, so their parameters do
        // not select the answer.
        stub_->setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const QString endpoint = request.path.section(QLatin1Char('/'), -1).remove(QStringLiteral(".view"));
            QString key = endpoint;
            if (endpoint == QStringLiteral("getAlbumList2")) {
                key += QLatin1Char(':') + request.queryValue(QStringLiteral("type")) + QLatin1Char('@') +
                       request.queryValue(QStringLiteral("offset"));
            } else if (endpoint == QStringLiteral("search3")) {
                key += QLatin1Char('@') + request.queryValue(QStringLiteral("songOffset")) + QLatin1Char('/') +
                       request.queryValue(QStringLiteral("songCount"));
            } else if (endpoint == QStringLiteral("getAlbum")) {
                key += QLatin1Char(':') + request.queryValue(QStringLiteral("id"));
            }
            // Recorded before the lookup, so requests that fall through to a default answer are
            // counted as well.
            seen_.append(key);
            // The full key wins over the bare endpoint. A test can therefore script single pages
            // and let one entry for the endpoint answer the rest, such as the empty "search3"
            // result that ends a song pass.
            if (byKey_.contains(key)) {
                return byKey_.value(key)();
            }
            if (byKey_.contains(endpoint)) {
                return byKey_.value(endpoint)();
            }
            // An unscripted list page is empty, and an empty page ends a walk. Tests need to
            // script the pages with albums on them and can leave out the one after the last.
            if (endpoint == QStringLiteral("getAlbumList2")) {
                return Response::subsonicOk("\"albumList2\":{\"album\":[]}");
            }
            // Without a scripted scan status the server reports that it has none. Tests that are
            // not about the scan gate expect to publish on their first run with this answer.
            if (endpoint == QStringLiteral("getScanStatus")) {
                return Response::subsonicError(70, "not found");
            }
            return Response::subsonicOk();
        });
        // This default lives in byKey_ like the scripted answers, so a test that calls
        // byKey_.clear() loses it and has to answer getArtists itself before it runs a snapshot.
        byKey_.insert(QStringLiteral("getArtists"), [] { return Response::subsonicOk(kArtistsBody); });
        api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
    }

    // Replaces engine_ with a new one over the same database, so a test can change the page size
    // or the identity session between two runs and keep the staged work. If both a session and a
    // factory are given, the session wins.
    void build(int albumPageSize = 500, std::shared_ptr<test::FakeSession> session = {},
               SongIdentitySessionFactory sessions = {})
    {
        LibrarySyncEngineOptions options;
        options.openSongIdentitySession = std::move(sessions);
        if (session) {
            // Hands the same fake session to the engine whenever one is opened, ignoring the DAO
            // and the callbacks, so the test can read the session's counters afterwards. The
            // coroutine reads its capture through the closure, which must therefore live until the
            // coroutine has finished.
            options.openSongIdentitySession =
                [session](SongIdentityDao&,
                          SongIdentitySessionCallbacks) -> QCoro::Task<std::shared_ptr<SongIdentityReconciliationSession>> {
                co_return session;
            };
        }
        options.readPolicy = [] { return test::wifi(); };
        options.albumPageSize = albumPageSize;
        options.scanPollInterval = std::chrono::milliseconds(1);
        LibrarySyncPhases phases;
        phases.candidateScan = catalogCandidateScanPhase();
        phases.readScanStatus = scanStatusReadPhase();
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options, std::move(phases));
    }

    // Scripts a successful answer for a key. A second call with the same key replaces the first
    // answer, which is how tests change the server's catalogue between two runs.
    void answer(const QString& key, QByteArray body)
    {
        byKey_.insert(key, [body] { return Response::subsonicOk(body); });
    }

    // Executes one run and blocks until its final state is there. A full repair gets the repair
    // intent, and other kinds get that of a manual check. No request scope is passed here; a test
    // that needs one builds its own plan.
    LibrarySyncState snapshot(LibrarySyncPlanKind kind = LibrarySyncPlanKind::catalogSnapshot)
    {
        SyncExecutionPlan plan;
        plan.kind = kind;
        plan.request = test::requestOf(SyncRunOrigin::settingsRepair, kind == LibrarySyncPlanKind::fullRepair
                                                                          ? SyncRunIntent::repairLibrary
                                                                          : SyncRunIntent::manualCatalogCheck);
        // The endpoints the coordinator would allow the run.
        plan.budget = SyncExecutionBudget::forRequest(row()->capabilities, kind, test::wifi(), plan.request);
        // Cleared for each run, so the counts a test checks afterwards belong to the latest
        // snapshot() alone. Runs started directly through engine_->execute() do not clear it.
        seen_.clear();
        return runTask(engine_->execute(plan));
    }

    // Counts by prefix, so a short key can match more than it names: "getArtist" also counts
    // "getArtists", and "search3@0/1" also counts "search3@0/1000". Several expectations below
    // depend on this.
    qsizetype seenCount(const QString& prefix) const
    {
        return std::count_if(seen_.cbegin(), seen_.cend(), [&](const QString& k) { return k.startsWith(prefix); });
    }

    LibrarySyncDao::StateRow syncState() { return runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_)); }
    // Reads a counter from the metadata kept in the capabilities of the stored sync state row, so
    // the value has survived the run and is not taken from the engine's memory.
    qint64 metadataInt(const char* key) { return readSyncMetadataInt(row()->capabilities, QString::fromLatin1(key)); }

    // Functions instead of finished responses, because some answers change from request to
    // request, as with the scan status that advances on each read.
    QHash<QString, std::function<Response()>> byKey_;
    // Keys in the order in which the server got the requests. With several requests in flight this
    // need not be offset order, so tests sort the offsets before comparing them.
    QStringList seen_;
};

TEST(CatalogPipelineRules, ScanVerdictsFollowTheFirstMatchingRule)
{
    using R = ScanRead;
    const QString t1 = QStringLiteral("2026-01-01T00:00:00.000Z");
    const QString t2 = QStringLiteral("2026-01-02T00:00:00.000Z");
    // The first read belongs to the collecting of the catalogue and the second to its publication;
    // the verdict says whether the server may have changed in between.
    struct Case {
        ScanReadResult collection;
        ScanReadResult promotion;
        ScanVerdict verdict;
    };
    // A scan seen in either read decides at once, even if the other read is idle or unsupported.
    // Unsupported on both sides means no verdict, but a server that was readable at first and is
    // unsupported or unreadable later counts as unreadable. Two idle reads are compared by time:
    // t1 and t1 agree, two missing times agree, and t1 followed by t2 means a scan ran in between.
    const QList<Case> cases = {
        {{R::unsupported, {}}, {R::unsupported, {}}, ScanVerdict::none},
        {{R::scanning, {}}, {R::idle, t1}, ScanVerdict::scan},
        {{R::unsupported, {}}, {R::scanning, {}}, ScanVerdict::scan},
        {{R::idle, t1}, {R::unreadable, {}}, ScanVerdict::unreadable},
        {{R::idle, t1}, {R::unsupported, {}}, ScanVerdict::unreadable},
        {{R::idle, t1}, {R::idle, t1}, ScanVerdict::none},
        {{R::idle, {}}, {R::idle, {}}, ScanVerdict::none},
        {{R::idle, t1}, {R::idle, t2}, ScanVerdict::scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scanReadName(c.collection.read).toStdString() + "/" + scanReadName(c.promotion.read).toStdString());
        EXPECT_EQ(classifyScanVerdict(c.collection, c.promotion), c.verdict);
    }
}

TEST(CatalogPipelineRules, LargeDeletionsAreMoreThanATenthOrMoreThan500Songs)
{
    auto ids = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i) {
            list.append(QStringLiteral("id-%1").arg(i));
        }
        return list;
    };
    // The first list is measured against the second argument and the second list against the
    // first. Ten of 100 is exactly a tenth and still passes; eleven is more than a tenth and is
    // large. Against the other argument, 1000, eleven would be far below the limit, so mixed-up
    // arguments would show here.
    EXPECT_FALSE(isLargeDeletion(1000, 100, {ids(10), {}, {}}));
    EXPECT_TRUE(isLargeDeletion(1000, 100, {ids(11), {}, {}}));
    EXPECT_FALSE(isLargeDeletion(100, 1000, {{}, ids(10), {}}));
    EXPECT_TRUE(isLargeDeletion(100, 1000, {{}, ids(11), {}}));
    // Songs have a fixed limit instead of a share: 500 of them pass, although the other lists
    // would be held at such a number, and 501 do not.
    EXPECT_FALSE(isLargeDeletion(1000, 1000, {{}, {}, ids(500)}));
    EXPECT_TRUE(isLargeDeletion(1000, 1000, {{}, {}, ids(501)}));

    // The same deletions listed in another order must give the same fingerprint, or a set would
    // look new when it only came back sorted differently. The number passed first is part of it: 7
    // and 8 give different fingerprints for equal deletions.
    const CatalogDeletions deletions{{QStringLiteral("b"), QStringLiteral("a")}, {}, {QStringLiteral("s")}};
    const CatalogDeletions reordered{{QStringLiteral("a"), QStringLiteral("b")}, {}, {QStringLiteral("s")}};
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_EQ(deletionFingerprint(7, start, deletions), deletionFingerprint(7, start, reordered));
    EXPECT_NE(deletionFingerprint(7, start, deletions), deletionFingerprint(8, start, deletions));
    EXPECT_EQ(deletionFingerprint(7, start, deletions).size(), 64);
}

TEST(CatalogPipelineRules, OnlyConsistentVersion3CheckpointsAreAccepted)
{
    const QString sig = QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // The accepted form of an empty page: both counts are zero and hasMore is false.
    EXPECT_EQ(parseCatalogPageCheckpoint(QStringLiteral("{\"version\":3,\"rawCount\":0,\"count\":0,\"hasMore\":false,"
                                                        "\"signature\":\"%1\"}")
                                             .arg(sig)),
              (AlbumPageMark{0, 0, false, sig}));
    // Each text breaks one rule. In order: an older version, a negative count, a count of 5 above
    // a rawCount of 4, an empty page that claims more, a page with 5 entries that claims to be the
    // last, a rawCount given as a string, an array in place of an object, and text that is not
    // JSON. Hence count lies between 0 and rawCount, and hasMore is true exactly when rawCount is
    // above zero.
    for (const char* text : {"{\"version\":2,\"rawCount\":5,\"count\":5,\"hasMore\":true,\"signature\":\"x\"}",
                             "{\"version\":3,\"rawCount\":5,\"count\":-1,\"hasMore\":true,\"signature\":\"x\"}",
                             "{\"version\":3,\"rawCount\":4,\"count\":5,\"hasMore\":true,\"signature\":\"x\"}",
                             "{\"version\":3,\"rawCount\":0,\"count\":0,\"hasMore\":true,\"signature\":\"x\"}",
                             "{\"version\":3,\"rawCount\":5,\"count\":5,\"hasMore\":false,\"signature\":\"x\"}",
                             "{\"version\":3,\"rawCount\":\"5\",\"count\":5,\"hasMore\":true,\"signature\":\"x\"}",
                             "[3]", "not json"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseCatalogPageCheckpoint(QString::fromLatin1(text)).has_value());
    }
}

// The walk moves its offset by the number of albums it was given and does not take a short page
// for the last one. A server that returns the same page for any offset would keep it going, so a
// repeated page has to end the run as a failure.
TEST_F(CatalogPipelineTest, AServerThatIgnoresTheOffsetFailsOnTheRepeatedPage)
{
    const QByteArray page = "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}";
    // Scripted under the bare endpoint, so offset 0 and offset 1 both return al-1.
    byKey_.insert(QStringLiteral("getAlbumList2"), [page] { return Response::subsonicOk(page); });
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
    EXPECT_EQ(final.errorMessage, QStringLiteral("Metadata sync failed."));
    // One request for the first page and one that brings the repeat; nothing is asked for after
    // that.
    EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:alphabeticalByName")), 2);
    // The first page stays staged and checkpointed for the next run.
    const auto work = runTask(LibrarySyncDao(*db_).findWork(LibrarySyncWorkKind::catalogAlbumPage, serverId_,
                                                             QStringLiteral("1:0")));
    ASSERT_TRUE(work.has_value());
    EXPECT_EQ(work->status, LibrarySyncWorkStatus::completed);
}

TEST_F(CatalogPipelineTest, ExternalAlbumsOfAPageBecomeProvisionalAndAreNotStaged)
{
    seedAlbum(QStringLiteral("al-x"), {QStringLiteral("sx")});
    // Makes sure the album starts as a regular one. Otherwise the check for a provisional album at
    // the end could pass without the run having changed anything.
    ASSERT_FALSE(album(QStringLiteral("al-x"))->isProvisional);
    // One regular and one external album on the same page. The external one already exists locally
    // and has to be turned into a provisional row by the run, not dropped and not published as
    // part of the catalogue.
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "," +
               albumJson(QStringLiteral("al-x"), 1, true) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    const std::optional<AlbumsTableData> external = album(QStringLiteral("al-x"));
    ASSERT_TRUE(external.has_value());
    EXPECT_TRUE(external->isProvisional);
    EXPECT_TRUE(external->isExternal);
    ASSERT_TRUE(album(QStringLiteral("al-1")).has_value());
    EXPECT_FALSE(album(QStringLiteral("al-1"))->isProvisional);
    // The page of two moves the next offset past the external entry.
    EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:alphabeticalByName@2")), 1);
}

// The gate compares the scan time read while collecting with the one read before publishing. If
// they differ, the run ends without publishing and a streak is counted in the metadata; after two
// such runs the third one publishes.
TEST_F(CatalogPipelineTest, AScanTokenThatMovesDefersTwiceThenPublishesOnceTheServerSettles)
{
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    // Every read reports a later scan than the one before.
    auto scans = std::make_shared<int>(0);
    // The counter becomes the minute of lastScan, padded to two digits: the first read says 00:01,
    // the second 00:02. No two reads agree, in the third run either, so the publication there
    // follows from the two deferrals already counted. The timestamps stay valid up to 59 reads.
    byKey_.insert(QStringLiteral("getScanStatus"), [scans] {
        *scans += 1;
        const QByteArray body = QStringLiteral("\"scanStatus\":{\"scanning\":false,\"count\":1,\"lastScan\":"
                                               "\"2026-01-01T00:%1:00Z\"}")
                                    .arg(*scans, 2, 10, QLatin1Char('0'))
                                    .toUtf8();
        return Response::subsonicOk(body);
    });
    build();
    for (int streak = 1; streak <= 2; ++streak) {
        SCOPED_TRACE(streak);
        const LibrarySyncState deferred = snapshot();
        // A deferral is not a failure: the run reports success, publishes nothing and leaves the
        // candidate in the collecting state, with al-1 still absent from the visible catalogue.
        EXPECT_EQ(deferred.status, LibrarySyncStatus::succeeded);
        EXPECT_FALSE(deferred.catalogPublishedThisRun);
        EXPECT_EQ(deferred.candidateStatus, QStringLiteral("collecting"));
        EXPECT_EQ(metadataInt(sync_metadata_keys::kScanDeferralStreak), streak);
        EXPECT_FALSE(album(QStringLiteral("al-1")).has_value());
    }
    const LibrarySyncState published = snapshot();
    EXPECT_TRUE(published.catalogPublishedThisRun) << published.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(album(QStringLiteral("al-1")).has_value());
    // Publishing resets the streak, so a later moving token gets its two deferrals again.
    EXPECT_EQ(metadataInt(sync_metadata_keys::kScanDeferralStreak), 0);
    // Each run after a moved token collected the same number afresh.
    EXPECT_EQ(syncState().currentGeneration, 1);
}

// The unreadable scan status has a streak of its own, apart from the one for a moving token. It
// follows the same pattern: two runs are held back, the third publishes and sets the streak back
// to zero.
TEST_F(CatalogPipelineTest, AnUnreadableScanStatusDefersTwiceAndIsReleasedOnTheThird)
{
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    // A library that is not empty, so the gate does not wave it through.
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s-old")});
    // The failure is an HTTP error with a body that is not JSON, unlike the fixture's default,
    // which is a proper Subsonic error reply.
    byKey_.insert(QStringLiteral("getScanStatus"), [] { return Response::json("oops", 500, "Internal Server Error"); });
    build();
    for (int streak = 1; streak <= 2; ++streak) {
        SCOPED_TRACE(streak);
        const LibrarySyncState deferred = snapshot();
        EXPECT_FALSE(deferred.catalogPublishedThisRun);
        EXPECT_EQ(deferred.status, LibrarySyncStatus::succeeded) << deferred.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(metadataInt(sync_metadata_keys::kScanUnreadableStreak), streak);
    }
    const LibrarySyncState released = snapshot();
    EXPECT_TRUE(released.catalogPublishedThisRun) << released.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(metadataInt(sync_metadata_keys::kScanUnreadableStreak), 0);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), QStringList{QStringLiteral("s1")});
    // The dropped song was not starred, so its row is removed outright. A starred song is kept and
    // filed for review instead, as a later test shows.
    EXPECT_FALSE(song(QStringLiteral("s-old")).has_value());
}

TEST_F(CatalogPipelineTest, AlbumPagesAndTheNewestListAreEachAskedForOncePerOffsetWhateverGoesAhead)
{
    // Pages of 4 albums; the album pages go ahead of the one being staged
    // and the newest list is walked beside them where the server answers
    // side by side, but every page is asked for once, at the offset a
    // page-by-page walk reaches, and none past the empty one. A server that
    // hands out fewer albums than asked for moves the offsets by what it
    // gave.
    struct Case {
        const char* name;
        int albums;
        int served; // albums per page the server gives
        // The expected offsets in ascending order, with the empty page at the end. With 10 albums
        // in pages of 3 they are 0, 3, 6 and 9, where 9 brings a single album, and then 10, which
        // brings none.
        QList<int> offsets;
    };
    const QList<Case> cases = {
        // The second run only adds albums, so that no deletion is held.
        {"pages cut to 3", 10, 3, {0, 3, 6, 9, 10}},
        {"full pages", 14, 4, {0, 4, 8, 12, 14}},
        // More pages than go out at once.
        {"many full pages", 40, 4, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the fixture's getArtists answer, which is why it is scripted again below with
        // the right album count. The database is not reset, so each case builds on the albums of
        // the one before.
        byKey_.clear();
        QList<QByteArray> albums;
        for (int i = 0; i < c.albums; ++i) {
            // The number is padded so that the order by name equals the order by number. A song
            // count of 0 means there are no songs to fetch for these albums, which leaves the list
            // requests as the subject of the test.
            albums.append(albumJson(QStringLiteral("al-%1").arg(i, 2, 10, QLatin1Char('0')), 0));
        }
        answer(QStringLiteral("getArtists"),
               QStringLiteral("\"artists\":{\"index\":[{\"name\":\"B\",\"artist\":[{\"id\":\"ar-1\","
                              "\"name\":\"Band\",\"albumCount\":%1}]}]}")
                   .arg(c.albums)
                   .toUtf8());
        for (int offset = 0; offset < c.albums; offset += c.served) {
            const QByteArray page = listOf(albums.mid(offset, c.served));
            answer(QStringLiteral("getAlbumList2:alphabeticalByName@%1").arg(offset),
                   "\"albumList2\":{\"album\":[" + page + "]}");
        }
        // The newest list, newest first, in pages of 100.
        QList<QByteArray> newest(albums.crbegin(), albums.crend());
        answer(QStringLiteral("getAlbumList2:newest@0"), "\"albumList2\":{\"album\":[" + listOf(newest) + "]}");
        build(4);
        const LibrarySyncState final = snapshot();
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(final.catalogPublishedThisRun);
        QList<int> asked;
        for (const QString& key : seen_) {
            if (key.startsWith(QStringLiteral("getAlbumList2:alphabeticalByName@"))) {
                asked.append(key.section(QLatin1Char('@'), 1).toInt());
            }
        }
        // Pages sent ahead may reach the server out of order. Sorting removes that difference but
        // keeps duplicates, so an offset asked for twice would still fail the comparison.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.offsets);
        // The whole newest list fits on one page. The second request with this prefix is the one
        // after its last entry, which gets the empty default page.
        EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:newest@0")), 1);
        EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:newest@")), 2);
        EXPECT_EQ(runTask(LibraryDao(*db_).getCatalogCounts()).albumRows, c.albums);
        // Newest first: the last album of the alphabet has rank 0.
        const std::optional<AlbumsTableData> last =
            runTask(LibraryDao(*db_).getAlbumById(QStringLiteral("al-%1").arg(c.albums - 1, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->recentlyAddedRank, 0);
    }
}

TEST_F(CatalogPipelineTest, TheNewestWalkGoesBesideTheAlbumPagesOnlyOnAServerThatAnswersSideBySide)
{
    // Every list answer takes the server 150 ms. One that answers in turn
    // gives one of two pages asked for together back as fast as a lone page
    // and the other at twice that, whichever it takes first: the walks keep
    // to one page at a time, one after the other. One that answers side by
    // side gives both back at once: the newest list is walked beside the
    // album pages.
    struct Case {
        const char* name;
        // Selects how the simulated server spends its time: one request after the other, or each
        // on its own delay.
        bool inTurn;
        // The in-turn server takes the later of the two album pages first.
        bool laterFirst;
    };
    const QList<Case> cases = {{"a server that answers in turn", true, false},
                               {"a server that answers in turn, the later page first", true, true},
                               {"a server that answers side by side", false, false}};
    constexpr int kAlbums = 40;
    constexpr int kServiceMs = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        byKey_.clear();
        QElapsedTimer clock;
        clock.start();
        // The time, in milliseconds on this clock, at which the in-turn server has worked off what
        // it has accepted so far.
        qint64 freeAt = 0;
        // Wraps a body in the timing of the current case. The returned function refers to the
        // clock and to freeAt, which live for one pass of the loop; the clear at the top of the
        // next pass drops these functions before new ones are added.
        const auto served = [&, inTurn = c.inTurn](QByteArray body) {
            return [&, inTurn, body] {
                Response response = Response::subsonicOk(body);
                if (!inTurn) {
                    response.delayMs = kServiceMs;
                    return response;
                }
                // A one-place service queue. A request at 0 ms moves freeAt to 150 and is answered
                // after 150 ms. A second one at 5 ms starts when the first is done, moves freeAt
                // to 300 and is answered 295 ms after it arrived. Taking the maximum with the
                // present time keeps an idle server from answering early.
                response.defer = [&](std::function<void()> send) {
                    const qint64 now = clock.elapsed();
                    freeAt = std::max(freeAt, now) + kServiceMs;
                    // The stub server is the timer's context object, so the pending answer is
                    // dropped if the server is destroyed first.
                    QTimer::singleShot(int(freeAt - now), stub_.get(), std::move(send));
                };
                return response;
            };
        };
        QList<QByteArray> albums;
        for (int i = 0; i < kAlbums; ++i) {
            albums.append(albumJson(QStringLiteral("al-%1").arg(i, 2, 10, QLatin1Char('0')), 0));
        }
        answer(QStringLiteral("getArtists"),
               QStringLiteral("\"artists\":{\"index\":[{\"name\":\"B\",\"artist\":[{\"id\":\"ar-1\","
                              "\"name\":\"Band\",\"albumCount\":%1}]}]}")
                   .arg(kAlbums)
                   .toUtf8());
        const auto albumPage = [&](int offset) {
            return "\"albumList2\":{\"album\":[" + listOf(albums.mid(offset, 4)) + "]}";
        };
        // Includes the offset equal to the number of albums, where mid() returns nothing. The
        // empty last page thus takes as long as the others; the default answer would come back at
        // once and distort the timing.
        for (int offset = 0; offset <= kAlbums; offset += 4) {
            byKey_.insert(QStringLiteral("getAlbumList2:alphabeticalByName@%1").arg(offset), served(albumPage(offset)));
        }
        if (c.laterFirst) {
            // The two pages that go out together after the lone first one:
            // the one at 8 is served first, the one at 4 after it.
            const auto inOrder = [&](int offset, int turn) {
                // A fixed delay replaces the queue for these two pages, since the queue serves
                // requests as they arrive and the arrival order is not in the test's hand. Turn 1
                // answers after 150 ms and turn 2 after 300 ms, so the page at 8 comes back before
                // the page at 4.
                return [body = albumPage(offset), delay = kServiceMs * turn] {
                    Response response = Response::subsonicOk(body);
                    response.delayMs = delay;
                    return response;
                };
            };
            byKey_.insert(QStringLiteral("getAlbumList2:alphabeticalByName@4"), inOrder(4, 2));
            byKey_.insert(QStringLiteral("getAlbumList2:alphabeticalByName@8"), inOrder(8, 1));
        }
        QList<QByteArray> newest(albums.crbegin(), albums.crend());
        byKey_.insert(QStringLiteral("getAlbumList2:newest@0"),
                      served("\"albumList2\":{\"album\":[" + listOf(newest) + "]}"));
        byKey_.insert(QStringLiteral("getAlbumList2:newest@100"), served("\"albumList2\":{\"album\":[]}"));
        build(4);
        // With the budget and request scope the coordinator gives a
        // snapshot, which lets several requests go out at once.
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::catalogSnapshot;
        plan.request = test::requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::manualCatalogCheck);
        plan.budget = SyncExecutionBudget::forRequest(std::nullopt, plan.kind, test::wifi(), plan.request);
        // Two album pages and a newest page can overlap only if three requests may be out at once.
        // With a smaller budget the side-by-side case could not show what it is meant to show.
        ASSERT_GE(plan.budget.maxConcurrentRequests, 3);
        // The run receives a pointer to this scope, so the scope must stay alive until runTask has
        // returned.
        SyncRequestScope scope(plan.budget.scopeOptions());
        seen_.clear();
        const LibrarySyncState final = runTask(engine_->execute(plan, {}, {}, SyncRunHandles{&scope, nullptr}));
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(runTask(LibraryDao(*db_).getCatalogCounts()).albumRows, kAlbums);
        // Compares positions in the request log. If the newest walk starts after the last album
        // page, the first newest request has the higher index and the walks ran one after the
        // other. A lower index means that album pages were still being asked for while the newest
        // list was under way.
        qsizetype lastAlbumPage = -1;
        qsizetype firstNewest = -1;
        for (qsizetype i = 0; i < seen_.size(); ++i) {
            if (seen_[i].startsWith(QStringLiteral("getAlbumList2:alphabeticalByName@"))) {
                lastAlbumPage = i;
            } else if (firstNewest < 0 && seen_[i].startsWith(QStringLiteral("getAlbumList2:newest@"))) {
                firstNewest = i;
            }
        }
        // Without a newest request the index would stay at -1, which is below any album page and
        // would pass for overlapping walks.
        ASSERT_GE(firstNewest, 0);
        EXPECT_EQ(firstNewest < lastAlbumPage, !c.inTurn) << seen_.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(CatalogPipelineTest, TheNewestWalkWithPagesInFlightReadsWhatAPageByPageWalkReads)
{
    // A newest list of 250 albums, paged by the server as each case says.
    // With six pages in flight the walk ends with the positions, or the
    // failure, of the walk a page at a time; it asks for no page past the
    // reported albums, and for none more where every page but the last is
    // full.
    struct Case {
        const char* name;
        // The entries the server gives from an offset (the empty page past the end).
        std::function<Response(int offset)> page;
        // True if the pages sent ahead all land on offsets that the single walk uses too. In that
        // case the two walks must ask for exactly the same pages.
        bool onlyFullPages;
        // What the walk a page at a time ends with.
        qsizetype positions;
        const char* failure;
    };
    static constexpr int kEntries = 250;
    // Gives the albums from an offset, cut off at the end of the list: offset 200 with 100 wanted
    // gives 50, and offset 250 gives an empty page.
    const auto entries = [](int from, int count) {
        QList<QByteArray> albums;
        for (int i = from; i < std::min(from + count, kEntries); ++i) {
            albums.append(albumJson(QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0')), 0));
        }
        return Response::subsonicOk("\"albumList2\":{\"album\":[" + listOf(albums) + "]}");
    };
    // Full pages lead to offsets 0, 100, 200 and 250. With the short page, 100 gives 60 entries,
    // so the walk goes on at 160 and a page fetched ahead at 200 does not fit the sequence; all
    // 250 positions must still come out. An ignored offset ends in a failure without positions. A
    // list that disappears after the first page ends quietly with the 100 positions read so far.
    const QList<Case> cases = {
        {"full pages", [&](int offset) { return entries(offset, 100); }, true, kEntries, ""},
        {"a short page inside the list", [&](int offset) { return entries(offset, offset == 100 ? 60 : 100); },
         false, kEntries, ""},
        {"the offset ignored", [&](int) { return entries(0, 100); }, false, 0,
         "Newest album pagination repeated before completion."},
        {"the list gone after its first page",
         [&](int offset) { return offset == 0 ? entries(0, 100) : Response::subsonicError(70, "not found"); }, false,
         100, ""},
    };
    build(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        byKey_.clear();
        // Steps of 10 cover the offsets these cases reach, such as 160 and 250. An offset missing
        // here would get the fixture's empty page and could end a walk before the case's own
        // function was asked.
        for (int offset = 0; offset <= 400; offset += 10) {
            byKey_.insert(QStringLiteral("getAlbumList2:newest@%1").arg(offset), [&c, offset] { return c.page(offset); });
        }
        // Positions as "id@position", for readable failures.
        struct Walked {
            std::vector<std::string> positions;
            std::string failure;
            QList<int> asked;
        };
        // Runs the walk by itself, without a snapshot around it, and collects its positions, its
        // failure and the offsets it asked for. If the walk throws, the positions stay empty and
        // the message is kept, so both ways of ending can be compared between the two widths.
        const auto walkWith = [&](int pagesInFlight) {
            Walked walked;
            seen_.clear();
            SyncRunMetrics metrics;
            try {
                const NewestAlbumWalk walk =
                    runTask(walkNewestAlbums(*engine_, 1, metrics, serverId_, nullptr, pagesInFlight, kEntries));
                for (const auto& [id, position] : walk.positions) {
                    walked.positions.push_back(id.toStdString() + '@' + std::to_string(position));
                }
            } catch (const CatalogCandidateException& error) {
                walked.failure = error.message().toStdString();
            }
            for (const QString& key : seen_) {
                walked.asked.append(key.section(QLatin1Char('@'), 1).toInt());
            }
            std::sort(walked.asked.begin(), walked.asked.end());
            return walked;
        };
        const Walked alone = walkWith(1);
        const Walked wide = walkWith(6);
        EXPECT_EQ(alone.positions.size(), static_cast<size_t>(c.positions));
        EXPECT_EQ(alone.failure, c.failure);
        EXPECT_EQ(wide.positions, alone.positions);
        EXPECT_EQ(wide.failure, alone.failure);
        // Looking ahead is bounded by the reported number of albums: 250 itself may be asked for,
        // as the empty page, but nothing beyond it.
        EXPECT_TRUE(std::all_of(wide.asked.cbegin(), wide.asked.cend(), [](int offset) { return offset <= kEntries; }));
        // The wide walk may ask for extra pages, but it must have asked for every page that the
        // single walk needed, because the result is built from those.
        for (const int offset : alone.asked) {
            EXPECT_TRUE(wide.asked.contains(offset)) << offset;
        }
        if (c.onlyFullPages) {
            EXPECT_EQ(wide.asked, alone.asked);
            EXPECT_EQ(alone.asked, (QList<int>{0, 100, 200, 250}));
            ASSERT_EQ(wide.positions.size(), kEntries);
            EXPECT_EQ(wide.positions.back(), "al-249@249");
        }
    }
}

// With many albums pending the songs come from paged searches over the whole song index instead of
// one request per album. Albums that the index leaves incomplete are then asked for one by one.
TEST_F(CatalogPipelineTest, ManyPendingAlbumsGetTheirSongsFromPagedSongSearches)
{
    constexpr int kAlbums = 100;
    QList<QByteArray> albums;
    QList<QByteArray> songs;
    for (int i = 0; i < kAlbums; ++i) {
        const QString id = QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0'));
        // The last album expects two songs, but the index holds only one.
        albums.append(albumJson(id, i == kAlbums - 1 ? 2 : 1));
        songs.append(test::songJson(QStringLiteral("s-%1").arg(i), id));
    }
    // A song of an album that is not pending and an external song.
    songs.append(test::songJson(QStringLiteral("stray"), QStringLiteral("al-unknown")));
    // Names an album that is pending, so the external flag is the one thing that keeps this song
    // out of al-000.
    songs.append(test::songJson(QStringLiteral("outside"), QStringLiteral("al-000"), true));
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), "\"albumList2\":{\"album\":[" + listOf(albums) + "]}");
    answer(QStringLiteral("search3@0/1"), "\"searchResult3\":{\"song\":[" + songs.first() + "]}");
    // The page holds 102 entries: 100 songs of listed albums, the stray one and the external one.
    answer(QStringLiteral("search3@0/1000"), "\"searchResult3\":{\"song\":[" + listOf(songs) + "]}");
    answer(QStringLiteral("search3"), "\"searchResult3\":{}");
    const QString last = QStringLiteral("al-%1").arg(kAlbums - 1, 3, 10, QLatin1Char('0'));
    // The index has one of this album's two songs. Its own detail request supplies both, and it is
    // the single album that needs one.
    answer(QStringLiteral("getAlbum:") + last,
           test::albumBody(last, {test::songJson("s-99", last), test::songJson("s-99b", last)}, 2));
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.catalogPublishedThisRun);
    EXPECT_EQ(seenCount(QStringLiteral("search3@0/1")), 2); // the probe and the first page
    // The next offset counts all entries the server gave, including the two that were not stored.
    // Moving on by the 100 stored songs would read the last two entries again.
    EXPECT_EQ(seenCount(QStringLiteral("search3@102/1000")), 1);
    EXPECT_EQ(seenCount(QStringLiteral("getAlbum:")), 1);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-000")), QStringList{QStringLiteral("s-0")});
    EXPECT_EQ(songIdsOfAlbum(last), (QStringList{QStringLiteral("s-99"), QStringLiteral("s-99b")}));
    EXPECT_FALSE(song(QStringLiteral("stray")).has_value());
    EXPECT_FALSE(song(QStringLiteral("outside")).has_value());
    EXPECT_EQ(readSyncMetadataValue(row()->capabilities,
                                    QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery)),
              QString());
}

// The pass ends as soon as no album is waiting for songs, not when the index is exhausted. On a
// large index with few pending albums this saves the remaining pages.
TEST_F(CatalogPipelineTest, SongPagesAreAskedForOnlyWhileAlbumsArePending)
{
    // Album a's song is on the first page of 1000, album b's on the second;
    // once b is complete no third page is asked for, although the second
    // page's request went out while the first page was being written.
    constexpr int kOtherAlbums = 120;
    QList<QByteArray> albums;
    QList<QByteArray> firstPage;
    albums.append(albumJson(QStringLiteral("al-a"), 1));
    albums.append(albumJson(QStringLiteral("al-b"), 1));
    firstPage.append(test::songJson(QStringLiteral("s-a"), QStringLiteral("al-a")));
    for (int i = 0; i < kOtherAlbums; ++i) {
        // Enough albums for the song index; without songs they are stored
        // before the first page.
        albums.append(albumJson(QStringLiteral("al-x%1").arg(i, 3, 10, QLatin1Char('0')), 0));
    }
    // Together with s-a this makes exactly 1000 entries, so the first page is full and the second
    // starts at offset 1000.
    for (int i = 1; i < 1000; ++i) {
        firstPage.append(test::songJson(QStringLiteral("stray-%1").arg(i), QStringLiteral("al-unknown")));
    }
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), "\"albumList2\":{\"album\":[" + listOf(albums) + "]}");
    answer(QStringLiteral("search3@0/1"), "\"searchResult3\":{\"song\":[" + firstPage.first() + "]}");
    answer(QStringLiteral("search3@0/1000"), "\"searchResult3\":{\"song\":[" + listOf(firstPage) + "]}");
    answer(QStringLiteral("search3@1000/1000"),
           "\"searchResult3\":{\"song\":[" + test::songJson(QStringLiteral("s-b"), QStringLiteral("al-b")) + "]}");
    answer(QStringLiteral("search3"), "\"searchResult3\":{}");
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(seenCount(QStringLiteral("search3@0/1000")), 1);
    EXPECT_EQ(seenCount(QStringLiteral("search3@1000/1000")), 1);
    // The second page holds one song, so a third request would have gone to offset 1001.
    EXPECT_EQ(seenCount(QStringLiteral("search3@1001/1000")), 0);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-a")), QStringList{QStringLiteral("s-a")});
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-b")), QStringList{QStringLiteral("s-b")});
}

TEST_F(CatalogPipelineTest, ASecondSnapshotCarriesForwardTheUnchangedAlbumsTheSongIndexLeftPending)
{
    // Enough albums for the song index the first time; the second time the
    // index lacks one album's song, and once the pass has completed that
    // unchanged album takes its stored songs without a request of its own.
    constexpr int kAlbums = 100;
    QList<QByteArray> albums;
    QList<QByteArray> songs;
    for (int i = 0; i < kAlbums; ++i) {
        const QString id = QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0'));
        albums.append(albumJson(id, 1));
        QByteArray json = test::songJson(QStringLiteral("s-%1").arg(i), id);
        // Cuts off the closing brace so that one more field can be added to the song object.
        json.chop(1);
        songs.append(json + ",\"genre\":\"Rock\"}");
    }
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), "\"albumList2\":{\"album\":[" + listOf(albums) + "]}");
    answer(QStringLiteral("search3@0/1"), "\"searchResult3\":{\"song\":[" + songs.first() + "]}");
    answer(QStringLiteral("search3@0/1000"), "\"searchResult3\":{\"song\":[" + listOf(songs) + "]}");
    answer(QStringLiteral("search3"), "\"searchResult3\":{}");
    build();
    const LibrarySyncState first = snapshot();
    ASSERT_TRUE(first.catalogPublishedThisRun) << first.errorMessage.value_or(QString()).toStdString();
    // All albums are complete after the first page, so the pass stops there and asks for no page
    // at offset 100.
    EXPECT_EQ(seenCount(QStringLiteral("search3")), 2); // the probe and the one page

    QList<QByteArray> withoutOne = songs;
    // Removes s-42, the one song of al-042. The index now gives 99 songs and leaves this one album
    // pending.
    withoutOne.removeAt(42);
    answer(QStringLiteral("search3@0/1000"), "\"searchResult3\":{\"song\":[" + listOf(withoutOne) + "]}");
    const LibrarySyncState second = snapshot();
    ASSERT_TRUE(second.catalogPublishedThisRun) << second.errorMessage.value_or(QString()).toStdString();
    // The stored song of al-042 is taken over into the new catalogue, because its list entry has
    // not changed. The album ends up hydrated without a detail request, and nothing is left for
    // later hydration.
    EXPECT_EQ(second.carriedForwardEntityCount, 1);
    EXPECT_EQ(seenCount(QStringLiteral("getAlbum:")), 0);
    EXPECT_EQ(second.pendingHydrationCount, 0);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-042")), QStringList{QStringLiteral("s-42")});
    EXPECT_TRUE(album(QStringLiteral("al-042"))->songsHydrated);
}

// The limit keeps a walk from running on without end, but it must not stop a large library. The
// expected values fit the number of full pages plus a tenth plus two, with 200 as the lower bound:
// 90000 albums in pages of 500 are 180 pages, and 180 + 18 + 2 is 200; 100000 albums give 200 + 20
// + 2 = 222; a million give 2000 + 200 + 2 = 2202.
TEST(CatalogPipelineRules, ThePageStepLimitFollowsTheReportedAlbumCount)
{
    EXPECT_EQ(catalogPageStepLimit(0, 500), 200);
    EXPECT_EQ(catalogPageStepLimit(90000, 500), 200);
    // 100k albums need 200 full pages and the empty one: room is left.
    EXPECT_EQ(catalogPageStepLimit(100000, 500), 222);
    EXPECT_EQ(catalogPageStepLimit(1000000, 500), 2202);
}

TEST_F(CatalogPipelineTest, AWalkBeyond200PagesSucceedsWhenTheServerReportsThatManyAlbums)
{
    constexpr int kAlbums = 230;
    // Shared with the scripted answer, so the test can change the reported count between two runs
    // without scripting getArtists again. At 0 the albumCount field is left out altogether.
    auto reported = std::make_shared<int>(0);
    byKey_.insert(QStringLiteral("getArtists"), [reported] {
        QByteArray artist = "{\"id\":\"ar-1\",\"name\":\"Band\"";
        if (*reported > 0) {
            artist += ",\"albumCount\":" + QByteArray::number(*reported);
        }
        return Response::subsonicOk("\"artists\":{\"index\":[{\"name\":\"B\",\"artist\":[" + artist + "}]}]}");
    });
    // One album per page, and an explicit empty page at offset 230 to end the walk. That makes 231
    // list requests for a walk from the start, which is above the limit of 200 that applies
    // without a reported count.
    for (int i = 0; i <= kAlbums; ++i) {
        QByteArray body = "\"albumList2\":{\"album\":[]}";
        if (i < kAlbums) {
            body = "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0')), 1) + "]}";
        }
        answer(QStringLiteral("getAlbumList2:alphabeticalByName@%1").arg(i), body);
        if (i < kAlbums) {
            const QString id = QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0'));
            answer(QStringLiteral("getAlbum:") + id, test::albumBody(id, {test::songJson("s-" + id, id)}, 1));
        }
    }
    build(1);
    // Without a count the walk stops at 200 steps, its pages staged.
    const LibrarySyncState stopped = snapshot();
    EXPECT_EQ(stopped.status, LibrarySyncStatus::failed);
    EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:alphabeticalByName")), 200);

    *reported = kAlbums;
    // The second run now gets a higher limit and picks up the staged pages instead of starting
    // over. Offsets 200 to 229 bring the last 30 albums and offset 230 the empty page, which makes
    // 31 new requests.
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.catalogPublishedThisRun);
    EXPECT_EQ(runTask(LibraryDao(*db_).getCatalogCounts()).albumRows, kAlbums);
    // Resumed: two verification reads and the 31 pages after the 200th.
    EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:alphabeticalByName")), 2 + 31);
}

// A snapshot after a first build, each album checked against its own
// detail: a changed album answered short keeps its stored songs and waits
// with evidence; a full repair asks for every album again instead of
// carrying the stored songs over; one album that fails leaves only that
// album pending and the snapshot is still published.
TEST_F(CatalogPipelineTest, ASnapshotChecksEachAlbumsDetailAndGoesOnPastOneThatFails)
{
    const QString a = QStringLiteral("al-1");
    const QString b = QStringLiteral("al-2");
    // Builds the list page for both albums and puts extra fields into the first one by reopening
    // its object. Passing something extra changes al-1 in the list while al-2 stays as it was.
    auto listing = [](const QByteArray& extra) {
        QByteArray first = albumJson(QStringLiteral("al-1"), 3);
        first.chop(1);
        return "\"albumList2\":{\"album\":[" + first + extra + "}," + albumJson(QStringLiteral("al-2"), 1) + "]}";
    };
    const QList<QByteArray> aSongs = {test::songJson("a1", "al-1"), test::songJson("a2", "al-1"),
                                      test::songJson("a3", "al-1")};
    const QByteArray aFull = test::albumBody(a, aSongs, 3);
    const QByteArray bFull = test::albumBody(b, {test::songJson("b1", "al-2")}, 1);
    // A case describes the second run: how the list entry of the first album changes, what each
    // detail request answers, and what must then be stored for both albums.
    struct Case {
        const char* name;
        LibrarySyncPlanKind kind;
        QByteArray listingExtra;
        std::function<Response()> answerA;
        std::function<Response()> answerB;
        bool aHydrated;
        bool bHydrated;
        QString a1Title;
        bool aEvidence;
    };
    auto ok = [](QByteArray body) { return [body] { return Response::subsonicOk(body); }; };
    // States three songs but lists two. This is the short answer, which must not be taken as proof
    // that the third song was deleted.
    QByteArray aShort = test::albumBody(a, {aSongs[0], aSongs[1]}, 3);
    QByteArray aRenamed = aFull;
    aRenamed.replace("Title ", "Renamed ");
    // In the first case the added year changes al-1, and the short detail leaves it unhydrated
    // with evidence recorded. In the second the list is unchanged, so the new title can come only
    // from a repeated detail request. In the third al-2 gets an HTTP error and stays unhydrated,
    // while al-1 is completed as usual.
    const QList<Case> cases = {
        {"changed album answered short", LibrarySyncPlanKind::catalogSnapshot, ",\"year\":2001", ok(aShort),
         ok(bFull), false, true, QStringLiteral("Title a1"), true},
        {"full repair of unchanged albums", LibrarySyncPlanKind::fullRepair, {}, ok(aRenamed), ok(bFull), true, true,
         QStringLiteral("Renamed a1"), false},
        {"one album fails", LibrarySyncPlanKind::catalogSnapshot, {}, ok(aFull),
         [] { return Response::json("teapot", 418, "I'm a teapot"); }, true, false, QStringLiteral("Title a1"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts every case back to an empty library, sync state included, so that the next snapshot
        // is a first build again. Songs go before albums and albums before artists, so a row is
        // removed before the rows it names.
        runTask(db_->write([](Connection& conn) {
            for (const char* table : {"library_sync_candidate_songs", "library_sync_candidate_albums",
                                      "library_sync_candidate_artists", "library_sync_work", "songs", "albums",
                                      "artists", "library_sync_state"}) {
                conn.execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
            }
        }));
        answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), listing({}));
        answer(QStringLiteral("getAlbum:al-1"), aFull);
        answer(QStringLiteral("getAlbum:al-2"), bFull);
        build();
        const LibrarySyncState first = snapshot();
        ASSERT_TRUE(first.catalogPublishedThisRun) << first.errorMessage.value_or(QString()).toStdString();
        // Fixes the starting point: all three songs are stored. Without it the later check that no
        // song was lost would prove little.
        ASSERT_EQ(songIdsOfAlbum(a), (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));

        answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), listing(c.listingExtra));
        byKey_.insert(QStringLiteral("getAlbum:al-1"), c.answerA);
        byKey_.insert(QStringLiteral("getAlbum:al-2"), c.answerB);
        const LibrarySyncState final = snapshot(c.kind);
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(final.catalogPublishedThisRun);
        // Publishing clears the candidate, even when an album was left pending; the rest is a
        // matter for hydration and does not need another snapshot.
        EXPECT_FALSE(syncState().candidateStatus.has_value());
        EXPECT_EQ(seenCount(QStringLiteral("getAlbum:al-1")), 1);
        EXPECT_EQ(seenCount(QStringLiteral("getAlbum:al-2")), 1);
        EXPECT_EQ(album(a)->songsHydrated, c.aHydrated);
        EXPECT_EQ(album(b)->songsHydrated, c.bHydrated);
        // Nothing the server did not answer in full is deleted.
        EXPECT_EQ(songIdsOfAlbum(a), (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));
        EXPECT_EQ(songIdsOfAlbum(b), QStringList{QStringLiteral("b1")});
        const std::optional<SongsTableData> third = song(QStringLiteral("a3"));
        ASSERT_TRUE(third.has_value());
        EXPECT_FALSE(third->serverDeletedAt.has_value());
        EXPECT_EQ(song(QStringLiteral("a1"))->title, c.a1Title);
        EXPECT_EQ(evidence().contains(a), c.aEvidence);
        // One for each album left unhydrated: 1 in the first case, 0 in the repair and 1 when al-2
        // fails.
        EXPECT_EQ(final.pendingHydrationCount, (c.aHydrated ? 0 : 1) + (c.bHydrated ? 0 : 1));
    }
}

// A server that states a song count below the songs it lists: the first
// build keeps every listed song, as album hydration does later.
TEST_F(CatalogPipelineTest, AnAlbumListingMoreSongsThanItsCountGetsThemAllInTheFirstBuild)
{
    QList<QByteArray> songs;
    QStringList ids;
    for (int i = 1; i <= 6; ++i) {
        ids.append(QStringLiteral("s%1").arg(i));
        songs.append(test::songJson(ids.last(), QStringLiteral("al-1")));
    }
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    // The stated count is 1 while six songs follow, the opposite of the short answer in the test
    // above. A surplus does not make the answer incomplete, so the album ends hydrated and without
    // evidence.
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), songs, 1));
    build();
    const LibrarySyncState final = snapshot();
    ASSERT_TRUE(final.catalogPublishedThisRun) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), ids);
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsHydrated);
    EXPECT_EQ(final.pendingHydrationCount, 0);
    EXPECT_TRUE(evidence().isEmpty());
}

// A failing song index hands over to album requests with the hydration's
// error line, and a remembered query that failed is forgotten.
TEST_F(CatalogPipelineTest, AFailingSongIndexPassFallsBackToAlbumRequests)
{
    SyncMetadataUpdates remembered;
    remembered.append({QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery), QString()});
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    // The probe for a single song succeeds and the first full page then fails, so the error
    // strikes after the pass has begun and not while it is deciding whether to use the index.
    answer(QStringLiteral("search3@0/1"),
           "\"searchResult3\":{\"song\":[" + test::songJson(QStringLiteral("s1"), QStringLiteral("al-1")) + "]}");
    byKey_.insert(QStringLiteral("search3@0/1000"), [] { return Response::json("down", 503, "Service Unavailable"); });
    answer(QStringLiteral("getAlbum:al-1"),
           test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    build();
    SyncRunMetrics metrics;
    // The merge goes through engine_, so it has to come after build(), and before the snapshot
    // that is to find the remembered query.
    runTask(engine_->mergeSyncMetadata(remembered, metrics));
    // Remembers the newest log entry, so lines left by earlier tests in the same process are not
    // counted. With an empty log the mark is -1 and all later entries qualify.
    const qint64 mark = AppLogger::warningEntries().isEmpty() ? -1 : AppLogger::warningEntries().back().seq;
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(seenCount(QStringLiteral("getAlbum:al-1")), 1);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), QStringList{QStringLiteral("s1")});
    QStringList lines;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > mark) {
            lines.append(entry.level + QLatin1Char(' ') + entry.text);
        }
    }
    // The failure is logged once, with the hydration's wording. The following check makes sure it
    // is not reported a second time under another text.
    EXPECT_TRUE(lines.filter(QStringLiteral("ERROR Bulk song hydration encountered an error.")).size() == 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Bulk song hydration failed")).isEmpty());
    EXPECT_FALSE(readSyncMetadataValue(row()->capabilities,
                                       QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery))
                     .has_value());
}

// A missing detail answer does not stop the publication. The album itself is published from its
// list entry, its songs stay unhydrated, and the run reports its freshness as pending
// verification.
TEST_F(CatalogPipelineTest, AnAlbumWhoseDetailsAreGoneStaysPendingAndTheSnapshotIsPublished)
{
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "," +
               albumJson(QStringLiteral("al-2"), 1) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    byKey_.insert(QStringLiteral("getAlbum:al-2"), [] { return Response::subsonicError(70, "Album not found"); });
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.catalogPublishedThisRun);
    EXPECT_EQ(final.freshness, LibrarySyncFreshness::verificationPending);
    ASSERT_TRUE(album(QStringLiteral("al-2")).has_value());
    EXPECT_FALSE(album(QStringLiteral("al-2"))->songsHydrated);
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsHydrated);
}

// If the server refuses the album list, the albums are gathered with one getArtist request per
// artist from the index. External albums are left out on this path too.
TEST_F(CatalogPipelineTest, WithoutTheAlbumListTheAlbumsComeFromEachArtist)
{
    byKey_.insert(QStringLiteral("getAlbumList2"), [] { return Response::subsonicError(70, "Unknown endpoint"); });
    answer(QStringLiteral("getArtists"),
           "\"artists\":{\"index\":[{\"name\":\"B\",\"artist\":[{\"id\":\"ar-1\",\"name\":\"Band\","
           "\"albumCount\":2},{\"id\":\"ar-2\",\"name\":\"Duo\",\"albumCount\":1}]}]}");
    // The key for getArtist carries no id, so both artists receive this same answer. The two
    // albums arrive twice and must still be stored once each.
    answer(QStringLiteral("getArtist"), "\"artist\":{\"id\":\"ar-1\",\"name\":\"Band\",\"album\":[" +
                                            albumJson(QStringLiteral("al-1"), 1) + "," +
                                            albumJson(QStringLiteral("al-2"), 1) + "," +
                                            albumJson(QStringLiteral("al-x"), 1, true) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    answer(QStringLiteral("getAlbum:al-2"), test::albumBody(QStringLiteral("al-2"), {test::songJson("s2", "al-2")}, 1));
    build();
    const LibrarySyncState final = snapshot();
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.catalogPublishedThisRun);
    // The prefix "getArtist" also matches the index request "getArtists", so those are subtracted.
    // What remains is one request for each of the two artists.
    EXPECT_EQ(seenCount(QStringLiteral("getArtist")) - seenCount(QStringLiteral("getArtists")), 2);
    // The newest list is missing too: the walk ends without ranks.
    EXPECT_EQ(seenCount(QStringLiteral("getAlbumList2:newest")), 1);
    EXPECT_EQ(runTask(LibraryDao(*db_).getCatalogCounts()), (LibraryCatalogCounts{2, 2, 2}));
    EXPECT_FALSE(album(QStringLiteral("al-x")).has_value());
}

// A provisional album whose MusicBrainz id the new catalogue holds becomes an
// alias of it; the sync state's promotion diagnostics count it as the
// ledger entry does.
TEST_F(CatalogPipelineTest, ThePromotionDiagnosticsCountTheEntityAliases)
{
    // A provisional album known under another id, with the MusicBrainz id that the staged album is
    // given below. That shared id is what lets the publication join the two.
    runTask(db_->write([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO albums (id, name, release_mbid, is_provisional) "
                                 "VALUES ('al-old', 'Album al-1', 'mb-1', 1)"));
    }));
    QByteArray staged = albumJson(QStringLiteral("al-1"), 1);
    staged.chop(1);
    staged += ",\"musicBrainzId\":\"mb-1\"}";
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"), "\"albumList2\":{\"album\":[" + staged + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    build();
    ASSERT_TRUE(snapshot().catalogPublishedThisRun);
    // Reads the details of the latest promotion entry. The same counters are stored a second time
    // in the sync state, and both places have to agree.
    const OrderedJson ledger = parseOrderedJson(
        scalar(QStringLiteral("SELECT details_json FROM library_sync_operation_ledger WHERE operation = "
                              "'catalogPromotion' ORDER BY id DESC LIMIT 1"))
            .toString());
    ASSERT_EQ(ledger["albumAliases"], 1);
    const OrderedJson diagnostics = parseOrderedJson(syncState().lastPromotionDiagnosticsJson.value_or(QString()));
    EXPECT_EQ(diagnostics["albumAliases"], ledger["albumAliases"]);
    EXPECT_EQ(diagnostics["artistAliases"], ledger["artistAliases"]);
}

// A snapshot brings the server's view of stars as well as of songs. A like that has not been sent
// yet must win over that view, and a liked song that disappears from the server must not vanish
// without the user being asked.
TEST_F(CatalogPipelineTest, PublicationKeepsQueuedLocalStarsAndKeepsADroppedStarredSongWithAReview)
{
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 2) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"),
                                                            {test::songJson("s1", "al-1"), test::songJson("s2", "al-1")},
                                                            2));
    build();
    ASSERT_TRUE(snapshot().catalogPublishedThisRun);

    // The user likes both songs; the like of s1 still waits in the queue.
    StarSyncDao stars(*db_);
    // Both likes are set locally, but only the one for s1 is queued for the server. They stand for
    // the two situations checked below: a like still on its way, and a liked song that the
    // catalogue no longer has.
    runTask(stars.setStarred(QStringLiteral("s1"), AnnotatedItemType::song, true));
    runTask(stars.setStarred(QStringLiteral("s2"), AnnotatedItemType::song, true));
    runTask(stars.enqueue(StarAction::star, QStringLiteral("s1"), AnnotatedItemType::song));
    // The server drops s2 and knows nothing of the likes.
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    // Built by hand without a budget, in contrast to snapshot(). The plan is kept because the same
    // one is executed again at the end.
    SyncExecutionPlan plan;
    plan.kind = LibrarySyncPlanKind::fullRepair;
    plan.request = test::requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
    const LibrarySyncState final = runTask(engine_->execute(plan));
    EXPECT_TRUE(final.catalogPublishedThisRun) << final.errorMessage.value_or(QString()).toStdString();

    EXPECT_TRUE(song(QStringLiteral("s1"))->starred.has_value());
    const std::optional<SongsTableData> dropped = song(QStringLiteral("s2"));
    // The row of s2 outlives its removal from the server because of the star. It loses its album,
    // gets a deletion time and is marked as confirmed missing, which is the state the review
    // refers to.
    ASSERT_TRUE(dropped.has_value());
    EXPECT_FALSE(dropped->albumId.has_value());
    EXPECT_TRUE(dropped->serverDeletedAt.has_value());
    EXPECT_EQ(dropped->catalogAvailability, QStringLiteral("confirmedMissing"));
    const QString reviewSql = QStringLiteral(
        "SELECT count(*) FROM library_recovery_review WHERE old_id = 's2' AND reason = 'missingFromCatalog'");
    // Counts the reviews filed for s2 from the database each time it is called, so the same check
    // works after the first and the second repair.
    auto reviews = [&] {
        return runTask(db_->read([reviewSql](Connection& c) {
            const RowMapper<qint64> first = [](const Statement& r) { return r.columnInt64(0); };
            return selectRows<qint64>(c, reviewSql, {}, first).front();
        }));
    };
    EXPECT_EQ(reviews(), 1);
    // A repair bumps the cover art revision of every written album.
    EXPECT_GE(album(QStringLiteral("al-1"))->coverArtRevision.value_or(0), 1);
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsVerifiedAt.has_value());

    // The next publication does not file the review again.
    EXPECT_TRUE(runTask(engine_->execute(plan)).catalogPublishedThisRun);
    EXPECT_EQ(reviews(), 1);
}

// On the writer: once the publication has written the renamed song inside
// its transaction, has the UI thread issue a like and waits until the like
// is queued for the writer; numbers the like's commit and the publication's
// commit; and can refuse the publication's commit.
class PublicationProbe : public DatabaseInterceptor {
public:
    // The object decides by its thread affinity where issueLike runs; it is called through that
    // thread's event loop and not on the writer.
    PublicationProbe(QObject* uiThread, std::function<void()> issueLike)
        : uiThread_(uiThread)
        , issueLike_(std::move(issueLike))
    {
    }

    void intercept(const OperationInfo& op, Connection& c, const Next& next) override
    {
        if (!op.onWriter) {
            next(c);
            return;
        }
        // The outermost commit of a transaction in which the rename is visible is the
        // publication's. Throwing before next(c) means the commit is not carried out and the error
        // reaches the publication as if the database had refused it.
        if (op.kind == OperationKind::Commit && op.depth == 0 && renamed(c)) {
            if (refuseCommit) {
                throw std::runtime_error("commit refused");
            }
            next(c);
            // Later commits see the renamed song as well, so only the first one is given a number.
            if (publicationCommitted == 0) {
                publicationCommitted = ++events_;
            }
            return;
        }
        next(c);
        // A write outside a transaction after the like was issued is the like itself. It is
        // numbered after next(c), when the write has taken effect. This check comes before the one
        // that issues the like, so the publication's own write is not mistaken for it.
        if (fired && op.kind == OperationKind::Write && op.transactionId == 0 && likeCommitted == 0) {
            likeCommitted = ++events_;
        }
        // The rename is not committed yet and is visible only on the connection that wrote it, so
        // the question has to be asked of c here. The flag is set before the wait and limits the
        // probe to one like.
        if (!fired && op.kind == OperationKind::Write && op.transactionId != 0 && c.inTransaction() && renamed(c)) {
            fired = true;
            // The promise lives on the writer's stack and the queued call refers to it. Waiting
            // for it below is what keeps it alive long enough.
            std::promise<void> queued;
            // Holds the writer until the other thread has issued the like, so the like is certain
            // to be waiting while the transaction is still open. The event loop of uiThread_ must
            // be running at this point, or the writer would wait without end.
            QMetaObject::invokeMethod(
                uiThread_,
                [this, &queued] {
                    issueLike_();
                    queued.set_value();
                },
                Qt::QueuedConnection);
            queued.get_future().wait();
        }
    }

    // Set from the test and read on the writer, hence atomic, as are the values below that travel
    // the other way.
    std::atomic<bool> refuseCommit{false};
    std::atomic<bool> fired{false};
    // A position in the order of events, not a time: the first event gets 1, the second 2, and 0
    // means it has not happened.
    std::atomic<int> likeCommitted{0};
    std::atomic<int> publicationCommitted{0};

private:
    // Recognises the publication by its effect: s1 carries the new title. The answer is true
    // inside the open transaction on its own connection and on any later operation after the
    // commit.
    static bool renamed(Connection& c)
    {
        return c.queryInt64(QStringLiteral("SELECT count(*) FROM songs WHERE id = 's1' AND title = 'Renamed s1'"))
                   .value_or(0) > 0;
    }

    QObject* uiThread_;
    std::function<void()> issueLike_;
    std::atomic<int> events_{0};
};

class CatalogPublicationLikeTest : public CatalogPipelineTest {
protected:
    void SetUp() override
    {
        // Publishes a first catalogue with the old titles, then changes the server's answer and
        // installs the probe. The tests start from a visible generation, and the next repair is
        // the run that writes the renamed songs.
        CatalogPipelineTest::SetUp();
        answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
               "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 2) + "]}");
        answer(QStringLiteral("getAlbum:al-1"),
               test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1"), test::songJson("s2", "al-1")},
                               2));
        build();
        ASSERT_TRUE(snapshot().catalogPublishedThisRun);
        // The server renames both songs and knows nothing of a like.
        QByteArray s1 = test::songJson("s1", "al-1");
        QByteArray s2 = test::songJson("s2", "al-1");
        answer(QStringLiteral("getAlbum:al-1"),
               test::albumBody(QStringLiteral("al-1"),
                               {s1.replace("Title s1", "Renamed s1"), s2.replace("Title s2", "Renamed s2")}, 2));
        stars_ = std::make_unique<StarSyncDao>(*db_);
        // The like starts when the probe calls back on this fixture's thread. The task is stored
        // in like_, so the test can wait for it after the repair has returned.
        probe_ = std::make_shared<PublicationProbe>(&uiThread_, [this] {
            like_.emplace(likeBody());
        });
        db_->addInterceptor(probe_);
    }

    // A QCoro task begins to run when it is called, so the write is handed over before the
    // function first returns to the probe. likeDone_ is set once the coroutine resumes after the
    // write.
    QCoro::Task<void> likeBody()
    {
        co_await stars_->setStarred(QStringLiteral("s1"), AnnotatedItemType::song, true);
        likeDone_ = true;
    }

    // A full repair asks for the album's details again although its list entry has not changed,
    // which is needed for the new titles to arrive at all.
    LibrarySyncState repair()
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::fullRepair;
        plan.request = test::requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
        return runTask(engine_->execute(plan));
    }

    // Created together with the fixture, so it belongs to the thread that runs the test and its
    // event loop.
    QObject uiThread_;
    std::shared_ptr<PublicationProbe> probe_;
    std::unique_ptr<StarSyncDao> stars_;
    std::optional<QCoro::Task<void>> like_;
    bool likeDone_ = false;
};

// A publication is one long write transaction. When another write waits for the writer, the
// publication rolls back, lets that write through and starts again, so the like commits first and
// the second attempt sees it.
TEST_F(CatalogPublicationLikeTest, ALikeDuringThePublicationIsWrittenBeforeItEndsAndKept)
{
    const qint64 generation = syncState().currentGeneration;
    const qint64 mark = AppLogger::infoEntries().isEmpty() ? -1 : AppLogger::infoEntries().back().seq;
    const LibrarySyncState final = repair();
    const QList<LogEntry> infos = AppLogger::infoEntries();
    auto logged = [&](const QString& text) {
        return std::any_of(infos.cbegin(), infos.cend(),
                           [&](const LogEntry& entry) { return entry.seq > mark && entry.text == text; });
    };
    // It gave way to the like, and to nothing of its own.
    EXPECT_TRUE(logged(QStringLiteral("Catalog promotion gave way to a waiting write; attempt 2.")));
    EXPECT_FALSE(logged(QStringLiteral("Catalog promotion gave way to a waiting write; attempt 3.")));
    ASSERT_TRUE(probe_->fired);
    ASSERT_TRUE(like_.has_value());
    // Waits for the like to finish before likeDone_ is checked. The existence of the task was
    // asserted first, since an empty optional must not be dereferenced.
    runTask(std::move(*like_));
    EXPECT_TRUE(final.catalogPublishedThisRun) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(likeDone_);
    ASSERT_GT(probe_->likeCommitted, 0);
    ASSERT_GT(probe_->publicationCommitted, 0);
    // The order numbers compare the two commits directly: the like had to be written before the
    // publication was finished and not after it.
    EXPECT_LT(probe_->likeCommitted, probe_->publicationCommitted);

    // The server's older state did not undo the like; the rest was published once.
    EXPECT_TRUE(song(QStringLiteral("s1"))->starred.has_value());
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Renamed s1"));
    EXPECT_EQ(song(QStringLiteral("s2"))->title, QStringLiteral("Renamed s2"));
    EXPECT_FALSE(song(QStringLiteral("s2"))->starred.has_value());
    EXPECT_GT(syncState().currentGeneration, generation);
    const QString promotions = QStringLiteral(
        "SELECT count(*) FROM library_sync_operation_ledger WHERE operation = 'catalogPromotion' "
        "AND reason = 'validatedFullCandidate'");
    const qint64 published = runTask(db_->read([promotions](Connection& c) { return *c.queryInt64(promotions); }));
    // One entry from the first catalogue in SetUp and one from this repair. The attempt that was
    // given up left none behind.
    EXPECT_EQ(published, 2);
}

// The like is committed on its own between the two attempts. When the publication's commit then
// fails, its rollback must not take the like with it, and the old catalogue must stay visible as a
// whole.
TEST_F(CatalogPublicationLikeTest, APublicationAbortedAfterGivingWayLeavesTheLastCatalogueAndTheLike)
{
    const qint64 generation = syncState().currentGeneration;
    probe_->refuseCommit = true;
    const LibrarySyncState failed = repair();
    ASSERT_TRUE(probe_->fired);
    ASSERT_TRUE(like_.has_value());
    runTask(std::move(*like_));
    EXPECT_EQ(failed.status, LibrarySyncStatus::failed);
    EXPECT_GT(probe_->likeCommitted, 0);
    EXPECT_EQ(probe_->publicationCommitted, 0);

    // Nothing of the new generation is visible; the like is.
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Title s1"));
    EXPECT_EQ(song(QStringLiteral("s2"))->title, QStringLiteral("Title s2"));
    EXPECT_TRUE(song(QStringLiteral("s1"))->starred.has_value());
    EXPECT_EQ(syncState().currentGeneration, generation);

    // The next run publishes it, the like still kept.
    probe_->refuseCommit = false;
    EXPECT_TRUE(repair().catalogPublishedThisRun);
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Renamed s1"));
    EXPECT_TRUE(song(QStringLiteral("s1"))->starred.has_value());
}

// The identity session works inside the publication's transaction. It is shown the provisional
// local songs together with the staged ones, and its outcome is committed or discarded with the
// catalogue.
TEST_F(CatalogPipelineTest, ProvisionalSongsMeetTheStagedSongsInTheIdentitySessionInsideThePublication)
{
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 1) + "]}");
    answer(QStringLiteral("getAlbum:al-1"), test::albumBody(QStringLiteral("al-1"), {test::songJson("s1", "al-1")}, 1));
    // A local song with the title of the server's s1 under an id that the server does not know. It
    // is stored as provisional, which makes it something for the session to match.
    Song known;
    known.id = QStringLiteral("p1");
    known.title = QStringLiteral("Title s1");
    runTask(LibraryDao(*db_).upsertSongs(toSongCompanions({known}, {})));
    ASSERT_TRUE(song(QStringLiteral("p1"))->isProvisional);

    // A session that fails to settle takes the whole publication with it.
    auto failing = std::make_shared<test::FakeSession>();
    failing->failSettle = true;
    build(500, failing);
    const LibrarySyncState failed = snapshot();
    EXPECT_EQ(failed.status, LibrarySyncStatus::failed);
    EXPECT_EQ(failing->observed, 1);
    EXPECT_FALSE(album(QStringLiteral("al-1")).has_value());
    // The failed attempt leaves the candidate in the applying state with nothing published. The
    // next run has to be able to go on from there.
    EXPECT_EQ(syncState().candidateStatus, SyncCandidateStatus::applying);

    auto session = std::make_shared<test::FakeSession>();
    // The fake reports one joined song when it settles. The test follows that number into the
    // run's result and into the stored promotion diagnostics.
    session->canonicalizePerSettle = 1;
    build(500, session);
    const LibrarySyncState final = snapshot();
    EXPECT_TRUE(final.catalogPublishedThisRun) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(session->observed, 1);
    EXPECT_EQ(final.canonicalizedSongCount, 1);
    const OrderedJson diagnostics =
        OrderedJson::parse(syncState().lastPromotionDiagnosticsJson.value_or(QString()).toStdString());
    EXPECT_EQ(diagnostics["aliases"], 1);
}


// Two local copies fit one server song, and two server songs fit one local
// copy: each local song gets one review whose candidates are the server
// songs it may be, and picking one moves the local song onto it. A review an
// earlier version filed under the live server song is settled.
TEST_F(CatalogPipelineTest, AnAmbiguousSongIsReviewedUnderTheLocalSongWithTheServerSongsAsCandidates)
{
    // Every server song has the same artist, album and duration as the local rows inserted below,
    // so the title alone decides what matches what.
    auto serverSong = [](const char* id, const char* title) {
        return QStringLiteral("{\"id\":\"%1\",\"title\":\"%2\",\"album\":\"A\",\"albumId\":\"al-1\","
                              "\"artist\":\"Band\",\"artistId\":\"ar-1\",\"duration\":100,\"isDir\":false}")
            .arg(QLatin1String(id), QLatin1String(title))
            .toUtf8();
    };
    answer(QStringLiteral("getAlbumList2:alphabeticalByName@0"),
           "\"albumList2\":{\"album\":[" + albumJson(QStringLiteral("al-1"), 3) + "]}");
    answer(QStringLiteral("getAlbum:al-1"),
           test::albumBody(QStringLiteral("al-1"),
                           {serverSong("s1", "Twice Here"), serverSong("s2", "Same Song"), serverSong("s3", "Same Song")},
                           3));
    runTask(db_->write([](Connection& c) {
        // p1 and p2 both fit s1, and p3 fits s2 as well as s3. Neither direction has a unique
        // match, so the session may not join them by itself. All three are starred.
        c.execute(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration, is_provisional, "
                                 "starred) VALUES ('p1', 'Twice Here', 'Band', 'A', 100, 1, 1000), "
                                 "('p2', 'Twice Here', 'Band', 'A', 100, 1, 1000), "
                                 "('p3', 'Same Song', 'Band', 'A', 100, 1, 1000)"));
    }));
    // p3's like still waits to reach the server, so it moves with p3.
    runTask(StarSyncDao(*db_).enqueue(StarAction::star, QStringLiteral("p3"), AnnotatedItemType::song));
    // A review in the reversed form: filed under the server song s1, with the local songs as
    // candidates. It must no longer be pending after the run, since the local songs now have
    // reviews of their own.
    RecoveryReviewInput earlier;
    earlier.serverId = serverId_;
    earlier.entityType = IdentityKind::song;
    earlier.oldId = QStringLiteral("s1");
    earlier.reason = QStringLiteral("ambiguousMatch");
    earlier.evidenceGeneration = 0;
    earlier.candidateJson = QStringLiteral(R"({"candidateIds":["p1","p2"],"matchReason":"exactMetadata"})");
    runTask(LibrarySyncDao(*db_).upsertRecoveryReview(earlier));

    // Uses the real identity session instead of the fake one, because the matching itself is under
    // test here.
    build(500, {}, songIdentitySessionFactory());
    const LibrarySyncState final = snapshot();
    ASSERT_TRUE(final.catalogPublishedThisRun) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(final.ambiguousMatchCount, 3);
    // Puts all pending song reviews into one line, so a missing, extra or misplaced one shows in a
    // single comparison. The inner query sorts by old_id first, which gives group_concat its
    // order. The earlier review under s1 would appear here if it were still pending.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(line, ' | ') FROM (SELECT old_id || ' ' || reason || ' ' || "
                                    "candidate_json AS line FROM library_recovery_review WHERE entity_type = 'song' "
                                    "AND disposition = 'pending' ORDER BY old_id)"))
                  .toString()
                  .toStdString(),
              R"(p1 ambiguousMatch {"candidateIds":["s1"],"matchReason":"exactMetadata"} | )"
              R"(p2 ambiguousMatch {"candidateIds":["s1"],"matchReason":"exactMetadata"} | )"
              R"(p3 ambiguousMatch {"candidateIds":["s2","s3"],"matchReason":"exactMetadata"})");

    // "Possible Replacements" offers the server songs; the first one picked.
    const ReviewRow p3 = runTask(db_->read([](Connection& c) {
        Statement select = c.prepare(QStringLiteral("SELECT * FROM library_recovery_review WHERE old_id = 'p3'"));
        EXPECT_EQ(select.step(), StepResult::Row);
        return tablesOf(c).libraryRecoveryReviewTable().map(select);
    }));
    const QStringList replacements = reviewCandidateIds(p3.candidateJson);
    ASSERT_EQ(replacements, (QStringList{"s2", "s3"}));
    // Choosing s2 moves the local song onto it: the row p3 disappears and its like goes to s2,
    // which stays a regular catalogue song. The candidate that was not chosen, s3, is left in
    // place.
    EXPECT_EQ(runTask(relinkReviewItem(*db_, p3, replacements.first(), {})), RelinkOutcome::relinked);
    EXPECT_FALSE(song(QStringLiteral("p3")).has_value());
    const std::optional<SongsTableData> picked = song(QStringLiteral("s2"));
    ASSERT_TRUE(picked.has_value()) << "the server song stays";
    EXPECT_FALSE(picked->isProvisional);
    EXPECT_TRUE(picked->starred.has_value()) << "the local song's like moved onto it";
    EXPECT_TRUE(song(QStringLiteral("s3")).has_value());
}

} // namespace
} // namespace tarlo
