/*
 * Checks what the OS media controls offer for a given playback situation.
 * TarloOsControlCapabilities::resolve first reduces position, duration, play state and queue
 * length to capabilities; mediaControlsFor, systemActionsFor and compactActionIndices then derive
 * buttons, actions and the compact view from them. Whole lists are compared, so order counts as
 * much as content.
 */
#include "features/player/domain/media_session_controls.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

QStringList labels(const QList<MediaControl>& controls)
{
    QStringList out;
    for (const auto& c : controls) {
        out << c.label;
    }
    return out;
}

TEST(MediaSessionControlsTest, ControlsActionsAndCompactIndicesFollowTheCapabilities)
{
    const Micros known(200'000'000);
    // Index 1 of 3 has a neighbour on each side, so both skip buttons appear. Playing gives Pause
    // in place of Play.
    const auto middle = TarloOsControlCapabilities::resolve(1, known, false, true, ProcessingState::ready, 3);
    const auto controls = mediaControlsFor(middle, RepeatModeValue::all, true);
    // With shuffle on, its label names the effect of a press, Shuffle Off, whereas the repeat
    // label names the mode that was passed in.
    EXPECT_EQ(labels(controls), (QStringList{QStringLiteral("Previous"), QStringLiteral("Pause"), QStringLiteral("Next"),
                                             QStringLiteral("Shuffle Off"), QStringLiteral("Repeat All")}));
    EXPECT_EQ(controls[3].customAction, QStringLiteral("toggleShuffle"));
    EXPECT_EQ(controls[4].customAction, QStringLiteral("cycleRepeatMode"));
    // Three standard and two custom controls: [0, 1, 2].
    EXPECT_EQ(compactActionIndices(controls), (QList<int>{0, 1, 2}));
    EXPECT_EQ(systemActionsFor(middle),
              (QList<MediaAction>{MediaAction::seek, MediaAction::seekForward, MediaAction::seekBackward,
                                  MediaAction::pause, MediaAction::stop, MediaAction::skipToNext,
                                  MediaAction::skipToPrevious, MediaAction::prepare, MediaAction::prepareFromMediaId,
                                  MediaAction::prepareFromSearch, MediaAction::playFromMediaId,
                                  MediaAction::playFromSearch}));

    // A station: Play or Pause and Stop, no seeking, skipping or modes.
    const auto radio = TarloOsControlCapabilities::resolve(std::nullopt, Micros(0), true, false, ProcessingState::ready, 0);
    const auto radioControls = mediaControlsFor(radio, RepeatModeValue::none, false);
    EXPECT_EQ(labels(radioControls), QStringList{QStringLiteral("Play")});
    // With a single control the compact view shrinks to index 0; an index past the end of the list
    // would point at no button.
    EXPECT_EQ(compactActionIndices(radioControls), QList<int>{0});
    EXPECT_FALSE(systemActionsFor(radio).contains(MediaAction::seek));
    EXPECT_TRUE(systemActionsFor(radio).contains(MediaAction::stop));

    // Nothing queued: no controls, only the prepare and play-from actions.
    const auto empty = TarloOsControlCapabilities::none();
    EXPECT_TRUE(mediaControlsFor(empty, RepeatModeValue::one, false).isEmpty());
    EXPECT_TRUE(compactActionIndices({}).isEmpty());
    EXPECT_EQ(systemActionsFor(empty).size(), 5);
    // Index 0 of 2 has a follower but nothing before it, so Previous is missing while Next stays.
    const auto first = TarloOsControlCapabilities::resolve(0, Micros(0), false, false, ProcessingState::ready, 2);
    EXPECT_EQ(labels(mediaControlsFor(first, RepeatModeValue::one, false)),
              (QStringList{QStringLiteral("Play"), QStringLiteral("Next"), QStringLiteral("Shuffle"),
                           QStringLiteral("Repeat One")}));
}

} // namespace
} // namespace tarlo
