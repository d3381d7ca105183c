// The settings repository over the real data-access object on a real file.

#include "database/daos/app_settings_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/settings/data/appearance_snapshot_apply.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "common/settings_exceptions.h"
#include "settings_test_support.h"
#include "support/task_runner.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The coroutine owns its copy of the path, so the lambda that calls it may go away first.
QCoro::Task<QString> fileAt(QString path)
{
    co_return path;
}

// Runs the sqlite3 command line on the file, as a user editing it by hand.
QString sqliteCli(const QString& path, const QString& input)
{
    // The input goes in through standard input, so a caller passes complete statements or dot
    // commands, each ended by a newline.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path});
    process.write(input.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(20000);
    // A failing command is reported as a test failure, but the output is still returned and the
    // test goes on.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Builds the whole chain from file to repository for each test: executor, database, data-access
// object, store, repository. The tests change the file through one end and look at it through the
// other, either with the repository or with the sqlite3 command line.
class SettingsDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        auto memory = std::make_unique<InMemoryCredentialBackend>();
        // Ownership moves into the credential store two lines down. This pointer only lets a test
        // look at the entries and is valid as long as credentials_ lives.
        backend_ = memory.get();
        credentials_ = std::make_unique<SecureCredentialStore>(std::move(memory));
        open();
    }

    void TearDown() override
    {
        // Also runs after a test that has closed the database itself, which closeDatabase allows.
        closeDatabase();
    }

    // Needs path_ and credentials_ to be set. Each object holds a reference to the one built
    // before it, so the order of construction is fixed.
    void open()
    {
        ReopeningExecutor::Options options;
        // A local copy lets the lambda capture the string itself and not the fixture.
        const QString path = path_;
        options.resolveFile = [path] { return fileAt(path); };
        db_ = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        dao_ = std::make_unique<AppSettingsDao>(*db_);
        store_ = std::make_unique<AppSettingsDaoStore>(*dao_);
        repository_ = std::make_unique<SettingsRepository>(*store_, *credentials_);
        // Opens (and seeds) the file now.
        runTask(dao_->getSettings());
    }

    void closeDatabase()
    {
        // Tears down in the reverse order of open, so that no object is left with a reference to
        // one already gone.
        repository_.reset();
        store_.reset();
        dao_.reset();
        // Makes a second call do nothing, as when a test closes the database and TearDown follows.
        if (db_) {
            runTask(db_->close());
            db_.reset();
        }
    }

    // Stands for an application restart: the database objects are new, while the file and the
    // credential store stay as they were.
    void reopen()
    {
        closeDatabase();
        open();
    }

    // Reads one column from outside the program, past the decoders and fallbacks of the model.
    // quote() gives an SQL literal, so text comes back as 'dark' with its quotes, a number as 5
    // and a null as NULL; an empty text and a null therefore differ. Without a row the result is
    // empty.
    QString stored(const char* column)
    {
        return sqliteCli(path_, QStringLiteral("SELECT quote(%1) FROM app_settings WHERE id = 1;\n")
                                    .arg(QLatin1String(column)))
            .trimmed();
    }

    // Reads through the repository each time, so a test sees what is in the file now and not a
    // model it kept.
    AppSettingsModel load() { return runTask(repository_->loadSettings()); }

    // Declared first and so destroyed last, after the objects that use the file inside it.
    QTemporaryDir dir_;
    QString path_;
    InMemoryCredentialBackend* backend_ = nullptr;
    std::unique_ptr<SecureCredentialStore> credentials_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<AppSettingsDao> dao_;
    std::unique_ptr<AppSettingsDaoStore> store_;
    std::unique_ptr<SettingsRepository> repository_;
};

