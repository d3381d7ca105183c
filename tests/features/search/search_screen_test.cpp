// The search screen's decisions over a real database file.

#include "database/dao_test_fixture.h"
#include "features/search/quiet_search_screen_hooks.h"

#include "features/library/presentation/library_radio_page.h"
#include "features/search/data/search_pipeline.h"
#include "features/search/presentation/search_screen.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "common/state_cell.h"

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class SearchScreenModelTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        model_ = std::make_unique<SearchScreenModel>(*db_);
        ASSERT_TRUE(waitUntil([&] { return model_->recentSearches().has_value(); }));
    }
    void TearDown() override
    {
        model_.reset();
        DaoTest::TearDown();
    }

    static PlaylistsTableData playlist(const char* id, const char* name)
    {
        PlaylistsTableData p;
        p.id = QLatin1String(id);
        p.name = QLatin1String(name);
        return p;
    }

    std::unique_ptr<SearchScreenModel> model_;
};

TEST_F(SearchScreenModelTest, SubmittingRecordsTheTrimmedQueryOnce)
{
    runTask(model_->submit(QStringLiteral(" abc ")));
    runTask(model_->submit(QStringLiteral("   ")));
    EXPECT_EQ(texts(QStringLiteral("SELECT query FROM recent_searches ORDER BY searched_at")), QStringList{"abc"});
    ASSERT_TRUE(waitUntil([&] { return model_->recentSearches()->size() == 1; }));
    EXPECT_EQ(model_->recentSearches()->first().query, QStringLiteral("abc"));
}

TEST_F(SearchScreenModelTest, ClearEmptiesTheRecentSearchesAndKeepsThePlayHistory)
{
    addSong(QStringLiteral("s1"));
    exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('s1', '2026-01-01T00:00:00Z')"));
    runTask(model_->submit(QStringLiteral("one")));
    runTask(model_->submit(QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return model_->recentSearches()->size() == 2; }));
    runTask(model_->clearRecentSearches());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM recent_searches")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM play_history")), 1);
    EXPECT_TRUE(waitUntil([&] { return model_->recentSearches()->isEmpty(); }));
}

TEST_F(SearchScreenModelTest, ChipsFollowTheMatchesAndTheFilter)
{
    model_->setPlaylists({playlist("1", "Road Trip"), playlist("2", "Chill"), playlist("3", "Road")});
    model_->setQuery(QStringLiteral("  "));
    EXPECT_FALSE(model_->hasQuery());
    EXPECT_TRUE(model_->collectionMatches().playlists.isEmpty());
    model_->setQuery(QStringLiteral("road"));
    ASSERT_EQ(model_->collectionMatches().playlists.size(), 2);
    EXPECT_EQ(model_->collectionMatches().playlists[0].id, QStringLiteral("3")) << "exact before prefix";
    EXPECT_TRUE(model_->showsPlaylistsChip());
    EXPECT_FALSE(model_->showsRadioChip());
    model_->setQuery(QStringLiteral("zzz"));
    EXPECT_FALSE(model_->showsPlaylistsChip());
    model_->chooseFilter(SearchResultType::playlists);
    EXPECT_TRUE(model_->showsPlaylistsChip()) << "the chosen chip stays";
    EXPECT_EQ(model_->noResultsTitle(), QStringLiteral("No results for \"zzz\""));

    InternetRadioStation local{QStringLiteral("l"), QStringLiteral("Jazz Local"), QStringLiteral("http://a/x"), {}};
    InternetRadioStation server{QStringLiteral("s"), QStringLiteral("Jazz Server"), QStringLiteral("http://b/x"), {}};
    model_->setRadioStations({local}, {server});
    model_->setQuery(QStringLiteral("jazz"));
    ASSERT_EQ(model_->collectionMatches().radioStations.size(), 2);
    EXPECT_EQ(model_->collectionMatches().radioStations[0].id, QStringLiteral("l")) << "local first at equal tier";
}

TEST_F(SearchScreenModelTest, FocusRequestsActOncePerValueAndNotUnderThePlayer)
{
    model_->startFocusRequests(3);
    EXPECT_FALSE(model_->takeFocusRequest(3)) << "made before the screen existed";
    EXPECT_TRUE(model_->takeFocusRequest(4));
    EXPECT_FALSE(model_->takeFocusRequest(4));
    model_->setPlayerExpanded(true);
    EXPECT_FALSE(model_->takeFocusRequest(5));
    model_->setPlayerExpanded(false);
    EXPECT_FALSE(model_->takeFocusRequest(5)) << "that value was seen";
    EXPECT_TRUE(model_->takeFocusRequest(6));
}

