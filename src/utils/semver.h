#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// A release version: major, minor, patch. Pre-release and build parts are
// dropped when parsing and take no part in comparisons.
struct SemanticVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    bool operator==(const SemanticVersion&) const = default;
};

// "v1.2.3", " 1.2.3-beta.1+build.7 ", "1.2.3+4" give (1, 2, 3); fewer than
// three parts or a part that is not a whole number give none, and so do more
// than three unless allowExtraParts is set.
std::optional<SemanticVersion> parseSemver(const std::optional<QString>& text, bool allowExtraParts = false);

// The value of a text made only of decimal digits (no sign, blank or other
// base), or none; also none when it does not fit.
std::optional<qint64> parseDecimalDigits(const QString& text);

// Negative, zero or positive as `first` is older, the same or newer.
qint64 compareSemver(const SemanticVersion& first, const SemanticVersion& second);

} // namespace tarlo
