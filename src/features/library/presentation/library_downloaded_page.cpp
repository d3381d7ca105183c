/*
 * Turns download queue rows, cached tracks and songs into the values the downloaded page displays.
 * The functions keep no state: each works from the lists passed in and returns a new result.
 * Tracks are first paired with songs, and those pairs can then be filtered by a query, while queue
 * progress and storage use are computed independently.
 */
#include "features/library/presentation/library_downloaded_page.h"

#include "utils/format_bytes.h"
#include "utils/search_text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarlo {

QString DownloadingSummary::summaryTitle() const
{
    return QStringLiteral("Downloading %1 \u00B7 %2%").arg(inFlight).arg(percent);
}

QString DownloadingSummary::furtherText() const
{
    return further > 0 ? QStringLiteral("+ %1 More Waiting").arg(further) : QString();
}

DownloadingSummary downloadingSummaryOf(const QList<DownloadQueueTableData>& queue)
{
    QList<DownloadQueueTableData> flying;
    QList<DownloadQueueTableData> waiting;
    for (const auto& row : queue) {
        // Rows with a status other than these three are left out of both the counts and the shown
        // rows.
        if (row.status == DownloadStatus::downloading)
            flying.append(row);
        else if (row.status == DownloadStatus::queued || row.status == DownloadStatus::paused)
            waiting.append(row);
    }
    DownloadingSummary summary;
    summary.inFlight = int(flying.size());
    double sum = 0;
    for (const auto& row : flying)
        sum += row.progress;
    // Progress is a fraction from 0 to 1, averaged over the downloading rows alone. Two rows at
    // 0.2 and 0.3 give 0.25, shown as 25.
    const double mean = flying.isEmpty() ? 0.0 : sum / double(flying.size());
    summary.percent = std::clamp(int(std::round(mean * 100)), 0, 100);
    // Downloading rows come first, so waiting ones appear only when fewer than two are in flight.
    // With four downloading and two queued, two are shown, further is 4 and summarised is true.
    const QList<DownloadQueueTableData> all = flying + waiting;
    summary.shown = all.mid(0, 2);
    summary.further = std::max(0, int(all.size()) - 2);
    summary.summarised = summary.inFlight > 3;
    return summary;
}

QString DownloadedPair::detail() const
{
    return track.format.toUpper() + QStringLiteral(" \u00B7 ") + formatBytes(track.fileSize);
}

QList<DownloadedPair> downloadedPairsOf(const QList<CachedTracksTableData>& tracks,
                                        const QHash<QString, SongsTableData>& songs)
{
    QList<DownloadedPair> pairs;
    pairs.reserve(tracks.size());
    for (const auto& track : tracks) {
        DownloadedPair pair;
        pair.track = track;
        const auto found = songs.constFind(track.songId);
        if (found != songs.cend()) {
            pair.song = *found;
            pair.playable = true;
        } else {
            // The id stands in as title, which also lets a search find the placeholder.
            pair.song.id = track.songId;
            pair.song.title = track.songId;
            pair.song.artistName = QString();
        }
        pairs.append(std::move(pair));
    }
    return pairs;
}

QList<DownloadedPair> filterDownloadedPairs(const QList<DownloadedPair>& pairs, const QString& query)
{
    const QString normalized = normalizeSearchText(query.trimmed());
    if (normalized.isEmpty())
        return pairs;
    QList<DownloadedPair> kept;
    for (const auto& pair : pairs) {
        if (anyFieldContains(normalized, {pair.song.title, pair.song.artistName, pair.song.albumName}))
            kept.append(pair);
    }
    return kept;
}

QList<FormatUsage> storageByFormat(const QList<CachedTracksTableData>& tracks)
{
    std::map<QString, FormatUsage> byKey;
    for (const auto& track : tracks) {
        // Upper-casing merges spellings such as "flac" and "FLAC" into one entry.
        FormatUsage& usage = byKey[track.format.toUpper()];
        usage.format = track.format.toUpper();
        usage.bytes += track.fileSize;
        ++usage.tracks;
    }
    QList<FormatUsage> result;
    for (const auto& [key, usage] : byKey)
        result.append(usage);
    // The map yields formats in key order and the stable sort keeps that order for equal sizes, so
    // ties don't swap between calls.
    std::stable_sort(result.begin(), result.end(),
                     [](const FormatUsage& a, const FormatUsage& b) { return a.bytes > b.bytes; });
    return result;
}

} // namespace tarlo
