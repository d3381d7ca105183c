/*
 * Runs playlist tracks through the local matching pass and checks which library song each one
 * gets. Songs are seeded through the fixture, the playlist's query keys fetch candidate rows, the
 * rows become a snapshot, and the resolver matches open tracks against it. One state object
 * carries both the match cache and the held snapshot from call to call, so the order of calls
 * within a test matters. The generation number passed along decides whether what the state holds
 * may still be used.
 */
#include "features/home/data/listenbrainz_discover_matching.h"

#include "database/daos/library_dao_fixture.h"

namespace tarlo {
namespace {

using Status = ListenBrainzRecommendationMatchStatus;
using test::runTask;

// Sets only the title and creator; status and songs keep their defaults, which is the state the
// resolver treats as still open.
ListenBrainzResolvedRecommendation pending(const char* title, const char* creator)
{
    ListenBrainzResolvedRecommendation r;
    r.track.title = QString::fromLatin1(title);
    r.track.creator = QString::fromLatin1(creator);
    return r;
}

// The base fixture supplies the database access and row seeding; this class adds the matching
// state on top.
class ListenBrainzDiscoverMatchingTest : public test::LibraryDaoTest {
protected:
    void song(const char* id, const char* title, const char* artist, bool deleted = false)
    {
        SongsTableCompanion c;
        c.title = QString::fromLatin1(title);
        c.artistName = std::optional(QString::fromLatin1(artist));
        if (deleted) {
            // Any set time marks the row as gone from the server; the row itself stays in the
            // table, so the matching code has to leave it out.
            c.serverDeletedAt = at(1);
        }
        seedSong(QString::fromLatin1(id), c);
    }

    // Candidates for the playlist's open tracks, through the library as the
    // pipeline loads them.
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshotFor(const ListenBrainzDiscoverPlaylist& playlist,
                                                               qint64 generation = 1)
    {
        QList<std::pair<QString, QString>> keys;
        for (const ListenBrainzMatchQueryKey& key : listenBrainzMatchQueryKeys({playlist})) {
            keys.append({key.artist, key.title});
        }
        QList<SongsTableData> rows = runTask(dao_->loadTrackMatchCandidates(std::move(keys)));
        // The snapshot is loaded through state_, so a second call in the same test can get the
        // held one back instead of a new one.
        return runTask(loadLocalTrackMatchSnapshot(state_, generation, std::move(rows)));
    }

    ListenBrainzDiscoverPlaylist playlist(QList<ListenBrainzResolvedRecommendation> recommendations)
    {
        ListenBrainzDiscoverPlaylist p;
        p.playlist.identifier = QStringLiteral("pl-1");
        p.playlist.sourcePatch = QStringLiteral("weekly-jams");
        p.recommendations = std::move(recommendations);
        // Reads p.recommendations, since the parameter has just been moved from. Copying the
        // tracks in the same order keeps the two lists parallel by index.
        for (const auto& r : p.recommendations) {
            p.playlist.tracks.append(r.track);
        }
        return p;
    }

