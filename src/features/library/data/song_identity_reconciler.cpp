/*
 * Matches provisional songs with server songs so that their ids can move to the server's. An index
 * over the candidates answers lookup() from the strongest evidence to the weakest: same id,
 * recording MBID, exact metadata, single copy. A session gathers the matches of a batch in
 * observeServerSongs(); settleClaims() then resolves candidates that several server songs claim
 * and has the DAO apply the rest. Applied claims are marked in the index, so later batches of the
 * session pass over those candidates. Long loops hand control back to the event loop, so other
 * code can run between two rows.
 */
#include "features/library/data/song_identity_reconciler.h"

#include "common/on_worker.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <tuple>
#include <utility>

#include <cmath>
#include <cstdlib>

namespace tarlo {

namespace {

// Covers printable ASCII other than letters and digits, plus a fixed set of typographic
// characters. With both in the set, "don't" folds to "don t" whether its apostrophe is straight or
// curly.
bool isIdentityPunctuation(char16_t c)
{
    if (c >= 0x21 && c <= 0x7E) {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        return !letter && !digit;
    }
    return (c >= 0x2018 && c <= 0x201E) || (c >= 0x2010 && c <= 0x2015) || c == 0x02BC || c == 0x00B4 ||
           c == 0x2032 || c == 0x2033 || c == 0x2212 || c == 0x2026;
}

QString foldOptional(const std::optional<QString>& text) { return text ? foldIdentityText(*text) : QString(); }

// Only two present and different ids conflict. A missing or blank id on either side is no evidence
// against a match.
bool mbidConflict(const std::optional<QString>& a, const std::optional<QString>& b)
{
    const std::optional<QString> left = normalizeMbid(a);
    const std::optional<QString> right = normalizeMbid(b);
    return left && right && *left != *right;
}

// Both durations must be set, as they are dereferenced here; lookup() and passesExactMetadata()
// check them beforehand. A difference up to 3 passes by itself. A larger one needs equal track and
// disc numbers and may reach 2 percent of the server's duration: at 600 a difference of 11 passes,
// since the limit is 12, and 13 does not.
bool durationsCompatible(const SongsTableData& server, const SongsTableData& candidate)
{
    const qint64 d = std::llabs(*candidate.duration - *server.duration);
    if (d <= 3) {
        return true;
    }
    return server.track && candidate.track && server.discNumber && candidate.discNumber &&
           *server.track == *candidate.track && *server.discNumber == *candidate.discNumber &&
           static_cast<double>(d) <= 0.02 * static_cast<double>(*server.duration);
}

bool passesExactMetadata(const SongsTableData& server, const SongsTableData& candidate)
{
    // The order of the tests matters: durationsCompatible() may run only once the candidate is
    // known to have a duration.
    if (mbidConflict(server.recordingMbid, candidate.recordingMbid) || !candidate.duration ||
        !durationsCompatible(server, candidate)) {
        return false;
    }
    // Track and disc numbers reject a candidate only where both sides have them and they differ.
    if (server.track && candidate.track && *server.track != *candidate.track) {
        return false;
    }
    if (!server.discNumber || !candidate.discNumber) {
        return true;
    }
    return *server.discNumber == *candidate.discNumber;
}

// Stricter on duration than exact metadata: equal track and disc numbers do not widen the limit of
// 3. The album is not compared with the server's, because the candidate's album is merely its own
// title again.
bool passesSingleCopy(const SongsTableData& server, const SongsTableData& candidate)
{
    return isSingleCopyEligible(candidate) &&
           std::llabs(candidate.duration.value_or(0) - server.duration.value_or(0)) <= 3 &&
           !mbidConflict(server.recordingMbid, candidate.recordingMbid);
}

// What \s matches in a QRegularExpression without Unicode properties: the
// space and the ASCII controls from tab to carriage return.
bool isRegexSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Gives the event loop a turn once a slice of UI-thread work has run for a
// few milliseconds, so that a session over a large library never holds the
// UI thread for a frame.
class SliceClock {
public:
    SliceClock() { clock_.start(); }
    bool due() const { return clock_.elapsed() >= kSliceMs; }
    QCoro::Task<void> yield()
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // Restarted after the wake-up, so the time other events took is not charged to the next
        // slice.
        clock_.restart();
    }

private:
    static constexpr qint64 kSliceMs = 1;
    QElapsedTimer clock_;
};

// Rows handled between two looks at the slice clock.
constexpr qsizetype kRowsPerCheck = 64;

} // namespace

