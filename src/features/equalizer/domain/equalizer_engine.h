#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;

namespace tarlo {

// What the equalizer asks of the playback engine. The player's handler
// answers it, so the equalizer needs nothing of the player.
class EqualizerEngine {
public:
    virtual ~EqualizerEngine() = default;
    virtual QCoro::Task<void> applyEqualizer(EqConfiguration configuration) = 0;
    virtual EqCapabilities equalizerCapabilities() const = 0;
    virtual QCoro::Task<void> refreshEqualizerState() = 0;
    virtual EqApplicationState equalizerApplicationState() const = 0;
    // Runs onReport (while context lives) on each state the engine reports
    // after this call.
    virtual QMetaObject::Connection watchEqualizerState(QObject* context,
                                                        std::function<void(const EqApplicationState&)> onReport) = 0;
};

} // namespace tarlo
