/*
 * Turns version texts into three numbers and puts two such versions in order. parseSemver strips
 * what surrounds the dotted core, splits it and hands the first three parts to parseDecimalDigits;
 * one refused part makes the whole text unreadable. compareSemver works on the parsed numbers
 * alone.
 */
#include "utils/semver.h"

#include <QStringList>

namespace tarlo {

std::optional<qint64> parseDecimalDigits(const QString& part)
{
    if (part.isEmpty()) {
        return std::nullopt;
    }
    // Checked by hand because toLongLong alone would also take a sign or surrounding blanks.
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<SemanticVersion> parseSemver(const std::optional<QString>& text, bool allowExtraParts)
{
    if (!text) {
        return std::nullopt;
    }
    QString core = text->trimmed();
    if (core.startsWith(QLatin1Char('v'))) {
        core.remove(0, 1);
    }
    if (const auto plus = core.indexOf(QLatin1Char('+')); plus >= 0) {
        core.truncate(plus);
    }
    if (const auto minus = core.indexOf(QLatin1Char('-')); minus >= 0) {
        core.truncate(minus);
    }
    // Empty parts are kept, so "1..3" splits into three and fails on its empty middle. With
    // allowExtraParts a fourth part is ignored unread: "1.2.3.x" gives (1, 2, 3).
    const QStringList parts = core.split(QLatin1Char('.'));
    if (parts.size() < 3 || (parts.size() > 3 && !allowExtraParts)) {
        return std::nullopt;
    }
    const auto major = parseDecimalDigits(parts[0]);
    const auto minor = parseDecimalDigits(parts[1]);
    const auto patch = parseDecimalDigits(parts[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    return SemanticVersion{*major, *minor, *patch};
}

qint64 compareSemver(const SemanticVersion& first, const SemanticVersion& second)
{
    // Compared, not subtracted: a difference of two large parts would overflow.
    const auto order = [](qint64 a, qint64 b) -> qint64 { return a < b ? -1 : (a > b ? 1 : 0); };
    if (const auto major = order(first.major, second.major)) {
        return major;
    }
    if (const auto minor = order(first.minor, second.minor)) {
        return minor;
    }
    return order(first.patch, second.patch);
}

} // namespace tarlo
