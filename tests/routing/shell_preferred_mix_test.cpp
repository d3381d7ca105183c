#include "app/wiring/shell_wiring.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"
#include "routing/shell_preferred_mix.h"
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

// The port over the graph's two mixes: the mix button's view follows the
// preferred mode and the running mix, and pressing it toggles that mix.
TEST(PreferredMixPortTest, TheButtonShowsAndTogglesTheMixOfThePreferredMode)
{
    test::FreshHome home;
    NoConnections connections;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ValueCell<PreferredMixMode>& mode = graph.integrations().preferredMixMode();
    ASSERT_TRUE(waitUntil([&] { return mode.value() == PreferredMixMode::sameVibesDeezer; }))
        << "the outside services are on by default";
    {
        PreferredMix mix(preferredMixDepsOf(graph));
        EXPECT_EQ(mix.view(), PreferredMixView{});
        QList<PreferredMixView> seen;
        QObject context;
        mix.watch(&context, [&] { seen << mix.view(); });

        // The press starts Same Vibes; with nothing playing it ends again at
        // once (an empty queue ends the mix), and the button followed both.
        runTask(mix.reseedPreferredMix(QStringLiteral("s1")));
        EXPECT_FALSE(graph.mixes().instantMix().state().enabled);
        EXPECT_TRUE(seen.contains(PreferredMixView{.active = true})) << seen.size();
        EXPECT_EQ(mix.view(), PreferredMixView{});
        EXPECT_EQ(graph.mixes().recommendationSession().status().phase, RecommendationPhase::idle);

        // The mode follows the settings; the view and the fresh read agree.
        seen.clear();
        runTask(graph.settingsRepository().setPreferredMixMode(PreferredMixMode::legacyInstantMix));
        ASSERT_TRUE(waitUntil([&] { return mode.value() == PreferredMixMode::legacyInstantMix; }));
        EXPECT_EQ(mix.view(), (PreferredMixView{.legacyInstantMix = true}));
        EXPECT_EQ(seen.value(0), (PreferredMixView{.legacyInstantMix = true}));
        EXPECT_EQ(runTask(readPreferredMixMode(graph.settingsRepository(), graph.integrations())), PreferredMixMode::legacyInstantMix);

        // The start callback fails when the mix queued nothing: without a
        // server Instant Mix stops with its error.
        EXPECT_THROW(runTask(mix.startPreferredMixFor(QStringLiteral("s2"))), PreferredMixStateError);
        EXPECT_EQ(graph.mixes().instantMix().state().error, InstantMixError::networkError);
    }
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
