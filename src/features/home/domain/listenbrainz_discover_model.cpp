/*
 * Selects, compares and updates the weekly discover playlists and builds the keys for their cached
 * track matches. Fetched playlists go through selectListenBrainzDiscoverTargets, and the
 * comparison functions tell whether a cached list still stands for them or whether two lists show
 * the same. The trimmed source patch is what pairs a playlist with its counterpart.
 * ListenBrainzDiscoverState holds the match cache, the last lists and the snapshot; its match keys
 * are tied to an identity generation, and a change of that generation empties the cache.
 */
#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/library/data/local_track_matcher.h"

#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

QString trimmedPatch(const ListenBrainzPlaylist& playlist)
{
    return playlist.sourcePatch.value_or(QString()).trimmed();
}

// Length-prefixed parts: no title or id can make two tracks share a key.
void appendKeyPart(QString& key, const QString& part)
{
    // The lengths keep the borders: ab and c give 2:ab1:c, while a and bc give 1:a2:bc.
    key += QString::number(part.size());
    key += u':';
    key += part;
}

QString trackIdentity(const ListenBrainzPlaylistTrack& track)
{
    // The first id that is not blank wins, recording MBID before MSID; the text form is the last
    // resort. The prefixes keep the three kinds apart.
    const QString mbid = track.recordingMbid.value_or(QString()).trimmed();
    if (!mbid.isEmpty()) {
        return QStringLiteral("mbid:") + mbid;
    }
    const QString msid = track.recordingMsid.value_or(QString()).trimmed();
    if (!msid.isEmpty()) {
        return QStringLiteral("msid:") + msid;
    }
    QString described = QStringLiteral("text:");
    appendKeyPart(described, track.title.trimmed());
    appendKeyPart(described, track.creator.value_or(QString()).trimmed());
    appendKeyPart(described, track.album.value_or(QString()).trimmed());
    appendKeyPart(described, track.durationMs ? QString::number(*track.durationMs) : QString());
    return described;
}

ListenBrainzDiscoverPlaylist placeholder(const char* patch, const char* title)
{
    ListenBrainzDiscoverPlaylist discover;
    discover.playlist.identifier = QLatin1String(patch);
    discover.playlist.title = QLatin1String(title);
    discover.playlist.sourcePatch = QLatin1String(patch);
    return discover;
}

QString markerOrTitle(const ListenBrainzPlaylist& playlist)
{
    // The title stands in when no week marker can be derived, so two playlists without markers are
    // compared by title.
    return weekMarkerOf(playlist).value_or(playlist.title).trimmed();
}

qsizetype playableCount(const ListenBrainzDiscoverPlaylist& playlist)
{
    return std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(), isPlayable);
}

} // namespace

bool isPlayable(const ListenBrainzResolvedRecommendation& recommendation)
{
    return recommendation.status == ListenBrainzRecommendationMatchStatus::matched && recommendation.song.has_value();
}

bool isConfirmedLocalMatch(const ListenBrainzResolvedRecommendation& recommendation)
{
    // The status alone is not enough: the row needs a server id that is not from an external
    // catalog, and no deletion time.
    return recommendation.status == ListenBrainzRecommendationMatchStatus::matched && recommendation.localSong
        && isServerItemId(recommendation.localSong->id) && !isExternalCatalogId(recommendation.localSong->id)
        && !recommendation.localSong->serverDeletedAt;
}

const ListenBrainzDiscoverPlaylists& listenBrainzDiscoverPlaceholders()
{
    static const ListenBrainzDiscoverPlaylists placeholders{
        placeholder(kWeeklyExplorationPatch, "Weekly Exploration"),
        placeholder(kWeeklyJamsPatch, "Weekly Jams"),
    };
    return placeholders;
}

void ListenBrainzDiscoverState::resetForAccount(int epoch, const QString& userKey)
{
    lastResolved.reset();
    lastPresented.reset();
    stateEpoch = epoch;
    stateUser = userKey;
    matchCache.clear();
    // With no generation recorded, the next trackMatchKey call takes the change path and records
    // its own.
    matchGeneration.reset();
    dropSnapshot();
}

void ListenBrainzDiscoverState::dropSnapshot()
{
    snapshot.reset();
    snapshotFingerprint.reset();
}

void ListenBrainzDiscoverState::resetDiscoverMatchCacheOnAccountChange(qint64 identityGeneration)
{
    // An unset generation equals no number, so the first call also clears and records.
    if (matchGeneration == identityGeneration) {
        return;
    }
    matchCache.clear();
    dropSnapshot();
    matchGeneration = identityGeneration;
}

QString ListenBrainzDiscoverState::trackMatchKey(qint64 identityGeneration, const ListenBrainzPlaylist& playlist,
                                                 const ListenBrainzPlaylistTrack& track)
{
    // Building a key can empty the cache: a generation other than the recorded one clears it
    // before the key is made. The generation is in the key as well, so keys of two generations
    // differ.
    resetDiscoverMatchCacheOnAccountChange(identityGeneration);
    QString key;
    appendKeyPart(key, QString::number(identityGeneration));
    appendKeyPart(key, trimmedPatch(playlist));
    appendKeyPart(key, playlist.identifier.trimmed());
    appendKeyPart(key, trackIdentity(track));
    return key;
}

void ListenBrainzDiscoverState::forgetDiscoverMatchesOf(qint64 identityGeneration,
                                                        const ListenBrainzPlaylist& playlist)
{
    for (const ListenBrainzPlaylistTrack& track : playlist.tracks) {
        // If the generation is new, the first key built here already clears the whole cache; a
        // playlist without tracks touches nothing.
        matchCache.remove(trackMatchKey(identityGeneration, playlist, track));
    }
}

