#pragma once

// A state graph over a fresh support directory with a publishing playback
// handler attached: the shell's playback cells follow what the test emits.

#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo::test {

class ShellGraphTest : public ::testing::Test {
protected:
    class NoConnections : public NetworkConnectionReader {
    public:
        ConnectionList connections() const override { return {}; }
    };

    void SetUp() override
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        overrides.integrationBaseUrl = closedLoopbackService;
        if (adjustGraph_) {
            adjustGraph_(overrides);
        }
        overrides.engineInitializer = []() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            throw std::runtime_error("not used here");
            co_return std::shared_ptr<TarloPlaybackHandler>{};
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        handler_ = std::make_shared<PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
    }
    void TearDown() override
    {
        releaseShell();
        runTask(graph_->dispose());
        graph_.reset();
    }
    // What the test made over the graph goes before it.
    virtual void releaseShell() {}

    // Signed in to a server on loopback that nothing needs to answer.
    void signIn()
    {
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("local");
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_NE(graph_->subsonicApi(), nullptr);
    }

    // Set before SetUp: what the test's graph is given beyond the defaults.
    std::function<void(AppGraphOverrides&)> adjustGraph_;
    FreshHome home_;
    NoConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<PublishingHandler> handler_;
};

} // namespace tarlo::test
