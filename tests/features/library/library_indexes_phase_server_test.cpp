// The incremental catalogue run against a stubbed catalogue: the index
// cursor and its resumable verification window, the bounded fallbacks, the
// newest-album probe and the artist verification batch.

#include "library_catalog_stub.h"

#include "features/library/data/library_indexes_phase.h"
#include "api/sync_request_scope.h"
#include "features/library/data/library_newest_album_probe.h"

#include <QTimeZone>

namespace tarlo {
namespace {

using test::Response;
using test::runTask;
using test::StubAlbum;

// Each test fills catalog_, builds an engine over it and calls runDelta, then checks the returned
// state, the logged requests and the stored sync metadata. Several tests run more than once,
// because the second run's behaviour depends on what the first one stored.
class IndexesPhaseTest : public test::StubbedSyncEngineFixture {
protected:
    void SetUp() override
    {
        StubbedSyncEngineFixture::SetUp();
        stub_->setHandler([this](const test::LoopbackHttpServer::Request& request) {
            // A path ending in getArtist.view with id ar-1 is logged as "getArtist:ar-1", and
            // without an id as "getArtist". The tests search requests_ for these exact forms.
            const QString endpoint = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            const QString id = request.queryValue(QStringLiteral("id"));
            requests_.append(id.isEmpty() ? endpoint : endpoint + QLatin1Char(':') + id);
            return catalog_.answer(request);
        });
    }
    // The network given here is the engine's initial type. It is separate from the policy that
    // runDelta uses for the budget, so a test can set the two differently.
    void build(NetworkType network = NetworkType::wifi, bool metered = false)
    {
        LibrarySyncPhases phases;
        phases.indexesPhase = indexesCursorPhase();
        phases.refreshHydrationState = hydrationRefreshPhase();
        buildEngine({}, metered, phases, [network](LibrarySyncEngineOptions& options) {
            options.initialNetworkType = network;
        });
    }
    // Runs one plan to its end and returns the final state. The budget is worked out afresh from
    // the stored capabilities, so what an earlier run recorded can change the limits of the next
    // one.
    LibrarySyncState runDelta(SyncRunIntent intent = SyncRunIntent::manualCatalogCheck,
                              LibrarySyncPlanKind kind = LibrarySyncPlanKind::deltaReconcile,
                              SyncNetworkPolicy policy = test::wifi())
    {
        // Clearing the log first makes count() cover a single run; the multi-run tests would
        // otherwise add up requests from earlier runs.
        requests_.clear();
        SyncExecutionPlan plan;
        plan.kind = kind;
        plan.request = test::requestOf(SyncRunOrigin::homeRefresh, intent);
        plan.budget = SyncExecutionBudget::forRequest(row()->capabilities, kind, policy, plan.request);
        return runTask(engine_->execute(plan));
    }
    std::optional<QString> meta(const char* key)
    {
        return readSyncMetadataValue(row()->capabilities, QString::fromLatin1(key));
    }
    // Cuts the id off at the colon and compares the whole endpoint name, so getArtists is not
    // counted as getArtist.
    qsizetype count(const QString& endpoint) const
    {
        qsizetype n = 0;
        for (const QString& request : requests_) {
            n += request.section(QLatin1Char(':'), 0, 0) == endpoint ? 1 : 0;
        }
        return n;
    }
    // Ids are padded to three digits, ar-000 onwards, so that text order equals numeric order. The
    // window tests rely on this when they name the first artist of a window.
    void addArtists(int n)
    {
        for (int i = 0; i < n; ++i) {
            catalog_.artists.insert(QStringLiteral("ar-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Artist"));
        }
    }
    static QString fail(const LibrarySyncState& state) { return state.errorMessage.value_or(QString()); }

