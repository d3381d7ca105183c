/*
 * Runs the settings repository against an in-memory row store and an in-memory credential backend,
 * then checks the row and the recorded writes. A test usually seeds one row, loads a model from
 * it, changes a copy and hands that back to the repository. The loaded model remembers the row it
 * came from, and much of the checking is about what happens when the row has moved on since.
 * Columns, their order, the stamp and the transaction count are observed on the store, and
 * failures are injected by column name or by credential operation. The closing tests cover two
 * helpers that need no repository.
 */
#include "features/integrations/domain/update_source.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "common/settings_exceptions.h"
#include "features/settings/domain/settings_writes.h"
#include "in_memory_app_settings_store.h"
#include "settings_test_support.h"
#include "support/task_runner.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tarlo;
using tarlo::test::InMemoryAppSettingsStore;
using tarlo::test::runTask;

namespace {

class SettingsRepositoryTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the backend moves into the credential store, which owns it
    // from then on. It lets a test inspect entries and inject failures, and is valid as long as
    // credentials lives.
    SettingsRepositoryTest()
    {
        auto memory = std::make_unique<InMemoryCredentialBackend>();
        backend = memory.get();
        credentials = std::make_unique<SecureCredentialStore>(std::move(memory));
        repository = std::make_unique<SettingsRepository>(store, *credentials);
    }

    // Places the row straight into the store, so seeding does not show up in store.writes. The
    // fixed updated_at of 1000 lets a test prove that a refused call left the row alone.
    void seedRow(std::initializer_list<std::pair<const char*, QVariant>> columns = {})
    {
        SettingsRow row;
        row.columns.insert(QStringLiteral("id"), qint64(1));
        row.columns.insert(QStringLiteral("updated_at"), qint64(1000));
        for (const auto& [column, value] : columns) {
            // with returns a changed copy, so the result has to be assigned back.
            row = row.with(QString::fromLatin1(column), value);
        }
        store.row = row;
    }

    // Needs a row in the store, either seeded or saved earlier in the test, because it reads
    // through store.row unchecked.
    QVariant stored(const char* column) const { return store.row->value(QString::fromLatin1(column)); }
    // Loading is not purely a read: a Last.fm key found in the row is moved to secure storage on
    // the way.
    AppSettingsModel load() { return runTask(repository->loadSettings()); }
    // Lists the columns of each write in the order the writes were made, so a test can compare
    // grouping and sequence in one go.
    std::vector<QStringList> writtenColumns() const
    {
        std::vector<QStringList> columns;
        for (const auto& write : store.writes) {
            columns.push_back(write.columns);
        }
        return columns;
    }

    InMemoryAppSettingsStore store;
    InMemoryCredentialBackend* backend = nullptr;
    std::unique_ptr<SecureCredentialStore> credentials;
    // Declared last and therefore destroyed first, before the store and the credentials it was
    // built on.
    std::unique_ptr<SettingsRepository> repository;
};

TEST_F(SettingsRepositoryTest, WithoutARowTheDefaultModelStandsInUntilTheRowIsSaved)
{
    EXPECT_EQ(load().cellularFormat(), QStringLiteral("opus"));
    // A model made without a row has no baseline to compare with. Saving such a model writes the
    // full set of columns, as the count of 44 below shows.
    EXPECT_EQ(SettingsRepository::modelFromRow(std::nullopt).saveAllBaseline(), nullptr);

    SettingsRepository* repo = repository.get();
    const auto models = runTask(test::takeModels(repository->watchSettings(), 2, [repo]() -> QCoro::Task<void> {
        co_await repo->saveAll(AppSettingsModel::defaults().copyWith({.gaplessEnabled = false}));
    }));
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models[0].gaplessEnabled());
    EXPECT_FALSE(models[1].gaplessEnabled());
    EXPECT_TRUE(store.saveAllInserted);
    EXPECT_EQ(store.writes.back().columns.size(), 44);
}

