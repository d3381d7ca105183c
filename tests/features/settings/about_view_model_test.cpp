// The About page's usage rows and update entry over the graph's real
// database, with the graph's clock and the page's midnight timer on a test
// clock.

#include "common/app_logger.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/network_usage_dao.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/playback_trace.h"
#include "common/ordered_json.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

struct AboutFixture : ::testing::Test {
    void SetUp() override
    {
        AppGraphOverrides overrides = test::graphOverrides(connections);
        overrides.clock = [this] { return timers->now(); };
        if (injectCheck) {
            // Nothing listens there: the dialog only downloads when asked to.
            UpdateEndpoints endpoints;
            endpoints.updateHostPrefix = QStringLiteral("https://127.0.0.1:1/tarlo/");
            overrides.updateEndpoints = endpoints;
            overrides.updateCheck = [this](bool) -> QCoro::Task<std::optional<UpdateInfo>> {
                ++checks;
                co_return std::optional<UpdateInfo>(offer);
            };
        }
        graph = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        page.reset();
        runTask(graph->dispose());
    }
    void open()
    {
        AboutViewModel::Inputs inputs;
        inputs.timers = timers;
        page = std::make_unique<AboutViewModel>(aboutDepsOf(*graph), inputs);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
    }
    bool settled() const
    {
        for (const AboutUsageRow& row : page->usageRows()) {
            if (row.size == QLatin1String("...")) {
                return false;
            }
        }
        return !page->featureRows().first().loading;
    }
    void record(qint64 bytes, const QString& category, const QString& network, const QDateTime& at)
    {
        NetworkUsageDao dao(graph->database());
        runTask(dao.insertEvent(bytes, category, network, at, std::nullopt, 1));
    }
    QString requests(int row) const { return page->usageRows().at(row).requests; }
    QString size(int row) const { return page->usageRows().at(row).size; }

    test::FreshHome home;
    test::SwitchableConnections connections;
    // 23:30 local time.
    std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>(
        QDateTime(QDate(2026, 3, 10), QTime(23, 30), Qt::LocalTime));
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<AboutViewModel> page;
    // Set before SetUp: the graph's update check answers with `offer`.
    bool injectCheck = false;
    std::optional<UpdateInfo> offer;
    int checks = 0;
};

struct AboutUpdateFixture : AboutFixture {
    AboutUpdateFixture() { injectCheck = true; }
};

TEST_F(AboutUpdateFixture, TheUpdateEntryOpensOnlyAKnownUpdate)
{
    open();
    QSignalSpy dialogs(page.get(), &AboutViewModel::updateDialogRequested);
    ASSERT_TRUE(waitUntil([&] { return checks > 0 && !page->checkingForUpdates(); }));
    EXPECT_FALSE(page->updateKnown());
    page->openUpdate();
    EXPECT_EQ(dialogs.count(), 0);

    UpdateInfo update;
    update.version = QStringLiteral("9.0.0");
    update.notesUrl = QStringLiteral("https://127.0.0.1:1/notes");
    update.assetUrl = QStringLiteral("https://127.0.0.1:1/tarlo/tarlo-linux.tar.gz");
    update.sha256 = QString(64, QLatin1Char('a'));
    update.size = 10;
    offer = update;
    // The user check finds it and opens it at once.
    page->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return page->updateKnown(); }));
    // Known now: the entry's own action opens it again.
    page->openUpdate();
    ASSERT_EQ(dialogs.count(), 2);
    EXPECT_NE(dialogs.at(1).at(0).value<QObject*>(), nullptr);
}

// The install button names what it does with the known update: a store
// page, a download page, or the update installed here.
TEST_F(AboutUpdateFixture, TheInstallButtonFollowsTheUpdatesDelivery)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return checks > 0 && !page->checkingForUpdates(); }));
    const struct {
        UpdateDelivery delivery;
        const char* label;
    } cases[] = {
        {UpdateDelivery::storeRedirect, "Open in Play Store"},
        {UpdateDelivery::releasePage, "Download"},
        {UpdateDelivery::selfUpdate, "Install"},
        {UpdateDelivery::desktopSelfUpdate, "Install"},
    };
    QSignalSpy dialogs(page.get(), &AboutViewModel::updateDialogRequested);
    int version = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateInfo update;
        update.version = QStringLiteral("%1.0.0").arg(version++);
        update.tag = QStringLiteral("v") + update.version;
        update.notesUrl = QStringLiteral("https://127.0.0.1:1/notes");
        update.assetUrl = QStringLiteral("https://127.0.0.1:1/tarlo/tarlo-linux.tar.gz");
        update.sha256 = QString(64, QLatin1Char('a'));
        update.size = 10;
        update.delivery = c.delivery;
        offer = update;
        const qsizetype before = dialogs.count();
        page->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return dialogs.count() > before && !page->checkingForUpdates(); }));
        ASSERT_TRUE(page->updateKnown());
        EXPECT_EQ(page->installLabel(), QString::fromLatin1(c.label));
    }
}

