// The incremental catalogue run against supysonic, a folder-based server
// whose getIndexes lists music directories rather than ID3 artists.

#include "../server/server_repository_fixture.h"

#include "api/support/server_test_support.h"

#include "database/daos/library_dao.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_indexes_phase.h"
#include "features/library/data/library_sync_freshness.h"
#include "support/supysonic_server.h"

namespace tarlo {
namespace {

using test::runTask;

// The same phases as in the stubbed tests run here against a live server. The objects are built in
// the test body, since they need that server's address and login.
class IndexesSupysonicTest : public test::ServerRepositoryFixture {
protected:
    // The engine holds references to the api, the database and the repository, and the api reaches
    // the client through a callback. They are released in that order, before the base fixture
    // takes down what they use.
    void TearDown() override
    {
        engine_.reset();
        api_.reset();
        client_.reset();
        test::ServerRepositoryFixture::TearDown();
    }

    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

TEST_F(IndexesSupysonicTest, FolderIdsInTheIndexFallBackToVerifyingTheLibrarysArtists)
{
    // A null pointer means that no server is available; the test is then skipped, not failed.
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    ServerConfigModel model;
    model.url = server->baseUrl().toString();
    model.username = server->username();
    model.password = server->password();
    model.apiVersion = QStringLiteral("1.10.2");
    model.useLegacyAuth = true;
    runTask(repository_->save(model));
    // The password is registered with the log capture before the client exists, so it is in place
    // by the first request.
    test::CapturedLog::instance().addSecret(server->password());
    SubsonicAuthConfig auth{server->username(), server->password(), QStringLiteral("1.10.2"),
                            SubsonicAuthType::legacyPassword};
    client_ = std::make_shared<SubsonicApiClient>(auth, server->baseUrl().toString(), test::capturedOptions());
    // The callback looks up client_ at each call instead of holding a copy of the pointer.
    api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
    LibrarySyncPhases phases;
    phases.indexesPhase = indexesCursorPhase();
    phases.refreshHydrationState = hydrationRefreshPhase();
    LibrarySyncEngineOptions options;
    options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
    options.initialNetworkType = NetworkType::wifi;
    engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options, std::move(phases));

    // The library as the artist pages give it (ID3 ids), albums not yet
    // hydrated.
    const QList<Artist> artists = runTask(api_->getArtists(nullptr));
    // With no artists the loops below would pass without checking anything, and the request count
    // would be compared with zero.
    ASSERT_FALSE(artists.isEmpty());
    for (const Artist& artist : artists) {
        // This stores every artist under its ID3 id, which gives the fallback its list to verify.
        ASSERT_EQ(runTask(engine_->syncArtist(artist.id)).status, LibrarySyncStatus::succeeded);
    }
    const Indexes index = runTask(api_->getIndexes(nullptr));
    for (const Artist& entry : index.artists()) {
        for (const Artist& artist : artists) {
            // The test depends on this condition: no index id may equal an artist id, or the run
            // might not take the fallback at all.
            ASSERT_NE(entry.id, artist.id) << "the index lists folders here";
        }
    }

    SyncExecutionPlan plan;
    plan.kind = LibrarySyncPlanKind::deltaReconcile;
    plan.request.origin = SyncRunOrigin::homeRefresh;
    plan.request.intent = SyncRunIntent::manualCatalogCheck;
    plan.budget = SyncExecutionBudget::forRequest(row()->capabilities, plan.kind,
                                                  SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi),
                                                  plan.request);
    // The longer limit leaves time for a real server to answer the artist requests and the
    // hydration of the albums.
    const LibrarySyncState final = runTask(engine_->execute(plan), std::chrono::seconds(120));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    // One request per artist shows that the whole library was verified in a single run, with no
    // extra requests for folder ids.
    EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getArtist")), artists.size());
    EXPECT_EQ(final.remainingVerificationCount, 0);
    EXPECT_EQ(final.pendingHydrationCount, 0);
    EXPECT_EQ(final.freshness, LibrarySyncFreshness::current);
    EXPECT_TRUE(readSyncMetadataValue(row()->capabilities,
                                      QString::fromLatin1(sync_metadata_keys::kIndexesUnsupportedAt))
                    .has_value());
    // The table is counted directly, so the check does not rest on the pending count that the
    // engine itself reports.
    EXPECT_EQ(runTask(LibraryDao(*db_).countUnhydratedAlbums()), 0);
}

} // namespace
} // namespace tarlo
