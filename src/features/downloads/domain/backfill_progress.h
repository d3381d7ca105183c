#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

namespace tarlo {

namespace BackfillEnums {
Q_NAMESPACE
enum class BackfillPhase { idle, lyrics, artwork };
Q_ENUM_NS(BackfillPhase)
enum class BackfillBlockedReason { none, offline, wifiOnly, rateLimited };
Q_ENUM_NS(BackfillBlockedReason)
} // namespace BackfillEnums
using BackfillEnums::BackfillBlockedReason;
using BackfillEnums::BackfillPhase;

struct BackfillLastResult {
    int artworkStored = 0;
    int lyricsResolved = 0;
    bool operator==(const BackfillLastResult&) const = default;
};

// What the lyrics and artwork backfill is doing, as the settings show it.
struct BackfillProgress {
    BackfillPhase phase = BackfillPhase::idle;
    int done = 0;
    int total = 0;
    BackfillBlockedReason blockedReason = BackfillBlockedReason::none;
    // LRCLIB's end of wait while rate limited.
    std::optional<QDateTime> retryAt;
    BackfillLastResult lastResult;
    bool operator==(const BackfillProgress&) const = default;
};

// The fields to change; the others keep their values.
struct BackfillProgressUpdate {
    std::optional<BackfillPhase> phase;
    std::optional<int> done;
    std::optional<int> total;
    std::optional<BackfillBlockedReason> blockedReason;
    std::optional<BackfillLastResult> lastResult;
};

} // namespace tarlo
