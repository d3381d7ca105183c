// The now-playing geometry and the body's rules: arrangements, split
// metrics, the single column, the compact-wide page, the phone layout, the
// transport row, the previous-track rule, the artwork swipe, the motion of
// a track change and the wide swipe.

#include "features/player/presentation/now_playing_body_rules.h"
#include "features/player/presentation/now_playing_layout.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Gives a desktop box, so a test of the embedded page has to clear desktop itself. Fields not set
// here keep the defaults of NowPlayingBox.
NowPlayingBox boxOf(double width, double height, bool wide = true)
{
    NowPlayingBox box;
    box.width = width;
    box.height = height;
    box.wide = wide;
    box.desktop = true;
    return box;
}

// Rows sit on both sides of a limit, so a limit that moves by one unit shows up: 919 against 920
// for the split, 759 against 760 for the phone page, 359 against 360 for the height. The phone
// page also needs wide to be off; at 759 with wide on the single column stays.
TEST(NowPlayingLayout, WidthAndHeightChooseTheArrangement)
{
    const struct {
        double width;
        double height;
        bool wide;
        bool compactWide;
        NowPlayingArrangement expected;
    } cases[] = {
        {919, 800, true, false, NowPlayingArrangement::singleColumn},
        {920, 800, true, false, NowPlayingArrangement::split},
        {759, 800, true, false, NowPlayingArrangement::singleColumn},
        {759, 800, false, false, NowPlayingArrangement::phone},
        {760, 800, false, false, NowPlayingArrangement::singleColumn},
        // Split mode without metrics (too low) keeps the single column.
        {1028, 359, true, false, NowPlayingArrangement::singleColumn},
        {1028, 360, true, false, NowPlayingArrangement::split},
        // The Mini Player's page.
        {720, 405, true, true, NowPlayingArrangement::compactWide},
    };
    for (const auto& c : cases) {
        NowPlayingBox box = boxOf(c.width, c.height, c.wide);
        box.compactWide = c.compactWide;
        EXPECT_EQ(nowPlayingArrangementFor(box), c.expected) << c.width << "x" << c.height;
    }
    // The mode is taken from the width alone. A width of 759 is compact even where a wide box of
    // that width gets the single column, so the arrangement cannot be read off the mode.
    EXPECT_EQ(nowPlayingLayoutModeFor(919), NowPlayingLayoutMode::standard);
    EXPECT_EQ(nowPlayingLayoutModeFor(759), NowPlayingLayoutMode::compact);
}

// The numbers follow from the usable width, which is the width less both margins. For 1028 it is
// 1000: a gap of 14, a left pane of 0.54 x 1000 = 540 and the remaining 446. For 1428 it is 1400:
// the gap grows to 19.6, the right pane stops at 560 and the left pane takes the other 820.4.
TEST(NowPlayingLayout, SplitMetricsClampThePanes)
{
    const struct {
        double width;
        double height;
        bool wide;
        NowPlayingSplitMetrics expected;
    } cases[] = {
        {1028, 800, true, {14, 14, 540, 446, 504}},
        {1428, 900, true, {14, 19.6, 820.4, 560, 760}},
        // Not wide: margin 16, left share 0.56, the gap at its floor.
        {940, 700, false, {16, 14, 508.48, 385.52, 472.48}},
    };
    for (const auto& c : cases) {
        const auto metrics = nowPlayingSplitMetricsFor(c.width, c.height, c.wide);
        ASSERT_TRUE(metrics) << c.width;
        EXPECT_DOUBLE_EQ(metrics->margin, c.expected.margin) << c.width;
        EXPECT_NEAR(metrics->gap, c.expected.gap, 1e-9) << c.width;
        EXPECT_NEAR(metrics->leftWidth, c.expected.leftWidth, 1e-9) << c.width;
        EXPECT_NEAR(metrics->rightWidth, c.expected.rightWidth, 1e-9) << c.width;
        // In the first and third rows the artwork is 36 narrower than its pane, as in 540 - 36 =
        // 504. In the second row that would give 784.4, and a lower limit holds it at 760.
        EXPECT_NEAR(metrics->artSize, c.expected.artSize, 1e-9) << c.width;
    }
    // Either dimension alone can rule the split out. The height here is one short of 360; the
    // width of 817 further down leaves 817 - 2 x 14 = 789, one short of its limit.
    EXPECT_FALSE(nowPlayingSplitMetricsFor(1028, 359, true));
    // Usable width below 790.
    EXPECT_FALSE(nowPlayingSplitMetricsFor(817, 800, true));
}

