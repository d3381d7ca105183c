#pragma once

#include <qcoro/qcorotask.h>

namespace tarlo {

// The platform's audio session: asked before playback starts. The desktop
// one grants every activation.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual QCoro::Task<bool> activatePlayback()
    {
        co_return true;
    }
    // The second call after a refusal.
    virtual QCoro::Task<void> releaseAfterRefusal()
    {
        co_return;
    }
    static AudioSession& shared()
    {
        static AudioSession session;
        return session;
    }
};

} // namespace tarlo
