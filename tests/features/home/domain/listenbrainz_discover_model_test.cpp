/*
 * Checks the model behind the ListenBrainz weekly playlists: whether a recommendation is playable
 * or confirmed, the choice and comparison of playlists, replacement by source patch, the search
 * interval and the query keys. It also covers the state that caches matches. In that state
 * trackMatchKey() does more than build a key: it ties the cache to an identity generation and
 * empties it when the generation moves, so a key has to be computed before its match is inserted.
 * Builders create tracks, songs, library rows and playlists with short ids, and table tests name
 * each row for the failure output.
 */
#include "features/home/domain/listenbrainz_discover_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Status = ListenBrainzRecommendationMatchStatus;

ListenBrainzPlaylistTrack track(const QString& title, std::optional<QString> mbid = std::nullopt)
{
    ListenBrainzPlaylistTrack t;
    t.title = title;
    t.recordingMbid = std::move(mbid);
    return t;
}

Song song(const QString& id)
{
    Song s;
    s.id = id;
    s.title = id;
    return s;
}

// A row counts as deleted when serverDeletedAt is set; the point in time itself plays no part in
// these tests, so a fixed one will do.
SongsTableData row(const QString& id, bool deleted = false)
{
    SongsTableData r;
    r.id = id;
    r.title = id;
    if (deleted) {
        r.serverDeletedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    }
    return r;
}

// The song and the library row are set independently of the status, so that combinations such as a
// match without a song, or an ambiguous one with both, can be built.
ListenBrainzResolvedRecommendation recommendation(Status status, std::optional<QString> songId,
                                                  std::optional<SongsTableData> local = std::nullopt)
{
    ListenBrainzResolvedRecommendation r;
    r.track = track(QStringLiteral("t"));
    r.status = status;
    if (songId) {
        r.song = song(*songId);
    }
    r.localSong = std::move(local);
    return r;
}

ListenBrainzDiscoverPlaylist discover(const char* id, const char* patch, QList<ListenBrainzResolvedRecommendation> recs,
                                      const char* title = "Weekly")
{
    ListenBrainzDiscoverPlaylist d;
    d.playlist.identifier = QString::fromLatin1(id);
    d.playlist.title = QString::fromLatin1(title);
    // A null patch leaves sourcePatch unset, which is different from a blank one.
    if (patch) {
        d.playlist.sourcePatch = QString::fromLatin1(patch);
    }
    d.recommendations = std::move(recs);
    // Reads the member and not recs, which has just been moved from. Copying the tracks keeps
    // playlist.tracks at the same length and in the same order as the recommendations.
    for (const auto& r : d.recommendations) {
        d.playlist.tracks.append(r.track);
    }
    return d;
}

TEST(ListenBrainzDiscoverModelTest, PlayableAndConfirmedLocalMatch)
{
    // Playable needs the matched status and a song. Confirmed needs the matched status and a
    // library row that is neither deleted nor remote, and it ignores the song. The two are
    // independent: a match without a song is confirmed but not playable, while one to an ext-1 row
    // is the reverse. The row " Remote-9" shows that the id is trimmed and compared without regard
    // to case.
    const struct {
        const char* name;
        ListenBrainzResolvedRecommendation recommendation;
        bool playable;
        bool confirmed;
    } cases[] = {
        {"matched with song and live row", recommendation(Status::matched, QStringLiteral("s1"), row("s1")), true, true},
        {"matched without song", recommendation(Status::matched, std::nullopt, row("s1")), false, true},
        {"matched to an ext- row", recommendation(Status::matched, QStringLiteral("ext-1"), row("ext-1")), true, false},
        {"matched to a remote- row", recommendation(Status::matched, QStringLiteral("r"), row(" Remote-9")), true, false},
        {"matched to a catalogue playlist id", recommendation(Status::matched, QStringLiteral("x"), row("pl-deezer-4")),
         true, false},
        {"row deleted on the server", recommendation(Status::matched, QStringLiteral("s1"), row("s1", true)), true, false},
        {"matched without row", recommendation(Status::matched, QStringLiteral("s1")), true, false},
        {"ambiguous with song", recommendation(Status::ambiguous, QStringLiteral("s1"), row("s1")), false, false},
        {"pending", recommendation(Status::pending, std::nullopt), false, false},
        {"unmatched", recommendation(Status::unmatched, std::nullopt), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlayable(c.recommendation), c.playable) << c.name;
        EXPECT_EQ(isConfirmedLocalMatch(c.recommendation), c.confirmed) << c.name;
    }
}