TEST_F(AboutFixture, NothingRecordedYet)
{
    open();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(requests(row), QStringLiteral("No requests"));
        EXPECT_EQ(size(row), QStringLiteral("0 B"));
    }
    EXPECT_EQ(page->featureRows().first().title,
              QStringLiteral("No Usage Recorded Yet."));
}

TEST_F(AboutFixture, FeatureRowsNameTheirCategoryAndNetwork)
{
    const QDateTime now = timers->now();
    record(1536, QStringLiteral("cover_art"), QStringLiteral("wifi"), now.addSecs(-60));
    record(100, QStringLiteral("other_api"), QStringLiteral("cellular"), now.addSecs(-60));
    record(50, QStringLiteral("something_new"), QStringLiteral("satellite"), now.addSecs(-60));
    open();
    const QList<AboutFeatureRow> rows = page->featureRows();
    ASSERT_EQ(rows.size(), 3);
    const AboutFeatureRow first = rows.at(0);
    EXPECT_EQ(first.title, QStringLiteral("Cover Art"));
    EXPECT_EQ(first.subtitle, QStringLiteral("Wi-Fi - 1 request"));
    EXPECT_EQ(first.size, QStringLiteral("1.5 KB"));
    EXPECT_EQ(rows.at(1).title, QStringLiteral("Other API"));
    EXPECT_EQ(rows.at(1).subtitle, QStringLiteral("Mobile - 1 request"));
    EXPECT_EQ(rows.at(2).title, QStringLiteral("Other API"));
    EXPECT_EQ(rows.at(2).subtitle,
              QStringLiteral("Other Network - 1 request"));
    EXPECT_EQ(requests(0), QStringLiteral("3 requests"));
}

TEST_F(AboutFixture, TodayMovesAtLocalMidnight)
{
    record(2048, QStringLiteral("lyrics"), QStringLiteral("wifi"), timers->now().addSecs(-600));
    open();
    EXPECT_EQ(requests(0), QStringLiteral("1 request"));
    EXPECT_EQ(size(0), QStringLiteral("2.0 KB"));
    // Past midnight the same event is yesterday's.
    timers->advance(40min);
    ASSERT_TRUE(waitUntil([&] { return settled() && requests(0) == QLatin1String("No requests"); }));
    EXPECT_EQ(requests(1), QStringLiteral("1 request"));
    EXPECT_EQ(requests(2), QStringLiteral("1 request"));
}

TEST_F(AboutFixture, LayoutAndVersionRules)
{
    EXPECT_TRUE(AboutViewModel::twoColumns(true, 1100));
    EXPECT_FALSE(AboutViewModel::twoColumns(true, 1099));
    EXPECT_FALSE(AboutViewModel::twoColumns(false, 1400));
    EXPECT_EQ(aboutDisplayVersion(QStringLiteral("1.5.4"), QStringLiteral("210"), true), QStringLiteral("1.5.4-dev.210"));
    EXPECT_EQ(aboutDisplayVersion(QStringLiteral("1.5.4"), QStringLiteral("210"), false), QStringLiteral("1.5.4"));
    EXPECT_EQ(aboutDisplayVersion(QStringLiteral("1.5.4"), QString(), true), QStringLiteral("1.5.4"));
}

TEST_F(AboutFixture, NoCheckNeverReadsAsUpToDate)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return !page->updateSubtitle().isEmpty(); }));
    // This build has no check built in: no offer is not "up to date".
    EXPECT_NE(page->updateSubtitle(), QStringLiteral("Tarlo is up to date."));
    runTask(graph->settingsRepository().setExternalIntegrationsEnabled(false));
    ASSERT_TRUE(waitUntil([&] { return !page->updatesAllowed(); }));
    EXPECT_EQ(page->updateSubtitle(), QStringLiteral("Update checks are off in Integrations."));
}