TEST_F(SettingsRepositoryTest, BrokenJsonColumnsStillLoadWithTheirFallbacks)
{
    // Each column is broken in its own way: cut-off arrays, an object where a list belongs,
    // blanks, plain text, and a list with a number in it. The valid theme_mode shows that the bad
    // neighbours do not spoil the rest of the load.
    seedRow({{"appearance_looks", QStringLiteral("[{\"id\":")},
             {"playback_presets", QStringLiteral("{\"id\":\"a\"}")},
             {"home_section_order", QStringLiteral("[\"mixes\",")},
             {"home_sections_hidden", QStringLiteral("   ")},
             {"library_page_order", QStringLiteral("{}")},
             {"disabled_integrations", QStringLiteral("deezer,lastfm")},
             {"setup_highlights_seen", QStringLiteral("[\"a\",2]")},
             {"custom_color_presets", QStringLiteral("[1,")},
             {"theme_mode", QStringLiteral("light")}});
    const auto model = load();
    EXPECT_TRUE(model.appearanceLooks().isEmpty());
    EXPECT_TRUE(model.playbackPresets().isEmpty());
    EXPECT_FALSE(model.homeSectionOrder());
    EXPECT_FALSE(model.homeSectionsHidden());
    EXPECT_FALSE(model.libraryPageOrder());
    // A list that parses but holds a wrong element keeps its usable entries: the 2 is dropped and
    // "a" stays.
    EXPECT_EQ(model.setupHighlightsSeen(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(model.customColorPresets().isEmpty());
    EXPECT_EQ(model.themeMode(), ThemeMode::light);
    // The raw text stays in the model; everything that decodes it falls back.
    EXPECT_EQ(model.disabledIntegrations(), QStringLiteral("deezer,lastfm"));
    // The names in the unreadable text are not picked out of it. The policy falls back to its
    // default set, which disables ListenBrainz scrobbling and leaves deezer and lastfm enabled.
    EXPECT_EQ(model.integrationPolicy(false).disabled, QSet<QString>{QStringLiteral("listenbrainz.scrobbling")});
    EXPECT_EQ(updateSourceFromDisabledIntegrations(model.disabledIntegrations()), UpdateSource::quillmarsh);

    // A list write through the switch replaces the unreadable text.
    runTask(repository->setIntegrationFeatureEnabled(QStringLiteral("radio"), false));
    // The new list starts empty, so it holds neither the names from the old text nor the default
    // scrobbling entry.
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"radio\"]"));
}

TEST_F(SettingsRepositoryTest, AnOutOfRangeFlatAreasFallsBackAndIsLoggedOnce)
{
    const bool logs = tarlo::test::loggerKeepsWarnings();
    // Warnings may already have been logged by earlier tests, so the count is compared as a
    // difference.
    const int before = tarlo::test::warningsContaining(QStringLiteral("flat_areas"));
    seedRow({{"flat_areas", qint64(12)}, {"theme_mode", QStringLiteral("oled")}});
    // The value 12 is out of range and reads as 7. The row is loaded twice here, yet the check
    // below expects one warning. That check is skipped when the logger does not keep warnings.
    EXPECT_EQ(load().flatAreas().bits(), 7);
    EXPECT_EQ(load().themeMode(), ThemeMode::oled);
    if (logs) {
        EXPECT_EQ(tarlo::test::warningsContaining(QStringLiteral("flat_areas")) - before, 1);
    }
    // The setter keeps the strict check: nothing is written.
    const auto writes = store.writes.size();
    // The exception comes while the change is being built, before the repository is involved.
    EXPECT_THROW(flatAreasChanges(12), SettingsRangeException);
    EXPECT_EQ(store.writes.size(), writes);
}

TEST_F(SettingsRepositoryTest, SaveAllOfAnEarlierModelKeepsLaterSingleWrites)
{
    seedRow({{"desktop_playback_volume", 0.8}, {"custom_download_folder_path", QStringLiteral("/music")},
             {"gapless_enabled", qint64(1)}});
    const auto earlier = load();
    // Single-setting writes land after the model was read.
    runTask(repository->setDesktopVolumes(0.3, 0.3));
    // Changes the row behind the repository's back, as another writer would, without adding to
    // store.writes.
    store.row = store.row->with(QStringLiteral("custom_download_folder_path"), QStringLiteral("/elsewhere"));

    store.writes.clear();
    // saveAll compares the model with the row it was loaded from, not with the current row. The
    // volume is 0.8 in both model and baseline, so it counts as unchanged and the later 0.3
    // survives. Writing every field of the model would bring back the old volume and folder.
    runTask(repository->saveAll(earlier.copyWith({.gaplessEnabled = false})));
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].columns, QStringList{QStringLiteral("gapless_enabled")});
    EXPECT_EQ(stored("gapless_enabled"), false);
    EXPECT_EQ(stored("desktop_playback_volume"), 0.3);
    EXPECT_EQ(stored("custom_download_folder_path"), QStringLiteral("/elsewhere"));
}

