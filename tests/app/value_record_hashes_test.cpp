/*
 * Checks that value types keep equality and hash in step, as hashed containers and change
 * detection need. One shared helper takes a base value and a list of named single-field changes,
 * and each test supplies both for its type. Equal values must hash alike, and each listed change
 * must alter both equality and hash. Tests add the cases a single change can't express, such as
 * signed zero, swapped counts, or fields that are compared but not hashed. A new compared field is
 * covered only once a change for it is added to the list.
 */
#include <gtest/gtest.h>

#include "common_widgets/ahead_range_track.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "providers/download_cells.h"
#include "routing/adaptive_context.h"
#include "routing/shell_playback.h"
#include "theme/color_style_data.h"

#include <functional>
#include <utility>
#include <vector>

namespace tarlo {
namespace {

// Pairs a label with a function that alters a value in place. The label is printed when a check
// fails, since the loop itself would not tell which field was at fault.
template <typename T>
using FieldChanges = std::vector<std::pair<const char*, std::function<void(T&)>>>;

// An equal copy hashes alike; every field that takes part in equality,
// changed on its own, makes the value unequal and moves the hash.
template <typename T>
void expectHashFollowsEquality(const T& base, const FieldChanges<T>& changes)
{
    const T copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(copy.hash(), base.hash());
    for (const auto& [field, change] : changes) {
        // Each round starts from a fresh copy, so changes do not pile up and a difference can come
        // only from the change under test.
        T other = base;
        change(other);
        EXPECT_NE(other, base) << field;
        // Stricter than the hash contract, which lets unequal values collide. It shows that the
        // field feeds the hash, but only for the value picked in that change.
        EXPECT_NE(other.hash(), base.hash()) << field;
    }
}

// Each change must pick a value different from the base. If a default becomes equal to the value
// set here, the check for that field fails although the hash is right.
TEST(ValueRecordHashes, ColorStyleDataHashesEveryComparedField)
{
    TarloColorStyleData base = TarloColorStyleData::defaults(false);
    // The three numbers are all different from 4, so setting surfaceTint to 4 below is a real
    // change whichever of them it holds.
    base.adjustment = ColorAdjustment{1, -2, 3, TarloControlColor::accent};
    expectHashFollowsEquality<TarloColorStyleData>(
        base, {
                  {"style", [](auto& v) { v.style = TarloColorStyle::pastel; }},
                  {"dark", [](auto& v) { v.dark = true; }},
                  {"flatSurfaces", [](auto& v) { v.flatSurfaces = true; }},
                  {"flatAreas", [](auto& v) { v.flatAreas.nowPlaying = false; }},
                  {"oled", [](auto& v) { v.oled = true; }},
                  {"seedHue", [](auto& v) { v.seedHue = 191.5; }},
                  {"adjustment", [](auto& v) { v.adjustment.surfaceTint = 4; }},
                  {"controlColor", [](auto& v) { v.controlColor = TarloControlColor::white; }},
              });
    // Reals compare numerically: 0.0 and -0.0 are one hue.
    TarloColorStyleData zero = base;
    zero.seedHue = 0.0;
    TarloColorStyleData negativeZero = base;
    negativeZero.seedHue = -0.0;
    // The two zeros compare equal but differ in their sign bit. A hash over the raw bytes would
    // tell them apart and break the rule that equal values hash alike.
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());
}

// Swapping the two filters keeps the same elements, so a hash that merely adds or xors them would
// miss it. The changes also touch both list positions, so hashing just the first filter would fail
// too.
TEST(ValueRecordHashes, EqConfigurationHashesSettingsAndFiltersInOrder)
{
    const EqFilter low{EqFilterType::lowShelf, 80, 3, 0.7, true};
    const EqFilter high{EqFilterType::highShelf, 8000, -2, 0.7, true};
    EqConfiguration base;
    base.enabled = true;
    base.preampDb = -1.5;
    base.filters = {low, high};
    expectHashFollowsEquality<EqConfiguration>(
        base, {
                  {"enabled", [](auto& v) { v.enabled = false; }},
                  {"mode", [](auto& v) { v.mode = EqMode::advanced; }},
                  {"preampDb", [](auto& v) { v.preampDb = -1.0; }},
                  {"autoHeadroom", [](auto& v) { v.autoHeadroom = false; }},
                  {"filter order", [&](auto& v) { v.filters = {high, low}; }},
                  {"filter dropped", [&](auto& v) { v.filters = {low}; }},
                  {"filter type", [](auto& v) { v.filters[0].type = EqFilterType::peaking; }},
                  {"filter frequency", [](auto& v) { v.filters[0].frequencyHz = 90; }},
                  {"filter gain", [](auto& v) { v.filters[1].gainDb = -3; }},
                  {"filter q", [](auto& v) { v.filters[1].q = 1.4; }},
                  {"filter enabled", [](auto& v) { v.filters[1].enabled = false; }},
              });
}

// Two integers and two flags sit side by side here, so besides single changes the test needs a
// case where values move between fields.
TEST(ValueRecordHashes, AlbumTileDownloadStateHashesItsFiveFields)
{
    const AlbumTileDownloadState base{false, 3, 10, true, 0.25};
    expectHashFollowsEquality<AlbumTileDownloadState>(
        base, {
                  {"isComplete", [](auto& v) { v.isComplete = true; }},
                  {"downloadedCount", [](auto& v) { v.downloadedCount = 4; }},
                  {"totalCount", [](auto& v) { v.totalCount = 11; }},
                  {"isActive", [](auto& v) { v.isActive = false; }},
                  {"progress", [](auto& v) { v.progress = 0.5; }},
              });
    // Counts that trade places are another state.
    const AlbumTileDownloadState swapped{false, 10, 3, true, 0.25};
    // The counts 3 and 10 become 10 and 3. A symmetric mix of the fields would give the same hash
    // for both states, so the position of each value must matter.
    EXPECT_NE(swapped.hash(), base.hash());
}

// The flags are flipped, not set, so these changes work whatever the constructor derived from the
// size. The three enum changes use fixed values, which must differ from those derived for 1400 by
// 900.
TEST(ValueRecordHashes, AdaptiveRecordsHashEveryField)
{
    const AdaptiveContext base(true, {}, {1400, 900});
    expectHashFollowsEquality<AdaptiveContext>(
        base, {
                  {"isDesktop", [](auto& v) { v.isDesktop = !v.isDesktop; }},
                  {"isDesktopInput", [](auto& v) { v.isDesktopInput = !v.isDesktopInput; }},
                  {"desktopLayoutClass", [](auto& v) { v.desktopLayoutClass = DesktopLayoutClass::ultraWideDesktop; }},
                  {"layoutClass", [](auto& v) { v.layoutClass = AdaptiveLayoutClass::tabletMedium; }},
                  {"shellMode", [](auto& v) { v.shellMode = AdaptiveShellMode::sideStripNav; }},
                  {"isPhone", [](auto& v) { v.isPhone = !v.isPhone; }},
                  {"isDesktopWorkspace", [](auto& v) { v.isDesktopWorkspace = !v.isDesktopWorkspace; }},
                  {"usesRail", [](auto& v) { v.usesRail = !v.usesRail; }},
                  {"isCompactWideLandscape", [](auto& v) { v.isCompactWideLandscape = !v.isCompactWideLandscape; }},
                  {"usesSideNavigation", [](auto& v) { v.usesSideNavigation = !v.usesSideNavigation; }},
                  {"isShortHeight", [](auto& v) { v.isShortHeight = !v.isShortHeight; }},
              });
    // Builds the context a second time from the same input, so the match rests on the contents and
    // not on having been copied.
    EXPECT_EQ(AdaptiveContext(true, {}, {1400, 900}).hash(), base.hash());

    // The policy is derived from the context above, so its starting flags follow from that.
    // Flipping each one keeps the cases valid if the derivation changes.
    const AdaptiveInputPolicy policy = AdaptiveInputPolicy::fromContext(base);
    expectHashFollowsEquality<AdaptiveInputPolicy>(
        policy, {
                    {"keyboardNavigation", [](auto& v) { v.keyboardNavigation = !v.keyboardNavigation; }},
                    {"escapeDismisses", [](auto& v) { v.escapeDismisses = !v.escapeDismisses; }},
                    {"usesHoverActions", [](auto& v) { v.usesHoverActions = !v.usesHoverActions; }},
                    {"usesPointerMenus", [](auto& v) { v.usesPointerMenus = !v.usesPointerMenus; }},
                    {"keyboardShortcuts", [](auto& v) { v.keyboardShortcuts = !v.keyboardShortcuts; }},
                });
}

// Four ways to differ: one colour replaced, one list grown from two entries to three, two colours
// reordered, and the two lists exchanged. The last keeps every colour and both lengths, so it
// passes only if fills and ticks play different parts in the hash.
TEST(ValueRecordHashes, RulerBandHashesBothColourListsInOrder)
{
    const RulerBand base{{0xFF000001u, 0xFF000002u}, {0xFF0000A1u, 0xFF0000A2u}};
    expectHashFollowsEquality<RulerBand>(
        base, {
                  {"fills", [](auto& v) { v.fills[1] = 0xFF000003u; }},
                  {"ticks", [](auto& v) { v.ticks.append(0xFF0000A3u); }},
                  {"fills reordered", [](auto& v) { std::swap(v.fills[0], v.fills[1]); }},
                  {"lists swapped", [](auto& v) { std::swap(v.fills, v.ticks); }},
              });
}

// The nested track's three fields are changed one at a time as well, so hashing only the outer
// numbers would not pass. The move of aheadStart from 30.5 to 31 would be missed by a hash that
// rounded up to whole numbers.
TEST(ValueRecordHashes, AheadRangeTrackShapeHashesItsTrackTheRangeAndTheValue)
{
    const AheadRangeTrackShape base{{4, false, 240}, 30.5, 90, 12};
    expectHashFollowsEquality<AheadRangeTrackShape>(
        base, {
                  {"track height", [](auto& v) { v.track.height = 6; }},
                  {"track direction", [](auto& v) { v.track.rightToLeft = true; }},
                  {"track maximum", [](auto& v) { v.track.maxValue = 241; }},
                  {"aheadStart", [](auto& v) { v.aheadStart = 31; }},
                  {"aheadEnd", [](auto& v) { v.aheadEnd = 91; }},
                  {"value", [](auto& v) { v.value = 13; }},
              });
    // Reals compare numerically: a value of -0.0 is the start of the bar.
    AheadRangeTrackShape zero = base;
    zero.value = 0.0;
    AheadRangeTrackShape negativeZero = base;
    negativeZero.value = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());
}

