#pragma once

#include "common/required_hook.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/player/domain/playback_adjustments.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

class AudioHandlerStateController;
class EqController;
class PlaybackAdjustmentController;

// What the speed button shows.
struct PlaybackSpeedQuickButtonView {
    // The speed as a label ("1.5×") when it is not 1; else the icon.
    std::optional<QString> label;
    QString tooltip;
    bool primary = false; // drawn in the primary colour
    bool enabled = false;
    bool operator==(const PlaybackSpeedQuickButtonView&) const = default;
};

PlaybackSpeedQuickButtonView playbackSpeedQuickButtonView(const std::optional<PlaybackAdjustments>& adjustments,
                                                          bool interactive,
                                                          const std::optional<QString>& tooltip = std::nullopt);
// "…" while the adjustments are not loaded, else the speed and pitch summary.
QString playbackAdjustmentSummary(const std::optional<PlaybackAdjustments>& adjustments);
// The reset footer: loaded, not pending and not neutral.
bool playbackAdjustmentResetEnabled(const std::optional<PlaybackAdjustments>& adjustments, bool pending);

struct EqualizerQuickButtonInputs {
    bool supported = false;
    bool keepSpace = false;
    bool interactive = true;
    std::optional<QString> tooltip;
    // The router's location; none without a router.
    std::optional<QString> location;
    // The configuration's enabled flag and the preset label; none while loading.
    std::optional<bool> enabled;
    QString presetLabel;
};

struct EqualizerQuickButtonView {
    bool shown = false;
    // Invisible and inert, keeping the button's place.
    bool placeholder = false;
    bool screenOpen = false;
    QString tooltip;
    bool primary = false;
    bool enabled = false;
    bool operator==(const EqualizerQuickButtonView&) const = default;
};

EqualizerQuickButtonView equalizerQuickButtonView(const EqualizerQuickButtonInputs& inputs);

// The speed button over the adjustment cell, and its panel's summary
// and reset.
class PlaybackSpeedQuickButtonModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY changed)
    Q_PROPERTY(QString fallbackTooltip READ fallbackTooltip WRITE setFallbackTooltip NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool showsLabel READ showsLabel NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool primary READ primary NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed)

public:
    struct Deps {
        PlaybackAdjustmentController& adjustments;
    };

    explicit PlaybackSpeedQuickButtonModel(Deps deps, QObject* parent = nullptr);

    bool interactive() const { return interactive_; }
    void setInteractive(bool interactive);
    QString fallbackTooltip() const { return fallbackTooltip_; }
    void setFallbackTooltip(const QString& tooltip);
    QString label() const { return view().label.value_or(QString()); }
    bool showsLabel() const { return view().label.has_value(); }
    QString tooltip() const { return view().tooltip; }
    bool primary() const { return view().primary; }
    bool buttonEnabled() const { return view().enabled; }
    QString summary() const;
    bool resetEnabled() const;

    // The footer's "Reset Speed & Pitch": the neutral preset.
    Q_INVOKABLE void reset();

signals:
    void changed();

private:
    std::optional<PlaybackAdjustments> adjustments() const;
    PlaybackSpeedQuickButtonView view() const;
    Deps deps_;
    bool interactive_ = true;
    QString fallbackTooltip_;
};

// The equalizer button over the equalizer controller and the engine's
// capabilities; the host tells it where the router is and what a press
// does: close the open equalizer screen, or open the quick panel.
class EqualizerQuickButtonModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY changed)
    Q_PROPERTY(QString fallbackTooltip READ fallbackTooltip WRITE setFallbackTooltip NOTIFY changed)
    Q_PROPERTY(bool keepSpace READ keepSpace WRITE setKeepSpace NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool screenOpen READ screenOpen NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool primary READ primary NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)

public:
    struct Inputs {
        // The router's location; none without a router.
        RequiredHook<std::optional<QString>()> location;
        // Flushes the equalizer, then leaves for "/settings".
        RequiredHook<void()> closeEqualizerScreen;
    };

    struct Deps {
        AudioHandlerStateController& audioHandlerState;
        // The engine's answer, else whether the audio back end has one.
        RequiredHook<EqCapabilities()> capabilities;
        // Made on first read: never read without equalizer support.
        RequiredHook<EqController&()> equalizer;
    };

    EqualizerQuickButtonModel(Deps deps, Inputs inputs, QObject* parent = nullptr);

    bool interactive() const { return in_.interactive; }
    void setInteractive(bool interactive);
    QString fallbackTooltip() const { return in_.tooltip.value_or(QString()); }
    void setFallbackTooltip(const QString& tooltip);
    bool keepSpace() const { return in_.keepSpace; }
    void setKeepSpace(bool keep);
    bool shown() const { return view_.shown; }
    bool placeholder() const { return view_.placeholder; }
    bool screenOpen() const { return view_.screenOpen; }
    QString tooltip() const { return view_.tooltip; }
    bool primary() const { return view_.primary; }
    bool buttonEnabled() const { return view_.enabled; }

    // The router moved, or the controller or the engine changed.
    Q_INVOKABLE void refresh();
    // True when the press closed the screen; false: the host opens the panel.
    Q_INVOKABLE bool press();

signals:
    void changed();

private:
    Deps deps_;
    Inputs inputs_;
    EqualizerQuickButtonInputs in_;
    EqualizerQuickButtonView view_;
    bool watchingController_ = false;
};

} // namespace tarlo