    // The handler reads this member on each request, so changes a test makes after build() take
    // effect in the next run.
    test::StubCatalog catalog_;
};

TEST_F(IndexesPhaseTest, AChangedIndexIsVerifiedInResumableWindowsBeforeItsCursorIsCommitted)
{
    // One hundred artists need three manual windows: 48, 48 and 4.
    addArtists(100);
    catalog_.indexLastModifiedMs = 1767225600000;
    build();
    LibrarySyncState state = runDelta();
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_EQ(count(QStringLiteral("getArtist")), 48);
    EXPECT_EQ(state.remainingVerificationCount, 52);
    EXPECT_EQ(state.freshness, LibrarySyncFreshness::verificationPending);
    EXPECT_EQ(meta(sync_metadata_keys::kPendingIndexesOffset), QStringLiteral("48"));
    // The cursor must stay unset while 52 artists are unchecked. Once it is stored, an unchanged
    // index leads to no artist requests, and the rest would be passed over.
    EXPECT_FALSE(meta(sync_metadata_keys::kIndexesCursor).has_value());

    state = runDelta();
    EXPECT_EQ(count(QStringLiteral("getArtist")), 48);
    // The stored offset of 48 counts from zero, so the second window opens with ar-048.
    EXPECT_EQ(requests_.filter(QStringLiteral("getArtist:")).first(), QStringLiteral("getArtist:ar-048"))
        << "resumes where the last run stopped";
    EXPECT_EQ(state.remainingVerificationCount, 4);

    state = runDelta();
    // The last window does three things together: it stores the cursor, removes the pending id
    // list and turns the freshness to current.
    EXPECT_EQ(count(QStringLiteral("getArtist")), 4);
    EXPECT_EQ(state.remainingVerificationCount, 0);
    EXPECT_EQ(state.freshness, LibrarySyncFreshness::current);
    EXPECT_TRUE(meta(sync_metadata_keys::kIndexesCursor).has_value());
    EXPECT_FALSE(meta(sync_metadata_keys::kPendingIndexesArtistIds).has_value());
    EXPECT_EQ(readSyncFreshness(row()->capabilities), LibrarySyncFreshness::current);

    // Unchanged index: only the probe's artists would be verified.
    state = runDelta();
    EXPECT_EQ(count(QStringLiteral("getArtist")), 0);
    EXPECT_EQ(count(QStringLiteral("getIndexes")), 1);
}

TEST_F(IndexesPhaseTest, AnAutomaticCheckVerifiesAtMost24Artists)
{
    addArtists(30);
    catalog_.indexLastModifiedMs = 1767225600000;
    build();
    const LibrarySyncState state = runDelta(SyncRunIntent::automaticCatalogCheck);
    // The automatic window is half the manual one of 48, which leaves 30 - 24 = 6 artists for
    // later runs.
    EXPECT_EQ(count(QStringLiteral("getArtist")), 24);
    EXPECT_EQ(state.remainingVerificationCount, 6);
}

TEST_F(IndexesPhaseTest, AnIndexOfMusicFoldersFallsBackToTheLibrarysArtists)
{
    // Folder-based servers list directories in getIndexes.
    catalog_.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    // Neither directory id exists among the catalogue's artists, so they cannot be verified with
    // getArtist.
    catalog_.indexIds = {QStringLiteral("dir-1"), QStringLiteral("dir-2")};
    catalog_.indexLastModifiedMs = 1767225600000;
    ArtistsTableCompanion artist;
    artist.id = QStringLiteral("ar-1");
    artist.name = QStringLiteral("Band");
    // The fallback takes its ids from the library, so the artist has to be stored before the run.
    // With an empty table there would be nothing to verify.
    runTask(LibraryDao(*db_).upsertArtistCompanions({artist}));
    build();
    LibrarySyncState state = runDelta();
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_FALSE(requests_.contains(QStringLiteral("getArtist:dir-1")));
    EXPECT_TRUE(requests_.contains(QStringLiteral("getArtist:ar-1")));
    // The fallback still counts as success, and the time is recorded so that later runs can leave
    // getIndexes out.
    EXPECT_TRUE(meta(sync_metadata_keys::kIndexesUnsupportedAt).has_value());
    EXPECT_EQ(state.remainingVerificationCount, 0);
    // Not asked again within a day.
    state = runDelta();
    EXPECT_EQ(count(QStringLiteral("getIndexes")), 0);
}

TEST_F(IndexesPhaseTest, AnAuditOfAnUnchangedIndexRotatesThroughTheArtists)
{
    addArtists(30);
    catalog_.indexLastModifiedMs = 1767225600000;
    build();
    // Thirty artists fit in one manual window of 48, so a single run stores the cursor. The audits
    // below then meet an unchanged index, where a delta run would verify nobody.
    ASSERT_EQ(runDelta().freshness, LibrarySyncFreshness::current) << "cursor committed";
    auto auditOffset = [this] {
        return scalar(QStringLiteral("SELECT audit_offset FROM library_sync_state")).toLongLong();
    };

    runDelta(SyncRunIntent::manualCatalogCheck, LibrarySyncPlanKind::compatibilityAudit);
    EXPECT_EQ(count(QStringLiteral("getArtist")), 24);
    EXPECT_EQ(requests_.filter(QStringLiteral("getArtist:")).first(), QStringLiteral("getArtist:ar-000"));
    // The audit keeps its own offset, apart from the pending window: 0 + 24 = 24 after the first
    // pass. The second pass checks the remaining 6 and returns the offset to 0.
    EXPECT_EQ(auditOffset(), 24);
    runDelta(SyncRunIntent::manualCatalogCheck, LibrarySyncPlanKind::compatibilityAudit);
    EXPECT_EQ(count(QStringLiteral("getArtist")), 6);
    EXPECT_EQ(auditOffset(), 0) << "wraps after the last window";

    // A window with a failure is repeated.
    catalog_.missingArtists = {QStringLiteral("ar-005")};
    runDelta(SyncRunIntent::manualCatalogCheck, LibrarySyncPlanKind::compatibilityAudit);
    EXPECT_EQ(auditOffset(), 0);
}

TEST_F(IndexesPhaseTest, AMissingIndexUsesBoundedVerificationAndStopsOnCellular)
{
    catalog_.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    // Code 70 is the Subsonic answer for data that was not found. Here it stands for a server
    // without a usable index, not for a failed run.
    catalog_.indexAnswer = Response::subsonicError(70, "not found");
    // The engine starts on cellular while runDelta still passes the wifi policy for the budget.
    build(NetworkType::cellular);
    LibrarySyncState state = runDelta(SyncRunIntent::automaticCatalogCheck);
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    // The run succeeds without an error message although no artist was checked; the outstanding
    // work shows in the freshness alone, which is also stored.
    EXPECT_EQ(state.freshness, LibrarySyncFreshness::repairRecommended);
    EXPECT_EQ(state.errorMessage, std::nullopt);
    EXPECT_EQ(count(QStringLiteral("getArtist")), 0);
    EXPECT_EQ(meta(sync_metadata_keys::kFreshness), QStringLiteral("repairRecommended"));
    EXPECT_TRUE(meta(sync_metadata_keys::kIndexesUnsupportedAt).has_value());

    // The audit lists artists through getArtists.
    build(NetworkType::wifi);
    state = runDelta(SyncRunIntent::manualCatalogCheck, LibrarySyncPlanKind::compatibilityAudit);
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_EQ(count(QStringLiteral("getIndexes")), 0);
    EXPECT_EQ(count(QStringLiteral("getArtists")), 1);
}

TEST_F(IndexesPhaseTest, ArtistsTheServerNoLongerKnowsMoveToTheEndAndKeepTheRunPending)
{
    addArtists(5);
    // The two missing artists lie between known ones, so the reordering is visible in the stored
    // list.
    catalog_.missingArtists = {QStringLiteral("ar-001"), QStringLiteral("ar-003")};
    catalog_.indexLastModifiedMs = 1767225600000;
    build();
    const LibrarySyncState state = runDelta();
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_EQ(count(QStringLiteral("getArtist")), 5);
    // All five artists are requested, but just the three that were found count as verified. The
    // stored list puts those first and the two missing ones behind them, each group in its former
    // order.
    EXPECT_EQ(state.remainingVerificationCount, 2);
    EXPECT_EQ(state.freshness, LibrarySyncFreshness::verificationPending);
    EXPECT_EQ(meta(sync_metadata_keys::kPendingIndexesArtistIds),
              QStringLiteral("[\"ar-000\",\"ar-002\",\"ar-004\",\"ar-001\",\"ar-003\"]"));
    // Missing neighbours do not hold back the artists that were found; those are written in the
    // same run.
    EXPECT_TRUE(runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-002"))).has_value());
    EXPECT_FALSE(meta(sync_metadata_keys::kFailureDiagnostics).value_or(QString()).contains(QStringLiteral("ar-001")))
        << "not found is no failure diagnostic";
}

TEST_F(IndexesPhaseTest, AnExhaustedRequestBudgetStopsTheWindowAfterItsFetchedArtistsAreWritten)
{
    addArtists(6);
    catalog_.indexLastModifiedMs = 1767225600000;
    build();
    // The plan is built by hand because runDelta takes neither a changed budget nor run handles.
    SyncExecutionPlan plan;
    plan.kind = LibrarySyncPlanKind::deltaReconcile;
    plan.request = test::requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck);
    plan.budget = SyncExecutionBudget::forRequest(row()->capabilities, plan.kind, test::wifi(), plan.request);
    plan.budget.requestBudget = 5; // getIndexes, one newest page, three artists
    // The scope takes its options from the budget, so the request limit has to be lowered before
    // this line. The handles keep a plain pointer to it, and it must outlive the run.
    SyncRequestScope scope(plan.budget.scopeOptions());
    SyncRunHandles handles;
    handles.requestScope = &scope;
    const LibrarySyncState state = runTask(engine_->execute(plan, {}, {}, handles));
    // Running out of requests defers the run instead of failing it, and the three artists already
    // fetched are kept.
    EXPECT_EQ(state.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(count(QStringLiteral("getArtist")), 3);
    int written = 0;
    for (int i = 0; i < 6; ++i) {
        written += runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-00%1").arg(i))).has_value() ? 1 : 0;
    }
    EXPECT_EQ(written, 3);
    // The offset matches the number of artists written: requests 3 to 5 of the budget fetched
    // ar-000 to ar-002, so ar-003 is next.
    EXPECT_EQ(meta(sync_metadata_keys::kPendingIndexesOffset), QStringLiteral("3")) << "the next run resumes";
}

TEST_F(IndexesPhaseTest, AnAuthenticationFailureWritesNothingOfTheWindow)
{
    addArtists(3);
    catalog_.indexLastModifiedMs = 1767225600000;
    // Code 40 is the Subsonic answer for wrong credentials. Unlike a missing artist it ends the
    // whole run as failed, with no artist row and no pending window stored.
    catalog_.artistAnswer = Response::subsonicError(40, "Wrong username or password");
    build();
    const LibrarySyncState state = runDelta();
    EXPECT_EQ(state.status, LibrarySyncStatus::failed);
    EXPECT_FALSE(runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-000"))).has_value());
    EXPECT_FALSE(meta(sync_metadata_keys::kPendingIndexesArtistIds).has_value());
}

// Stored catalogue albums that the server now flags as external, one seen
// by the newest-album probe and one in an artist's album list, become
// provisional external rows.
TEST_F(IndexesPhaseTest, AlbumsTheServerFlagsExternalBecomeProvisionalExternalRows)
{
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")});
    seedAlbum(QStringLiteral("al-2"), {QStringLiteral("s2")});
    catalog_.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    catalog_.indexLastModifiedMs = 1767225600000;
    // Just al-2 is in the newest list, while al-1 appears solely in the artist's answer below.
    // Each album thus reaches the engine by a different path, and both paths have to handle the
    // flag.
    catalog_.albums = {{QStringLiteral("al-2"), QStringLiteral("B"), QStringLiteral("ar-1"), std::nullopt, 1}};
    catalog_.albumExtra = ",\"isExternal\":true";
    catalog_.artistAnswer = Response::subsonicOk(
        "\"artist\":{\"id\":\"ar-1\",\"name\":\"Band\",\"albumCount\":1,\"album\":[{\"id\":\"al-1\","
        "\"name\":\"A\",\"artist\":\"Band\",\"artistId\":\"ar-1\",\"songCount\":1,\"isExternal\":true}]}");
    build();
    const LibrarySyncState state = runDelta();
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_EQ(count(QStringLiteral("getArtist")), 1);
    for (const char* id : {"al-1", "al-2"}) {
        SCOPED_TRACE(id);
        const std::optional<AlbumsTableData> album = runTask(LibraryDao(*db_).getAlbumById(QString::fromLatin1(id)));
        ASSERT_TRUE(album.has_value());
        EXPECT_TRUE(album->isProvisional);
        EXPECT_TRUE(album->isExternal);
    }
    // The ledger holds one repair entry per album, so the count of 2 also shows that neither album
    // was recorded twice.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger WHERE operation = "
                                    "'sourceEvidenceRepair' AND reason = 'explicitExternalResponse'"))
                  .toLongLong(),
              2);
}

TEST_F(IndexesPhaseTest, NewestProbeStopsAtKnownAlbumsAndCountsDiscoveryDebt)
{
    catalog_.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    catalog_.indexLastModifiedMs = 1767225600000;
    // The 40 new albums are dated ten days after this, 2020-01-11, and stand before the known one,
    // as in a list sorted by newest first.
    const QDateTime old = QDateTime::fromString(QStringLiteral("2020-01-01T00:00:00Z"), Qt::ISODate);
    for (int i = 0; i < 40; ++i) {
        catalog_.albums.append({QStringLiteral("new-%1").arg(i), QStringLiteral("New"), QStringLiteral("ar-1"),
                                old.addDays(10), 1});
    }
    catalog_.albums.append({QStringLiteral("known"), QStringLiteral("Known"), QStringLiteral("ar-1"), old, 1});
    Album known;
    known.id = QStringLiteral("known");
    known.name = QStringLiteral("Known");
    known.created = old;
    // Storing the known album first gives the probe a place to stop. It is reached on the first
    // page, so one list request is enough and no debt is counted.
    runTask(LibraryDao(*db_).upsertAlbumCompanions(toAlbumCompanions({known}, {}), false));
    build();
    LibrarySyncState state = runDelta(SyncRunIntent::automaticCatalogCheck);
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    EXPECT_EQ(count(QStringLiteral("getAlbumList2")), 1);
    EXPECT_EQ(state.probeDiscoveryDebtStreak, 0);
    EXPECT_TRUE(album(QStringLiteral("new-0")).has_value());
    // The rank follows the position in the newest list and starts at 0.
    EXPECT_EQ(album(QStringLiteral("new-0"))->recentlyAddedRank, 0);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("new-7")), QStringList{QStringLiteral("new-7-s0")}) << "hydrated";

    // Two full pages of new albums: debt, and the next automatic check
    // gets five pages.
    catalog_.albums.clear();
    // Pages hold 100 albums, so two pages show 200 of the 260 and none of them is known. The probe
    // ends without meeting known ground, which raises the streak from 0 to 1.
    for (int i = 0; i < 260; ++i) {
        catalog_.albums.append({QStringLiteral("more-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("More"),
                                QStringLiteral("ar-1"), old.addYears(3), 0});
    }
    state = runDelta(SyncRunIntent::automaticCatalogCheck);
    EXPECT_EQ(count(QStringLiteral("getAlbumList2")), 2);
    EXPECT_EQ(state.probeDiscoveryDebtStreak, 1);
    EXPECT_EQ(meta(sync_metadata_keys::kDiscoveryDebtStreak), QStringLiteral("1"));
    const LibrarySyncRequest next = test::requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
    // No third run is made here. The larger page budget is read straight from the stored
    // capabilities, which now carry the streak.
    EXPECT_EQ(SyncExecutionBudget::forRequest(row()->capabilities, LibrarySyncPlanKind::deltaReconcile, test::wifi(),
                                              next)
                  .pageBudget,
              5);
}

