// Cover-art caches, their recovery and the usage totals, over real files.

#include "common/file_system_exception.h"
#include "common/network_usage_meter.h"
#include "common/private_cache_directory.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "graph_test_support.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/cover_art_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

class CoverArtCellsTest : public ::testing::Test {
protected:
    FreshHome home_;
    test::SwitchableConnections connections_;
};

TEST_F(CoverArtCellsTest, CachesLiveInThePrivateCacheAndTakeTheCapWhenTheSettingArrives)
{
    AppGraph graph(test::graphOverrides(connections_));
    CoverArtCells& cells = graph.coverArt();
    CoverArtCache& main = cells.coverArtCacheManager();
    EXPECT_EQ(main.maxObjects(), kUncappedCoverArtObjects) << "built before the setting is read";
    EXPECT_EQ(cells.systemArtworkCacheManager().maxObjects(), kUncappedCoverArtObjects);

    const QString folder = main.directory();
    const QString privateRoot = privateCacheDirectory();
    EXPECT_TRUE(privateRoot.startsWith(home_.dir.path())) << privateRoot.toStdString();
    EXPECT_EQ(folder, QDir(privateRoot).filePath(QString::fromLatin1(kMainCoverArtCacheKey)));
    const auto groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(privateRoot).permissions() & groupOrOther, 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & groupOrOther, 0);
    EXPECT_NE(folder, QDir(QDir::tempPath()).filePath(QString::fromLatin1(kMainCoverArtCacheKey)));
    EXPECT_EQ(cells.systemArtworkCacheManager().directory(),
              QDir(privateRoot).filePath(QString::fromLatin1(kSystemArtworkCacheKey)));

    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    AppSettingsDao dao(graph.database());
    runTask(dao.setAppLocale(QStringLiteral("en"))); // makes the row: its column default is 5000
    EXPECT_TRUE(waitUntil([&] { return main.maxObjects() == 5000; }));
    runTask(graph.database().execute(QStringLiteral("UPDATE app_settings SET cover_art_cache_max_objects = 10")));
    EXPECT_TRUE(waitUntil([&] { return main.maxObjects() == 10; }));
    runTask(graph.database().execute(QStringLiteral("UPDATE app_settings SET cover_art_cache_max_objects = 0")));
    EXPECT_TRUE(waitUntil([&] { return main.maxObjectsSetting() == 0; }));
    EXPECT_EQ(main.maxObjects(), kUncappedCoverArtObjects) << "0 means no cap";

    runTask(graph.dispose());
    EXPECT_TRUE(main.isClosed());
    EXPECT_TRUE(cells.systemArtworkCacheManager().isClosed());
}

TEST_F(CoverArtCellsTest, ALinkInPlaceOfTheCacheFolderIsRefused)
{
    const QString root = privateCacheDirectory();
    const QString elsewhere = home_.dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(root).filePath(QString::fromLatin1(kMainCoverArtCacheKey))));
    AppGraph graph(test::graphOverrides(connections_));
    EXPECT_THROW(graph.coverArt().coverArtCacheManager().directory(), FileSystemException);
    EXPECT_THROW(runTask(graph.coverArt().clearCoverArtCaches()), FileSystemException);
    // Every load fails the same way; none waits on the one before.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(runTask(graph.coverArt().coverArtCacheManager().getFile(
                                 QStringLiteral("http://127.0.0.1:1/rest/getCoverArt.view?id=al-1"),
                                 coverArtImageCacheKey(QStringLiteral("al-1"), 0)),
                             5s),
                     FileSystemException);
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    runTask(graph.dispose());
}