TEST(NowPlayingLayout, SplitWithoutMetricsKeepsTheSplitMargins)
{
    EXPECT_EQ(nowPlayingColumnSpacesFor(boxOf(1028, 359, true)).sideMargin, 8);
    EXPECT_EQ(nowPlayingColumnSpacesFor(boxOf(1028, 359, false)).sideMargin, 18);
    EXPECT_EQ(nowPlayingColumnSpacesFor(boxOf(1028, 800, true)).sideMargin, 14);
    const NowPlayingColumnSpaces split = nowPlayingColumnSpacesFor(boxOf(1028, 800, true));
    EXPECT_EQ(split.topSpace, 2);
    EXPECT_EQ(split.bottomSpace, 4);
    const NowPlayingColumnSpaces standard = nowPlayingColumnSpacesFor(boxOf(800, 620, true));
    EXPECT_TRUE(standard.dense);
    EXPECT_TRUE(standard.compactTransport);
    EXPECT_EQ(standard.sideMargin, 14);
    EXPECT_EQ(standard.topSpace, 4);
}

// The floor of 210 holds for a low box but not for one without usable height: at a height of 10
// the artwork area must be exactly 0, neither the floor nor a negative size.
TEST(NowPlayingLayout, TheSingleColumnSharesItsHeight)
{
    // Standard, 800 x 900 on the desktop: art min(772, 486) = 486; h = 868;
    // wanted min(496, 460.04) clamped to 250..588.
    const NowPlayingSingleColumn c = nowPlayingSingleColumnFor(boxOf(800, 900));
    EXPECT_DOUBLE_EQ(c.artSize, 486);
    // The area takes 0.53 of the 868 usable units, 460.04, because that is less than 496. The
    // metadata gets exactly the rest, 407.96, so the two together fill the column.
    EXPECT_NEAR(c.artAreaHeight, 868 * 0.53, 1e-9);
    EXPECT_NEAR(c.metadataHeight, 868 - 868 * 0.53, 1e-9);
    EXPECT_TRUE(c.controlsPinned);
    // Low and compact: the floor of 210 holds.
    const NowPlayingSingleColumn low = nowPlayingSingleColumnFor(boxOf(500, 400));
    EXPECT_GE(low.artAreaHeight, 210);
    EXPECT_FALSE(low.controlsPinned);
    // A box with no height has no artwork area.
    EXPECT_EQ(nowPlayingSingleColumnFor(boxOf(800, 10)).artAreaHeight, 0);
}

// The same 800 x 900 box is laid out twice. With desktop cleared the artwork stays within the
// embedded cap, and as a desktop box it gets the full 486, so the flag switches the cap on and not
// the size.
TEST(NowPlayingLayout, TheEmbeddedCapAppliesOutsideTheDesktop)
{
    NowPlayingBox box = boxOf(800, 900);
    box.desktop = false;
    const double capped = nowPlayingSingleColumnFor(box).artSize;
    EXPECT_LE(capped, nowPlayingEmbeddedArtworkCap(box));
    EXPECT_GE(nowPlayingEmbeddedArtworkCap(box), 120);
    EXPECT_DOUBLE_EQ(nowPlayingSingleColumnFor(boxOf(800, 900)).artSize, 486);
}

