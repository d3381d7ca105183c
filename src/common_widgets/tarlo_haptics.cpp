/*
 * Maps feedback kinds to platform feedback and plays them if the user's preferences allow the
 * category. Preferences and hook are process-wide state behind static functions, and QML reaches
 * the same gate through HapticsBridge.
 */
#include "common_widgets/tarlo_haptics.h"

namespace tarlo {

namespace {

HapticsPrefs& currentPrefs()
{
    // Created on first use, so a call during static initialisation elsewhere still finds it
    // constructed.
    static HapticsPrefs prefs;
    return prefs;
}

TarloHaptics::PerformHook& performHook()
{
    static TarloHaptics::PerformHook hook;
    return hook;
}

} // namespace

PlatformFeedback platformFeedbackOf(Haptic kind)
{
    switch (kind) {
    case Haptic::toggleOn:
    case Haptic::press:
    case Haptic::confirm:
    case Haptic::dragEnd:
        return PlatformFeedback::lightImpact;
    case Haptic::firm:
    case Haptic::thresholdOn:
    case Haptic::dragStart:
        return PlatformFeedback::mediumImpact;
    case Haptic::reject:
    case Haptic::longPress:
        return PlatformFeedback::heavyImpact;
    case Haptic::toggleOff:
    case Haptic::release:
    case Haptic::tick:
    case Haptic::frequentTick:
    case Haptic::contextClick:
    case Haptic::thresholdOff:
        return PlatformFeedback::selectionClick;
    }
    // Reached only by a value outside the enumerators, which an enum class can hold through a
    // cast.
    return PlatformFeedback::selectionClick;
}

const HapticsPrefs& TarloHaptics::prefs()
{
    return currentPrefs();
}

void TarloHaptics::setPrefs(const HapticsPrefs& prefs)
{
    currentPrefs() = prefs;
}

void TarloHaptics::setPerformHook(PerformHook hook)
{
    performHook() = std::move(hook);
}

void TarloHaptics::play(HapticCategory category, Haptic kind)
{
    if (!currentPrefs().allows(category)) {
        return;
    }
    // Calling an empty std::function throws, so an unset hook has to be skipped.
    if (const PerformHook& hook = performHook()) {
        hook(kind, platformFeedbackOf(kind));
    }
}

std::function<void()> TarloHaptics::withLongPress(std::function<void()> callback)
{
    if (!callback) {
        return {};
    }
    return [callback = std::move(callback)] {
        // The preference is checked at each long press, not when wrapping, so a later setPrefs
        // applies to existing callbacks. The feedback comes before the callback's work.
        play(HapticCategory::listsAndMenus, Haptic::longPress);
        callback();
    };
}

void HapticsBridge::play(HapticCategory category, Haptic kind) const
{
    TarloHaptics::play(category, kind);
}

} // namespace tarlo
