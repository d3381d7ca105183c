#include "features/home/presentation/listenbrainz_weekly_detail.h"

#include "app/wiring/home_screens.h"

#include "../../../providers/graph_test_support.h"
#include "common/app_localizations.h"
#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/home/presentation/desktop_showcase_pages.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "support/enum_key.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using Status = ListenBrainzRecommendationMatchStatus;

// What a recommendation resolved to.
enum class Match { none, library, deletedLibrary, outside };

ListenBrainzResolvedRecommendation recommendation(const QString& title, Status status, Match match = Match::none)
{
    ListenBrainzResolvedRecommendation r;
    r.track.title = title;
    r.track.creator = QStringLiteral("By ") + title;
    r.track.album = QStringLiteral("Listed album");
    r.status = status;
    if (match == Match::none) {
        return r;
    }
    const QString id = match == Match::outside ? QStringLiteral("ext-deezer-song-") + title : QStringLiteral("s-") + title;
    Song song;
    song.id = id;
    song.title = title + QStringLiteral(" (song)");
    song.artist = QStringLiteral("Song artist");
    song.album = QStringLiteral("Song album");
    song.albumId = QStringLiteral("al-1");
    song.duration = 200;
    song.coverArt = QStringLiteral("cover-") + title;
    r.song = song;
    SongsTableData row;
    row.id = id;
    row.title = song.title;
    row.albumId = song.albumId;
    row.coverArt = song.coverArt;
    if (match == Match::deletedLibrary) {
        row.serverDeletedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    }
    r.localSong = row;
    return r;
}

ListenBrainzDiscoverPlaylist playlistOf(const QString& patch, QList<ListenBrainzResolvedRecommendation> recs)
{
    ListenBrainzDiscoverPlaylist p;
    p.playlist.identifier = QStringLiteral("id-") + patch;
    p.playlist.title = QStringLiteral("Weekly Jams for ann, week of 2026-03-02");
    p.playlist.sourcePatch = patch;
    p.recommendations = std::move(recs);
    p.matchingComplete = true;
    return p;
}

using Stream = AsyncValue<QList<ListenBrainzDiscoverPlaylist>>;

