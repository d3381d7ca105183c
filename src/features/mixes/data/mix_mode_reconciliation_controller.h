#pragma once

#include "features/integrations/domain/integration_feature.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tarlo {

// Stops the mix of the other kind when the preferred mix mode changes: a
// change to Instant Mix ends Same Vibes (and starts nothing), a change to
// either Same Vibes source ends Instant Mix. A change between the two Same
// Vibes sources leaves a running Same Vibes alone; it reads the source at
// its next refill.
class MixModeReconciliationController : public QObject {
    Q_OBJECT
public:
    MixModeReconciliationController(std::optional<PreferredMixMode> initial, std::function<void()> stopSameVibes,
                                    std::function<void()> stopInstantMix, QObject* parent = nullptr);

    // The cell's value: always 0.
    int state() const { return 0; }
    void onModeChanged(PreferredMixMode mode);

private:
    std::optional<PreferredMixMode> previous_;
    std::function<void()> stopSameVibes_;
    std::function<void()> stopInstantMix_;
};

} // namespace tarlo