TEST_F(SettingsDatabaseTest, WithoutARowTheDefaultModelIsWatchedUntilSaveAllCreatesIt)
{
    // Removes the row that open has seeded, which is the only way here to reach the state without
    // one.
    runTask(db_->execute(QStringLiteral("DELETE FROM app_settings")));
    SettingsRepository* repository = repository_.get();
    // Collects two models from the watch: the first comes while there is no row, the second from
    // the save done by the coroutine passed in.
    const auto models = runTask(test::takeModels(repository_->watchSettings(), 2, [repository]() -> QCoro::Task<void> {
        co_await repository->saveAll(AppSettingsModel::defaults().copyWith({.gaplessEnabled = false}));
    }));
    ASSERT_EQ(models.size(), 2u);
    // A null baseline tells the default model apart from one that was read from a stored row.
    EXPECT_EQ(models[0].saveAllBaseline(), nullptr); // the default model itself
    EXPECT_EQ(models[0].cellularFormat(), QStringLiteral("opus"));
    EXPECT_FALSE(models[1].gaplessEnabled());
    // Confirms the save reached the file, not just the watcher.
    EXPECT_EQ(stored("gapless_enabled"), QStringLiteral("0"));
    // The save wrote the model's values, not the table's defaults.
    EXPECT_EQ(stored("replay_gain_mode"), QStringLiteral("'smart'"));
}

TEST_F(SettingsDatabaseTest, ARestartReadsTheSameSettingsBack)
{
    // Mixes whole numbers, text, truth values and a negative fraction, so that a loss in any of
    // these conversions shows after the restart.
    const AppSettingsModel edited = load().copyWith(
        {.wifiMaxBitRate = 256, .wifiFormat = QStringLiteral("opus"), .crossfadeEnabled = true,
         .crossfadeDurationSeconds = 9, .replayGainPreamp = -2.5, .albumQueueEnabled = false});
    runTask(repository_->saveAll(edited));
    // Three write paths are used in turn: the full save, a change set between two models, and a
    // single setter. Each must leave the values of the earlier ones in place.
    runTask(repository_->applyChanges(load(), load().copyWith({.themeMode = ThemeMode::oled})));
    runTask(repository_->setDesktopVolumes(0.3, 0.3));
    // The row form covers columns that the single checks below do not name.
    const auto before = AppSettingsDaoStore::rowOf(runTask(dao_->getSettings()));

    reopen();
    const auto after = AppSettingsDaoStore::rowOf(runTask(dao_->getSettings()));
    EXPECT_EQ(after, before);
    const AppSettingsModel model = load();
    EXPECT_EQ(model.wifiMaxBitRate(), 256);
    EXPECT_EQ(model.themeMode(), ThemeMode::oled);
    EXPECT_EQ(model.replayGainPreamp(), -2.5);
    EXPECT_EQ(model.desktopPlaybackVolume(), 0.3);
    EXPECT_FALSE(model.albumQueueEnabled());
}

// A model is a picture of the moment it was loaded. Saving it later must write what was edited in
// it and must not put its old volume and folder values back over newer ones.
TEST_F(SettingsDatabaseTest, SaveAllOfAnEarlierModelKeepsLaterSingleWrites)
{
    const AppSettingsModel earlier = load();
    runTask(repository_->setDesktopVolumes(0.2, 0.2));
    runTask(dao_->setCustomDownloadFolderPath(QStringLiteral("/music/offline")));
    runTask(dao_->setCustomDownloadFolderEnabled(true));

    // The earlier model still has the volume from before the 0.2 was written; only
    // skipSilenceEnabled differs from what was loaded.
    runTask(repository_->saveAll(earlier.copyWith({.skipSilenceEnabled = true})));

    EXPECT_EQ(stored("skip_silence_enabled"), QStringLiteral("1"));
    EXPECT_EQ(stored("desktop_playback_volume"), QStringLiteral("0.2"));
    EXPECT_EQ(stored("custom_download_folder_path"), QStringLiteral("'/music/offline'"));
    EXPECT_EQ(stored("custom_download_folder_enabled"), QStringLiteral("1"));
}

TEST_F(SettingsDatabaseTest, BrokenJsonWrittenByHandStillLoadsWithFallbacks)
{
    // Covers three sorts of damage: lists cut off in the middle, an object where a list belongs,
    // and text that is no JSON at all. The valid theme in the same row shows that the rest is
    // still read.
    sqliteCli(path_, QStringLiteral("UPDATE app_settings SET appearance_looks = '[{\"id\":', "
                                    "playback_presets = '{\"id\":\"a\"}', home_section_order = '[\"mixes\",', "
                                    "disabled_integrations = 'not json', theme_mode = 'light' WHERE id = 1;\n"));
    const AppSettingsModel model = load();
    EXPECT_TRUE(model.appearanceLooks().isEmpty());
    EXPECT_TRUE(model.playbackPresets().isEmpty());
    // A broken section order reads as not set, unlike the looks and presets above, which read as
    // empty lists.
    EXPECT_FALSE(model.homeSectionOrder().has_value());
    // Unreadable text counts as an empty list.
    EXPECT_EQ(model.integrationPolicy(false),
              IntegrationPolicy::fromSettings(QStringLiteral("[]"), false, model.listenBrainzScrobblingEnabled(),
                                              model.listenBrainzTokenValid(), model.externalIntegrationsEnabled(),
                                              model.updateCheckEnabled(), model.useLrclib()));
    EXPECT_EQ(model.themeMode(), ThemeMode::light);
}

