/*
 * Formats integers as grouped or compact text using integer arithmetic alone. Both forms work on
 * the unsigned magnitude and put the minus sign back last, so digits and rounding are the same for
 * either sign.
 */
#include "utils/number_format.h"

#include <array>
#include <cstdint>

namespace tarlo {

namespace {

using Wide = unsigned __int128;

std::uint64_t magnitudeOf(qint64 value)
{
    // Negating INT64_MIN overflows; going through unsigned does not.
    return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// Digits come out lowest first, hence the prepend. Zero needs its own case because the loop would
// leave the text empty.
QString digitsOf(Wide value)
{
    if (value == 0) {
        return QStringLiteral("0");
    }
    QString out;
    while (value > 0) {
        out.prepend(QChar(u'0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return out;
}

} // namespace

QString formatGroupedInteger(qint64 value)
{
    const QString digits = digitsOf(magnitudeOf(value));
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits remains: in 12345, at index
        // 2, three are left, giving "12,345".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += u',';
        }
        out += digits.at(i);
    }
    return value < 0 ? QStringLiteral("-") + out : out;
}

QString formatCompactInteger(qint64 value)
{
    const std::uint64_t magnitude = magnitudeOf(value);
    if (magnitude < 1000) {
        return QString::number(value);
    }
    struct Unit {
        std::uint64_t size;
        char16_t suffix;
    };
    static constexpr std::array<Unit, 4> kUnits{{
        {1'000ULL, u'K'},
        {1'000'000ULL, u'M'},
        {1'000'000'000ULL, u'B'},
        {1'000'000'000'000ULL, u'T'},
    }};
    std::size_t unit = 0;
    // Stops at the last unit, so INT64_MAX becomes "9223372T".
    while (unit + 1 < kUnits.size() && magnitude >= kUnits[unit + 1].size) {
        ++unit;
    }
    for (;;) {
        const Wide size = kUnits[unit].size;
        const bool oneDecimal = magnitude < size * 10;
        const Wide scale = oneDecimal ? 10 : 1;
        // Round half away from zero in integers: (m * scale + size / 2) / size.
        const Wide rounded = (Wide(magnitude) * scale + size / 2) / size;
        if (rounded >= 1000 * scale && unit + 1 < kUnits.size()) {
            ++unit; // 999,950 is "1M", not "1000K"
            continue;
        }
        QString text = digitsOf(oneDecimal ? rounded / 10 : rounded);
        // A zero tenth is dropped: 9950 rounds to 100 tenths and reads "10K", while 1250 gives 13
        // tenths, "1.3K".
        if (oneDecimal && rounded % 10 != 0) {
            text += u'.';
            text += QChar(u'0' + static_cast<int>(rounded % 10));
        }
        text += QChar(kUnits[unit].suffix);
        return value < 0 ? QStringLiteral("-") + text : text;
    }
}

} // namespace tarlo
