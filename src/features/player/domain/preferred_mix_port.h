#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// The preferred mix as the player surfaces show it (preferredMixViewProvider),
// and its reseed; the mix notifiers answer it.
struct PreferredMixView {
    bool legacyInstantMix = false;
    bool active = false;
    bool loading = false;
    bool operator==(const PreferredMixView&) const = default;
};

class PreferredMixPort {
public:
    virtual ~PreferredMixPort() = default;
    virtual PreferredMixView view() const = 0;
    // serverMixSeedAvailableProvider: none while not yet known.
    virtual std::optional<bool> serverMixSeedAvailable(const QString& songId) const = 0;
    virtual QCoro::Task<void> reseedPreferredMix(QString songId) = 0;
    // The shell's two callbacks on the playback handler.
    virtual QCoro::Task<void> startPreferredMixFor(QString seedSongId) { co_return; }
    virtual QCoro::Task<void> togglePreferredMixFor(QString seedSongId) { co_return; }
    // Runs onChange (while context lives) whenever view() may have changed.
    virtual void watch(QObject* context, std::function<void()> onChange) {}
};

} // namespace tarlo
