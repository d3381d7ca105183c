#pragma once

#include "database/daos/library_dao.h"
#include "features/settings/domain/settings_enums.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// What the player can do with ReplayGain; both false without a handler.
struct VolumeCapabilities {
    bool canBoost = false;
    bool hasLimiter = false;
    bool operator==(const VolumeCapabilities&) const = default;
};

inline constexpr double kCustomLoudnessMinDb = -6.0;
inline constexpr double kCustomLoudnessMaxDb = 8.0;
inline constexpr double kUntaggedMinDb = -15.0;
inline constexpr double kUntaggedMaxDb = 0.0;
inline constexpr double kReplayGainReferenceLufs = -18.0;

// Rounded to 0.1 dB, halves away from zero (-9.25 gives -9.3).
double roundTenth(double value);
double clampCustomLoudness(double db);
// Clamped to -15..0 and rounded to 0.1.
double clampUntagged(double db);

// "-8" for whole values, "-8.5" otherwise (hyphen-minus).
QString formatLevelDb(double db);
// "−4.0" (U+2212), "+4.0" with `plus`, "4.0" without.
QString formatSignedDb(double db, bool plus);

double loudnessBoostDb(ReplayGainLoudness preset, double customDb);

QString volumeDescription(VolumeCapabilities caps);
QString replayGainModeExplanation(ReplayGainMode mode);
QString loudnessTitle(ReplayGainLoudness preset);
QString loudnessSubtitle(ReplayGainLoudness preset, VolumeCapabilities caps, double customDb);
// Closes the loudness block when the player cannot turn songs up.
QString loudnessTurnDownNote(VolumeCapabilities caps);

// The untagged level songs without data play at: the fixed level, else the
// automatic one, else -8.
double effectiveUntaggedDb(std::optional<double> untaggedDb, std::optional<double> automaticDb);

// One press of a step button from `start`: the new level, or none when the
// clamp leaves it where it was.
std::optional<double> untaggedStep(double start, int direction);

// The coverage summary's lines; empty while the statistics are unknown or
// the library is empty.
QStringList replayGainCoverageLines(const std::optional<ReplayGainLibraryStats>& stats, ReplayGainMode mode,
                                    std::optional<double> untaggedDb, std::optional<double> automaticDb);

} // namespace tarlo
