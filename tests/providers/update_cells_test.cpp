// The update cells and the small service cells over a real database.

#include "database/daos/app_settings_dao.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/tarlo_database.h"
#include "features/integrations/domain/update_source.h"
#include "features/library/data/radio_station_actions.h"
#include "graph_test_support.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::FreshHome;
using test::runTask;
using test::waitUntil;

// The home, the connections and the record of checks live in the fixture, while each test makes
// its own graph and cells. Those locals are destroyed first, so they may refer to the fixture's
// members.
class UpdateCellsTest : public ::testing::Test {
protected:
    // A graph whose update checks are counted; `forcedSeen` records each
    // check's flag.
    std::unique_ptr<AppGraph> makeGraph()
    {
        auto graph = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        return graph;
    }
    // Replaces the update check with one that notes its flag and reports version 9.9.9. The lambda
    // keeps a pointer to the fixture, so the cells made from these inputs must not outlive it.
    UpdateCells::Inputs countingInputs()
    {
        UpdateCells::Inputs inputs;
        inputs.check = [this](bool forced) -> QCoro::Task<std::optional<UpdateInfo>> {
            forcedSeen_ << forced;
            co_return UpdateInfo{QStringLiteral("9.9.9")};
        };
        return inputs;
    }
    // `assignments` is SQL text placed straight after SET, so the caller quotes its own strings,
    // as in "update_check_enabled = 0".
    void setSettings(AppGraph& graph, const QString& assignments)
    {
        AppSettingsDao dao(graph.database());
        // An UPDATE changes only rows that already exist, so a write through the DAO goes ahead of
        // the plain SQL one.
        runTask(dao.setAppLocale(QStringLiteral("en")));
        runTask(graph.database().execute(QStringLiteral("UPDATE app_settings SET ") + assignments));
    }

    FreshHome home_;
    test::SwitchableConnections connections_;
    // One entry per check, in the order they ran; its size is how the tests tell that a check did
    // or did not happen.
    QList<bool> forcedSeen_;
};

TEST_F(UpdateCellsTest, ChecksRunOnlyWhenAllowedAndAutomaticOrForced)
{
    auto graph = makeGraph();
    UpdateCells cells(*graph, countingInputs());
    // With the settings still loading nothing is checked and a request waits.
    cells.updateForceCheck().request();
    // The returned handle keeps the cell alive; the end of the test relies on that when it drops
    // the handle and looks for the cell in the graph.
    auto update = cells.update();
    ASSERT_TRUE(waitUntil([&] { return !update->state().loading; }));
    // There are two levels of optional: the outer one says that the run ended with a value, the
    // inner one whether that value is an update.
    ASSERT_TRUE(update->state().value.has_value()) << "a value of none, not a failure";
    EXPECT_FALSE(update->state().value->has_value());
    EXPECT_TRUE(forcedSeen_.isEmpty());
    EXPECT_TRUE(cells.updateForceCheck().isPending());

    // Loaded with the defaults: automatic checks on; the waiting request is used.
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    ASSERT_TRUE(waitUntil([&] { return !forcedSeen_.isEmpty(); }));
    EXPECT_TRUE(forcedSeen_.first()) << "the waiting request is consumed by the first loaded run";
    EXPECT_FALSE(cells.updateForceCheck().isPending());
    ASSERT_TRUE(waitUntil([&] { return !update->state().loading && update->state().value; }));
    // Exactly one forced check: the request was used up by one run and not repeated by later ones.
    EXPECT_EQ(forcedSeen_.count(true), 1);
    EXPECT_EQ(update->state().value->value().version, QStringLiteral("9.9.9"));

    // Automatic checks off: only a forced check runs.
    setSettings(*graph, QStringLiteral("update_check_enabled = 0"));
    // The cell runs again by itself when the setting changes. An empty inner value shows that the
    // new run has replaced the 9.9.9 result.
    ASSERT_TRUE(waitUntil([&] { return !update->state().loading && update->state().value
                                       && !update->state().value->has_value(); }));
    // Counts from here on are relative, since the number of automatic checks so far is not fixed.
    const int before = forcedSeen_.size();
    cells.updateForceCheck().request();
    // request() only records the wish; start() makes the cell run and consume it.
    update->start();
    ASSERT_TRUE(waitUntil([&] { return forcedSeen_.size() == before + 1; }));
    EXPECT_TRUE(forcedSeen_.last());
    update->start();
    ASSERT_TRUE(waitUntil([&] { return !update->state().loading; }));
    EXPECT_EQ(forcedSeen_.size(), before + 1) << "the next unforced run gives none";

    // Master switch off: no check, forced or not.
    setSettings(*graph, QStringLiteral("update_check_enabled = 1, external_integrations_enabled = 0"));
    // The write reaches the cells through the policy cell, so the test waits for the master switch
    // there before it asks for a check.
    ASSERT_TRUE(waitUntil([&] { return !graph->integrations().policy().value().master; }));
    cells.updateForceCheck().request();
    update->start();
    ASSERT_TRUE(waitUntil([&] { return !update->state().loading; }));
    // The count is still the one left by the forced run above: with the master switch off even a
    // request reaches no check.
    EXPECT_EQ(forcedSeen_.size(), before + 1);
    EXPECT_FALSE(update->state().value->has_value());

    // The handle goes first, and the cell must then be gone from the graph's live ones. The
    // families and the graph are disposed of only after that.
    update.reset();
    EXPECT_FALSE(graph->liveCells().contains(QStringLiteral("updateProvider")));
    cells.disposeFamilies();
    runTask(graph->dispose());
}

