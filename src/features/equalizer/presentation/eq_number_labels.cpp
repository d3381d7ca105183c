/*
 * Turns equalizer numbers, filter types and parameters into the texts the page shows, and holds
 * the range and step of each editable parameter. The number labels go through formatEqNumber,
 * which leaves the rounding to fixedMagnitude and then handles the sign, trailing zeros and
 * negative zero. The signed, compact, axis, summary and range texts add a plus, a unit or a name
 * to its result. The functions share no changing state, so they can be called in any order.
 */
#include "features/equalizer/presentation/eq_number_labels.h"

#include <QRegularExpression>

#include <cmath>

namespace tarlo {

namespace {

// The magnitude in fixed notation, rounded half away from zero at
// `decimals` digits. printf rounds exact halves to even (0.125 -> "0.12"),
// so the digits are taken further and rounded here.
QString fixedMagnitude(double magnitude, int decimals)
{
    constexpr int kGuardDigits = 40;
    // With 40 digits beyond the wanted ones, an exact half such as 0.125 is still visible as
    // 0.125000… instead of being rounded away by the conversion.
    QByteArray digits = QByteArray::number(magnitude, 'f', decimals + kGuardDigits);
    const qsizetype point = digits.indexOf('.');
    // Without decimals the point itself is cut off too, so the text ends at the last whole digit.
    const qsizetype keep = decimals > 0 ? point + 1 + decimals : point;
    // This digit is read before truncate() removes it; it alone decides the direction.
    const bool up = digits.at(point + 1 + decimals) >= '5';
    digits.truncate(keep);
    if (up) {
        // The carry runs from right to left and steps over the point. 9.99 at one decimal is cut
        // to "9.9", both nines turn to zero, and the prepended 1 gives "10.0".
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits[i] == '.') {
                continue;
            }
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
        if (i < 0) {
            digits.prepend('1');
        }
    }
    return QString::fromLatin1(digits);
}

} // namespace

QString formatEqNumber(double value, int decimals)
{
    // Negative digit counts become 0. The upper bound keeps the point and the digit after the kept
    // ones inside the text that fixedMagnitude builds.
    decimals = std::clamp(decimals, 0, 20);
    // NaN and infinity must leave here, since their texts have no decimal point for fixedMagnitude
    // to find.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    QString text = fixedMagnitude(std::abs(value), decimals);
    // signbit also reports -0.0, so the resulting "-0" is caught below, after the zeros are gone.
    if (std::signbit(value)) {
        text.prepend(QLatin1Char('-'));
    }
    // Only texts with a point are trimmed; otherwise "1000" would lose its zeros and read "1".
    if (text.contains(QLatin1Char('.'))) {
        static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
        text.remove(trailingZeros);
    }
    if (text == QLatin1String("-0")) {
        return QStringLiteral("0");
    }
    return text;
}

QString formatSignedEqNumber(double value)
{
    const QString text = formatEqNumber(value, 2);
    // The rounded text is checked as well as the value: 0.004 reads "0" and gets no plus.
    if (value > 0 && text != QLatin1String("0")) {
        return QLatin1Char('+') + text;
    }
    return text;
}

QString compactFrequencyLabel(double frequencyHz)
{
    if (frequencyHz < 1000) {
        return formatEqNumber(frequencyHz, 0);
    }
    // One decimal is kept below 10000 and none from there on: 1250 gives "1.3k", 12500 gives
    // "13k". Rounding can carry across the limit, so 9999 gives "10k".
    if (frequencyHz < 10000) {
        return formatEqNumber(frequencyHz / 1000, 1) + QLatin1Char('k');
    }
    return formatEqNumber(frequencyHz / 1000, 0) + QLatin1Char('k');
}

QString eqGainAxisLabel(double gainDb)
{
    // The sign test uses the rounded text, so 0.4 gives "0" and 0.6 gives "+1".
    const QString whole = formatEqNumber(gainDb, 0);
    return whole != QLatin1String("0") && gainDb > 0 ? QLatin1Char('+') + whole : whole;
}

QString filterTypeLabel(EqFilterType type)
{
    switch (type) {
    case EqFilterType::peaking:
        return QStringLiteral("Peaking");
    case EqFilterType::lowShelf:
        return QStringLiteral("Low Shelf");
    case EqFilterType::highShelf:
        return QStringLiteral("High Shelf");
    case EqFilterType::lowPass:
        return QStringLiteral("Low Pass");
    case EqFilterType::highPass:
        return QStringLiteral("High Pass");
    case EqFilterType::notch:
        return QStringLiteral("Notch");
    }
    // Reached only by a value outside the enumerators; the label is then empty.
    return {};
}

bool eqFilterHasGain(EqFilterType type)
{
    return type == EqFilterType::peaking || type == EqFilterType::lowShelf || type == EqFilterType::highShelf;
}

QString bandSummary(const EqFilter& filter)
{
    // Types without gain skip the dB part, so a low pass reads like "Low Pass · Q 0.707".
    QStringList parts{filterTypeLabel(filter.type)};
    if (eqFilterHasGain(filter.type)) {
        parts << formatSignedEqNumber(filter.gainDb) + QStringLiteral(" dB");
    }
    parts << QStringLiteral("Q ") + formatEqNumber(filter.q, 3);
    if (!filter.enabled) {
        parts << QStringLiteral("Band Off");
    }
    return parts.join(QStringLiteral(" · "));
}

// These limits are the ones EqPageEditing::readNumber accepts and nudgeNumber clamps to, so
// changing them changes what can be typed.
EqParameterInfo eqParameterInfo(EqParameter parameter)
{
    switch (parameter) {
    case EqParameter::frequency:
        return {QStringLiteral("frequency"), QStringLiteral("Frequency"), QStringLiteral("Hz"), 20, 20000, 1};
    case EqParameter::gain:
        return {QStringLiteral("gain"), QStringLiteral("Gain"), QStringLiteral("dB"), -24, 24, 0.01};
    case EqParameter::q:
        return {QStringLiteral("q"), QStringLiteral("Q"), QString(), 0.1, 20, 0.001};
    case EqParameter::preamp:
        break;
    }
    return {QStringLiteral("preamp"), QStringLiteral("Preamp"), QStringLiteral("dB"), -60, 24, 0.01};
}

EqParameter eqParameterForKey(const QString& key)
{
    if (key == QLatin1String("frequency")) {
        return EqParameter::frequency;
    }
    if (key == QLatin1String("gain")) {
        return EqParameter::gain;
    }
    if (key == QLatin1String("q")) {
        return EqParameter::q;
    }
    return EqParameter::preamp;
}

QString eqParameterValueText(EqParameter parameter, double value)
{
    switch (parameter) {
    case EqParameter::gain:
    case EqParameter::preamp:
        return formatSignedEqNumber(value);
    case EqParameter::q:
        return formatEqNumber(value, 3);
    case EqParameter::frequency:
        break;
    }
    return formatEqNumber(value, 2);
}

QString eqSupportedRangeText(EqParameter parameter)
{
    const EqParameterInfo info = eqParameterInfo(parameter);
    // The limits are written without a plus: the gain reads "-24 dB to 24 dB", and Q, having no
    // unit, "0.1 to 20".
    const auto end = [&](double value) {
        const QString number = formatEqNumber(value, 2);
        return info.unit.isEmpty() ? number : number + QLatin1Char(' ') + info.unit;
    };
    return QStringLiteral("Supported range: ") + end(info.minimum) + QStringLiteral(" to ") + end(info.maximum);
}

QString eqBandNumberText(int number) { return QStringLiteral("Band ") + QString::number(number); }

} // namespace tarlo
