#pragma once

#include "features/settings/domain/setup_highlights.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class TarloDatabase;

// Records in the settings row which setup highlights were seen. Every
// operation first waits for the application's version (a failed read fails
// the operation) and fails when its write fails.
class SetupHighlightsService {
public:
    using VersionSource = std::function<QCoro::Task<QString>()>;

    SetupHighlightsService(TarloDatabase& database, VersionSource appVersion);

    QCoro::Task<void> markWhatsNewReleaseSeen();
    QCoro::Task<void> markStandaloneHighlightsSeen();
    QCoro::Task<void> dismissCard();
    // Writes only for a highlight that can be pending for this version.
    QCoro::Task<void> markHighlightSeen(SetupHighlight highlight);
    // The onboarding's finish: the release, then (when asked) the
    // standalone highlights.
    QCoro::Task<void> markSetupSeen(bool markStandalone);

private:
    QCoro::Task<void> writeRelease(bool seen);

    TarloDatabase& database_;
    VersionSource appVersion_;
};

} // namespace tarlo