TEST_F(SettingsRepositoryTest, SaveAllFromTheDefaultsWritesEveryColumnAndEncodesTheOrder)
{
    seedRow({{"library_page_order", QStringLiteral("[\"albums\"]")}, {"theme_mode", QStringLiteral("light")}});
    // The defaults carry no baseline, so the full 44 columns are written even though a row exists.
    // The default page order is unset, which empties the seeded column instead of leaving it.
    runTask(repository->saveAll(AppSettingsModel::defaults()));
    EXPECT_EQ(store.writes.back().columns.size(), 44);
    EXPECT_FALSE(store.row->has(QStringLiteral("library_page_order")));
    EXPECT_EQ(stored("theme_mode"), QStringLiteral("light"));
    EXPECT_EQ(stored("replay_gain_loudness"), QStringLiteral("normal"));
}

TEST_F(SettingsRepositoryTest, ApplyChangesWritesOnlyWhatDiffersAndTheListeningWriteLast)
{
    seedRow({{"cellular_max_bit_rate", qint64(192)}});
    const auto previous = load();
    runTask(repository->applyChanges(previous, previous.copyWith({.themeMode = ThemeMode::light})));
    // The listening write goes out last even when none of its settings changed. It then has no
    // columns but is still stamped, so a single theme change makes two writes.
    ASSERT_EQ(store.writes.size(), 2u);
    EXPECT_EQ(store.writes[0].columns, QStringList{QStringLiteral("theme_mode")});
    EXPECT_TRUE(store.writes[1].columns.isEmpty());
    EXPECT_TRUE(store.writes[1].stamped);

    store.writes.clear();
    // Leaving a field out of copyWith keeps its old value, so emptying the cellular bit rate takes
    // a separate clear flag.
    const auto next = previous.copyWith({.wifiMaxBitRate = 320, .cellularFormat = QStringLiteral("aac"),
                                         .nightScheduleEndMinutes = 2000, .density = TarloDensity::compact,
                                         .clearCellularBitRate = true});
    runTask(repository->applyChanges(previous, next));
    // The order comes from the repository, not from the order of the fields above. Density and
    // night schedule are written separately, while the three listening columns share the final
    // write.
    EXPECT_EQ(writtenColumns(), (std::vector<QStringList>{
                                    {QStringLiteral("home_density")},
                                    {QStringLiteral("night_schedule_end_minutes")},
                                    {QStringLiteral("wifi_max_bit_rate"), QStringLiteral("cellular_max_bit_rate"),
                                     QStringLiteral("cellular_format")}}));
    // Minutes are held within one day: 2000 becomes 1439, which is 23:59.
    EXPECT_EQ(stored("night_schedule_end_minutes").toLongLong(), 1439);
    EXPECT_FALSE(store.row->has(QStringLiteral("cellular_max_bit_rate")));
    EXPECT_EQ(stored("home_density"), QStringLiteral("compact"));
}

TEST_F(SettingsRepositoryTest, ColorTuningTakesUntouchedValuesFromTheStoredRow)
{
    seedRow({{"surface_tint_light", qint64(1)}});
    const auto previous = load();
    // Another writer changes the vividness after the model was read.
    store.row = store.row->with(QStringLiteral("color_vividness"), qint64(3));
    // The tuning values are written as a group, with the ones this change did not touch taken from
    // the current row. The loaded model does not know the vividness of 3, so filling the group
    // from the model would overwrite it. A value found in neither place gets its default, as
    // control_color does.
    runTask(repository->applyChanges(previous, previous.copyWith({.surfaceTintLight = 7})));
    // The requested 7 is above the range and is stored as 5.
    EXPECT_EQ(stored("surface_tint_light").toLongLong(), 5);
    EXPECT_EQ(stored("color_vividness").toLongLong(), 3);
    EXPECT_EQ(stored("control_color"), QStringLiteral("accent"));
}

TEST_F(SettingsRepositoryTest, AFailedWriteEndsApplyChanges)
{
    seedRow();
    const auto previous = load();
    store.failOnColumn = QStringLiteral("color_style");
    const auto next = previous.copyWith({.themeMode = ThemeMode::light, .colorStyle = QStringLiteral("night"),
                                         .flatSurfaces = true});
    // The changes are separate writes without a common transaction. The theme comes before the
    // failing colour style and stays stored; the flat surfaces come after it and are not reached.
    EXPECT_THROW(runTask(repository->applyChanges(previous, next)), std::runtime_error);
    EXPECT_EQ(stored("theme_mode"), QStringLiteral("light"));
    EXPECT_FALSE(store.row->has(QStringLiteral("flat_surfaces")));
}

