/*
 * Checks the rules that turn Last.fm recommendations into songs of the server's library, first as
 * plain functions and then as the whole mapping run. The plain tests build songs and
 * recommendations with two small helpers and compare keys, queries, scores, ranks and selections
 * with fixed values. The mapping tests hand mapRecommendations a stub of the server's search,
 * which records the queries and the sizes of the chunks passed on, so the order and the number of
 * searches can be checked too. The exclusions are shared with the mapping by pointer, so a test
 * can fill them before the run and read them after it.
 */
#include <gtest/gtest.h>

#include "features/mixes/data/same_vibes_mapping.h"
#include "features/mixes/domain/same_vibes_matching.h"
#include "support/task_runner.h"

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;

// Without an album id the song gets album rank 0, so tests that don't care about albums can leave
// out both optional values.
Song song(const QString& id, const QString& artist, const QString& title, std::optional<QString> albumId = std::nullopt,
          std::optional<QString> album = std::nullopt)
{
    Song s;
    s.id = id;
    s.artist = artist;
    s.title = title;
    s.albumId = std::move(albumId);
    s.album = std::move(album);
    return s;
}

LastFmTrackRecommendation rec(const QString& artist, const QString& title, std::optional<double> match = std::nullopt)
{
    return LastFmTrackRecommendation{artist, title, match};
}

QStringList idsOf(const QList<Song>& songs)
{
    QStringList ids;
    for (const Song& s : songs) {
        ids << s.id;
    }
    return ids;
}

TEST(SameVibesMatchingTest, SongKeysIgnoreFeaturingRemarksAndVariants)
{
    // The key of the plain title is the yardstick for the rest. It has to hold a value before the
    // comparisons start, because two missing keys would also compare equal and the loop would then
    // prove nothing.
    const std::optional<QString> plain = sameVibesSongKey(QStringLiteral("The Band"), QStringLiteral("Song"));
    ASSERT_TRUE(plain);
    for (const char* title : {"Song (feat. Someone)", "Song (Remastered 2011)", "Song (Live)", "Song - Radio Edit"}) {
        EXPECT_EQ(sameVibesSongKey(QStringLiteral("The Band"), QString::fromUtf8(title)), plain) << title;
    }
    EXPECT_NE(sameVibesSongKey(QStringLiteral("The Band"), QStringLiteral("Other Song")), plain);
    // A key needs both halves. With the artist or the title empty there is no key at all, instead
    // of one made from the remaining half that would match unrelated songs.
    EXPECT_EQ(sameVibesSongKey(QString(), QStringLiteral("Song")), std::nullopt);
    EXPECT_EQ(sameVibesSongKey(QStringLiteral("The Band"), QString()), std::nullopt);
}

TEST(SameVibesMatchingTest, JunkQualifiersAndVariants)
{
    // The two flags are separate: in this table each junk title is a variant as well, while a live
    // take or a remix is a variant without being junk. A remaster is neither, so it counts as the
    // ordinary edition.
    struct Case {
        const char* title;
        bool junk;
        bool variant;
    };
    const Case cases[] = {
        {"Song (Slowed + Reverb)", true, true}, {"Song [Nightcore]", true, true}, {"Song - Karaoke Version", true, true},
        {"Song (Live)", false, true},           {"Song (Remix)", false, true},    {"Song", false, false},
        {"Song (Remastered)", false, false},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(hasJunkQualifier(title), c.junk) << c.title;
        EXPECT_EQ(isVariantTitle(title), c.variant) << c.title;
    }
}

TEST(SameVibesMatchingTest, EndpointUnsupportedMessages)
{
    // The texts are matched by part and without regard to letter case. The last one must stay
    // false: "Song not found" is about one song, and reading it as a missing endpoint would make a
    // single unknown id look like a server without the feature.
    EXPECT_TRUE(isEndpointUnsupported(QStringLiteral("Requested Subsonic endpoint was not found on this server.")));
    EXPECT_TRUE(isEndpointUnsupported(QStringLiteral("Not found on this server")));
    EXPECT_TRUE(isEndpointUnsupported(QStringLiteral("This server does not support it")));
    EXPECT_TRUE(isEndpointUnsupported(QStringLiteral("UNSUPPORTED")));
    EXPECT_FALSE(isEndpointUnsupported(QStringLiteral("Song not found")));
}

