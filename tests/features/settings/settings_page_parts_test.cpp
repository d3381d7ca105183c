// The volume levelling texts and numbers, the collapsible group and the
// setup highlight tags.

#include "features/settings/presentation/settings_collapsible_group.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "features/settings/presentation/volume_levelling.h"
#include "providers/playback_engine_assembly.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(VolumeLevelling, LevelTexts)
{
    // formatSignedDb writes negatives with the minus sign U+2212, while formatLevelDb uses the
    // ASCII hyphen, so the two kinds of expected text cannot be swapped.
    const QString minus(QChar(0x2212));
    // Levels are rounded to one decimal with halves going away from zero, then lose a trailing
    // ".0": -9.25 gives "-9.3" and -7.96 gives "-8". A value that rounds to zero also drops its
    // sign, so -0.04 reads "0".
    const std::pair<double, const char*> levels[] = {
        {-8.0, "-8"}, {-8.46, "-8.5"}, {-9.25, "-9.3"}, {-7.96, "-8"}, {0.0, "0"}, {-0.04, "0"}, {2.5, "2.5"},
    };
    for (const auto& [db, text] : levels) {
        EXPECT_EQ(formatLevelDb(db), QString::fromLatin1(text)) << db;
    }
    // Unlike the level text, the signed text keeps its decimal. Passing true puts a plus on zero
    // and positive values; a negative value gets its minus with either flag.
    EXPECT_EQ(formatSignedDb(7.0, true), QStringLiteral("+7.0"));
    EXPECT_EQ(formatSignedDb(0.0, true), QStringLiteral("+0.0"));
    EXPECT_EQ(formatSignedDb(-11.0, false), minus + QStringLiteral("11.0"));
    EXPECT_EQ(formatSignedDb(-4.25, true), minus + QStringLiteral("4.3"));
}

TEST(VolumeLevelling, LoudnessSubtitlesFollowThePlayer)
{
    const QString minus(QChar(0x2212));
    // The first flag tells whether the player can raise the volume, the second whether it has a
    // limiter. Among the cases below they change the sentence of the loud preset, which has none
    // when the player can do neither.
    const VolumeCapabilities limiter{true, true};
    const VolumeCapabilities boostOnly{true, false};
    const VolumeCapabilities downOnly{false, false};
    // The custom value is a boost over the -18 LUFS reference, so 7.0 gives -18 + 7 = -11.0 LUFS.
    // Custom subtitles keep one decimal, while the presets show whole numbers.
    const struct Case {
        ReplayGainLoudness preset;
        VolumeCapabilities caps;
        double custom;
        QString subtitle;
    } cases[] = {
        {ReplayGainLoudness::quiet, limiter, 0, minus + QStringLiteral("18 LUFS · ReplayGain reference level, most headroom")},
        {ReplayGainLoudness::normal, limiter, 0, minus + QStringLiteral("14 LUFS · Like Spotify and YouTube's default level")},
        {ReplayGainLoudness::loud, limiter, 0, minus + QStringLiteral("11 LUFS · A limiter keeps peaks from clipping")},
        {ReplayGainLoudness::loud, boostOnly, 0, minus + QStringLiteral("11 LUFS · Raises songs as far as their peaks allow")},
        {ReplayGainLoudness::loud, downOnly, 0, minus + QStringLiteral("11 LUFS")},
        {ReplayGainLoudness::custom, limiter, 7.0,
         minus + QStringLiteral("11.0 LUFS · +7.0 dB from the ReplayGain reference")},
        {ReplayGainLoudness::custom, limiter, 0.0,
         minus + QStringLiteral("18.0 LUFS · +0.0 dB from the ReplayGain reference")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loudnessSubtitle(c.preset, c.caps, c.custom), c.subtitle) << c.subtitle.toStdString();
    }
}