    // GoogleTest builds a new fixture object for each test, so cache and snapshot start out empty
    // and are shared only within one test.
    ListenBrainzDiscoverState state_;
};

TEST_F(ListenBrainzDiscoverMatchingTest, LocalPassMatchesLibrarySongsAndCachesPlayableResults)
{
    song("s1", "Night Drive", "Echo Park");
    song("s2", "Morning", "Echo Park", /*deleted=*/true);
    const ListenBrainzDiscoverPlaylist input = playlist({
        pending("Night Drive", "Echo Park"),
        pending("Morning", "Echo Park"),
        pending("Nowhere", "Nobody"),
        pending("night drive", "ECHO PARK"),
    });

    const ListenBrainzDiscoverPlaylist out =
        runTask(resolveListenBrainzDiscoverMatches(state_, 1, snapshotFor(input), input));
    ASSERT_EQ(out.recommendations.size(), 4);
    const struct {
        Status status;
        std::optional<QString> songId;
        bool confirmed;
    } expected[] = {
        {Status::matched, QStringLiteral("s1"), true},
        // A row gone from the server is no candidate of a live match.
        {Status::pending, std::nullopt, false},
        {Status::pending, std::nullopt, false},
        {Status::matched, QStringLiteral("s1"), true},
    };
    // Results keep the input order, so index i pairs a result with its expected row and its input
    // track.
    for (qsizetype i = 0; i < out.recommendations.size(); ++i) {
        SCOPED_TRACE(i);
        const ListenBrainzResolvedRecommendation& r = out.recommendations[i];
        EXPECT_EQ(r.status, expected[i].status);
        EXPECT_EQ(r.song ? std::optional(r.song->id) : std::nullopt, expected[i].songId);
        EXPECT_EQ(isConfirmedLocalMatch(r), expected[i].confirmed);
        EXPECT_EQ(r.track, input.recommendations[i].track);
    }
    // Four tracks leave two cache entries, the number of matched results; caching the pending ones
    // too would raise the count.
    EXPECT_EQ(state_.matchCache.size(), 2);
    EXPECT_EQ(out.playlist, input.playlist);
}

TEST_F(ListenBrainzDiscoverMatchingTest, ConfirmedAndCachedMatchesAreNotMatchedAgainUnlessCacheIsOff)
{
    song("s1", "Night Drive", "Echo Park");
    song("s9", "Other Song", "Else");
    const ListenBrainzDiscoverPlaylist input = playlist({pending("Night Drive", "Echo Park")});
    const auto snapshot = snapshotFor(input);

    // A cached confirmed match for the track points at s9.
    ListenBrainzResolvedRecommendation cached = pending("Night Drive", "Echo Park");
    // The cached answer is s9 on purpose, while the library would give s1, so the returned id
    // tells which of the two decided.
    cached.status = Status::matched;
    SongsTableData row;
    row.id = QStringLiteral("s9");
    row.title = QStringLiteral("Other Song");
    cached.localSong = row;
    cached.song = trackMatchSongOf(row);
    // The key is made from generation, playlist and track; all three must equal those of the
    // resolve call below for the entry to be found.
    state_.matchCache.insert(state_.trackMatchKey(1, input.playlist, input.recommendations[0].track), cached);

    const auto withCache = runTask(resolveListenBrainzDiscoverMatches(state_, 1, snapshot, input));
    EXPECT_EQ(withCache.recommendations[0].song->id, QStringLiteral("s9"));

    const auto withoutCache =
        runTask(resolveListenBrainzDiscoverMatches(state_, 1, snapshot, input, /*allowCachedMatches=*/false));
    EXPECT_EQ(withoutCache.recommendations[0].song->id, QStringLiteral("s1"));

    // A confirmed local match is kept as it is, whatever the library says.
    const auto kept = runTask(resolveListenBrainzDiscoverMatches(state_, 1, snapshot, playlist({cached}), false));
    // The cache is off and the snapshot would give s1, so s9 can only have come from the
    // recommendation passed in.
    EXPECT_EQ(kept.recommendations[0], cached);

    // A new identity generation empties the cache: the library decides again.
    state_.matchCache.insert(state_.trackMatchKey(1, input.playlist, input.recommendations[0].track), cached);
    // The entry was put back just before, so s9 is cached whatever the earlier passes wrote.
    // Snapshot and resolver both get generation 2.
    const auto moved = runTask(resolveListenBrainzDiscoverMatches(state_, 2, snapshotFor(input, 2), input));
    EXPECT_EQ(moved.recommendations[0].song->id, QStringLiteral("s1"));
}

TEST_F(ListenBrainzDiscoverMatchingTest, TheSnapshotIsKeptWhileTheCandidateRowsAreTheSame)
{
    song("s1", "Night Drive", "Echo Park");
    const ListenBrainzDiscoverPlaylist input = playlist({pending("Night Drive", "Echo Park")});
    const auto first = snapshotFor(input);
    // Compares shared pointers, so this asks for the very same object, not for an equal one.
    EXPECT_EQ(snapshotFor(input), first);

    // The different artist text still makes this row a candidate for the track, so the fetched
    // rows change and a new snapshot is due.
    song("s2", "Night Drive", "Echo Park (Live)");
    const auto afterNewRow = snapshotFor(input);
    // The variable first still owns the old snapshot, so a new one cannot land at the same address
    // and look equal by chance.
    EXPECT_NE(afterNewRow, first);

    // Another identity generation drops the held snapshot even for equal rows.
    EXPECT_NE(snapshotFor(input, 7), afterNewRow);
}

} // namespace
} // namespace tarlo