TEST(NowPlayingLayout, TheCompactWidePageOfTheMiniPlayer)
{
    NowPlayingBox box = boxOf(720, 405);
    box.compactWide = true;
    const NowPlayingCompactWidePage page = nowPlayingCompactWidePageFor(box);
    // Column, artwork and unit are shares of the box: 0.44 x 720 = 316.8, 0.68 x 405 = 275.4 and
    // 0.06 x 405 = 24.3. The artwork must also fit its column less 12, which is the 304.8 it is
    // compared with.
    EXPECT_DOUBLE_EQ(page.artColumnWidth, 316.8);
    EXPECT_DOUBLE_EQ(page.artSize, 275.4); // min(304.8, 275.4)
    EXPECT_DOUBLE_EQ(page.unit, 24.3);
    EXPECT_EQ(page.padding, QMarginsF(20, 8, 12, 10));
    EXPECT_TRUE(page.showInfoPanel);
    box.compactWideLandscape = true;
    box.height = 399;
    EXPECT_FALSE(nowPlayingCompactWidePageFor(box).showInfoPanel);
    // Clamps: a wide, tall page stops at 440 and 380.
    const NowPlayingCompactWidePage big = nowPlayingCompactWidePageFor(boxOf(1200, 720));
    // Unclamped, the column would be 0.44 x 1200 = 528 and the unit 0.06 x 720 = 43.2. This box
    // does not set compactWide: the page function measures the box it is given, and choosing the
    // arrangement is left to nowPlayingArrangementFor.
    EXPECT_EQ(big.artColumnWidth, 440);
    EXPECT_EQ(big.artSize, 380);
    EXPECT_EQ(big.unit, 28);
    EXPECT_EQ(big.padding.top(), 12);
}

TEST(NowPlayingLayout, PhoneTiersAndTheirRows)
{
    const struct {
        double height;
        NowPlayingPhoneTier tier;
    } tiers[] = {{619, NowPlayingPhoneTier::shortTier},
                 {620, NowPlayingPhoneTier::normal},
                 {829, NowPlayingPhoneTier::normal},
                 {830, NowPlayingPhoneTier::tall}};
    for (const auto& c : tiers) {
        EXPECT_EQ(nowPlayingPhoneTierFor(c.height), c.tier) << c.height;
    }
    // The enumerator has a suffix because short is a C++ keyword. The text leaves it out, so it
    // cannot be made from the enumerator's name.
    EXPECT_EQ(nowPlayingPhoneTierText(NowPlayingPhoneTier::shortTier), QStringLiteral("NowPlayingPhoneTier.short"));
    // Height comes first and width second, the reverse of boxOf. At the same height of 900 a width
    // of 400 gets the large transport and 379 does not, so the width decides.
    EXPECT_TRUE(nowPlayingPhoneLayoutFor(900, 400, false, false).largeTransport);
    const NowPlayingPhoneLayout narrowTall = nowPlayingPhoneLayoutFor(900, 379, false, false);
    EXPECT_FALSE(narrowTall.largeTransport);
    EXPECT_EQ(narrowTall.transportHeight, 54);
}

// After height and width come the flags for an external song and for a radio station, then an
// optional text scale. The song cases show what is given up as the height shrinks: nothing at 800,
// the info panel at 520, and at 300 the artwork is down to its minimum as well.
TEST(NowPlayingLayout, PhoneColumnShareOfHeight)
{
    // A roomy normal phone: full artwork, gaps interpolated.
    const NowPlayingPhoneLayout roomy = nowPlayingPhoneLayoutFor(800, 360, false, false);
    EXPECT_FALSE(roomy.squeezed);
    EXPECT_TRUE(roomy.withInfo);
    // The margin is 24 - 8 x 0.25 = 22 at a height of 800.
    EXPECT_DOUBLE_EQ(roomy.artSize, 360 - 2 * 22);
    // title 26 + 2 + artist 23 + album 19 + 1.
    EXPECT_EQ(roomy.trackInfoHeight, 71);

    // Short tier, a song that cannot keep the floor with info loses it.
    const NowPlayingPhoneLayout shortSong = nowPlayingPhoneLayoutFor(520, 400, false, false);
    // A height of 520 lies below 620, where the normal tier begins. The check at 620 keeps the
    // panel at the same width, so the tier decides whether the panel may be dropped.
    EXPECT_FALSE(shortSong.withInfo);
    EXPECT_TRUE(shortSong.compactTrackInfo);
    // In the normal tier the info panel stays however small the artwork.
    EXPECT_TRUE(nowPlayingPhoneLayoutFor(620, 400, false, false).withInfo);

    // Nothing fits: squeezed at the artwork minimum.
    const NowPlayingPhoneLayout squeezed = nowPlayingPhoneLayoutFor(300, 360, false, false);
    EXPECT_TRUE(squeezed.squeezed);
    // The artwork shrinks no further than this, so the parts together need more than the 300 there
    // is. The squeezed flag is how a caller learns that.
    EXPECT_DOUBLE_EQ(squeezed.artSize, 162);

    // Radio: no info panel, seek bar or action row; spare height 40/30/30.
    const NowPlayingPhoneLayout radio = nowPlayingPhoneLayoutFor(900, 360, false, true);
    EXPECT_FALSE(radio.withInfo);
    EXPECT_EQ(radio.panelGap, 0);
    EXPECT_EQ(radio.seekGap, 0);
    // Without spare height the gaps are 16, 28 and 32. The top gap takes 40 parts of the spare
    // height and the other two 30 each, hence the factor 30 / 40 = 0.75. The extra must be above
    // zero, or both ratios would hold trivially.
    const double extraTop = radio.topGap - 16;
    EXPECT_GT(extraTop, 0);
    EXPECT_NEAR(radio.artGap - 28, extraTop * 0.75, 1e-9);
    EXPECT_NEAR(radio.infoGap - 32, extraTop * 0.75, 1e-9);

    // A larger text scale grows the text and shrinks the artwork.
    const NowPlayingPhoneLayout scaled = nowPlayingPhoneLayoutFor(650, 360, false, false, 1.4);
    const NowPlayingPhoneLayout plain = nowPlayingPhoneLayoutFor(650, 360, false, false, 1.0);
    EXPECT_GT(scaled.trackInfoHeight, plain.trackInfoHeight);
    EXPECT_LT(scaled.artSize, plain.artSize);
    // An external song reserves its source line.
    EXPECT_GT(nowPlayingPhoneLayoutFor(650, 360, true, false).trackInfoHeight, plain.trackInfoHeight);
}

