/*
 * Computes decibel levels for ReplayGain playback and builds the English text that describes them.
 * Nothing here keeps state: each result depends on the arguments alone. Rounding to tenths is the
 * base that the untagged clamp, the formatters and the step function share, so levels compare and
 * print at one precision. VolumeCapabilities picks between wordings, so the text promises a boost
 * or a limiter only where the caller reports one.
 */
#include "features/settings/presentation/volume_levelling.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

double roundTenth(double value)
{
    return std::round(value * 10.0) / 10.0;
}

double clampCustomLoudness(double db)
{
    // Enforces the range but not the tenth: 9.5 becomes 8, while 3.14 stays 3.14. Callers that
    // show the value round it through formatSignedDb().
    return std::clamp(db, kCustomLoudnessMinDb, kCustomLoudnessMaxDb);
}

double clampUntagged(double db)
{
    // Both limits are whole numbers, so rounding after the clamp cannot leave the range: -15.04
    // gives -15, and -8.26 gives -8.3.
    return roundTenth(std::clamp(db, kUntaggedMinDb, kUntaggedMaxDb));
}

QString formatLevelDb(double db)
{
    double rounded = roundTenth(db);
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    // Tenths have no exact binary form, so wholeness is tested with a tolerance: -7.96 rounds to
    // -8 and prints without a decimal.
    if (std::fabs(rounded - std::round(rounded)) < 1e-9) {
        return QString::number(qint64(std::llround(rounded)));
    }
    return QString::number(rounded, 'f', 1);
}

QString formatSignedDb(double db, bool plus)
{
    // The sign is decided after rounding: -0.04 becomes a zero that is not below zero, so it
    // prints as "0.0", or as "+0.0" with plus.
    const double rounded = roundTenth(db);
    const QString magnitude = QString::number(std::fabs(rounded), 'f', 1);
    if (rounded < 0) {
        return QString(QChar(0x2212)) + magnitude;
    }
    return plus ? QStringLiteral("+") + magnitude : magnitude;
}

double loudnessBoostDb(ReplayGainLoudness preset, double customDb)
{
    // Boosts count from the -18 LUFS reference: 4 gives -14 and 7 gives -11. loudnessSubtitle()
    // spells those sums out as fixed text, so a change here needs one there.
    switch (preset) {
    case ReplayGainLoudness::quiet:
        return 0.0;
    case ReplayGainLoudness::normal:
        return 4.0;
    case ReplayGainLoudness::loud:
        return 7.0;
    case ReplayGainLoudness::custom:
        return clampCustomLoudness(customDb);
    }
    // Reached only by a value that matches no enumerator; it then counts as normal.
    return 4.0;
}

QString volumeDescription(VolumeCapabilities caps)
{
    // Tested before the limiter, so a limiter reported without canBoost does not alter the text.
    if (!caps.canBoost) {
        return QStringLiteral("ReplayGain turns loud songs down so they all play at a similar volume. It never turns "
                              "songs up, so overall volume may sound lower: turn the volume up to compensate.");
    }
    const QString start = QStringLiteral(
        "ReplayGain plays every song at a similar volume. It turns loud songs down, and turns quiet songs up only as "
        "far as their peak level allows without distortion. ");
    const QString end = QStringLiteral("Songs without ReplayGain data are never turned up.");
    if (caps.hasLimiter) {
        return start + QStringLiteral("Loud goes further, using a limiter to keep peaks from clipping. ") + end;
    }
    return start + end;
}

QString replayGainModeExplanation(ReplayGainMode mode)
{
    switch (mode) {
    case ReplayGainMode::off:
        return QStringLiteral("No volume normalization applied.");
    case ReplayGainMode::smart:
        return QStringLiteral("Uses album levels when songs from one album play in a row, and track levels otherwise.");
    case ReplayGainMode::track:
        return QStringLiteral("Every song is levelled on its own. Best for shuffle and playlists.");
    // Album leaves the switch to share the final return with values outside the enumeration, so
    // the result is never empty.
    case ReplayGainMode::album:
        break;
    }
    return QStringLiteral("A whole album is levelled together, so its quiet and loud songs stay as the artist set "
                          "them. Best for playing whole albums.");
}

