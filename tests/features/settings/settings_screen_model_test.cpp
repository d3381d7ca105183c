// The settings hub's rows and their opening, with the unavailable-items
// count read from the graph's real database.

#include "database/tarlo_database.h"
#include "app/wiring/settings_screens.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "providers/setup_highlights_provider.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Returns a pointer into the groups passed in, or null when no entry has the key. Many callers
// pass the temporary result of settingsHubGroups(), so the pointer lasts only until the end of
// that full expression: copy the entry or read the wanted member in the same statement, as the
// tests below do.
const SettingsHubEntry* findEntry(const QList<SettingsHubGroup>& groups, const QString& key)
{
    for (const SettingsHubGroup& group : groups) {
        for (const SettingsHubEntry& e : group.entries) {
            if (settingsHubEntryKey(e) == key) {
                return &e;
            }
        }
    }
    return nullptr;
}

// Flattens the groups into one list, each title followed by the keys of its entries, so that a
// single comparison checks the group order, the entry order and which group an entry sits in.
QStringList keysOf(const QList<SettingsHubGroup>& groups)
{
    QStringList keys;
    for (const SettingsHubGroup& group : groups) {
        keys.append(group.title);
        for (const SettingsHubEntry& e : group.entries) {
            keys.append(settingsHubEntryKey(e));
        }
    }
    return keys;
}

TEST(SettingsHubRows, GroupsAndEntriesFollowTheDesktopOrNot)
{
    // The default values describe the desktop: the "desktop" entry is expected here without any
    // flag being set.
    SettingsHubValues desktop;
    EXPECT_EQ(keysOf(settingsHubGroups(desktop)),
              (QStringList{"Server & Accounts", "server", "integrations", "Playback", "playback", "equalizer",
                           "Library & Storage", "sync", "downloads", "cache", "unavailable-items", "Look & Feel",
                           "themes", "interface", "desktop", "Help & About", "quickCustomization", "about"}));
    SettingsHubValues phone;
    phone.desktop = false;
    const auto groups = settingsHubGroups(phone);
    EXPECT_EQ(findEntry(groups, QStringLiteral("desktop")), nullptr);
    ASSERT_NE(findEntry(groups, QStringLiteral("haptics")), nullptr);
    EXPECT_EQ(findEntry(groups, QStringLiteral("haptics"))->title, QStringLiteral("Haptics"));
    // Index 3 is the fourth group, "Look & Feel" in the desktop order above. It holds three
    // entries there (themes, interface, desktop) and must still hold three once the desktop entry
    // is gone.
    EXPECT_EQ(groups[3].entries.size(), 3);
}

TEST(SettingsHubRows, TheEqualizerRowFollowsTheEngine)
{
    SettingsHubValues values;
    values.equalizerSupported = true;
    // Dereferencing copies the entry out of the temporary list, which is gone after this
    // statement. There is no null check, so a missing equalizer row would crash here rather than
    // fail an expectation.
    const SettingsHubEntry on = *findEntry(settingsHubGroups(values), QStringLiteral("equalizer"));
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.subtitle, QStringLiteral("Shape your sound and save headphone profiles"));
    values.equalizerSupported = false;
    const SettingsHubEntry off = *findEntry(settingsHubGroups(values), QStringLiteral("equalizer"));
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.subtitle, QStringLiteral("Equalizer is unavailable with this audio engine."));
}