// A regular row shows the volume before it has room for inline quick buttons: volume alone at 520,
// both at 600. A compact row at 330 or 350 keeps the quick buttons by packing them tightly with no
// gap; at 300 they go, and a gap of 4 returns.
TEST(NowPlayingLayout, TheTransportRowFollowsItsWidth)
{
    const struct {
        double width;
        bool compact;
        bool volumeAllowed;
        bool volume;
        bool quick;
        bool tight;
        int density;
        double gap;
    } cases[] = {
        {520, false, true, true, false, false, 0, 8},
        {600, false, true, true, true, false, 0, 8},
        {330, true, false, false, true, true, -2, 0},
        {350, true, false, false, true, true, -1, 0},
        {300, true, false, false, false, false, -2, 4},
        {439, false, false, false, false, false, 0, 8},
    };
    for (const auto& c : cases) {
        const NowPlayingTransportLayout t = nowPlayingTransportLayoutFor(c.width, c.compact, c.volumeAllowed, false);
        EXPECT_EQ(t.volumeShown, c.volume) << c.width;
        EXPECT_EQ(t.quickButtonsInline, c.quick) << c.width;
        EXPECT_EQ(t.tightQuickButtons, c.tight) << c.width;
        EXPECT_EQ(t.density, c.density) << c.width;
        EXPECT_EQ(t.gap, c.gap) << c.width;
    }
    const NowPlayingTransportLayout large = nowPlayingTransportLayoutFor(400, true, false, true);
    EXPECT_EQ(large.playInset, 14);
    EXPECT_EQ(large.playIconSize, 34);
}

// The limit is strict: exactly three seconds still skips back. The first track has nothing before
// it and restarts even at one second. An index that is missing, negative or not below the length
// gives none, so 3 of 3 is already out of range.
TEST(NowPlayingRules, PreviousRestartsAfterThreeSeconds)
{
    const struct {
        std::optional<int> index;
        qint64 positionUs;
        int length;
        TarloPreviousTrackAction expected;
    } cases[] = {
        {1, 2'900'000, 3, TarloPreviousTrackAction::skipToPrevious},
        {1, 3'000'000, 3, TarloPreviousTrackAction::skipToPrevious},
        {1, 3'100'000, 3, TarloPreviousTrackAction::restartCurrent},
        {0, 1'000'000, 3, TarloPreviousTrackAction::restartCurrent},
        {std::nullopt, 0, 3, TarloPreviousTrackAction::none},
        {3, 0, 3, TarloPreviousTrackAction::none},
        {-1, 0, 3, TarloPreviousTrackAction::none},
        {0, 0, 0, TarloPreviousTrackAction::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvePreviousTrackAction(c.index, Micros(c.positionUs), c.length), c.expected)
            << c.index.value_or(-9) << " " << c.positionUs;
    }
}

