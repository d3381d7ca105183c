#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <random>

namespace tarlo {

inline constexpr int kHomeAlbumListSize = 20;
inline constexpr int kHomeSongListSize = 5;

// The rows whose id is among the downloaded ids, in their order, at most
// `limit`. Ids not known yet count as none downloaded.
template <typename Row>
QList<Row> firstDownloaded(const QList<Row>& rows, const std::optional<QSet<QString>>& downloadedIds, int limit)
{
    QList<Row> kept;
    if (!downloadedIds) {
        return kept;
    }
    for (const Row& row : rows) {
        if (kept.size() >= limit) {
            break;
        }
        if (downloadedIds->contains(row.id)) {
            kept.append(row);
        }
    }
    return kept;
}

// The downloaded rows in a new random order, at most `limit`.
template <typename Row>
QList<Row> shuffledDownloaded(const QList<Row>& rows, const std::optional<QSet<QString>>& downloadedIds, int limit,
                              std::mt19937& random)
{
    QList<Row> kept = firstDownloaded(rows, downloadedIds, int(rows.size()));
    std::shuffle(kept.begin(), kept.end(), random);
    if (kept.size() > limit) {
        kept.resize(limit);
    }
    return kept;
}

} // namespace tarlo
