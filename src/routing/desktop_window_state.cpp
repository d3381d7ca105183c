/*
 * Converts the window's remembered state to JSON and back and holds the size rules for its
 * rectangles. Writing knows one form, while reading also takes a bare rectangle and the names
 * focusPlayer and focusBounds. Absent values and unusable rectangles become defaults or no
 * rectangle, whereas a mistyped value throws and gives up the whole document. Reading does not
 * raise or fix sizes; that is left to the normalising functions.
 */
#include "routing/desktop_window_state.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

QString desktopWindowModeName(DesktopWindowMode mode)
{
    return mode == DesktopWindowMode::miniPlayer ? QStringLiteral("miniPlayer") : QStringLiteral("desktop");
}

namespace desktop_window {

QRectF normalizeNormalBounds(const std::optional<QRectF>& bounds)
{
    if (!bounds) {
        return kDesktopViewDefault;
    }
    // Width and height are raised separately: 700 x 900 at (50, 50) becomes 800 x 900 at (50, 50).
    // The window grows right and down, so the result may reach past the display.
    return QRectF(bounds->topLeft(), QSizeF(std::max(bounds->width(), kDesktopViewMinimum.width()),
                                            std::max(bounds->height(), kDesktopViewMinimum.height())));
}

QRectF normalizeMiniBounds(const std::optional<QRectF>& bounds)
{
    return QRectF(bounds ? bounds->topLeft() : QPointF(0, 0), kMiniPlayerSize);
}

bool fitsDesktopView(const QSizeF& size)
{
    return size.width() >= kDesktopViewMinimum.width() && size.height() >= kDesktopViewMinimum.height();
}

bool fitsMiniPlayer(const QSizeF& size)
{
    // Measured against the 560 x 360 minimum, not the Mini Player's own 720 x 405, so 600 x 380
    // fits and an 800 x 600 window fits both modes.
    return size.width() >= kWindowMinimum.width() && size.height() >= kWindowMinimum.height();
}

} // namespace desktop_window

OrderedJson rectToJson(const QRectF& rect)
{
    OrderedJson json = OrderedJson::object();
    json["x"] = double(rect.left());
    json["y"] = double(rect.top());
    json["width"] = double(rect.width());
    json["height"] = double(rect.height());
    return json;
}

namespace {

[[noreturn]] void mistyped(const char* key)
{
    throw JsonFormatException(QStringLiteral("window state key %1 has the wrong type").arg(QLatin1String(key)), 0);
}

// A rectangle object whose members are present but not numbers rejects the file.
std::optional<QRectF> readRect(const OrderedJson& json, const char* key)
{
    // The key must be known to exist before [] is used, since a const object cannot add a missing
    // one.
    if (!json.contains(key) || json[key].is_null()) {
        return std::nullopt;
    }
    const OrderedJson& value = json[key];
    if (!value.is_object()) {
        return std::nullopt;
    }
    for (const char* member : {"x", "y", "width", "height"}) {
        // A missing height only means no rectangle, but a height of "600" or null throws. This
        // check has to come before rectFromJson, which would turn both cases into no rectangle.
        if (value.contains(member) && !value[member].is_number()) {
            mistyped(key);
        }
    }
    return rectFromJson(value);
}

bool readFlag(const OrderedJson& json, const char* key)
{
    if (!json.contains(key) || json[key].is_null()) {
        return false;
    }
    if (!json[key].is_boolean()) {
        mistyped(key);
    }
    return json[key].get<bool>();
}

} // namespace

std::optional<QRectF> rectFromJson(const OrderedJson& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    for (const char* member : {"x", "y", "width", "height"}) {
        if (!json.contains(member) || !json[member].is_number()) {
            return std::nullopt;
        }
    }
    const double x = json["x"].get<double>();
    const double y = json["y"].get<double>();
    const double width = json["width"].get<double>();
    const double height = json["height"].get<double>();
    // Window systems keep coordinates in 16 bits; anything outside that (or
    // a non-finite value) is no rectangle a window ever had.
    const auto coordinate = [](double v) { return std::isfinite(v) && std::abs(v) <= desktop_window::kLargestCoordinate; };
    // Positions may be negative, as on a display left of the main one, but an extent may not be
    // zero: x = -1920 passes, width = 0 gives no rectangle.
    const auto extent = [](double v) { return std::isfinite(v) && v > 0 && v <= desktop_window::kLargestCoordinate; };
    if (!coordinate(x) || !coordinate(y) || !extent(width) || !extent(height)) {
        return std::nullopt;
    }
    return QRectF(x, y, width, height);
}

OrderedJson DesktopWindowStateRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // Written whatever the record's own version says, so a record read as version 1 is saved as
    // version 3.
    json["version"] = 3;
    json["activeMode"] = desktopWindowModeName(activeMode).toStdString();
    json["normalBounds"] = normalBounds ? rectToJson(*normalBounds) : OrderedJson(nullptr);
    json["normalWasMaximized"] = normalWasMaximized;
    json["miniBounds"] = miniBounds ? rectToJson(*miniBounds) : OrderedJson(nullptr);
    json["miniAlwaysOnTop"] = miniAlwaysOnTop;
    return json;
}

DesktopWindowStateRecord DesktopWindowStateRecord::fromJson(const OrderedJson& json)
{
    DesktopWindowStateRecord record;
    if (!json.is_object()) {
        return record;
    }
    const bool hasVersion = json.contains("version") && !json["version"].is_null();
    if (hasVersion && !json["version"].is_number()) {
        mistyped("version");
    }
    if (!hasVersion) {
        // Without a version the whole document may itself be the rectangle: x 10, y 20, width 900,
        // height 700 becomes normalBounds, with the other fields at their defaults. If it is not a
        // usable rectangle, reading goes on with the named keys.
        if (const auto legacy = rectFromJson(json)) {
            record.version = 1;
            record.normalBounds = legacy;
            return record;
        }
    }
    // A version outside any sane range reads as absent (and is not cast:
    // converting 1e308 to an integer is undefined).
    const double version = hasVersion ? json["version"].get<double>() : 1.0;
    // The fraction is cut off, so 2.7 reads as 2, while -1 or 40000 reads as 1.
    record.version = std::isfinite(version) && version >= 0 && version <= desktop_window::kLargestCoordinate ? qint64(version) : 1;
    if (json.contains("activeMode") && !json["activeMode"].is_null()) {
        if (!json["activeMode"].is_string()) {
            mistyped("activeMode");
        }
        const std::string mode = json["activeMode"].get<std::string>();
        // An unknown name falls back to Desktop View instead of rejecting the file.
        record.activeMode =
            mode == "miniPlayer" || mode == "focusPlayer" ? DesktopWindowMode::miniPlayer : DesktopWindowMode::desktop;
    }
    record.normalBounds = readRect(json, "normalBounds");
    record.normalWasMaximized = readFlag(json, "normalWasMaximized");
    record.miniBounds = readRect(json, "miniBounds");
    // The second key counts only when miniBounds is absent or null. A miniBounds that is present
    // but unusable, say with width 0, stays without a rectangle.
    if (!json.contains("miniBounds") || json["miniBounds"].is_null()) {
        record.miniBounds = readRect(json, "focusBounds");
    }
    record.miniAlwaysOnTop = readFlag(json, "miniAlwaysOnTop");
    return record;
}

} // namespace tarlo