TEST(ListenBrainzDiscoverModelTest, PlaceholdersAreExplorationThenJamsWithNothingInThem)
{
    const auto& placeholders = listenBrainzDiscoverPlaceholders();
    // Stops the test before the indexing below if the list is shorter.
    ASSERT_EQ(placeholders.size(), 2);
    EXPECT_EQ(placeholders[0].playlist.identifier, QStringLiteral("weekly-exploration"));
    EXPECT_EQ(placeholders[0].playlist.sourcePatch, QStringLiteral("weekly-exploration"));
    EXPECT_EQ(placeholders[0].playlist.title, QStringLiteral("Weekly Exploration"));
    EXPECT_EQ(placeholders[1].playlist.identifier, QStringLiteral("weekly-jams"));
    EXPECT_EQ(placeholders[1].playlist.title, QStringLiteral("Weekly Jams"));
    for (const auto& p : placeholders) {
        EXPECT_TRUE(p.playlist.tracks.isEmpty());
        EXPECT_TRUE(p.recommendations.isEmpty());
        // Unfinished matching tells a placeholder apart from a playlist that was searched and
        // turned out empty.
        EXPECT_FALSE(p.matchingComplete);
    }
}

TEST(ListenBrainzDiscoverModelTest, TrackKeysNeverCollideThroughSeparatorsInTheirParts)
{
    ListenBrainzDiscoverState state;
    ListenBrainzPlaylist playlist;
    playlist.identifier = QStringLiteral(" p1 ");
    playlist.sourcePatch = QStringLiteral("weekly-jams");

    // Title "A|B" with creator "C" and title "A" with creator "B|C" both read "A|B|C" when simply
    // joined with a bar. The key must keep the borders between its parts, or one track would get
    // the other's cached match.
    ListenBrainzPlaylistTrack a = track(QStringLiteral("A|B"));
    a.creator = QStringLiteral("C");
    ListenBrainzPlaylistTrack b = track(QStringLiteral("A"));
    b.creator = QStringLiteral("B|C");
    EXPECT_NE(state.trackMatchKey(1, playlist, a), state.trackMatchKey(1, playlist, b));

    // A title that looks like an id is no id.
    EXPECT_NE(state.trackMatchKey(1, playlist, track(QStringLiteral("mbid:x"))),
              state.trackMatchKey(1, playlist, track(QStringLiteral("t"), QStringLiteral("x"))));
    // Trimmed parts, and the recording id wins over the text.
    ListenBrainzPlaylist trimmed = playlist;
    // The playlist above has the identifier " p1 ", so the equal keys below depend on trimming
    // both the playlist's id and the recording id.
    trimmed.identifier = QStringLiteral("p1");
    EXPECT_EQ(state.trackMatchKey(1, playlist, track(QStringLiteral("one"), QStringLiteral(" m "))),
              state.trackMatchKey(1, trimmed, track(QStringLiteral("two"), QStringLiteral("m"))));
    // Another generation, another key.
    EXPECT_NE(state.trackMatchKey(1, playlist, a), state.trackMatchKey(2, playlist, a));
}

TEST(ListenBrainzDiscoverModelTest, AMovedIdentityGenerationEmptiesTheMatchCache)
{
    ListenBrainzDiscoverState state;
    ListenBrainzPlaylist playlist;
    playlist.identifier = QStringLiteral("p");
    const ListenBrainzPlaylistTrack t = track(QStringLiteral("t"));
    // The first call sets the generation to 5. The entry is inserted after it, as a later change
    // of generation would throw the entry away.
    const QString key = state.trackMatchKey(5, playlist, t);
    state.matchCache.insert(key, recommendation(Status::matched, QStringLiteral("s1")));
    state.snapshotFingerprint = QStringLiteral("rows");

    // Asking again with the same generation returns the same key and leaves the cache and the
    // fingerprint alone.
    EXPECT_EQ(state.trackMatchKey(5, playlist, t), key);
    EXPECT_EQ(state.matchCache.size(), 1);
    EXPECT_EQ(state.snapshotFingerprint, QStringLiteral("rows"));

    // The returned key is ignored on purpose; the call is made for its effect on the state. Moving
    // from 5 to 6 drops the matches and the fingerprint together, so that a fingerprint can't
    // vouch for matches that are gone.
    state.trackMatchKey(6, playlist, t);
    EXPECT_TRUE(state.matchCache.isEmpty());
    EXPECT_FALSE(state.snapshotFingerprint);
    EXPECT_EQ(state.matchGeneration, 6);
}

