// Background jobs over a real database file against supysonic, served
// through the in-process channel: a job that syncs, each gate that refuses
// one, and a stop while the sync runs.

#include "../server/server_repository_fixture.h"

#include "api/support/server_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/rules/scrobble_queue_rules.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "features/library/data/android_background_sync_job.h"
#include "features/library/fake_background_sync_channel.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace tarlo {
namespace {

using test::runTask;

// Reports Wi-Fi whatever the machine is connected to, so the network kind is the same wherever the
// tests run.
class FixedConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::wifi}; }
};

// Declared ahead because Gate's arrange takes the fixture by reference, and the fixture is defined
// after it.
class BackgroundJobServerTest;

// One row of the gate table: arrange spoils a condition that SetUp has met, and the other fields
// say what the job must answer and leave in the row.
struct Gate {
    const char* what;
    std::function<void(BackgroundJobServerTest&)> arrange;
    QString category;
    bool retry = false;
    // The result the row keeps; none when nothing is written.
    std::optional<QString> recorded;
};

// Signs in to the shared supysonic server and leaves a state in which no gate holds a job back.
// The using declarations make inherited members public, because the arrange functions of the gate
// table are plain lambdas and not members.
class BackgroundJobServerTest : public test::ServerRepositoryFixture {
public:
    using test::ServerRepositoryFixture::close;
    using test::ServerRepositoryFixture::path_;
    using test::ServerRepositoryFixture::repository_;

    void SetUp() override
    {
        test::ServerRepositoryFixture::SetUp();
        server_ = test::SupysonicServer::shared();
        // A skip in SetUp keeps the test body from running, so no test goes on with a null
        // server_.
        if (!server_) {
            GTEST_SKIP() << "supysonic is not running";
        }
        ServerConfigModel model;
        model.url = server_->baseUrl().toString();
        model.username = server_->username();
        model.password = server_->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        runTask(repository_->save(model));
        test::CapturedLog::instance().addSecret(server_->password());
        // Id and account key are read after the save, since they come from the stored
        // configuration. The job is later given this key to name the account it works for.
        serverId_ = row()->id;
        profileKey_ = runTask(repository_->getServerConfig())->accountKey();
        // A server past its first sync, with background sync switched on.
        runTask(ServerDao(*db_).setLastSynced(QDateTime::currentDateTime().addDays(-1)));
        runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_));
        // The gate table takes these back again: one row clears the switch, another the generation
        // together with the sync times.
        exec(QStringLiteral("UPDATE library_sync_state SET android_background_sync_enabled = 1, "
                            "current_generation = 1 WHERE server_id = %1")
                 .arg(serverId_));
        channel_.answers = {{QStringLiteral("isPlaybackActive"), false}, {QStringLiteral("isAppEngineAlive"), false}};
    }

    void exec(const QString& sql)
    {
        runTask(db_->write([sql](Connection& c) { c.execute(sql); }));
    }

    // The job's links to the outside are pointed at the fixture. The channel and the connection
    // reader are handed over as bare pointers to members, so an environment and the runner built
    // from it must not outlive the test.
    BackgroundSyncJobEnvironment environment()
    {
        BackgroundSyncJobEnvironment env{
            .makeListenBrainzToken = [](SecureCredentialStore& storage) -> std::unique_ptr<ListenBrainzTokenPort> {
                return std::make_unique<SecureExternalScrobbleCredentialStore>(storage);
            },
        };
        env.channel = &channel_;
        const QString path = path_;
        env.resolveDatabaseFile = [path] { return path; };
        env.makeCredentialBackend = [this] { return makeBackend(); };
        env.connections = &connections_;
        // Read at the moment of the call, so a gate can change metered_ after SetUp.
        env.readMetered = [this]() -> QCoro::Task<std::optional<bool>> { co_return metered_; };
        env.clientOptions = test::capturedOptions();
        return env;
    }

    // Goes straight to the runner, without channel or worker loop, and turns the result into a map
    // so that it can be checked by key like a channel answer.
    QVariantMap run(HeadlessBackgroundSyncRunner& runner, const QString& profileKey)
    {
        return runTask(runner.runJob(BackgroundWorkerCommand{profileKey, QStringLiteral("0a-1"), 2})).toMap();
    }

    QVariant worker(const char* column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM library_sync_state WHERE server_id = %2")
                          .arg(QLatin1String(column))
                          .arg(serverId_));
    }

    test::SupysonicServer* server_ = nullptr;
    qint64 serverId_ = 0;
    QString profileKey_;
    test::FakeBackgroundSyncChannel channel_;
    FixedConnections connections_;
    std::optional<bool> metered_ = false;
};