TEST(WeeklyScreenStateTest, FollowsTheStreamAndKeepsTheLastPlaylist)
{
    const ListenBrainzDiscoverPlaylist jams = playlistOf(QStringLiteral("weekly-jams"), {});
    const ListenBrainzDiscoverPlaylist exploration = playlistOf(QStringLiteral("weekly-exploration"), {});
    const auto failure = std::make_exception_ptr(std::runtime_error("500"));
    struct Case {
        const char* name;
        Stream stream;
        std::optional<ListenBrainzDiscoverPlaylist> last;
        WeeklyScreenBody body;
        std::optional<QString> shownId;
    };
    const QList<Case> cases{
        {"first load", Stream{}, std::nullopt, WeeklyScreenBody::loading, std::nullopt},
        // The placeholders are no playlist to keep.
        {"placeholders", Stream{.loading = false, .value = listenBrainzDiscoverPlaceholders()}, std::nullopt,
         WeeklyScreenBody::loading, std::nullopt},
        {"found", Stream{.loading = false, .value = QList{exploration, jams}}, std::nullopt, WeeklyScreenBody::content,
         jams.playlist.identifier},
        // A loaded list without the patch is no failure.
        {"loaded without it", Stream{.loading = false, .value = QList{exploration}}, std::nullopt,
         WeeklyScreenBody::empty, std::nullopt},
        {"failed", Stream{.loading = false, .error = failure}, std::nullopt, WeeklyScreenBody::error, std::nullopt},
        // A failed refresh keeps the old list readable: not current, so the error.
        {"failed with an old list", Stream{.loading = false, .value = QList{jams}, .error = failure}, std::nullopt,
         WeeklyScreenBody::error, std::nullopt},
        {"retrying after a failure", Stream{.loading = true, .error = failure}, std::nullopt,
         WeeklyScreenBody::loading, std::nullopt},
        // A refresh that drops the playlist or fails keeps the last one shown.
        {"dropped by a refresh", Stream{.loading = false, .value = QList{exploration}}, jams,
         WeeklyScreenBody::content, jams.playlist.identifier},
        {"failed refresh", Stream{.loading = false, .error = failure}, jams, WeeklyScreenBody::content,
         jams.playlist.identifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WeeklyScreenState state = weeklyScreenState(c.stream, QStringLiteral("weekly-jams"), c.last);
        EXPECT_EQ(state.body, c.body);
        EXPECT_EQ(state.playlist ? std::optional(state.playlist->playlist.identifier) : std::nullopt, c.shownId);
    }
}

TEST(WeeklyScreenStateTest, TitlesBySourcePatch)
{
    EXPECT_EQ(weeklyScreenTitle(QStringLiteral("weekly-jams")), QStringLiteral("Weekly Jams"));
    EXPECT_EQ(weeklyScreenTitle(QStringLiteral("weekly-exploration")), QStringLiteral("Weekly Exploration"));
    EXPECT_EQ(weeklyScreenTitle(QStringLiteral("daily-jams")), QStringLiteral("ListenBrainz Weekly"));
}

TEST(WeeklyRecommendationRowsTest, EachStatusHasItsRow)
{
    const ListenBrainzDiscoverPlaylist playlist = playlistOf(
        QStringLiteral("weekly-jams"),
        {recommendation(QStringLiteral("A"), Status::matched, Match::library),
         recommendation(QStringLiteral("B"), Status::pending),
         // Matched without a song counts as unresolved.
         recommendation(QStringLiteral("C"), Status::matched),
         recommendation(QStringLiteral("D"), Status::ambiguous),
         recommendation(QStringLiteral("E"), Status::unmatched),
         // A copy outside the server library: played from its row, not a library row.
         recommendation(QStringLiteral("F"), Status::matched, Match::outside),
         recommendation(QStringLiteral("G"), Status::matched, Match::deletedLibrary)});
    struct Expected {
        bool libraryRow;
        bool pending;
        bool unresolved;
        bool hasSong;
        const char* status;
        const char* title;
        const char* artist;
        qint64 duration;
        bool isRemote;
    };
    const QList<Expected> expected{
        {true, false, false, true, "none", "A (song)", "Song artist", 200, false},
        {false, true, false, false, "matching", "B", "By B", 0, false},
        {false, false, true, false, "unavailable", "C", "By C", 0, false},
        {false, false, true, false, "ambiguous", "D", "By D", 0, false},
        {false, false, true, false, "unavailable", "E", "By E", 0, false},
        {false, false, false, true, "none", "F (song)", "Song artist", 200, true},
        {false, false, false, true, "none", "G (song)", "Song artist", 200, false},
    };
    const QList<WeeklyRecommendationRow> rows = weeklyRecommendationRows(playlist);
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const WeeklyRecommendationRow& row = rows.at(i);
        const Expected& e = expected.at(i);
        EXPECT_EQ(row.key, QStringLiteral("weekly-row-%1").arg(i));
        EXPECT_EQ(row.number, i + 1);
        EXPECT_EQ(row.libraryRow, e.libraryRow);
        EXPECT_EQ(row.localSong.has_value(), e.libraryRow);
        EXPECT_EQ(row.pending, e.pending);
        EXPECT_EQ(row.unresolved, e.unresolved);
        EXPECT_EQ(row.song.has_value(), e.hasSong);
        EXPECT_EQ(test::enumKey(row.status), QLatin1String(e.status));
        EXPECT_EQ(row.title, QLatin1String(e.title));
        EXPECT_EQ(row.artist, QLatin1String(e.artist));
        EXPECT_EQ(row.duration, e.duration);
        EXPECT_EQ(row.isRemote, e.isRemote);
    }
}

