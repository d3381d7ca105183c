/*
 * Shared ground for the mpv tests: it loads libmpv, sends sound to an output that needs no device,
 * and builds source messages and players. A test creates players through the fixture, which
 * records their playback events in one list, and drives them by running the back end's tasks with
 * a time limit. The audio output is a static setting, so the tear-down clears it after the
 * remaining players are gone.
 */
#pragma once

#include "audio_test_support.h"

#include "audio/mpv_backend/libmpv_player.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/player_interface/audio_errors.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace std::chrono_literals;

namespace tarlo::test {

inline constexpr auto kLong = 45s;

inline AudioSourceMessage progressive(const QString& uri, std::optional<double> replayGainDb = std::nullopt)
{
    AudioSourceMessage m;
    m.kind = AudioSourceMessage::Kind::progressive;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.uri = uri;
    m.replayGainDb = replayGainDb;
    return m;
}

inline AudioSourceMessage playlistOf(const QList<AudioSourceMessage>& children)
{
    AudioSourceMessage m;
    m.kind = AudioSourceMessage::Kind::concatenating;
    m.children = children;
    // The shuffle order is the identity, so three children get 0, 1, 2 and shuffled play keeps the
    // list's order.
    for (int i = 0; i < children.size(); ++i) {
        m.shuffleOrder << i;
    }
    return m;
}

class MpvBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CI installs libmpv: a missing library fails the run instead of
        // passing it with nothing played.
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    }
    void TearDown() override
    {
        // The players' event handlers write to events_, so they must be gone before the fixture's
        // members are destroyed.
        if (backend_.playerCount() > 0) {
            runTask(backend_.disposeAllPlayers(), kLong);
        }
        MpvAudioBackend::setTestAudioOutput({});
    }

    // A player writing its output to a WAV file, faster than real time.
    void usePcmOutput(const QString& file)
    {
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), file},
                                             {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("yes")}});
    }

    MpvAudioPlayer* create(std::optional<EqualizerConfigurationMessage> equalizer = std::nullopt)
    {
        InitRequest request{QUuid::createUuid().toString(QUuid::WithoutBraces), equalizer};
        auto* platform = runTask(backend_.init(request), kLong);
        auto* player = static_cast<MpvAudioPlayer*>(platform);
        // Connected once init has finished, so events sent during creation are not recorded. The
        // player is the context object, which ends the connection with it. Events of several
        // players land in the same list.
        QObject::connect(player, &AudioPlayerPlatform::playbackEvent, player,
                         [this](const PlaybackEventMessage& e) { events_.append(e); });
        return player;
    }

    bool sawState(ProcessingStateMessage state) const
    {
        return std::any_of(events_.begin(), events_.end(), [&](const auto& e) { return e.processingState == state; });
    }

    // Plays to the end and releases the player so the output file is closed.
    void playToEnd(MpvAudioPlayer* player)
    {
        runTask(player->play(), kLong);
        ASSERT_TRUE(waitUntil([&] { return player->processingState() == ProcessingStateMessage::completed; }, kLong));
        runTask(backend_.disposeAllPlayers(), kLong);
    }

    GeneratedAudio audio_;
    MpvAudioBackend backend_;
    QList<PlaybackEventMessage> events_;
};


} // namespace tarlo::test
