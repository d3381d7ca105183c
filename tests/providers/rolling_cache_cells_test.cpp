// The rolling cache and streaming cells over real database files.

#include "../features/server/fake_reachability_inputs.h"
#include "common/private_cache_directory.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/rolling_cache_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarlo {
namespace {

using test::FreshHome;
using test::runTask;
using test::waitUntil;

// An empty argument also raises the matching clear flag, so the profile ends up without that value
// instead of keeping the default. This matters for cellular, whose defaults are 192 and opus:
// paddedFlac passes no cellular rate and its case expects none.
AppSettingsModel withListening(std::optional<qint64> wifiRate, std::optional<QString> wifiFormat,
                               std::optional<qint64> cellularRate, std::optional<QString> cellularFormat)
{
    AppSettingsModel::Changes changes;
    changes.wifiMaxBitRate = wifiRate;
    changes.clearWifiBitRate = !wifiRate;
    changes.wifiFormat = wifiFormat;
    changes.clearWifiFormat = !wifiFormat;
    changes.cellularMaxBitRate = cellularRate;
    changes.clearCellularBitRate = !cellularRate;
    changes.cellularFormat = cellularFormat;
    changes.clearCellularFormat = !cellularFormat;
    return AppSettingsModel::defaults().copyWith(changes);
}

TEST(StreamingQualityTest, TheNetworkTypeChoosesTheProfileAndTheKeyNamesIt)
{
    const AppSettingsModel defaults = AppSettingsModel::defaults();
    // The cellular arguments repeat the defaults, so these settings differ from them only in the
    // wifi rate.
    const AppSettingsModel wifi320 = withListening(320, std::nullopt, 192, QStringLiteral("opus"));
    const AppSettingsModel paddedFlac = withListening(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("  flac "));
    const AppSettingsModel blankFormat = withListening(std::nullopt, QStringLiteral("   "), 96, std::nullopt);
    const struct {
        const char* what;
        NetworkType type;
        const AppSettingsModel* settings;
        // The key starts with the profile, then gives the rate and the format. With neither it
        // ends in "original"; a rate alone gives "96-original", a format alone gives "orig-flac".
        // The format is trimmed before it goes into the key and into the quality itself.
        QString key;
        std::optional<int> bitRate;
        std::optional<QString> format;
    } cases[] = {
        {"wifi (ethernet too) with the defaults", NetworkType::wifi, &defaults, "wifi-original", {}, {}},
        {"cellular with the defaults", NetworkType::cellular, &defaults, "nonwifi-192-opus", 192, "opus"},
        {"offline uses the cellular profile", NetworkType::offline, &defaults, "nonwifi-192-opus", 192, "opus"},
        {"other uses the cellular profile", NetworkType::other, &defaults, "nonwifi-192-opus", 192, "opus"},
        {"a bit rate without a format", NetworkType::wifi, &wifi320, "wifi-320-original", 320, {}},
        {"a padded format without a bit rate", NetworkType::cellular, &paddedFlac, "nonwifi-orig-flac", {}, "flac"},
        {"a blank format counts as none", NetworkType::wifi, &blankFormat, "wifi-original", {}, {}},
        {"a bit rate with a blank format", NetworkType::cellular, &blankFormat, "nonwifi-96-original", 96, {}},
    };
    for (const auto& c : cases) {
        const StreamingQuality quality = streamingQualityFor(c.type, *c.settings);
        EXPECT_EQ(quality.label, c.key) << c.what;
        EXPECT_EQ(quality.maxBitRate, c.bitRate) << c.what;
        EXPECT_EQ(quality.format, c.format) << c.what;
    }
}

TEST(StreamingQualityTest, StreamingStopsOnlyWhenOfflineAndTheServerIsNotOnline)
{
    // Both conditions must hold to stop streaming. A server still being checked counts as not
    // online, while a server known to be online outweighs a network reported as offline. With a
    // network present the server's status does not matter.
    const struct {
        NetworkType type;
        ServerReachabilityStatus server;
        bool canStream;
    } cases[] = {
        {NetworkType::offline, ServerReachabilityStatus::offline, false},
        {NetworkType::offline, ServerReachabilityStatus::checking, false},
        {NetworkType::offline, ServerReachabilityStatus::online, true},
        {NetworkType::wifi, ServerReachabilityStatus::offline, true},
        {NetworkType::cellular, ServerReachabilityStatus::checking, true},
    };
    for (const auto& c : cases) {
        // The table has no name column, so a failure is identified by the numeric values of the
        // two enums.
        EXPECT_EQ(canStreamWith(c.type, c.server), c.canStream) << int(c.type) << " " << int(c.server);
    }
}

TEST(StreamingQualityTest, BudgetInBytes)
{
    // No stored budget means 2048 MB: 2048 * 1024 * 1024 = 2147483648, one more than a signed
    // 32-bit integer can hold, so the result has to be 64 bits wide. A stored 500 gives 500 * 1024
    // * 1024 = 524288000.
    EXPECT_EQ(rollingCacheBudgetBytesOf(std::nullopt), 2147483648LL);
    EXPECT_EQ(rollingCacheBudgetBytesOf(500), 524288000LL);
}

class RollingCacheCellsTest : public ::testing::Test {
protected:
    // The graph gets a pointer to connections_, so a test changes the network by calling set() on
    // the member. Credentials stay in memory, which keeps the tests away from the desktop's
    // keyring. The final wait lets a test read values derived from the settings without waiting
    // first.
    void SetUp() override
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // Disposal is asynchronous and has to run to its end while the graph, the fake network and
        // the temporary home still exist; the graph is destroyed after that.
        runTask(graph_->dispose());
        graph_.reset();
    }