std::optional<QString> weekMarkerOf(const ListenBrainzPlaylist& playlist)
{
    return weekMarkerFor(playlist.date, playlist.title);
}

QList<ListenBrainzPlaylist> selectListenBrainzDiscoverTargets(const QList<ListenBrainzPlaylist>& fetched)
{
    QList<ListenBrainzPlaylist> targets;
    // The patch loop is outside, so the result order is fixed whatever the fetched order, with the
    // first playlist of a patch winning: jams A, exploration B, jams C gives B, A.
    for (const char* patch : {kWeeklyExplorationPatch, kWeeklyJamsPatch}) {
        for (const ListenBrainzPlaylist& playlist : fetched) {
            if (trimmedPatch(playlist) == QLatin1String(patch)) {
                targets.append(playlist);
                break;
            }
        }
    }
    return targets;
}

bool sameListenBrainzDiscoverTargets(const QList<ListenBrainzPlaylist>& targets,
                                     const ListenBrainzDiscoverPlaylists& cached)
{
    if (targets.size() != cached.size()) {
        return false;
    }
    for (const ListenBrainzDiscoverPlaylist& entry : cached) {
        if (trimmedPatch(entry.playlist).isEmpty()) {
            return false;
        }
    }
    for (const ListenBrainzPlaylist& target : targets) {
        const QString patch = trimmedPatch(target);
        // Pairing goes by patch, so the order of the cached list does not matter. The identifier
        // must match exactly, the marker or title after trimming.
        const auto match = std::find_if(cached.cbegin(), cached.cend(), [&patch](const ListenBrainzDiscoverPlaylist& e) {
            return trimmedPatch(e.playlist) == patch;
        });
        if (match == cached.cend() || match->playlist.identifier != target.identifier
            || markerOrTitle(match->playlist) != markerOrTitle(target)) {
            return false;
        }
    }
    return true;
}

bool sameListenBrainzDiscoverPlaylists(const ListenBrainzDiscoverPlaylists& a, const ListenBrainzDiscoverPlaylists& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ListenBrainzDiscoverPlaylist& left = a.at(i);
        const ListenBrainzDiscoverPlaylist& right = b.at(i);
        if (playableCount(left) != playableCount(right) || left.recommendations.size() != right.recommendations.size()
            || left.matchingComplete != right.matchingComplete
            || markerOrTitle(left.playlist) != markerOrTitle(right.playlist)) {
            return false;
        }
        for (qsizetype r = 0; r < left.recommendations.size(); ++r) {
            const ListenBrainzResolvedRecommendation& x = left.recommendations.at(r);
            const ListenBrainzResolvedRecommendation& y = right.recommendations.at(r);
            // No song and a song with an empty id stay different. Comparing the local match as
            // well catches a change that leaves the song id the same.
            const std::optional<QString> xId = x.song ? std::optional(x.song->id) : std::nullopt;
            const std::optional<QString> yId = y.song ? std::optional(y.song->id) : std::nullopt;
            if (xId != yId || isConfirmedLocalMatch(x) != isConfirmedLocalMatch(y)) {
                return false;
            }
        }
    }
    return true;
}

bool listenBrainzDiscoverSearchDue(const ListenBrainzDiscoverPlaylists& cached, const QDateTime& now)
{
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    for (const ListenBrainzDiscoverPlaylist& playlist : cached) {
        if (!playlist.searchedAt) {
            return true;
        }
        const qint64 ageMs = playlist.searchedAt->msecsTo(now);
        // Due from exactly 24 hours on. A negative age means the stored time lies after now, for
        // instance after the clock was set back, and must not postpone the search. With no
        // playlists the loop does not run and nothing is due.
        if (ageMs < 0 || ageMs >= kDayMs) {
            return true;
        }
    }
    return false;
}

QList<ListenBrainzMatchQueryKey> listenBrainzMatchQueryKeys(const ListenBrainzDiscoverPlaylists& playlists)
{
    QList<ListenBrainzMatchQueryKey> keys;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        for (const ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
            // Recommendations playable through a song but without a confirmed local row still get
            // a query; duplicates are kept and a missing creator becomes empty text.
            if (!isConfirmedLocalMatch(recommendation)) {
                keys.append({recommendation.track.creator.value_or(QString()), recommendation.track.title});
            }
        }
    }
    return keys;
}

ListenBrainzDiscoverPlaylists withoutEmptyListenBrainzPlaylists(const ListenBrainzDiscoverPlaylists& playlists)
{
    ListenBrainzDiscoverPlaylists kept;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        if (!playlist.recommendations.isEmpty()) {
            kept.append(playlist);
        }
    }
    return kept;
}

std::optional<ListenBrainzDiscoverPlaylists> replaceDiscoverPlaylistBySourcePatch(
    const std::optional<ListenBrainzDiscoverPlaylists>& playlists, const ListenBrainzDiscoverPlaylist& playlist)
{
    const QString patch = trimmedPatch(playlist.playlist);
    // Without a patch there is nothing to match on, so the input comes back as it was, unset or
    // with empty entries included.
    if (patch.isEmpty()) {
        return playlists;
    }
    ListenBrainzDiscoverPlaylists next = playlists.value_or(ListenBrainzDiscoverPlaylists{});
    bool replaced = false;
    for (ListenBrainzDiscoverPlaylist& entry : next) {
        if (trimmedPatch(entry.playlist) == patch) {
            entry = playlist;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        next.append(playlist);
    }
    // A replacement without recommendations therefore removes its entry, and the result can be a
    // set but empty list.
    return withoutEmptyListenBrainzPlaylists(next);
}

} // namespace tarlo