TEST(ListenBrainzDiscoverModelTest, ForgettingAPlaylistKeepsTheOthersMatches)
{
    ListenBrainzDiscoverState state;
    ListenBrainzDiscoverPlaylist jams =
        discover("j", "weekly-jams", {recommendation(Status::matched, QStringLiteral("s1"))});
    ListenBrainzDiscoverPlaylist exploration =
        discover("e", "weekly-exploration", {recommendation(Status::matched, QStringLiteral("s2"))});
    // Both keys use generation 1, the same as the call to forget below. Another number in any of
    // these calls would empty the whole cache, and the test could no longer tell that only one
    // playlist was forgotten.
    const QString jamsKey = state.trackMatchKey(1, jams.playlist, jams.playlist.tracks[0]);
    const QString explorationKey = state.trackMatchKey(1, exploration.playlist, exploration.playlist.tracks[0]);
    state.matchCache.insert(jamsKey, jams.recommendations[0]);
    state.matchCache.insert(explorationKey, exploration.recommendations[0]);

    state.forgetDiscoverMatchesOf(1, jams.playlist);
    EXPECT_FALSE(state.matchCache.contains(jamsKey));
    EXPECT_TRUE(state.matchCache.contains(explorationKey));
}

TEST(ListenBrainzDiscoverModelTest, AccountResetDropsListsCacheAndGeneration)
{
    ListenBrainzDiscoverState state;
    // An empty list and a filled one are both set here, so the checks below show that the reset
    // leaves no list at all, not merely an empty one.
    state.lastResolved = ListenBrainzDiscoverPlaylists{};
    state.lastPresented = listenBrainzDiscoverPlaceholders();
    state.matchCache.insert(QStringLiteral("k"), {});
    state.matchGeneration = 3;
    state.rematchPending = true;
    state.snapshotFingerprint = QStringLiteral("rows");

    // The generation goes back to unset instead of to a number, so no generation counts as current
    // until the next key is computed. The epoch and the user passed in are stored as the new owner
    // of the state.
    state.resetForAccount(2, QStringLiteral("ann"));
    EXPECT_FALSE(state.lastResolved);
    EXPECT_FALSE(state.lastPresented);
    EXPECT_TRUE(state.matchCache.isEmpty());
    EXPECT_FALSE(state.matchGeneration);
    EXPECT_FALSE(state.snapshotFingerprint);
    EXPECT_EQ(state.stateEpoch, 2);
    EXPECT_EQ(state.stateUser, QStringLiteral("ann"));
    // The rematch request is the bridge's, not the account's.
    EXPECT_TRUE(state.rematchPending);
}

TEST(ListenBrainzDiscoverModelTest, TargetsAreTheFirstPerSourcePatchExplorationFirst)
{
    auto playlist = [](const char* id, std::optional<QString> patch) {
        ListenBrainzPlaylist p;
        p.identifier = QString::fromLatin1(id);
        p.sourcePatch = std::move(patch);
        return p;
    };
    // The order is chosen to be unhelpful: exploration comes last, j1 has spaces around its patch
    // and j2 repeats it. j1 must win as the first after trimming, and e1 must still be moved in
    // front of it; the daily playlist and the one without a patch are left out.
    const QList<ListenBrainzPlaylist> fetched{
        playlist("daily", QStringLiteral("daily-jams")),   playlist("j1", QStringLiteral(" weekly-jams ")),
        playlist("none", std::nullopt),                    playlist("j2", QStringLiteral("weekly-jams")),
        playlist("e1", QStringLiteral("weekly-exploration")),
    };
    const QList<ListenBrainzPlaylist> targets = selectListenBrainzDiscoverTargets(fetched);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].identifier, QStringLiteral("e1"));
    EXPECT_EQ(targets[1].identifier, QStringLiteral("j1"));
    EXPECT_TRUE(selectListenBrainzDiscoverTargets({playlist("daily", QStringLiteral("daily-jams"))}).isEmpty());
}

