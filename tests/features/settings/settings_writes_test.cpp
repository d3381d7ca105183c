/*
 * Checks the functions that turn a settings change into column and value pairs. The tests call
 * them directly and look at the pairs, so no database takes part. Two things matter in each
 * result: which columns are present, because a part that was not given has to stay out of the
 * list, and what value each column carries after clamping or fallback.
 */
#include "settings_test_support.h"
#include "common/settings_exceptions.h"
#include "features/settings/domain/settings_writes.h"

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

// Keeps the order of the pairs, so comparisons with its result also fix the order in which the
// columns are produced.
QStringList columnsOf(const SettingsColumnValues& values)
{
    QStringList columns;
    for (const auto& pair : values) {
        columns.append(pair.first);
    }
    return columns;
}

// Returns a marker text for a missing column, not an empty QVariant, because an empty value is a
// real result: it is what clearing the user name writes.
QVariant valueOf(const SettingsColumnValues& values, const char* column)
{
    for (const auto& [name, value] : values) {
        if (name == QLatin1String(column)) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

TEST(SettingsWritesTest, NightScheduleClampsMinutesAndLeavesAbsentPartsOut)
{
    // 1500 is held to 1439, the last minute of a day (24 * 60 - 1), and -10 to 0. The first
    // argument is absent, so just the two minute columns come out.
    const auto changes = nightScheduleChanges(std::nullopt, 1500, -10);
    EXPECT_EQ(columnsOf(changes),
              (QStringList{QStringLiteral("night_schedule_start_minutes"), QStringLiteral("night_schedule_end_minutes")}));
    EXPECT_EQ(valueOf(changes, "night_schedule_start_minutes").toLongLong(), 1439);
    EXPECT_EQ(valueOf(changes, "night_schedule_end_minutes").toLongLong(), 0);
    EXPECT_TRUE(nightScheduleChanges(std::nullopt, std::nullopt, std::nullopt).isEmpty());
}

TEST(SettingsWritesTest, NamedValuesAreNormalised)
{
    EXPECT_EQ(valueOf(cornerStyleChanges(QStringLiteral("square")), "corner_style"), QStringLiteral("square"));
    // A name that is not known is replaced by the default before it is written, so the unknown
    // text itself never reaches the column.
    EXPECT_EQ(valueOf(cornerStyleChanges(QStringLiteral("bevel")), "corner_style"), QStringLiteral("rounded"));
    EXPECT_EQ(valueOf(nowPlayingBackgroundChanges(QStringLiteral("artwork")), "now_playing_background"),
              QStringLiteral("artwork"));
    EXPECT_EQ(valueOf(nowPlayingBackgroundChanges(QStringLiteral("Artwork")), "now_playing_background"),
              QStringLiteral("tinted"));
    // The ColorTuning constructor has already limited the numbers: 9 arrives as 5 and the dark
    // tint of -3 as 0.
    const auto tuning = colorTuningChanges(ColorTuning(9, 0, 0, 0, -3, TarloControlColor::white));
    EXPECT_EQ(valueOf(tuning, "color_vividness").toLongLong(), 5);
    EXPECT_EQ(valueOf(tuning, "surface_tint_dark").toLongLong(), 0);
    EXPECT_EQ(valueOf(tuning, "control_color"), QStringLiteral("white"));
    EXPECT_EQ(valueOf(flatAreasChanges(5), "flat_areas").toLongLong(), 5);
    // Flat areas are refused, not clamped: 8 is one past the largest mask, 7.
    EXPECT_THROW(flatAreasChanges(8), SettingsRangeException);
    EXPECT_THROW(flatAreasChanges(-1), SettingsRangeException);
}

TEST(SettingsWritesTest, ListenBrainzOptions)
{
    struct Case {
        std::optional<bool> enabled;
        std::optional<QString> userName;
        bool clearUserName;
        QStringList columns;
        QVariant userNameValue;
    };
    // The token column is written in all three cases. In the second, the clear flag wins over the
    // name given with it: the column is present but its value is empty. In the first, neither was
    // given and the column is absent.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, {QStringLiteral("listen_brainz_token_valid")}, QStringLiteral("<absent>")},
        {false, QStringLiteral("ann"), true,
         {QStringLiteral("listen_brainz_token_valid"), QStringLiteral("listen_brainz_scrobbling_enabled"),
          QStringLiteral("listen_brainz_user_name")},
         QVariant()},
        {std::nullopt, QStringLiteral("ann"), false,
         {QStringLiteral("listen_brainz_token_valid"), QStringLiteral("listen_brainz_user_name")},
         QStringLiteral("ann")},
    };
    for (const auto& c : cases) {
        const auto changes = listenBrainzChanges(true, c.enabled, c.userName, c.clearUserName);
        EXPECT_EQ(columnsOf(changes), c.columns);
        EXPECT_EQ(valueOf(changes, "listen_brainz_user_name"), c.userNameValue);
    }
}

} // namespace