TEST(NowPlayingRules, NextItemAndManualChanges)
{
    PlaybackSnapshot s;
    s.queueSongIds = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    s.currentIndex = 1;
    s.currentSongId = QStringLiteral("b");
    EXPECT_EQ(nextQueueItemId(s), QStringLiteral("c"));
    EXPECT_TRUE(canChangeTrackManually(s, ManualTrackChangeDirection::next, Micros(0)));
    // Going back counts as a track change only while it would really leave the song. At 2.9
    // seconds it skips to the track before; at 3.1 seconds it would restart the same one, so the
    // answer is false.
    EXPECT_TRUE(canChangeTrackManually(s, ManualTrackChangeDirection::previous, Micros(2'900'000)));
    EXPECT_FALSE(canChangeTrackManually(s, ManualTrackChangeDirection::previous, Micros(3'100'000)));
    // The current song id is still b, so these answers come from the index. Going by the id, the
    // next item would be c.
    s.currentIndex = 2;
    EXPECT_EQ(nextQueueItemId(s), std::nullopt);
    EXPECT_FALSE(canChangeTrackManually(s, ManualTrackChangeDirection::next, Micros(0)));
    s.radioStation = RadioStationMetadata{QStringLiteral("st"), QStringLiteral("Station"), QStringLiteral("u")};
    s.currentIndex = 0;
    EXPECT_EQ(nextQueueItemId(s), std::nullopt);
    EXPECT_FALSE(canChangeTrackManually(s, ManualTrackChangeDirection::previous, Micros(0)));
}

TEST(NowPlayingRules, TheArtworkSwipe)
{
    // Last track, slow swipe left: 28 % of the travel, stopped at -0.08.
    double value = 0;
    // Each step adds 0.28 x -20 / 400 = -0.014. The sixth would reach -0.084, so the stop acts
    // from there and the remaining steps change nothing.
    for (int i = 0; i < 20; ++i) {
        value = ArtSwipe::dragged(value, -20, 400, false, true);
    }
    EXPECT_DOUBLE_EQ(value, -0.08);
    EXPECT_DOUBLE_EQ(ArtSwipe::dragged(0, -40, 400, false, true), -0.028);
    EXPECT_NEAR(ArtSwipe::scaleAt(-0.08), 1 - 0.015 * 0.08 / 0.28, 1e-12);
    EXPECT_EQ(ArtSwipe::released(-0.08, -200), std::nullopt);
    // A free direction follows the finger up to the commit distance.
    EXPECT_DOUBLE_EQ(ArtSwipe::dragged(0, -200, 400, true, true), -0.28);

    // Reaching 0.25 of the travel commits, and so does speed, where 1000 is enough and 980 is not.
    // Speed also beats distance for the direction: at 0.01 towards the previous track, a fling the
    // other way still means next. The function is not told which tracks exist, so it answers next
    // even at the blocked -0.08.
    const struct {
        double value;
        double velocity;
        std::optional<ManualTrackChangeDirection> expected;
    } releases[] = {
        {-0.08, -1000, ManualTrackChangeDirection::next},
        {0.25, 0, ManualTrackChangeDirection::previous},
        {0.24, 980, std::nullopt},
        {0.01, -1000, ManualTrackChangeDirection::next},
        {0.0, 1000, ManualTrackChangeDirection::previous},
        {-0.25, 0, ManualTrackChangeDirection::next},
    };
    for (const auto& r : releases) {
        EXPECT_EQ(ArtSwipe::released(r.value, r.velocity), r.expected) << r.value << " " << r.velocity;
    }
}