// The screen's station matches take the device's list, then the server's,
// each only when it has a value.
TEST_F(SearchScreenModelTest, TheDevicesStationsComeBeforeTheServersAtOneTier)
{
    // Offline: only the library answers.
    auto pipeline = std::make_unique<SearchPipeline>(SearchPipelineInputs{
        .database = db_.get(),
        .api = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .isOffline = [] { return true; },
        .showGenresPage = [] { return false; },
        .forceRemoteFailure = [] { return false; },
        .catalogAllowed = [] { return false; },
        .recordSpan = [](const QString&, const QMap<QString, qint64>&, std::chrono::microseconds) {},
        .watchInputs = [](QObject*, std::function<void()>) {},
        .options = {.delay = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<bool> { co_return true; }},
    });
    SearchPipeline* running = pipeline.get();
    const InternetRadioStation local{QStringLiteral("l"), QStringLiteral("Jazz Local"), QStringLiteral("http://a/x"), {}};
    const InternetRadioStation server{QStringLiteral("s"), QStringLiteral("Jazz Server"), QStringLiteral("http://b/x"), {}};
    std::optional<QList<InternetRadioStation>> serverStations;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    hooks.localStations = [&] { return std::optional<QList<InternetRadioStation>>({local}); };
    hooks.stations = [&] { return serverStations; };
    StateCell serverCell(QStringLiteral("radioStationsProvider"));
    hooks.watched = {&serverCell};
    SearchScreenViewModel screen(*db_, std::move(pipeline), std::move(hooks));
    const auto stationRows = [&] {
        QStringList ids;
        for (const SearchResultLine& line : screen.lines().lines()) {
            if (line.kind == SearchLineKind::radio) {
                ids.append(line.itemId);
            }
        }
        return ids;
    };
    screen.setQuery(QStringLiteral("jazz"));
    ASSERT_TRUE(waitUntil([&] { return running->emissionCount() == 1; }));
    EXPECT_EQ(stationRows(), QStringList{"l"}) << "the server's list has no value yet";
    serverStations = QList<InternetRadioStation>{server};
    emit serverCell.changed();
    EXPECT_EQ(stationRows(), (QStringList{"l", "s"}));

    // The view picks each line's look by its kind.
    QList<SearchLineKind> kinds;
    for (int row = 0; row < screen.lines().rowCount(); ++row) {
        kinds << screen.lines().data(screen.lines().index(row), SearchResultLinesModel::KindRole).value<SearchLineKind>();
    }
    EXPECT_EQ(kinds, (QList<SearchLineKind>{SearchLineKind::header, SearchLineKind::radio, SearchLineKind::radio}));
}

TEST(SearchSectionsTest, LineKindsHaveTheNamesTheScreenReads)
{
    const QStringList names = {"header", "top", "artist", "genre", "album", "song", "playlist", "radio"};
    const QMetaEnum meta = QMetaEnum::fromType<SearchLineKind>();
    ASSERT_EQ(meta.keyCount(), names.size());
    for (int i = 0; i < meta.keyCount(); ++i) {
        const auto kind = static_cast<SearchLineKind>(meta.value(i));
        EXPECT_EQ(storedName(kind), names.at(i));
        EXPECT_EQ(memberByStoredName<SearchLineKind>(names.at(i)), kind);
    }
    EXPECT_FALSE(memberByStoredName<SearchLineKind>(QStringLiteral("Artist")));
}

TEST(SearchSectionsTest, FiveRowsCollapsedAndTheToggleOnlyFromSix)
{
    struct Case {
        int items;
        bool expanded;
        SearchSectionLayout layout;
    };
    const Case cases[] = {
        {5, false, {5, std::nullopt}},
        {5, true, {5, std::nullopt}},
        {6, false, {5, QStringLiteral("Show All")}},
        {6, true, {6, QStringLiteral("Show Less")}},
        {3, true, {3, std::nullopt}},
        {0, false, {0, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchSectionLayout(c.items, c.expanded), c.layout) << c.items << " " << c.expanded;
    }
    using T = SearchResultType;
    EXPECT_EQ(toggledSearchFilter(std::nullopt, T::albums), T::albums);
    EXPECT_EQ(toggledSearchFilter(T::albums, T::albums), std::nullopt);
    EXPECT_EQ(toggledSearchFilter(T::albums, T::songs), T::songs);
    EXPECT_EQ(toggledSearchFilter(std::nullopt, std::nullopt), std::nullopt);
}

TEST(SearchSectionsTest, RadioSubtitleIsTheHostWithoutUserInfo)
{
    struct Case {
        const char* url;
        bool current;
        const char* subtitle;
    };
    const Case cases[] = {
        {"http://user:secret@radio.example:8000/live", false, "radio.example"},
        {"https://stream.example/a?token=abc", false, "stream.example"},
        {"not a url at all", false, ""},
        {"http://radio.example/x", true, "Now Playing"},
    };
    for (const Case& c : cases) {
        const InternetRadioStation station{QStringLiteral("r"), QStringLiteral("R"), QLatin1String(c.url), {}};
        // The radio rows of the search use the library's one rule.
        EXPECT_EQ(radioStationSubtitle(station, c.current).value_or(QString()), QLatin1String(c.subtitle)) << c.url;
    }
}

} // namespace
} // namespace tarlo