TEST_F(CoverArtCellsTest, ClearingEmptiesBothCaches)
{
    AppGraph graph(test::graphOverrides(connections_));
    CoverArtCells& cells = graph.coverArt();
    for (CoverArtCache* cache : {&cells.coverArtCacheManager(), &cells.systemArtworkCacheManager()}) {
        QFile file(QDir(cache->directory()).filePath(QStringLiteral("cover.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        ASSERT_TRUE(QDir().mkpath(QDir(cache->directory()).filePath(QStringLiteral("sub"))));
    }
    runTask(cells.clearCoverArtCaches());
    for (CoverArtCache* cache : {&cells.coverArtCacheManager(), &cells.systemArtworkCacheManager()}) {
        EXPECT_TRUE(QDir(cache->directory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    runTask(graph.dispose());
}

TEST_F(CoverArtCellsTest, AddressChecksFollowThePolicyAndStaleCallbacksAnswerNo)
{
    AppGraph graph(test::graphOverrides(connections_));
    CoverArtCells& cells = graph.coverArt();
    const CoverArtHttpPolicy main = cells.coverArtCacheManager().policy();
    const CoverArtHttpPolicy system = cells.systemArtworkCacheManager().policy();
    const QUrl own(QStringLiteral("http://127.0.0.1:4040/rest/getCoverArt.view?id=al-1"));
    const QUrl deezer(QStringLiteral("https://e-cdns-images.dzcdn.net/images/artist/x/500x500.jpg"));
    const QUrl other(QStringLiteral("https://images.example.org/logo.png"));
    graph.serverHosts().setValue({QStringLiteral("127.0.0.1")});
    // Before the settings are read the policy is closed: only the server.
    EXPECT_TRUE(main.allowAddress(own));
    EXPECT_TRUE(main.isServerAddress(own));
    EXPECT_FALSE(main.allowAddress(deezer));
    EXPECT_FALSE(main.allowAddress(other));
    EXPECT_FALSE(main.isServerAddress(other));
    EXPECT_EQ(main.allowFeatureUri(deezer, QStringLiteral("no.such.feature")), std::optional<bool>(false));
    EXPECT_TRUE(system.allowAddress(own));
    EXPECT_FALSE(system.allowAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
    // Without a client the request is left as it is.
    EXPECT_EQ(main.rewriteRequest(own), own);

    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    EXPECT_TRUE(main.allowAddress(deezer)) << "the master switch is on by default";
    EXPECT_TRUE(main.allowAddress(other));
    EXPECT_TRUE(main.onMissingCover != nullptr);
    EXPECT_FALSE(system.onMissingCover);

    runTask(graph.dispose());
    EXPECT_FALSE(main.allowAddress(own)) << "a stale callback answers no";
    EXPECT_FALSE(system.allowAddress(own));
    EXPECT_FALSE(main.isServerAddress(own));
    EXPECT_EQ(main.rewriteRequest(own), own);
}

TEST(CoverArtRecoveryTest, EachCoverIsRecoveredAtMostOncePerProcess)
{
    QStringList runs;
    Completer<Unit> release;
    CoverArtRecoveryCoordinator recovery([&](QString id) -> QCoro::Task<void> {
        runs << id;
        co_await release.wait();
    });
    runTask(recovery.requestRecovery(QStringLiteral("  ")));
    EXPECT_TRUE(runs.isEmpty()) << "an empty id completes at once";

    bool firstDone = false;
    bool secondDone = false;
    auto first = [&]() -> QCoro::Task<void> {
        co_await recovery.requestRecovery(QStringLiteral(" al-1 "));
        firstDone = true;
    };
    auto second = [&]() -> QCoro::Task<void> {
        co_await recovery.requestRecovery(QStringLiteral("al-1"));
        secondDone = true;
    };
    auto a = first();
    auto b = second();
    EXPECT_EQ(runs, QStringList{QStringLiteral("al-1")}) << "the second report joins the first";
    EXPECT_FALSE(firstDone || secondDone);
    release.complete();
    EXPECT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    runTask(recovery.requestRecovery(QStringLiteral("al-1")));
    EXPECT_EQ(runs.size(), 1) << "attempted already";
    EXPECT_EQ(recovery.inFlightCount(), 0);
}

TEST(CoverArtRecoveryTest, AFailureIsSwallowedAndTheIdStaysAttempted)
{
    int runs = 0;
    CoverArtRecoveryCoordinator recovery([&](QString) -> QCoro::Task<void> {
        ++runs;
        throw std::runtime_error("http://user:secret@host/rest?p=secret");
        co_return;
    });
    EXPECT_NO_THROW(runTask(recovery.requestRecovery(QStringLiteral("ar-1"))));
    EXPECT_NO_THROW(runTask(recovery.requestRecovery(QStringLiteral("ar-1"))));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(recovery.wasAttempted(QStringLiteral("ar-1")));
}

TEST_F(CoverArtCellsTest, TheRecoveryTargetIsTheAlbumThenTheArtistThenASongsAlbum)
{
    AppGraph graph(test::graphOverrides(connections_));
    TarloDatabase& db = graph.database();
    runTask(db.execute(QStringLiteral("INSERT INTO artists (id, name, cover_art) VALUES ('ar1', 'A', 'c-artist')")));
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name, cover_art) VALUES ('al1', 'B', 'c-album'), "
                                      "('al2', 'C', NULL)")));
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title, album_id, cover_art) VALUES "
                                      "('s1', 'One', 'al2', 'c-song'), ('s2', 'Two', NULL, 'c-loose')")));
    const struct {
        const char* cover;
        std::optional<LibrarySyncTarget> target;
    } cases[] = {
        {"c-album", LibrarySyncTarget{LibrarySyncTargetKind::album, QStringLiteral("al1")}},
        {"c-artist", LibrarySyncTarget{LibrarySyncTargetKind::artist, QStringLiteral("ar1")}},
        {"c-song", LibrarySyncTarget{LibrarySyncTargetKind::album, QStringLiteral("al2")}},
        {"c-loose", std::nullopt},
        {"c-none", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cover);
        EXPECT_EQ(runTask(coverArtRecoveryTarget(db, QString::fromLatin1(c.cover))), c.target);
    }

    QList<LibrarySyncTarget> synced;
    graph.coverArt().setSyncTarget([&](LibrarySyncTarget target) -> QCoro::Task<void> {
        synced << target;
        co_return;
    });
    graph.coverArt().coverArtCacheManager().policy().onMissingCover(QStringLiteral("c-album"));
    EXPECT_TRUE(waitUntil([&] { return synced.size() == 1; }));
    graph.coverArt().coverArtCacheManager().policy().onMissingCover(QStringLiteral("c-album"));
    QCoreApplication::processEvents();
    EXPECT_EQ(synced.size(), 1);
    runTask(graph.dispose());
}

