/*
 * Runs the track matcher on small hand-made song rows and checks which row a query gets, or that
 * it gets none. Two builders make the rows and the queries, and a table of cases pushes them
 * through matchTrack. Later tests go one level down: a single scoring pass without the retry, the
 * check for live recordings, and the snapshot that narrows a library to the few candidates worth
 * scoring. No database or server takes part; only loading the snapshot has to run as a task.
 */
#include "features/library/data/local_track_matcher.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Whatever a case leaves out stays nullopt, so each row shows just the facts its rule depends on.
SongsTableData row(const QString& id, const QString& title, const QString& artist,
                   std::optional<QString> album = std::nullopt, std::optional<qint64> duration = std::nullopt,
                   std::optional<QString> mbid = std::nullopt)
{
    SongsTableData r;
    r.id = id;
    r.title = title;
    r.artistName = artist;
    r.albumName = std::move(album);
    r.duration = duration;
    r.recordingMbid = std::move(mbid);
    return r;
}

// Takes the same order as row() without the id, so a row and its query can be compared by eye.
TrackMatchQuery query(const QString& title, const QString& artist, std::optional<QString> album = std::nullopt,
                      std::optional<qint64> duration = std::nullopt, std::optional<QString> mbid = std::nullopt)
{
    return TrackMatchQuery{title, artist, std::move(album), duration, std::move(mbid)};
}

// songId is read only when status is matched; the other cases leave it empty.
struct MatchCase {
    const char* what;
    QList<SongsTableData> rows;
    TrackMatchQuery query;
    TrackMatchStatus status;
    QString songId = {};
};

TEST(LocalTrackMatcherTest, MatchRules)
{
    // The title cases fix the limit from both sides: three shared words of four (0.75) pass, two
    // of three (0.67) do not. The MBID case sends " mb-1 " against "MB-1", so blanks around it and
    // letter case must not count. Where two copies score alike, the expected winner also depends
    // on the exact title key, the distance in duration or the kind of recording.
    const MatchCase cases[] = {
        {"empty title", {row("a", "Song", "Band")}, query("", "Band"), TrackMatchStatus::unmatched},
        {"empty artist", {row("a", "Song", "Band")}, query("Song", ""), TrackMatchStatus::unmatched},
        {"no candidates", {}, query("Song", "Band"), TrackMatchStatus::unmatched},
        {"the one MBID holder wins whatever its title",
         {row("a", "Song", "Band"), row("b", "Completely Else", "Other", std::nullopt, std::nullopt, "MB-1")},
         query("Song", "Band", std::nullopt, std::nullopt, " mb-1 "), TrackMatchStatus::matched, "b"},
        {"two MBID holders: only they are scored",
         {row("a", "Song", "Band"), row("b", "Song", "Band", "X", std::nullopt, "mb"),
          row("c", "Other", "Band", std::nullopt, std::nullopt, "mb")},
         query("Song", "Band", std::nullopt, std::nullopt, "mb"), TrackMatchStatus::matched, "b"},
        {"three of four title words pass", {row("a", "alpha beta gamma delta", "Band")},
         query("alpha beta gamma omega", "Band"), TrackMatchStatus::matched, "a"},
        {"two of three title words do not", {row("a", "alpha beta gamma", "Band")}, query("alpha beta omega", "Band"),
         TrackMatchStatus::unmatched},
        {"5 s beats 20 s off", {row("far", "Song", "Band", std::nullopt, 220), row("near", "Song", "Band", std::nullopt, 205)},
         query("Song", "Band", std::nullopt, 200), TrackMatchStatus::matched, "near"},
        {"equal scores, one without the exact title key: ambiguous",
         {row("a", "Song Here", "Band"), row("b", "SongHere", "Band")}, query("Song Here", "Band"),
         TrackMatchStatus::ambiguous},
        {"studio before live", {row("live", "Song", "Band", "Live at Home"), row("studio", "Song", "Band", "Home")},
         query("Song", "Band"), TrackMatchStatus::matched, "studio"},
        {"a miss with album and duration is retried without both",
         {row("a", "Song Extra", "Band X", "Record", 300)}, query("Song", "Band", "Unrelated Words", 100),
         TrackMatchStatus::matched, "a"},
        {"the album decides between copies", {row("a", "Song", "Band", "Record"), row("b", "Song", "Band", "Other")},
         query("Song", "Band", "Record"), TrackMatchStatus::matched, "a"},
        {"a remastered copy beats a live one of the same title key",
         {row("live", "Song (Live)", "Band"), row("remaster", "Song (Remastered 2011)", "Band")},
         query("Song", "Band"), TrackMatchStatus::matched, "remaster"},
    };
    for (const MatchCase& c : cases) {
        // Names the case in every failure below, since all cases share the same lines.
        SCOPED_TRACE(c.what);
        QList<TrackMatchCandidate> candidates;
        for (const SongsTableData& r : c.rows) {
            candidates.append(TrackMatchCandidate::fromRow(r));
        }
        const TrackMatchResult result = matchTrack(c.query, candidates);
        // Compares the text forms, so that a failure prints the names of both states.
        EXPECT_EQ(trackMatchStatusText(result.status), trackMatchStatusText(c.status));
        // A match must carry both the song and the row it came from, with the same id. The ASSERTs
        // guard the dereferences and end the whole test, so later cases do not run after such a
        // failure.
        if (c.status == TrackMatchStatus::matched) {
            ASSERT_TRUE(result.song);
            EXPECT_EQ(result.song->id, c.songId);
            ASSERT_TRUE(result.row);
            EXPECT_EQ(result.row->id, c.songId);
        } else {
            EXPECT_FALSE(result.song);
        }
    }
}

