#pragma once

#include "common/required_hook.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/equalizer/data/eq_controller.h"
#include "common/state_cell.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tarlo {

inline constexpr char kEqUnavailableText[] = "Equalizer is unavailable with this audio engine.";

// One entry of the quick controls' preset menu: a preset id, or "custom"
// for the draft of no preset.
struct EqQuickPresetEntry {
    Q_GADGET
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)

public:
    QString value;
    QString label;
    // "edit", "headphones", "tune" or "graphic_eq".
    QString icon;
    bool operator==(const EqQuickPresetEntry&) const = default;
};

// The draft of no preset (when none is selected or it has drafts), the user
// presets, then the built-in ones; a star marks drafts.
QList<EqQuickPresetEntry> eqQuickPresetEntries(const EqState& state);
// The entry of the selected preset ("custom" when none); -1 when none matches.
int eqQuickSelectedEntry(const QList<EqQuickPresetEntry>& entries, const EqState& state);
// The settings tile's subtitle.
QString equalizerEntrySubtitle(bool supported, const std::optional<EqState>& state);

// The compact equalizer controls of the quick card, the quick panel and the
// settings tile over the equalizer controller: the summary, the switch, the
// response thumbnail, the preset menu and the failure row. A choice always
// leaves the equalizer on.
class EqQuickControlsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported NOTIFY changed)
    Q_PROPERTY(tarlo::EqQuickControlsModel::Status status READ status NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(bool configEnabled READ configEnabled NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QList<tarlo::EqQuickPresetEntry> presetEntries READ presetEntries NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString menuIdentity READ menuIdentity NOTIFY changed)
    Q_PROPERTY(double graphOpacity READ graphOpacity NOTIFY changed)
    Q_PROPERTY(QString entrySubtitle READ entrySubtitle NOTIFY changed)
    // The thumbnail: the configuration and the rate its response is drawn at.
    Q_PROPERTY(QVariant configuration READ configuration NOTIFY changed)
    Q_PROPERTY(double sampleRate READ sampleRate NOTIFY changed)

public:
    // Whether the equalizer's state is there, still loading or failed to load.
    enum class Status { loading, failed, ready };
    Q_ENUM(Status)

    struct Inputs {
        // The controller, made (and its load started) on first use.
        RequiredHook<EqController&()> controller;
        RequiredHook<EqCapabilities()> capabilities;
        // Signals a change of the engine (its capabilities may change).
        StateCell* engineSource = nullptr;
        RequiredHook<void()> openEqualizer;
    };
    explicit EqQuickControlsModel(Inputs inputs, QObject* parent = nullptr);

    bool supported() const { return capabilities_.supported; }
    Status status() const;
    QString unavailableText() const { return QString::fromUtf8(kEqUnavailableText); }
    bool configEnabled() const { return state_ && state_->configuration.enabled; }
    bool pending() const { return state_ && state_->pending; }
    bool switchEnabled() const { return state_ && !state_->pending; }
    QString summary() const;
    QString failure() const { return state_ ? state_->failure.value_or(QString()) : QString(); }
    QList<EqQuickPresetEntry> presetEntries() const { return entries_; }
    const QList<EqQuickPresetEntry>& entries() const { return entries_; }
    int selectedIndex() const { return selected_; }
    QString menuIdentity() const;
    double graphOpacity() const { return configEnabled() ? 1.0 : 0.4; }
    QString entrySubtitle() const { return equalizerEntrySubtitle(supported(), state_); }
    // Invalid while the state has no value (no thumbnail).
    QVariant configuration() const { return state_ ? QVariant::fromValue(state_->configuration) : QVariant(); }
    double sampleRate() const { return sampleRate_; }

    Q_INVOKABLE void setEnabled(bool on);
    // A menu choice: a preset id, "custom", or "" (ignored).
    Q_INVOKABLE void choose(const QString& value);
    // The failure row's "Retry": stores and applies again.
    Q_INVOKABLE void retry();
    // A load that failed is made again.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openEqualizer();

signals:
    void changed();

private:
    void refresh();
    EqController* controller();

    Inputs inputs_;
    QPointer<EqController> controller_;
    EqCapabilities capabilities_;
    std::optional<EqState> state_;
    bool loadFailed_ = false;
    bool reloading_ = false;
    QList<EqQuickPresetEntry> entries_;
    int selected_ = -1;
    double sampleRate_ = 48000;
};

} // namespace tarlo