TEST_F(IndexesPhaseTest, AnAlbumAddedBetweenNewestPagesDoesNotFailTheRun)
{
    catalog_.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    catalog_.indexLastModifiedMs = 1767225600000;
    // These fill one full page, al-000 to al-099, and half of a second.
    for (int i = 0; i < 150; ++i) {
        catalog_.albums.append({QStringLiteral("al-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("A"),
                                QStringLiteral("ar-1"), std::nullopt, 0});
    }
    // The second page starts one album early, as after an album was added.
    test::StubCatalog shifted = catalog_;
    stub_->setHandler([this, shifted](const test::LoopbackHttpServer::Request& request) {
        requests_.append(request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0));
        if (request.path.endsWith(QStringLiteral("getAlbumList2.view")) &&
            request.queryValue(QStringLiteral("offset")) == QStringLiteral("100")) {
            // The incoming request is const, so a copy is changed. Asking for offset 99 instead of
            // 100 makes al-099 arrive twice, at the end of page one and the start of page two.
            test::LoopbackHttpServer::Request earlier = request;
            for (auto& [name, value] : earlier.query) {
                if (name == QStringLiteral("offset")) {
                    value = QStringLiteral("99");
                }
            }
            return shifted.answer(earlier);
        }
        return shifted.answer(request);
    });
    build();
    const LibrarySyncState state = runDelta(SyncRunIntent::manualCatalogCheck);
    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << fail(state).toStdString();
    // The last album can come from the second page alone, so its row shows that the repeated
    // al-099 did not stop that page from being stored.
    EXPECT_TRUE(album(QStringLiteral("al-149")).has_value());
}

