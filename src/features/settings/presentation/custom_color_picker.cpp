#include "features/settings/presentation/custom_color_picker.h"

#include <algorithm>
#include <optional>

namespace tarlo {

QString filterHexInput(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (kept.size() == 6) {
            break;
        }
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')) {
            kept.append(c);
        }
    }
    return kept;
}

std::optional<QRgb> parseHexColor(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.trimmed();
    if (digits.size() != 6) {
        return std::nullopt;
    }
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return qRgb(int((number >> 16) & 0xFF), int((number >> 8) & 0xFF), int(number & 0xFF));
}

QString hexTextOf(QRgb argb)
{
    return QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

CustomColorPickerModel::CustomColorPickerModel(QColor initial, QObject* parent)
    : QObject(parent)
{
    setHsvFrom(initial.rgba());
    hexText_ = hexTextOf(argb());
}

QColor CustomColorPickerModel::color() const
{
    return QColor::fromHsvF(float(hue_ / 360.0), float(saturation_), float(value_));
}

void CustomColorPickerModel::setHsvFrom(QRgb argb)
{
    float h = 0;
    float s = 0;
    float v = 0;
    QColor::fromRgb(argb).getHsvF(&h, &s, &v);
    hue_ = h < 0 ? 0.0 : std::min(359.0, double(h) * 360.0);
    saturation_ = h < 0 ? 0.0 : double(s);
    value_ = double(v);
}

void CustomColorPickerModel::refreshHex()
{
    if (hexFocused_) {
        return;
    }
    const QString next = hexTextOf(argb());
    if (next != hexText_) {
        hexText_ = next;
        emit hexTextChanged();
    }
}

void CustomColorPickerModel::setHue(double hue)
{
    hue_ = std::clamp(hue, 0.0, 359.0);
    emit colorChanged();
    refreshHex();
}

void CustomColorPickerModel::setSaturation(double saturation)
{
    saturation_ = std::clamp(saturation, 0.0, 1.0);
    emit colorChanged();
    refreshHex();
}

void CustomColorPickerModel::setValue(double value)
{
    value_ = std::clamp(value, 0.0, 1.0);
    emit colorChanged();
    refreshHex();
}

void CustomColorPickerModel::setHexFocused(bool focused)
{
    if (focused == hexFocused_) {
        return;
    }
    hexFocused_ = focused;
    if (!focused) {
        // Leaving the field drops an entry that did not parse.
        hexText_ = hexTextOf(argb());
    }
    emit hexTextChanged();
}

void CustomColorPickerModel::hexEdited(const QString& text)
{
    if (hexText_ != text) {
        hexText_ = text;
        emit hexTextChanged();
    }
    if (const std::optional<QRgb> parsed = parseHexColor(text)) {
        setHsvFrom(*parsed);
        emit colorChanged();
    }
}

} // namespace tarlo
