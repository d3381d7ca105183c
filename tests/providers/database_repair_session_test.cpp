// The repair's session on the graph: its sign-out, the server configuration
// read again, and an audio bootstrap restarted only once it has started.

#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/database_repair_session.h"
#include "fake_playback_handler.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class NoConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return {}; }
};

class CountingSignOut : public SignOutService {
public:
    QList<bool> calls;
    QCoro::Task<void> signOut(bool clear) override
    {
        calls << clear;
        co_return;
    }
    QCoro::Task<void> waitForSignOut() override { co_return; }
};

class RepairSession : public ::testing::Test {
protected:
    void make(SignOutService* signOut)
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        overrides.signOut = signOut;
        overrides.engineInitializer = [this]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            ++engines_;
            if (failEngine_) {
                throw std::runtime_error("no audio device");
            }
            co_return std::make_shared<test::FakePlaybackHandler>();
        };
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose());
        }
    }

    test::FreshHome home_;
    NoConnections connections_;
    int engines_ = 0;
    bool failEngine_ = false;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(RepairSession, SignsOutThroughTheGraphAndRestartsOnlyAStartedBootstrap)
{
    CountingSignOut signOut;
    make(&signOut);
    GraphDatabaseRepairSession session(*graph_);
    runTask(session.signOut(false));
    EXPECT_EQ(signOut.calls, QList<bool>{false});

    // Never started: left for its first use.
    session.restartAudioBootstrapIfCreated();
    QCoreApplication::processEvents();
    EXPECT_EQ(graph_->audioBootstrap().attemptCounter(), 0);

    // Started and failed: the restart makes its attempt at once, not on the
    // bootstrap's own retry timer.
    failEngine_ = true;
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().status == AudioBootstrapStatus::failed; }));
    failEngine_ = false;
    const int attempts = graph_->audioBootstrap().attemptCounter();
    session.restartAudioBootstrapIfCreated();
    EXPECT_EQ(graph_->audioBootstrap().attemptCounter(), attempts + 1);
    EXPECT_FALSE(graph_->audioBootstrap().hasRetryPending());
    ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().status == AudioBootstrapStatus::ready; }));

    runTask(session.reloadServerConfig());
    EXPECT_TRUE(graph_->serverConfigState().isLoaded());
    EXPECT_FALSE(graph_->serverConfigState().model().has_value());
}

TEST_F(RepairSession, TheGraphsOwnSignOutRunsOnAFreshDatabase)
{
    make(nullptr);
    GraphDatabaseRepairSession session(*graph_);
    // Nobody signed in: the sequence still runs through and ends.
    EXPECT_NO_THROW(runTask(session.signOut(false)));
    EXPECT_EQ(&graph_->signOutService(), &graph_->signOutService());
}

} // namespace
} // namespace tarlo
