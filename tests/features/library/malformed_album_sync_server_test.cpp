// A full library sync against supysonic behind a proxy that spoils one song
// of one album's answer: the sync completes, that album stays pending and
// every other album is stored.

#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/subsonic_library_sync_api.h"
#include "library_sync_test_support.h"
#include "support/counting_proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarlo {
namespace {

using test::CountingProxy;
using test::runTask;

// The first song of the album answer gets text where its duration goes.
bool spoilFirstSong(QByteArray& body)
{
    // Qt's JSON values are copies, so changing the song alone would leave the body as it was. Each
    // level is taken out on the way down and put back from the inside out: song, list, album,
    // envelope, root.
    QJsonObject root = QJsonDocument::fromJson(body).object();
    QJsonObject envelope = root.value(QLatin1String("subsonic-response")).toObject();
    QJsonObject album = envelope.value(QLatin1String("album")).toObject();
    QJsonArray songs = album.value(QLatin1String("song")).toArray();
    // Also the way out for a body that is not JSON or has no album, since every missing level
    // reads as empty. The body is untouched then, and the caller may try the next answer.
    if (songs.isEmpty()) {
        return false;
    }
    QJsonObject song = songs.first().toObject();
    // The answer stays valid JSON with one field of the wrong type, so the failure arises when the
    // song is read and not in the transport.
    song.insert(QLatin1String("duration"), QStringLiteral("abc"));
    songs.replace(0, song);
    album.insert(QLatin1String("song"), songs);
    envelope.insert(QLatin1String("album"), album);
    root.insert(QLatin1String("subsonic-response"), envelope);
    body = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return true;
}

// Puts a real sync engine in front of a real server, with the proxy between them as the one place
// where answers are changed.
class MalformedAlbumSyncTest : public test::DaoTest {
protected:
    // A full sync makes many requests to a live server, so it gets its own generous limit.
    static constexpr std::chrono::seconds kLong{60};

    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = test::SupysonicServer::shared();
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        proxy_ = std::make_unique<CountingProxy>(server_->baseUrl());
        credentials_ = std::make_unique<ServerCredentialStore>(storage_, std::chrono::milliseconds(1));
        repository_ = std::make_unique<ServerConfigRepository>(*db_, *credentials_);
        ServerConfigModel model;
        // The stored configuration and the client below both name the proxy's address. With the
        // server's own address in either, requests could pass by the rewriting.
        model.url = proxy_->baseUrl().toString();
        model.username = server_->username();
        model.password = server_->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        runTask(repository_->save(model));
        test::CapturedLog::instance().addSecret(server_->password());
        api_ = std::make_shared<SubsonicApiClient>(
            SubsonicAuthConfig{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                               SubsonicAuthType::legacyPassword},
            proxy_->baseUrl().toString(), test::capturedOptions());
        // The lambda holds its own shared_ptr, so the client lives at least as long as the sync
        // API that asks for it.
        syncApi_ = std::make_unique<SubsonicLibrarySyncApi>([api = api_] { return api; });
        LibrarySyncEngineOptions options;
        // A fixed Wi-Fi policy keeps the result independent of the network the test machine is on.
        options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*syncApi_, *db_, *repository_, options,
                                                              libraryCatalogPhases());
    }

    void TearDown() override
    {
        // The engine was built on *db_, so it goes before the base class takes down what it set
        // up.
        engine_.reset();
        DaoTest::TearDown();
    }

    // The shared instance; the fixture does not own it.
    test::SupysonicServer* server_ = nullptr;
    std::unique_ptr<CountingProxy> proxy_;
    // Declared before credentials_, which is built on it, and therefore destroyed after it.
    SecureCredentialStore storage_{std::make_unique<InMemoryCredentialBackend>()};
    std::unique_ptr<ServerCredentialStore> credentials_;
    std::unique_ptr<ServerConfigRepository> repository_;
    std::shared_ptr<SubsonicApiClient> api_;
    std::unique_ptr<SubsonicLibrarySyncApi> syncApi_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

TEST_F(MalformedAlbumSyncTest, OneMalformedSongLeavesItsAlbumPendingAndTheSyncCompletes)
{
    QString spoiled;
    // Picks the first album answer that has a song and stays with that album: once spoiled holds
    // an id, answers for other ids pass unchanged, while a repeated request for the same id is
    // spoiled again. A retry can therefore not repair it.
    proxy_->rewriteAnswers(QStringLiteral("getAlbum"), [&spoiled](const CountingProxy::Query& query, QByteArray& body) {
        QString id;
        for (const auto& [key, value] : query) {
            id = key == QLatin1String("id") ? value : id;
        }
        // The id is checked first, because spoilFirstSong changes the body. An album without songs
        // returns false and leaves spoiled empty, so the choice moves on to the next answer.
        if ((spoiled.isEmpty() || spoiled == id) && spoilFirstSong(body)) {
            spoiled = id;
        }
    });
    SyncExecutionPlan plan;
    plan.kind = LibrarySyncPlanKind::fullRepair;
    plan.request = test::requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
    const LibrarySyncState state = runTask(engine_->execute(plan), kLong);
    // Without a spoiled album the checks below would compare against an empty id and prove
    // nothing.
    ASSERT_FALSE(spoiled.isEmpty()) << "the sync read no album detail";
    // The run need not count as a full success; it must not fail because of one album.
    EXPECT_NE(state.status, LibrarySyncStatus::failed) << state.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(state.catalogPublishedThisRun) << state.errorMessage.value_or(QString()).toStdString();
    EXPECT_GE(state.pendingHydrationCount, 1);

    // The spoiled album is known but waits for its songs; the others are whole.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM albums WHERE id = ?"), {spoiled}), QStringList{spoiled});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE id = ? AND songs_hydrated = 1"), {spoiled}), 0);
    // Not even the well-formed songs of the spoiled album are stored.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM songs WHERE album_id = ?"), {spoiled}), 0);
    // Needed beside the next check, which would also pass if no other album had been stored at
    // all.
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE id <> ? AND songs_hydrated = 1"), {spoiled}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM albums WHERE id <> ? AND songs_hydrated = 0"), {spoiled}), 0);
}

} // namespace
} // namespace tarlo
