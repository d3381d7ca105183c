#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/playback_quick_buttons.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(DesktopVolumeSliderStateTest, IconAndTooltipFollowTheVolumeNotTheDrag)
{
    const struct {
        double value;
        const char* icon;
        const char* tooltip;
    } cases[] = {
        {0.0, "volume_off", "Unmute Playback"},     {0.001, "volume_off", "Unmute Playback"},
        {0.0011, "volume_off", "Mute Playback"},    {0.01, "volume_off", "Mute Playback"},
        {0.011, "volume_down", "Mute Playback"},    {0.49, "volume_down", "Mute Playback"},
        {0.5, "volume_up", "Mute Playback"},        {1.0, "volume_up", "Mute Playback"},
    };
    DesktopVolumeSliderState state;
    for (const auto& c : cases) {
        state.setValue(c.value);
        EXPECT_EQ(state.muteIcon(), QString::fromLatin1(c.icon)) << c.value;
        EXPECT_EQ(state.muteTooltip(), QString::fromLatin1(c.tooltip)) << c.value;
    }
    state.setValue(0.8);
    state.changeStarted(0.8);
    state.changeMoved(0.2);
    EXPECT_EQ(state.muteIcon(), QStringLiteral("volume_up"));
    EXPECT_EQ(state.percentText(), QStringLiteral("20%"));
}

TEST(DesktopVolumeSliderStateTest, ADragShowsItsOwnValueAndTheBubble)
{
    DesktopVolumeSliderState state;
    QSignalSpy live(&state, &DesktopVolumeSliderState::liveChange);
    QSignalSpy end(&state, &DesktopVolumeSliderState::changeEnd);
    state.setValue(0.6);
    state.setHovering(true);
    EXPECT_TRUE(state.bubbleShown());
    state.setHovering(false);
    EXPECT_FALSE(state.bubbleShown());

    state.changeStarted(0.6);
    state.changeMoved(0.305);
    // The stored volume lags behind: what shows is the drag.
    state.setValue(0.1);
    EXPECT_DOUBLE_EQ(state.shownValue(), 0.305);
    EXPECT_EQ(state.percent(), 31);
    EXPECT_TRUE(state.bubbleShown());
    state.changeEnded(0.305);
    EXPECT_FALSE(state.dragging());
    EXPECT_DOUBLE_EQ(state.shownValue(), 0.1);
    EXPECT_FALSE(state.bubbleShown());
    EXPECT_EQ(live.count(), 1);
    ASSERT_EQ(end.count(), 1);
    EXPECT_DOUBLE_EQ(end.first().first().toDouble(), 0.305);
}

TEST(PlaybackQuickButtonsTest, TheSpeedButton)
{
    const QString unavailable = QStringLiteral("Unavailable Until Something Is Playing");
    const struct {
        const char* name;
        std::optional<PlaybackAdjustments> adjustments;
        bool interactive;
        std::optional<QString> tooltip;
        PlaybackSpeedQuickButtonView view;
    } cases[] = {
        {"loading", std::nullopt, true, std::nullopt, {.tooltip = "Speed & Pitch", .enabled = true}},
        {"neutral", PlaybackAdjustments{}, true, std::nullopt,
         {.tooltip = "Speed & Pitch: 1.00\u00D7 \u00B7 0.00 semitones", .enabled = true}},
        {"locked at 1.00x", PlaybackAdjustments{.speed = 1.0, .lockPitchToSpeed = true}, true, std::nullopt,
         {.tooltip = "Speed & Pitch: 1.00\u00D7 \u00B7 0.00 semitones \u00B7 Pitch Lock", .primary = true, .enabled = true}},
        {"pitch only", PlaybackAdjustments{.speed = 1.0, .pitchSemitones = 2.0}, true, std::nullopt,
         {.tooltip = "Speed & Pitch: 1.00\u00D7 \u00B7 +2.00 semitones", .primary = true, .enabled = true}},
        {"speed 1.5", PlaybackAdjustments{.speed = 1.5, .pitchSemitones = 0.0}, true, std::nullopt,
         {.label = "1.5\u00D7", .tooltip = "Speed & Pitch: 1.50\u00D7 \u00B7 0.00 semitones", .primary = true,
          .enabled = true}},
        {"speed 2", PlaybackAdjustments{.speed = 2.0, .pitchSemitones = 0.0}, true, std::nullopt,
         {.label = "2\u00D7", .tooltip = "Speed & Pitch: 2.00\u00D7 \u00B7 0.00 semitones", .primary = true,
          .enabled = true}},
        {"not interactive", PlaybackAdjustments{.speed = 1.25, .pitchSemitones = 0.0}, false, unavailable,
         {.label = "1.25\u00D7", .tooltip = unavailable}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playbackSpeedQuickButtonView(c.adjustments, c.interactive, c.tooltip), c.view) << c.name;
    }
    EXPECT_EQ(playbackAdjustmentSummary(std::nullopt), QStringLiteral("\u2026"));
    EXPECT_FALSE(playbackAdjustmentResetEnabled(PlaybackAdjustments{}, false));
    EXPECT_FALSE(playbackAdjustmentResetEnabled(PlaybackAdjustments{.speed = 1.5}, true));
    EXPECT_FALSE(playbackAdjustmentResetEnabled(std::nullopt, false));
    EXPECT_TRUE(playbackAdjustmentResetEnabled(PlaybackAdjustments{.speed = 1.5}, false));
    EXPECT_TRUE(playbackAdjustmentResetEnabled(PlaybackAdjustments{.lockPitchToSpeed = true}, false));
}

TEST(PlaybackQuickButtonsTest, TheEqualizerButton)
{
    const struct {
        const char* name;
        EqualizerQuickButtonInputs in;
        EqualizerQuickButtonView view;
    } cases[] = {
        {"unsupported", {.supported = false}, {}},
        {"unsupported keeping space", {.supported = false, .keepSpace = true}, {.placeholder = true}},
        {"off", {.supported = true, .location = "/home", .enabled = false},
         {.shown = true, .tooltip = "Equalizer: Off", .enabled = true}},
        {"loading", {.supported = true}, {.shown = true, .tooltip = "Equalizer: Off", .enabled = true}},
        {"on", {.supported = true, .location = "/home", .enabled = true, .presetLabel = "Rock*"},
         {.shown = true, .tooltip = "Equalizer: Rock*", .primary = true, .enabled = true}},
        {"screen open", {.supported = true, .location = "/settings/equalizer", .enabled = true, .presetLabel = "Rock"},
         {.shown = true, .screenOpen = true, .tooltip = "Close Equalizer", .enabled = true}},
        {"not interactive", {.supported = true, .interactive = false, .tooltip = "Later", .enabled = true},
         {.shown = true, .tooltip = "Later"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalizerQuickButtonView(c.in), c.view) << c.name;
    }
}

} // namespace
} // namespace tarlo
