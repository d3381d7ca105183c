#pragma once

#include "common/stored_name.h"
#include "features/player/domain/replay_gain.h"
#include "features/library/domain/artist_view_mode.h"

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QVariant>

#include <limits>
#include <optional>

namespace tarlo {

// Enumerations that the settings store by value name. Member names are the
// stored names; a name that is a C++ keyword carries a trailing underscore,
// which storedName() drops.
namespace SettingsEnums {
Q_NAMESPACE
// Views read a member through its enumeration (SettingsEnums.ThemeMode.dark):
// enumerations here share member names, so none is offered unscoped too.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class TarloDensity { comfortable, compact };
Q_ENUM_NS(TarloDensity)

enum class NowPlayingBackground { tinted, artwork, plain };
Q_ENUM_NS(NowPlayingBackground)

enum class GridArtworkSize { auto_, small, medium, large };
Q_ENUM_NS(GridArtworkSize)

// An artwork's shape; library and carousel art is never a circle.
enum class ArtShape { square, rounded, circle };
Q_ENUM_NS(ArtShape)

// Where Auto's dark hours come from: the device, or the page's own window.
enum class AutoThemeSource { device, schedule };
Q_ENUM_NS(AutoThemeSource)

enum class DownloadQualityMode { ask, original, transcode };
Q_ENUM_NS(DownloadQualityMode)

enum class HapticCategory {
    playerGestures,
    playbackButtons,
    slidersAndRulers,
    switchesAndSteppers,
    listsAndMenus,
    likesAndAlerts,
    notifications
};
Q_ENUM_NS(HapticCategory)

// Not stored: derived from albumArtShade and albumArtColoredShade.
enum class AlbumTitleShade { classic, dark, color };
Q_ENUM_NS(AlbumTitleShade)

// Not stored: how an available update reaches the user.
enum class UpdateDelivery { desktopSelfUpdate, selfUpdate, releasePage, storeRedirect };
Q_ENUM_NS(UpdateDelivery)

// Theme enumerations the settings store by member name.
enum class TarloColorStyle { neutral, pastel, immersive, night };
Q_ENUM_NS(TarloColorStyle)

enum class TarloControlColor { accent, white };
Q_ENUM_NS(TarloControlColor)

enum class TarloCornerStyle { rounded, soft, square };
Q_ENUM_NS(TarloCornerStyle)

enum class ThemeMode { system, light, dark, oled };
Q_ENUM_NS(ThemeMode)

} // namespace SettingsEnums

using SettingsEnums::AlbumTitleShade;
using SettingsEnums::ArtShape;
using SettingsEnums::AutoThemeSource;
using SettingsEnums::DownloadQualityMode;
using SettingsEnums::GridArtworkSize;
using SettingsEnums::HapticCategory;
using SettingsEnums::NowPlayingBackground;
using SettingsEnums::TarloColorStyle;
using SettingsEnums::TarloControlColor;
using SettingsEnums::TarloCornerStyle;
using SettingsEnums::TarloDensity;
using SettingsEnums::ThemeMode;
using SettingsEnums::UpdateDelivery;

// The stored name of a member ("auto" for GridArtworkSize::auto_).
template <typename E>
QString storedName(E value)
{
    return storedWordOf(value);
}

// The member whose stored name equals the text exactly.
template <typename E>
std::optional<E> memberByStoredName(const std::optional<QString>& text)
{
    return text ? valueOfStoredWord<E>(*text) : std::nullopt;
}

// The member a value from QML holds: the enumeration itself or its number
// (a view passes SettingsEnums.ThemeMode.dark as a number). A text or a
// number no member has is none.
template <typename E>
std::optional<E> memberOfValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<E>()) {
        return value.value<E>();
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        break;
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    const int member = int(number);
    if (double(member) != number || QMetaEnum::fromType<E>().valueToKey(member) == nullptr) {
        return std::nullopt;
    }
    return static_cast<E>(member);
}

// "TarloDensity.compact": the enumeration's name, a full stop and the member.
template <typename E>
QString debugText(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().enumName()) + QLatin1Char('.') + storedName(value);
}

// Parsers of stored texts; anything unknown (or none) gives the default member.
TarloDensity parseTarloDensity(const std::optional<QString>& text);
NowPlayingBackground parseNowPlayingBackground(const std::optional<QString>& text);
ReplayGainLoudness parseReplayGainLoudness(const std::optional<QString>& text);
GridArtworkSize parseGridArtworkSize(const std::optional<QString>& text);
TarloCornerStyle parseTarloCornerStyle(const std::optional<QString>& text);
TarloControlColor parseTarloControlColor(const std::optional<QString>& text);
TarloColorStyle parseTarloColorStyle(const std::optional<QString>& text);
// An unknown mode has always been shown dark.
ThemeMode parseThemeMode(const std::optional<QString>& text);
// An unknown mode has always been levelled track by track; none is smart.
ReplayGainMode parseReplayGainMode(const std::optional<QString>& text);
// The artists page has always listed for an unknown mode; none is a grid.
ArtistViewMode parseArtistViewMode(const std::optional<QString>& text);

AlbumTitleShade albumTitleShadeOf(bool albumArtShade, bool albumArtColoredShade);

// The bit a haptic category owns in the disabled mask: 1, 2, 4, ... 64.
int hapticCategoryBit(HapticCategory category);
QString hapticCategoryLabel(HapticCategory category);

} // namespace tarlo