TEST(ListenBrainzDiscoverModelTest, SameTargetsComparesIdsAndWeekMarkers)
{
    auto target = [](const char* id, const char* patch, const char* title) {
        ListenBrainzPlaylist p;
        p.identifier = QString::fromLatin1(id);
        p.sourcePatch = QString::fromLatin1(patch);
        p.title = QString::fromLatin1(title);
        return p;
    };
    // The exploration title contains a week marker and the jams title doesn't, so one cached list
    // exercises both ways of comparing.
    const ListenBrainzDiscoverPlaylists cached{
        discover("e1", "weekly-exploration", {}, "Exploration, week of 2024-03-04 for ann"),
        discover("j1", "weekly-jams", {}, "Jams"),
    };
    // Ids have to agree, and then the week if the title names one, otherwise the whole title.
    // "Week of 2024-03-04: new name" equals the cached entry because the date is the same,
    // 2024-03-11 does not, and "Jams 2" differs from "Jams" as plain text. The order of the
    // targets is irrelevant, but their number isn't.
    const struct {
        const char* name;
        QList<ListenBrainzPlaylist> targets;
        bool same;
    } cases[] = {
        {"same ids, same week, title changed",
         {target("e1", "weekly-exploration", "Week of 2024-03-04: new name"), target("j1", "weekly-jams", "Jams")},
         true},
        {"order differs", {target("j1", "weekly-jams", "Jams"), target("e1", "weekly-exploration", "week of 2024-03-04")},
         true},
        {"new week", {target("e1", "weekly-exploration", "week of 2024-03-11"), target("j1", "weekly-jams", "Jams")},
         false},
        {"new id", {target("e2", "weekly-exploration", "week of 2024-03-04"), target("j1", "weekly-jams", "Jams")},
         false},
        {"no marker: the title counts", {target("e1", "weekly-exploration", "week of 2024-03-04"),
                                         target("j1", "weekly-jams", "Jams 2")},
         false},
        {"one target fewer", {target("j1", "weekly-jams", "Jams")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameListenBrainzDiscoverTargets(c.targets, cached), c.same) << c.name;
    }
    ListenBrainzDiscoverPlaylists noPatch = cached;
    // These targets matched the untouched cache in the first row, so the blank patch alone is what
    // makes the comparison fail.
    noPatch[1].playlist.sourcePatch = QStringLiteral(" ");
    EXPECT_FALSE(sameListenBrainzDiscoverTargets(cases[0].targets, noPatch));
}

TEST(ListenBrainzDiscoverModelTest, SamePlaylistsLooksAtWhatTheScreenShows)
{
    const ListenBrainzDiscoverPlaylists base{discover(
        "j", "weekly-jams",
        {recommendation(Status::matched, QStringLiteral("s1"), row("s1")), recommendation(Status::unmatched, std::nullopt)})};
    // Applies one change to a copy, so base stays intact and each row differs from it in a single
    // respect.
    auto changed = [&base](auto change) {
        ListenBrainzDiscoverPlaylists copy = base;
        change(copy);
        return copy;
    };
    // Equality is narrower than a comparison of all fields: the search time and the text of a
    // recommendation's track may differ. A song id, a row's deletion, a match, the matching flag,
    // the title and the number of entries all count, because a difference there has to be noticed.
    const struct {
        const char* name;
        ListenBrainzDiscoverPlaylists other;
        bool same;
    } cases[] = {
        {"a copy", base, true},
        {"searchedAt only", changed([](auto& l) { l[0].searchedAt = QDateTime::currentDateTimeUtc(); }), true},
        {"the track text only", changed([](auto& l) { l[0].recommendations[1].track.title = QStringLiteral("x"); }), true},
        {"another song", changed([](auto& l) { l[0].recommendations[0].song = song(QStringLiteral("s9")); }), false},
        {"the row gone on the server",
         changed([](auto& l) { l[0].recommendations[0].localSong = row("s1", true); }), false},
        {"one more match",
         changed([](auto& l) { l[0].recommendations[1] = recommendation(Status::matched, QStringLiteral("s2")); }), false},
        {"matching complete", changed([](auto& l) { l[0].matchingComplete = true; }), false},
        {"new title, no week marker", changed([](auto& l) { l[0].playlist.title = QStringLiteral("Other"); }), false},
        {"one recommendation fewer", changed([](auto& l) { l[0].recommendations.removeLast(); }), false},
        {"another playlist", changed([](auto& l) { l.append(l[0]); }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameListenBrainzDiscoverPlaylists(base, c.other), c.same) << c.name;
    }
}

TEST(ListenBrainzDiscoverModelTest, ReplacingBySourcePatchKeepsTheOtherPlaylist)
{
    const auto jams = discover("j", "weekly-jams", {recommendation(Status::unmatched, std::nullopt)});
    const auto exploration = discover("e", "weekly-exploration", {recommendation(Status::unmatched, std::nullopt)});
    const auto newJams = discover("j2", " weekly-jams", {recommendation(Status::matched, QStringLiteral("s"))});
    const auto emptyJams = discover("j3", "weekly-jams", {});
    const auto noPatch = discover("x", nullptr, {recommendation(Status::unmatched, std::nullopt)});

    // A missing list and an empty one both give an empty string here, which is why the last two
    // checks compare the optionals directly.
    auto ids = [](const std::optional<ListenBrainzDiscoverPlaylists>& list) {
        QStringList out;
        for (const auto& p : list.value_or(ListenBrainzDiscoverPlaylists{})) {
            out.append(p.playlist.identifier);
        }
        return out.join(u',');
    };
    const ListenBrainzDiscoverPlaylists both{exploration, jams};
    // The patch " weekly-jams" is trimmed before the lookup, so j2 takes the place of j even
    // though their identifiers differ.
    EXPECT_EQ(ids(replaceDiscoverPlaylistBySourcePatch(both, newJams)), QStringLiteral("e,j2"));
    // A replacement without recommendations removes the old playlist and isn't stored itself.
    EXPECT_EQ(ids(replaceDiscoverPlaylistBySourcePatch(both, emptyJams)), QStringLiteral("e"));
    EXPECT_EQ(ids(replaceDiscoverPlaylistBySourcePatch(std::nullopt, newJams)), QStringLiteral("j2"));
    // A patch not yet in the list is appended. The result is j,e, so this function doesn't restore
    // the order with exploration first.
    EXPECT_EQ(ids(replaceDiscoverPlaylistBySourcePatch(ListenBrainzDiscoverPlaylists{jams}, exploration)),
              QStringLiteral("j,e"));
    // Without a patch there is nothing to look up, so the input comes back unchanged, and a
    // missing list stays missing instead of becoming an empty one.
    EXPECT_EQ(replaceDiscoverPlaylistBySourcePatch(both, noPatch), std::optional(both));
    EXPECT_EQ(replaceDiscoverPlaylistBySourcePatch(std::nullopt, noPatch), std::nullopt);
}

TEST(ListenBrainzDiscoverModelTest, SearchIsDueAfterADayOrWithAFutureSearchTime)
{
    // The current time is passed in as a fixed UTC value, so the limits can be tested to the
    // millisecond, and a day is exactly 86,400,000 ms with no clock change.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'710'000'000, Qt::UTC);
    auto searched = [](std::optional<QDateTime> at) {
        ListenBrainzDiscoverPlaylist p = discover("j", "weekly-jams", {});
        p.searchedAt = std::move(at);
        return p;
    };
    // The limit is inclusive: 86,399,999 ms is not yet due, but a full day is. A search time ahead
    // of now is due as well, otherwise a clock set back could suppress searches for a long time.
    // One due playlist is enough for the whole list, and an empty list has nothing to refresh.
    const struct {
        const char* name;
        ListenBrainzDiscoverPlaylists cached;
        bool due;
    } cases[] = {
        {"never searched", {searched(std::nullopt)}, true},
        {"an hour ago", {searched(now.addSecs(-3600))}, false},
        {"a day less a millisecond ago", {searched(now.addMSecs(-86'399'999))}, false},
        {"exactly a day ago", {searched(now.addDays(-1))}, true},
        {"just now", {searched(now)}, false},
        {"in the future", {searched(now.addSecs(60))}, true},
        {"one of two never searched", {searched(now), searched(std::nullopt)}, true},
        {"nothing cached", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listenBrainzDiscoverSearchDue(c.cached, now), c.due) << c.name;
    }
}

TEST(ListenBrainzDiscoverModelTest, QueryKeysSkipConfirmedLocalMatches)
{
    // Runs before discover() copies the tracks, so the playlist's tracks carry the same title and
    // creator as the recommendations.
    auto withTrack = [](ListenBrainzResolvedRecommendation r, const char* title, std::optional<QString> creator) {
        r.track.title = QString::fromLatin1(title);
        r.track.creator = std::move(creator);
        return r;
    };
    const ListenBrainzDiscoverPlaylists playlists{
        discover("e", "weekly-exploration",
                 {withTrack(recommendation(Status::matched, QStringLiteral("s1"), row("s1")), "kept", QStringLiteral("A")),
                  withTrack(recommendation(Status::matched, QStringLiteral("ext-1"), row("ext-1")), "remote",
                            QStringLiteral("B"))}),
        discover("j", "weekly-jams", {withTrack(recommendation(Status::pending, std::nullopt), "new", std::nullopt)}),
    };
    // A key holds the creator first and then the title, in playlist order. "kept" is left out as a
    // confirmed match; "remote" is playable but its ext-1 row doesn't confirm it, so it is still
    // queried. A missing creator becomes an empty string instead of dropping the track.
    const QList<ListenBrainzMatchQueryKey> expected{{QStringLiteral("B"), QStringLiteral("remote")},
                                                    {QString(), QStringLiteral("new")}};
    EXPECT_EQ(listenBrainzMatchQueryKeys(playlists), expected);
}

} // namespace
} // namespace tarlo