TEST(SameVibesMatchingTest, SearchQueries)
{
    // The order matters, since the most specific query comes first and the bare artist last. Both
    // names are trimmed before they are joined, so no double space gets into a query.
    EXPECT_EQ(sameVibesSearchQueries(rec(QStringLiteral(" Artist "), QStringLiteral(" Title "))),
              (QStringList{QStringLiteral("Artist Title"), QStringLiteral("Title Artist"), QStringLiteral("Title"),
                           QStringLiteral("Artist")}));
    // With no artist the four forms shrink to the title alone; no query is empty or starts with a
    // space.
    EXPECT_EQ(sameVibesSearchQueries(rec(QString(), QStringLiteral("Title"))), QStringList{QStringLiteral("Title")});
    // The four forms here are "same SAME", "SAME same", "SAME" and "same". The second repeats the
    // first and the fourth repeats the third once letter case is ignored, and the earlier spelling
    // is the one kept.
    EXPECT_EQ(sameVibesSearchQueries(rec(QStringLiteral("same"), QStringLiteral("SAME"))),
              (QStringList{QStringLiteral("same SAME"), QStringLiteral("SAME")}))
        << "repeats in another letter case are left out";
    // Slashes, dots and plus signs reach the query unchanged. Normalising is for comparing names,
    // not for asking the server.
    EXPECT_EQ(sameVibesSearchQueries(rec(QStringLiteral("AC/DC"), QStringLiteral("T.N.T. + More"))).first(),
              QStringLiteral("AC/DC T.N.T. + More"));
}

TEST(SameVibesMatchingTest, SimilarityScores)
{
    struct Case {
        const char* artist;
        const char* title;
        double score;
    };
    // Three title words make the partial case easy to follow: "alpha delta epsilon" shares one of
    // them, so the title adds 0.42 / 3 = 0.14 to the artist's 0.42. An empty artist gives 0 even
    // when the title is identical.
    const LastFmTrackRecommendation wanted = rec(QStringLiteral("Alpha Band"), QStringLiteral("alpha beta gamma"));
    const Case cases[] = {
        {"Alpha Band", "alpha beta gamma", 1.0},
        {"Alpha Band", "alpha beta", 0.84},                   // title contained
        {"Alpha Band", "alpha delta epsilon", 0.42 + 0.14},   // a third of the words
        {"The Alpha Band Orchestra", "alpha beta gamma", 0.88}, // artist contained
        {"", "alpha beta gamma", 0.0},
    };
    for (const Case& c : cases) {
        // The scores are sums of fractions, so they are compared within a tiny tolerance instead
        // of exactly.
        EXPECT_NEAR(sameVibesSimilarity(song(QStringLiteral("x"), QString::fromUtf8(c.artist), QString::fromUtf8(c.title)),
                                        wanted),
                    c.score, 1e-9)
            << c.artist << " / " << c.title;
    }
}