TEST(VolumeLevelling, AutomaticLevelFromTheLibrary)
{
    struct Case {
        qint64 count;
        std::optional<double> median;
        double automatic;
        const char* shown;
    };
    // The median counts from 20 songs on: 19 songs give the fallback of -8, 20 give the median
    // itself. It is held between -15 and 0, so -20.3 becomes -15 and 1.2 becomes 0. The level
    // stays unrounded at -9.25; rounding to -9.3 happens in the text.
    const Case cases[] = {
        {19, -3.0, -8.0, "-8"},   {20, -3.0, -3.0, "-3"},   {20, -20.3, -15.0, "-15"},
        {20, 1.2, 0.0, "0"},      {20, -9.25, -9.25, "-9.3"}, {40, std::nullopt, -8.0, "-8"},
    };
    for (const Case& c : cases) {
        const double automatic = untaggedReplayGainDbFor(ReplayGainLibraryStats{c.count, c.median, 100, 50});
        EXPECT_DOUBLE_EQ(automatic, c.automatic) << c.count;
        EXPECT_EQ(formatLevelDb(automatic), QString::fromLatin1(c.shown)) << c.count;
    }
    // Turning automatic off at -7.96 fixes -8.0.
    EXPECT_DOUBLE_EQ(clampUntagged(-7.96), -8.0);
    // The first argument, the fixed level, wins over the automatic one. With neither present the
    // level is the same -8.0 that a small library gets.
    EXPECT_DOUBLE_EQ(effectiveUntaggedDb(std::nullopt, std::nullopt), -8.0);
    EXPECT_DOUBLE_EQ(effectiveUntaggedDb(-4.0, -9.0), -4.0);
}

TEST(VolumeLevelling, CoverageSummary)
{
    struct Case {
        std::optional<ReplayGainLibraryStats> stats;
        ReplayGainMode mode;
        std::optional<double> untagged;
        QStringList lines;
    };
    // The hint belongs to libraries with untagged songs left, so the fully covered case below goes
    // without it.
    const QString hint =
        QStringLiteral("Tag your files with rsgain or MusicBrainz Picard, then rescan your library, to cover the rest.");
    // Missing stats and a library of zero songs both give no lines, so there is no percentage of
    // nothing. The percentage is cut, not rounded: 2 of 3 is 66.67 and shows 66. A single song
    // switches the wording to "song has". With the mode off, the level line gives way to
    // "ReplayGain is off." but the tagging hint stays.
    const Case cases[] = {
        {std::nullopt, ReplayGainMode::smart, std::nullopt, {}},
        {ReplayGainLibraryStats{0, std::nullopt, 0, 0}, ReplayGainMode::smart, std::nullopt, {}},
        {ReplayGainLibraryStats{250, -6.0, 1000, 250},
         ReplayGainMode::smart,
         std::nullopt,
         {QStringLiteral("25% of your songs have ReplayGain data (250 of 1000)."),
          QStringLiteral("The rest, and online songs, play at -6 dB (Automatic)."), hint}},
        {ReplayGainLibraryStats{1, 2.0, 1, 1},
         ReplayGainMode::track,
         -5.5,
         {QStringLiteral("100% of your song has ReplayGain data (1 of 1)."),
          QStringLiteral("The rest, and online songs, play at -5.5 dB (fixed level).")}},
        {ReplayGainLibraryStats{2, -3.0, 3, 2},
         ReplayGainMode::off,
         std::nullopt,
         {QStringLiteral("66% of your songs have ReplayGain data (2 of 3)."), QStringLiteral("ReplayGain is off."),
          hint}},
    };
    for (const Case& c : cases) {
        // The automatic level is worked out from the same stats, so the first full case shows its
        // median of -6. The single-song case would get -8 here, yet its fixed -5.5 is what the
        // text reports.
        const std::optional<double> automatic =
            c.stats ? std::optional<double>(untaggedReplayGainDbFor(*c.stats)) : std::nullopt;
        EXPECT_EQ(replayGainCoverageLines(c.stats, c.mode, c.untagged, automatic), c.lines);
    }
}

TEST(VolumeLevelling, UntaggedStepsStopAtTheEnds)
{
    // Nothing is returned when the level already sits at the end it is asked to move towards. A
    // step that would pass the end still counts and lands on it, as from -0.4 up to 0.0.
    EXPECT_EQ(untaggedStep(-15.0, -1), std::nullopt);
    EXPECT_EQ(untaggedStep(-0.4, 1), std::optional<double>(0.0));
    EXPECT_EQ(untaggedStep(0.0, 1), std::nullopt);
    EXPECT_EQ(untaggedStep(-14.5, -1), std::optional<double>(-15.0));
    // A custom boost is capped at 8 dB. The loud preset ignores the custom value and gives 7,
    // which matches its -11 LUFS over the -18 reference.
    EXPECT_EQ(loudnessBoostDb(ReplayGainLoudness::custom, 12.0), 8.0);
    EXPECT_EQ(loudnessBoostDb(ReplayGainLoudness::loud, 0.0), 7.0);
}

