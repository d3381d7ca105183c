// The appearance options' texts, enabled states and layout rules.

#include "features/settings/presentation/appearance_option_texts.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The radio list needs two things together: a width below 440 and at least one label too wide for
// its segment. At 439 the segment leaves (439 - 32) / 4 - 24 = 77.75 for text, so the label of 80
// forces the list.
TEST(AppearanceOptionRules, ThemeModeFormFollowsTheWidthAndTheLabels)
{
    // "Auto" measured at large text scaling.
    const QList<double> large{40, 38, 44, 80};
    struct Case {
        double width;
        QList<double> labels;
        bool radio;
    };
    // At 440 the text room is 78, still less than 80, yet the segments stay, so the width limit
    // wins over the labels. The row of width 300 shows the reverse: a narrow page keeps its
    // segments while the labels fit.
    const Case cases[] = {
        {439, large, true}, {440, large, false}, {439, {30, 30, 30, 30}, false}, {300, {1, 1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(themeModeUsesRadioList(c.width, 16, c.labels), c.radio) << c.width;
    }
    EXPECT_DOUBLE_EQ(themeModeSegmentWidth(439, 16), (439 - 32) / 4.0 - 24);
}

TEST(AppearanceOptionRules, ColorStyleTiles)
{
    struct Case {
        double width;
        int columns;
        double tile;
    };
    // These rows sit on the edges of the rule. 324 is the smallest width here with four columns,
    // with tiles of 72 that leave 36 for the space between them; one less drops to two columns.
    // Tiles stop growing at 132, even at a width of 1000, and a width of 0 gives a tile of 0, not
    // a negative one.
    const Case cases[] = {{324, 4, 72}, {323, 2, 132}, {1000, 4, 132}, {0, 2, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(colorStyleColumns(c.width), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(colorStyleTileWidth(c.width), c.tile) << c.width;
    }
    // A NaN width must still give a usable column count, and it lands on the narrow layout.
    EXPECT_EQ(colorStyleColumns(std::nan("")), 2);
    EXPECT_EQ(colorStyleInfos().size(), 4);
    EXPECT_EQ(colorStyleInfo(TarloColorStyle::night).description,
              QStringLiteral("Warm colors with less blue light, for evening listening."));
    EXPECT_EQ(colorStyleInfo(TarloColorStyle::pastel).key, QStringLiteral("pastel"));
}

TEST(AppearanceOptionTexts, AutoRows)
{
    // Times are minutes of the day, so 1320 is 22 * 60, or 22:00, and 420 is 07:00. The texts
    // arrive already formatted, which keeps the locale out of this function.
    EXPECT_EQ(autoDarkWindowNote({true, 1320, 1320}, QStringLiteral("22:00"), QStringLiteral("22:00")),
              QStringLiteral("Start and end are the same, so it is never dark."));
    EXPECT_EQ(autoDarkWindowNote({true, 1320, 420}, QStringLiteral("22:00"), QStringLiteral("07:00")),
              QStringLiteral("Dark from 22:00 to 07:00, light the rest of the day."));
    EXPECT_EQ(autoLooksSubtitle(false), QStringLiteral("Save a preset first"));
    // With the first argument false, the second decides whether the switch can be used.
    EXPECT_FALSE(autoLooksSwitchEnabled(false, false));
    EXPECT_TRUE(autoLooksSwitchEnabled(false, true));
    AppearanceLook look;
    look.id = QStringLiteral("a");
    EXPECT_EQ(shownAutoLookId(QStringLiteral("a"), {look}), QStringLiteral("a"));
    // An id that is not in the list of looks gives no selection, so the page does not show a look
    // that is gone.
    EXPECT_EQ(shownAutoLookId(QStringLiteral("gone"), {look}), std::nullopt);

    const QLocale c(QLocale::C);
    EXPECT_EQ(minuteOfDayText(1320, c, true), QStringLiteral("22:00"));
    // 425 is 7 * 60 + 5, which checks that hours and minutes are both padded to two digits.
    EXPECT_EQ(minuteOfDayText(425, c, true), QStringLiteral("07:05"));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_FALSE(localeUses24Hour(us));
    // Only the clock digits are checked, as the rest of the 12-hour text comes from the locale
    // data.
    EXPECT_TRUE(minuteOfDayText(1320, us, false).contains(QStringLiteral("10:00")));
    EXPECT_TRUE(localeUses24Hour(QLocale(QLocale::German, QLocale::Germany)));
}

TEST(AppearanceOptionTexts, NightSchedule)
{
    const QString start = QStringLiteral("22:00");
    const QString end = QStringLiteral("07:00");
    const NightSchedule off{false, 1320, 420};
    const NightSchedule on{true, 1320, 420};
    EXPECT_EQ(nightScheduleSubtitle(off, TarloColorStyle::night, start, end),
              QStringLiteral("Your color style is already Night."));
    // Switching the schedule on makes no sense while Night is already the chosen style, but a
    // schedule that is on must stay possible to switch off, whatever the style.
    EXPECT_FALSE(nightScheduleSwitchEnabled(off, TarloColorStyle::night));
    EXPECT_TRUE(nightScheduleSwitchEnabled(on, TarloColorStyle::night));
    EXPECT_EQ(nightScheduleSubtitle(off, TarloColorStyle::neutral, start, end),
              QStringLiteral("Switches the color style to Night from 22:00 to 07:00. Theme mode stays as set."));
    EXPECT_EQ(nightScheduleSubtitle(on, TarloColorStyle::neutral, start, end), std::nullopt);

    struct Case {
        NightSchedule schedule;
        TarloColorStyle style;
        int minute;
        QStringList notes;
    };
    // The window from 1320 to 420 runs over midnight, so 1380 (23:00) and 100 (01:40) are both
    // inside it. The end is exclusive: at 420 the note is gone. Equal start and end get a note of
    // their own, and neither the Night style nor a schedule that is off gives any note.
    const Case cases[] = {
        {on, TarloColorStyle::neutral, 1380, {QStringLiteral("Night is on until 07:00.")}},
        {on, TarloColorStyle::neutral, 100, {QStringLiteral("Night is on until 07:00.")}},
        {on, TarloColorStyle::neutral, 420, {}},
        {on, TarloColorStyle::night, 1380, {}},
        {{true, 600, 600}, TarloColorStyle::neutral, 600, {QStringLiteral("Pick different start and end times.")}},
        {off, TarloColorStyle::neutral, 1380, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nightScheduleNotes(c.schedule, c.style, c.minute, end), c.notes) << c.minute;
    }
}

TEST(AppearanceOptionTexts, ChoiceSections)
{
    EXPECT_EQ(nowPlayingBackgroundDescription(NowPlayingBackground::plain),
              QStringLiteral("The plain background of your theme, with no album color."));
    EXPECT_EQ(nowPlayingBackgroundFootnote(true, true),
              QStringLiteral("With OLED and Flat Surfaces, Now Playing stays black."));
    // The footnote needs both conditions; one alone gives no text.
    EXPECT_EQ(nowPlayingBackgroundFootnote(true, false), std::nullopt);
    EXPECT_EQ(cornerStyleDescription(TarloCornerStyle::square),
              QStringLiteral("Crisp corners on cards, buttons and chips.\nArtwork follows Artwork Shape."));
    EXPECT_DOUBLE_EQ(cornerStyleGlyphRadius(TarloCornerStyle::rounded), 9);
    EXPECT_DOUBLE_EQ(cornerStyleGlyphRadius(TarloCornerStyle::soft), 5.6);
    EXPECT_DOUBLE_EQ(cornerStyleGlyphRadius(TarloCornerStyle::square), 1.6);
}

} // namespace
} // namespace tarlo
