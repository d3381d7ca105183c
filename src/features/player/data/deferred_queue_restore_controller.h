#pragma once

#include "common/required_hook.h"

#include <functional>
#include <memory>

namespace tarlo {

class TarloPlaybackHandler;

// Tries the deferred queue restore again once a playback handler and a
// server client both exist, and on every change of either. Attempts never
// overlap: a change during one is answered by one more attempt after it.
class DeferredQueueRestoreController {
public:
    struct Inputs {
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> handler;
        RequiredHook<bool()> hasClient;
    };

    explicit DeferredQueueRestoreController(Inputs inputs);
    ~DeferredQueueRestoreController();

    void retry();
    bool running() const;
    int attempts() const;

private:
    struct State;
    static void attempt(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace tarlo
