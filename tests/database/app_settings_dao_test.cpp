/*
 * Checks AppSettingsDao against an SQLite file in a temporary directory, set up anew for each
 * test. Tests seed the settings row with raw SQL or through the DAO, run its calls to completion
 * with runTask, and then compare the typed row, the literal text of a column, or what a watch
 * delivered. Watches are drained by background coroutines into shared buffers, so a test waits for
 * the first delivery before it writes; otherwise the starting state and the change could not be
 * told apart. Two parameterised suites hold the tables of transformed and refused inputs.
 */
#include <gtest/gtest.h>

#include "common/settings_exceptions.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// What a watch delivered, filled from the event loop. Shared with the
// draining coroutine so that a late delivery never writes to a gone test.
template <typename T>
struct Collected {
    // Kept in arrival order and never trimmed, so index 0 is the state found on subscribing and
    // back() is the newest one.
    std::vector<T> values;
    bool failed = false;
    std::exception_ptr error;
};

// Both parameters are taken by value, so the coroutine frame owns the generator and a share of the
// buffer for as long as it is suspended. It finishes when the generator ends or throws.
template <typename T>
QCoro::Task<void> drain(QCoro::AsyncGenerator<T> source, std::shared_ptr<Collected<T>> into)
{
    // Nothing awaits the drain tasks for their result, so an exception is recorded here for the
    // test to inspect instead of being left in the task.
    try {
        auto it = co_await source.begin();
        while (it != source.end()) {
            into->values.push_back(*it);
            // Suspends until the next delivery; an error raised inside the generator surfaces
            // here, or at begin() if the first read fails.
            co_await ++it;
        }
    } catch (...) {
        // There is no suspension point between this line and the next, so a test that sees the
        // flag from the event loop also finds the exception set.
        into->failed = true;
        into->error = std::current_exception();
    }
}