TEST(WeeklyPlaybackTest, ATapPlaysAmongTheMatchedSongs)
{
    const QList<ListenBrainzResolvedRecommendation> recs{
        recommendation(QStringLiteral("A"), Status::unmatched),
        recommendation(QStringLiteral("B"), Status::matched, Match::library),
        recommendation(QStringLiteral("C"), Status::matched),
        recommendation(QStringLiteral("D"), Status::matched, Match::outside),
        recommendation(QStringLiteral("E"), Status::pending),
        recommendation(QStringLiteral("F"), Status::matched, Match::library)};
    struct Case {
        int index;
        std::optional<int> position;
    };
    const QList<Case> cases{{-1, std::nullopt}, {0, std::nullopt}, {1, 0}, {2, std::nullopt}, {3, 1},
                            {4, std::nullopt},  {5, 2},            {6, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto playback = weeklyPlaybackAt(recs, c.index);
        ASSERT_EQ(playback.has_value(), c.position.has_value());
        if (playback) {
            EXPECT_EQ(playback->second, *c.position);
            QStringList ids;
            for (const Song& song : playback->first) {
                ids.append(song.id);
            }
            EXPECT_EQ(ids, (QStringList{"s-B", "ext-deezer-song-D", "s-F"}));
        }
    }
}

TEST(WeeklyActionStatesTest, EnablementFollowsTheMatchesAndTheRematch)
{
    const auto library = recommendation(QStringLiteral("A"), Status::matched, Match::library);
    const auto outside = recommendation(QStringLiteral("B"), Status::matched, Match::outside);
    const auto missing = recommendation(QStringLiteral("C"), Status::unmatched);
    const QHash<QString, ListenBrainzRematchProgress> progress{{QStringLiteral("weekly-jams"), {3, 35}}};
    struct Case {
        const char* name;
        std::optional<QString> patch;
        QList<ListenBrainzResolvedRecommendation> recs;
        QSet<QString> matching;
        QHash<QString, ListenBrainzRematchProgress> progress;
        WeeklyActionStates expected;
    };
    const QList<Case> cases{
        {"nothing matched", QStringLiteral("weekly-jams"), {missing}, {}, {}, {false, false, true, false, "Match"}},
        // An outside copy plays but is not downloaded.
        {"outside copy only", QStringLiteral("weekly-jams"), {outside, missing}, {}, {},
         {true, false, true, false, "Match"}},
        {"library match", QStringLiteral("weekly-jams"), {library}, {}, {}, {true, true, true, false, "Match"}},
        {"no source patch", std::nullopt, {library}, {}, {}, {true, true, false, false, "Match"}},
        {"blank source patch", QStringLiteral("  "), {library}, {QStringLiteral("")}, {},
         {true, true, false, false, "Match"}},
        {"matching, no progress yet", QStringLiteral("weekly-jams"), {library}, {QStringLiteral("weekly-jams")}, {},
         {true, true, false, true, "Matching"}},
        {"matching with progress", QStringLiteral(" weekly-jams "), {library}, {QStringLiteral("weekly-jams")},
         progress, {true, true, false, true, "Matching 3 of 35"}},
        // Only this playlist's entry counts.
        {"the other playlist matching", QStringLiteral("weekly-exploration"), {library},
         {QStringLiteral("weekly-jams")}, progress, {true, true, true, false, "Match"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListenBrainzDiscoverPlaylist playlist = playlistOf(QString(), c.recs);
        playlist.playlist.sourcePatch = c.patch;
        EXPECT_EQ(weeklyActionStates(playlist, c.matching, c.progress), c.expected);
    }
}

TEST(WeeklyHeaderTest, DetailsNameTheWeekTheCountAndTheMatches)
{
    const QDateTime now(QDate(2026, 12, 21), QTime(10, 0));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const AppLocalizations& texts = appLocalizationsEn();
    struct Case {
        const char* name;
        std::optional<QDateTime> date;
        QString title;
        QList<ListenBrainzResolvedRecommendation> recs;
        bool complete;
        const char* details;
    };
    const auto one = recommendation(QStringLiteral("A"), Status::matched, Match::library);
    const auto two = recommendation(QStringLiteral("B"), Status::pending);
    const QList<Case> cases{
        {"own date", QDateTime(QDate(2026, 4, 27), QTime(0, 0), Qt::UTC), QStringLiteral("Week of 2026-03-02"),
         {one, two}, true, "ListenBrainz • Apr 27, 2026 • 2 tracks • 1 of 2 available"},
        {"date in the title", std::nullopt, QStringLiteral("Weekly Jams, Week of 2026-03-02"), {one}, true,
         "ListenBrainz • Mar 2, 2026 • 1 track • 1 of 1 available"},
        {"an impossible date in the title", std::nullopt, QStringLiteral("week of 2026-02-30"), {}, true,
         "ListenBrainz • Dec 21, 2026 • No tracks • 0 of 0 available"},
        {"no date", std::nullopt, QStringLiteral("Weekly Jams"), {one, two}, false,
         "ListenBrainz • Dec 21, 2026 • 2 tracks • 1 track available, matching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListenBrainzDiscoverPlaylist playlist = playlistOf(QStringLiteral("weekly-jams"), c.recs);
        playlist.playlist.date = c.date;
        playlist.playlist.title = c.title;
        playlist.matchingComplete = c.complete;
        EXPECT_EQ(weeklyPlaylistDetails(playlist, texts, now, english), QString::fromUtf8(c.details));
    }
}

TEST(WeeklyTextsTest, SearchAndMatchNotice)
{
    ListenBrainzPlaylistTrack track;
    track.title = QStringLiteral(" Neon Road");
    track.creator = QStringLiteral("Aurora ");
    EXPECT_EQ(weeklyRecommendationSearch(track), QStringLiteral("Neon Road Aurora"));
    track.creator.reset();
    EXPECT_EQ(weeklyRecommendationSearch(track), QStringLiteral("Neon Road"));

    QList<ListenBrainzResolvedRecommendation> recs;
    for (int i = 0; i < 35; ++i) {
        recs.append(recommendation(QString::number(i), i < 20 ? Status::matched : Status::unmatched,
                                   i < 20 ? Match::library : Match::none));
    }
    EXPECT_EQ(weeklyMatchedNotice(playlistOf(QStringLiteral("weekly-jams"), recs)),
              QStringLiteral("Matched 20 of 35 tracks"));
    EXPECT_EQ(weeklyMatchedNotice(playlistOf(QStringLiteral("weekly-jams"), {recs.front()})),
              QStringLiteral("Matched 1 of 1 track"));
}

// The desktop list beside a weekly slide, over a real graph.
class ListenBrainzSongListTest : public ::testing::Test {
protected:
    void SetUp() override { graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_)); }
    void TearDown() override { test::runTask(graph_->dispose(), std::chrono::seconds(60)); }

    static ListenBrainzSongListModel::Inputs listInputs(
        std::shared_ptr<ListenBrainzSongListModel::ScrollOffsets> offsets = nullptr)
    {
        return {.openSearch = [](QString) {}, .scrollOffsets = std::move(offsets)};
    }
    // A page showing what `itemOf` gives; the navigation is not looked at
    // except the search.
    static DesktopShowcasePageModel::Hooks pageHooks(
        std::function<std::optional<HomeRandomShowcaseItem>(const QString&)> itemOf,
        std::function<void(const QString&)> openSearch = [](const QString&) {})
    {
        return {
            .openAlbum = [](const QString&, const QString&) {},
            .go = [](const QString&) {},
            .openWeekly = [](const QString&) {},
            .openSearch = std::move(openSearch),
            .itemOf = std::move(itemOf),
            .scrollOffsets = nullptr,
        };
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(ListenBrainzSongListTest, OnceItShowedTracksALoadingSlideKeepsItsList)
{
    const auto two = QList{recommendation(QStringLiteral("A"), Status::matched, Match::library),
                           recommendation(QStringLiteral("B"), Status::unmatched)};
    auto slide = [](std::optional<QList<ListenBrainzResolvedRecommendation>> recs, bool loading) {
        HomeRandomShowcaseListenBrainz s;
        s.sourcePatch = QStringLiteral("weekly-jams");
        if (recs) {
            s.playlist = playlistOf(s.sourcePatch, *recs);
        }
        s.isLoading = loading;
        return s;
    };
    struct Step {
        const char* name;
        HomeRandomShowcaseListenBrainz slide;
        ListBodyState body;
        int rows;
    };
    const QList<QList<Step>> runs{
        {{"placeholder", slide(std::nullopt, true), ListBodyState::loading, 0},
         {"loading playlist", slide(QList<ListenBrainzResolvedRecommendation>{}, true), ListBodyState::loading, 0},
         {"loaded empty", slide(QList<ListenBrainzResolvedRecommendation>{}, false), ListBodyState::empty, 0}},
        {{"tracks", slide(two, false), ListBodyState::list, 2},
         {"refreshing", slide(two, true), ListBodyState::list, 2},
         {"refreshing, emptied", slide(QList<ListenBrainzResolvedRecommendation>{}, true), ListBodyState::empty, 0},
         {"placeholder again", slide(std::nullopt, true), ListBodyState::empty, 0}},
    };
    for (const QList<Step>& run : runs) {
        ListenBrainzSongListModel list(listenBrainzSongListDepsOf(*graph_), listInputs());
        for (const Step& step : run) {
            SCOPED_TRACE(step.name);
            list.setSlide(step.slide);
            EXPECT_EQ(list.bodyState(), step.body);
            EXPECT_EQ(list.rows().rowCount(), step.rows);
        }
    }
    ListenBrainzSongListModel list(listenBrainzSongListDepsOf(*graph_), listInputs());
    list.setSlide(slide(two, false));
    EXPECT_EQ(list.storageKey(), QStringLiteral("lb-desktop-songs-listenbrainz:weekly-jams"));

    // A list made again for the same slide starts where the last one was
    // left; another slide's list at its top.
    const ListenBrainzSongListModel::Inputs kept = listInputs(std::make_shared<ListenBrainzSongListModel::ScrollOffsets>());
    {
        ListenBrainzSongListModel first(listenBrainzSongListDepsOf(*graph_), kept);
        first.setSlide(slide(two, false));
        EXPECT_EQ(first.savedOffset(), 0.0);
        first.saveOffset(120);
    }
    ListenBrainzSongListModel again(listenBrainzSongListDepsOf(*graph_), kept);
    again.setSlide(slide(two, false));
    EXPECT_EQ(again.savedOffset(), 120.0);
    HomeRandomShowcaseListenBrainz other = slide(two, false);
    other.sourcePatch = QStringLiteral("weekly-exploration");
    ListenBrainzSongListModel another(listenBrainzSongListDepsOf(*graph_), kept);
    another.setSlide(other);
    EXPECT_EQ(another.savedOffset(), 0.0);
}

TEST_F(ListenBrainzSongListTest, AWeeklySlideOfTheWidePagerListsItsTilesAndItsOwnPictureOnlyFromTheWeb)
{
    HomeRandomShowcaseListenBrainz weekly;
    weekly.sourcePatch = QStringLiteral("weekly-jams");
    weekly.playlist = playlistOf(weekly.sourcePatch, {recommendation(QStringLiteral("A"), Status::pending)});
    std::optional<HomeRandomShowcaseItem> shown = HomeRandomShowcaseItem(weekly);
    DesktopShowcasePageModel page(desktopShowcasePageDepsOf(*graph_),
                                  pageHooks([&](const QString&) { return shown; }),
                                  QStringLiteral("listenbrainz:weekly-jams"));
    auto* tiles = qobject_cast<ListenBrainzSongListModel*>(page.weeklySongs());
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(page.kind(), HomeShowcaseKind::listenBrainz);
    ASSERT_EQ(tiles->rows().rowCount(), 1);
    EXPECT_TRUE(tiles->rows().rows().front().pending);
    EXPECT_TRUE(page.hasPlaylist());

    // The match arrives: the same tile changes, now playable.
    weekly.playlist->recommendations = {recommendation(QStringLiteral("A"), Status::matched, Match::library)};
    shown = HomeRandomShowcaseItem(weekly);
    page.refreshItem();
    ASSERT_EQ(tiles->rows().rowCount(), 1);
    EXPECT_TRUE(tiles->rows().rows().front().song.has_value());

    const struct {
        const char* image;
        bool web;
    } cases[] = {{"https://127.0.0.1:9/cover.png", true}, {"http://127.0.0.1:9/c.jpg", true},
                 {"file:///etc/passwd", false},           {"data:image/png;base64,iVBORw0KGgo=", false},
                 {"covers/weekly.png", false},            {"http://user:pw@127.0.0.1:9/cover.png", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        weekly.playlist->playlist.image = QString::fromLatin1(c.image);
        shown = HomeRandomShowcaseItem(weekly);
        page.refreshItem();
        EXPECT_EQ(page.imageUrl(), c.web ? QString::fromLatin1(c.image) : QString());
    }
}

TEST_F(ListenBrainzSongListTest, TheChartSlideOfTheWidePagerKeysItsRowsAndSearchesOnlyForTheUnmatched)
{
    auto chartTrack = [](qint64 rank, bool matched, bool matching) {
        ResolvedArtistTopTrack track;
        track.rank = rank;
        track.title = QStringLiteral("Hit %1").arg(rank);
        track.artist = QStringLiteral("Band");
        track.matching = matching;
        if (matched) {
            Song song;
            song.id = QStringLiteral("s%1").arg(rank);
            song.title = track.title;
            track.song = song;
        }
        return track;
    };
    HomeRandomShowcaseTrending chart;
    chart.tracks = {chartTrack(1, true, false), chartTrack(2, false, false), chartTrack(3, false, true)};
    std::optional<HomeRandomShowcaseItem> shown = HomeRandomShowcaseItem(chart);
    QStringList searches;
    DesktopShowcasePageModel page(desktopShowcasePageDepsOf(*graph_),
                                  pageHooks([&](const QString&) { return shown; },
                                            [&](const QString& query) { searches.append(query); }),
                                  QStringLiteral("trending:deezer"));
    ASSERT_EQ(page.chartRows().rowCount(), 3);
    EXPECT_EQ(page.rowsState(), ListBodyState::list);
    for (int row = 0; row < 3; ++row) {
        page.searchRow(row);
    }
    // Only the unmatched row that is no longer being matched.
    EXPECT_EQ(searches, QStringList{QStringLiteral("Hit 2 Band")});

    // The third track gets matched: its row changes in place.
    QSignalSpy resets(&page.chartRows(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&page.chartRows(), &QAbstractItemModel::rowsRemoved);
    chart.tracks[2] = chartTrack(3, true, false);
    shown = HomeRandomShowcaseItem(chart);
    page.refreshItem();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(page.chartRows().rows().at(2).hasSong);
}

} // namespace
} // namespace tarlo
