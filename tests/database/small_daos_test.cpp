/*
 * Runs five small DAOs against the fixture's database and checks both what they return and what
 * the tables hold. Each test builds its DAO on db_, drives every call to its end with runTask, and
 * then reads the result through the DAO or through plain SQL with count and texts. Watches deliver
 * their values on their own schedule, so tests open them before writing and poll them with
 * waitUntil instead of reading once. Steps within a test build on the rows earlier steps left, so
 * their order matters.
 */
#include "dao_test_fixture.h"

#include "database/daos/cache_system_state_dao.h"
#include "database/daos/eq_dao.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/daos/network_usage_dao.h"
#include "database/daos/server_dao.h"
#include "database/rules/local_radio_stations_rules.h"


namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

using SmallDaosTest = test::DaoTest;

TEST_F(SmallDaosTest, ServerRowsSignOutKeepTheProfileAndWritesChangeOnlyTheirColumns)
{
    ServerDao dao(*db_);
    auto active = dao.watchActiveServer();
    // The value has two optional layers. The outer one is empty until the watch has delivered for
    // the first time; the inner one is empty when no server is active. Reading the inner layer
    // before this wait would dereference an empty optional.
    ASSERT_TRUE(waitUntil([&] { return active->value().has_value(); }));
    EXPECT_FALSE(active->value()->has_value());
    // These calls return the number of rows they changed. On an empty table that is 0, which also
    // shows that none of them creates a server row.
    EXPECT_EQ(runTask(dao.setCapabilities(QStringLiteral("{}"))), 0);
    EXPECT_EQ(runTask(dao.setLastSynced(QDateTime::currentDateTimeUtc())), 0);
    EXPECT_EQ(runTask(dao.clearSyncTimes()), 0);
    EXPECT_EQ(runTask(dao.markAllSignedOut()), 0);
    EXPECT_EQ(runTask(dao.deleteAllServers()), 0);

    const QDateTime full = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime last = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    ServerConfigTableCompanion server = ServerConfigTableCompanion::insert(
        QStringLiteral("https://music.example"), QStringLiteral("me"), QStringLiteral("1.16.1"));
    server.name = std::optional<QString>(QStringLiteral("Home"));
    runTask(dao.replaceServer(server));
    // The second replace must take the place of the first row instead of adding another, so the
    // count below stays 1.
    runTask(dao.replaceServer(server));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM server_config")), 1);
    ASSERT_TRUE(waitUntil([&] { return active->value()->has_value(); }));
    // The watch may still hold the row of the first replace: ask the table.
    const auto stored = runTask(dao.getActiveServer());
    ASSERT_TRUE(stored.has_value());
    const qint64 id = stored->id;

    EXPECT_EQ(runTask(dao.setSyncTimes(full, last)), 1);
    auto row = runTask(dao.getActiveServer());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->lastFullSynced, full);
    EXPECT_EQ(row->lastSynced, last);
    // A null QString is stored as SQL NULL, which the count below checks with IS NULL.
    EXPECT_EQ(runTask(dao.setCapabilities(QString())), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM server_config WHERE capabilities IS NULL")), 1);

    // Only alternateUrl is set in this companion. Fields left unset must keep their stored value,
    // so the name "Home" is checked again further down.
    ServerConfigTableCompanion alternate;
    alternate.alternateUrl = std::optional<QString>(QStringLiteral("http://192.168.1.2:4040"));
    EXPECT_EQ(runTask(dao.updateServer(id, alternate)), 1);
    EXPECT_EQ(runTask(dao.clearSyncTimes()), 1);
    row = runTask(dao.getActiveServer());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->alternateUrl, QStringLiteral("http://192.168.1.2:4040"));
    EXPECT_EQ(row->name, QStringLiteral("Home"));
    EXPECT_EQ(row->lastSynced, std::nullopt);

    EXPECT_EQ(runTask(dao.markAllSignedOut()), 1);
    EXPECT_FALSE(runTask(dao.getActiveServer()).has_value());
    // Signing out removes nothing: getActiveServer no longer finds the row, while getFirstServer
    // still returns it with isAuthenticated false.
    row = runTask(dao.getFirstServer());
    ASSERT_TRUE(row.has_value());
    EXPECT_FALSE(row->isAuthenticated);
    ASSERT_TRUE(waitUntil([&] { return !active->value()->has_value(); }));
    EXPECT_EQ(runTask(dao.deleteAllServers()), 1);
    EXPECT_FALSE(runTask(dao.getFirstServer()).has_value());
}

