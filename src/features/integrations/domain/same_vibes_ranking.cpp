/*
 * Scores and orders mix candidates taken from several weighted track lists. rankSameVibes has
 * sameVibesCandidates merge the lists into one scored entry per song, sorts by that base score,
 * then sorts only the leading tracks again by how well their tempo, year and explicit flag fit the
 * seed. The leading ids are recorded before that second sort, so a caller can look up their
 * details and rank again with the same inputs.
 */
#include "features/integrations/domain/same_vibes_ranking.h"

#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QMetaEnum>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarlo {

namespace {

constexpr int kHeadSize = 24;

// Needs an enum registered with Q_ENUM_NS. The text is built from the enumerator names, so
// renaming one changes it.
template <typename E>
QString enumText(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + u'.' + QString::fromLatin1(meta.valueToKey(int(value)));
}

std::optional<double> positiveBpm(const std::optional<double>& bpm)
{
    return bpm && *bpm > 0 ? bpm : std::nullopt;
}

OrderedJson textOrNull(const std::optional<QString>& text)
{
    return text ? jsonString(*text) : OrderedJson(nullptr);
}

} // namespace

std::optional<int> deezerReleaseYear(const DeezerTrack& track)
{
    if (!track.releaseDate || track.releaseDate->size() < 4) {
        return std::nullopt;
    }
    const QString year = track.releaseDate->left(4);
    if (year == QLatin1String("0000")) {
        return std::nullopt;
    }
    // Checks for ASCII digits first because toInt would also accept a signed text such as "-123".
    for (const QChar c : year) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    return year.toInt();
}

QList<SameVibesCandidate> sameVibesCandidates(const QList<qint64>& relatedIds, const QList<SameVibesSlot>& relatedSlots,
                                              qint64 seedArtistId, const QList<DeezerTrack>& seedRadio,
                                              const QList<QList<DeezerTrack>>& likedRadios)
{
    QHash<qint64, int> positions;
    for (int i = 0; i < relatedIds.size(); ++i) {
        positions.insert(relatedIds[i], i);
    }
    // Inserted last so that the seed artist keeps -1 even when relatedIds lists it too.
    positions.insert(seedArtistId, -1);

    struct Weighted {
        double weight;
        const QList<DeezerTrack>* tracks;
    };
    QList<Weighted> lists{{1.0, &seedRadio}};
    for (int j = 0; j < relatedSlots.size(); ++j) {
        // Weights fall with the slot: 0.8 for j = 0, 0.4 for j = 3. Top tracks get 0.6 of that, so
        // 0.24 for j = 3.
        const double w = 0.8 / (1.0 + double(j) / 3.0);
        if (relatedSlots[j].radio) {
            lists.append({w, &*relatedSlots[j].radio});
        }
        if (relatedSlots[j].top) {
            lists.append({0.6 * w, &*relatedSlots[j].top});
        }
    }
    for (const auto& liked : likedRadios) {
        lists.append({0.5, &liked});
    }

    QList<SameVibesCandidate> candidates;
    // Holds indexes, not pointers, because appending to candidates can move its elements.
    QHash<QString, int> byKey;
    for (const Weighted& list : lists) {
        const double n = std::max<qsizetype>(1, list.tracks->size());
        for (qsizetype k = 0; k < list.tracks->size(); ++k) {
            const DeezerTrack& track = (*list.tracks)[k];
            const QString artistKey = titleMatchKey(track.artist.name);
            const QString titleKey = sameVibesTitleKey(track.title);
            if (artistKey.isEmpty() || titleKey.isEmpty()) {
                continue;
            }
            const QString key = artistKey + u'|' + titleKey;
            auto found = byKey.constFind(key);
            if (found == byKey.constEnd()) {
                found = byKey.insert(key, int(candidates.size()));
                // The first list to name a song supplies its track and artist id; later copies add
                // only to count and score.
                candidates.append({track, 0, 0.0});
            }
            SameVibesCandidate& candidate = candidates[*found];
            candidate.count += 1;
            // The place in the list scales the weight: in a list of four tracks with weight 1, the
            // first adds 1.0 and the last 0.25.
            candidate.score += list.weight * (1.0 - double(k) / n);
        }
    }

    for (SameVibesCandidate& candidate : candidates) {
        const auto position = positions.constFind(candidate.track.artist.id);
        // The seed artist (-1) gains 0.6, the first related artist 0.6 / 1.2 = 0.5 and the fifth
        // 0.3; an artist in neither place loses 0.4.
        candidate.score += position == positions.constEnd() ? -0.4 : 0.6 / (1.0 + double(*position + 1) / 5.0);
        candidate.score += (candidate.count - 1) * 0.3;
    }

    return candidates;
}

