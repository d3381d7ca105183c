/*
 * Turns a recommended artist and title into search texts, scores candidate songs against it, and
 * picks substitutes from a wider list. pickBestCandidate combines the text similarity with the
 * title edition, the album rank and local availability to settle on one song or none.
 * selectFallbackSongs takes the other route: it orders and filters its candidates, then lets
 * spacedSelection choose while limiting repeats of an artist. Both routes compare normalised keys,
 * not raw text. No state is kept between calls; the one argument that changes is the ArtistSpacing
 * given to spacedSelection.
 */
#include "features/mixes/domain/same_vibes_matching.h"

#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace tarlo {

namespace {

QSet<QString> wordsOf(const QString& key)
{
    QSet<QString> words;
    for (const QString& word : key.split(u' ', Qt::SkipEmptyParts)) {
        words.insert(word);
    }
    return words;
}

// Divides the shared words by the larger word count, so extra words on either side lower the
// result. "blue moon" against "moon blue sky" shares 2 of 3 words and gives 0.67. Repeated words
// count once.
double wordOverlap(const QString& first, const QString& second)
{
    const QSet<QString> a = wordsOf(first);
    const QSet<QString> b = wordsOf(second);
    if (a.isEmpty() || b.isEmpty()) {
        return 0.0;
    }
    const double shared = double(QSet<QString>(a).intersect(b).size());
    return shared / double(std::max(a.size(), b.size()));
}

// The caller must rule out empty keys first, because every string contains the empty one and would
// earn the containment weight. Containment works on characters, not whole words.
double part(const QString& first, const QString& second, double exact, double containment, double overlap)
{
    if (first == second) {
        return exact;
    }
    if (first.contains(second) || second.contains(first)) {
        return containment;
    }
    return overlap * wordOverlap(first, second);
}

QString trimmedId(const Song& song)
{
    return song.id.trimmed();
}

} // namespace

// Without both halves there is no key, so songs with a missing artist or title are not treated as
// duplicates of each other.
std::optional<QString> sameVibesSongKey(const QString& artist, const QString& title)
{
    const QString artistKey = titleMatchKey(artist);
    const QString titleKey = sameVibesTitleKey(title);
    if (artistKey.isEmpty() || titleKey.isEmpty()) {
        return std::nullopt;
    }
    return artistKey + u'|' + titleKey;
}

std::optional<QString> sameVibesSongKey(const Song& song)
{
    return sameVibesSongKey(song.artist.value_or(QString()), song.title);
}

QString sameVibesArtistKey(const std::optional<QString>& artist)
{
    return articleFreeKey(artist.value_or(QString()));
}

bool hasJunkQualifier(const QString& title)
{
    static const QRegularExpression bracketed(QStringLiteral("[(\\[]([^)\\]]*)[)\\]]"));
    // The dash needs whitespace on both sides, so hyphenated words stay whole.
    static const QRegularExpression dash(QStringLiteral("\\s[-\\x{2013}\\x{2014}]\\s"));
    const QString text = foldForMatching(sameVibesBaseKey(title));
    QStringList qualifiers;
    for (auto it = bracketed.globalMatch(text); it.hasNext();) {
        qualifiers << it.next().captured(1);
    }
    qsizetype lastDash = -1;
    qsizetype dashLength = 0;
    for (auto it = dash.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        lastDash = match.capturedStart();
        dashLength = match.capturedLength();
    }
    // Only the text after the last dash counts: "A - B - C" contributes "C".
    if (lastDash >= 0) {
        qualifiers << text.mid(lastDash + dashLength);
    }
    return std::any_of(qualifiers.cbegin(), qualifiers.cend(),
                       [](const QString& qualifier) { return isJunkQualifier(collapseWords(qualifier)); });
}

bool isVariantTitle(const QString& title)
{
    return editionTitleKey(title) != sameVibesTitleKey(title);
}

bool isEndpointUnsupported(const QString& message)
{
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("endpoint")) || lower.contains(QLatin1String("not found on this server"))
        || lower.contains(QLatin1String("not support")) || lower.contains(QLatin1String("unsupported"));
}

// Queries run from the most specific to the broadest, and texts differing only in case are kept
// once. With an empty artist the first three texts are all the title, leaving a single query; with
// both empty the list is empty.
QStringList sameVibesSearchQueries(const LastFmTrackRecommendation& recommendation)
{
    const QString artist = recommendation.artist.trimmed();
    const QString title = recommendation.title.trimmed();
    const std::array<QString, 4> texts = {(artist + u' ' + title).trimmed(), (title + u' ' + artist).trimmed(), title,
                                          artist};
    QStringList queries;
    QSet<QString> seen;
    for (const QString& text : texts) {
        const QString lower = text.toLower();
        if (text.isEmpty() || seen.contains(lower)) {
            continue;
        }
        seen.insert(lower);
        queries << text;
    }
    return queries;
}

double sameVibesSimilarity(const Song& song, const LastFmTrackRecommendation& recommendation)
{
    const QString wantedTitle = titleMatchKey(recommendation.title);
    const QString wantedArtist = titleMatchKey(recommendation.artist);
    const QString title = titleMatchKey(song.title);
    const QString artist = titleMatchKey(song.artist.value_or(QString()));
    if (wantedTitle.isEmpty() || wantedArtist.isEmpty() || title.isEmpty() || artist.isEmpty()) {
        return 0.0;
    }
    // The exact weights add up to 1.0, with the title counting more. An exact title with a
    // contained artist scores 0.58 + 0.30 = 0.88.
    const double score = part(wantedTitle, title, 0.58, 0.42, 0.42) + part(wantedArtist, artist, 0.42, 0.3, 0.3);
    return std::clamp(score, 0.0, 1.0);
}

