#pragma once

#include "api/models/deezer_models.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// Slot j of the Same Vibes inputs: the radio and the top tracks of the j-th
// related artist, each none when nothing was fetched.
struct SameVibesSlot {
    std::optional<QList<DeezerTrack>> radio;
    std::optional<QList<DeezerTrack>> top;
    bool operator==(const SameVibesSlot&) const = default;
};

struct SameVibesRanking {
    QList<DeezerTrack> tracks;
    // The first 24 candidates by base score: the pool fetches their details.
    QList<qint64> topIds;
    bool operator==(const SameVibesRanking&) const = default;
};

// One merged candidate with its base score (lists, artist and repetition
// terms), before the tempo, year and explicit adjustments.
struct SameVibesCandidate {
    DeezerTrack track;
    int count = 0;
    double score = 0.0;
};

QList<SameVibesCandidate> sameVibesCandidates(const QList<qint64>& relatedIds, const QList<SameVibesSlot>& relatedSlots,
                                              qint64 seedArtistId, const QList<DeezerTrack>& seedRadio,
                                              const QList<QList<DeezerTrack>>& likedRadios = {});

using DeezerFeaturesLookup = std::function<std::optional<DeezerTrack>(qint64 trackId)>;

// Merges the Same Vibes lists into one order: tracks named by several
// lists, by the seed's radio, near their lists' tops and by close related
// artists rise; the first 24 are then adjusted for tempo, year and explicit
// flag against the seed track.
SameVibesRanking rankSameVibes(const DeezerFeaturesLookup& featuresOf, const QList<qint64>& relatedIds,
                               const QList<SameVibesSlot>& relatedSlots, qint64 seedArtistId,
                               const std::optional<DeezerTrack>& seedTrack, const QList<DeezerTrack>& seedRadio,
                               const QList<QList<DeezerTrack>>& likedRadios = {});

// The release year, or none for a missing, short, "0000" or non-digit date.
std::optional<int> deezerReleaseYear(const DeezerTrack& track);

// Keeps songs of one artist apart. Artists compare exactly; callers pass a
// normalised form.
class ArtistSpacing {
public:
    void record(const QString& artist);
    bool allows(const QString& artist, std::optional<int> maximum, bool backToBack = false) const;

private:
    QHash<QString, int> counts_;
    std::optional<QString> last_;
};

struct SameVibesRefillRecord {
    QDateTime at;
    QString mixSource;
    std::optional<QString> seedId;
    std::optional<QString> triggerId;
    bool isInitial = false;
    std::optional<QString> lastFmOutcome;
    std::optional<QString> lastFmSource;
    std::optional<OrderedJson> deezer;
    int mapped = 0;
    std::optional<QString> fallbackReason;
    int inserted = 0;
    std::optional<QString> parkedSeedId;
    int chunks = 0;
    std::optional<qint64> firstAppendMs;

    OrderedJson toJson() const;
    bool operator==(const SameVibesRefillRecord&) const = default;
};

namespace mix_enums {
Q_NAMESPACE
enum class SameVibesError { invalidKey, networkError, rateLimited, unsupported };
Q_ENUM_NS(SameVibesError)
enum class InstantMixError { networkError, unsupported };
Q_ENUM_NS(InstantMixError)
} // namespace mix_enums
using mix_enums::InstantMixError;
using mix_enums::SameVibesError;

// "SameVibesError.rateLimited", "InstantMixError.unsupported".
QString toString(SameVibesError error);
QString toString(InstantMixError error);

struct SameVibesState {
    bool enabled = false;
    std::optional<QString> seedSongId;
    bool refilling = false;
    std::optional<SameVibesError> error;
    std::optional<QString> pendingSnackbar;
    bool operator==(const SameVibesState&) const = default;
};

struct InstantMixState {
    bool enabled = false;
    std::optional<QString> seedSongId;
    bool refilling = false;
    std::optional<InstantMixError> error;
    std::optional<QString> pendingSnackbar;
    bool operator==(const InstantMixState&) const = default;
};

} // namespace tarlo