// Gives each test its own database file plus helpers that go around the DAO, so that a DAO write
// can be checked without trusting a DAO read.
class AppSettingsDaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves db_ null, and GoogleTest still calls TearDown, which is why
        // that method checks the pointer.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        open();
    }

    void TearDown() override
    {
        // The DAO was built on *db_, so it goes before the database is closed.
        dao_.reset();
        if (db_) {
            runTask(db_->close());
        }
    }

    void open()
    {
        db_ = test::openDatabase(path_, 1500ms);
        dao_ = std::make_unique<AppSettingsDao>(*db_);
    }

    // Closes the database and opens the same path again, so only what reached the file is left.
    // The DAO has to be rebuilt as well, because open() replaces the database object it was built
    // on.
    void reopen()
    {
        dao_.reset();
        runTask(db_->close());
        open();
    }

    // Bypasses the DAO's checks and its updated_at stamp, which lets tests plant values that the
    // DAO would refuse. Open watches are still expected to notice such a statement.
    void sql(const QString& statement)
    {
        runTask(db_->execute(statement));
    }

    // quote(column) of the row, "none" without a row.
    QString stored(const char* column)
    {
        // SQLite's quote() yields an SQL literal: text comes back in single quotes, null as NULL,
        // numbers bare. A stored text none therefore reads 'none' with quotes and can't be
        // confused with the bare marker for a missing row. The column name is pasted in because
        // SQL cannot bind identifiers, so pass only fixed names.
        const QString query = QStringLiteral("SELECT quote(%1) FROM app_settings WHERE id = 1").arg(QLatin1String(column));
        auto rows = runTask(db_->select<QString>(query, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QStringLiteral("none") : rows.front();
    }

    qint64 rowCount()
    {
        // Looks at id 1 only, hence the answer is 0 or 1.
        return stored("id") == QLatin1String("none") ? 0 : 1;
    }

    // Starts draining a watch and returns at once; the caller and the coroutine share the buffer,
    // and the task itself is kept in the fixture. Follow it with waitUntil before reading values,
    // since they arrive only while the event loop runs.
    template <typename T>
    std::shared_ptr<Collected<T>> collect(QCoro::AsyncGenerator<T> source)
    {
        auto collected = std::make_shared<Collected<T>>();
        drains_.push_back(drain(std::move(source), collected));
        return collected;
    }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<AppSettingsDao> dao_;
    std::vector<QCoro::Task<void>> drains_;
};

TEST_F(AppSettingsDaoTest, WatchDeliversTheRowAndEveryWrite)
{
    // An old stamp gives the later comparison its force: a write that left updated_at at 5 would
    // fall below the current time.
    sql(QStringLiteral("UPDATE app_settings SET updated_at = 5"));
    auto rows = collect(dao_->watchSettings());
    ASSERT_TRUE(waitUntil([&] { return rows->values.size() == 1; }));
    ASSERT_TRUE(rows->values[0].has_value());
    EXPECT_EQ(rows->values[0]->themeMode, QStringLiteral("dark"));

    // Taken in whole seconds like the value it is compared with. The write usually lands in the
    // same second, hence greater or equal.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    runTask(dao_->setThemeMode(QStringLiteral("light")));
    ASSERT_TRUE(waitUntil([&] { return rows->values.size() == 2; }));
    const auto& next = *rows->values[1];
    EXPECT_EQ(next.themeMode, QStringLiteral("light"));
    EXPECT_GE(next.updatedAt.toSecsSinceEpoch(), before);
    // Only the theme column (and the stamp) changed.
    auto expected = *rows->values[0];
    // The first delivery is patched with the two permitted differences, so comparing whole rows
    // catches a change to any other column that takes part in the equality.
    expected.themeMode = QStringLiteral("light");
    expected.updatedAt = next.updatedAt;
    EXPECT_EQ(next, expected);

    // The same value again is a write of its own and is delivered again.
    runTask(dao_->setThemeMode(QStringLiteral("light")));
    EXPECT_TRUE(waitUntil([&] { return rows->values.size() == 3; }));
    EXPECT_FALSE(rows->failed);
}

// The watch has to fail with the same exception type and text as a direct read of the same row, so
// callers can handle both alike.
TEST_F(AppSettingsDaoTest, AReadErrorEndsTheWatchUnchanged)
{
    auto rows = collect(dao_->watchSettings());
    // The first delivery must succeed before the row is spoiled, so that the failure comes from a
    // later read and not from subscribing.
    ASSERT_TRUE(waitUntil([&] { return rows->values.size() == 1; }));
    // A value the row reader refuses: the read and the watch fail alike.
    sql(QStringLiteral("UPDATE app_settings SET flat_areas = 'seven'"));
    ASSERT_TRUE(waitUntil([&] { return rows->failed; }));
    try {
        runTask(dao_->getSettings());
        FAIL() << "the read accepted the value";
    } catch (const std::exception& read) {
        try {
            // Rethrown inside the outer handler so that both exceptions are alive for the
            // comparison. typeid on the references compares the dynamic types, not std::exception.
            std::rethrow_exception(rows->error);
        } catch (const std::exception& watched) {
            EXPECT_EQ(typeid(watched), typeid(read)) << typeid(watched).name();
            EXPECT_STREQ(watched.what(), read.what());
        }
    }
}

// Without the row, the whole-row read and the watch give an empty optional, while the single-value
// getters give usable fallbacks.
TEST_F(AppSettingsDaoTest, WithoutTheRowReadsFallBackAndUpdatesCreateNothing)
{
    sql(QStringLiteral("DELETE FROM app_settings"));
    auto rows = collect(dao_->watchSettings());
    ASSERT_TRUE(waitUntil([&] { return rows->values.size() == 1; }));
    EXPECT_FALSE(rows->values[0].has_value());

    EXPECT_FALSE(runTask(dao_->getSettings()).has_value());
    EXPECT_EQ(runTask(dao_->getMaxConcurrentDownloads()), 2);
    EXPECT_EQ(runTask(dao_->getRollingCacheBudgetMb()), 2048);
    EXPECT_EQ(runTask(dao_->getCoverArtCacheMaxObjects()), 0);
    EXPECT_FALSE(runTask(dao_->getDownloadsPaused()));

    AppSettingsTableCompanion change;
    change.themeMode = QStringLiteral("light");
    // The result is the number of rows changed, so 0 tells the caller that there was nothing to
    // update.
    EXPECT_EQ(runTask(dao_->updateSettingsRow(change)), 0);
    runTask(dao_->setFlatAreas(3));
    runTask(dao_->setHapticCategoryEnabled(4, false));
    runTask(dao_->markSetupHighlightSeen(QStringLiteral("a")));
    // Had one of the four writes above inserted a row instead of updating, this would be 1.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(AppSettingsDaoTest, SaveAllInsertsTheMissingRowAndSurvivesARestart)
{
    sql(QStringLiteral("DELETE FROM app_settings"));
    AppSettingsTableCompanion values;
    values.syncIntervalMinutes = qint64(15);
    values.wifiFormat = std::optional<QString>(QStringLiteral("opus"));
    values.desktopPlaybackVolume = 0.25;
    // Assigns an empty optional, which is a null value for the column, as opposed to leaving the
    // field untouched.
    values.customDownloadFolderPath = std::optional<QString>();
    // Only the sync interval is named as changed, yet the format and the volume are expected in
    // the row too: when the row is missing, the named columns do not limit what is inserted.
    runTask(dao_->saveAll(values, {QStringLiteral("sync_interval_minutes")}));

    const auto saved = runTask(dao_->getSettings());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->id, 1);
    EXPECT_EQ(saved->syncIntervalMinutes, 15);
    EXPECT_EQ(saved->wifiFormat, QStringLiteral("opus"));
    // 0.25 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(saved->desktopPlaybackVolume, 0.25);
    // Columns the save does not write take their table defaults.
    EXPECT_EQ(saved->themeMode, QStringLiteral("dark"));
    EXPECT_EQ(saved->onboardingVersion, 0);

    reopen();
    // The saved value was itself read from the database, so the comparison covers the whole row,
    // table defaults included.
    EXPECT_EQ(runTask(dao_->getSettings()), saved);
}

TEST_F(AppSettingsDaoTest, SaveAllOnTheRowWritesOnlyTheNamedColumns)
{
    // These three writes stand for changes made by others after the caller of saveAll had read its
    // copy of the row.
    runTask(dao_->setThemeMode(QStringLiteral("light")));
    runTask(dao_->setDesktopVolumes(0.4, 0.4));
    runTask(dao_->savePlaybackAdjustments(std::nullopt, 0.0, 1.5));

    AppSettingsTableCompanion values;
    values.syncIntervalMinutes = qint64(30);
    values.desktopPlaybackVolume = 1.0; // read before the volume write; unchanged by the caller
    values.desktopLastAudibleVolume = 1.0;
    runTask(dao_->saveAll(values, {QStringLiteral("sync_interval_minutes")}));

    EXPECT_EQ(stored("sync_interval_minutes"), QStringLiteral("30"));
    // The companion still carries the stale 1.0, but its column is not in the list of names, so
    // the 0.4 written above survives.
    EXPECT_EQ(stored("desktop_playback_volume"), QStringLiteral("0.4"));
    EXPECT_EQ(stored("theme_mode"), QStringLiteral("'light'"));
    EXPECT_EQ(stored("playback_speed"), QStringLiteral("1.5"));
    EXPECT_EQ(stored("use_lrclib"), QStringLiteral("1"));
}

// Two writers update different columns of the same row at the same time. An update that wrote back
// a stale copy of the row would reset the other writer's column, and a lost or repeated delivery
// would disturb the sequences checked at the end.
TEST_F(AppSettingsDaoTest, InterleavedWritersNeverUndoEachOtherAndEachWriteIsSeenOnce)
{
    constexpr int kWrites = 12;
    auto rows = collect(dao_->watchSettings());
    // The writers call back() on this list, which requires that it is not empty.
    ASSERT_TRUE(waitUntil([&] { return rows->values.size() == 1; }));

    // Each caller waits until the watch has shown its write before the next.
    auto writer = [this, &rows](std::function<QCoro::Task<void>(int)> write,
                                std::function<qint64(const AppSettingsTableData&)> read) -> QCoro::Task<void> {
        // The values 1 to 12 never equal the starting 60, and 101 to 112 never equal the starting
        // 8, so the wait below cannot be satisfied by the state before the write.
        for (int i = 1; i <= kWrites; ++i) {
            co_await write(i);
            while (!(rows->values.back() && read(*rows->values.back()) == i)) {
                // Gives control back to the event loop, where the watch and the other writer make
                // their progress.
                co_await QCoro::sleepFor(1ms);
            }
        }
    };
    // QCoro tasks start running when they are created, so both writers are under way before the
    // first is waited for. The writer closure must outlive them, because its captures are read
    // through it after each suspension.
    auto first = writer([this](int i) { return dao_->setSyncIntervalMinutes(i); },
                        [](const AppSettingsTableData& row) { return row.syncIntervalMinutes; });
    auto second = writer([this](int i) { return dao_->setHomeRecommendationsIntervalSeconds(100 + i); },
                         [](const AppSettingsTableData& row) { return row.homeRecommendationsIntervalSeconds - 100; });
    runTask(std::move(first), 20s);
    runTask(std::move(second), 20s);

    EXPECT_EQ(stored("sync_interval_minutes"), QString::number(kWrites));
    EXPECT_EQ(stored("home_recommendations_interval_seconds"), QString::number(100 + kWrites));
    // Per column, the delivered values step through every write once, in order.
    auto steps = [&](auto read) {
        // Each write delivers the whole row, so a column repeats its value whenever the other
        // writer was the cause. Dropping neighbouring repeats turns 60, 1, 1, 2 into 60, 1, 2,
        // while a value that went back, as in 1, 2, 1, stays visible.
        std::vector<qint64> seen;
        for (const auto& row : rows->values) {
            const qint64 value = read(*row);
            if (seen.empty() || seen.back() != value) {
                seen.push_back(value);
            }
        }
        return seen;
    };
    // Each list begins with the value the column has in a fresh database, followed by the twelve
    // written ones: 60, 1 to 12 here and 8, 101 to 112 below.
    std::vector<qint64> expectedFirst{60};
    std::vector<qint64> expectedSecond{8};
    for (int i = 1; i <= kWrites; ++i) {
        expectedFirst.push_back(i);
        expectedSecond.push_back(100 + i);
    }
    EXPECT_EQ(steps([](const AppSettingsTableData& r) { return r.syncIntervalMinutes; }), expectedFirst);
    EXPECT_EQ(steps([](const AppSettingsTableData& r) { return r.homeRecommendationsIntervalSeconds; }),
              expectedSecond);
}

// One write and the one column to look at afterwards. The expected text is in quote() form, so
// strings carry inner single quotes and null is a bare NULL. The name becomes part of the test
// name and may hold only letters, digits and underscores.
struct WriteCase {
    const char* name;
    // Receives the DAO as an argument because the table is built before a fixture, and with it a
    // DAO, exists.
    std::function<QCoro::Task<void>(AppSettingsDao&)> write;
    const char* column;
    const char* expected;
};

class AppSettingsWriteTest : public AppSettingsDaoTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(AppSettingsWriteTest, StoresTheTransformedValue)
{
    // The columns start with values that make keeping, clearing and changing distinguishable.
    // haptics_disabled 5 is binary 101: enabling category 4 clears that bit and leaves 1,
    // disabling category 2 adds it and gives 7.
    sql(QStringLiteral("UPDATE app_settings SET haptics_disabled = 5, auto_theme_source = 'schedule', "
                       "color_scheme_seed = 7, listen_brainz_user_name = 'me', updated_at = 0"));
    runTask(GetParam().write(*dao_));
    EXPECT_EQ(stored(GetParam().column), QString::fromLatin1(GetParam().expected));
    // The stamp was seeded with 0, so each write in the table must also renew updated_at.
    EXPECT_NE(stored("updated_at"), QStringLiteral("0"));
}

// Out-of-range numbers are clamped, not refused: concurrency 0 becomes 1 and 7 becomes 4, night
// minute 1500 becomes 1439, the last minute of a day, and -10 becomes 0. An unknown theme source
// keeps the stored one while the start minute from the same call is still saved; an unknown corner
// style or background is replaced by a fixed value instead. Blank look ids and the clear flag for
// the user name end as NULL. The haptic entries await inside a small coroutine so that each entry
// returns Task<void>.
INSTANTIATE_TEST_SUITE_P(
    PerSetting, AppSettingsWriteTest,
    ::testing::Values(
        WriteCase{"ConcurrencyZero", [](AppSettingsDao& d) { return d.setMaxConcurrentDownloads(0); },
                  "max_concurrent_downloads", "1"},
        WriteCase{"ConcurrencySeven", [](AppSettingsDao& d) { return d.setMaxConcurrentDownloads(7); },
                  "max_concurrent_downloads", "4"},
        WriteCase{"NightStartClamped", [](AppSettingsDao& d) { return d.updateNightSchedule(std::nullopt, 1500, -10); },
                  "night_schedule_start_minutes", "1439"},
        WriteCase{"NightEndClamped", [](AppSettingsDao& d) { return d.updateNightSchedule(std::nullopt, 1500, -10); },
                  "night_schedule_end_minutes", "0"},
        WriteCase{"UnknownSourceKept",
                  [](AppSettingsDao& d) { return d.setNightSchedule(QStringLiteral("sun"), 1200, std::nullopt); },
                  "auto_theme_source", "'schedule'"},
        WriteCase{"DarkStartStored",
                  [](AppSettingsDao& d) { return d.setNightSchedule(QStringLiteral("sun"), 1200, std::nullopt); },
                  "auto_dark_start_minutes", "1200"},
        WriteCase{"LookIdTrimmed",
                  [](AppSettingsDao& d) { return d.setAutoLooks(std::nullopt, QStringLiteral("  warm "), std::nullopt); },
                  "auto_light_look_id", "'warm'"},
        WriteCase{"BlankLookIdClears",
                  [](AppSettingsDao& d) { return d.setAutoLooks(std::nullopt, std::nullopt, QStringLiteral("   ")); },
                  "auto_dark_look_id", "NULL"},
        WriteCase{"UnknownCornerStyle", [](AppSettingsDao& d) { return d.setCornerStyle(QStringLiteral("Soft")); },
                  "corner_style", "'rounded'"},
        WriteCase{"UnknownBackground",
                  [](AppSettingsDao& d) { return d.setNowPlayingBackground(QStringLiteral("blur")); },
                  "now_playing_background", "'tinted'"},
        WriteCase{"FlatAreas", [](AppSettingsDao& d) { return d.setFlatAreas(5); }, "flat_areas", "5"},
        WriteCase{"ClearUserNameWins",
                  [](AppSettingsDao& d) { return d.updateListenBrainz(false, false, QStringLiteral("you"), true); },
                  "listen_brainz_user_name", "NULL"},
        WriteCase{"UserNameKeptWithoutOptions", [](AppSettingsDao& d) { return d.updateListenBrainz(true); },
                  "listen_brainz_user_name", "'me'"},
        WriteCase{"SeedCleared", [](AppSettingsDao& d) { return d.setColorSchemeSeed(std::nullopt); },
                  "color_scheme_seed", "NULL"},
        WriteCase{"HapticEnabledClearsBit",
                  [](AppSettingsDao& d) -> QCoro::Task<void> { co_await d.setHapticCategoryEnabled(4, true); },
                  "haptics_disabled", "1"},
        WriteCase{"HapticDisabledSetsBit",
                  [](AppSettingsDao& d) -> QCoro::Task<void> { co_await d.setHapticCategoryEnabled(2, false); },
                  "haptics_disabled", "7"},
        WriteCase{"OnboardingDone", [](AppSettingsDao& d) { return d.setOnboardingVersion(); }, "onboarding_version",
                  "1"},
        WriteCase{"ResetSelectsNoPreset", [](AppSettingsDao& d) { return d.resetPlaybackDefaults(); },
                  "selected_playback_preset_id", "'none'"},
        WriteCase{"ResetReplayGain", [](AppSettingsDao& d) { return d.resetPlaybackDefaults(); }, "replay_gain_mode",
                  "'smart'"},
        WriteCase{"QualityChoice",
                  [](AppSettingsDao& d) { return d.setDownloadQualityMode(QStringLiteral("fixed"), 256); },
                  "download_max_bit_rate", "256"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bit set is decoded before anything is written; its own range error
// reaches the caller.
TEST_F(AppSettingsDaoTest, FlatAreasOutsideTheBitSetFailWithItsRangeError)
{
    sql(QStringLiteral("UPDATE app_settings SET updated_at = 0"));
    const auto before = runTask(dao_->getSettings());
    // One value beyond either end of the accepted range.
    for (const qint64 bits : {qint64(8), qint64(-1)}) {
        SCOPED_TRACE(bits);
        try {
            runTask(dao_->setFlatAreas(bits));
            // Records the failure without leaving the test, so the row is still compared and the
            // other value still tried.
            ADD_FAILURE() << "not refused";
        } catch (const SettingsRangeException& e) {
            EXPECT_EQ(e.argumentName(), QStringLiteral("bits"));
            EXPECT_EQ(e.value(), bits);
        }
        // With the stamp seeded to 0, even a write that changed nothing but updated_at would show
        // in this comparison.
        EXPECT_EQ(runTask(dao_->getSettings()), before);
    }
}

// The field is the key reported in the exception, in the spelling of the API and not of the table:
// desktopPlaybackVolume, where the column is desktop_playback_volume.
struct RefusedCase {
    const char* name;
    std::function<QCoro::Task<void>(AppSettingsDao&)> write;
    const char* field;
};

class AppSettingsRefusedTest : public AppSettingsDaoTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AppSettingsRefusedTest, RefusedBeforeAnySqlKeyedByName)
{
    sql(QStringLiteral("UPDATE app_settings SET updated_at = 0"));
    const auto before = runTask(dao_->getSettings());
    try {
        runTask(GetParam().write(*dao_));
        ADD_FAILURE() << "not refused";
    } catch (const InvalidDataException& e) {
        // Fatal on purpose, because front() on an empty list would be undefined. Exactly one
        // failure also means that valid arguments next to the bad one are not reported.
        ASSERT_EQ(e.failures().size(), 1);
        EXPECT_EQ(e.failures().front().field, QString::fromLatin1(GetParam().field));
    }
    EXPECT_EQ(runTask(dao_->getSettings()), before);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, AppSettingsRefusedTest,
    ::testing::Values(
        RefusedCase{"Density", [](AppSettingsDao& d) { return d.setHomeDensity(QStringLiteral("dense")); }, "density"},
        RefusedCase{"ControlColour",
                    [](AppSettingsDao& d) {
                        return d.setColorTuning({.controls = QStringLiteral("red")});
                    },
                    "controls"},
        RefusedCase{"VolumeNotANumber",
                    [](AppSettingsDao& d) {
                        // Only the first volume is bad; 1.0 is acceptable, so the single failure
                        // must name the playback volume.
                        return d.setDesktopVolumes(std::numeric_limits<double>::quiet_NaN(), 1.0);
                    },
                    "desktopPlaybackVolume"},
        RefusedCase{"SpeedInfinite",
                    [](AppSettingsDao& d) {
                        return d.savePlaybackAdjustments(std::nullopt, 0.0, std::numeric_limits<double>::infinity());
                    },
                    "playbackSpeed"},
        RefusedCase{"LastFmKeyInTheRow", [](AppSettingsDao& d) { return d.setLastFmApiKey(QStringLiteral("k")); },
                    "lastFmApiKey"},
        RefusedCase{"HapticNotABit",
                    [](AppSettingsDao& d) -> QCoro::Task<void> { co_await d.setHapticCategoryEnabled(3, true); },
                    "category"},
        RefusedCase{"RetiredColumn",
                    [](AppSettingsDao& d) -> QCoro::Task<void> {
                        // The companion lives in this coroutine's frame, which stays alive while
                        // the update is awaited.
                        AppSettingsTableCompanion change;
                        change.sheetStyle = QStringLiteral("theme");
                        co_await d.updateSettingsRow(change);
                    },
                    "sheetStyle"},
        RefusedCase{"SaveAllOutsideItsColumns",
                    [](AppSettingsDao& d) {
                        // A field that saveAll does not handle is refused even though no column is
                        // named as changed, so a caller learns that the value would not be stored.
                        AppSettingsTableCompanion values;
                        values.themeMode = QStringLiteral("light");
                        return d.saveAll(values, {});
                    },
                    "themeMode"}),
    [](const auto& info) { return std::string(info.param.name); });

// These writes must leave the stamp alone; it is checked once at the end, after all of them have
// run.
TEST_F(AppSettingsDaoTest, UnstampedWritesLeaveUpdatedAtAlone)
{
    sql(QStringLiteral("UPDATE app_settings SET updated_at = 0, playback_presets = '[1]'"));
    runTask(dao_->savePlaybackAdjustments(QStringLiteral("p"), 2.0, 1.2, true));
    runTask(dao_->saveAppearanceLooks(std::nullopt, QStringLiteral("[]")));
    runTask(dao_->setAutoLooksAppliedMode(QStringLiteral("system")));
    EXPECT_EQ(stored("playback_presets"), QStringLiteral("'[1]'"));
    EXPECT_EQ(stored("lock_pitch_to_speed"), QStringLiteral("1"));
    // The mode "system" is not stored as text but ends as NULL.
    EXPECT_EQ(stored("auto_looks_applied_mode"), QStringLiteral("NULL"));
    // Empties the list to '[]' and sets the selection to NULL, whereas resetPlaybackDefaults
    // stores the text 'none' as the selection.
    runTask(dao_->deleteAllPresets());
    EXPECT_EQ(stored("playback_presets"), QStringLiteral("'[]'"));
    EXPECT_EQ(stored("selected_playback_preset_id"), QStringLiteral("NULL"));
    EXPECT_EQ(stored("updated_at"), QStringLiteral("0"));
}

TEST_F(AppSettingsDaoTest, SetupHighlightsKeepTheirOrderAndAreMarkedOnce)
{
    // Unreadable JSON counts as an empty list, so the first mark starts a new one instead of
    // failing.
    sql(QStringLiteral("UPDATE app_settings SET setup_highlights_seen = 'not json'"));
    runTask(dao_->markSetupHighlightSeen(QStringLiteral("b")));
    runTask(dao_->markSetupHighlightSeen(QStringLiteral("a")));
    // The order is that of marking, b before a, not alphabetical.
    EXPECT_EQ(stored("setup_highlights_seen"), QStringLiteral("'[\"b\",\"a\"]'"));
    // Zeroed only now, so that a stamp seen below could come only from the repeated mark, which
    // must write nothing.
    sql(QStringLiteral("UPDATE app_settings SET updated_at = 0"));
    runTask(dao_->markSetupHighlightSeen(QStringLiteral("b")));
    EXPECT_EQ(stored("updated_at"), QStringLiteral("0"));
}

TEST_F(AppSettingsDaoTest, DistinctWatchesDropRepeatsOthersDoNot)
{
    auto paused = collect(dao_->watchDownloadsPaused());
    auto onboarding = collect(dao_->watchOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return paused->values.size() == 1 && onboarding->values.size() == 1; }));
    // Changes neither watched column. The onboarding watch delivers its unchanged 0 again, the
    // paused watch stays silent.
    runTask(dao_->setThemeMode(QStringLiteral("light")));
    ASSERT_TRUE(waitUntil([&] { return onboarding->values.size() == 2; }));
    runTask(dao_->setDownloadsPaused(true));
    ASSERT_TRUE(waitUntil([&] { return paused->values.size() == 2 && onboarding->values.size() == 3; }));
    // A repeat passed on by the paused watch would make this false, false, true. The extra
    // parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ(paused->values, (std::vector<bool>{false, true}));
    EXPECT_EQ(onboarding->values, (std::vector<qint64>{0, 0, 0}));
}

TEST_F(AppSettingsDaoTest, SecretsStayOutOfTheJsonForm)
{
    // Both values contain the same word, so one search of the dumped text below finds either of
    // them under whatever key it might appear.
    sql(QStringLiteral("UPDATE app_settings SET last_fm_api_key = 'lfm-secret', audio_muse_api_key = 'muse-secret'"));
    const auto row = runTask(dao_->getSettings());
    ASSERT_TRUE(row.has_value());
    const auto json = row->toJson();
    // The key stays in the JSON with a null value, so a reader can see that the field exists but
    // not what it holds.
    EXPECT_TRUE(json.contains("lastFmApiKey"));
    EXPECT_TRUE(json["lastFmApiKey"].is_null());
    EXPECT_TRUE(json["audioMuseApiKey"].is_null());
    EXPECT_EQ(json.dump().find("secret"), std::string::npos);
}

} // namespace
} // namespace tarlo