TEST(SettingsHubRows, UnavailableItemsSubtitleByCount)
{
    // The singular form belongs to 1 alone. Zero and a negative count both give no text, so the
    // row shows no subtitle when nothing waits.
    const std::pair<qint64, const char*> cases[] = {
        {-1, ""}, {0, ""}, {1, "1 item waiting for review"}, {2, "2 items waiting for review"},
        {7, "7 items waiting for review"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(unavailableItemsSubtitle(count), QString::fromLatin1(text)) << count;
    }
}

TEST(SettingsHubRows, OnlyTheFourHighlightedPagesEverCarryABadge)
{
    SettingsHubValues values;
    values.playbackHasNewOptions = values.themesHasNewOptions = values.interfaceHasNewOptions =
        values.quickCustomizationHasNewOptions = true;
    // All four flags stay set for both layouts, so swapping the desktop entry for the phone one
    // must neither add a badge nor lose one. The expected list is in hub order, not in the order
    // the flags were assigned.
    for (const bool desktop : {true, false}) {
        values.desktop = desktop;
        QStringList badged;
        for (const SettingsHubGroup& group : settingsHubGroups(values)) {
            for (const SettingsHubEntry& e : group.entries) {
                if (e.badge) {
                    badged.append(settingsHubEntryKey(e));
                }
            }
        }
        EXPECT_EQ(badged, (QStringList{"playback", "themes", "interface", "quickCustomization"}));
    }
    values.themesHasNewOptions = false;
    EXPECT_FALSE(findEntry(settingsHubGroups(values), QStringLiteral("themes"))->badge);
}

// Runs a whole AppGraph with one saved server and a second server row beside it. SetUp leaves the
// hub unbuilt, because the tests first prepare rows or counters that must exist when the model is
// constructed.
struct SettingsHubFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ServerConfigModel server;
        server.name = QStringLiteral("Home");
        server.url = QStringLiteral("http://127.0.0.1:9");
        server.username = QStringLiteral("ann");
        server.password = QStringLiteral("secret");
        server.apiVersion = QStringLiteral("1.16.1");
        runTask(graph->serverConfigState().saveServer(server));
        // The id is waited for because the next line dereferences both the model and its id. A
        // failed ASSERT leaves SetUp, and gtest then skips the test body.
        ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().model() && graph->serverConfigState().model()->id; }));
        serverId = *graph->serverConfigState().model()->id;
        // Inserted directly into the table, so this server exists without becoming the signed-in
        // one. Its id is serverId + 1, which the count test uses for reviews that must be ignored.
        runTask(graph->database().execute(QStringLiteral("INSERT INTO server_config (id, name, url, username, api_version) "
                                                         "VALUES (?, 'Other', 'http://127.0.0.1:8', 'bob', '1.16.1')"),
                                          {qint64(serverId + 1)}));
    }
    void TearDown() override
    {
        // The hub was built from the graph's parts, so it goes first, while those parts still
        // exist. It also goes before opened and the counters, which its hooks reach through the
        // fixture and which are declared after it.
        hub.reset();
        runTask(graph->dispose());
    }
    // Writes count rows whose old ids run from first upwards: first 10 and count 2 give s10 and
    // s11. Callers pass ranges that don't overlap, which keeps the old ids distinct within a test.
    void addReviews(qint64 server, int first, int count, const char* disposition = "pending")
    {
        for (int i = first; i < first + count; ++i) {
            runTask(graph->database().execute(
                QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, disposition, "
                               "created_at, updated_at) VALUES (?, 'song', ?, 'missingFromCatalog', ?, 1, 1)"),
                {server, QStringLiteral("s%1").arg(i), QString::fromLatin1(disposition)}));
        }
    }
    QString subtitle() const { return findEntry(settingsHubGroups(hub->values()), QStringLiteral("unavailable-items"))->subtitle; }

    // Members are built in declaration order and destroyed in reverse, so home and connections are
    // there before SetUp creates the graph and outlive it.
    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    qint64 serverId = 0;
    // Hooks that record what the hub opens.
    SettingsScreenModel::Hooks hooks()
    {
        // The hooks capture the fixture itself. The scroll hook reads scrollCounter when it is
        // called, so a test that wants another starting value has to set it before it builds the
        // hub.
        return {
            .openPage = [this](const QString& page) { opened.append(page); },
            .openQuickCustomization = [this] { ++quickOpened; },
            .scrollToTopRequest = [this] { return scrollCounter; },
        };
    }
    std::unique_ptr<SettingsScreenModel> hub;
    QStringList opened;
    int quickOpened = 0;
    int scrollCounter = 0;
};

TEST_F(SettingsHubFixture, BadgesFollowTheSetupHighlightCells)
{
    hub = std::make_unique<SettingsScreenModel>(settingsScreenDepsOf(*graph), hooks());
    SetupHighlightCells& cells = graph->setupHighlights();
    followSetupHighlightBadges(*hub, cells);
    const auto badge = [&](const char* key) {
        return findEntry(settingsHubGroups(hub->values()), QString::fromLatin1(key))->badge;
    };
    EXPECT_EQ(badge("themes"), cells.themesHasNewOptions().value());
    // The test flips whatever value the cell holds, so it proves a change without depending on the
    // value the graph starts with.
    const bool themes = !cells.themesHasNewOptions().value();
    cells.themesHasNewOptions().setValue(themes);
    EXPECT_EQ(badge("themes"), themes);
    const bool quick = !cells.quickCustomizationHasNewOptions().value();
    cells.quickCustomizationHasNewOptions().setValue(quick);
    EXPECT_EQ(badge("quickCustomization"), quick);
    EXPECT_EQ(badge("playback"), cells.playbackHasNewOptions().value());
}

