/*
 * Decides which library song, if any, corresponds to a track described by title, artist and
 * optional album, duration and MBID. Texts are reduced to keys, matchTrackCandidates scores the
 * candidates by key similarity, and decide turns the scores into matched, ambiguous or unmatched.
 * matchTrack wraps that pass with studio-first ordering and a looser retry, while bestServerMatch
 * and outsideTrackMatcher adapt it to plain song lists. LocalTrackMatchSnapshot indexes rows by
 * title key in load and narrows them for one query in candidatesFor. List order matters
 * throughout, because among equal scores the earlier candidate ranks first.
 */
#include "features/library/data/local_track_matcher.h"

#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <qcoro/qcorotimer.h>

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tarlo {

namespace {

// Used as the floor for the title score and the artist score taken alone, for the weighted total,
// and for the rows that editionFilter lets displace others.
constexpr double kMinimumScore = 0.75;
constexpr double kCloseCall = 0.03;
// Distance given to a song without a duration, large enough that a song with a known, ordinary
// length counts as nearer. Two such songs differ by 0, so neither loses to the other in preferred.
constexpr qint64 kUnknownDistance = 1048576;
constexpr int kYieldEvery = 500;

QString keyOf(const std::optional<QString>& text) { return text ? titleMatchKey(*text) : QString(); }

QSet<QString> wordsOf(const QString& key)
{
    QSet<QString> words;
    for (const QString& word : key.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words.insert(word);
    }
    return words;
}

// Counts code points rather than UTF-16 units, so a character stored as a surrogate pair has
// length 1.
qsizetype runeLength(const QString& text) { return text.toUcs4().size(); }

// Tries the strictest test first and returns at the first that holds. Containment works on
// characters, not whole words. The last step divides the shared words by the larger word set: "one
// two three four" against "one two three five" shares 3 of 4 and gives 0.75, which just reaches
// kMinimumScore.
double similarity(const QString& a, const QString& b)
{
    if (a == b) {
        return 1.0;
    }
    QString left = a;
    QString right = b;
    left.remove(QLatin1Char(' '));
    right.remove(QLatin1Char(' '));
    if (left == right) {
        return 0.98;
    }
    if (a.contains(b) || b.contains(a)) {
        return 0.88;
    }
    const QSet<QString> x = wordsOf(a);
    const QSet<QString> y = wordsOf(b);
    if (x.isEmpty() || y.isEmpty()) {
        return 0.0;
    }
    // intersect changes the set it is called on, so it works on a copy and x keeps its size for
    // the division.
    const qsizetype shared = QSet<QString>(x).intersect(y).size();
    return static_cast<double>(shared) / static_cast<double>(std::max(x.size(), y.size()));
}

// The album and artist parts are kept beside the total because decide and editionFilter compare
// them separately. The candidate pointer refers into the caller's list, which must outlive the
// scores.
struct Scored {
    double albumScore = 0;
    double artistScore = 0;
    double score = 0;
    const TrackMatchCandidate* candidate = nullptr;
};

qint64 distanceTo(const TrackMatchQuery& query, const Song& song)
{
    if (!song.duration) {
        return kUnknownDistance;
    }
    return std::llabs(*song.duration - *query.durationSeconds);
}

// Breaks a near tie in favour of x, the higher ranked one. It applies when both candidates equal
// the query exactly in title and artist key; otherwise it returns false and decide reports
// ambiguity. An album equal to the query's settles it next, then duration.
bool preferred(const TrackMatchQuery& query, const TrackMatchCandidate& x, const TrackMatchCandidate& y)
{
    const QString t = titleMatchKey(query.title);
    const QString a = titleMatchKey(query.artist);
    if (t.isEmpty() || a.isEmpty() || x.titleKey() != t || y.titleKey() != t || x.artistKey() != a ||
        y.artistKey() != a) {
        return false;
    }
    const QString album = keyOf(query.album);
    if (!album.isEmpty()) {
        const bool xHas = x.albumKey() == album;
        const bool yHas = y.albumKey() == album;
        if (xHas && !yHas) {
            return true;
        }
        if (yHas && !xHas) {
            return false;
        }
    }
    // With no duration to compare, the existing ranking stands. This check also has to precede
    // distanceTo, which dereferences the query's duration.
    if (!query.durationSeconds) {
        return true;
    }
    const qint64 dx = distanceTo(query, x.song());
    const qint64 dy = distanceTo(query, y.song());
    // x loses when it is more than 3 seconds farther off than y. With distances 10 and 2 the gap
    // is 8 and the result is false; with 5 and 2 the gap is 3 and x is kept.
    return !(std::llabs(dx - dy) > 3 && dx >= dy);
}

// The result holds its own copies, so it stays valid after the candidate list is gone. The row is
// empty for candidates made by fromSong.
TrackMatchResult matchedWith(const TrackMatchCandidate& candidate)
{
    return TrackMatchResult{TrackMatchStatus::matched, candidate.song(), candidate.row()};
}

// Takes the list by value because it sorts it, while matchTrackCandidates still needs its own list
// in the original order.
TrackMatchResult decide(const TrackMatchQuery& query, QList<Scored> scored)
{
    // The sort must be stable: it keeps the studio-first order that matchTrack sets up among equal
    // scores.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& l, const Scored& r) { return l.score > r.score; });
    if (scored.isEmpty() || scored.front().score < kMinimumScore) {
        return TrackMatchResult::unmatched();
    }
    if (scored.size() >= 2) {
        const Scored& top = scored.at(0);
        const Scored& next = scored.at(1);
        // Ambiguity needs a close total and a close album score. Album scores of 1.0 and 0.88 move
        // the total by just 0.0072, yet their gap of 0.12 is enough to let the top candidate win.
        // Two entries with the same song id are the same song and so cannot be ambiguous.
        if (top.score - next.score < kCloseCall && std::abs(top.albumScore - next.albumScore) < kCloseCall &&
            top.candidate->song().id != next.candidate->song().id &&
            !preferred(query, *top.candidate, *next.candidate)) {
            return TrackMatchResult::ambiguous();
        }
    }
    return matchedWith(*scored.front().candidate);
}

// Among candidates whose title key equals the query's, drops those of another edition when one of
// the wanted edition is at least as good in both artist and album. Candidates with a different
// title key pass through untouched.
QList<Scored> editionFilter(const QList<Scored>& scored, const QString& titleKey, const TrackMatchQuery& query)
{
    const QString edition = editionTitleKey(query.title);
    QList<const Scored*> same;
    QList<const Scored*> other;
    for (const Scored& s : scored) {
        if (s.candidate->titleKey() != titleKey) {
            continue;
        }
        if (s.candidate->editionTitle() == edition) {
            // A weak row of the wanted edition must not push out others, since decide would then
            // reject it as well and leave nothing.
            if (s.score >= kMinimumScore) {
                same.append(&s);
            }
        } else {
            other.append(&s);
        }
    }
    if (same.isEmpty() || other.isEmpty()) {
        return scored;
    }
    QList<Scored> kept;
    for (const Scored& s : scored) {
        bool dropped = false;
        // The lists hold addresses of elements in scored, so this loop has to run by reference
        // over the same unmodified list for the lookup to work.
        if (other.contains(&s)) {
            for (const Scored* p : same) {
                if (p->artistScore >= s.artistScore && p->albumScore >= s.albumScore) {
                    dropped = true;
                    break;
                }
            }
        }
        if (!dropped) {
            kept.append(s);
        }
    }
    return kept;
}

// 64-bit FNV-1a over the UTF-16 units.
quint64 fnv1a(const QString& text, quint64 hash = 1469598103934665603ULL)
{
    // Passing an earlier result as the starting hash continues it, which is how revisionKey chains
    // several fields into one value.
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

TrackMatchQuery TrackMatchQuery::fromSeed(const ArtistTopTrackSeed& seed)
{
    return TrackMatchQuery{seed.title, seed.artist, seed.album, seed.durationSeconds, std::nullopt};
}

TrackMatchQuery TrackMatchQuery::fromListenBrainz(const ListenBrainzPlaylistTrack& track)
{
    std::optional<qint64> seconds;
    if (track.durationMs) {
        // Integer division drops the fraction: 215999 ms becomes 215 seconds.
        seconds = *track.durationMs / 1000;
    }
    return TrackMatchQuery{track.title, track.creator.value_or(QString()), track.album, seconds, track.recordingMbid};
}

Song trackMatchSongOf(const SongsTableData& row)
{
    Song song;
    song.id = row.id;
    song.title = row.title;
    song.album = row.albumName;
    song.albumId = row.albumId;
    song.artist = row.artistName;
    song.artistId = row.artistId;
    song.track = row.track;
    song.discNumber = row.discNumber;
    song.duration = row.duration;
    song.bitRate = row.bitRate;
    song.sampleRate = row.sampleRate;
    song.contentType = row.contentType;
    song.suffix = row.suffix;
    song.size = row.size;
    song.coverArt = row.coverArt;
    song.starred = row.starred;
    song.userRating = row.userRating;
    song.playCount = row.playCount;
    song.created = row.createdAt;
    if (row.replayGainTrackGain || row.replayGainAlbumGain || row.replayGainTrackPeak || row.replayGainAlbumPeak) {
        song.replayGain = ReplayGain{row.replayGainTrackGain, row.replayGainAlbumGain, row.replayGainTrackPeak,
                                     row.replayGainAlbumPeak};
    }
    return song;
}

// The keys are built from song_, not from the moved-from parameter. This relies on song_ being
// declared before the key members, as members are initialised in declaration order.
TrackMatchCandidate::TrackMatchCandidate(Song song, std::optional<QString> recordingMbid,
                                         std::optional<SongsTableData> row)
    : song_(std::move(song))
    , recordingMbid_(std::move(recordingMbid))
    , row_(std::move(row))
    , titleKey_(titleMatchKey(song_.title))
    , artistKey_(keyOf(song_.artist))
    , albumKey_(keyOf(song_.album))
{
}

double titleSimilarity(const QString& a, const QString& b) { return similarity(a, b); }

TrackMatchCandidate TrackMatchCandidate::fromSong(const Song& song) { return TrackMatchCandidate(song, std::nullopt, std::nullopt); }

TrackMatchCandidate TrackMatchCandidate::fromRow(const SongsTableData& row)
{
    return TrackMatchCandidate(trackMatchSongOf(row), row.recordingMbid, row);
}

const QString& TrackMatchCandidate::editionTitle() const
{
    // The optional tells "not computed yet" apart from an empty edition key, so an empty result is
    // cached too. No lock guards this write under const.
    if (!editionTitle_) {
        editionTitle_ = editionTitleKey(song_.title);
    }
    return *editionTitle_;
}

QString trackMatchStatusText(TrackMatchStatus status)
{
    switch (status) {
    case TrackMatchStatus::matched:
        return QStringLiteral("TrackMatchStatus.matched");
    case TrackMatchStatus::ambiguous:
        return QStringLiteral("TrackMatchStatus.ambiguous");
    case TrackMatchStatus::unmatched:
        // Leaves the switch for the shared return below, which also gives a text for a value
        // outside the enum.
        break;
    }
    return QStringLiteral("TrackMatchStatus.unmatched");
}

// The title test wants "live" after a bracket or dash, or in a phrase such as "live version", so a
// song called "Live Forever" is not taken for a concert recording. The album test is broader and
// accepts the word anywhere, so an album of that name does count.
bool isLiveRecording(const Song& song)
{
    static const QRegularExpression title(
        QStringLiteral("[\\(\\[\\-]\\s*live|\\blive version\\b|\\blive recording\\b|\\bin concert\\b|\\bunplugged\\b|"
                       "\\bacoustic\\s+(session|version|set)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression album(QStringLiteral("\\blive\\b|\\bin concert\\b|\\bunplugged\\b|\\bconcert\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return title.match(song.title).hasMatch() || (song.album && album.match(*song.album).hasMatch());
}

TrackMatchResult matchTrackCandidates(const QList<TrackMatchCandidate>& candidates, const TrackMatchQuery& query)
{
    const QString t = titleMatchKey(query.title);
    const QString a = titleMatchKey(query.artist);
    // Title and artist are required even when an MBID is given, because this check comes before
    // the MBID lookup.
    if (t.isEmpty() || a.isEmpty() || candidates.isEmpty()) {
        return TrackMatchResult::unmatched();
    }
    QList<const TrackMatchCandidate*> pool;
    const QString mbid = query.recordingMbid.value_or(QString()).trimmed().toLower();
    if (!mbid.isEmpty()) {
        for (const TrackMatchCandidate& c : candidates) {
            if (c.recordingMbid() && c.recordingMbid()->trimmed().toLower() == mbid) {
                pool.append(&c);
            }
        }
        // A single MBID hit is accepted without comparing title or artist. Several hits narrow the
        // pool and are scored like any others; none at all falls back to the whole list.
        if (pool.size() == 1) {
            return matchedWith(*pool.front());
        }
    }
    if (pool.isEmpty()) {
        for (const TrackMatchCandidate& c : candidates) {
            pool.append(&c);
        }
    }
    const QString album = keyOf(query.album);
    QList<Scored> scored;
    for (const TrackMatchCandidate* c : pool) {
        // An empty key is contained in any text and would score 0.88 in similarity, so such
        // candidates are left out first.
        if (c->titleKey().isEmpty() || c->artistKey().isEmpty()) {
            continue;
        }
        const double titleScore = similarity(t, c->titleKey());
        const double artistScore = similarity(a, c->artistKey());
        // Each part must pass by itself, so a perfect title cannot make up for a wrong artist.
        if (titleScore < kMinimumScore || artistScore < kMinimumScore) {
            continue;
        }
        Scored s;
        s.candidate = c;
        s.artistScore = artistScore;
        // Exact title and artist give 0.90; an equal album adds 0.06 and a close duration 0.04,
        // for 1.0 in all. A title at 0.88 with an exact artist and nothing else gives 0.5104 +
        // 0.32 = 0.8304.
        s.score = 0.58 * titleScore + 0.32 * artistScore;
        if (!album.isEmpty() && !c->albumKey().isEmpty()) {
            s.albumScore = similarity(album, c->albumKey());
            s.score += 0.06 * s.albumScore;
        }
        if (query.durationSeconds && c->song().duration) {
            const qint64 d = std::llabs(*query.durationSeconds - *c->song().duration);
            // Up to 3 seconds apart earns the bonus, 4 to 15 changes nothing, and more costs 0.08.
            // An exact title and artist thus still pass with a wrong length, at 0.82.
            if (d <= 3) {
                s.score += 0.04;
            } else if (d > 15) {
                s.score -= 0.08;
            }
        }
        s.score = std::clamp(s.score, 0.0, 1.0);
        scored.append(s);
    }
    const TrackMatchResult primary = decide(query, scored);
    const QList<Scored> filtered = editionFilter(scored, t, query);
    // The filter just removes entries, so an equal size means nothing changed and the first
    // decision holds.
    if (filtered.size() == scored.size()) {
        return primary;
    }
    const TrackMatchResult secondary = decide(query, filtered);
    // Dropping other editions may settle an ambiguity, but it must not take away a match already
    // found.
    if (!secondary.isMatched() && primary.isMatched()) {
        return primary;
    }
    return secondary;
}

TrackMatchResult matchTrack(const TrackMatchQuery& query, const QList<TrackMatchCandidate>& candidates)
{
    QList<TrackMatchCandidate> sorted = candidates;
    // Live recordings go to the back rather than out, so they can still match when no studio
    // version does. The stable form keeps the given order within both groups.
    std::stable_partition(sorted.begin(), sorted.end(),
                          [](const TrackMatchCandidate& c) { return !isLiveRecording(c.song()); });
    const TrackMatchResult first = matchTrackCandidates(sorted, query);
    if (first.isMatched() || (!query.album && !query.durationSeconds)) {
        return first;
    }
    // Wrong album or duration data can sink a good match: title and artist at 0.88 give 0.792, and
    // a length 20 seconds off lowers that to 0.712. Without those fields it passes. Ambiguous
    // results are retried too, and there preferred lets the first of two exact matches win.
    return matchTrackCandidates(sorted, TrackMatchQuery{query.title, query.artist, std::nullopt, std::nullopt,
                                                        query.recordingMbid});
}

std::optional<Song> bestServerMatch(const QList<Song>& songs, const TrackMatchQuery& query)
{
    QList<TrackMatchCandidate> candidates;
    candidates.reserve(songs.size());
    for (const Song& song : songs) {
        candidates.append(TrackMatchCandidate::fromSong(song));
    }
    // Candidates made by fromSong carry no MBID, so one in the query finds no hit here and title
    // and artist decide.
    const TrackMatchResult result = matchTrack(query, candidates);
    return result.isMatched() ? result.song : std::nullopt;
}

// The rows are taken by value so that they live in the coroutine across its suspensions. The
// snapshot is not handed out until both loops are done, so nobody sees a partial index.
QCoro::Task<std::shared_ptr<const LocalTrackMatchSnapshot>> LocalTrackMatchSnapshot::load(QList<SongsTableData> rows)
{
    auto snapshot = std::make_shared<LocalTrackMatchSnapshot>();
    snapshot->candidates_.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        snapshot->candidates_.append(TrackMatchCandidate::fromRow(rows.at(i)));
        if ((i + 1) % kYieldEvery == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    for (qsizetype i = 0; i < snapshot->candidates_.size(); ++i) {
        const QString& key = snapshot->candidates_.at(i).titleKey();
        if (key.isEmpty()) {
            continue;
        }
        // Stores positions, not pointers, so candidates_ must keep its order once the index is
        // built. Titles with an empty key stay out of the index but remain in candidates_.
        snapshot->byTitleKey_[key].append(i);
        if ((i + 1) % kYieldEvery == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    std::shared_ptr<const LocalTrackMatchSnapshot> frozen = snapshot;
    co_return frozen;
}

QString LocalTrackMatchSnapshot::revisionKey(const QList<SongsTableData>& rows)
{
    constexpr quint64 mask = (quint64(1) << 53) - 1;
    quint64 sum = 0;
    quint64 mixed = 0;
    for (const SongsTableData& row : rows) {
        quint64 hash = fnv1a(row.id);
        // The separator keeps neighbouring fields from running together, and the marker used for a
        // missing MBID makes it differ from an empty one.
        hash = fnv1a(QStringLiteral("\x1f") + row.recordingMbid.value_or(QStringLiteral("\x1e")), hash);
        // The literals are split because "\x1f1" would be read as one longer hex escape.
        hash = fnv1a(row.isProvisional ? QStringLiteral("\x1f" "1") : QStringLiteral("\x1f" "0"), hash);
        hash &= mask;
        // Sum and XOR do not depend on row order. Equal hashes cancel in the XOR but still count
        // in the sum and in the row count. An empty list gives "0:0:0".
        sum = (sum + hash) & mask;
        mixed ^= hash;
    }
    return QStringLiteral("%1:%2:%3").arg(rows.size()).arg(sum).arg(mixed);
}

// Built on the first query that needs the artist fallback, with one entry for each distinct artist
// key.
const QHash<QString, LocalTrackMatchSnapshot::ArtistMetadata>& LocalTrackMatchSnapshot::artistMetadata() const
{
    if (!artistMetadata_) {
        QHash<QString, ArtistMetadata> metadata;
        for (const TrackMatchCandidate& c : candidates_) {
            const QString& key = c.artistKey();
            if (key.isEmpty() || metadata.contains(key)) {
                continue;
            }
            ArtistMetadata entry;
            entry.runeLength = runeLength(key);
            for (const QString& word : wordsOf(key)) {
                // One-character words are left out here and in candidatesFor alike, as they would
                // link unrelated artists.
                if (runeLength(word) > 1) {
                    entry.tokens.insert(word);
                }
            }
            metadata.insert(key, entry);
        }
        artistMetadata_ = std::move(metadata);
    }
    return *artistMetadata_;
}

QList<TrackMatchCandidate> LocalTrackMatchSnapshot::candidatesFor(const TrackMatchQuery& query) const
{
    QList<TrackMatchCandidate> out;
    const auto group = byTitleKey_.constFind(titleMatchKey(query.title));
    // An exact title group ends the search, so similar titles and the artist are not looked at. An
    // empty title key is not in the index and leads to the artist search.
    if (group != byTitleKey_.cend() && !group->isEmpty()) {
        for (const qsizetype i : *group) {
            out.append(candidates_.at(i));
        }
        return out;
    }
    const QString a = titleMatchKey(query.artist);
    if (a.isEmpty()) {
        return out;
    }
    const qsizetype n = runeLength(a);
    QSet<QString> words;
    for (const QString& word : wordsOf(a)) {
        if (runeLength(word) > 1) {
            words.insert(word);
        }
    }
    QSet<QString> fitting;
    const QHash<QString, ArtistMetadata>& metadata = artistMetadata();
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        const QString& k = it.key();
        bool fits = k == a;
        // Artists of one character must be equal, since a single letter is contained in far too
        // many names. For longer ones a shared word is enough: "blue river" admits "blue stone",
        // which matchTrackCandidates later rejects at 1 of 2 words, or 0.5.
        if (!fits && n >= 2 && it->runeLength >= 2) {
            fits = k.contains(a) || a.contains(k) || QSet<QString>(words).intersects(it->tokens);
        }
        if (fits) {
            fitting.insert(k);
        }
    }
    // Walks candidates_ instead of the hash, whose iteration order is unspecified, so that the
    // result keeps the row order used for ties.
    for (const TrackMatchCandidate& c : candidates_) {
        if (fitting.contains(c.artistKey())) {
            out.append(c);
        }
    }
    return out;
}

OutsideTrackMatcher outsideTrackMatcher()
{
    return {
        .match = [](const QList<Song>& songs, const Song& wanted) -> std::optional<QString> {
            QList<TrackMatchCandidate> candidates;
            candidates.reserve(songs.size());
            for (const Song& song : songs) {
                candidates << TrackMatchCandidate::fromSong(song);
            }
            const TrackMatchQuery query{.title = wanted.title,
                                        .artist = wanted.artist.value_or(QString()),
                                        .album = wanted.album,
                                        .durationSeconds = wanted.duration};
            // Runs the single pass directly, so live recordings are not moved back and a miss is
            // not retried without album and duration.
            const TrackMatchResult match = matchTrackCandidates(candidates, query);
            return match.isMatched() ? std::optional<QString>(match.song->id) : std::nullopt;
        },
        .titleSimilarity = [](const QString& a, const QString& b) { return titleSimilarity(a, b); },
    };
}

} // namespace tarlo
