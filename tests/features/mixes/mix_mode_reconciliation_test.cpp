/*
 * Checks which running mix a change of the preferred mode stops, and which playback changes the
 * mixes have to look at. The controller is given the mode it starts from and two stop callbacks;
 * the tests feed it modes through onModeChanged and count which callback ran. The last test
 * compares pairs of snapshots with mixFieldsChanged, one altered field at a time.
 */
#include <gtest/gtest.h>

#include "features/mixes/data/mix_mode_reconciliation_controller.h"
#include "features/mixes/data/mix_queue_port.h"

namespace tarlo {
namespace {

using M = PreferredMixMode;

TEST(MixModeReconciliationTest, AChangeOfModeStopsTheMixOfTheOtherKind)
{
    // The two numbers are how often each stop callback must run for one change of mode.
    struct Case {
        std::optional<M> from;
        M to;
        int sameVibesStops;
        int instantMixStops;
    };
    // Going to legacyInstantMix from a Same Vibes mode stops Same Vibes. Going to a Same Vibes
    // mode from a different mode stops Instant Mix, even when the old mode was Same Vibes too. An
    // unchanged or unknown previous mode stops nothing.
    const Case cases[] = {
        {M::sameVibesDeezer, M::legacyInstantMix, 1, 0}, // starts nothing
        {M::sameVibesLastFm, M::legacyInstantMix, 1, 0},
        {M::legacyInstantMix, M::sameVibesDeezer, 0, 1},
        {M::legacyInstantMix, M::sameVibesLastFm, 0, 1},
        {M::sameVibesDeezer, M::sameVibesLastFm, 0, 1}, // a running Same Vibes keeps going
        {M::sameVibesLastFm, M::sameVibesLastFm, 0, 0},
        {std::nullopt, M::legacyInstantMix, 0, 0},       // no known previous mode
    };
    for (const Case& c : cases) {
        int sameVibes = 0;
        int instantMix = 0;
        MixModeReconciliationController controller(c.from, [&] { ++sameVibes; }, [&] { ++instantMix; });
        controller.onModeChanged(c.to);
        // An unknown previous mode is printed as -1 in the failure message.
        EXPECT_EQ(sameVibes, c.sameVibesStops) << int(c.from.value_or(M(-1))) << " -> " << int(c.to);
        EXPECT_EQ(instantMix, c.instantMixStops) << int(c.from.value_or(M(-1))) << " -> " << int(c.to);
        EXPECT_EQ(controller.state(), 0);
    }
}

TEST(MixModeReconciliationTest, EachChangeIsJudgedAgainstTheModeBeforeIt)
{
    QStringList stops;
    MixModeReconciliationController controller(M::legacyInstantMix, [&] { stops << QStringLiteral("vibes"); },
                                               [&] { stops << QStringLiteral("instant"); });
    // The repeated mode in the middle must add no stop. The last change is legacyInstantMix again,
    // the mode given to the constructor: judged against that one it would look like no change, and
    // "vibes" would be missing.
    controller.onModeChanged(M::sameVibesDeezer);
    controller.onModeChanged(M::sameVibesDeezer);
    controller.onModeChanged(M::legacyInstantMix);
    EXPECT_EQ(stops, (QStringList{QStringLiteral("instant"), QStringLiteral("vibes")}));
}

TEST(MixFieldsTest, PositionTicksAloneAreNoChangeForTheMixes)
{
    // The base sets a queue, a current song and a duration, so each case below alters one field
    // and leaves the rest equal.
    PlaybackSnapshot base;
    base.queueSongIds = {QStringLiteral("a"), QStringLiteral("b")};
    base.currentIndex = 0;
    base.currentSongId = QStringLiteral("a");
    base.duration = std::chrono::seconds(180);
    struct Case {
        const char* what;
        std::function<void(PlaybackSnapshot&)> change;
        bool relevant;
    };
    const Case cases[] = {
        {"position", [](PlaybackSnapshot& s) { s.position = std::chrono::seconds(42); }, false},
        {"buffered position", [](PlaybackSnapshot& s) { s.bufferedPosition = std::chrono::seconds(90); }, false},
        {"queue", [](PlaybackSnapshot& s) { s.queueSongIds << QStringLiteral("c"); }, true},
        {"current index", [](PlaybackSnapshot& s) { s.currentIndex = 1; }, true},
        {"current song", [](PlaybackSnapshot& s) { s.currentSongId = QStringLiteral("b"); }, true},
        {"loading", [](PlaybackSnapshot& s) { s.isLoading = true; }, true},
        {"pending queue", [](PlaybackSnapshot& s) { s.hasPendingLogicalQueue = true; }, true},
        {"navigation target", [](PlaybackSnapshot& s) { s.navigationTargetIndex = 1; }, true},
        {"repeat", [](PlaybackSnapshot& s) { s.repeatMode = RepeatModeValue::all; }, true},
        {"a station", [](PlaybackSnapshot& s) { s.radioStation = RadioStationMetadata{}; }, true},
        {"duration", [](PlaybackSnapshot& s) { s.duration = std::chrono::seconds(200); }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps an earlier case's change from deciding a later one.
        PlaybackSnapshot next = base;
        c.change(next);
        EXPECT_EQ(mixFieldsChanged(base, next), c.relevant) << c.what;
    }
}

} // namespace
} // namespace tarlo
