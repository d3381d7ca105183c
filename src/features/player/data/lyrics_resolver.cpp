/*
 * Looks up a song's lyrics in coroutines that step from the local cache row to the server and then
 * to LRCLIB. resolve() sets the order, while lookupServer() and lookupLrclib() each answer with a
 * Lookup that keeps "the source failed" apart from "the source had nothing"; that difference
 * decides whether lyrics may be reported as missing. LRCLIB results are scored against the song's
 * title, artist, album and duration before one is accepted. The song's row in LibraryDao is shared
 * by these steps, so the order in which they write it decides which answer stays cached.
 */
#include "features/player/data/lyrics_resolver.h"

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <algorithm>

namespace tarlo {

namespace {

// Seven days, 7 * 86,400 seconds, counted from the row's last failure.
constexpr qint64 kBackoffSeconds = 604'800;
// Title (0.4) and artist (0.3) together just reach this. Without a title match the other parts sum
// to only 0.6, so a result with another title is never accepted; a different artist passes only
// when title, duration and album all agree (0.4 + 0.2 + 0.1).
constexpr double kMinimumScore = 0.7;

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

bool isSynced(LyricsSource source)
{
    return source == LyricsSource::serverSynced || source == LyricsSource::lrclibSynced;
}

bool isServer(LyricsSource source)
{
    return source == LyricsSource::serverSynced || source == LyricsSource::serverPlain;
}

// Lyric text, the instrumental flag and the failure fields are left for the caller to fill in.
ExternalLyricsCacheTableData cacheRow(const QString& songId, LyricsSource source, qint64 ttlSeconds,
                                      const QDateTime& now)
{
    ExternalLyricsCacheTableData row;
    row.songId = songId;
    row.source = lyricsSourceName(source);
    row.fetchedAt = now;
    row.ttlSeconds = ttlSeconds;
    return row;
}

} // namespace

// Adds up weighted matches, comparing texts by their titleMatchKey and not letter by letter. A
// duration or album missing on either side earns nothing but does not rule the candidate out. The
// edition is reported beside the score, so that pickLrclibMatch() can rank it above the score.
LrclibMatchScore lrclibMatchScore(const LrclibMatchCandidate& c, const LrclibMatchCandidate& t)
{
    double score = 0.0;
    if (titleMatchKey(c.title) == titleMatchKey(t.title)) {
        score += 0.4;
    }
    if (titleMatchKey(c.artist) == titleMatchKey(t.artist)) {
        score += 0.3;
    }
    // Up to 3 seconds apart still counts: 201 against 204 scores, 201 against 205 does not.
    if (c.durationSeconds && t.durationSeconds && std::abs(*c.durationSeconds - *t.durationSeconds) <= 3) {
        score += 0.2;
    }
    if (c.album && t.album && !c.album->isEmpty() && !t.album->isEmpty()
        && titleMatchKey(*c.album) == titleMatchKey(*t.album)) {
        score += 0.1;
    }
    return {std::clamp(score, 0.0, 1.0), editionTitleKey(c.title) == editionTitleKey(t.title)};
}

// Both clients may be null, and the lookup that needs a null one then ends without a result and
// without a failure. An empty now falls back to the UTC system clock.
LyricsResolver::LyricsResolver(LibraryDao& library, LrclibClient* lrclib, SubsonicApiClient* subsonic,
                               bool background, std::optional<CancellationToken> cancelToken,
                               std::function<QDateTime()> now)
    : library_(library)
    , lrclib_(lrclib)
    , subsonic_(subsonic)
    , background_(background)
    , cancelToken_(std::move(cancelToken))
    , now_(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// The row needs both a failure count above zero and a failure time. At exactly 604,800 seconds the
// backoff is over; a failure time later than now gives a negative distance and still counts as
// backoff.
bool LyricsResolver::isInFailureBackoff(const std::optional<ExternalLyricsCacheTableData>& row, const QDateTime& now)
{
    return row && row->failureCount > 0 && row->lastFailedAt && row->lastFailedAt->secsTo(now) < kBackoffSeconds;
}

// Parameters are taken by value because the coroutine suspends and must not refer to a caller's
// temporaries. The failure arguments reach only a plain row; their defaults write a row with no
// failure on record.
QCoro::Task<void> LyricsResolver::saveServerLyrics(LyricsList lyrics, QString songId, LyricsSource source,
                                                   qint64 ttlSeconds, qint64 failureCount,
                                                   std::optional<QDateTime> lastFailedAt)
{
    if (source == LyricsSource::serverSynced) {
        for (const auto& set : lyrics.structuredLyrics) {
            // The first set with at least one timed line is the one stored, as LRC text. If no set
            // has one, the code goes on and tries to store plain text instead.
            if (std::any_of(set.line.begin(), set.line.end(), [](const LyricLine& l) { return l.start.has_value(); })) {
                auto row = cacheRow(songId, LyricsSource::serverSynced, ttlSeconds, now_());
                row.syncedLyrics = formatLrc(set.line);
                co_await library_.upsertExternalLyrics(row);
                co_return;
            }
        }
    }
    const QString text = lyrics.plainText();
    if (text.trimmed().isEmpty()) {
        co_return;
    }
    const auto present = co_await library_.getExternalLyrics(songId);
    // An instrumental row that also holds plain text is left as it is; the server's plain text
    // does not replace it.
    if (present && present->instrumental && !isBlank(present->plainLyrics)) {
        co_return;
    }
    auto row = cacheRow(songId, LyricsSource::serverPlain, ttlSeconds, now_());
    row.plainLyrics = text;
    row.failureCount = failureCount;
    row.lastFailedAt = lastFailedAt;
    co_await library_.upsertExternalLyrics(row);
}

// Asks by song id first and by artist and title second, the latter only when lookup data is given.
// Each answer passes through lrcPlainAsSynced() before its source is determined, so the source
// fits the list that is saved and returned. Only SubsonicException is handled here; an error from
// the database passes on to the caller of resolve().
QCoro::Task<LyricsResolver::Lookup> LyricsResolver::lookupServer(bool persist, qint64 ttlSeconds,
                                                                 std::optional<LyricsLookup> lookup, QString songId)
{
    Lookup result;
    if (!subsonic_) {
        co_return result;
    }
    try {
        const LyricsList served = co_await subsonic_->getLyricsBySongId(songId);
        const LyricsList answer = lrcPlainAsSynced(served);
        if (const auto source = serverLyricsSource(answer)) {
            if (persist) {
                co_await saveServerLyrics(answer, songId, *source, ttlSeconds);
            }
            result.resolution = LyricsResolution{.lyrics = answer, .source = *source};
            co_return result;
        }
    } catch (const SubsonicException&) {
        // The failure is only noted, so the second request still gets its chance. If that one
        // succeeds but is empty, this note stays and the caller cannot take the silence for "no
        // lyrics".
        result.failed = true;
    }
    if (!lookup) {
        co_return result;
    }
    try {
        const LyricsList served = co_await subsonic_->getLyrics(lookup->artist, lookup->title);
        const LyricsList answer = lrcPlainAsSynced(served);
        if (const auto source = serverLyricsSource(answer)) {
            if (persist) {
                co_await saveServerLyrics(answer, songId, *source, ttlSeconds);
            }
            // An answer here clears a failure of the first request, since the song's lyrics were
            // obtained after all.
            co_return Lookup{.failed = false, .resolution = LyricsResolution{.lyrics = answer, .source = *source}};
        }
    } catch (const SubsonicException&) {
        result.failed = true;
    }
    co_return result;
}

// Takes the best search result at or above kMinimumScore and asks LRCLIB's direct lookup only when
// there is none. The direct answer has to pass the same score.
QCoro::Task<std::optional<LrclibLyrics>> LyricsResolver::pickLrclibMatch(LyricsLookup lookup)
{
    const LrclibMatchCandidate target{lookup.artist, lookup.title, lookup.album,
                                      lookup.durationSeconds ? std::optional<qint64>(*lookup.durationSeconds)
                                                             : std::nullopt};
    auto candidateOf = [](const LrclibLyrics& l) {
        return LrclibMatchCandidate{l.artistName, l.trackName, l.albumName, l.duration};
    };
    const QList<LrclibLyrics> results =
        co_await lrclib_->searchLyrics(lookup.artist, lookup.title, background_, cancelToken_);
    std::optional<LrclibLyrics> best;
    LrclibMatchScore bestScore;
    for (const auto& result : results) {
        const LrclibMatchScore score = lrclibMatchScore(candidateOf(result), target);
        if (score.score < kMinimumScore) {
            continue;
        }
        const bool hasLyrics = !isBlank(result.syncedLyrics) || !isBlank(result.plainLyrics);
        // The edition outranks the score: a same-edition result at 0.7 replaces another edition at
        // 0.9, and a later 0.9 of another edition does not take it back. On a full tie the earlier
        // result stays, unless it is marked instrumental and the new one has lyrics.
        const bool replaces = !best || (score.sameEdition == bestScore.sameEdition && score.score > bestScore.score)
                           || (score.sameEdition && !bestScore.sameEdition)
                           || (score.sameEdition == bestScore.sameEdition && score.score == bestScore.score
                               && best->instrumental && hasLyrics);
        // A same-edition result is never given up for one that is not.
        if (replaces && !(best && bestScore.sameEdition && !score.sameEdition)) {
            best = result;
            bestScore = score;
        }
    }
    if (best) {
        co_return best;
    }
    const auto exact = co_await lrclib_->getLyrics(lookup.artist, lookup.title, lookup.album, lookup.durationSeconds,
                                                   background_, cancelToken_);
    if (exact && lrclibMatchScore(candidateOf(*exact), target).score >= kMinimumScore) {
        co_return exact;
    }
    co_return std::nullopt;
}

QCoro::Task<LyricsResolver::Lookup> LyricsResolver::lookupLrclib(qint64 ttlSeconds, std::optional<LyricsLookup> lookup,
                                                                 QString songId)
{
    if (!lrclib_ || lrclib_->isRateLimited()) {
        // A missing client is no failure, but a rate-limited one is: LRCLIB could have had the
        // lyrics, so resolve() must not conclude that there are none.
        co_return Lookup{.failed = lrclib_ != nullptr};
    }
    if (!lookup) {
        co_return Lookup{};
    }
    try {
        const auto match = co_await pickLrclibMatch(*lookup);
        if (!match) {
            co_return Lookup{};
        }
        const auto synced = parseLrcLyrics(match->syncedLyrics);
        // The instrumental mark counts only when no usable text came with it. The row is then
        // stored without text, so that a later resolve() can see the mark and need not ask LRCLIB
        // again.
        if (match->instrumental && !synced && !match->hasPlainLyrics()) {
            auto row = cacheRow(songId, LyricsSource::lrclibPlain, ttlSeconds, now_());
            row.instrumental = true;
            co_await library_.upsertExternalLyrics(row);
            co_return Lookup{.resolution = LyricsResolution{.lyrics = {}, .source = LyricsSource::lrclibPlain,
                                                            .instrumental = true}};
        }
        if (!synced && !match->hasPlainLyrics()) {
            co_return Lookup{};
        }
        LyricsResolution resolution;
        if (synced) {
            resolution = LyricsResolution{.lyrics = *synced, .source = LyricsSource::lrclibSynced};
        } else {
            LyricsList plain;
            plain.value = match->plainLyrics;
            resolution = LyricsResolution{.lyrics = plain, .source = LyricsSource::lrclibPlain};
        }
        // The row keeps both texts whichever one was chosen, while its source names the chosen
        // one.
        auto row = cacheRow(songId, resolution.source, ttlSeconds, now_());
        row.syncedLyrics = match->syncedLyrics;
        row.plainLyrics = match->plainLyrics;
        co_await library_.upsertExternalLyrics(row);
        AppLogger::info(QStringLiteral("Lyrics source resolved: ") + lyricsSourceName(resolution.source)
                        + QStringLiteral(" for song=") + songId);
        co_return Lookup{.resolution = resolution};
    } catch (const LrclibRateLimitedException&) {
        co_return Lookup{.failed = true};
    } catch (const ExternalHttpException& e) {
        AppLogger::warning(QStringLiteral("Lyrics: LRCLIB lookup failed for ") + songId + QStringLiteral(": ")
                           + e.message());
    } catch (...) {
        // This also takes errors of the cache write above, so they end as a failed lookup and do
        // not leave resolve().
        AppLogger::warning(QStringLiteral("Lyrics: LRCLIB lookup failed for ") + songId + QStringLiteral(": ")
                           + errorText(std::current_exception()));
    }
    co_return Lookup{.failed = true};
}

QCoro::Task<LyricsResolution> LyricsResolver::resolve(QString songId, LyricsResolveOptions options)
{
    const auto row = co_await library_.getExternalLyrics(songId);
    const std::optional<LyricsResolution> cached =
        row ? LyricsResolution::fromCacheRow(*row) : std::optional<LyricsResolution>();
    const bool rowInstrumental = row && row->instrumental;

    if (!options.useLrclib) {
        // With LRCLIB switched off, a cached LRCLIB text is not returned straight away. The server
        // is asked first and the cached text serves only as the fallback below.
        if (cached && isServer(cached->source)) {
            co_return *cached;
        }
        const Lookup server = co_await lookupServer(options.persist, options.ttlSeconds, options.lookup, songId);
        if (server.resolution) {
            co_return *server.resolution;
        }
        if (!cached) {
            // "Nothing found" is claimed only when there is a server client and neither of its
            // requests left a failure behind.
            co_return LyricsResolution{.lyrics = {},
                                       .source = LyricsSource::serverPlain,
                                       .noLyricsFound = subsonic_ != nullptr && !server.failed,
                                       .serverLookupFailed = server.failed};
        }
        LyricsResolution shown = *cached;
        shown.serverLookupFailed = server.failed;
        co_return shown;
    }

    if (cached && isSynced(cached->source)) {
        co_return *cached;
    }
    // A forced upgrade ignores the backoff.
    const bool backoff = !options.forceSyncedUpgrade && isInFailureBackoff(row, now_());
    // During backoff lookupServer() must not save, because its save carries no failure data and
    // would replace the record that keeps the backoff running. The save is done below instead.
    const Lookup server =
        co_await lookupServer(options.persist && !backoff, options.ttlSeconds, options.lookup, songId);
    // Any server text is enough during backoff or when the row is marked instrumental; otherwise
    // plain server text still goes on to LRCLIB in search of a synced version. Without a server
    // answer the backoff alone does not hold LRCLIB back.
    if (server.resolution && (isSynced(server.resolution->source) || backoff || rowInstrumental)) {
        if (options.persist && backoff) {
            if (isSynced(server.resolution->source)) {
                co_await saveServerLyrics(server.resolution->lyrics, songId, server.resolution->source,
                                          options.ttlSeconds);
            } else {
                // The old count and time go into the new plain row, so the seven days run on from
                // the earlier failure. Synced text needs neither, as there is nothing left to
                // upgrade.
                co_await saveServerLyrics(server.resolution->lyrics, songId, server.resolution->source,
                                          options.ttlSeconds, row ? row->failureCount : 0,
                                          row ? row->lastFailedAt : std::nullopt);
            }
        }
        co_return *server.resolution;
    }
    if (rowInstrumental && cached) {
        co_return *cached;
    }
    const Lookup lrclib = co_await lookupLrclib(options.ttlSeconds, options.lookup, songId);
    if (lrclib.resolution && lrclib.resolution->source == LyricsSource::lrclibSynced) {
        co_return *lrclib.resolution;
    }
    const bool lrclibInstrumental = lrclib.resolution && lrclib.resolution->instrumental;
    std::optional<LyricsResolution> chosen;
    bool chosenIsServer = false;
    // From here on there is only plain text to choose from: the server's, then LRCLIB's, then the
    // cached one. An LRCLIB instrumental mark comes last, so it never hides text that is already
    // at hand.
    if (server.resolution) {
        chosen = server.resolution;
        chosenIsServer = true;
    } else if (lrclib.resolution && !lrclibInstrumental) {
        chosen = lrclib.resolution;
    } else if (cached) {
        chosen = cached;
    } else if (lrclib.resolution) {
        chosen = lrclib.resolution;
    }
    if (!chosen) {
        co_return LyricsResolution{.lyrics = {},
                                   .source = LyricsSource::lrclibPlain,
                                   .noLyricsFound = subsonic_ != nullptr && !lrclib.failed && !server.failed};
    }
    // lookupLrclib() may have just written its own plain text over the server's row, so the chosen
    // server text is written again. An instrumental answer from LRCLIB is left in place, since
    // this write would remove the mark.
    if (options.persist && chosenIsServer && !lrclibInstrumental) {
        co_await saveServerLyrics(chosen->lyrics, songId, chosen->source, options.ttlSeconds);
    }
    // syncedLyricsMissing is set only if there was lookup data, LRCLIB did not fail and nothing
    // was marked instrumental; a rate limit, for example, leaves it false.
    co_return LyricsResolution{.lyrics = chosen->lyrics,
                               .source = chosen->source,
                               .instrumental = chosen->instrumental,
                               .noLyricsFound = false,
                               .syncedLyricsMissing = options.lookup.has_value() && !lrclib.failed
                                                   && !lrclibInstrumental && !chosen->instrumental,
                               .serverLookupFailed = server.failed};
}

QCoro::Task<LyricsResolution> prefetchSongLyrics(LyricsPrefetchRequest request)
{
    LibraryDao& library = request.database->libraryDao();
    LyricsResolver resolver(library, request.lrclib, request.client, true, std::move(request.cancelToken),
                            std::move(request.now));
    co_return co_await resolver.resolve(std::move(request.songId), std::move(request.options));
}

} // namespace tarlo
