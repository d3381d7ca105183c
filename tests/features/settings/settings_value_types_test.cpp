/*
 * Checks the small value types behind the settings: when a night schedule is active and when it
 * next changes, how bit masks and tuning values are limited, and how stored texts and numbers
 * become enum members. The tests call the types directly and need no database or application
 * graph. Bad input is met in two ways, and the cases pin down which applies: stored values fall
 * back to a default, are clamped or lose unknown bits, while flat-area bits out of range throw.
 * Equality and hashing are tested together, because equal values must hash alike.
 */
#include "settings_test_support.h"
#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/download_quality_preference.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/haptics_prefs.h"
#include "features/settings/domain/night_schedule.h"
#include "features/settings/domain/settings_enums.h"
#include "common/settings_exceptions.h"
#include "utils/value_hash.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarlo;

namespace {

// Builds a time in the machine's own zone. Expected and actual values both come from here, so the
// results don't depend on which zone that is.
QDateTime localAt(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

struct ActiveCase {
    NightSchedule schedule;
    int hour;
    int minute;
    bool active;
};

TEST(NightScheduleTest, WindowHoldsFromStartUpToButExcludingEnd)
{
    // Minutes count from midnight: 1320 is 22 * 60, so 22:00, and 420 is 7:00. The overnight
    // window starts later than it ends and therefore wraps past midnight; the daytime one has the
    // same edges swapped.
    const NightSchedule overnight{true, 1320, 420};
    const NightSchedule daytime{true, 420, 1320};
    // Equal start and end (600 to 600) make an empty window, not one of a whole day. The last case
    // lies inside its window at 23:00 but is switched off.
    const ActiveCase cases[] = {
        {overnight, 22, 0, true},   {overnight, 6, 59, true},  {overnight, 7, 0, false},
        {overnight, 12, 0, false},  {daytime, 7, 0, true},     {daytime, 21, 59, true},
        {daytime, 22, 0, false},    {{true, 600, 600}, 10, 0, false}, {{false, 1320, 420}, 23, 0, false},
    };
    for (const auto& c : cases) {
        // Each check is made 30 seconds into the minute, so 6:59:30 must still be active and
        // 7:00:30 must not. The last minute before the end belongs to the window as a whole.
        EXPECT_EQ(c.schedule.isActiveAt(localAt(2026, 3, 10, c.hour, c.minute, 30)), c.active)
            << c.schedule.startMinutes << "-" << c.schedule.endMinutes << " at " << c.hour << ":" << c.minute;
    }
}

TEST(NightScheduleTest, NextTransitionIsStrictlyAfterNow)
{
    const NightSchedule schedule{true, 1320, 420};
    // An edge exactly at now counts for tomorrow.
    EXPECT_EQ(schedule.nextTransition(localAt(2026, 3, 10, 22, 0)), localAt(2026, 3, 11, 7, 0));
    // Seconds count when looking for the next edge: at 21:59:30 the 22:00 edge is still 30 seconds
    // ahead and belongs to the same day.
    EXPECT_EQ(schedule.nextTransition(localAt(2026, 3, 10, 21, 59, 30)), localAt(2026, 3, 10, 22, 0));
    // Past the last edge of the month's last day the next one is on the 1st.
    EXPECT_EQ(schedule.nextTransition(localAt(2026, 1, 31, 23, 0)), localAt(2026, 2, 1, 7, 0));
    // 22:30 is past both of the day's edges, so the search moves to the next date, which here also
    // changes the month and the year.
    EXPECT_EQ(schedule.nextTransition(localAt(2026, 12, 31, 22, 30)), localAt(2027, 1, 1, 7, 0));
    // UTC stays UTC.
    const QDateTime utcNow(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC);
    // At 8:00 the 7:00 edge has passed and the 22:00 one is still to come, so the answer stays on
    // the same date.
    EXPECT_EQ(schedule.nextTransition(utcNow), QDateTime(QDate(2026, 3, 10), QTime(22, 0), Qt::UTC));
    const QDateTime offsetNow(QDate(2026, 3, 10), QTime(23, 0), Qt::OffsetFromUTC, 3600);
    const QDateTime offsetNext = schedule.nextTransition(offsetNow);
    EXPECT_EQ(offsetNext, QDateTime(QDate(2026, 3, 11), QTime(7, 0), Qt::OffsetFromUTC, 3600));
    // QDateTime compares instants, so 7:00 at one hour ahead of UTC would also equal 6:00 UTC. The
    // offset needs its own check to show that the result keeps the kind of time it was given.
    EXPECT_EQ(offsetNext.offsetFromUtc(), 3600);
}

TEST(FlatAreasTest, BitsRoundTripAndRangeIsChecked)
{
    // 5 is binary 101: the lowest bit is surfaces, the middle one nowPlaying and the highest
    // artworkText, so the middle area is the one that is off.
    const FlatAreas five = FlatAreas::fromBits(5);
    EXPECT_TRUE(five.surfaces);
    EXPECT_FALSE(five.nowPlaying);
    EXPECT_TRUE(five.artworkText);
    EXPECT_EQ(five.bits(), 5);
    for (qint64 bits = 0; bits <= 7; ++bits) {
        EXPECT_EQ(FlatAreas::fromBits(bits).bits(), bits);
    }
    // 8 is the first value past the three bits. 1 << 40 has nothing but zeros in its low 32 bits,
    // so a check made after narrowing to int would take it for 0 and accept it.
    for (qint64 bad : {8LL, -1LL, 1LL << 40}) {
        try {
            FlatAreas::fromBits(bad);
            // Reached only when fromBits() did not throw. Without it, an accepted bad value would
            // pass the test unnoticed.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const SettingsRangeException& error) {
            EXPECT_EQ(error.argumentName(), QStringLiteral("bits"));
            EXPECT_EQ(error.value(), bad);
        }
    }
    // Naming one field changes that bit alone: 5 plus the nowPlaying bit, 2, makes 7. An empty
    // change set returns the same areas.
    EXPECT_EQ(five.copyWith({.nowPlaying = true}).bits(), 7);
    EXPECT_EQ(five.copyWith({}).bits(), 5);
}

TEST(ValueEqualityTest, FlatAreasHashIsTheHashOfItsBits)
{
    // A default FlatAreas has all three areas on, 1 + 2 + 4 = 7, and its hash is that of the
    // number, not a combination of three booleans.
    EXPECT_EQ(FlatAreas{}.hash(), valueHash(7));
    EXPECT_EQ(FlatAreas::fromBits(3), (FlatAreas{true, true, false}));
    EXPECT_EQ(FlatAreas::fromBits(3).hash(), (FlatAreas{true, true, false}).hash());
    EXPECT_NE(FlatAreas::fromBits(3), FlatAreas::fromBits(5));
}

TEST(ValueEqualityTest, EqualRecordsHashAlikeAndEachFieldTakesPart)
{
    // Each row: a base value and variants that differ in exactly one field.
    const NightSchedule schedule{true, 1320, 420};
    // If a field were left out of operator==, the variant that differs only in that field would
    // compare equal and fail here. A new field needs a new variant.
    for (const auto& other : {NightSchedule{false, 1320, 420}, NightSchedule{true, 1321, 420},
                              NightSchedule{true, 1320, 421}}) {
        EXPECT_NE(schedule, other);
    }
    EXPECT_EQ(schedule.hash(), (NightSchedule{true, 1320, 420}).hash());
    // Ties the hash to the fields in the order enabled, start, end. Reordering them would give
    // other hashes even though equality still held.
    EXPECT_EQ(schedule.hash(), combinedHash(true, 1320, 420));

    const HapticsPrefs haptics(true, 2);
    // 130 is 128 + 2. The constructor drops the unknown bit 128, so both objects hold mask 2 and
    // must be equal and hash alike.
    EXPECT_EQ(haptics, HapticsPrefs(true, 130));
    EXPECT_EQ(haptics.hash(), HapticsPrefs(true, 130).hash());
    EXPECT_NE(haptics, HapticsPrefs(false, 2));
    EXPECT_NE(haptics, HapticsPrefs(true, 4));

    const DownloadQualityPreference quality{DownloadQualityMode::transcode, 128, QStringLiteral("opus"), true};
    EXPECT_EQ(quality.hash(), (DownloadQualityPreference{DownloadQualityMode::transcode, 128, QStringLiteral("opus"), true}).hash());
    for (const auto& other : {
             DownloadQualityPreference{DownloadQualityMode::ask, 128, QStringLiteral("opus"), true},
             DownloadQualityPreference{DownloadQualityMode::transcode, 96, QStringLiteral("opus"), true},
             DownloadQualityPreference{DownloadQualityMode::transcode, 128, QStringLiteral("mp3"), true},
             DownloadQualityPreference{DownloadQualityMode::transcode, 128, QStringLiteral("opus"), false}}) {
        EXPECT_NE(quality, other);
    }

    const ColorTuning tuning(1, 2, 3, 4, 5, TarloControlColor::white);
    EXPECT_EQ(tuning, ColorTuning(1, 2, 3, 4, 5, TarloControlColor::white));
    EXPECT_EQ(tuning.hash(), ColorTuning(1, 2, 3, 4, 5, TarloControlColor::white).hash());
    // Each row changes one argument of the base tuning: the five numbers in turn, then the colour.
    for (const auto& other : {ColorTuning(0, 2, 3, 4, 5, TarloControlColor::white),
                              ColorTuning(1, 0, 3, 4, 5, TarloControlColor::white),
                              ColorTuning(1, 2, 0, 4, 5, TarloControlColor::white),
                              ColorTuning(1, 2, 3, 0, 5, TarloControlColor::white),
                              ColorTuning(1, 2, 3, 4, 0, TarloControlColor::white),
                              ColorTuning(1, 2, 3, 4, 5, TarloControlColor::accent)}) {
        EXPECT_NE(tuning, other);
    }
    // The hash is ordered: swapping two values changes it.
    EXPECT_NE(ColorTuning(1, 2, 0, 0, 0, TarloControlColor::accent).hash(),
              ColorTuning(2, 1, 0, 0, 0, TarloControlColor::accent).hash());
}

TEST(ColorTuningTest, ConstructorKeepsValuesInRange)
{
    // Vividness and the two depths are held between -5 and 5, so -8 becomes -5 and 9 becomes 5.
    // Tints are capped at 5 as well, but the dark tint stops at 0 on the way down, so -1 becomes
    // 0.
    const ColorTuning tuning(-8, 9, -6, 7, -1, TarloControlColor::accent);
    EXPECT_EQ(tuning.vividness(), -5);
    EXPECT_EQ(tuning.lightDepth(), 5);
    EXPECT_EQ(tuning.darkDepth(), -5);
    EXPECT_EQ(tuning.lightTint(), 5);
    EXPECT_EQ(tuning.darkTint(), 0);
}

TEST(HapticsPrefsTest, UnknownBitsAreDroppedAndCategoriesOwnTheirBits)
{
    const HapticsPrefs prefs(true, 130);
    EXPECT_EQ(prefs.disabledMask(), 2);
    const QMetaEnum meta = QMetaEnum::fromType<HapticCategory>();
    // The position in the enumeration is the bit: the member at index i owns 1 << i. Moving or
    // inserting members would change what an existing mask disables.
    for (int i = 0; i < meta.keyCount(); ++i) {
        const auto category = static_cast<HapticCategory>(meta.value(i));
        EXPECT_EQ(hapticCategoryBit(category), 1 << i);
        // The mask lists what is disabled. After clean-up it is 2, the bit at index 1, which
        // belongs to playbackButtons; the other categories stay allowed.
        EXPECT_EQ(prefs.allows(category), category != HapticCategory::playbackButtons) << debugText(category).toStdString();
        // The main switch wins: with it off, no category is allowed even though the mask disables
        // none.
        EXPECT_FALSE(HapticsPrefs(false, 0).allows(category));
    }
    EXPECT_EQ(hapticCategoryLabel(HapticCategory::slidersAndRulers), QStringLiteral("Sliders & Rulers"));
}

TEST(DownloadQualityPreferenceTest, StoredValuesFallBackOneByOne)
{
    struct Case {
        std::optional<QString> mode;
        std::optional<qint64> bitRate;
        std::optional<QString> format;
        std::optional<bool> prompted;
        DownloadQualityPreference expected;
    };
    // Each part is judged alone. In the first case the mode fails on its capital letter and
    // becomes ask, 200 is not an accepted bit rate and becomes 320, yet " AAC " is trimmed and
    // lowercased to aac. In the third, flac falls back to mp3 while the mode and the 96 beside it
    // are kept.
    const Case cases[] = {
        {QStringLiteral("Transcode"), 200, QStringLiteral(" AAC "), std::nullopt,
         {DownloadQualityMode::ask, 320, QStringLiteral("aac"), false}},
        {QStringLiteral("transcode"), 128, QStringLiteral("opus"), true,
         {DownloadQualityMode::transcode, 128, QStringLiteral("opus"), true}},
        {QStringLiteral("original"), 96, QStringLiteral("flac"), false,
         {DownloadQualityMode::original, 96, QStringLiteral("mp3"), false}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         {DownloadQualityMode::ask, 320, QStringLiteral("mp3"), false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadQualityPreference::fromStored(c.mode, c.bitRate, c.format, c.prompted), c.expected)
            << c.mode.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(DownloadQualityPreferenceTest, RowColumnsOrNoRow)
{
    EXPECT_EQ(DownloadQualityPreference::ofRow(std::nullopt),
              (DownloadQualityPreference{DownloadQualityMode::ask, 320, QStringLiteral("mp3"), false}));
    SettingsRow row;
    // The prompted flag is stored as a number, where 1 reads as true. The format is lowercased on
    // this path too, so OPUS comes back as opus.
    row.columns = {{QStringLiteral("download_quality_mode"), QStringLiteral("original")},
                   {QStringLiteral("download_max_bit_rate"), qint64(256)},
                   {QStringLiteral("download_format"), QStringLiteral("OPUS")},
                   {QStringLiteral("download_quality_prompted"), qint64(1)}};
    EXPECT_EQ(DownloadQualityPreference::ofRow(row),
              (DownloadQualityPreference{DownloadQualityMode::original, 256, QStringLiteral("opus"), true}));
    // A value of the wrong kind falls back like a missing one.
    row = row.with(QStringLiteral("download_max_bit_rate"), QStringLiteral("256"));
    // The text "256" is not converted to a number: the bit rate goes to its default of 320, not to
    // the 256 it spells.
    EXPECT_EQ(DownloadQualityPreference::ofRow(row).maxBitRate, 320);
}

TEST(SettingsEnumsTest, ParsersAreExactAndFallBackToTheDefaultMember)
{
    // Matching is by exact name: a capital letter or, further down, a leading space is enough to
    // miss. Unlike the download format above, these texts are neither trimmed nor lowercased.
    EXPECT_EQ(parseGridArtworkSize(QStringLiteral("Large")), GridArtworkSize::auto_);
    EXPECT_EQ(parseGridArtworkSize(QStringLiteral("large")), GridArtworkSize::large);
    EXPECT_EQ(parseGridArtworkSize(QStringLiteral("auto")), GridArtworkSize::auto_);
    EXPECT_EQ(parseTarloDensity(QStringLiteral("compact")), TarloDensity::compact);
    EXPECT_EQ(parseTarloDensity(std::nullopt), TarloDensity::comfortable);
    EXPECT_EQ(parseReplayGainLoudness(QStringLiteral("loud")), ReplayGainLoudness::loud);
    EXPECT_EQ(parseReplayGainLoudness(QStringLiteral(" loud")), ReplayGainLoudness::normal);
    EXPECT_EQ(parseNowPlayingBackground(QStringLiteral("plain")), NowPlayingBackground::plain);
    EXPECT_EQ(parseNowPlayingBackground(QStringLiteral("blurred")), NowPlayingBackground::tinted);
    EXPECT_EQ(parseTarloCornerStyle(QStringLiteral("soft")), TarloCornerStyle::soft);
    EXPECT_EQ(parseTarloCornerStyle(QStringLiteral("Soft")), TarloCornerStyle::rounded);
    EXPECT_EQ(parseTarloControlColor(QStringLiteral("white")), TarloControlColor::white);
    EXPECT_EQ(parseTarloControlColor(QStringLiteral("black")), TarloControlColor::accent);

    // The member is spelled auto_ because auto is a C++ keyword. The stored name leaves the
    // underscore off, and the parser above accepts the plain form.
    EXPECT_EQ(storedName(GridArtworkSize::auto_), QStringLiteral("auto"));
    EXPECT_EQ(debugText(TarloDensity::compact), QStringLiteral("TarloDensity.compact"));
    EXPECT_EQ(debugText(HapticCategory::notifications), QStringLiteral("HapticCategory.notifications"));
    EXPECT_EQ(debugText(UpdateDelivery::desktopSelfUpdate), QStringLiteral("UpdateDelivery.desktopSelfUpdate"));

    // When the first argument is false the shade is classic, even with the second one true. When
    // it is true, the second chooses between color and dark.
    EXPECT_EQ(albumTitleShadeOf(false, true), AlbumTitleShade::classic);
    EXPECT_EQ(albumTitleShadeOf(true, true), AlbumTitleShade::color);
    EXPECT_EQ(albumTitleShadeOf(true, false), AlbumTitleShade::dark);
}

// Every member's name reads back as that member, in declared order.
template <typename E>
void expectNamesRoundTrip(const QStringList& names)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    // Stops before the loop when the counts differ, so that meta.value(i) is not asked for an
    // index the enumeration lacks. A member added without a name in the test's list fails here.
    ASSERT_EQ(meta.keyCount(), names.size()) << meta.enumName();
    for (int i = 0; i < names.size(); ++i) {
        const auto member = static_cast<E>(meta.value(i));
        EXPECT_EQ(storedName(member), names.at(i));
        EXPECT_EQ(memberByStoredName<E>(names.at(i)), member) << names.at(i).toStdString();
    }
}

TEST(SettingsEnumsTest, ModeNamesRoundTripAndUnknownTextsReadAsTheyAlwaysDid)
{
    expectNamesRoundTrip<ThemeMode>({"system", "light", "dark", "oled"});
    expectNamesRoundTrip<ReplayGainMode>({"off", "smart", "track", "album"});
    expectNamesRoundTrip<ArtistViewMode>({"list", "grid"});

    // A text no member has: the theme was shown dark, the engine levelled
    // track by track and the artists page listed. No text is the default.
    const struct {
        // An absent text and a text no member has are kept apart. For levelling, nullopt gives
        // smart but an unknown text gives track; for artists it is grid against list. The theme is
        // dark either way.
        std::optional<QString> text;
        ThemeMode theme;
        ReplayGainMode levelling;
        ArtistViewMode artists;
    } cases[] = {
        {QStringLiteral("sepia"), ThemeMode::dark, ReplayGainMode::track, ArtistViewMode::list},
        {QStringLiteral("Light"), ThemeMode::dark, ReplayGainMode::track, ArtistViewMode::list},
        {QStringLiteral("Grid"), ThemeMode::dark, ReplayGainMode::track, ArtistViewMode::list},
        {QStringLiteral(" album"), ThemeMode::dark, ReplayGainMode::track, ArtistViewMode::list},
        {QString(), ThemeMode::dark, ReplayGainMode::track, ArtistViewMode::list},
        {std::nullopt, ThemeMode::dark, ReplayGainMode::smart, ArtistViewMode::grid},
    };
    for (const auto& c : cases) {
        const std::string text = c.text ? "'" + c.text->toStdString() + "'" : "none";
        EXPECT_EQ(parseThemeMode(c.text), c.theme) << text;
        EXPECT_EQ(parseReplayGainMode(c.text), c.levelling) << text;
        EXPECT_EQ(parseArtistViewMode(c.text), c.artists) << text;
    }
}

TEST(SettingsEnumsTest, AValueFromQmlIsTheMemberOrItsNumberAndNothingElse)
{
    // The members run from 0 (off) to 3 (album), so 4 is the first number past the end. A fraction
    // is refused, not cut down to 1, and 1e12 is refused, not squeezed into an int.
    // ThemeMode::light has the number 1, which would read as smart if the enumeration's type were
    // not checked.
    const struct {
        const char* name;
        QVariant value;
        std::optional<ReplayGainMode> mode;
    } cases[] = {
        {"the member", QVariant::fromValue(ReplayGainMode::album), ReplayGainMode::album},
        {"its number", QVariant(int(ReplayGainMode::track)), ReplayGainMode::track},
        {"a whole JavaScript number", QVariant(double(ReplayGainMode::off)), ReplayGainMode::off},
        {"a 64-bit number", QVariant(qint64(ReplayGainMode::smart)), ReplayGainMode::smart},
        {"a fraction", QVariant(1.5), std::nullopt},
        {"past the last member", QVariant(4), std::nullopt},
        {"negative", QVariant(-1), std::nullopt},
        {"beyond int", QVariant(1e12), std::nullopt},
        {"not a number", QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"the stored name", QVariant(QStringLiteral("track")), std::nullopt},
        {"a number as text", QVariant(QStringLiteral("2")), std::nullopt},
        {"a member of another enumeration", QVariant::fromValue(ThemeMode::light), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memberOfValue<ReplayGainMode>(c.value), c.mode) << c.name;
    }
}

} // namespace