// Ranks run from 0, no album id, to 3, an album known to hold more than one song. An entry without
// a count is handled like a missing one: an album name that differs from the title then earns 2,
// between a known single at 1 and a known album at 3.
int sameVibesAlbumRank(const Song& song, const QHash<QString, std::optional<qint64>>& albumSongCounts)
{
    const QString albumId = song.albumId.value_or(QString()).trimmed();
    if (albumId.isEmpty()) {
        return 0;
    }
    const auto known = albumSongCounts.constFind(albumId);
    if (known != albumSongCounts.constEnd() && known->has_value()) {
        return **known <= 1 ? 1 : 3;
    }
    const QString albumKey = titleMatchKey(song.album.value_or(QString()));
    return !albumKey.isEmpty() && albumKey != titleMatchKey(song.title) ? 2 : 1;
}

std::optional<Song> pickBestCandidate(const QList<Song>& songs, const LastFmTrackRecommendation& recommendation,
                                      const CandidatePreferences& preferences,
                                      const QHash<QString, std::optional<qint64>>& albumSongCounts)
{
    std::optional<Song> best;
    double bestScore = 0.0;
    int bestTier = -1;
    int bestRank = -1;
    bool bestEdition = false;
    const QString wantedEdition = editionTitleKey(recommendation.title);
    for (const Song& song : songs) {
        const QString id = trimmedId(song);
        if (id.isEmpty()) {
            continue;
        }
        const double score = sameVibesSimilarity(song, recommendation);
        if (score < kSameVibesMinimumScore) {
            continue;
        }
        // Membership is tested with the trimmed id, so the preference sets must hold trimmed ids
        // too.
        const int tier = preferences.downloadedIds.contains(id) ? 2 : preferences.cachedIds.contains(id) ? 1 : 0;
        const int rank = sameVibesAlbumRank(song, albumSongCounts);
        const bool edition = editionTitleKey(song.title) == wantedEdition;
        // Scores within 0.03 count as a near tie, where the other criteria may outweigh a slightly
        // better score.
        const bool close = std::abs(score - bestScore) <= 0.03;
        bool replaces = false;
        // In a near tie the matching edition wins whatever the score, rank or tier: 0.98 with it
        // replaces 1.00 without it, and not the reverse. Otherwise a higher score wins, then rank,
        // then tier, so 0.88 at rank 3 replaces 0.90 at rank 1.
        if (close && best && edition != bestEdition) {
            replaces = edition;
        } else {
            replaces = score > bestScore || (close && rank > bestRank) || (close && rank == bestRank && tier > bestTier);
        }
        if (replaces) {
            best = song;
            bestScore = score;
            bestTier = tier;
            bestRank = rank;
            bestEdition = edition;
        }
    }
    if (best && bestScore >= kSameVibesMinimumScore) {
        return best;
    }
    return std::nullopt;
}

// Each pass loosens the limits: a cap of 2, a cap of 3, no cap, and finally back-to-back songs
// too. The search restarts at the front after every pick, since recording an artist can change
// which songs are allowed. The result may fall short of the target, and the picks stay recorded in
// the caller's spacing.
QList<Song> spacedSelection(ArtistSpacing& spacing, int target, const QList<Song>& songs)
{
    QList<Song> remaining = songs;
    QList<Song> result;
    const std::array<std::pair<std::optional<int>, bool>, 4> passes = {
        std::pair{std::optional<int>(2), false}, {std::optional<int>(3), false}, {std::nullopt, false},
        {std::nullopt, true}};
    for (const auto& [cap, backToBack] : passes) {
        while (result.size() < target) {
            const auto next = std::find_if(remaining.begin(), remaining.end(), [&](const Song& song) {
                return spacing.allows(sameVibesArtistKey(song.artist), cap, backToBack);
            });
            if (next == remaining.end()) {
                break;
            }
            // Copied before the erase, which invalidates the iterator.
            const Song chosen = *next;
            remaining.erase(next);
            spacing.record(sameVibesArtistKey(chosen.artist));
            result.append(chosen);
        }
    }
    return result;
}

QList<Song> selectFallbackSongs(bool allowJunkVariants, const QList<Song>& mapped, const QSet<QString>& excludedIds,
                                const QSet<QString>& excludedKeys, const QList<Song>& candidates,
                                const std::optional<QString>& seedTitle, int target)
{
    // Candidates that agree with the seed on being a variant go first, each group keeping its
    // order. Without a seed title, plain titles lead.
    const bool seedVariant = seedTitle && isVariantTitle(*seedTitle);
    QList<Song> ordered;
    QList<Song> others;
    for (const Song& song : candidates) {
        (isVariantTitle(song.title) == seedVariant ? ordered : others).append(song);
    }
    ordered.append(others);
    // These sets grow with each accepted song, so duplicates among the candidates are dropped as
    // well. If ids 1 and 2 share a song key, the first in the order stays. A song without a key is
    // checked by id alone.
    QSet<QString> ids = excludedIds;
    QSet<QString> keys = excludedKeys;
    QList<Song> taken;
    for (const Song& song : ordered) {
        const QString id = trimmedId(song);
        const std::optional<QString> key = sameVibesSongKey(song);
        if (id.isEmpty() || ids.contains(id) || (key && keys.contains(*key))
            || (!allowJunkVariants && hasJunkQualifier(song.title))) {
            continue;
        }
        taken.append(song);
        ids.insert(id);
        if (key) {
            keys.insert(*key);
        }
    }
    // Recording the mapped songs first makes their artists count towards the limits, though they
    // are not part of the result.
    ArtistSpacing spacing;
    for (const Song& song : mapped) {
        spacing.record(sameVibesArtistKey(song.artist));
    }
    return spacedSelection(spacing, target, taken);
}

} // namespace tarlo