TEST_F(SettingsHubFixture, TheUnavailableCountFollowsThePendingRowsOfTheSignedInServer)
{
    // Other servers' rows and rows already decided never count.
    addReviews(serverId + 1, 0, 3);
    // These five rows go in before the hub exists. If the other server's three or the two decided
    // ones were counted, the first wait below would see 4, 3 or 6 instead of 1.
    addReviews(serverId, 10, 2, "keptForLater");
    hub = std::make_unique<SettingsScreenModel>(settingsScreenDepsOf(*graph), hooks());
    QSignalSpy changed(hub.get(), &SettingsScreenModel::changed);
    addReviews(serverId, 20, 1);
    ASSERT_TRUE(waitUntil([&] { return hub->values().pendingUnavailable == 1; }));
    EXPECT_EQ(subtitle(), QStringLiteral("1 item waiting for review"));
    addReviews(serverId, 30, 6);
    ASSERT_TRUE(waitUntil([&] { return hub->values().pendingUnavailable == 7; }));
    EXPECT_EQ(subtitle(), QStringLiteral("7 items waiting for review"));
    // A lower bound, because the six rows are inserted one at a time and the hub may report counts
    // between 1 and 7 on the way.
    EXPECT_GE(changed.count(), 2);
    // Without a WHERE clause this decides every row of both servers, so no pending row is left and
    // the count has to come back down to 0.
    runTask(graph->database().execute(QStringLiteral("UPDATE library_recovery_review SET disposition = 'keptForLater'"), {}));
    ASSERT_TRUE(waitUntil([&] { return hub->values().pendingUnavailable == 0; }));
    EXPECT_EQ(subtitle(), QString());
}

TEST_F(SettingsHubFixture, RowsOpenTheirTargetsAndADisabledRowDoesNothing)
{
    hub = std::make_unique<SettingsScreenModel>(settingsScreenDepsOf(*graph), hooks());

    // With the equalizer unsupported its row is disabled, and opening it must not reach the page
    // hook. The same call records a page once support is switched on.
    hub->setEqualizerSupported(false);
    hub->open(SettingsHubRow::equalizer);
    // A number no row has, as a view could still pass.
    hub->open(static_cast<SettingsHubRow>(-1));
    EXPECT_TRUE(opened.isEmpty());
    hub->setEqualizerSupported(true);
    hub->open(SettingsHubRow::equalizer);
    hub->open(SettingsHubRow::server);
    hub->open(SettingsHubRow::unavailableItems);
    hub->open(SettingsHubRow::quickCustomization);
    // Quick customization has a hook of its own, so it raises quickOpened and leaves no key in
    // this list.
    EXPECT_EQ(opened, (QStringList{"equalizer", "server", "unavailable-items"}));
    EXPECT_EQ(quickOpened, 1);

    // Desktop only while the view says so.
    hub->open(SettingsHubRow::haptics);
    // The haptics call just before this ran in desktop mode and must have done nothing. After the
    // switch the desktop row is the one ignored, so of the three calls one adds a page: 3 + 1 = 4.
    hub->setDesktop(false);
    hub->open(SettingsHubRow::desktop);
    hub->open(SettingsHubRow::haptics);
    EXPECT_EQ(opened.last(), QStringLiteral("haptics"));
    EXPECT_EQ(opened.size(), 4);
}

TEST_F(SettingsHubFixture, OnlyANewCounterValueAsksTheViewToScroll)
{
    // Set before construction, since the hub takes its starting value from the hook. Otherwise the
    // first request with 3 would count as new.
    scrollCounter = 3;
    hub = std::make_unique<SettingsScreenModel>(settingsScreenDepsOf(*graph), hooks());
    QSignalSpy asked(hub.get(), &SettingsScreenModel::scrollToTopRequested);
    hub->scrollToTopRequest(3); // the value the hub was built with
    EXPECT_EQ(asked.count(), 0);
    // The first 4 differs from the stored 3 and emits the signal; the second equals the stored
    // value and is swallowed, which leaves one signal for two calls.
    hub->scrollToTopRequest(4);
    hub->scrollToTopRequest(4);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(hub->scrollToTopRequests(), 4);
}

} // namespace
} // namespace tarlo