// A cue carries a song id and counts only when that song is the one being left: it matches from a
// to b, but not from b to a. A matching restart cue is used up, yet the change is shown as
// automatic. If the song stays the same, or none came before, the earlier motion is kept and the
// cue is not consumed.
TEST(NowPlayingRules, TheMotionOfATrackChange)
{
    const TransportVisualCue next{1, TransportVisualIntent::next, QStringLiteral("a")};
    const TransportVisualCue restart{2, TransportVisualIntent::restartCurrent, QStringLiteral("a")};
    const std::optional<QString> a = QStringLiteral("a");
    const std::optional<QString> b = QStringLiteral("b");
    const struct {
        std::optional<QString> previous;
        std::optional<QString> current;
        std::optional<TransportVisualCue> pending;
        TrackArtworkMotion kept;
        TrackArtworkMotion motion;
        bool consumed;
    } cases[] = {
        {a, b, next, TrackArtworkMotion::automatic, TrackArtworkMotion::manual, true},
        {a, b, std::nullopt, TrackArtworkMotion::manual, TrackArtworkMotion::automatic, false},
        {b, a, next, TrackArtworkMotion::automatic, TrackArtworkMotion::automatic, false},
        {a, b, restart, TrackArtworkMotion::manual, TrackArtworkMotion::automatic, true},
        {a, a, next, TrackArtworkMotion::manual, TrackArtworkMotion::manual, false},
        {std::nullopt, a, next, TrackArtworkMotion::manual, TrackArtworkMotion::manual, false},
        {a, std::nullopt, next, TrackArtworkMotion::manual, TrackArtworkMotion::automatic, false},
    };
    for (const auto& c : cases) {
        const ArtworkMotionStep step = resolveArtworkMotion(c.previous, c.current, c.pending, c.kept);
        EXPECT_EQ(step.motion, c.motion);
        EXPECT_EQ(step.cueConsumed, c.consumed);
    }
    EXPECT_EQ(artworkSwitchMs(TrackArtworkMotion::manual, false), 220);
    EXPECT_EQ(trackTextSwitchMs(TrackArtworkMotion::manual, false), 300);
    EXPECT_EQ(artworkSwitchMs(TrackArtworkMotion::automatic, false), 160);
    EXPECT_EQ(trackTextSwitchMs(TrackArtworkMotion::automatic, false), 160);
    EXPECT_EQ(artworkSwitchMs(TrackArtworkMotion::manual, true), 0);
    EXPECT_EQ(trackTextSwitchMs(TrackArtworkMotion::manual, true), 0);
}

// Movements add up from start until the sum is large enough: 50 up does nothing and 100 opens the
// queue, while 40 down does nothing and 72 acts. After that the swipe is spent, even for a fast
// release, until start is called again.
TEST(NowPlayingRules, TheWideSwipeActsOnce)
{
    using Act = WideSwipe::Act;
    WideSwipe swipe;
    swipe.start();
    EXPECT_EQ(swipe.update(-50, true), Act::nothing);
    EXPECT_EQ(swipe.update(-50, true), Act::openQueue);
    EXPECT_EQ(swipe.update(-50, true), Act::nothing) << "a handled swipe acts once";
    EXPECT_EQ(swipe.end(-2000, true), Act::nothing);
    swipe.start();
    EXPECT_EQ(swipe.update(40, true), Act::nothing);
    EXPECT_EQ(swipe.update(32, true), Act::swipeDown);
    EXPECT_EQ(swipe.update(200, true), Act::nothing);
    swipe.end(0, true);
    // Where a swipe up may not open the queue (standard layout).
    swipe.start();
    EXPECT_EQ(swipe.update(-150, false), Act::nothing);
    EXPECT_EQ(swipe.end(-1000, false), Act::nothing);
    // Releases decide by velocity.
    const struct {
        // The movement of -60 is too short to act, which leaves the decision to end. The direction
        // is that of the velocity: 321 gives swipeDown although the finger moved up, and 320 is
        // just not enough.
        double velocity;
        Act act;
    } releases[] = {{-400, Act::openQueue}, {-300, Act::nothing}, {321, Act::swipeDown}, {320, Act::nothing}};
    for (const auto& r : releases) {
        swipe.start();
        EXPECT_EQ(swipe.update(-60, true), Act::nothing);
        EXPECT_EQ(swipe.end(r.velocity, true), r.act) << r.velocity;
        EXPECT_EQ(swipe.distance(), 0);
    }
}

// The page was opened for song a with a title of its own, and keeps that title while a plays,
// whatever the row says. Another song brings its own id and title. A missing and an empty id both
// leave the page as it is.
TEST(NowPlayingRules, TheFullscreenLyricsPageFollowsWhatPlays)
{
    const struct {
        std::optional<QString> current;
        QString currentTitle;
        FullscreenLyricsTarget expected;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("Row A"), {"a", "Page A"}},
        {QStringLiteral("b"), QStringLiteral("Row B"), {"b", "Row B"}},
        {QStringLiteral("b"), QString(), {"b", "Unknown track"}},
        {std::nullopt, QString(), {"a", "Page A"}},
        {QString(), QString(), {"a", "Page A"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fullscreenLyricsTargetFor(QStringLiteral("a"), QStringLiteral("Page A"), c.current, c.currentTitle),
                  c.expected)
            << c.current.value_or(QStringLiteral("-")).toStdString();
    }
}