TEST_F(SettingsDatabaseTest, OneOutOfRangeValueFallsBackForThatFieldOnly)
{
    // Only flat_areas is out of range. The other two values are valid and differ in kind, so their
    // survival shows that the fallback does not spread to the whole row.
    sqliteCli(path_, QStringLiteral("UPDATE app_settings SET flat_areas = 13, theme_mode = 'light', "
                                    "color_vividness = 3 WHERE id = 1;\n"));
    const AppSettingsModel model = load();
    EXPECT_EQ(model.flatAreas(), FlatAreas{});
    EXPECT_EQ(model.themeMode(), ThemeMode::light);
    EXPECT_EQ(model.colorVividness(), 3);
    // Read again without a second log line; the setter keeps its strict check.
    EXPECT_EQ(load().flatAreas(), FlatAreas{});
    EXPECT_THROW(runTask(dao_->setFlatAreas(13)), SettingsRangeException);
    // Neither the reads nor the refused write touched the column: the bad value stays in the file
    // and is replaced only in the model.
    EXPECT_EQ(stored("flat_areas"), QStringLiteral("13"));
}

TEST_F(SettingsDatabaseTest, ModesAreStoredByNameAndUnknownNamesReadAsTheyAlwaysDid)
{
    // Puts a name in the form that stored returns for text.
    const auto quoted = [](const QString& name) { return QLatin1Char('\'') + name + QLatin1Char('\''); };
    // The seeded row holds dark, so with dark as the last member each pass stores a different name
    // from the one before.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::oled, ThemeMode::dark}) {
        runTask(repository_->applyChanges(load(), load().copyWith({.themeMode = mode})));
        EXPECT_EQ(stored("theme_mode"), quoted(storedName(mode)));
        EXPECT_EQ(load().themeMode(), mode);
    }
    for (ReplayGainMode mode : {ReplayGainMode::off, ReplayGainMode::track, ReplayGainMode::album,
                                ReplayGainMode::smart}) {
        runTask(repository_->saveAll(load().copyWith({.replayGainMode = mode})));
        EXPECT_EQ(stored("replay_gain_mode"), quoted(storedName(mode)));
        EXPECT_EQ(load().replayGainMode(), mode);
    }
    for (ArtistViewMode mode : {ArtistViewMode::list, ArtistViewMode::grid}) {
        // This mode goes through its own setter on the data-access object, which takes the stored
        // name and not the enum member.
        runTask(dao_->setArtistViewMode(storedName(mode)));
        EXPECT_EQ(load().artistViewMode(), mode);
    }

    // Names written by hand that no member has.
    const struct {
        const char* column;
        const char* text;
        // A predicate on the model lets one table cover three modes with different enum types.
        std::function<bool(const AppSettingsModel&)> readsAsBefore;
    } cases[] = {
        {"theme_mode", "sepia", [](const auto& m) { return m.themeMode() == ThemeMode::dark; }},
        {"theme_mode", "LIGHT", [](const auto& m) { return m.themeMode() == ThemeMode::dark; }},
        {"replay_gain_mode", "loudest", [](const auto& m) { return m.replayGainMode() == ReplayGainMode::track; }},
        {"replay_gain_mode", "", [](const auto& m) { return m.replayGainMode() == ReplayGainMode::track; }},
        {"artist_view_mode", "tiles", [](const auto& m) { return m.artistViewMode() == ArtistViewMode::list; }},
    };
    // Matching is exact and the fallback belongs to the column: LIGHT in capitals reads as dark,
    // and an empty replay gain name reads as track, not as off.
    for (const auto& c : cases) {
        sqliteCli(path_, QStringLiteral("UPDATE app_settings SET %1 = '%2' WHERE id = 1;\n")
                             .arg(QLatin1String(c.column), QLatin1String(c.text)));
        EXPECT_TRUE(c.readsAsBefore(load())) << c.column << " '" << c.text << "'";
    }
}

