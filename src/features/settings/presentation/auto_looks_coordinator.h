#pragma once

#include "common/required_hook.h"
#include "common/serial_lane.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class AppSettingsCell;
class AppearanceCells;
class AppearanceLooksController;
class SettingsRepository;
class TarloDatabase;

// The part of the settings the coordinator follows.
struct AutoLooksSelection {
    std::optional<QString> dark;
    bool enabled = false;
    std::optional<QString> light;
    bool operator==(const AutoLooksSelection&) const = default;
};

// In Auto, applies the Look chosen for light or dark each time the
// effective theme flips, without the fields that would leave Auto. The side
// done last is stored, so a flip is acted on once, across restarts too.
// Passes run one after the other; a failed application records no side, so
// the next pass tries again.
class AutoLooksCoordinator : public QObject {
    Q_OBJECT
public:
    struct Deps {
        AppearanceCells& appearance;
        AppSettingsCell& settings;
        SettingsRepository& settingsRepository;
        TarloDatabase& database;
        // The application's Looks controller, made when a pass first applies a Look.
        RequiredHook<AppearanceLooksController&()> looks;
    };

    explicit AutoLooksCoordinator(Deps deps, QObject* parent = nullptr);
    ~AutoLooksCoordinator() override;

    void dispose();
    bool isDisposed() const { return disposed_; }
    // Passes queued since creation, run or not.
    int passesQueued() const { return passesQueued_; }

    // Whether a flip should force a pass: none for no pass, else its force.
    static std::optional<bool> passForSelectionChange(const std::optional<AutoLooksSelection>& previous,
                                                      const std::optional<AutoLooksSelection>& next,
                                                      std::optional<bool> effectiveDark);

signals:
    // Each pass, however it ended (after its last write).
    void passFinished();

private:
    void queuePass(bool force);
    void selectionMaybeChanged();
    QCoro::Task<void> pass(bool force);
    std::optional<AutoLooksSelection> currentSelection() const;

    Deps deps_;
    SerialLane lane_;
    std::optional<AutoLooksSelection> selection_;
    bool disposed_ = false;
    int passesQueued_ = 0;
};

} // namespace tarlo