TEST(NowPlayingRules, LabelsAndKeys)
{
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/s")};
    NowPlayingLabels l = nowPlayingLabelsFor(radio, std::nullopt, std::nullopt);
    EXPECT_EQ(l.title, QStringLiteral("Station One"));
    EXPECT_EQ(l.artist, QStringLiteral("Station One"));
    EXPECT_EQ(l.album, QStringLiteral("LIVE"));
    EXPECT_TRUE(l.artistEntries.isEmpty());
    EXPECT_FALSE(l.hasTitleAction || l.titleSearch) << "the station name is no search";
    // The key joins the stream's title, artist and artwork address, all empty here. The station
    // name is no part of it.
    EXPECT_EQ(l.identityKey, QStringLiteral("radio:::"));
    radio.radioStation->stationName.clear();
    l = nowPlayingLabelsFor(radio, std::nullopt, std::nullopt);
    EXPECT_EQ(l.title, QStringLiteral("Radio"));
    EXPECT_EQ(l.artist, QString());
    radio.radioStation->title = QStringLiteral("Song");
    radio.radioStation->artist = QStringLiteral("A; B feat. C");
    radio.radioStation->artUrl = QStringLiteral("http://127.0.0.1:9/a.jpg");
    l = nowPlayingLabelsFor(radio, std::nullopt, std::nullopt);
    // Entries are cut at the semicolon and at the feat. mark, while the identity key keeps the
    // artist text uncut.
    EXPECT_EQ(l.artistEntries, (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(l.titleSearch) << "the stream title searches";
    EXPECT_FALSE(l.hasTitleAction || l.hasArtistAction || l.hasAlbumAction) << "a station has no library actions";
    EXPECT_EQ(l.identityKey, QStringLiteral("radio:Song:A; B feat. C:http://127.0.0.1:9/a.jpg"));

    PlaybackSnapshot song;
    l = nowPlayingLabelsFor(song, std::nullopt, std::nullopt);
    EXPECT_EQ(l.title, QStringLiteral("Unknown track"));
    EXPECT_EQ(l.artist, QStringLiteral("Unknown artist"));
    EXPECT_EQ(l.album, QStringLiteral("Unknown album"));
    EXPECT_EQ(l.identityKey, QStringLiteral("song:none"));
    EXPECT_EQ(l.artworkKey, QStringLiteral("song:none:no-art"));
    EXPECT_FALSE(l.hasArtistAction);

    song.currentSongId = QStringLiteral("s1");
    PlaybackQueueItem item;
    item.id = QStringLiteral("s1");
    item.title = QStringLiteral("Item title");
    item.artist = QStringLiteral("Item artist");
    // An id is what makes an action possible. This one enables the artist action, and the album
    // action stays off until the row further down brings an album id.
    item.extras.set(QStringLiteral("artistId"), QStringLiteral("ar9"));
    l = nowPlayingLabelsFor(song, std::nullopt, item);
    EXPECT_EQ(l.title, QStringLiteral("Item title"));
    EXPECT_EQ(l.album, QStringLiteral("Unknown album"));
    EXPECT_EQ(l.artistId, QStringLiteral("ar9"));
    EXPECT_TRUE(l.hasArtistAction);
    EXPECT_FALSE(l.hasAlbumAction);

    SongsTableData row;
    row.id = QStringLiteral("s1");
    row.title = QStringLiteral("Row title");
    row.albumId = QStringLiteral("al1");
    row.coverArt = QStringLiteral("cv1");
    row.isExternal = true;
    // Each field is filled on its own: the row wins where it has a value, and the queue item fills
    // the rest, here the artist. A fixed text is used when neither has one.
    l = nowPlayingLabelsFor(song, row, item);
    EXPECT_EQ(l.title, QStringLiteral("Row title"));
    EXPECT_EQ(l.artist, QStringLiteral("Item artist"));
    EXPECT_TRUE(l.hasAlbumAction);
    EXPECT_TRUE(l.external);
    EXPECT_EQ(l.artworkKey, QStringLiteral("song:s1:cv1"));
}

} // namespace
} // namespace tarlo