TEST_F(SettingsRepositoryTest, UnknownIntegrationKeyIsRefusedBeforeAnyReadOrWrite)
{
    seedRow();
    // The first key is a real entry of the disabled list, written by setUpdateSource, but this
    // switch does not accept it. An empty key is refused in the same way.
    for (const char* key : {"updates.source.github", "nonsense", ""}) {
        try {
            runTask(repository->setIntegrationFeatureEnabled(QString::fromLatin1(key), false));
            ADD_FAILURE() << "accepted " << key;
        } catch (const SettingsArgumentException& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unknown integration key"));
            EXPECT_EQ(error.argumentName(), QStringLiteral("key"));
        }
    }
    EXPECT_TRUE(store.writes.empty());
    // The key is checked before the row is read, so a bad one costs no store access.
    EXPECT_EQ(store.reads, 0);
    EXPECT_EQ(stored("updated_at").toLongLong(), 1000);
}

TEST_F(SettingsRepositoryTest, IntegrationSwitchWritesLegacyColumnsOrTheSortedList)
{
    seedRow({{"disabled_integrations", QStringLiteral("[\"lastfm.radio\",\"listenbrainz.scrobbling\"]")}});
    runTask(repository->setIntegrationFeatureEnabled(QStringLiteral("lrclib.lyrics"), false));
    // This feature has a column of its own, so the switch writes that and leaves the list exactly
    // as it was.
    EXPECT_EQ(stored("use_lrclib"), false);
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"lastfm.radio\",\"listenbrainz.scrobbling\"]"));

    runTask(repository->setIntegrationFeatureEnabled(QStringLiteral("deezer"), false));
    // Rewriting the list sorts it, with deezer ahead of lastfm.radio, and also drops the
    // listenbrainz.scrobbling entry that the seeded text contained.
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"deezer\",\"lastfm.radio\"]"));
    runTask(repository->setIntegrationFeatureEnabled(QStringLiteral("deezer"), true));
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"lastfm.radio\"]"));
    // The two list edits run in transactions because they read the list and write it back. The
    // lrclib write did not open one.
    EXPECT_EQ(store.transactions, 2);

    runTask(repository->setExternalIntegrationsEnabled(false));
    EXPECT_EQ(stored("external_integrations_enabled"), false);
}

TEST_F(SettingsRepositoryTest, UpdateSourceAndMixModeEditTheListInOneTransaction)
{
    seedRow({{"disabled_integrations", QStringLiteral("[\"deezer\",\"sameVibes.source.lastfm\"]")}});
    // GitHub is recorded as an extra entry in the disabled list. The other source is the state
    // without that entry, so choosing it removes the entry and keeps the rest.
    runTask(repository->setUpdateSource(UpdateSource::github));
    EXPECT_EQ(stored("disabled_integrations"),
              QStringLiteral("[\"deezer\",\"sameVibes.source.lastfm\",\"updates.source.github\"]"));
    runTask(repository->setUpdateSource(UpdateSource::quillmarsh));
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"deezer\",\"sameVibes.source.lastfm\"]"));

    // The legacy mode is a column of its own, and choosing it leaves the list alone, including the
    // sameVibes entry.
    runTask(repository->setPreferredMixMode(PreferredMixMode::legacyInstantMix));
    EXPECT_EQ(stored("legacy_instant_mix_enabled"), true);
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"deezer\",\"sameVibes.source.lastfm\"]"));

    // A failing step leaves nothing of the transaction behind.
    store.failOnColumn = QStringLiteral("disabled_integrations");
    // This mode has to turn the legacy column off and also edit the list. With the list write
    // failing, the legacy column must still read true afterwards, or the row would be left between
    // two modes.
    EXPECT_THROW(runTask(repository->setPreferredMixMode(PreferredMixMode::sameVibesDeezer)), std::runtime_error);
    EXPECT_EQ(stored("legacy_instant_mix_enabled"), true);

    store.failOnColumn.clear();
    runTask(repository->setPreferredMixMode(PreferredMixMode::sameVibesDeezer));
    EXPECT_EQ(stored("legacy_instant_mix_enabled"), false);
    // Choosing the Deezer mix removes the sameVibes entry but keeps deezer itself in the disabled
    // list.
    EXPECT_EQ(stored("disabled_integrations"), QStringLiteral("[\"deezer\"]"));
}