TEST_F(AboutFixture, ResetUsageClearsTheRecordsAndSaysSo)
{
    record(1536, QStringLiteral("cover_art"), QStringLiteral("wifi"), timers->now().addSecs(-60));
    open();
    ASSERT_EQ(requests(0), QStringLiteral("1 request"));
    QSignalSpy notices(page.get(), &AboutViewModel::noticeRequested);
    page->resetUsage();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Usage stats reset."));
    EXPECT_EQ(notices.first().at(1).toString(), QStringLiteral("info"));
    // The open page follows the deletion; its totals and rows are separate
    // reads, so each is waited for.
    const auto firstFeatureTitle = [&] {
        const QList<AboutFeatureRow> rows = page->featureRows();
        return rows.isEmpty() ? QString() : rows.first().title;
    };
    ASSERT_TRUE(waitUntil([&] {
        return settled() && requests(0) == QLatin1String("No requests") && requests(2) == QLatin1String("No requests")
               && firstFeatureTitle() == QLatin1String("No Usage Recorded Yet.");
    }));
}

TEST_F(AboutFixture, SavedRecentLogsLeaveOutAddressesAndCredentials)
{
    open();
    AppLogger::warning(QStringLiteral("Ping failed: https://alice:hunter2@music.example.org:4533/rest/ping.view?u=alice&p=hunter2"));
    QTemporaryDir dir;
    QSignalSpy notices(page.get(), &AboutViewModel::noticeRequested);
    EXPECT_TRUE(page->recentLogsFileName().startsWith(QStringLiteral("tarlo-recent-logs-")));
    EXPECT_TRUE(page->recentLogsFileName().endsWith(QStringLiteral(".txt")));

    const QString path = dir.filePath(QStringLiteral("logs.txt"));
    page->saveRecentLogs(path);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Recent logs saved"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tarlo recent logs\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ping failed:")));
    EXPECT_TRUE(text.contains(QStringLiteral("<server>")));
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(text.contains(QStringLiteral("music.example.org")));

    // A cancelled save dialog: nothing, not even a notice.
    page->saveRecentLogs(QString());
    EXPECT_EQ(notices.count(), 1);
    // A place that cannot be written: the failure text all the diagnostics
    // actions share with the playback recovery.
    page->saveRecentLogs(dir.filePath(QStringLiteral("missing/logs.txt")));
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(1).at(0).toString(), QStringLiteral("Could not complete playback recovery. Try again."));
    EXPECT_EQ(notices.at(1).at(1).toString(), QStringLiteral("error"));
}

TEST(PlaybackTrace, KeysInOrderAndEveryTextRedacted)
{
    PlaybackTraceInputs inputs;
    inputs.appVersion = QStringLiteral("1.4.0");
    inputs.capturedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    inputs.playback = QVariantMap{{QStringLiteral("url"),
                                   QStringLiteral("https://music.example.net/rest/stream?u=ann&p=secret&id=1")}};
    inputs.selectedSongMix = QStringLiteral("deezer");
    inputs.session.mode = RecommendationMode::sameVibes;
    inputs.session.phase = RecommendationPhase::retryPending;
    inputs.session.seedId = QStringLiteral("song-1");
    inputs.active = true;
    inputs.serverHost = QStringLiteral("music.example.net");

    const QString text = playbackTraceText(inputs);
    const OrderedJson trace = parseOrderedJson(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : trace.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "channel", "capturedAt", "playback", "mix"}));
    std::vector<std::string> mixKeys;
    for (const auto& [key, value] : trace["mix"].items()) {
        mixKeys.push_back(key);
    }
    EXPECT_EQ(mixKeys, (std::vector<std::string>{"appVersion", "selectedSongMix", "mode", "operationId", "seedId",
                                                 "stage", "recommendationSource", "candidateCount", "insertedCount",
                                                 "errorCategory", "retryCount", "retryState", "active", "lastRefill"}));
    EXPECT_EQ(trace["channel"], "stable");
    EXPECT_EQ(trace["mix"]["mode"], "sameVibes");
    EXPECT_EQ(trace["mix"]["retryState"], "pending");
    EXPECT_TRUE(trace["mix"]["appVersion"].is_null()) << "not known yet";
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n  \""))) << "two blanks a level";
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("music.example.net")));
    EXPECT_TRUE(text.contains(QStringLiteral("<server>")));

    inputs.playback.reset();
    EXPECT_TRUE(parseOrderedJson(playbackTraceText(inputs))["playback"].is_null()) << "no engine";
    EXPECT_EQ(playbackTraceFileName(inputs.capturedAt), QStringLiteral("tarlo-playback-trace-20260304-050607.json"));
}

} // namespace
} // namespace tarlo