TEST_F(CoverArtCellsTest, AMissingCoverOfTheGraphAsksTheServerForItsAlbumThroughTheSyncController)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 404, .reason = "Not Found"};
    });
    AppGraph graph(test::graphOverrides(connections_));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model;
    model.name = QStringLiteral("Loopback");
    model.url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph.serverConfigState().saveServer(model));
    runTask(graph.database().execute(
        QStringLiteral("INSERT INTO albums (id, name, cover_art) VALUES ('al-missing', 'B', 'c-missing')")));

    graph.coverArt().coverArtCacheManager().policy().onMissingCover(QStringLiteral("c-missing"));
    auto askedForAlbum = [&] {
        for (const test::LoopbackHttpServer::Request& request : server.requests()) {
            if (request.path.endsWith(QStringLiteral("/getAlbum.view")) &&
                request.queryValue(QStringLiteral("id")) == QStringLiteral("al-missing")) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(askedForAlbum, 15s));
    runTask(graph.dispose(), 30s);
}

TEST(NetworkUsagePeriodTest, OneDayCountsFromMidnightAndMoreDaysFromExactlyThen)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 30, 12), Qt::LocalTime);
    EXPECT_EQ(networkUsagePeriodStart(1, now), QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(networkUsagePeriodStart(0, now), QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(networkUsagePeriodStart(7, now), now.addSecs(-7 * 24 * 3600));
}

TEST_F(CoverArtCellsTest, UsageTotalsShowWrittenUsageAndLiveWithTheGraph)
{
    AppGraph graph(test::graphOverrides(connections_));
    CoverArtCells& cells = graph.coverArt();
    auto total = cells.networkUsageTotal(7);
    auto categories = cells.networkUsageCategoryTotals(7);
    ASSERT_TRUE(waitUntil([&] { return total->state().hasValue(); }));
    EXPECT_EQ(total->state().value->totalBytes, 0);
    graph.networkUsageMeter().record(NetworkUsageCategory::coverArt, 1234);
    runTask(graph.networkUsageMeter().flush());
    EXPECT_TRUE(waitUntil([&] { return total->state().value->totalBytes == 1234; }));
    EXPECT_TRUE(waitUntil([&] {
        return categories->state().hasValue() && !categories->state().value->isEmpty()
               && categories->state().value->first().category == QStringLiteral("cover_art");
    }));
    EXPECT_EQ(cells.networkUsageTotal(7), total) << "one member per key";
    runTask(graph.dispose());
    EXPECT_TRUE(total->isDisposed());
    EXPECT_TRUE(categories->isDisposed());
}

} // namespace
} // namespace tarlo