TEST(SettingsCollapsibleGroup, ContentComesAndGoesWithTheGroup)
{
    SettingsCollapsibleGroupState group;
    group.setInitiallyExpanded(false);
    EXPECT_FALSE(group.expanded());
    EXPECT_FALSE(group.contentShown());
    // toggle answers with the new expanded state, not with whether anything changed.
    EXPECT_TRUE(group.toggle());
    EXPECT_TRUE(group.contentShown());
    EXPECT_FALSE(group.toggle());
    // Shrinking and fading with its content present, then gone.
    EXPECT_TRUE(group.contentShown());
    // Collapsing alone does not remove the content. That waits for this call, so whoever runs the
    // height animation has to report its end.
    group.heightAnimationEnded();
    EXPECT_FALSE(group.contentShown());
    // Collapsed by the user: a rebuild asking for expanded does not open it.
    group.setInitiallyExpanded(true);
    EXPECT_FALSE(group.expanded());

    // Until the user toggles the group, the latest initial value wins, and the content follows at
    // once without any animation ending.
    SettingsCollapsibleGroupState untouched;
    untouched.setInitiallyExpanded(false);
    untouched.setInitiallyExpanded(true);
    EXPECT_TRUE(untouched.expanded());
    EXPECT_TRUE(untouched.contentShown());

    SettingsCollapsibleGroupState open;
    open.setInitiallyExpanded(true);
    EXPECT_TRUE(open.contentShown());
    EXPECT_EQ(SettingsCollapsibleGroupState::animationDuration(false), 180);
    EXPECT_EQ(SettingsCollapsibleGroupState::animationDuration(true), 0);
}

TEST(SetupHighlightTags, ReportedOnceAtHalfAndTheVisitKeepsTheTag)
{
    QSet<SetupHighlight> pending = {SetupHighlight::loudnessPresets, SetupHighlight::albumArtShade};
    AppearanceVisitScope visit;
    // absorb tells whether the visit gained a tag, so the same set a second time gives false.
    EXPECT_TRUE(visit.absorb(pending));
    EXPECT_FALSE(visit.absorb(pending));

    HighlightedAppearanceOption loudness(SetupHighlight::loudnessPresets);
    // A report needs half the option visible, a true second argument and a tag still pending. The
    // two refused calls do not use up the single report, which goes out at exactly 0.5; full
    // visibility afterwards adds nothing.
    EXPECT_FALSE(loudness.onVisibility(1.0 / 3.0, true, pending));
    EXPECT_FALSE(loudness.onVisibility(0.9, false, pending));
    EXPECT_TRUE(loudness.onVisibility(0.5, true, pending));
    EXPECT_FALSE(loudness.onVisibility(1.0, true, pending));

    pending.remove(SetupHighlight::loudnessPresets);
    // Absorbing a smaller set takes nothing away from the visit, which is why the tag stays new
    // here after leaving the pending set.
    visit.absorb(pending);
    EXPECT_TRUE(visit.isNew(SetupHighlight::loudnessPresets));
    // Seen elsewhere meanwhile: not reported again.
    HighlightedAppearanceOption second(SetupHighlight::loudnessPresets);
    // This object has not reported anything itself, so the refusal comes from the pending set.
    EXPECT_FALSE(second.onVisibility(1.0, true, pending));

    // Inside the visit the tag stays; outside any scope it follows the
    // pending set as it is now.
    EXPECT_TRUE(isSetupHighlightNew(&visit, pending, SetupHighlight::loudnessPresets));
    EXPECT_FALSE(isSetupHighlightNew(nullptr, pending, SetupHighlight::loudnessPresets));
    EXPECT_TRUE(isSetupHighlightNew(nullptr, pending, SetupHighlight::albumArtShade));
    EXPECT_FALSE(isSetupHighlightNew(&visit, pending, SetupHighlight::genresPage));

    HighlightedAppearanceOption shade(SetupHighlight::albumArtShade);
    // The detector key is built on the seen key, albumArtColoredShade, while the warning uses the
    // enumerator's name, albumArtShade. The two texts differ and must not be derived from each
    // other.
    EXPECT_EQ(shade.detectorKey(), QStringLiteral("setupHighlight-albumArtColoredShade"));
    EXPECT_EQ(shade.failureWarning(QStringLiteral("disk")), QStringLiteral("Could not clear the albumArtShade tag: disk"));
    EXPECT_EQ(setupHighlightSeenKey(SetupHighlight::albumArtShade), QStringLiteral("albumArtColoredShade"));
}

} // namespace
} // namespace tarlo
