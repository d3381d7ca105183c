#pragma once

#include "common/required_hook.h"
#include "features/integrations/domain/integration_feature.h"
#include "routing/app_shell_desktop_player_bar.h"

#include <QObject>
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
    RequiredHook<QCoro::Task<PreferredMixMode>()> readMode;
    MixNotifierPort* instantMix = nullptr;
    MixNotifierPort* sameVibes = nullptr;
    // The inserted count of the current recommendation session.
    RequiredHook<int()> insertedCount;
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
// Always (re)starts the preferred mix from the seed, after stopping the
// other kind.
QCoro::Task<void> restartPreferredMix(PreferredMixPorts ports, PreferredMixMode mode, QString seedSongId);

class InstantMixNotifier;
class IntegrationCells;
class MixCells;
class MixModeReconciliationController;
class SameVibesNotifier;
class SettingsRepository;

// The preferred mix mode read afresh from the stored settings.
QCoro::Task<PreferredMixMode> readPreferredMixMode(SettingsRepository& settings, IntegrationCells& integrations);

class InstantMixPort : public MixNotifierPort {
public:
    explicit InstantMixPort(InstantMixNotifier& mix)
        : mix_(mix)
    {
    }
    bool enabled() const override;
    QCoro::Task<void> start(QString seedSongId) override;
    void stop() override;

private:
    InstantMixNotifier& mix_;
};

class SameVibesPort : public MixNotifierPort {
public:
    explicit SameVibesPort(SameVibesNotifier& mix)
        : mix_(mix)
    {
    }
    bool enabled() const override;
    QCoro::Task<void> start(QString seedSongId) override;
    void stop() override;

private:
    SameVibesNotifier& mix_;
};

// The two mixes behind the shell's preferred-mix callbacks and the
// player bar's mix button (preferredMixViewProvider and its reseed).
class PreferredMix : public QObject, public PreferredMixPort {
    Q_OBJECT
public:
    struct Deps {
        SettingsRepository& settingsRepository;
        IntegrationCells& integrations;
        MixCells& mixes;
        // Kept going while the shell is shown.
        MixModeReconciliationController& reconciliation;
    };

    explicit PreferredMix(Deps deps, QObject* parent = nullptr);
    ~PreferredMix() override;

    PreferredMixPorts ports();

    PreferredMixView view() const override;
    std::optional<bool> serverMixSeedAvailable(const QString& songId) const override;
    QCoro::Task<void> reseedPreferredMix(QString songId) override;
    void watch(QObject* context, std::function<void()> onChange) override;
    // The app shell's two registered mix callbacks.
    QCoro::Task<void> togglePreferredMixFor(QString seedSongId) override;
    QCoro::Task<void> startPreferredMixFor(QString seedSongId) override;

signals:
    void viewChanged();

private:
    Deps deps_;
    InstantMixPort instantMix_;
    SameVibesPort sameVibes_;
    PreferredMixView last_;
};

} // namespace tarlo
