#pragma once

#include "features/settings/domain/haptics_prefs.h"
#include "features/settings/domain/settings_enums.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

// The feedback kinds; each is bound to one platform feedback. QML names one
// as HapticKinds.Haptic.<member>.
namespace haptic_enums {
Q_NAMESPACE

enum class Haptic {
    toggleOn,
    toggleOff,
    press,
    release,
    firm,
    tick,
    frequentTick,
    contextClick,
    confirm,
    reject,
    thresholdOn,
    thresholdOff,
    dragStart,
    dragEnd,
    longPress
};
Q_ENUM_NS(Haptic)

} // namespace haptic_enums

using haptic_enums::Haptic;

enum class PlatformFeedback { lightImpact, mediumImpact, heavyImpact, selectionClick };

PlatformFeedback platformFeedbackOf(Haptic kind);

// Named haptic feedback, gated by the user's per-category preferences. The
// desktop build has no haptic device: an open gate performs nothing, except
// through the perform hook that tests install.
class TarloHaptics {
public:
    using PerformHook = std::function<void(Haptic, PlatformFeedback)>;

    static const HapticsPrefs& prefs();
    static void setPrefs(const HapticsPrefs& prefs);
    // Called for every feedback that passes the gate; empty by default.
    static void setPerformHook(PerformHook hook);

    static void play(HapticCategory category, Haptic kind);
    static void confirm(HapticCategory category) { play(category, Haptic::confirm); }
    static void reject(HapticCategory category) { play(category, Haptic::reject); }
    static void tick(HapticCategory category) { play(category, Haptic::tick); }
    static void firm(HapticCategory category) { play(category, Haptic::firm); }
    static void dragEnd(HapticCategory category) { play(category, Haptic::dragEnd); }
    static void dragStart() { play(HapticCategory::listsAndMenus, Haptic::dragStart); }
    static void press() { play(HapticCategory::playbackButtons, Haptic::press); }
    static void release() { play(HapticCategory::playbackButtons, Haptic::release); }
    static void thresholdOn() { play(HapticCategory::listsAndMenus, Haptic::thresholdOn); }
    static void thresholdOff() { play(HapticCategory::listsAndMenus, Haptic::thresholdOff); }

    // A missing callback stays missing, so the target offers no long press.
    static std::function<void()> withLongPress(std::function<void()> callback);
};

// Haptics for QML:
// Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, HapticKinds.Haptic.confirm).
class HapticsBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Haptics)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void play(tarlo::SettingsEnums::HapticCategory category, tarlo::haptic_enums::Haptic kind) const;
};

} // namespace tarlo
