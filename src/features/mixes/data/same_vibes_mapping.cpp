/*
 * Turns outside recommendations into songs of the library, best match first, and hands the finds
 * on in chunks. mapRecommendations() thins out the list, starts searchAndPick() for up to five
 * entries side by side, then filters the answers of that window in order. The exclusions are
 * shared with the caller through a pointer, so a song taken here is ruled out for the later steps
 * of the same refill. Songs put aside because of their artist get a second chance at the end if
 * the target is not met.
 */
#include "features/mixes/data/same_vibes_mapping.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tarlo {

namespace {

constexpr int kMappedTarget = 10;
constexpr int kMissLimit = 20;
constexpr int kWindow = 5;
constexpr int kPerArtistSearched = 3;
constexpr int kPerArtistMapped = 2;

// The prefixes keep a song's key from being taken for another song's id with the same text.
QString keyOrId(const Song& song)
{
    const std::optional<QString> key = sameVibesSongKey(song);
    return key ? QStringLiteral("key:") + *key : QStringLiteral("id:") + song.id.trimmed();
}

} // namespace

QCoro::Task<std::optional<Song>> searchAndPick(SameVibesMappingInputs inputs, CandidatePreferences preferences,
                                               LastFmTrackRecommendation recommendation)
{
    for (const QString& query : sameVibesSearchQueries(recommendation)) {
        try {
            QCoro::Task<QList<Song>> searching = inputs.searchSongs(query);
            const QList<Song> songs = co_await std::move(searching);
            QStringList albumIds;
            for (const Song& song : songs) {
                const QString albumId = song.albumId.value_or(QString()).trimmed();
                if (!albumId.isEmpty() && !albumIds.contains(albumId)) {
                    albumIds << albumId;
                }
            }
            QHash<QString, std::optional<qint64>> counts;
            if (!albumIds.isEmpty()) {
                try {
                    QCoro::Task<QHash<QString, std::optional<qint64>>> reading = inputs.albumSongCounts(albumIds);
                    counts = co_await std::move(reading);
                } catch (const std::exception&) {
                    // The counts only help the choice, so a failed lookup leaves them empty and
                    // the songs are still judged.
                    counts.clear();
                }
            }
            if (std::optional<Song> best = pickBestCandidate(songs, recommendation, preferences, counts)) {
                co_return best;
            }
        } catch (const std::logic_error&) {
            throw;
        } catch (const std::exception&) {
            AppLogger::debug(QStringLiteral("SameVibes diagnostics: mapping search failed query=\"%1\" error=%2")
                                 .arg(query, redactCredentials(errorText(std::current_exception()))));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<int> mapRecommendations(SameVibesMappingInputs inputs, std::shared_ptr<SameVibesExclusions> excluded,
                                    CandidatePreferences preferences, QList<LastFmTrackRecommendation> recommendations)
{
    if (recommendations.isEmpty()) {
        co_return 0;
    }
    // A missing match counts as 0.0. The sort is stable, so entries with equal matches keep the
    // order they were given in.
    std::stable_sort(recommendations.begin(), recommendations.end(),
                     [](const LastFmTrackRecommendation& a, const LastFmTrackRecommendation& b) {
                         return a.match.value_or(0.0) > b.match.value_or(0.0);
                     });

    // At most three searches per artist, none for a song already queued.
    QList<LastFmTrackRecommendation> chosen;
    {
        // This is a copy on purpose of the check below: putting the keys of chosen entries into
        // the shared set would make their own search results look already queued.
        QSet<QString> keys = excluded->keys;
        QHash<QString, int> perArtist;
        for (const LastFmTrackRecommendation& recommendation : recommendations) {
            const std::optional<QString> key = sameVibesSongKey(recommendation.artist, recommendation.title);
            if ((key && keys.contains(*key))
                || (!preferences.allowJunkVariants && hasJunkQualifier(recommendation.title))) {
                continue;
            }
            const QString artist = sameVibesArtistKey(recommendation.artist);
            // Entries over the artist limit are dropped here for good, unlike found songs, which
            // can be deferred.
            if (perArtist.value(artist) >= kPerArtistSearched) {
                continue;
            }
            if (key) {
                keys.insert(*key);
            }
            perArtist[artist] += 1;
            chosen.append(recommendation);
        }
    }

    ArtistSpacing spacing;
    int mapped = 0;
    int attempts = 0;
    int misses = 0;
    QList<Song> chunk;
    QList<Song> deferred;
    QSet<QString> deferredMarks;
    // Records a song at once, so that a later answer in the same window that leads to the same
    // song is turned down.
    auto take = [&](const Song& song) {
        chunk.append(song);
        excluded->ids.insert(song.id.trimmed());
        if (const std::optional<QString> key = sameVibesSongKey(song)) {
            excluded->keys.insert(*key);
        }
        ++mapped;
    };

    // The limits on misses are tested between windows: at 19 misses another window of five may
    // still run and end at 24.
    for (qsizetype start = 0; start < chosen.size() && inputs.alive() && mapped < kMappedTarget && misses < kMissLimit;
         start += kWindow) {
        // A QCoro task starts running when it is created, so filling the vector starts the
        // searches together; the loop after it only collects the answers in order.
        std::vector<QCoro::Task<std::optional<Song>>> window;
        for (qsizetype i = start; i < std::min(start + kWindow, chosen.size()); ++i) {
            window.push_back(searchAndPick(inputs, preferences, chosen.at(i)));
        }
        std::vector<std::optional<Song>> found;
        for (auto& task : window) {
            found.push_back(co_await std::move(task));
        }
        for (const std::optional<Song>& result : found) {
            if (!inputs.alive() || mapped >= kMappedTarget) {
                break;
            }
            ++attempts;
            if (!result || result->id.trimmed().isEmpty()) {
                ++misses;
                continue;
            }
            const Song& song = *result;
            const std::optional<QString> key = sameVibesSongKey(song);
            // A find that is already excluded counts as an attempt but not as a miss, so it does
            // not bring the miss limit closer.
            if (excluded->ids.contains(song.id.trimmed()) || (key && excluded->keys.contains(*key))
                || (!preferences.allowJunkVariants && hasJunkQualifier(song.title))) {
                continue;
            }
            const QString artist = sameVibesArtistKey(song.artist);
            if (spacing.allows(artist, kPerArtistMapped, true)) {
                spacing.record(artist);
                take(song);
            } else if (!deferredMarks.contains(keyOrId(song))) {
                deferredMarks.insert(keyOrId(song));
                deferred.append(song);
            }
        }
        if (!chunk.isEmpty()) {
            // The exchange leaves chunk empty for the next window before the wait begins.
            QCoro::Task<bool> handing = inputs.onChunk(std::exchange(chunk, {}));
            if (!co_await std::move(handing)) {
                // When the receiver declines to go on, the deferred songs are not tried either.
                co_return mapped;
            }
        }
    }

    if (inputs.alive() && mapped < kMappedTarget) {
        QList<Song> open;
        for (const Song& song : deferred) {
            const std::optional<QString> key = sameVibesSongKey(song);
            // A deferred song drops out if its key was taken after it was put aside. With 7 songs
            // mapped, spacedSelection() is then asked for 3 of those left.
            if (!key || !excluded->keys.contains(*key)) {
                open.append(song);
            }
        }
        for (const Song& song : spacedSelection(spacing, kMappedTarget - mapped, open)) {
            take(song);
        }
    }
    if (inputs.alive() && !chunk.isEmpty()) {
        QCoro::Task<bool> handing = inputs.onChunk(std::exchange(chunk, {}));
        // The answer is not needed, as no further search follows.
        co_await std::move(handing);
    }
    AppLogger::debug(QStringLiteral("SameVibes diagnostics: mappingSummary mapped=%1 attempts=%2 misses=%3 excluded=%4")
                         .arg(mapped)
                         .arg(attempts)
                         .arg(misses)
                         .arg(excluded->ids.size()));
    co_return mapped;
}

} // namespace tarlo
