#pragma once

#include "api/lrclib_client.h"
#include "api/models/lyrics_models.h"
#include "common/cancellation_token.h"
#include "features/downloads/domain/lyrics_prefetch.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace tarlo {

class LibraryDao;
class SubsonicApiClient;

struct LrclibMatchCandidate {
    QString artist;
    QString title;
    std::optional<QString> album;
    std::optional<qint64> durationSeconds;
};

struct LrclibMatchScore {
    double score = 0.0;
    bool sameEdition = false;
};

LrclibMatchScore lrclibMatchScore(const LrclibMatchCandidate& candidate, const LrclibMatchCandidate& target);

// Finds one song's lyrics: the cache row, the server (structured, then the
// older endpoint), then LRCLIB when allowed; synced before plain. Built for
// one request.
class LyricsResolver {
public:
    LyricsResolver(LibraryDao& library, LrclibClient* lrclib, SubsonicApiClient* subsonic,
                   bool background = false, std::optional<CancellationToken> cancelToken = std::nullopt,
                   std::function<QDateTime()> now = {});

    // Never none; fails only on errors no step handles (a database error).
    QCoro::Task<LyricsResolution> resolve(QString songId, LyricsResolveOptions options);

    static bool isInFailureBackoff(const std::optional<ExternalLyricsCacheTableData>& row, const QDateTime& now);

private:
    struct Lookup {
        bool failed = false;
        std::optional<LyricsResolution> resolution;
    };
    QCoro::Task<Lookup> lookupServer(bool persist, qint64 ttlSeconds, std::optional<LyricsLookup> lookup,
                                     QString songId);
    QCoro::Task<Lookup> lookupLrclib(qint64 ttlSeconds, std::optional<LyricsLookup> lookup, QString songId);
    QCoro::Task<std::optional<LrclibLyrics>> pickLrclibMatch(LyricsLookup lookup);
    QCoro::Task<void> saveServerLyrics(LyricsList lyrics, QString songId, LyricsSource source, qint64 ttlSeconds,
                                       qint64 failureCount = 0, std::optional<QDateTime> lastFailedAt = std::nullopt);

    LibraryDao& library_;
    LrclibClient* lrclib_;
    SubsonicApiClient* subsonic_;
    bool background_;
    std::optional<CancellationToken> cancelToken_;
    std::function<QDateTime()> now_;
};

// The download backfill's request: a background resolver for the one song.
QCoro::Task<LyricsResolution> prefetchSongLyrics(LyricsPrefetchRequest request);

} // namespace tarlo