TEST_F(BackgroundJobServerTest, AJobSyncsThroughTheChannelAndRecordsItsEnd)
{
    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(environment()));
    // The task starts at once and installs the handler before its first suspension, so the call
    // below finds it; it then serves until shutdown.
    auto serving = runBackgroundSyncWorker(channel_, runner);
    ASSERT_TRUE(channel_.installed());
    const QVariantMap answer = runTask(channel_.call(QStringLiteral("runAutomaticBackgroundSync"),
                                                     test::backgroundCommand(profileKey_, "0a-1", 250)))
                                   .toMap();
    EXPECT_EQ(answer.value(QStringLiteral("category")).toString(), QStringLiteral("succeeded"));
    EXPECT_FALSE(answer.value(QStringLiteral("retry")).toBool());
    EXPECT_GT(answer.value(QStringLiteral("requests")).toLongLong(), 0);
    EXPECT_EQ(worker("android_worker_result").toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(worker("android_work_id").toString(), QStringLiteral("0a-1"));
    // The job's end shows in the result, stop reason and completion columns; the work state still
    // reads running afterwards.
    EXPECT_EQ(worker("android_work_state").toString(), QStringLiteral("running"));
    EXPECT_EQ(worker("android_work_attempt_count").toLongLong(), 100);
    EXPECT_EQ(worker("android_worker_stop_reason").toString(), QStringLiteral("none"));
    EXPECT_FALSE(worker("android_worker_completed_at").isNull());
    // The run went through the worker's own lease owner.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE status <> 2")).toLongLong(), 0);
    // The runner has let go of its coordinator once the job has ended.
    EXPECT_EQ(runner.coordinator(), nullptr);
    EXPECT_TRUE(runTask(channel_.call(QStringLiteral("shutdown"))).toBool());
    runTask(std::move(serving));
}

TEST_F(BackgroundJobServerTest, ASucceededJobSendsDueScrobblesUnderItsOwnLease)
{
    const SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    auto client = test::makeClient(server_->baseUrl(), auth);
    // The song has to be one the server has, since a made-up one could be removed by the sync and
    // take its queue entry with it.
    const auto songs = runTask(client->search3(QString(), 0, 0, 1)).songs;
    ASSERT_FALSE(songs.isEmpty());
    const QString songId = songs.first().id;
    runTask(db_->write([songId](Connection& c) {
        Statement insert = c.prepare(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 'Song')"));
        insert.bindText(1, songId);
        insert.step();
    }));
    // Queued with a time five seconds back, so the entry is already due when the job runs.
    const auto queued = runTask(ScrobbleDao(*db_).enqueueScrobble(
        newScrobbleRow(ScrobblePlay{.songId = songId, .sessionKey = QStringLiteral("k"), .title = QStringLiteral("Song"),
                                    .artist = QStringLiteral("Artist")},
                       ScrobbleProvider::subsonic, true, QDateTime::currentDateTimeUtc().addSecs(-5))));
    ASSERT_TRUE(queued.has_value());

    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(environment()));
    EXPECT_EQ(run(runner, profileKey_).value(QStringLiteral("category")).toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE id = '%1'").arg(songId)).toLongLong(), 1)
        << "the row must go by being sent, not with its song";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM scrobble_queue")).toLongLong(), 0);
    // The phase let its lease go again.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")).toLongLong(), 0);
}

