// The session's background work in the running program, signed in to
// supysonic: none of it runs at the sign-in screen, the sign-in starts it
// without any page asking for a service, and the sign-out stops it.

#include "api/support/server_test_support.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/download_cells.h"
#include "support/supysonic_server.h"
#include "tarlo_app_fixture.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class SessionServicesTest : public test::TarloAppWindow {
protected:
    qint64 queuedScrobbles()
    {
        const auto rows = runTask(graph_->database().select<qint64>(
            QStringLiteral("SELECT COUNT(*) FROM scrobble_queue"), {},
            [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    QString location() const { return state_->router()->location(); }
};

TEST_F(SessionServicesTest, SignInSendsThePlayLeftQueuedAndSignOutStopsTheDispatchers)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    ASSERT_NE(server, nullptr);
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/login"); }, 20s)) << location().toStdString();
    EXPECT_FALSE(graph_->sessionServicesRunning()) << "nothing of a session before the sign-in";

    // A finished play of an earlier run, due now: only a flush sends it.
    std::unique_ptr<SubsonicApiClient> client = test::makeClient(
        server->baseUrl(),
        SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.16.1"),
                           SubsonicAuthType::legacyPassword});
    const QList<Song> songs = runTask(client->search3(QString(), 0, 0, 1), 30s).songs;
    ASSERT_FALSE(songs.isEmpty());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"),
                                       {songs.first().id, songs.first().title}));
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO scrobble_queue (song_id, provider, submission, created_at, next_attempt_at, "
                       "expires_at, session_key) VALUES (?, 'subsonic', 1, ?, ?, ?, 'earlier-run')"),
        {songs.first().id, now - 60, now - 60, now + 3600}));
    ASSERT_EQ(queuedScrobbles(), 1);

    // Signed in to a library already built and past the onboarding: the shell.
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server)));
    const QDateTime synced = QDateTime::currentDateTimeUtc();
    runTask(graph_->serverConfigRepository().updateLastSynced(synced, synced));
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/"); }, 30s)) << location().toStdString();
    ASSERT_TRUE(waitUntil([&] { return graph_->sessionServicesRunning(); }));
    // The server answered: an unsent or refused row would stay queued.
    EXPECT_TRUE(waitUntil([&] { return queuedScrobbles() == 0; }, 30s)) << queuedScrobbles();
    const std::weak_ptr<AutoDownloadStarredCell> likedDispatch = graph_->downloads().autoDownloadStarredDispatch();
    EXPECT_FALSE(likedDispatch.expired()) << "held by the session";

    runTask(graph_->signOutService().signOut(false), 60s);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/login"); }, 20s)) << location().toStdString();
    EXPECT_FALSE(graph_->sessionServicesRunning());
    EXPECT_TRUE(likedDispatch.expired());
}

} // namespace
} // namespace tarlo