QString loudnessTitle(ReplayGainLoudness preset)
{
    switch (preset) {
    case ReplayGainLoudness::quiet:
        return QStringLiteral("Quiet");
    case ReplayGainLoudness::normal:
        return QStringLiteral("Normal");
    case ReplayGainLoudness::loud:
        return QStringLiteral("Loud");
    case ReplayGainLoudness::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

QString loudnessSubtitle(ReplayGainLoudness preset, VolumeCapabilities caps, double customDb)
{
    const QString minus(QChar(0x2212));
    switch (preset) {
    case ReplayGainLoudness::quiet:
        return minus + QStringLiteral("18 LUFS · ReplayGain reference level, most headroom");
    case ReplayGainLoudness::normal:
        return minus + QStringLiteral("14 LUFS · Like Spotify and YouTube's default level");
    case ReplayGainLoudness::loud:
        if (!caps.canBoost) {
            return minus + QStringLiteral("11 LUFS");
        }
        return minus + (caps.hasLimiter ? QStringLiteral("11 LUFS · A limiter keeps peaks from clipping")
                                        : QStringLiteral("11 LUFS · Raises songs as far as their peaks allow"));
    case ReplayGainLoudness::custom: {
        // The text uses the clamped boost: a customDb of 9.5 becomes 8 and reads as −10.0 LUFS and
        // +8.0 dB.
        const double boost = clampCustomLoudness(customDb);
        return formatSignedDb(boost + kReplayGainReferenceLufs, false) + QStringLiteral(" LUFS · ") +
               formatSignedDb(boost, true) + QStringLiteral(" dB from the ReplayGain reference");
    }
    }
    return {};
}

QString loudnessTurnDownNote(VolumeCapabilities caps)
{
    return caps.canBoost ? QString()
                         : QStringLiteral("This device can only turn songs down, so louder presets reduce the turn-down.");
}

double effectiveUntaggedDb(std::optional<double> untaggedDb, std::optional<double> automaticDb)
{
    // Tests for presence, not for a nonzero value: a fixed level of 0 dB still wins over the
    // automatic one.
    if (untaggedDb) {
        return *untaggedDb;
    }
    return automaticDb.value_or(-8.0);
}

std::optional<double> untaggedStep(double start, int direction)
{
    // A direction of zero steps up. Down from -14.6 stops at -15; the next press down clamps to
    // the same -15 and gives none.
    const double next = clampUntagged(start + (direction < 0 ? -1.0 : 1.0));
    if (std::fabs(next - roundTenth(start)) < 1e-9) {
        return std::nullopt;
    }
    return next;
}

QStringList replayGainCoverageLines(const std::optional<ReplayGainLibraryStats>& stats, ReplayGainMode mode,
                                    std::optional<double> untaggedDb, std::optional<double> automaticDb)
{
    // The zero test also guards the division below.
    if (!stats || stats->total == 0) {
        return {};
    }
    QStringList lines;
    // Integer division rounds down, so 999 of 1000 songs shows 99%: partial coverage is not shown
    // as 100%.
    const qint64 percent = stats->withData * 100 / stats->total;
    const QString noun = stats->total == 1 ? QStringLiteral("song has") : QStringLiteral("songs have");
    lines << QStringLiteral("%1% of your %2 ReplayGain data (%3 of %4).")
                 .arg(percent)
                 .arg(noun)
                 .arg(stats->withData)
                 .arg(stats->total);
    if (mode == ReplayGainMode::off) {
        lines << QStringLiteral("ReplayGain is off.");
    } else {
        const QString level = formatLevelDb(effectiveUntaggedDb(untaggedDb, automaticDb));
        lines << (untaggedDb ? QStringLiteral("The rest, and online songs, play at %1 dB (fixed level).").arg(level)
                             : QStringLiteral("The rest, and online songs, play at %1 dB (Automatic).").arg(level));
    }
    if (stats->withData < stats->total) {
        lines << QStringLiteral("Tag your files with rsgain or MusicBrainz Picard, then rescan your library, to cover the rest.");
    }
    return lines;
}

} // namespace tarlo