    // The path names no real file, which is enough for tests that look at table rows alone. The
    // pruning test builds its own rows, because there the file behind the path decides the
    // outcome.
    static CachedTracksTableCompanion row(const QString& songId, qint64 size, CacheType type)
    {
        return CachedTracksTableCompanion::insert(songId, QStringLiteral("/music/") + songId + QStringLiteral(".opus"),
                                                  size, QStringLiteral("opus"), QDateTime::currentDateTimeUtc(), type,
                                                  DownloadStatus::complete);
    }

    // Members are destroyed in reverse order, so the home and the fake network outlast the graph
    // that uses them, even if a test leaves the graph in place.
    FreshHome home_;
    test::FakeNetworkReader connections_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(RollingCacheCellsTest, StatisticsIdsAndTypesFollowTheCachedTracks)
{
    RollingCacheCells& cells = graph_->rollingCache();
    // The cells have no value until their first result arrives, so these waits come before the
    // lines that dereference the statistics and the type map.
    ASSERT_TRUE(waitUntil([&] { return cells.rollingStats().state().hasValue(); }));
    ASSERT_TRUE(waitUntil([&] { return cells.cachedSongTypes().state().hasValue(); }));
    EXPECT_EQ(*cells.rollingStats().state().value, CacheStats{});

    CacheDao dao(graph_->database());
    runTask(dao.upsertCachedTrack(row(QStringLiteral("a"), 100, CacheType::rolling)));
    runTask(dao.upsertCachedTrack(row(QStringLiteral("b"), 50, CacheType::rolling)));
    runTask(dao.upsertCachedTrack(row(QStringLiteral("c"), 7000, CacheType::permanent)));
    // CacheStats holds a count and a total in bytes: "a" and "b" make 2 tracks and 100 + 50 = 150,
    // while the permanent "c" appears in the other cell alone. Comparing the optional directly is
    // false while it is empty, so no check for a value is needed.
    ASSERT_TRUE(waitUntil([&] { return cells.rollingStats().state().value == CacheStats{2, 150}; }));
    ASSERT_TRUE(waitUntil([&] { return cells.permanentStats().state().value == CacheStats{1, 7000}; }));
    ASSERT_TRUE(waitUntil([&] { return cells.cachedSongTypes().state().value->size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return cells.cachedSongIds().state().value->size() == 3; }));
    EXPECT_EQ(*cells.cachedSongIds().state().value, (QSet<QString>{"a", "b", "c"}));
    EXPECT_EQ(cells.cachedSongTypes().state().value->value(QStringLiteral("c")), CacheType::permanent);
    EXPECT_EQ(cells.cachedSongTypes().state().value->value(QStringLiteral("a")), CacheType::rolling);

    // Touching an access time changes neither statistics nor the id set.
    int statsChanges = 0;
    int idChanges = 0;
    // Declared after the counters and therefore destroyed before them, which ends the connections
    // while the integers the lambdas refer to still exist.
    QObject context;
    // The connections are made after the waits above, so the changes caused by the first three
    // rows are not counted. Both statistics cells share one counter, so a stray signal from either
    // would show.
    QObject::connect(&cells.rollingStats(), &StateCell::changed, &context, [&] { ++statsChanges; });
    QObject::connect(&cells.permanentStats(), &StateCell::changed, &context, [&] { ++statsChanges; });
    QObject::connect(&cells.cachedSongIds(), &StateCell::changed, &context, [&] { ++idChanges; });
    // One rolling and one permanent track are touched, so both statistics cells get the chance to
    // signal a change that they should not.
    runTask(dao.touchCachedTrack(QStringLiteral("a")));
    runTask(dao.touchCachedTrack(QStringLiteral("c")));
    // A later write that does change the totals shows the touches were seen.
    runTask(dao.upsertCachedTrack(row(QStringLiteral("d"), 1, CacheType::rolling)));
    ASSERT_TRUE(waitUntil([&] { return cells.rollingStats().state().value == CacheStats{3, 151}; }));
    ASSERT_TRUE(waitUntil([&] { return cells.cachedSongIds().state().value->size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return cells.cachedSongTypes().state().value->size() == 4; }));
    // The single change is the rolling total going from 150 to 151 with "d". A signal for either
    // touch, or one from the permanent cell, would make it more than 1.
    EXPECT_EQ(statsChanges, 1);
    EXPECT_EQ(idChanges, 1);
}

TEST_F(RollingCacheCellsTest, BudgetFollowsTheSettingsRow)
{
    RollingCacheCells& cells = graph_->rollingCache();
    EXPECT_EQ(cells.budgetBytes().value(), 2147483648LL) << "before the row is read";
    AppSettingsDao dao(graph_->database());
    // The DAO writes to the database without telling the cell, so the wait below ends only if the
    // cell notices the changed row by itself.
    runTask(dao.setRollingCacheBudgetMb(500));
    EXPECT_TRUE(waitUntil([&] { return cells.budgetBytes().value() == 524288000LL; }));
}

TEST_F(RollingCacheCellsTest, StreamingQualityFollowsTheNetworkAndTheSettings)
{
    RollingCacheCells& cells = graph_->rollingCache();
    EXPECT_EQ(cells.activeStreamingQuality().value().label, QStringLiteral("wifi-original"));
    connections_.set(QList<ConnectionKind>{ConnectionKind::ethernet});
    EXPECT_EQ(cells.activeStreamingQuality().value().label, QStringLiteral("wifi-original"));
    // Network changes are visible in the label as soon as set() returns, so these checks need no
    // wait. The settings change further down goes through the database and does.
    connections_.set(QList<ConnectionKind>{ConnectionKind::mobile});
    EXPECT_EQ(cells.activeStreamingQuality().value().label, QStringLiteral("nonwifi-192-opus"));

    AppSettingsDao dao(graph_->database());
    ListeningSettingsChanges changes;
    // Assigning an empty optional is itself a change, to "no bit rate", which is why the label
    // moves from 192 to orig. The wifi fields are not assigned here.
    changes.cellularMaxBitRate = std::optional<qint64>();
    changes.cellularFormat = std::optional<QString>(QStringLiteral(" flac "));
    runTask(dao.updateListeningSettings(changes));
    EXPECT_TRUE(waitUntil(
        [&] { return cells.activeStreamingQuality().value().label == QStringLiteral("nonwifi-orig-flac"); }));

    // Offline with a server that is not known to answer: no streaming.
    const std::function<bool()> canStream = cells.canStream();
    // One function object is asked before and after the network changes, so it must read the
    // current state at each call instead of keeping the answer from when it was made.
    EXPECT_TRUE(canStream());
    connections_.set(QList<ConnectionKind>{});
    EXPECT_FALSE(canStream());
}

TEST_F(RollingCacheCellsTest, TheRollingDirectoryIsPrivateAndNotInTheSharedTemporaryDirectory)
{
    const QString directory = graph_->rollingCache().manager().directory();
    // The per-user cache ($XDG_CACHE_HOME, here inside the fresh home), not
    // a name of its own in the shared temporary directory.
    EXPECT_TRUE(directory.startsWith(privateCacheDirectory() + QLatin1Char('/'))) << directory.toStdString();
    // The check above compares with the helper's own answer; this one ties the helper to the
    // environment variable.
    EXPECT_TRUE(privateCacheDirectory().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"))));
    // dir() of the path gives its parent, so this rejects a directory placed directly in the
    // temporary directory. A home that itself lies deeper below it still passes.
    EXPECT_NE(QFileInfo(directory).dir().absolutePath(), QDir::tempPath());
    struct stat info {};
    // lstat() describes a link itself. stat() would follow it, and the link check below could then
    // never fail.
    ASSERT_EQ(::lstat(QFile::encodeName(privateCacheDirectory()).constData(), &info), 0);
    EXPECT_FALSE(S_ISLNK(info.st_mode));
    // The mask drops the file type bits and leaves the permissions: 0700 is access for the owner
    // and none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The manager the app uses reads an empty cached file as no copy: its row
// goes with the missing file's, and a file with audio in it stays.
TEST_F(RollingCacheCellsTest, TheManagerDropsRowsOfMissingAndEmptyFiles)
{
    RollingCacheManager& manager = graph_->rollingCache().manager();
    const QDir directory(manager.directory());
    ASSERT_TRUE(QDir().mkpath(directory.path()));
    const struct {
        const char* id;
        // No value means that no file is written; an empty array means a file of zero length. The
        // two cases reach the manager as different states on disk.
        std::optional<QByteArray> bytes;
        bool kept;
    } cases[] = {
        {"audio", QByteArray("OggS") + QByteArray(400, 'a'), true},
        {"empty", QByteArray(), false},
        {"missing", std::nullopt, false},
    };
    CacheDao dao(graph_->database());
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        const QString path = directory.filePath(id + QStringLiteral(".opus"));
        if (c.bytes) {
            // The file object ends with this block, which flushes and closes the file before its
            // row is stored and pruned.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.bytes);
        }
        // All three rows record 404 bytes, the true length of the audio file (4 + 400). The rows
        // therefore look equally good, and just the file on disk can tell the manager which to
        // drop.
        runTask(dao.upsertCachedTrack(CachedTracksTableCompanion::insert(
            id, path, 404, QStringLiteral("opus"), QDateTime::currentDateTimeUtc(), CacheType::rolling,
            DownloadStatus::complete)));
    }

    runTask(manager.pruneRollingEntries());

    QSet<QString> left;
    for (const auto& track : runTask(dao.getRollingTracksLeastRecentFirst())) {
        left.insert(track.songId);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(left.contains(QString::fromLatin1(c.id)), c.kept);
    }
}

TEST_F(RollingCacheCellsTest, ActivityKeepsTheLastReport)
{
    RollingCacheActivityController& activity = graph_->rollingCache().activity();
    EXPECT_EQ(activity.state().status, RollingCacheActivityStatus::idle);
    int changes = 0;
    QObject context;
    QObject::connect(&activity, &StateCell::changed, &context, [&] { ++changes; });
    const RollingCacheActivity caching{RollingCacheActivityStatus::caching, QStringLiteral("s1"), 0.25};
    activity.setState(caching);
    // Setting an equal state again must not signal. The two changes counted at the end are the
    // first step to caching and the return to the default state, which is idle.
    activity.setState(caching);
    EXPECT_EQ(activity.state(), caching);
    activity.setState({});
    EXPECT_EQ(activity.state().status, RollingCacheActivityStatus::idle);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace tarlo