TEST_F(SmallDaosTest, RadioStationsSortByNameWithoutCaseAndKeepTheirIdOnUpdate)
{
    LocalRadioStationDao dao(*db_);
    auto stations = dao.watchStations();
    // The names go in as b, A, c, so a list in insertion order would fail the check below. Passing
    // nullopt as the id makes the DAO create one, which starts with "local:".
    for (const char* name : {"b", "A", "c"}) {
        runTask(dao.upsertStation(std::nullopt, QLatin1String(name), QStringLiteral("https://radio.example/s"),
                                  std::nullopt));
    }
    ASSERT_TRUE(waitUntil([&] { return stations->value() && stations->value()->size() == 3; }));
    QStringList names;
    for (const auto& station : *stations->value()) {
        names.append(station.name);
    }
    EXPECT_EQ(names, (QStringList{"A", "b", "c"}));

    const QString id = stations->value()->front().id;
    EXPECT_TRUE(id.startsWith(QStringLiteral("local:")));
    EXPECT_EQ(runTask(dao.upsertStation(id, QStringLiteral("Renamed"), QStringLiteral("https://other.example/s"),
                                        QStringLiteral("https://other.example"))),
              id);
    EXPECT_EQ(texts(QStringLiteral("SELECT name || ' ' || stream_url FROM local_radio_stations WHERE id = ?"), {id}),
              QStringList{QStringLiteral("Renamed https://other.example/s")});
    // The file scheme is refused with an exception. The final count also covers this call: three
    // stations minus the deleted one is 2, so the refused one left no row.
    EXPECT_THROW(runTask(dao.upsertStation(std::nullopt, QStringLiteral("Bad"), QStringLiteral("file:///etc/passwd"),
                                           std::nullopt)),
                 InvalidRadioStationException);
    runTask(dao.deleteStation(id));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM local_radio_stations")), 2);
}

TEST_F(SmallDaosTest, CacheSystemVersionIsOneRow)
{
    CacheSystemStateDao dao(*db_);
    EXPECT_EQ(runTask(dao.getCacheSystemVersion()), std::nullopt);
    runTask(dao.setCacheSystemVersion(3));
    runTask(dao.setCacheSystemVersion(4));
    EXPECT_EQ(runTask(dao.getCacheSystemVersion()), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cache_system_state")), 1);
}

TEST_F(SmallDaosTest, EqualizerStateKeepsTheResetNoticeAndPresetNamesAreUnique)
{
    EqDao dao(*db_);
    EXPECT_FALSE(runTask(dao.getEqState()).has_value());
    // Clearing the notice before any state was saved must not create a row, hence the count of 0.
    runTask(dao.clearLegacyResetNotice());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM eq_state")), 0);

    runTask(dao.saveState(QStringLiteral("{}"), std::nullopt, std::nullopt, std::nullopt));
    auto state = runTask(dao.getEqState());
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->legacyResetNotice);
    // The notice is raised with SQL between two saves. The second save changes the selected preset
    // but must leave the notice standing until clearLegacyResetNotice takes it away.
    exec(QStringLiteral("UPDATE eq_state SET legacy_reset_notice = 1"));
    runTask(dao.saveState(QStringLiteral("{\"enabled\":true}"), QStringLiteral("p"), std::nullopt, std::nullopt));
    state = runTask(dao.getEqState());
    EXPECT_TRUE(state->legacyResetNotice);
    EXPECT_EQ(state->selectedPresetId, QStringLiteral("p"));
    runTask(dao.clearLegacyResetNotice());
    EXPECT_FALSE(runTask(dao.getEqState())->legacyResetNotice);

    const QString preset = QStringLiteral("{\"bands\":[]}");
    runTask(dao.upsertPreset(QStringLiteral("1"), QStringLiteral("Warm"), preset));
    runTask(dao.upsertPreset(QStringLiteral("2"), QStringLiteral("bass"), preset));
    // Uniqueness goes by the normalized name: "  WARM " becomes "warm", which preset 1 already
    // holds as "Warm". The new id 3 does not help, and the call throws.
    EXPECT_ANY_THROW(runTask(dao.upsertPreset(QStringLiteral("3"), QStringLiteral("  WARM "), preset)));
    EXPECT_EQ(texts(QStringLiteral("SELECT normalized_name FROM eq_presets ORDER BY normalized_name")),
              (QStringList{"bass", "warm"}));
    runTask(dao.deletePreset(QStringLiteral("2")));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM eq_presets")), QStringList{"1"});
}

