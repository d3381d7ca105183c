#pragma once

#include "audio/mpv_test_fixture.h"
#include "features/player/data/tarlo_audio_handler.h"

#include <memory>

namespace tarlo::test {

// The engine goes before the decks' mpv handles it drove; then the test
// output is cleared for the next test.
inline void disposeLibmpvEngine(std::unique_ptr<TarloAudioHandler>& handler, MpvAudioBackend& backend)
{
    if (handler) {
        runTask(handler->dispose(), kLong);
        handler.reset();
    }
    if (backend.playerCount() > 0) {
        runTask(backend.disposeAllPlayers(), kLong);
    }
    MpvAudioBackend::setTestAudioOutput({});
}

} // namespace tarlo::test
