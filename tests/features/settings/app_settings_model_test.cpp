/*
 * Checks AppSettingsModel as a pure value: what it holds by default, what copyWith changes, how it
 * decodes a stored row, and what it derives from its fields. The tests share only the constant
 * from defaults(); they go on from there through copyWith, or they fill a SettingsRow by hand and
 * pass it to fromRow, so no database is involved. The derived results are the integration policy,
 * the appearance snapshot, the matching look and the list of column values for a save. No test
 * depends on another having run.
 */
#include "settings_test_support.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/domain/settings_decoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarlo;

namespace {

TEST(AppSettingsModelTest, DefaultsHoldTheModelsOwnValues)
{
    const auto& model = AppSettingsModel::defaults();
    // The same address twice: defaults() hands out one shared instance, so a reference to it can
    // be kept.
    EXPECT_EQ(&model, &AppSettingsModel::defaults());
    EXPECT_EQ(model.cellularMaxBitRate(), 192);
    EXPECT_EQ(model.cellularFormat(), QStringLiteral("opus"));
    EXPECT_FALSE(model.wifiMaxBitRate());
    EXPECT_TRUE(model.wifiOnlyDownloads());
    EXPECT_EQ(model.replayGainMode(), ReplayGainMode::smart);
    EXPECT_TRUE(model.albumQueueEnabled());
    EXPECT_TRUE(model.likedQueueEnabled());
    EXPECT_EQ(model.themeMode(), ThemeMode::dark);
    EXPECT_EQ(model.nightScheduleStartMinutes(), 1320);
    EXPECT_EQ(model.autoDarkStartMinutes(), 1200);
    EXPECT_EQ(model.flatAreas().bits(), 7);
    EXPECT_EQ(model.haptics(), HapticsPrefs(true, 0));
    EXPECT_EQ(model.disabledIntegrations(), QStringLiteral("[]"));
    EXPECT_EQ(model.gridArtworkSize(), GridArtworkSize::auto_);
    EXPECT_EQ(model.density(), TarloDensity::comfortable);
    EXPECT_EQ(model.homeRecommendationsIntervalSeconds(), 8);
    EXPECT_DOUBLE_EQ(model.desktopPlaybackVolume(), 1.0);
    EXPECT_TRUE(model.setupHighlightsSeen().isEmpty());
    EXPECT_FALSE(model.homeSectionOrder());
    EXPECT_EQ(model.saveAllBaseline(), nullptr);
}

TEST(AppSettingsModelTest, CopyWithReplacesGivenFieldsAndClearFlagsWin)
{
    const auto& base = AppSettingsModel::defaults();
    // The bit rate is given and cleared in one call, and the flag wins. Designated initializers
    // must follow the declaration order of Changes, so moving a field there breaks calls such as
    // this one.
    const auto copy = base.copyWith({.wifiMaxBitRate = 320, .themeMode = ThemeMode::light,
                                     .flatAreas = FlatAreas::fromBits(2), .lastFmApiKey = QStringLiteral("k"),
                                     .clearWifiBitRate = true});
    EXPECT_FALSE(copy.wifiMaxBitRate());
    EXPECT_EQ(copy.themeMode(), ThemeMode::light);
    EXPECT_EQ(copy.flatAreas().bits(), 2);
    EXPECT_EQ(copy.lastFmApiKey(), QStringLiteral("k"));
    // The source is unchanged.
    EXPECT_EQ(base.themeMode(), ThemeMode::dark);

    // A none argument never clears; only the flag does.
    const auto same = copy.copyWith({.lastFmApiKey = std::nullopt});
    EXPECT_EQ(same.lastFmApiKey(), QStringLiteral("k"));
    EXPECT_FALSE(copy.copyWith({.clearLastFmApiKey = true}).lastFmApiKey());

    struct ClearCase {
        AppSettingsModel::Changes changes;
        std::function<bool(const AppSettingsModel&)> isEmpty;
    };
    // The optional fields that are empty by default get a value here, so that each flag has
    // something to clear. The cellular format needs none, as its default is opus.
    const auto full = base.copyWith({.wifiMaxBitRate = 1, .wifiFormat = QStringLiteral("mp3"), .cellularMaxBitRate = 2,
                                     .colorSchemeSeed = 3, .replayGainUntaggedDb = -6.0});
    const ClearCase clears[] = {
        {{.clearWifiBitRate = true}, [](const auto& m) { return !m.wifiMaxBitRate(); }},
        {{.clearWifiFormat = true}, [](const auto& m) { return !m.wifiFormat(); }},
        {{.clearCellularBitRate = true}, [](const auto& m) { return !m.cellularMaxBitRate(); }},
        {{.clearCellularFormat = true}, [](const auto& m) { return !m.cellularFormat(); }},
        {{.clearColorSchemeSeed = true}, [](const auto& m) { return !m.colorSchemeSeed(); }},
        {{.clearReplayGainUntaggedDb = true}, [](const auto& m) { return !m.replayGainUntaggedDb(); }},
    };
    for (const auto& c : clears) {
        EXPECT_FALSE(c.isEmpty(full));
        EXPECT_TRUE(c.isEmpty(full.copyWith(c.changes)));
    }
}

TEST(AppSettingsModelTest, RowValuesReachTheModelAsStored)
{
    SettingsRow row;
    row.columns = {{QStringLiteral("cellular_format"), QVariant()},
                   {QStringLiteral("theme_mode"), QStringLiteral("weird")},
                   {QStringLiteral("color_vividness"), qint64(9)},
                   {QStringLiteral("sync_interval_minutes"), qint64(-3)},
                   {QStringLiteral("gapless_enabled"), qint64(0)},
                   {QStringLiteral("replay_gain_loudness"), QStringLiteral("loud")},
                   {QStringLiteral("corner_style"), QStringLiteral("nope")},
                   {QStringLiteral("home_density"), QStringLiteral("compact")},
                   {QStringLiteral("desktop_playback_volume"), 1.7},
                   {QStringLiteral("desktop_last_audible_volume"), 0.0},
                   {QStringLiteral("haptics_enabled"), qint64(1)},
                   {QStringLiteral("haptics_disabled"), qint64(130)},
                   {QStringLiteral("custom_color_presets"), QStringLiteral("[255]")}};
    // The column is taken out again, so the format is absent from the row when it is read, just as
    // the cellular bit rate is. Both then read as none.
    row = row.without(QStringLiteral("cellular_format"));
    const auto model = AppSettingsModel::fromRow(row);
    // A NULL optional column reads as none, not as the model's default.
    EXPECT_FALSE(model.cellularFormat());
    EXPECT_FALSE(model.cellularMaxBitRate());
    // An unknown text falls back to the field's default, here as with the corner style below,
    // while plain numbers such as 9 and -3 pass unchanged.
    EXPECT_EQ(model.themeMode(), ThemeMode::dark);
    EXPECT_EQ(model.colorVividness(), 9);
    EXPECT_EQ(model.syncIntervalMinutes(), -3);
    EXPECT_FALSE(model.gaplessEnabled());
    EXPECT_EQ(model.replayGainLoudness(), ReplayGainLoudness::loud);
    EXPECT_EQ(model.cornerStyle(), TarloCornerStyle::rounded);
    EXPECT_EQ(model.density(), TarloDensity::compact);
    // Volumes are sanitized on reading: 1.7 is cut to 1.0, and a last audible volume of 0.0
    // becomes 1.0 because 0 is not audible.
    EXPECT_DOUBLE_EQ(model.desktopPlaybackVolume(), 1.0);
    EXPECT_DOUBLE_EQ(model.desktopLastAudibleVolume(), 1.0);
    // 130 is 128 + 2. Bit 128 is dropped and 2 stays, so one bit that isn't accepted doesn't spoil
    // the rest of the mask.
    EXPECT_EQ(model.haptics().disabledMask(), 2);
    EXPECT_EQ(model.customColorPresets(), QList<qint64>{255});
    ASSERT_NE(model.saveAllBaseline(), nullptr);
}

TEST(AppSettingsModelTest, OutOfRangeOrWrongKindFallsBackForThatFieldOnly)
{
    struct Case {
        const char* column;
        QVariant stored;
        std::function<bool(const AppSettingsModel&)> isDefault;
    };
    // 8 and -1 lie just outside the range 0 to 7; the other cases store text where a number
    // belongs or a number where text belongs.
    const Case cases[] = {
        {"flat_areas", qint64(8), [](const auto& m) { return m.flatAreas().bits() == 7; }},
        {"flat_areas", qint64(-1), [](const auto& m) { return m.flatAreas().bits() == 7; }},
        {"flat_areas", QStringLiteral("seven"), [](const auto& m) { return m.flatAreas().bits() == 7; }},
        {"theme_mode", qint64(3), [](const auto& m) { return m.themeMode() == ThemeMode::dark; }},
        {"gapless_enabled", QStringLiteral("yes"), [](const auto& m) { return m.gaplessEnabled(); }},
        {"replay_gain_preamp", QStringLiteral("loud"), [](const auto& m) { return m.replayGainPreamp() == 0.0; }},
        {"appearance_looks", qint64(1), [](const auto& m) { return m.appearanceLooks().isEmpty(); }},
    };
    for (const auto& c : cases) {
        SettingsRow row;
        // The second column holds a good value in the same row, so a fallback that reset the whole
        // model would show up.
        row.columns = {{QString::fromLatin1(c.column), c.stored},
                       {QStringLiteral("crossfade_duration_seconds"), qint64(9)}};
        const auto model = AppSettingsModel::fromRow(row);
        EXPECT_TRUE(c.isDefault(model)) << c.column;
        EXPECT_EQ(model.crossfadeDurationSeconds(), 9) << c.column;
    }
    SettingsRow good;
    good.columns = {{QStringLiteral("flat_areas"), qint64(5)}};
    EXPECT_EQ(AppSettingsModel::fromRow(good).flatAreas().bits(), 5);
}

TEST(AppSettingsModelTest, SanitizedVolumes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Finite values are clamped to 0 to 1, and anything not finite gives 1.0. That test has to
    // come before the clamp, which would turn minus infinity into 0.
    const std::pair<double, double> volumes[] = {{-0.5, 0.0}, {1.7, 1.0}, {nan, 1.0}, {inf, 1.0}, {-inf, 1.0}, {0.4, 0.4}};
    for (const auto& [in, out] : volumes) {
        EXPECT_DOUBLE_EQ(sanitizeVolume(in), out) << in;
    }
    // Values up to 0.001 count as silent and give full volume; 0.002 is kept. A negative value
    // ends up there too, since it is no louder than 0.
    const std::pair<double, double> audible[] = {{0.0, 1.0}, {0.001, 1.0}, {0.002, 0.002}, {-1.0, 1.0}, {nan, 1.0}};
    for (const auto& [in, out] : audible) {
        EXPECT_DOUBLE_EQ(sanitizeAudibleVolume(in), out) << in;
    }
}

TEST(AppSettingsModelTest, LastFmAvailabilityNeedsANonBlankKey)
{
    const auto& base = AppSettingsModel::defaults();
    // In spite of its name this callback returns true; the last check passes one that returns
    // false.
    const auto never = [] { return true; };
    EXPECT_FALSE(base.lastFmAvailable(never));
    EXPECT_FALSE(base.copyWith({.lastFmApiKey = QStringLiteral("   ")}).lastFmAvailable(never));
    EXPECT_TRUE(base.copyWith({.lastFmApiKey = QStringLiteral(" abc ")}).lastFmAvailable([] { return false; }));
}

TEST(AppSettingsModelTest, IntegrationPolicyFoldsTheLegacyFlagsIn)
{
    SettingsRow row;
    row.columns = {{QStringLiteral("disabled_integrations"),
                    QStringLiteral(R"(["deezer","updates.source.github","lastfm.radio","lrclib.lyrics","bogus"])")},
                   {QStringLiteral("use_lrclib"), qint64(0)},
                   {QStringLiteral("listen_brainz_scrobbling_enabled"), qint64(1)},
                   {QStringLiteral("listen_brainz_token_valid"), qint64(1)},
                   {QStringLiteral("update_check_enabled"), qint64(0)},
                   {QStringLiteral("external_integrations_enabled"), qint64(0)}};
    const auto policy = AppSettingsModel::fromRow(row).integrationPolicy(true);
    EXPECT_FALSE(policy.master);
    // bogus and updates.source.github are filtered out of the stored list. The switched-off update
    // check adds updates.automatic, and lrclib.lyrics, which comes from both the list and its own
    // flag, is in the set once. ListenBrainz scrobbling is on in this row, so it isn't listed.
    EXPECT_EQ(policy.disabled, (QSet<QString>{QStringLiteral("deezer"), QStringLiteral("lastfm.radio"),
                                              QStringLiteral("updates.automatic"), QStringLiteral("lrclib.lyrics")}));
    EXPECT_TRUE(policy.lastFmVerified);
    EXPECT_TRUE(policy.listenBrainzVerified);

    const auto defaults = AppSettingsModel::defaults().integrationPolicy(false);
    // The stored list is empty here, so this entry comes from the scrobbling flag, which is off by
    // default.
    EXPECT_EQ(defaults.disabled, QSet<QString>{QStringLiteral("listenbrainz.scrobbling")});
}

TEST(AppSettingsModelTest, AppearanceSnapshotCarriesAllMembers)
{
    const auto snapshot = AppSettingsModel::defaults().appearanceSnapshot();
    // The comparison is on the text, so the order of the 27 members counts and not just their
    // values. An unset seed or grid density is written as null and not left out.
    EXPECT_EQ(QString::fromStdString(snapshot.toJson().dump()),
              QStringLiteral(R"({"themeMode":"dark","oledForAuto":false,"colorStyle":"neutral","colorSchemeSeed":null,)"
                             R"("dynamicAlbumColorEnabled":false,"nightScheduleEnabled":false,"nightScheduleStartMinutes":1320,)"
                             R"("nightScheduleEndMinutes":420,"albumArtShade":false,"albumArtColoredShade":false,)"
                             R"("colorVividness":0,"surfaceDepthLight":0,"surfaceDepthDark":0,"surfaceTintLight":0,)"
                             R"("surfaceTintDark":0,"controlColor":"accent","flatSurfaces":false,"flatAreas":7,)"
                             R"("cornerStyle":"rounded","coverArtShape":"square","nowPlayingArtShape":"rounded",)"
                             R"("artistCardShape":"circle","gridArtworkSize":"auto","albumGridDensity":null,)"
                             R"("density":"comfortable","artistViewMode":"grid","nowPlayingBackground":"tinted"})"));
}

// Makes a look from a partial snapshot. The id serves as the name too, and members left out of the
// JSON take no part in matching.
AppearanceLook lookOf(const char* id, const char* snapshotJson)
{
    return AppearanceLook{QString::fromLatin1(id), QString::fromLatin1(id), 1,
                          AppearanceSnapshot::fromJson(SettingsJson::parse(snapshotJson))};
}

TEST(AppSettingsModelTest, MatchingLookPrefersTheSelectedOne)
{
    const QList<AppearanceLook> looks = {lookOf("first", R"({"colorStyle":"neutral"})"),
                                         lookOf("selected", R"({"cornerStyle":"rounded"})"),
                                         lookOf("other", R"({"colorStyle":"night"})")};
    const auto model = AppSettingsModel::defaults().copyWith(
        {.appearanceLooks = looks, .selectedAppearanceLookId = QStringLiteral("selected")});
    EXPECT_EQ(model.matchingAppearanceLook(), QStringLiteral("selected"));
    EXPECT_EQ(model.matchingAppearanceLook(QStringLiteral("first")), QStringLiteral("first"));
    // The argument replaces the stored selection: other doesn't match, so the search goes to the
    // first match in the list and not back to selected.
    EXPECT_EQ(model.matchingAppearanceLook(QStringLiteral("other")), QStringLiteral("first"));
    // The selected look no longer matches: the first matching one stands in.
    const auto soft = model.copyWith({.cornerStyle = TarloCornerStyle::soft});
    // This look names only the colour style, so the new corner style doesn't disturb it. The check
    // below changes the colour style as well and leaves no match.
    EXPECT_EQ(soft.matchingAppearanceLook(), QStringLiteral("first"));
    EXPECT_FALSE(soft.copyWith({.colorStyle = QStringLiteral("pastel")}).matchingAppearanceLook());
}

TEST(AppSettingsModelTest, AutomaticLooksOnSystemIgnoreThemeAndSchedule)
{
    const QList<AppearanceLook> looks = {
        lookOf("l", R"({"themeMode":"light","nightScheduleEnabled":true,"nightScheduleStartMinutes":5,"colorStyle":"neutral"})")};
    SettingsRow row;
    row.columns = {{QStringLiteral("theme_mode"), QStringLiteral("system")},
                   {QStringLiteral("auto_looks_enabled"), qint64(1)},
                   {QStringLiteral("appearance_looks"), encodeAppearanceLooks(looks)}};
    // With automatic looks on and the theme left to the system, only the colour style is compared
    // and the look matches. Once the flag is off, light against system is enough to rule it out.
    EXPECT_EQ(AppSettingsModel::fromRow(row).matchingAppearanceLook(), QStringLiteral("l"));
    row = row.with(QStringLiteral("auto_looks_enabled"), qint64(0));
    EXPECT_FALSE(AppSettingsModel::fromRow(row).matchingAppearanceLook());
}

TEST(AppSettingsModelTest, SaveAllValuesConvertTheModel)
{
    const auto model = AppSettingsModel::defaults().copyWith({.replayGainLoudness = ReplayGainLoudness::quiet});
    const auto values = model.saveAllValues();
    ASSERT_EQ(values.size(), 44);
    QHash<QString, QVariant> byColumn;
    for (const auto& [column, value] : values) {
        // Has to run before the insert: QHash replaces the value of an existing key, so a column
        // listed twice would otherwise go unnoticed.
        EXPECT_FALSE(byColumn.contains(column)) << column.toStdString();
        byColumn.insert(column, value);
    }
    EXPECT_EQ(byColumn.value(QStringLiteral("replay_gain_loudness")), QStringLiteral("quiet"));
    EXPECT_TRUE(byColumn.value(QStringLiteral("library_page_order")).isNull());
    EXPECT_TRUE(byColumn.value(QStringLiteral("wifi_max_bit_rate")).isNull());
    EXPECT_EQ(byColumn.value(QStringLiteral("cellular_max_bit_rate")).toLongLong(), 192);
    EXPECT_FALSE(byColumn.contains(QStringLiteral("theme_mode")));
}

} // namespace
