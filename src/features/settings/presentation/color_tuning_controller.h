#pragma once

#include "common/completer.h"
#include "common/serial_lane.h"
#include "features/settings/domain/color_tuning.h"
#include "utils/preset_failure.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class AppearanceCells;
class SettingsRepository;
class TarloDatabase;

// Previews and saves the colour tuning. Its state is the tuning the whole
// application shows: the preview while there is one, else the saved one.
// A preview that the saved tuning has caught up with is cleared.
class ColorTuningController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        // How long a commit waits for the settings stream to show its write
        // before the stored row decides.
        std::chrono::milliseconds settleBound{5000};
    };

    struct Deps {
        AppearanceCells& appearance;
        AppSettingsCell& settings;
        SettingsRepository& settingsRepository;
        TarloDatabase& database;
    };

    ColorTuningController(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~ColorTuningController() override;

    ColorTuning state() const { return state_; }

    ColorTuning preview(ColorTuning tuning);
    void clearPreview();
    // Previews at once, then writes on the lane and waits until the settings
    // show the write. persistence on any failure (the preview of this
    // tuning goes then).
    QCoro::Task<std::optional<PresetFailure>> commit(ColorTuning tuning);

    void dispose();
    bool isDisposed() const { return disposed_; }

signals:
    void stateChanged();

private:
    QCoro::Task<std::optional<PresetFailure>> commitNow(ColorTuning tuning);
    QCoro::Task<void> settle(ColorTuning tuning);
    void savedChanged();

    Deps deps_;
    Inputs inputs_;
    SerialLane lane_;
    ColorTuning state_;
    bool disposed_ = false;
    // The open settle wait; disposal fails it.
    std::optional<Completer<Unit>> pending_;
};

} // namespace tarlo