// After the check the downloads' missing covers are fetched into the
// support directory's artwork store, under the worker's own lease.
TEST_F(BackgroundJobServerTest, ASucceededJobFillsTheMissingCoversOfDownloads)
{
    const SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    std::optional<Song> withCover;
    for (const Song& song : runTask(test::makeClient(server_->baseUrl(), auth)->search3(QString(), 0, 0, 50)).songs) {
        if (song.coverArt && !withCover) {
            withCover = song;
        }
    }
    // Without a song that has cover art there is nothing for the job to fetch, so the test is
    // skipped and does not fail.
    if (!withCover) {
        GTEST_SKIP() << "no song with a cover";
    }
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    // The lambda owns copies of the song and the path. The download exists as a complete,
    // permanent row only; no file is written at its path.
    runTask(db_->write([song = *withCover, file = support.filePath(QStringLiteral("song.flac"))](Connection& c) {
        Statement insert =
            c.prepare(QStringLiteral("INSERT OR IGNORE INTO songs (id, title, cover_art) VALUES (?, 'Song', ?)"));
        insert.bindText(1, song.id);
        insert.bindText(2, *song.coverArt);
        insert.step();
        Statement track = c.prepare(QStringLiteral(
            "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
            "download_status) VALUES (?, ?, 5, 'flac', 1, 'permanent', 'complete')"));
        track.bindText(1, song.id);
        track.bindText(2, file);
        track.step();
    }));
    // The test's store and the job's environment name the same directory, so a cover saved by the
    // job can be found through a separate store object.
    PermanentArtworkStoreOptions storeOptions;
    storeOptions.supportDirectory = [dir = support.path()] { return dir; };
    // Without this the check after the job could pass on a cover that was there before.
    ASSERT_FALSE(runTask(PermanentArtworkStore(storeOptions).fileFor(*withCover->coverArt)).has_value());

    // LRCLIB knows no lyrics of it.
    test::LoopbackHttpServer lrclib([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json(R"({"code":404})", 404, "Not Found");
    });
    BackgroundSyncJobEnvironment env = environment();
    env.supportDirectory = [dir = support.path()] { return dir; };
    // Sends the lyrics lookup to the local 404 answer instead of the public service.
    env.lrclibBaseUrl = lrclib.baseUrl();
    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(env));
    EXPECT_EQ(run(runner, profileKey_).value(QStringLiteral("category")).toString(), QStringLiteral("succeeded"));
    EXPECT_TRUE(runTask(PermanentArtworkStore(storeOptions).fileFor(*withCover->coverArt)).has_value());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")).toLongLong(), 0);
}