SameVibesRanking rankSameVibes(const DeezerFeaturesLookup& featuresOf, const QList<qint64>& relatedIds,
                               const QList<SameVibesSlot>& relatedSlots, qint64 seedArtistId,
                               const std::optional<DeezerTrack>& seedTrack, const QList<DeezerTrack>& seedRadio,
                               const QList<QList<DeezerTrack>>& likedRadios)
{
    const QList<SameVibesCandidate> candidates =
        sameVibesCandidates(relatedIds, relatedSlots, seedArtistId, seedRadio, likedRadios);
    QList<int> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equal scores keep the merge order, in which the seed's radio comes first.
    std::stable_sort(order.begin(), order.end(),
                     [&candidates](int a, int b) { return candidates[a].score > candidates[b].score; });

    QList<int> head = order.mid(0, kHeadSize);
    SameVibesRanking ranking;
    for (const int index : head) {
        ranking.topIds.append(candidates[index].track.id);
    }

    if (seedTrack) {
        const std::optional<double> seedBpm = positiveBpm(seedTrack->bpm);
        const std::optional<int> seedYear = deezerReleaseYear(*seedTrack);
        const std::optional<bool> seedExplicit = seedTrack->explicitLyrics;
        QHash<int, double> adjusted;
        for (const int index : head) {
            double score = candidates[index].score;
            // An empty lookup or a track without details leaves the base score as it is; calling
            // an empty std::function would throw.
            if (const auto features = featuresOf ? featuresOf(candidates[index].track.id) : std::nullopt) {
                const std::optional<double> bpm = positiveBpm(features->bpm);
                if (seedBpm && bpm) {
                    // Half and double tempo count as matches too. With seed 120 and candidate 62
                    // the distances are 89, 58 and 4, so d = 4 and the penalty is 4 / 20 * 0.5 =
                    // 0.1; from a distance of 20 it stays at 0.5.
                    const double d = std::min({std::abs(0.5 * *bpm - *seedBpm), std::abs(*bpm - *seedBpm),
                                               std::abs(2.0 * *bpm - *seedBpm)});
                    score -= std::min(d / 20.0, 1.0) * 0.5;
                }
                const std::optional<int> year = deezerReleaseYear(*features);
                if (seedYear && year) {
                    // Five years apart costs 0.2; from 15 years on the penalty stays at 0.6.
                    score -= std::min(std::abs(*year - *seedYear) / 10.0, 1.5) * 0.4;
                }
                if (seedExplicit && features->explicitLyrics && *seedExplicit != *features->explicitLyrics) {
                    score -= 0.1;
                }
            }
            adjusted.insert(index, score);
        }
        std::stable_sort(head.begin(), head.end(), [&adjusted](int a, int b) { return adjusted[a] > adjusted[b]; });
    }

    for (const int index : head) {
        ranking.tracks.append(candidates[index].track);
    }
    for (qsizetype i = kHeadSize; i < order.size(); ++i) {
        ranking.tracks.append(candidates[order[i]].track);
    }
    return ranking;
}

void ArtistSpacing::record(const QString& artist)
{
    counts_[artist] += 1;
    last_ = artist;
}

// Only asks; the caller reports the chosen song through record. backToBack lifts the neighbour
// rule but not the maximum, and a maximum of 2 refuses an artist's third song.
bool ArtistSpacing::allows(const QString& artist, std::optional<int> maximum, bool backToBack) const
{
    if (!backToBack && last_ == artist) {
        return false;
    }
    if (!maximum) {
        return true;
    }
    return counts_.value(artist, 0) < *maximum;
}

// Empty optionals are written as null, so each key is present in the output.
OrderedJson SameVibesRefillRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["at"] = jsonString(at.toString(Qt::ISODateWithMs));
    json["mixSource"] = jsonString(mixSource);
    json["seedId"] = textOrNull(seedId);
    json["triggerId"] = textOrNull(triggerId);
    json["isInitial"] = isInitial;
    json["lastFmOutcome"] = textOrNull(lastFmOutcome);
    json["lastFmSource"] = textOrNull(lastFmSource);
    json["deezer"] = deezer ? *deezer : OrderedJson(nullptr);
    json["mapped"] = mapped;
    json["fallbackReason"] = textOrNull(fallbackReason);
    json["inserted"] = inserted;
    json["parkedSeedId"] = textOrNull(parkedSeedId);
    json["chunks"] = chunks;
    json["firstAppendMs"] = firstAppendMs ? OrderedJson(*firstAppendMs) : OrderedJson(nullptr);
    return json;
}

QString toString(SameVibesError error)
{
    return enumText(error);
}

QString toString(InstantMixError error)
{
    return enumText(error);
}

} // namespace tarlo
