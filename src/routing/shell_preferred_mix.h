#pragma once

#include "features/integrations/domain/integration_feature.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace tarlo {

// One recommendation mix (Instant Mix or Same Vibes) as the shell's
// preferred-mix callbacks drive it; the mix notifiers answer it.
class MixNotifierPort {
public:
    virtual ~MixNotifierPort() = default;
    virtual bool enabled() const = 0;
    // Completes after the first refill.
    virtual QCoro::Task<void> start(QString seedSongId) = 0;
    virtual void stop() = 0;
};

struct PreferredMixPorts {
    std::function<QCoro::Task<PreferredMixMode>()> readMode;
    MixNotifierPort* instantMix = nullptr;
    MixNotifierPort* sameVibes = nullptr;
    // The inserted count of the current recommendation session.
    std::function<int()> insertedCount;
};

// A mix that started but queued nothing.
class PreferredMixStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The playback handler's start callback: the preferred kind starts from
// the seed, the other stops; fails when the session inserted nothing.
QCoro::Task<void> startPreferredMix(PreferredMixPorts ports, QString seedSongId);
// The toggle callback (and reseedPreferredMix): at most one mix runs, of the
// preferred kind; a second call with any seed stops it.
QCoro::Task<void> togglePreferredMix(PreferredMixPorts ports, QString seedSongId);

} // namespace tarlo