TEST(SameVibesMatchingTest, PickBestCandidate)
{
    const LastFmTrackRecommendation wanted = rec(QStringLiteral("Alpha Band"), QStringLiteral("alpha beta"));
    // These counts give the album "big" rank 3 and the album "one" rank 1, which is what separates
    // songs with equal scores below.
    const QHash<QString, std::optional<qint64>> counts{{QStringLiteral("big"), 12}, {QStringLiteral("one"), 1}};
    const Song single = song(QStringLiteral("single"), QStringLiteral("Alpha Band"), QStringLiteral("alpha beta"),
                             QStringLiteral("one"));
    const Song albumTrack = song(QStringLiteral("album"), QStringLiteral("Alpha Band"), QStringLiteral("alpha beta"),
                                 QStringLiteral("big"));
    // The live take sits on the better ranked album on purpose. The studio song from the one-song
    // album still has to win, so the edition weighs more than the album.
    const Song live = song(QStringLiteral("live"), QStringLiteral("Alpha Band"), QStringLiteral("alpha beta (Live)"),
                           QStringLiteral("big"));
    // Both this title and the next share only the word "alpha" with the wanted one. The shorter
    // title reaches 0.42 + 0.42 / 2 = 0.63 and passes the 0.62 limit; the extra word here pulls
    // the score below it.
    const Song weak = song(QStringLiteral("weak"), QStringLiteral("Alpha Band"), QStringLiteral("alpha gamma delta"));
    const Song passable = song(QStringLiteral("ok"), QStringLiteral("Alpha Band"), QStringLiteral("alpha gamma"));
    struct Case {
        const char* what;
        QList<Song> songs;
        CandidatePreferences preferences;
        std::optional<QString> best;
    };
    // The first two rows hold the same songs in opposite order, so a choice that just kept the
    // first or the last candidate would fail one of them. The blank id belongs to a song that
    // otherwise matches perfectly, which shows that the id is checked apart from the score.
    const Case cases[] = {
        {"equal scores: the album of many songs wins", {single, albumTrack}, {}, QStringLiteral("album")},
        {"in either order", {albumTrack, single}, {}, QStringLiteral("album")},
        {"the studio edition beats a live one", {live, single}, {}, QStringLiteral("single")},
        {"same rank: a downloaded copy wins",
         {single, song(QStringLiteral("dl"), QStringLiteral("Alpha Band"), QStringLiteral("alpha beta"),
                       QStringLiteral("one"))},
         {.downloadedIds = {QStringLiteral("dl")}},
         QStringLiteral("dl")},
        {"below 0.62 nothing is taken", {weak}, {}, std::nullopt},
        {"0.63 is enough", {passable}, {}, QStringLiteral("ok")},
        {"a blank id is skipped", {song(QStringLiteral(" "), QStringLiteral("Alpha Band"), QStringLiteral("alpha beta"))},
         {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Song> best = pickBestCandidate(c.songs, wanted, c.preferences, counts);
        // Comparing optional ids lets one line cover both outcomes, a chosen song and no choice.
        EXPECT_EQ(best ? std::optional<QString>(best->id) : std::nullopt, c.best) << c.what;
    }
}

TEST(SameVibesMatchingTest, AlbumRanks)
{
    // A known count decides the rank by itself. The album "new" is missing here, so its rank has
    // to come from its name: 2 when it differs from the song title, 1 when it equals it. No album
    // id at all gives 0.
    const QHash<QString, std::optional<qint64>> counts{{QStringLiteral("big"), 12}, {QStringLiteral("one"), 1}};
    EXPECT_EQ(sameVibesAlbumRank(song(QStringLiteral("a"), {}, QStringLiteral("T")), counts), 0);
    EXPECT_EQ(sameVibesAlbumRank(song(QStringLiteral("a"), {}, QStringLiteral("T"), QStringLiteral("one")), counts), 1);
    EXPECT_EQ(sameVibesAlbumRank(song(QStringLiteral("a"), {}, QStringLiteral("T"), QStringLiteral("big")), counts), 3);
    EXPECT_EQ(sameVibesAlbumRank(
                  song(QStringLiteral("a"), {}, QStringLiteral("T"), QStringLiteral("new"), QStringLiteral("Record")),
                  counts),
              2)
        << "an album named otherwise";
    EXPECT_EQ(
        sameVibesAlbumRank(song(QStringLiteral("a"), {}, QStringLiteral("T"), QStringLiteral("new"), QStringLiteral("T")),
                           counts),
        1)
        << "a single named after its song";
}

TEST(SameVibesMatchingTest, SpacedSelectionKeepsArtistsApart)
{
    const QList<Song> songs = {song(QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("1")),
                               song(QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("2")),
                               song(QStringLiteral("a3"), QStringLiteral("A"), QStringLiteral("3")),
                               song(QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("1"))};
    ArtistSpacing spacing;
    // After a1 the next A song is passed over for b1. Once only A songs remain they are taken
    // anyway, so spacing changes the order but does not shorten the result.
    EXPECT_EQ(idsOf(spacedSelection(spacing, 4, songs)),
              (QStringList{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2"), QStringLiteral("a3")}));
    // A fresh spacing object is needed, because the first one already remembers the artists picked
    // above.
    ArtistSpacing capped;
    EXPECT_EQ(idsOf(spacedSelection(capped, 2, songs)), (QStringList{QStringLiteral("a1"), QStringLiteral("b1")}));
    // The counts carry over: the next call does not start with the last artist.
    EXPECT_EQ(idsOf(spacedSelection(capped, 1, {songs.at(3), songs.at(1)})), QStringList{QStringLiteral("a2")});
}

TEST(SameVibesMatchingTest, FallbackSongs)
{
    QList<Song> candidates;
    for (int i = 0; i < 20; ++i) {
        // The artist changes with each step, so c5, c6 and c7 are by three different artists and
        // spacing has no reason to reorder them.
        candidates << song(QStringLiteral("c%1").arg(i), QStringLiteral("Artist %1").arg(i % 4), QStringLiteral("Tune %1").arg(i));
    }
    QSet<QString> queued;
    for (int i = 0; i < 5; ++i) {
        queued << QStringLiteral("c%1").arg(i);
    }
    QList<Song> mapped;
    for (int i = 0; i < 7; ++i) {
        mapped << song(QStringLiteral("m%1").arg(i), QStringLiteral("Mapped %1").arg(i), QStringLiteral("M"));
    }
    // The mapped songs only inform the choice. They are not part of the result, which holds just
    // the additions up to the limit of 3.
    const QList<Song> chosen = selectFallbackSongs(false, mapped, queued, {}, candidates, std::nullopt, 3);
    EXPECT_EQ(idsOf(chosen), (QStringList{QStringLiteral("c5"), QStringLiteral("c6"), QStringLiteral("c7")}))
        << "three more, none already queued";

    // Four artists and a limit of 10 keep spacing and the limit out of play, so the order below
    // comes from the seed's title alone.
    const QList<Song> versions = {song(QStringLiteral("plain"), QStringLiteral("A"), QStringLiteral("Tune")),
                                  song(QStringLiteral("live"), QStringLiteral("B"), QStringLiteral("Other (Live)")),
                                  song(QStringLiteral("remix"), QStringLiteral("C"), QStringLiteral("Third (Remix)")),
                                  song(QStringLiteral("junk"), QStringLiteral("D"), QStringLiteral("Fourth (Nightcore)"))};
    EXPECT_EQ(idsOf(selectFallbackSongs(false, {}, {}, {}, versions, QStringLiteral("Seed (Live)"), 10)),
              (QStringList{QStringLiteral("live"), QStringLiteral("remix"), QStringLiteral("plain")}))
        << "a live seed puts variants first; junk stays out";
    EXPECT_EQ(idsOf(selectFallbackSongs(false, {}, {}, {}, versions, QStringLiteral("Seed"), 10)),
              (QStringList{QStringLiteral("plain"), QStringLiteral("live"), QStringLiteral("remix")}));
    // The first argument says that the seed itself is junk. Only the size is checked: the
    // Nightcore song is the fourth.
    EXPECT_EQ(selectFallbackSongs(true, {}, {}, {}, versions, QStringLiteral("Seed"), 10).size(), 4)
        << "junk is allowed for a junk seed";
}

// The server's search as the mapping sees it, recording each query.
struct SearchStub {
    // Failing queries are recorded as well, since the query is noted before the stub decides how
    // to answer.
    QStringList queries;
    QHash<QString, QList<Song>> answers;
    QStringList failing;
    QList<int> chunkSizes;
    // The answer to each chunk; false tells the mapping to stop.
    bool goOn = true;

    // The callbacks hold a pointer to this stub, so it has to outlive the mapping run. The album
    // counts stay empty, which leaves them without influence on the choice.
    SameVibesMappingInputs inputs()
    {
        return {
            .alive = [] { return true; },
            .searchSongs = [this](QString query) { return search(std::move(query)); },
            .albumSongCounts = [](QStringList) -> QCoro::Task<QHash<QString, std::optional<qint64>>> { co_return {}; },
            .onChunk = [this](QList<Song> chunk) { return take(std::move(chunk)); },
        };
    }
    // The query is taken by value because a coroutine keeps its parameters in its own frame. The
    // exception is stored in the task and reaches the caller when it awaits the result. A query
    // without an entry finds an empty list.
    QCoro::Task<QList<Song>> search(QString query)
    {
        queries << query;
        if (failing.contains(query)) {
            throw std::runtime_error("search failed");
        }
        co_return answers.value(query);
    }
    QCoro::Task<bool> take(QList<Song> chunk)
    {
        chunkSizes << int(chunk.size());
        co_return goOn;
    }
};

TEST(SameVibesMappingTest, OneArtistIsSearchedThreeTimesAndMappedTwiceBeforeTheSecondPass)
{
    SearchStub stub;
    QList<LastFmTrackRecommendation> recommendations;
    for (int i = 0; i < 12; ++i) {
        const QString title = QStringLiteral("Tune %1").arg(i);
        // The falling match values keep the recommendations in list order, so the first three
        // queries are known in advance.
        recommendations << rec(QStringLiteral("Solo"), title, 1.0 - i / 100.0);
        stub.answers.insert(QStringLiteral("Solo ") + title, {song(QStringLiteral("s%1").arg(i), QStringLiteral("Solo"), title)});
    }
    auto excluded = std::make_shared<SameVibesExclusions>();
    const int mapped = runTask(mapRecommendations(stub.inputs(), excluded, {}, recommendations));
    // Only the first form of each query appears, because it already finds the song. The other nine
    // recommendations are not searched at all.
    EXPECT_EQ(stub.queries, (QStringList{QStringLiteral("Solo Tune 0"), QStringLiteral("Solo Tune 1"),
                                         QStringLiteral("Solo Tune 2")}));
    EXPECT_EQ(mapped, 3) << "two in the main pass, the third in the second";
    EXPECT_EQ(stub.chunkSizes, (QList<int>{2, 1}));
    // The mapping adds what it takes to the shared exclusions, so a later step using the same
    // object won't pick s2 again.
    EXPECT_TRUE(excluded->ids.contains(QStringLiteral("s2")));
}

TEST(SameVibesMappingTest, FailingQueriesFallThroughAndAFalseChunkAnswerStops)
{
    SearchStub stub;
    QList<LastFmTrackRecommendation> recommendations;
    for (int i = 0; i < 8; ++i) {
        const QString artist = QStringLiteral("Artist %1").arg(i);
        const QString title = QStringLiteral("Tune %1").arg(i);
        recommendations << rec(artist, title, 1.0 - i / 100.0);
        // Only the second query answers; the first fails.
        stub.failing << artist + u' ' + title;
        stub.answers.insert(title + u' ' + artist, {song(QStringLiteral("s%1").arg(i), artist, title)});
    }
    stub.goOn = false;
    auto excluded = std::make_shared<SameVibesExclusions>();
    const int mapped = runTask(mapRecommendations(stub.inputs(), excluded, {}, recommendations));
    // The chunk's songs count as mapped although its answer was false. The answer only ends the
    // work that would follow, here the last three recommendations.
    EXPECT_EQ(mapped, 5) << "the first window's five";
    EXPECT_EQ(stub.chunkSizes, QList<int>{5}) << "no further chunk after a false answer";
    EXPECT_EQ(stub.queries.size(), 10) << "two queries for each of the first window";
}

TEST(SameVibesMappingTest, QueuedSongsAndJunkVersionsAreLeftOut)
{
    SearchStub stub;
    stub.answers.insert(QStringLiteral("A Queued"), {song(QStringLiteral("q"), QStringLiteral("A"), QStringLiteral("Queued"))});
    stub.answers.insert(QStringLiteral("B Fresh"), {song(QStringLiteral("f"), QStringLiteral("B"), QStringLiteral("Fresh"))});
    auto excluded = std::make_shared<SameVibesExclusions>();
    // The exclusion is a server id, while a recommendation carries only names.
    excluded->ids.insert(QStringLiteral("q"));
    const QList<LastFmTrackRecommendation> recommendations = {
        rec(QStringLiteral("A"), QStringLiteral("Queued"), 0.9), rec(QStringLiteral("B"), QStringLiteral("Fresh"), 0.8),
        rec(QStringLiteral("C"), QStringLiteral("Fresh (Slowed + Reverb)"), 0.7)};
    EXPECT_EQ(runTask(mapRecommendations(stub.inputs(), excluded, {}, recommendations)), 1);
    // The stub has no song for this query, so the count of 1 alone would not show the filter at
    // work. The missing query does: a junk title is dropped before the search.
    EXPECT_FALSE(stub.queries.contains(QStringLiteral("C Fresh (Slowed + Reverb)")));
}

} // namespace
} // namespace tarlo