TEST_F(SettingsRepositoryTest, ForwardedWrites)
{
    seedRow({{"listen_brainz_user_name", QStringLiteral("old")}, {"haptics_disabled", qint64(5)}});
    // The second argument says whether the token is valid. While it is false the user name is
    // emptied, even though a new one is passed in.
    runTask(repository->setListenBrainzScrobbling(true, false, QStringLiteral("new")));
    EXPECT_FALSE(store.row->has(QStringLiteral("listen_brainz_user_name")));
    EXPECT_EQ(stored("listen_brainz_token_valid"), false);
    runTask(repository->setListenBrainzScrobbling(true, true, QStringLiteral("new")));
    EXPECT_EQ(stored("listen_brainz_user_name"), QStringLiteral("new"));
    EXPECT_EQ(stored("listen_brainz_scrobbling_enabled"), true);

    // The column holds the disabled categories as bits, so enabling one clears its bit. Here that
    // bit is 4: 5 becomes 1, and disabling the category again brings back 5.
    runTask(repository->setHapticCategoryEnabled(HapticCategory::slidersAndRulers, true));
    EXPECT_EQ(stored("haptics_disabled").toLongLong(), 1);
    runTask(repository->setHapticCategoryEnabled(HapticCategory::slidersAndRulers, false));
    EXPECT_EQ(stored("haptics_disabled").toLongLong(), 5);

    // The volume is capped at 1.0. A last audible volume of zero is not kept as such, and 1.0 is
    // stored for it.
    runTask(repository->setDesktopVolumes(1.7, 0.0));
    EXPECT_EQ(stored("desktop_playback_volume"), 1.0);
    EXPECT_EQ(stored("desktop_last_audible_volume"), 1.0);

    runTask(repository->setHapticsEnabled(false));
    runTask(repository->setPlaylistCreateOnServer(false));
    runTask(repository->setIntegrationsNoticeDismissed());
    EXPECT_EQ(stored("haptics_enabled"), false);
    EXPECT_EQ(stored("playlist_create_on_server"), false);
    EXPECT_EQ(stored("integrations_notice_dismissed"), true);
}

TEST_F(SettingsRepositoryTest, PlaybackAdjustmentsStoreTheImpliedPitchWithoutStamping)
{
    seedRow({{"playback_presets", QStringLiteral("[]")}});
    const PlaybackPreset preset{QStringLiteral("p"), QStringLiteral("Fast"), {2.0, 1.0, true}};
    // With the pitch locked to the speed, the given semitones are replaced by what the speed
    // implies: 12 × log2(2.0) = 12. This applies to the current values, passed with 3.0, and to
    // the preset, passed with 1.0.
    runTask(repository->savePlaybackAdjustments({2.0, 3.0, true}, QList<PlaybackPreset>{preset}, QStringLiteral("p")));
    EXPECT_DOUBLE_EQ(stored("playback_pitch_semitones").toDouble(), 12.0);
    EXPECT_EQ(stored("playback_presets"),
              QStringLiteral(R"([{"id":"p","name":"Fast","speed":2.0,"pitchSemitones":12.0,"lockPitchToSpeed":true}])"));
    EXPECT_FALSE(store.writes.back().stamped);
    EXPECT_EQ(load().playbackPresets().size(), 1);

    store.writes.clear();
    runTask(repository->resetPlaybackDefaults());
    // The reset is split in two: the playback values go first without a stamp, then a second,
    // stamped write. The user's presets are left out of the first write and still load afterwards;
    // what is reset is the selection.
    ASSERT_EQ(store.writes.size(), 2u);
    EXPECT_FALSE(store.writes[0].stamped);
    EXPECT_FALSE(store.writes[0].columns.contains(QStringLiteral("playback_presets")));
    EXPECT_TRUE(store.writes[1].stamped);
    EXPECT_EQ(stored("selected_playback_preset_id"), QStringLiteral("none"));
    EXPECT_EQ(stored("replay_gain_mode"), QStringLiteral("smart"));
    EXPECT_EQ(stored("cellular_max_bit_rate").toLongLong(), 192);
    EXPECT_EQ(load().playbackPresets().size(), 1);
}

