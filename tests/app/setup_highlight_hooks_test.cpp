// The hub's badges and home's notice slot over the graph's real database:
// both follow the highlight cells and the gate as they change.

#include "../providers/graph_test_support.h"
#include "app/root/setup_highlight_hooks.h"
#include "database/daos/app_settings_dao.h"
#include "features/integrations/presentation/integrations_notice_card.h"
#include "features/onboarding/presentation/setup_highlights_card.h"
#include "features/onboarding/presentation/setup_highlights_provider.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class SetupHighlightHooksTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        runTask(graph_->dispose());
        graph_.reset();
    }

    FreshHome home_;
    VersionScope version_{QStringLiteral("1.5.4")};
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
};

TEST_F(SetupHighlightHooksTest, TheSlotShowsOneNoticeAndTheHubFollowsTheBadges)
{
    QStringList opened;
    HomeNoticeSlotModel slot(*graph_, [&opened](const QString& to) { opened.append(to); });
    SettingsScreenModel hub(*graph_, {});
    followSetupHighlightBadges(hub, graph_->setupHighlights());
    ASSERT_TRUE(waitUntil([&] { return graph_->setupHighlights().whatsNewRelease().value().has_value(); }));
    EXPECT_EQ(slot.slot(), QString()) << "nothing while onboarding is owed";
    EXPECT_FALSE(hub.values().quickCustomizationHasNewOptions);

    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return slot.slot() == QStringLiteral("integrationsNotice"); }));
    ASSERT_TRUE(waitUntil([&] { return hub.values().quickCustomizationHasNewOptions; }));
    EXPECT_TRUE(hub.values().playbackHasNewOptions);

    // Closing the notice makes room for the highlights card, which opens
    // the flow in review.
    auto* notice = qobject_cast<IntegrationsNoticeCardModel*>(slot.integrationsNotice());
    runTask(notice->markSeen());
    ASSERT_TRUE(waitUntil([&] { return slot.slot() == QStringLiteral("setupHighlights"); }));
    qobject_cast<SetupHighlightsCardModel*>(slot.setupHighlights())->open();
    EXPECT_EQ(opened, QStringList{QStringLiteral("/onboarding?review=1")});

    runTask(graph_->setupHighlights().service().markWhatsNewReleaseSeen());
    ASSERT_TRUE(waitUntil([&] { return slot.slot().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !hub.values().quickCustomizationHasNewOptions; }));
    EXPECT_TRUE(hub.values().interfaceHasNewOptions) << "standalone highlights stay";
}

} // namespace
} // namespace tarlo::test