// The refused key may appear in the stored list of disabled keys, yet it is not a feature that can
// be switched.
TEST_F(SettingsDatabaseTest, UnknownIntegrationKeyIsRefusedBeforeAnyWrite)
{
    // A known stamp of 0 reveals a write, because a settings write renews updated_at.
    runTask(db_->execute(QStringLiteral("UPDATE app_settings SET updated_at = 0")));
    // Caught by hand because the argument name, message and value are checked, not only the type.
    try {
        runTask(repository_->setIntegrationFeatureEnabled(QStringLiteral("updates.source.github"), false));
        ADD_FAILURE() << "not refused";
    } catch (const SettingsArgumentException& e) {
        EXPECT_EQ(e.argumentName(), QStringLiteral("key"));
        EXPECT_EQ(e.message(), QStringLiteral("Unknown integration key"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("updates.source.github"));
    }
    EXPECT_EQ(stored("updated_at"), QStringLiteral("0"));

    runTask(repository_->setIntegrationFeatureEnabled(QStringLiteral("deezer"), false));
    runTask(repository_->setIntegrationFeatureEnabled(QStringLiteral("lastfm.radio"), false));
    // The second call adds to the list left by the first and does not replace it.
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("'[\"deezer\",\"lastfm.radio\"]'"));
}

// One refused write: the column values handed to the store and the name under which the failure
// must be reported.
struct BadColumnsCase {
    const char* name;
    SettingsColumnValues values;
    const char* field;
};

// Reuses the fixture's database and adds the table of bad values, so each case starts on a freshly
// seeded file.
class SettingsStoreRefusalTest : public SettingsDatabaseTest, public ::testing::WithParamInterface<BadColumnsCase> {};

TEST_P(SettingsStoreRefusalTest, RefusedBeforeAnySqlKeyedByField)
{
    runTask(db_->execute(QStringLiteral("UPDATE app_settings SET updated_at = 0")));
    // The whole row is compared afterwards. With the stamp at 0, even a write that changed nothing
    // else would show.
    const auto before = runTask(dao_->getSettings());
    try {
        runTask(store_->updateSettingsRow(GetParam().values));
        ADD_FAILURE() << "not refused";
    } catch (const InvalidDataException& e) {
        ASSERT_FALSE(e.failures().isEmpty());
        // Only the first failure is looked at, which is enough because each case has a single bad
        // column.
        EXPECT_EQ(e.failures().front().field, QString::fromLatin1(GetParam().field));
    }
    EXPECT_EQ(runTask(dao_->getSettings()), before);
}