// Gives the form in which titles, artists and albums are compared. "Rock & Roll!" becomes "rock
// roll": the ampersand and the spaces around it shrink to one space, and the space left by the
// exclamation mark goes in the last trim. Text made of punctuation alone becomes empty, which
// callers treat as having no name.
QString foldIdentityText(const QString& text)
{
    QString folded = text.toLower().trimmed();
    // Punctuation becomes a space and every run of spaces one space, in one
    // pass (a regular expression here cost more than the whole lookup).
    qsizetype out = 0;
    bool inSpace = false;
    // The text is compacted in place. out never passes i, so a character is read before its
    // position can be overwritten. data() detaches the copy first, which leaves the caller's
    // string untouched.
    QChar* data = folded.data();
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char16_t c = data[i].unicode();
        if (isIdentityPunctuation(c)) {
            c = u' ';
        }
        if (isRegexSpace(c)) {
            if (!inSpace) {
                data[out++] = QLatin1Char(' ');
            }
            inSpace = true;
            continue;
        }
        inSpace = false;
        data[out++] = QChar(c);
    }
    folded.truncate(out);
    return folded.trimmed();
}

// A blank id becomes nullopt, so two rows with empty ids do not count as the same recording.
std::optional<QString> normalizeMbid(const std::optional<QString>& mbid)
{
    if (!mbid) {
        return std::nullopt;
    }
    const QString value = mbid->trimmed().toLower();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// Recognises an external song whose album is just the song itself. Title "Hello" with album "Hello
// (Single)" qualifies: the album folds to "hello single" and loses its suffix. A missing duration
// counts as 0 and fails the minimum of 90.
bool isSingleCopyEligible(const SongsTableData& song)
{
    if (!song.isExternal) {
        return false;
    }
    const QString title = foldIdentityText(song.title);
    // Without this test an empty title and an empty album would count as equal.
    if (title.isEmpty()) {
        return false;
    }
    // Relies on folding, which has already turned brackets and dashes into one space before the
    // suffix. Being static, the expression is compiled once.
    static const QRegularExpression singleSuffix(QStringLiteral(" (?:single|ep)$"));
    QString album = foldOptional(song.albumName);
    album.replace(singleSuffix, QString());
    return title == album && song.duration.value_or(0) >= 90;
}

// ---- Index ----

ProvisionalIdentityIndex::ProvisionalIdentityIndex(QList<SongsTableData> candidates, bool allowSingleCopy,
                                                   bool deferIndexing)
    : rows_(std::move(candidates))
    , allowSingleCopy_(allowSingleCopy)
{
    if (!deferIndexing) {
        indexMore(rows_.size());
    }
}

// Indexes up to count further rows and returns true while some remain, so that openSession() can
// pause between calls. With 150 rows and steps of 64 it returns true, true, false. The tables
// store positions in rows_, so the order of rows_ must not change afterwards.
bool ProvisionalIdentityIndex::indexMore(qsizetype count)
{
    const qsizetype end = std::min(rows_.size(), indexed_ + count);
    for (; indexed_ < end; ++indexed_) {
        const int i = int(indexed_);
        const SongsTableData& row = rows_.at(i);
        byId_.insert(row.id, i);
        if (const std::optional<QString> mbid = normalizeMbid(row.recordingMbid)) {
            byRecordingMbid_[*mbid].append(i);
        }
        // A row without title or artist gets neither metadata key, and one without album only the
        // shorter key. It can still be found by its id or MBID.
        if (const std::optional<QString> key = identityKey(row, true)) {
            byTitleArtistAlbum_[*key].append(i);
        }
        if (const std::optional<QString> key = identityKey(row, false)) {
            byTitleArtist_[*key].append(i);
        }
    }
    return indexed_ < rows_.size();
}

void ProvisionalIdentityIndex::releaseLookups()
{
    if (released_) {
        return;
    }
    // Taken before byId_ is emptied. The released_ flag keeps a second call from overwriting the
    // count with 0.
    unclaimedAtRelease_ = byId_.size();
    released_ = true;
    struct Lookups {
        QList<SongsTableData> rows;
        QHash<QString, int> byId;
        QHash<QString, QList<int>> byRecordingMbid;
        QHash<QString, QList<int>> byTitleArtistAlbum;
        QHash<QString, QList<int>> byTitleArtist;
    };
    // Freeing a library's rows and keys took longer than a frame.
    releaseOnWorker(Lookups{std::exchange(rows_, {}), std::exchange(byId_, {}), std::exchange(byRecordingMbid_, {}),
                            std::exchange(byTitleArtistAlbum_, {}), std::exchange(byTitleArtist_, {})});
    indexed_ = 0;
}

// Builds the lookup key from folded parts. With the album asked for but missing there is no key at
// all, so such a row is never compared as if its album matched.
std::optional<QString> ProvisionalIdentityIndex::identityKey(const SongsTableData& row, bool withAlbum)
{
    const QString title = foldIdentityText(row.title);
    const QString artist = foldOptional(row.artistName);
    if (title.isEmpty() || artist.isEmpty()) {
        return std::nullopt;
    }
    // The separator keeps the parts apart: without it, title "ab" by "c" and title "a" by "bc"
    // would share the key "abc".
    const QString separator(QChar(u'\0'));
    if (!withAlbum) {
        return title + separator + artist;
    }
    const QString album = foldOptional(row.albumName);
    if (album.isEmpty()) {
        return std::nullopt;
    }
    return title + separator + artist + separator + album;
}

// byId_ doubles as the set of candidates still free, so the position lists need no update when one
// is claimed. The pointers lead into rows_ and hold only as long as it is unchanged.
std::vector<const SongsTableData*> ProvisionalIdentityIndex::unclaimed(const QList<int>& rows) const
{
    std::vector<const SongsTableData*> out;
    for (const int i : rows) {
        if (byId_.contains(rows_.at(i).id)) {
            out.push_back(&rows_.at(i));
        }
    }
    return out;
}

// Tries the kinds of evidence in order and stops at the first that decides. It claims nothing, so
// two server songs may be given the same candidate; settleClaims() sorts that out later.
ProvisionalIdentityIndex::Lookup ProvisionalIdentityIndex::lookup(const SongsTableData& server) const
{
    Lookup result;
    auto matched = [&](const SongsTableData& row, SongIdentityMatchReason reason) {
        result.kind = Lookup::Kind::matched;
        result.song = row;
        result.reason = reason;
        return result;
    };
    if (const auto it = byId_.constFind(server.id); it != byId_.cend()) {
        return matched(rows_.at(*it), SongIdentityMatchReason::sameId);
    }
    if (const std::optional<QString> mbid = normalizeMbid(server.recordingMbid)) {
        const auto rows = unclaimed(byRecordingMbid_.value(*mbid));
        if (rows.size() == 1) {
            return matched(*rows.front(), SongIdentityMatchReason::recordingMbid);
        }
        // Several free candidates with the same MBID end the search: weaker metadata must not pick
        // one of them. With none, the search goes on below.
        if (rows.size() > 1) {
            result.kind = Lookup::Kind::ambiguous;
            result.ambiguity = SongIdentityAmbiguous{SongIdentityMatchReason::recordingMbid, std::nullopt, {}};
            return result;
        }
    }
    // The remaining rules compare durations, so without one on the server's side there is nothing
    // more to try.
    if (!server.duration) {
        return result;
    }
    if (const std::optional<QString> key = identityKey(server, true)) {
        std::vector<const SongsTableData*> fits;
        for (const SongsTableData* row : unclaimed(byTitleArtistAlbum_.value(*key))) {
            if (passesExactMetadata(server, *row)) {
                fits.push_back(row);
            }
        }
        if (fits.size() == 1) {
            return matched(*fits.front(), SongIdentityMatchReason::exactMetadata);
        }
        // Here the ambiguity names the server song and the competing candidates, unlike the MBID
        // case above.
        if (fits.size() > 1) {
            QStringList ids;
            for (const SongsTableData* row : fits) {
                ids.append(row->id);
            }
            result.kind = Lookup::Kind::ambiguous;
            result.ambiguity = SongIdentityAmbiguous{SongIdentityMatchReason::exactMetadata, server.id, ids};
            return result;
        }
    }
    const std::optional<QString> key = identityKey(server, false);
    if (!allowSingleCopy_ || !key || *server.duration < 90) {
        return result;
    }
    std::vector<const SongsTableData*> fits;
    for (const SongsTableData* row : unclaimed(byTitleArtist_.value(*key))) {
        if (passesSingleCopy(server, *row)) {
            fits.push_back(row);
        }
    }
    // Several fits count as no match, not as an ambiguity: the single-copy rule is a guess and
    // leaves no record when it fails.
    if (fits.size() == 1) {
        return matched(*fits.front(), SongIdentityMatchReason::singleCopy);
    }
    return result;
}

// ---- Session ----

SongIdentityReconcilerSession::SongIdentityReconcilerSession(SongIdentityReconcilerOptions options,
                                                             ProvisionalIdentityIndex index)
    : options_(std::move(options))
    , index_(std::move(index))
{
}

SongIdentityReconcilerSession::~SongIdentityReconcilerSession()
{
    index_.releaseLookups();
}

// Only collects claims and ambiguities; nothing is written until settleClaims(). The rows are
// taken by value because the loop can suspend while the caller goes on.
QCoro::Task<void> SongIdentityReconcilerSession::observeServerSongs(QList<SongsTableData> rows)
{
    SliceClock slice;
    qsizetype seen = 0;
    for (const SongsTableData& server : rows) {
        if (++seen % kRowsPerCheck == 0 && slice.due()) {
            co_await slice.yield();
        }
        const ProvisionalIdentityIndex::Lookup found = index_.lookup(server);
        if (found.kind == ProvisionalIdentityIndex::Lookup::Kind::matched) {
            claims_.append(ClaimDecision{server.id, found.song.id, found.reason});
        } else if (found.kind == ProvisionalIdentityIndex::Lookup::Kind::ambiguous) {
            ++ambiguousCount_;
            ambiguities_.append(found.ambiguity);
        }
    }
}

// Decides per candidate which claim may go to the database. The claims are grouped first, because
// a conflict shows only when all server songs of the batch that want the same candidate are seen
// together.
QCoro::Task<void> SongIdentityReconcilerSession::settleClaims(SongIdentityDao& dao)
{
    SliceClock slice;
    qsizetype seen = 0;
    // Keeps the order in which candidates were first claimed, since a QHash promises none.
    QList<QString> order;
    QHash<QString, QList<ClaimDecision>> groups;
    // Taken first: the loops below give the event loop turns.
    QList<ClaimDecision> claims = std::exchange(claims_, {});
    for (const ClaimDecision& claim : claims) {
        if (++seen % kRowsPerCheck == 0 && slice.due()) {
            co_await slice.yield();
        }
        auto it = groups.find(claim.candidateId);
        if (it == groups.end()) {
            order.append(claim.candidateId);
            it = groups.insert(claim.candidateId, {});
        }
        it->append(claim);
    }

    QList<ClaimDecision> applied;
    for (const QString& candidateId : order) {
        if (++seen % kRowsPerCheck == 0 && slice.due()) {
            co_await slice.yield();
        }
        const QList<ClaimDecision>& all = groups[candidateId];
        QList<ClaimDecision> counted;
        // A single-copy claim gives way to stronger evidence. If one exactMetadata and one
        // singleCopy claim meet, only the first is counted and it is applied without conflict.
        for (const ClaimDecision& claim : all) {
            if (claim.reason != SongIdentityMatchReason::singleCopy) {
                counted.append(claim);
            }
        }
        if (counted.isEmpty()) {
            // Single-copy guesses that compete are dropped without a trace.
            if (all.size() > 1) {
                continue;
            }
            counted = all;
        }
        if (counted.size() == 1) {
            applied.append(counted.front());
            continue;
        }
        // One sameId claim beats the others. With one sameId and two exactMetadata claims, the
        // first is applied and the other two are recorded as ambiguous. With no sameId among
        // several claims, none is applied.
        qsizetype sameIdClaims = 0;
        for (const ClaimDecision& claim : counted) {
            sameIdClaims += claim.reason == SongIdentityMatchReason::sameId ? 1 : 0;
        }
        for (const ClaimDecision& claim : counted) {
            if (sameIdClaims == 1 && claim.reason == SongIdentityMatchReason::sameId) {
                applied.append(claim);
                continue;
            }
            ++ambiguousCount_;
            ambiguities_.append(SongIdentityAmbiguous{claim.reason, claim.serverSongId, {claim.candidateId}});
        }
    }
    // Destroying large containers takes time too, so it happens on a worker instead of this
    // thread.
    releaseOnWorker(std::make_tuple(std::move(groups), std::move(order), std::move(claims)));
    // The lookups stay: the engine feeds one session every batch of a run.
    co_await applyClaims(dao, std::move(applied));
}

// Turns each claim into one step at the same position. The record callback depends on this, as it
// uses step counts to index claims.
QCoro::Task<void> SongIdentityReconcilerSession::applyClaims(SongIdentityDao& dao, QList<ClaimDecision> claims)
{
    if (claims.isEmpty()) {
        co_return;
    }
    const std::optional<QString> active =
        options_.readActiveSongId ? options_.readActiveSongId() : std::optional<QString>();
    SliceClock slice;
    QList<SongIdentityStep> steps;
    steps.reserve(claims.size());
    for (const ClaimDecision& claim : claims) {
        if (steps.size() % kRowsPerCheck == 0 && slice.due()) {
            co_await slice.yield();
        }
        SongIdentityStep step;
        step.newId = claim.serverSongId;
        // The ids already agree, so the row is only confirmed: there is no old id to replace and
        // the remap hook is not called.
        if (claim.reason == SongIdentityMatchReason::sameId) {
            step.kind = SongIdentityStep::Kind::confirm;
        } else {
            step.oldId = claim.candidateId;
            step.matchReason = songIdentityMatchReasonName(claim.reason);
            // The cache file under the old id is kept when it belongs to the active song. The
            // active id was read once, before the loop.
            step.retainOldCacheFile = active && *active == step.oldId;
            if (options_.onBeforeSongIdentityRemap) {
                QHash<QString, QString> moved;
                moved.insert(step.oldId, step.newId);
                // Awaited before the step is even queued, so the hook has finished before the DAO
                // is handed the change.
                co_await options_.onBeforeSongIdentityRemap(std::move(moved));
            }
        }
        steps.append(std::move(step));
    }
    qsizetype recorded = 0;
    // done is a running total, not the size of the last portion: after calls with 64 and 100, the
    // second marks claims 64 to 99. Claims that are never reported as done stay free in the index.
    // The captures by reference hold because the DAO call is awaited in this same coroutine.
    auto record = [&](qsizetype done, const QList<SongIdentityRemapResult>& results) {
        for (const SongIdentityRemapResult& result : results) {
            aliases_.append(result.alias);
        }
        for (; recorded < done; ++recorded) {
            index_.markClaimed(claims.at(recorded).candidateId);
            ++canonicalizedCount_;
        }
    };
    co_await dao.applySongIdentitySteps(std::move(steps), options_.deferredFileDeletions, record);
}

SongIdentityReconciliationSummary SongIdentityReconcilerSession::summary() const
{
    SongIdentityReconciliationSummary out;
    out.aliases = aliases_;
    out.canonicalizedCount = canonicalizedCount_;
    out.ambiguousCount = ambiguousCount_;
    out.retainedProvisionalCount = index_.unclaimedCount();
    out.ambiguities = ambiguities_;
    return out;
}

// Hands out each file name once. The list is cleared in place and not replaced, because the
// options share it through a pointer.
QStringList SongIdentityReconcilerSession::takeDeferredFileDeletions()
{
    if (!options_.deferredFileDeletions) {
        return {};
    }
    QStringList files = *options_.deferredFileDeletions;
    options_.deferredFileDeletions->clear();
    return files;
}

// ---- Reconciler ----

SongIdentityReconciler::SongIdentityReconciler(SongIdentityDao& dao, SongIdentityReconcilerOptions options)
    : dao_(dao)
    , options_(std::move(options))
{
}

QCoro::Task<std::shared_ptr<SongIdentityReconcilerSession>>
SongIdentityReconciler::openSession(std::optional<QList<SongsTableData>> provisionalSongs, bool allowSingleCopy)
{
    QList<SongsTableData> candidates;
    // A list that is passed but empty means no candidates; only nullopt loads the provisional
    // songs from the database.
    if (provisionalSongs) {
        candidates = std::move(*provisionalSongs);
    } else {
        candidates = co_await dao_.getProvisionalSongs();
    }
    // Indexing is deferred so that the loop below can do it in portions with pauses in between.
    ProvisionalIdentityIndex index(std::move(candidates), allowSingleCopy, true);
    SliceClock slice;
    while (index.indexMore(kRowsPerCheck)) {
        if (slice.due()) {
            co_await slice.yield();
        }
    }
    // The session gets its own copy of the options and keeps no link to the reconciler, which may
    // therefore be gone before the session is used.
    co_return std::make_shared<SongIdentityReconcilerSession>(options_, std::move(index));
}

// Relinks the given songs in two passes: first on solid evidence, then, for what is left, by the
// single-copy rule. The result holds the aliases made by these passes; aliases that were already
// stored are reported to the hook alone.
QCoro::Task<QList<SongIdentityAlias>> SongIdentityReconciler::relinkExternalCopies(QStringList songIds)
{
    songIds.removeDuplicates();
    const QList<SongsTableData> external = co_await dao_.getExternalProvisionalSongs(songIds);
    QSet<QString> externalIds;
    for (const SongsTableData& row : external) {
        externalIds.insert(row.id);
    }
    QStringList others;
    for (const QString& id : songIds) {
        if (!externalIds.contains(id)) {
            others.append(id);
        }
    }
    if (!others.isEmpty()) {
        // Ids that are not external provisional songs may have been remapped earlier. The hook
        // hears of the stored aliases so that it can follow them as well.
        const QHash<QString, QString> stored = co_await dao_.lookupSongAliases(others);
        if (options_.onBeforeSongIdentityRemap && !stored.isEmpty()) {
            co_await options_.onBeforeSongIdentityRemap(stored);
        }
    }
    if (external.isEmpty()) {
        co_return QList<SongIdentityAlias>{};
    }

    QStringList titles;
    for (const SongsTableData& row : external) {
        titles.append(row.title);
    }
    const QList<SongsTableData> library = co_await dao_.findCatalogSongsByTitles(titles);
    // Single-copy matching is off in this pass, so a guess cannot take part before the stronger
    // rules have had their turn.
    const std::shared_ptr<SongIdentityReconcilerSession> first = co_await openSession(external, false);
    co_await first->observeServerSongs(library);
    co_await first->settleClaims(dao_);
    QList<SongIdentityAlias> result = first->summary().aliases;

    QSet<QString> aliased;
    for (const SongIdentityAlias& alias : result) {
        aliased.insert(alias.oldId);
    }
    QList<SongsTableData> leftovers;
    for (const SongsTableData& row : external) {
        if (isSingleCopyEligible(row) && !aliased.contains(row.id)) {
            leftovers.append(row);
        }
    }
    // The single-copy rule drops claims that compete. A title search over incomplete search texts
    // could miss the competitor and let a wrong guess stand, so the pass is skipped in that case.
    if (leftovers.isEmpty() || !co_await dao_.searchTextsComplete()) {
        co_return result;
    }
    QStringList leftoverTitles;
    for (const SongsTableData& row : leftovers) {
        leftoverTitles.append(row.title);
    }
    const QList<SongsTableData> singles = co_await dao_.findCatalogSongsByTitles(leftoverTitles);
    // Asked again after the query, because the answer may have changed while the search was
    // awaited.
    if (!co_await dao_.searchTextsComplete()) {
        co_return result;
    }
    const std::shared_ptr<SongIdentityReconcilerSession> second = co_await openSession(leftovers, true);
    co_await second->observeServerSongs(singles);
    co_await second->settleClaims(dao_);
    result.append(second->summary().aliases);
    co_return result;
}

SongIdentitySessionFactory songIdentitySessionFactory()
{
    return [](SongIdentityDao& dao,
              SongIdentitySessionCallbacks callbacks) -> QCoro::Task<std::shared_ptr<SongIdentityReconciliationSession>> {
        SongIdentityReconcilerOptions options;
        options.onBeforeSongIdentityRemap = std::move(callbacks.onBeforeSongIdentityRemap);
        options.readActiveSongId = std::move(callbacks.readActiveSongId);
        // Each session gets a list of its own, so takeDeferredFileDeletions() returns only that
        // session's files.
        options.deferredFileDeletions = std::make_shared<QStringList>();
        SongIdentityReconciler reconciler(dao, std::move(options));
        std::shared_ptr<SongIdentityReconciliationSession> session = co_await reconciler.openSession();
        co_return session;
    };
}

// The DAO is held by reference across suspensions, so it must outlive the returned task. The other
// arguments are taken by value and need no such care.
QCoro::Task<QList<SongIdentityAlias>> relinkExternalCopiesOf(SongIdentityDao& dao, QStringList songIds,
                                                             std::function<std::optional<QString>()> readActiveSongId,
                                                             SongIdentityRemapHook beforeRemap)
{
    SongIdentityReconcilerOptions options;
    options.readActiveSongId = std::move(readActiveSongId);
    options.onBeforeSongIdentityRemap = std::move(beforeRemap);
    SongIdentityReconciler reconciler(dao, options);
    co_return co_await reconciler.relinkExternalCopies(std::move(songIds));
}

} // namespace tarlo
