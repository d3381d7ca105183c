// The hub's badges and home's notice slot over the graph's real database:
// both follow the highlight cells and the gate as they change.

#include "../providers/graph_test_support.h"
#include "app/root/setup_highlight_hooks.h"
#include "app/wiring/home_screens.h"
#include "app/wiring/settings_screens.h"
#include "common/application_support.h"
#include "database/daos/app_settings_dao.h"
#include "features/changelog/presentation/changelog_discovery_card.h"
#include "features/integrations/presentation/integrations_notice_card.h"
#include "features/onboarding/presentation/setup_highlights_card.h"
#include "providers/setup_highlights_provider.h"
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
    HomeNoticeSlotModel slot(homeNoticeSlotDepsOf(*graph_), [&opened](const QString& to) { opened.append(to); });
    SettingsScreenModel hub(settingsScreenDepsOf(*graph_), {.openPage = [](const QString&) {},
                                      .openQuickCustomization = [] {},
                                      .scrollToTopRequest = [] { return 0; }});
    followSetupHighlightBadges(hub, graph_->setupHighlights());
    ASSERT_TRUE(waitUntil([&] { return graph_->setupHighlights().whatsNewRelease().value().has_value(); }));
    // Only the release notes, which do not wait for the onboarding.
    EXPECT_EQ(slot.slot(), QStringLiteral("changelogDiscovery"));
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

    // With both gone, the release notes of the update take the slot; closing
    // them records the version and empties the slot.
    runTask(graph_->setupHighlights().service().markWhatsNewReleaseSeen());
    ASSERT_TRUE(waitUntil([&] { return slot.slot() == QStringLiteral("changelogDiscovery"); }));
    ASSERT_TRUE(waitUntil([&] { return !hub.values().quickCustomizationHasNewOptions; }));
    EXPECT_TRUE(hub.values().interfaceHasNewOptions) << "standalone highlights stay";
    auto* notes = qobject_cast<ChangelogDiscoveryCardModel*>(slot.changelogDiscovery());
    EXPECT_EQ(notes->property("title").toString(), QStringLiteral("Meet Tarlo 1.5 \u201CZedadozad\u201D"));
    notes->dismiss();
    EXPECT_TRUE(slot.slot().isEmpty());
    EXPECT_EQ(readSeenChangelogVersion(applicationSupportDirectory()), std::optional<QString>(QStringLiteral("1.5.4")));
}

} // namespace
} // namespace tarlo::test