TEST_F(SmallDaosTest, NetworkUsageTotalsCountFromTheStartOfThePeriod)
{
    NetworkUsageDao dao(*db_);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(10000, Qt::UTC);
    auto groups = dao.watchCategoryTotals(start);
    auto total = dao.watchTotal(start);
    ASSERT_TRUE(waitUntil([&] { return groups->value() && total->value(); }));
    EXPECT_TRUE(groups->value()->isEmpty());
    // With no events the total is a value holding zeros, not an absent one.
    EXPECT_EQ(total->value()->totalBytes, 0);
    EXPECT_EQ(total->value()->totalRequests, 0);

    struct Event {
        const char* category;
        const char* network;
        qint64 bytes;
        qint64 at;
    };
    // The period starts at 10000 and includes that second. The events at 10000, 10001 and 10002
    // count, giving 100 + 500 + 500 = 1100 bytes in 3 requests, while the 900 bytes at 9999 fall
    // outside.
    for (const Event& e : {Event{"cover_art", "wifi", 100, 10000}, Event{"audio_stream", "wifi", 500, 10001},
                           Event{"audio_stream", "cellular", 500, 10002}, Event{"download", "wifi", 900, 9999}}) {
        runTask(dao.insertEvent(e.bytes, QLatin1String(e.category), QLatin1String(e.network),
                                QDateTime::fromSecsSinceEpoch(e.at, Qt::UTC), std::nullopt, 1));
    }
    ASSERT_TRUE(waitUntil([&] { return total->value()->totalBytes == 1100; }));
    EXPECT_EQ(total->value()->totalRequests, 3);
    // The two watches update independently, so the groups need their own wait even though the
    // total has already arrived.
    ASSERT_TRUE(waitUntil([&] { return groups->value()->size() == 3; }));
    QStringList order;
    for (const auto& group : *groups->value()) {
        order.append(group.category + u'/' + group.networkType);
    }
    // The two 500-byte groups come out with cellular before wifi, although the wifi event was
    // inserted first. The 100-byte group is last.
    EXPECT_EQ(order, (QStringList{"audio_stream/cellular", "audio_stream/wifi", "cover_art/wifi"}));

    // The cutoff itself is kept: only the event at 9999 is deleted, and the one at exactly 10000
    // is among the 3 removed next.
    EXPECT_EQ(runTask(dao.deleteOlderThan(start)), 1);
    EXPECT_EQ(runTask(dao.deleteAllUsage()), 3);
    ASSERT_TRUE(waitUntil([&] { return total->value()->totalBytes == 0; }));
}

} // namespace
} // namespace tarlo
