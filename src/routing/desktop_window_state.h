#pragma once

#include "common/ordered_json.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tarlo {

namespace DesktopWindowEnums {
Q_NAMESPACE
enum class DesktopWindowMode { desktop, miniPlayer };
Q_ENUM_NS(DesktopWindowMode)
enum class DesktopWindowTransitionDirection { enterMiniPlayer, exitMiniPlayer };
Q_ENUM_NS(DesktopWindowTransitionDirection)
} // namespace DesktopWindowEnums

using DesktopWindowEnums::DesktopWindowMode;
using DesktopWindowEnums::DesktopWindowTransitionDirection;

QString desktopWindowModeName(DesktopWindowMode mode);

struct DesktopWindowTransitionRequest {
    DesktopWindowTransitionDirection direction = DesktopWindowTransitionDirection::enterMiniPlayer;
    bool operator==(const DesktopWindowTransitionRequest&) const = default;
};

// Size rules of the two presentations (logical pixels).
namespace desktop_window {
inline constexpr QSizeF kDesktopViewMinimum{800, 600};
inline constexpr QRectF kDesktopViewDefault{0, 0, 1200, 760};
inline constexpr QSizeF kMiniPlayerSize{720, 405};
inline constexpr QSizeF kWindowMinimum{560, 360};
inline constexpr int kSaveDebounceMs = 450;
inline constexpr int kViewportDebounceMs = 400;
// The largest coordinate or extent read back from the state file.
inline constexpr double kLargestCoordinate = 32767;

// None gives the default; otherwise the position is kept and the size raised to 800 x 600.
QRectF normalizeNormalBounds(const std::optional<QRectF>& bounds);
// The position (or the origin) with exactly the Mini Player size.
QRectF normalizeMiniBounds(const std::optional<QRectF>& bounds);
bool fitsDesktopView(const QSizeF& size);
bool fitsMiniPlayer(const QSizeF& size);
} // namespace desktop_window

// The saved state of the window, written to window_state.json.
struct DesktopWindowStateRecord {
    qint64 version = 3;
    DesktopWindowMode activeMode = DesktopWindowMode::desktop;
    std::optional<QRectF> normalBounds;
    bool normalWasMaximized = false;
    std::optional<QRectF> miniBounds;
    bool miniAlwaysOnTop = false;

    bool operator==(const DesktopWindowStateRecord&) const = default;

    // Always "version": 3, keys in their fixed order, null for no rectangle.
    OrderedJson toJson() const;
    // Throws JsonFormatException for a mistyped document; anything that is
    // not an object gives the default record.
    static DesktopWindowStateRecord fromJson(const OrderedJson& json);
};

OrderedJson rectToJson(const QRectF& rect);
// A rectangle only with four finite numbers, a position within
// +-32767 and a width and height in (0, 32767].
std::optional<QRectF> rectFromJson(const OrderedJson& json);

} // namespace tarlo
