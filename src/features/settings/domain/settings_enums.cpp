/*
 * Maps stored texts to enumeration members and derives a few values from them. Most parsers look
 * the text up by its exact stored name and use one default both for no text and for an unknown
 * one; two of them tell these cases apart. Haptic categories also get their mask bit and display
 * label here.
 */
#include "features/settings/domain/settings_enums.h"

namespace tarlo {

TarloDensity parseTarloDensity(const std::optional<QString>& text)
{
    return memberByStoredName<TarloDensity>(text).value_or(TarloDensity::comfortable);
}

NowPlayingBackground parseNowPlayingBackground(const std::optional<QString>& text)
{
    return memberByStoredName<NowPlayingBackground>(text).value_or(NowPlayingBackground::tinted);
}

ReplayGainLoudness parseReplayGainLoudness(const std::optional<QString>& text)
{
    return memberByStoredName<ReplayGainLoudness>(text).value_or(ReplayGainLoudness::normal);
}

GridArtworkSize parseGridArtworkSize(const std::optional<QString>& text)
{
    // The stored name is "auto"; the underscore exists only in the member's C++ name.
    return memberByStoredName<GridArtworkSize>(text).value_or(GridArtworkSize::auto_);
}

TarloCornerStyle parseTarloCornerStyle(const std::optional<QString>& text)
{
    return memberByStoredName<TarloCornerStyle>(text).value_or(TarloCornerStyle::rounded);
}

TarloControlColor parseTarloControlColor(const std::optional<QString>& text)
{
    return text && *text == QLatin1String("white") ? TarloControlColor::white : TarloControlColor::accent;
}

TarloColorStyle parseTarloColorStyle(const std::optional<QString>& text)
{
    return memberByStoredName<TarloColorStyle>(text).value_or(TarloColorStyle::neutral);
}

ThemeMode parseThemeMode(const std::optional<QString>& text)
{
    return memberByStoredName<ThemeMode>(text).value_or(ThemeMode::dark);
}

ReplayGainMode parseReplayGainMode(const std::optional<QString>& text)
{
    // No text and an unknown text part ways here: none gives smart, an unrecognised name gives
    // track.
    if (!text) {
        return ReplayGainMode::smart;
    }
    return memberByStoredName<ReplayGainMode>(text).value_or(ReplayGainMode::track);
}

ArtistViewMode parseArtistViewMode(const std::optional<QString>& text)
{
    // Checked before the lookup, which returns none for a missing text as well and would then end
    // in list instead of grid.
    if (!text) {
        return ArtistViewMode::grid;
    }
    return memberByStoredName<ArtistViewMode>(text).value_or(ArtistViewMode::list);
}

AlbumTitleShade albumTitleShadeOf(bool albumArtShade, bool albumArtColoredShade)
{
    // The coloured flag counts only while the shade is on; alone it still gives classic.
    if (!albumArtShade) {
        return AlbumTitleShade::classic;
    }
    return albumArtColoredShade ? AlbumTitleShade::color : AlbumTitleShade::dark;
}

int hapticCategoryBit(HapticCategory category)
{
    // The bit follows the member's position: playerGestures is 1, notifications 64, and the seven
    // together make 127, the value of HapticsPrefs::kKnownBits. Reordering members would change
    // what stored masks mean, and an eighth would be masked away until that constant grows.
    return 1 << static_cast<int>(category);
}

QString hapticCategoryLabel(HapticCategory category)
{
    switch (category) {
    case HapticCategory::playerGestures: return QStringLiteral("Player Gestures");
    case HapticCategory::playbackButtons: return QStringLiteral("Playback Buttons");
    case HapticCategory::slidersAndRulers: return QStringLiteral("Sliders & Rulers");
    case HapticCategory::switchesAndSteppers: return QStringLiteral("Switches & Steppers");
    case HapticCategory::listsAndMenus: return QStringLiteral("Lists & Menus");
    case HapticCategory::likesAndAlerts: return QStringLiteral("Likes & Alerts");
    case HapticCategory::notifications: return QStringLiteral("Notifications");
    }
    // Reached only by a number that matches no member; the label is then empty.
    return {};
}

} // namespace tarlo
