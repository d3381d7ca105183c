/*
 * Checks the text, reason and type name carried by the exception thrown when playback is
 * unavailable: an explicit message wins, and without one the reason's name is used.
 */
#include <gtest/gtest.h>

#include "audio/player_interface/audio_errors.h"

namespace tarlo {
namespace {

TEST(PlaybackUnavailableException, TextIsTheMessageOrTheReasonName)
{
    struct Case {
        PlaybackUnavailableReason reason;
        std::optional<QString> message;
        const char* text;
    };
    // The last row has a message that is present but empty. It must stay empty and not fall back
    // to the reason's name, so absence is told by the optional and not by the text.
    const Case cases[] = {
        {PlaybackUnavailableReason::initializing, std::nullopt, "initializing"},
        {PlaybackUnavailableReason::startupFailed, std::nullopt, "startupFailed"},
        {PlaybackUnavailableReason::unavailable, std::nullopt, "unavailable"},
        {PlaybackUnavailableReason::startupFailed, QStringLiteral("Audio start-up failed: no device"),
         "Audio start-up failed: no device"},
        {PlaybackUnavailableReason::initializing, QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PlaybackUnavailableException error(c.reason, c.message);
        EXPECT_EQ(error.toString(), QString::fromUtf8(c.text));
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.reason(), c.reason);
        EXPECT_EQ(error.playbackMessage(), c.message);
    }
}

TEST(PlaybackUnavailableException, IsAnAudioFailureWithAStableTypeName)
{
    // Caught through the base type, which shows that a general AudioException handler gets it too.
    try {
        throw PlaybackUnavailableException(PlaybackUnavailableReason::unavailable);
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.typeName(), "PlaybackUnavailableException");
        EXPECT_EQ(e.message(), QStringLiteral("unavailable"));
    }
    EXPECT_EQ(playbackUnavailableReasonName(PlaybackUnavailableReason::startupFailed), QStringLiteral("startupFailed"));
}

} // namespace
} // namespace tarlo