TEST(LocalTrackMatcherTest, OnePassHasNoFallbackAndServerSongsMatchToo)
{
    // The artist and title are only similar and the duration is 200 off. matchTrack accepts a row
    // like this by trying again without the duration; a single pass has to report the miss.
    const QList<TrackMatchCandidate> candidates{TrackMatchCandidate::fromRow(row("a", "Song Extra", "Band X", {}, 300))};
    EXPECT_EQ(matchTrackCandidates(candidates, query("Song", "Band", std::nullopt, 100)).status,
              TrackMatchStatus::unmatched);
    // Equal copies 4 s and 12 s off: the nearer one first is preferred; the
    // farther one first makes it a close call.
    const QList<TrackMatchCandidate> nearFirst{
        TrackMatchCandidate::fromRow(row("near", "Song", "Band", std::nullopt, 204)),
        TrackMatchCandidate::fromRow(row("far", "Song", "Band", std::nullopt, 212))};
    // The same two candidates swapped, so the order is the one thing that differs between the two
    // results.
    const QList<TrackMatchCandidate> farFirst{nearFirst.at(1), nearFirst.at(0)};
    // Against 200 the copies are 4 and 12 off.
    const TrackMatchResult near = matchTrackCandidates(nearFirst, query("Song", "Band", std::nullopt, 200));
    ASSERT_TRUE(near.isMatched());
    EXPECT_EQ(near.song->id, QStringLiteral("near"));
    EXPECT_EQ(matchTrackCandidates(farFirst, query("Song", "Band", std::nullopt, 200)).status,
              TrackMatchStatus::ambiguous);
    // The server variant takes plain songs instead of candidates, as a server answer has no local
    // row.
    EXPECT_EQ(bestServerMatch({trackMatchSongOf(row("a", "Song", "Band"))}, query("Song", "Band"))->id,
              QStringLiteral("a"));
}

TEST(LocalTrackMatcherTest, LiveRecordingsAreRecognisedByTitleOrAlbum)
{
    EXPECT_TRUE(isLiveRecording(trackMatchSongOf(row("a", "Song - Live", "B"))));
    EXPECT_TRUE(isLiveRecording(trackMatchSongOf(row("a", "Song (Acoustic Session)", "B"))));
    EXPECT_TRUE(isLiveRecording(trackMatchSongOf(row("a", "Song", "B", "MTV Unplugged"))));
    // Both "Alive" and "Deliverance" contain the letters "live", so the check must look for whole
    // words.
    EXPECT_FALSE(isLiveRecording(trackMatchSongOf(row("a", "Alive", "B", "Deliverance"))));
}

TEST(LocalTrackMatchSnapshotTest, TitleGroupThenArtistLookAlikes)
{
    QList<SongsTableData> rows;
    // The fillers share no title or artist with the queries below, so one of them in a result
    // means the narrowing is too wide.
    for (int i = 0; i < 1203; ++i) {
        rows.append(row(QStringLiteral("f%1").arg(i), QStringLiteral("Filler %1").arg(i), QStringLiteral("Nobody")));
    }
    rows.append(row("s1", "Song", "The Band"));
    rows.append(row("s2", "Tune", "Band Of Horses"));
    rows.append(row("x1", "Other", "X"));
    const auto snapshot = runTask(LocalTrackMatchSnapshot::load(rows));
    // Loading keeps all 1206 rows; narrowing happens per query.
    EXPECT_EQ(snapshot->candidates().size(), rows.size());

    // Keeps the order candidatesFor gives, so the comparisons below check the order as well.
    auto ids = [&](const TrackMatchQuery& q) {
        QStringList out;
        for (const TrackMatchCandidate& c : snapshot->candidatesFor(q)) {
            out.append(c.song().id);
        }
        return out;
    };
    // The title group wins on the title alone, although the artist is a different one.
    EXPECT_EQ(ids(query("Song", "Whoever")), QStringList{"s1"});
    // No row has this title, so the artist decides, and "Band" finds both "The Band" and "Band Of
    // Horses".
    EXPECT_EQ(ids(query("Missing", "Band")), (QStringList{"s1", "s2"}));
    // A one-letter artist only finds the identical key.
    EXPECT_EQ(ids(query("Missing", "X")), QStringList{"x1"});
    // With neither a known title nor an artist there is nothing to look up.
    EXPECT_TRUE(ids(query("Missing", "")).isEmpty());
}

TEST(LocalTrackMatchSnapshotTest, RevisionKeyFollowsIdMbidAndProvisionalFlagOnly)
{
    const SongsTableData a = row("a", "A", "B");
    const SongsTableData b = row("b", "B", "B");
    const QString key = LocalTrackMatchSnapshot::revisionKey({a, b});
    // The order of the rows must not matter, or the same library read in another order would look
    // changed.
    EXPECT_EQ(key, LocalTrackMatchSnapshot::revisionKey({b, a}));
    // The key starts with the number of rows.
    EXPECT_TRUE(key.startsWith(QStringLiteral("2:")));
    SongsTableData retitled = a;
    retitled.title = QStringLiteral("Changed");
    // A new title leaves the key as it is, so a holder that compares keys does not notice a
    // retitled song.
    EXPECT_EQ(key, LocalTrackMatchSnapshot::revisionKey({retitled, b}));
    SongsTableData provisional = a;
    provisional.isProvisional = true;
    EXPECT_NE(key, LocalTrackMatchSnapshot::revisionKey({provisional, b}));
    SongsTableData withMbid = a;
    withMbid.recordingMbid = QStringLiteral("m");
    EXPECT_NE(key, LocalTrackMatchSnapshot::revisionKey({withMbid, b}));
    // A removed row changes the key too.
    EXPECT_NE(key, LocalTrackMatchSnapshot::revisionKey({a}));
}

} // namespace
} // namespace tarlo
