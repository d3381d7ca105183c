/*
 * Saves an account for the shared server, runs a full repair through a real engine into the test
 * database and keeps the resulting song ids for derived tests. This happens in SetUp, so every
 * test starts from its own freshly synced database. Derived tests go on with engine_, or build
 * further clients with client() to reach the same account by another address.
 */
#pragma once

// A database that a full library sync filled from supysonic, with the
// engine kept for targeted syncs afterwards.

#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/subsonic_library_sync_api.h"
#include "library_sync_test_support.h"

namespace tarlo::test {

class SyncedLibraryFixture : public DaoTest {
protected:
    // Waiting limit for the full sync, which takes many requests to a real server.
    static constexpr std::chrono::seconds kLong{60};

    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = SupysonicServer::shared();
        // A fatal failure here only leaves SetUp. GoogleTest then skips the test body but still
        // calls TearDown, which copes with an engine that was never built.
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        credentials_ = std::make_unique<ServerCredentialStore>(storage_, std::chrono::milliseconds(1));
        repository_ = std::make_unique<ServerConfigRepository>(*db_, *credentials_);
        ServerConfigModel model;
        model.url = server_->baseUrl().toString();
        model.username = server_->username();
        model.password = server_->password();
        // The version and the legacy login are repeated in client(); keep both places alike so
        // that the saved account and the direct client log in the same way.
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        runTask(repository_->save(model));
        direct_ = client(server_->baseUrl());
        // The provider owns a copy of the shared pointer, so the client lives as long as the API
        // object and every call gets the same one.
        syncApi_ = std::make_unique<SubsonicLibrarySyncApi>([api = direct_] { return api; });
        LibrarySyncEngineOptions options;
        options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*syncApi_, *db_, *repository_, options,
                                                              libraryCatalogPhases());
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::fullRepair;
        plan.request = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
        const LibrarySyncState state = runTask(engine_->execute(plan), kLong);
        // A run can also end without a published catalog and report that in its state, so the
        // stored error message is printed.
        ASSERT_TRUE(state.catalogPublishedThisRun) << state.errorMessage.value_or(QString()).toStdString();
        // The id breaks ties between equal albums and tracks, which keeps indexes into songs_
        // stable for derived tests.
        songs_ = texts(QStringLiteral("SELECT id FROM songs ORDER BY album_name, track, id"));
        ASSERT_GE(songs_.size(), 6);
    }

    void TearDown() override
    {
        // The engine works on *db_, so it has to be gone before the base class tears the database
        // down.
        engine_.reset();
        DaoTest::TearDown();
    }

    // A client of the same account at another address (a proxy, a closed
    // port).
    std::shared_ptr<SubsonicApiClient> client(const QUrl& base)
    {
        // The password is registered before the client exists, so it is known to the log capture
        // by the first request.
        CapturedLog::instance().addSecret(server_->password());
        return std::make_shared<SubsonicApiClient>(
            SubsonicAuthConfig{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                               SubsonicAuthType::legacyPassword},
            base.toString(), capturedOptions());
    }

    SupysonicServer* server_ = nullptr;
    // Declared before the objects built on it: members are destroyed in reverse order, so
    // credentials_, repository_ and engine_ go before this storage.
    SecureCredentialStore storage_{std::make_unique<InMemoryCredentialBackend>()};
    std::unique_ptr<ServerCredentialStore> credentials_;
    std::unique_ptr<ServerConfigRepository> repository_;
    std::shared_ptr<SubsonicApiClient> direct_;
    std::unique_ptr<SubsonicLibrarySyncApi> syncApi_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
    QStringList songs_;
};

} // namespace tarlo::test