// Known columns are reported by field name, such as themeMode for theme_mode, while an unknown one
// keeps the name it was given. A default QVariant stands for null, and 2 is refused although it is
// an integer, because the column holds a truth value. The stamp and the key text are refused
// whatever their type.
INSTANTIATE_TEST_SUITE_P(
    BadColumns, SettingsStoreRefusalTest,
    ::testing::Values(BadColumnsCase{"UnknownColumn", {{QStringLiteral("no_such_column"), 1}}, "no_such_column"},
                      BadColumnsCase{"NullInNotNull", {{QStringLiteral("theme_mode"), QVariant()}}, "themeMode"},
                      BadColumnsCase{"TextForInteger",
                                     {{QStringLiteral("sync_interval_minutes"), QStringLiteral("ten")}},
                                     "syncIntervalMinutes"},
                      BadColumnsCase{"TwoForTruthValue", {{QStringLiteral("gapless_enabled"), 2}}, "gaplessEnabled"},
                      BadColumnsCase{"StampGivenByCaller", {{QStringLiteral("updated_at"), qint64(1)}}, "updatedAt"},
                      BadColumnsCase{"LastFmKeyValue",
                                     {{QStringLiteral("last_fm_api_key"), QStringLiteral("abc")}},
                                     "lastFmApiKey"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDatabaseTest, CredentialsNeverReachTheDatabaseFile)
{
    const QString lastFmKey = QStringLiteral("lfm-key-0123456789");
    const QString token = QStringLiteral("lb-token-9876543210");
    // A key left in the row by an earlier version moves out on first read.
    sqliteCli(path_, QStringLiteral("UPDATE app_settings SET last_fm_api_key = '%1' WHERE id = 1;\n").arg(lastFmKey));
    // The first load returns the key and moves it as well: it is then in the credential backend
    // and the column is null.
    EXPECT_EQ(load().lastFmApiKey(), lastFmKey);
    EXPECT_EQ(backend_->entries().value(kLastFmApiKeyCredentialKey), lastFmKey);
    EXPECT_EQ(stored("last_fm_api_key"), QStringLiteral("NULL"));

    // The new key begins with the old one, so a single search of the dump finds either.
    runTask(repository_->setLastFmApiKey(lastFmKey + QStringLiteral("-new")));
    EXPECT_EQ(load().lastFmApiKey(), lastFmKey + QStringLiteral("-new"));
    SecureExternalScrobbleCredentialStore tokens(*credentials_);
    runTask(tokens.saveListenBrainzToken(token));
    runTask(repository_->setListenBrainzScrobbling(true, true, QStringLiteral("listener")));

    // Closes the database before the dump, so the command line reads a file that nothing here
    // holds open.
    closeDatabase();
    const QString dump = sqliteCli(path_, QStringLiteral(".dump\n"));
    // Shows that the dump holds settings, without which the two checks below would prove nothing.
    EXPECT_TRUE(dump.contains(QStringLiteral("listener")));
    EXPECT_FALSE(dump.contains(lastFmKey));
    EXPECT_FALSE(dump.contains(token));
}

TEST_F(SettingsDatabaseTest, AppearanceSnapshotKeepsStoredTuningClampedAndWritesOnlyWhatItHolds)
{
    // Sets up values of each kind: 9 and -8 lie outside the range for tuning, the colours and the
    // grid density are valid, and the stamp is 0 so that a new one can be seen.
    sqliteCli(path_, QStringLiteral("UPDATE app_settings SET surface_tint_dark = 9, color_vividness = -8, "
                                    "control_color = 'white', color_scheme_seed = 42, album_grid_density = 3, "
                                    "updated_at = 0 WHERE id = 1;\n"));
    AppearanceSnapshot snapshot;
    snapshot.density = QStringLiteral("compact");
    snapshot.surfaceDepthLight = 2;
    // Clearing needs its own flag, since a seed that is merely absent from a snapshot means leave
    // the stored one alone.
    snapshot.colorSchemeSeedCleared = true;
    runTask(applyAppearanceSnapshot(*store_, snapshot));
    // The snapshot does not hold this field, yet it is rewritten: the stored 9 comes back as 5,
    // and -8 below as -5.
    EXPECT_EQ(stored("surface_tint_dark"), QStringLiteral("5"));
    EXPECT_EQ(stored("color_vividness"), QStringLiteral("-5"));
    EXPECT_EQ(stored("surface_depth_light"), QStringLiteral("2"));
    EXPECT_EQ(stored("control_color"), QStringLiteral("'white'"));
    EXPECT_EQ(stored("home_density"), QStringLiteral("'compact'"));
    EXPECT_EQ(stored("color_scheme_seed"), QStringLiteral("NULL"));
    // The grid density is not in the snapshot and keeps its value, as does the theme.
    EXPECT_EQ(stored("album_grid_density"), QStringLiteral("3"));
    EXPECT_EQ(stored("theme_mode"), QStringLiteral("'dark'"));
    EXPECT_NE(stored("updated_at"), QStringLiteral("0"));

    // Starts from an empty snapshot so that the fields of the first one are not applied again.
    snapshot = {};
    snapshot.controlColor = QStringLiteral("red");
    runTask(applyAppearanceSnapshot(*store_, snapshot));
    // An unknown colour name in a snapshot is stored as accent; it does not keep the white that
    // was there.
    EXPECT_EQ(stored("control_color"), QStringLiteral("'accent'"));

    runTask(db_->execute(QStringLiteral("DELETE FROM app_settings")));
    EXPECT_THROW(runTask(applyAppearanceSnapshot(*store_, snapshot)), SettingsException);
    // The failed call must not create a row either. With no row the query prints nothing.
    EXPECT_TRUE(stored("id").isEmpty());
}

} // namespace
} // namespace tarlo