// Fields fall into three groups: five that count for both equality and hash, the shuffle mode,
// which counts for equality only, and the position, which counts for neither.
TEST(ValueRecordHashes, ShellPlaybackHashesFiveFactsAndComparesWhatTheShellShows)
{
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("a"), QStringLiteral("b")};
    snapshot.currentSongId = QStringLiteral("a");
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    snapshot.processingState = ProcessingState::ready;
    const ShellPlayback base{snapshot};
    // Compares the object with itself, whereas the helper compares it with a separate copy.
    EXPECT_EQ(base, base) << "the same record at once";
    expectHashFollowsEquality<ShellPlayback>(
        base, {
                  {"current item", [](auto& v) { v.snapshot.currentSongId = QStringLiteral("b"); }},
                  {"current index", [](auto& v) { v.snapshot.currentIndex = 1; }},
                  {"playing", [](auto& v) { v.snapshot.playing = false; }},
                  {"processing state", [](auto& v) { v.snapshot.processingState = ProcessingState::buffering; }},
                  {"loading", [](auto& v) { v.snapshot.isLoading = true; }},
              });
    // Another field the shell shows: unequal, and it may share the hash.
    ShellPlayback shuffled = base;
    shuffled.snapshot.shuffleMode = ShuffleModeValue::all;
    EXPECT_NE(shuffled, base);
    // Allowed, because unequal values may share a hash; only the reverse is forbidden. Adding the
    // shuffle mode to the hash would make this line fail.
    EXPECT_EQ(shuffled.hash(), base.hash());
    // The position is not shown by the shell.
    ShellPlayback moved = base;
    // Five seconds further on, the record must still be equal, so that mere progress of playback
    // does not look like a change.
    moved.snapshot.position = Micros(5'000'000);
    EXPECT_EQ(moved, base);
    EXPECT_EQ(moved.hash(), base.hash());
}

} // namespace
} // namespace tarlo