TEST_F(UpdateCellsTest, SourceAvailabilityAndHostFollowTheChannelAndTheSetting)
{
    auto graph = makeGraph();
    UpdateCells stable(*graph);
    EXPECT_EQ(stable.effectiveUpdateSource().value(), UpdateSource::quillmarsh);
    // The list is stored as JSON text. Having the github entry in it is what moves the chosen
    // source from the default to github.
    setSettings(*graph, QStringLiteral("disabled_integrations = '[\"updates.source.github\"]'"));
    ASSERT_TRUE(waitUntil([&] { return stable.updateSource().value() == UpdateSource::github; }));
    EXPECT_EQ(stable.effectiveUpdateSource().value(), UpdateSource::github);
    EXPECT_EQ(stable.updateHost().value(), serviceHostLabel(IntegrationService::updates, UpdateSource::github));
    ASSERT_TRUE(waitUntil([&] { return stable.updateSourceAvailability().state().hasValue(); }));
    EXPECT_EQ(*stable.updateSourceAvailability().state().value, UpdateSourceAvailability::available);
    EXPECT_FALSE(stable.devChannelBuild());

    UpdateCells::Inputs beta;
    beta.channel = QStringLiteral("  Beta ");
    // A second set of cells over the same graph: it shares the stored setting and differs only in
    // its channel, given with blanks and a capital letter.
    UpdateCells other(*graph, beta);
    EXPECT_EQ(other.updateSource().value(), UpdateSource::github);
    // The choice stays github, but on this channel it has no effect and the default source is
    // used; the availability reports devChannel as the reason.
    EXPECT_EQ(other.effectiveUpdateSource().value(), UpdateSource::quillmarsh) << "any other channel";
    ASSERT_TRUE(waitUntil([&] { return other.updateSourceAvailability().state().hasValue(); }));
    EXPECT_EQ(*other.updateSourceAvailability().state().value, UpdateSourceAvailability::devChannel);
    runTask(graph->dispose());
}

TEST_F(UpdateCellsTest, DismissedUpdateIsTheStoredTextOrNone)
{
    auto graph = makeGraph();
    QVariantMap state;
    UpdateCells::Inputs inputs;
    // Reads `state` by reference at each run, so changing the map between cases is enough to
    // change what the cell finds. The map is declared before the cells and so outlives them.
    inputs.readCheckState = [&state]() -> QCoro::Task<QVariantMap> {
        const QVariantMap copy = state;
        co_return copy;
    };
    UpdateCells cells(*graph, inputs);
    const struct {
        const char* name;
        QVariant stored;
        std::optional<QString> expected;
    } cases[] = {
        {"text", QStringLiteral("1.2.3"), QStringLiteral("1.2.3")},
        {"not a text", 7, std::nullopt},
        {"missing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clear();
        // An invalid QVariant stands for a missing key: the key is left out altogether and not
        // stored with an empty value.
        if (c.stored.isValid()) {
            state.insert(QStringLiteral("dismissedUpdate"), c.stored);
        }
        auto dismissed = cells.dismissedUpdate();
        // Asks for a new read, since the cell may still hold the result of the case before.
        dismissed->start();
        ASSERT_TRUE(waitUntil([&] { return !dismissed->state().loading; }));
        EXPECT_EQ(*dismissed->state().value, c.expected);
    }
    runTask(graph->dispose());
}

TEST_F(UpdateCellsTest, LocalStationDeletionNeedsNoServerAndServerDeletionNeedsOne)
{
    auto graph = makeGraph();
    UpdateCells cells(*graph);
    LocalRadioStationDao stations(graph->database());
    // Passing no id makes a new station; the id returned is the one the deletion below must be
    // given.
    const QString id = runTask(stations.upsertStation(std::nullopt, QStringLiteral("Local FM"),
                                                      QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt));
    const InternetRadioStation local{id, QStringLiteral("Local FM"), QStringLiteral("http://127.0.0.1:9/stream"),
                                     std::nullopt};
    runTask(cells.radioStationActions().deleteStation(local, true));
    // Looks at the table itself, so the check does not depend on any cell having caught up.
    EXPECT_TRUE(runTask(graph->database().select<QString>(QStringLiteral("SELECT id FROM local_radio_stations"), {},
                                                          [](const Statement& s) { return s.columnText(0); }))
                    .empty());
    const InternetRadioStation server{QStringLiteral("7"), QStringLiteral("Server FM"),
                                      QStringLiteral("http://127.0.0.1:9/s"), std::nullopt};
    // Caught by hand and not with EXPECT_THROW, because the message is checked as well as the
    // type.
    try {
        runTask(cells.radioStationActions().deleteStation(server, false));
        ADD_FAILURE() << "no client: the deletion fails";
    } catch (const NoServerConnectionException& e) {
        EXPECT_STREQ(e.what(), "No server connection available");
    }
    runTask(graph->dispose());
}

} // namespace
} // namespace tarlo