// A due ListenBrainz listen goes out with the token from the job's secure
// storage, as the application sends it; a token ListenBrainz refuses is
// marked invalid and ListenBrainz scrobbling switched off.
TEST_F(BackgroundJobServerTest, ASucceededJobSendsDueListenBrainzListensWithTheStoredToken)
{
    // A song the sync keeps: one the server has.
    const SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    const auto songs = runTask(test::makeClient(server_->baseUrl(), auth)->search3(QString(), 0, 0, 1)).songs;
    ASSERT_FALSE(songs.isEmpty());
    const QString songId = songs.first().id;
    exec(QStringLiteral("INSERT OR IGNORE INTO songs (id, title) VALUES ('%1', 'Song')").arg(songId));
    // Both jobs end as succeeded; a refused token changes the settings, not the job's category.
    const struct {
        const char* name;
        int status;
        bool stillValid;
    } cases[] = {{"token accepted", 200, true}, {"token refused", 401, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server that fills them, so they are destroyed after it, and inside
        // the loop, so each case counts its own listens.
        QList<QJsonObject> listens;
        QStringList authorizations;
        test::LoopbackHttpServer listenBrainz([&](const test::LoopbackHttpServer::Request& request) {
            if (request.path == QLatin1String("/1/submit-listens")) {
                listens << QJsonDocument::fromJson(request.body).object();
                authorizations << QString::fromUtf8(request.headers.value("authorization"));
            }
            return c.status == 200 ? test::LoopbackHttpServer::Response::json(R"({"status":"ok"})")
                                   : test::LoopbackHttpServer::Response::json(R"({"code":401})", 401, "Unauthorized");
        });
        // The refused case depends on the switches being on when its job starts, so they are set
        // anew per case.
        exec(QStringLiteral("UPDATE app_settings SET listen_brainz_scrobbling_enabled = 1, "
                            "listen_brainz_token_valid = 1, external_integrations_enabled = 1"));
        // Stored with spaces around it; the header checked below has to carry the token without
        // them.
        runTask(SecureExternalScrobbleCredentialStore(*storage_).saveListenBrainzToken(
            QStringLiteral(" lb-worker-token ")));
        exec(QStringLiteral("DELETE FROM scrobble_queue"));
        // Due since five seconds ago, with a play length of 200,000,000 microseconds, which is 200
        // seconds.
        const auto queued = runTask(ScrobbleDao(*db_).enqueueScrobble(newScrobbleRow(
            ScrobblePlay{.songId = songId, .sessionKey = QStringLiteral("k"),
                         .title = QStringLiteral("Night Song"), .artist = QStringLiteral("Artist"),
                         .durationMicroseconds = 200'000'000},
            ScrobbleProvider::listenBrainz, true, QDateTime::currentDateTimeUtc().addSecs(-5))));
        ASSERT_TRUE(queued.has_value());

        BackgroundSyncJobEnvironment env = environment();
        // Resolving an absolute path keeps host and port and sets the path to /1, which makes the
        // handler see /1/submit-listens.
        env.listenBrainzBaseUrl = listenBrainz.baseUrl().resolved(QUrl(QStringLiteral("/1")));
        HeadlessBackgroundSyncRunner runner(backgroundSyncJob(env));
        EXPECT_EQ(run(runner, profileKey_).value(QStringLiteral("category")).toString(), QStringLiteral("succeeded"));
        ASSERT_EQ(listens.size(), 1);
        EXPECT_EQ(authorizations.value(0), QStringLiteral("Token lb-worker-token"));
        EXPECT_TRUE(QJsonDocument(listens[0]).toJson().contains("Night Song"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT listen_brainz_token_valid FROM app_settings")).toBool(), c.stillValid);
        EXPECT_EQ(scalar(QStringLiteral("SELECT listen_brainz_scrobbling_enabled FROM app_settings")).toBool(),
                  c.stillValid);
        // What becomes of the refused listen is left open; an accepted one must have left the
        // queue.
        if (c.stillValid) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM scrobble_queue")).toLongLong(), 0);
        }
    }
}

// Joins the signed-in fixture with the gate table, so each row runs as a test of its own with a
// fresh SetUp.
class BackgroundJobGateTest : public BackgroundJobServerTest, public ::testing::WithParamInterface<Gate> {};

TEST_P(BackgroundJobGateTest, TheGateAnswersWithoutASync)
{
    const Gate& gate = GetParam();
    gate.arrange(*this);
    // The key follows the address a gate may have changed.
    QString profileKey = profileKey_;
    // db_ is null once a row has closed the database, so the repository cannot be asked; the key
    // from SetUp is used then, as it is when there is no configuration.
    if (db_) {
        if (const auto configuration = runTask(repository_->getServerConfig())) {
            profileKey = configuration->accountKey();
        }
    }
    // Picks out the row for another account: it expects noWorkDue and no record. The switched-off
    // row also expects noWorkDue but has a record, so it keeps its real key. 32 times f has the
    // form of a key without being this account's.
    if (gate.category == QLatin1String("noWorkDue") && !gate.recorded) {
        profileKey = QString(32, QLatin1Char('f'));
    }
    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(environment()));
    const QVariantMap answer = run(runner, profileKey);
    EXPECT_EQ(answer.value(QStringLiteral("category")).toString(), gate.category);
    EXPECT_EQ(answer.value(QStringLiteral("retry")).toBool(), gate.retry);
    EXPECT_EQ(answer.value(QStringLiteral("requests")).toLongLong(), 0);
    if (!db_) {
        // The file of another build is left as it was.
        sqlite3* raw = nullptr;
        // Opened read-only, so the check cannot alter the file it judges.
        ASSERT_EQ(sqlite3_open_v2(path_.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 121);
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return;
    }
    // A refused job still gets its end recorded, duration included, unless the row expects no
    // record.
    if (gate.recorded) {
        EXPECT_EQ(worker("android_worker_result").toString(), *gate.recorded);
        EXPECT_FALSE(worker("android_worker_duration_ms").isNull());
    } else {
        EXPECT_TRUE(worker("android_worker_result").isNull());
    }
    // No request row at all: the job turned back before a sync was asked for.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_run_request")).toLongLong(), 0);
}

// Calling an empty std::function throws, so a row with nothing to arrange still needs a callable.
void noChange(BackgroundJobServerTest&) {}

// A row breaks one condition and leaves the rest of the SetUp state valid, so the category can be
// traced to it. The first row changes nothing here; the test body swaps its key. Only the
// unreachable address asks for a retry.
INSTANTIATE_TEST_SUITE_P(
    Gates, BackgroundJobGateTest,
    ::testing::Values(
        Gate{"another account", noChange, QStringLiteral("noWorkDue"), false, std::nullopt},
        Gate{"signed out",
             [](BackgroundJobServerTest& t) { runTask(t.repository_->clearCredentials()); },
             QStringLiteral("credentialUnavailable"), false, QStringLiteral("credentialUnavailable")},
        Gate{"initial sync pending",
             [](BackgroundJobServerTest& t) {
                 // Both tables remember an earlier sync, so both have to forget it before the
                 // server counts as not yet set up.
                 t.exec(QStringLiteral("UPDATE server_config SET last_synced = NULL"));
                 t.exec(QStringLiteral("UPDATE library_sync_state SET current_generation = 0, "
                                       "last_catalog_synced_at = NULL"));
             },
             QStringLiteral("deferredSetup"), false, QStringLiteral("deferredSetup")},
        Gate{"background sync off",
             [](BackgroundJobServerTest& t) {
                 t.exec(QStringLiteral("UPDATE library_sync_state SET android_background_sync_enabled = 0"));
             },
             QStringLiteral("noWorkDue"), false, QStringLiteral("noWorkDue")},
        Gate{"playback active",
             [](BackgroundJobServerTest& t) { t.channel_.answers[QStringLiteral("isPlaybackActive")] = true; },
             QStringLiteral("deferredPlayback"), false, QStringLiteral("deferredPlayback")},
        Gate{"metered network", [](BackgroundJobServerTest& t) { t.metered_ = true; },
             QStringLiteral("deferredPolicy"), false, QStringLiteral("deferredPolicy")},
        Gate{"no address answers",
             [](BackgroundJobServerTest& t) {
                 // Neither address answers; the second is never sent the
                 // credentials without a stored fingerprint.
                 t.exec(QStringLiteral("UPDATE server_config SET url = 'http://127.0.0.1:9'"));
                 runTask(t.repository_->updateSecondAddress(QStringLiteral("http://127.0.0.1:7"), true));
             },
             QStringLiteral("transientFailure"), true, QStringLiteral("transientFailure")},
        Gate{"schema of an older build",
             [](BackgroundJobServerTest& t) {
                 // The database is closed first, so the fixture no longer holds the file when the
                 // raw connection changes it. This also makes db_ null, by which the test body
                 // knows this row.
                 t.close();
                 sqlite3* raw = nullptr;
                 sqlite3_open(t.path_.toUtf8().constData(), &raw);
                 sqlite3_exec(raw, "PRAGMA user_version = 121", nullptr, nullptr, nullptr);
                 sqlite3_close(raw);
             },
             QStringLiteral("deferredUpgrade"), false, std::nullopt}),
    [](const ::testing::TestParamInfo<Gate>& info) {
        // GoogleTest allows no spaces in a parameter's test name, so "signed out" becomes
        // signed_out; the descriptions must therefore stay unique and free of punctuation.
        QString name = QString::fromLatin1(info.param.what);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST_F(BackgroundJobServerTest, AStopDuringTheSyncEndsTheJobAsStoppedBySystem)
{
    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(environment()));
    auto job = runner.runJob(BackgroundWorkerCommand{profileKey_, QStringLiteral("0b"), 0});
    // A coordinator shows that the job has got as far as the sync. A stop sent earlier would end
    // it at some other point.
    ASSERT_TRUE(test::waitUntil([&] { return runner.coordinator() != nullptr; }));
    runTask(runner.stop());
    const BackgroundWorkerResult result = runTask(std::move(job));
    EXPECT_EQ(result.category, QStringLiteral("stoppedBySystem"));
    // The stop is recorded like any other end, no retry is asked for, and the coordinator is
    // released.
    EXPECT_FALSE(result.retry);
    EXPECT_EQ(worker("android_worker_result").toString(), QStringLiteral("stoppedBySystem"));
    EXPECT_EQ(runner.coordinator(), nullptr);
}

} // namespace
} // namespace tarlo