TEST(AlbumChangeTestsTest, StarTimesCompareBySecondAndOnlyFingerprintFieldsNeedSongs)
{
    // The time is 100 ms into its second: 800 ms more gives .900 in the same second, while 1000 ms
    // more reaches the next.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000100, QTimeZone::utc());
    EXPECT_TRUE(sameSecond(t, t.addMSecs(800)));
    EXPECT_FALSE(sameSecond(t, t.addMSecs(1000)));
    // Two absent times count as equal, but an absent time never equals a present one, so adding or
    // removing a star is seen as a change.
    EXPECT_TRUE(sameSecond(std::nullopt, std::nullopt));
    EXPECT_FALSE(sameSecond(t, std::nullopt));

    Album album;
    album.id = QStringLiteral("al");
    album.name = QStringLiteral("A");
    album.songCount = 3;
    // The row starts out equal to the album in the fields set here, so each later change to the
    // album is the sole cause of the result that follows.
    AlbumsTableData row;
    row.id = QStringLiteral("al");
    row.name = QStringLiteral("A");
    row.songCount = 3;
    row.songsHydrated = true;
    EXPECT_FALSE(albumNeedsWrite(row, album));
    album.playCount = 5;
    EXPECT_TRUE(albumNeedsWrite(row, album));
    EXPECT_FALSE(albumNeedsSongVerification(row, album)) << "a play count leaves the songs alone";
    // A song count of 4 against the stored 3 means the song list itself may differ, so the songs
    // need checking and not just the album row.
    album.songCount = 4;
    EXPECT_TRUE(albumNeedsSongVerification(row, album));
    // Ids are trimmed, empty ones dropped and repeats removed, with first-seen order kept across
    // the lists: " b " becomes b, then a follows, and the second b is left out.
    EXPECT_EQ(mergeUniqueIds({{QStringLiteral(" b "), QString()}, {QStringLiteral("a"), QStringLiteral("b")}}),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

} // namespace
} // namespace tarlo