TEST_F(SettingsRepositoryTest, LastFmKeyInTheRowMovesToSecureStorage)
{
    seedRow({{"last_fm_api_key", QStringLiteral("legacy-key")}});
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));
    // The load returns the key and moves it in the same call: it is now in secure storage and the
    // column is empty. The second load below therefore reads it from there.
    EXPECT_EQ(backend->entries().value(kLastFmApiKeyCredentialKey), QStringLiteral("legacy-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));

    runTask(repository->setLastFmApiKey(QStringLiteral("new-key")));
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("new-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));
    // Passing no key deletes the entry from secure storage instead of storing an empty one.
    runTask(repository->setLastFmApiKey(std::nullopt));
    EXPECT_FALSE(load().lastFmApiKey());
    EXPECT_FALSE(backend->entries().contains(kLastFmApiKeyCredentialKey));
}

TEST_F(SettingsRepositoryTest, LastFmKeyStaysInTheRowWhileSecureStorageFails)
{
    seedRow({{"last_fm_api_key", QStringLiteral("legacy-key")}});
    // This fails a single write, so the first load keeps the key in the row and still returns it.
    // Emptying the column before the key is stored would lose it.
    backend->failNext(InMemoryCredentialBackend::Operation::write);
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));
    EXPECT_EQ(stored("last_fm_api_key"), QStringLiteral("legacy-key"));
    // The next read moves it.
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));

    // The key reached secure storage but the column could not be emptied:
    // the load still succeeds and the next one tries again.
    store.row = store.row->with(QStringLiteral("last_fm_api_key"), QStringLiteral("legacy-key"));
    // Unlike failNext, this failure lasts until it is cleared, which is why the test resets it
    // before the final load.
    store.failOnColumn = QStringLiteral("last_fm_api_key");
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));
    EXPECT_EQ(stored("last_fm_api_key"), QStringLiteral("legacy-key"));
    store.failOnColumn.clear();
    EXPECT_EQ(load().lastFmApiKey(), QStringLiteral("legacy-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));

    // A failing read gives no key, not a failed load.
    backend->failNext(InMemoryCredentialBackend::Operation::read);
    // The column was emptied by the previous load, so the row has no copy left to fall back on.
    EXPECT_FALSE(load().lastFmApiKey());
}

TEST(SettingsRepositoryHelpersTest, NormalizeStreamFormat)
{
    // Surrounding blanks and tabs are trimmed and the rest is lowercased. Text that is blank after
    // trimming counts as no format, the same as a missing value.
    EXPECT_EQ(normalizeStreamFormat(QStringLiteral("  OPUS \t")), QStringLiteral("opus"));
    EXPECT_FALSE(normalizeStreamFormat(QStringLiteral("   ")));
    EXPECT_FALSE(normalizeStreamFormat(std::nullopt));
}

TEST(SettingsRepositoryHelpersTest, LastFmValidationResultFromErrorBody)
{
    struct Case {
        const char* body;
        std::optional<qint64> code;
        QString message;
    };
    // The code may arrive as a number or as digits in a string, and a fraction is cut, so 10.7
    // gives 10. Words and booleans give no code. A message that is not a string is turned into
    // text, as with 7, while a missing or null one gets the standard sentence.
    const Case cases[] = {
        {R"({"error":"10","message":"Invalid API key"})", 10, QStringLiteral("Invalid API key")},
        {R"({"error":10.7})", 10, QStringLiteral("Last.fm rejected this key.")},
        {R"({"error":26,"message":null})", 26, QStringLiteral("Last.fm rejected this key.")},
        {R"({"error":"ten","message":7})", std::nullopt, QStringLiteral("7")},
        {R"({"error":true})", std::nullopt, QStringLiteral("Last.fm rejected this key.")},
    };
    for (const auto& c : cases) {
        const auto result = LastFmApiKeyValidationResult::fromErrorBody(
            QJsonDocument::fromJson(QByteArray(c.body)).object(), 403);
        // A result built from an error body is invalid even when no code could be read from it,
        // and the HTTP status is passed through unchanged.
        EXPECT_FALSE(result.valid) << c.body;
        EXPECT_EQ(result.errorCode, c.code) << c.body;
        EXPECT_EQ(result.message, c.message) << c.body;
        EXPECT_EQ(result.statusCode, 403);
    }
}

} // namespace
