#pragma once

#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/domain/appearance_presets.h"
#include "utils/preset_failure.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class AppearanceCells;
class PlaybackAdjustmentController;
class SettingsRepository;
class TarloDatabase;

// A failure, or the stored value.
template <typename T>
struct PresetResult {
    std::optional<PresetFailure> failure;
    std::optional<T> value;
};

// The Looks as the themes page shows them: the stored list, the Look the
// current appearance equals, and the one chosen last that still exists.
struct AppearanceLooksState {
    QList<AppearanceLook> looks;
    std::optional<QString> matchingLookId;
    std::optional<QString> selectedLookId;
    bool operator==(const AppearanceLooksState&) const = default;
};

// The matching Look (preferring `prefer`, else the stored selection); when
// none matches, the preferred id while a Look has it; else none.
std::optional<QString> resolveSelectedLookId(const AppSettingsModel& settings,
                                             const std::optional<QString>& prefer = std::nullopt);
AppearanceLooksState appearanceLooksStateOf(const AppSettingsModel& settings);
// The user's text for a failure; `look` words a missing one as a Look.
QString presetFailureMessage(PresetFailure failure, bool look = false);

// Owns the saved Looks: applies, saves, renames and deletes them one at a
// time, and counts a write done only once the settings stream shows it.
// That wait is bounded: when the stream has not shown the write in time,
// the stored row is read, and the write counts only if the row has it.
class AppearanceLooksController : public QObject {
    Q_OBJECT
public:
    using Transform = std::function<AppearanceSnapshot(const AppearanceSnapshot&)>;

    struct Inputs {
        std::chrono::milliseconds settleBound{5000};
    };

    struct Deps {
        AppSettingsCell& settings;
        SettingsRepository& settingsRepository;
        TarloDatabase& database;
        AppearanceCells& appearance;
        // Made on first use: only the deletion of every preset needs it.
        RequiredHook<PlaybackAdjustmentController&()> playbackAdjustments;
    };

    AppearanceLooksController(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~AppearanceLooksController() override;

    const AppearanceLooksState& state() const { return state_; }

    // The appearance it replaced, or none (no such Look, or the write failed).
    QCoro::Task<std::optional<AppearanceSnapshot>> applyLook(QString id, Transform only = {});
    QCoro::Task<std::optional<PresetFailure>> restoreSnapshot(AppearanceSnapshot snapshot);
    QCoro::Task<PresetResult<AppearanceLook>> saveLook(std::optional<QString> id, std::optional<QString> name,
                                                       bool renameOnly = false);
    QCoro::Task<std::optional<PresetFailure>> deleteLook(QString id);
    // Every Look and speed-and-pitch preset with their selections; failures
    // reach the caller.
    QCoro::Task<void> deleteAllPresets();

    // Open waits fail with "Appearance controller disposed"; later results
    // publish nothing.
    void dispose();
    bool isDisposed() const { return disposed_; }

signals:
    void stateChanged();

private:
    using Test = std::function<bool(const AppSettingsModel&)>;

    void publish(AppearanceLooksState state);
    QCoro::Task<AppSettingsModel> waitForSettings(Test test);
    QCoro::Task<AppearanceSnapshot> applySnapshot(AppearanceSnapshot snapshot, std::optional<QString> prefer);
    QCoro::Task<void> persistLooks(QList<AppearanceLook> looks, AppSettingsModel withLooks, std::optional<QString> prefer);

    QCoro::Task<std::optional<AppearanceSnapshot>> applyLookNow(QString id, Transform only);
    QCoro::Task<std::optional<PresetFailure>> restoreNow(AppearanceSnapshot snapshot);
    QCoro::Task<PresetResult<AppearanceLook>> saveNow(std::optional<QString> id, std::optional<QString> name,
                                                      bool renameOnly);
    QCoro::Task<std::optional<PresetFailure>> deleteNow(QString id);
    QCoro::Task<void> deleteAllNow();

    Deps deps_;
    Inputs inputs_;
    SerialLane lane_;
    AppearanceLooksState state_;
    std::optional<QString> undoLookId_;
    bool disposed_ = false;
    struct Wait;
    // The open settle waits; disposal fails them.
    QList<std::shared_ptr<Wait>> waits_;
};

} // namespace tarlo
