// Online services turned off, in the onboarding's finish or on the
// integrations page: from the press on, no update check or lyrics look-up
// leaves, also while the choice is still being written. The settings writer
// is held by the test, so the writes wait and the calls meet the policy as
// it is between the press and the stored row.

#include "../providers/graph_test_support.h"
#include "api/lrclib_client.h"
#include "app/wiring/integrations_screens.h"
#include "app/wiring/onboarding_screen_factory.h"
#include "database/tarlo_database.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/presentation/integrations_settings_screen_model.h"
#include "features/settings/data/settings_repository.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

OnboardingScreenHooks noExits()
{
    return OnboardingScreenHooks{
        .go = [](const QString&) {},
        .popOrGo = [](const QString&) {},
        .currentLocation = [] { return QStringLiteral("/onboarding"); },
        .precacheCover = [](QString, int) -> QCoro::Task<bool> { co_return false; },
    };
}

// Ends however the call ends: the recorder tells whether it left.
QCoro::Task<void> lookUpLyrics(LrclibClient* lrclib)
{
    try {
        co_await lrclib->getLyrics(QStringLiteral("Artist"), QStringLiteral("Title"), std::nullopt, 180);
    } catch (...) {
    }
}

QSet<IntegrationService> allServices()
{
    const QList<IntegrationService> all = allIntegrationServices();
    return QSet<IntegrationService>(all.begin(), all.end());
}

class OnlineServicesOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppGraphOverrides overrides = graphOverrides(connections_);
        // A closed port: a call that got past the gate fails at once and
        // is recorded as an error.
        UpdateEndpoints endpoints;
        endpoints.updateHostPrefix = QStringLiteral("https://127.0.0.1:9/tarlo/");
        overrides.updateEndpoints = endpoints;
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        ASSERT_TRUE(graph_->integrations().policy().value().master) << "on by default";
    }
    void TearDown() override
    {
        graph_->updates().disposeFamilies();
        runTask(graph_->dispose());
    }

    // A fresh holder of the update offer, as a tile shown now makes, and a
    // lyrics look-up, each waited for to its end.
    void callOut(const QSet<IntegrationService>& shut = allServices())
    {
        std::shared_ptr<UpdateCells::UpdateCell> update = graph_->updates().update();
        EXPECT_TRUE(waitUntil([&] { return !update->state().loading; }));
        if (shut.contains(IntegrationService::updates)) {
            EXPECT_FALSE(update->state().hasError()) << "no check ran";
        }
        runTask(lookUpLyrics(&graph_->integrations().lrclibClient()));
    }
    // Every recorded call to these services was refused by the gate, and
    // the look-up met it when LRCLIB is among them.
    void expectNothingLeft(const char* when, const QSet<IntegrationService>& services = allServices())
    {
        const IntegrationCallRecorder& recorder = graph_->integrations().callRecorder();
        for (const IntegrationCallRecord& call : recorder.recentCalls()) {
            if (services.contains(call.service)) {
                EXPECT_EQ(call.outcome, IntegrationCallOutcome::blocked)
                    << when << ": " << integrationServiceKey(call.service).toStdString() << " "
                    << call.path.toStdString();
            }
        }
        if (services.contains(IntegrationService::lrclib)) {
            EXPECT_GT(recorder.counters(IntegrationService::lrclib).blocked, 0) << when;
        }
    }
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(OnlineServicesOff, NothingLeavesFromTheOnboardingFinishOn)
{
    std::unique_ptr<OnboardingScreenModel> screen(
        makeOnboardingScreen(*graph_, onboardingRouteArgumentsOf(QStringLiteral("/onboarding")), noExits(), nullptr));
    ASSERT_TRUE(waitUntil([&] { return screen->initialised(); }, 30s));
    screen->setMaster(false);

    DatabaseTransaction writer = runTask(graph_->database().beginTransaction());
    QCoro::Task<void> finishing = screen->finish(false);
    ASSERT_TRUE(screen->saving());
    callOut();
    expectNothingLeft("while the finish waits to write");

    runTask(writer.rollback());
    runTask(std::move(finishing), 30s);
    EXPECT_EQ(screen->saveError(), QString());
    ASSERT_FALSE(runTask(graph_->settingsRepository().loadSettings()).externalIntegrationsEnabled());
    ASSERT_TRUE(waitUntil([&] { return !graph_->appSettings().model().externalIntegrationsEnabled(); }));
    callOut();
    expectNothingLeft("after the finish");
    EXPECT_FALSE(graph_->integrations().policy().value().master);
}

// A switch turned off on the integrations page, and what it shuts.
struct PageSwitch {
    const char* name;
    // None: the master switch.
    std::optional<IntegrationService> key;
    QSet<IntegrationService> shut;
    friend void PrintTo(const PageSwitch& turned, std::ostream* out) { *out << turned.name; }
};

class OnlineServicesOffOnThePage : public OnlineServicesOff, public ::testing::WithParamInterface<PageSwitch> {};

TEST_P(OnlineServicesOffOnThePage, NothingItShutsLeavesFromThePressOn)
{
    const PageSwitch& turned = GetParam();
    IntegrationsSettingsScreenModel page(integrationsSettingsDepsOf(*graph_));
    DatabaseTransaction writer = runTask(graph_->database().beginTransaction());
    if (turned.key) {
        page.setServiceSwitch(*turned.key, false);
    } else {
        page.setMaster(false);
    }
    callOut(turned.shut);
    expectNothingLeft("while the switch waits to be written", turned.shut);

    runTask(writer.rollback());
    const auto stored = [&] {
        const IntegrationPolicy policy = graph_->appSettings().model().integrationPolicy(false);
        return turned.key ? policy.disabled.contains(integrationServiceKey(*turned.key)) : !policy.master;
    };
    ASSERT_TRUE(waitUntil(stored));
    callOut(turned.shut);
    expectNothingLeft("after the write", turned.shut);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, OnlineServicesOffOnThePage,
    ::testing::Values(PageSwitch{"master", std::nullopt, allServices()},
                      PageSwitch{"lrclib", IntegrationService::lrclib, {IntegrationService::lrclib}},
                      PageSwitch{"updates", IntegrationService::updates, {IntegrationService::updates}}),
    [](const ::testing::TestParamInfo<PageSwitch>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarlo::test
