// The library's playlists page without its window: the lines it shows for
// each mix of playlists and recommendations, the filter, and the model over
// the playlist cells of a real database.

#include "database/dao_test_fixture.h"
#include "features/playlists/playlist_test_wires.h"

#include "common/completer.h"
#include "features/playlists/presentation/playlists_page_model.h"

#include <QCoreApplication>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;
using Kind = PlaylistsPageEntry::Kind;

PlaylistsTableData row(const QString& id, bool local, std::optional<qint64> count = std::nullopt,
                       std::optional<QString> owner = std::nullopt)
{
    PlaylistsTableData playlist;
    playlist.id = id;
    playlist.name = QStringLiteral("P ") + id;
    playlist.isLocal = local;
    playlist.songCount = count;
    playlist.owner = owner;
    playlist.coverArt = QStringLiteral("cover-") + id;
    return playlist;
}

PlaylistLibraryItem own(PlaylistsTableData playlist, PlaylistLibrarySection section = PlaylistLibrarySection::yours)
{
    return PlaylistLibraryItem{.section = section, .playlist = std::move(playlist)};
}

PlaylistLibraryItem weekly(std::optional<QString> patch, int matched, int total, bool complete)
{
    ListenBrainzDiscoverPlaylist discover;
    discover.playlist.identifier = QStringLiteral("mbid-1");
    discover.playlist.title = QStringLiteral("Own Title");
    discover.playlist.sourcePatch = patch;
    for (int i = 0; i < total; ++i) {
        ListenBrainzResolvedRecommendation recommendation;
        if (i < matched) {
            recommendation.status = ListenBrainzRecommendationMatchStatus::matched;
            recommendation.song = Song{};
        }
        discover.recommendations.append(recommendation);
    }
    discover.matchingComplete = complete;
    return PlaylistLibraryItem{.section = PlaylistLibrarySection::madeForYou, .listenBrainzPlaylist = discover};
}

PlaylistLibraryItem trending(std::optional<int> matched, int total, bool matching = false)
{
    PlaylistLibraryItem item{.section = PlaylistLibrarySection::madeForYou, .isTrending = true};
    if (matched) {
        QList<ResolvedArtistTopTrack> tracks;
        for (int i = 0; i < total; ++i) {
            ResolvedArtistTopTrack track;
            track.matching = matching && i == total - 1;
            if (i < *matched) {
                Song song;
                song.coverArt = QStringLiteral("t%1").arg(i);
                track.song = song;
            }
            tracks.append(track);
        }
        item.trendingTracks = tracks;
    }
    return item;
}

// kind:title:subtitle of every line, for compact expectations.
QStringList lines(const QList<PlaylistsPageEntry>& entries)
{
    static const char* const kinds[] = {"header", "playlist", "listenBrainz", "trending", "error"};
    QStringList out;
    for (const PlaylistsPageEntry& entry : entries) {
        out << QStringLiteral("%1:%2:%3").arg(QLatin1String(kinds[int(entry.kind)]), entry.title, entry.subtitle);
    }
    return out;
}

TEST(PlaylistsPageLines, SectionTitlesSubtitlesAndTheClosingError)
{
    struct Case {
        const char* name;
        QList<PlaylistLibraryItem> items;
        bool listFailed;
        QStringList expected;
    };
    const Case cases[] = {
        {"own playlists only: no titles",
         {own(row("a", true)), own(row("b", false, 1))},
         false,
         {"playlist:P a:On This Device \u00B7 No songs", "playlist:P b:1 song"}},
        {"a weekly playlist brings both titles",
         {own(row("a", false)), weekly(QStringLiteral("weekly-jams"), 3, 50, false)},
         false,
         {"header:Your Playlists:", "playlist:P a:", "header:Made for You:",
          "listenBrainz:Weekly Jams:3 tracks available, matching \u2022 ListenBrainz"}},
        {"others and a finished match",
         {weekly(QStringLiteral("weekly-exploration"), 1, 2, true), own(row("c", false, 12), PlaylistLibrarySection::other)},
         false,
         {"header:Made for You:", "listenBrainz:Weekly Exploration:1 of 2 available \u2022 ListenBrainz",
          "header:Other Playlists:", "playlist:P c:12 songs"}},
        {"chart: loading, matching, matched",
         {trending(std::nullopt, 0), trending(3, 50, true), trending(3, 50)},
         false,
         {"trending:Trending Now:Deezer", "trending:Trending Now:3 tracks available, matching \u2022 Deezer",
          "trending:Trending Now:3 of 50 available \u2022 Deezer"}},
        {"an unreadable list closes with its error",
         {weekly(std::nullopt, 0, 1, false)},
         true,
         {"listenBrainz:Own Title:No tracks available, matching \u2022 ListenBrainz", "error:Failed to load playlists:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistsPageRowInputs inputs;
        inputs.serverPlaylistsFailed = c.listFailed;
        EXPECT_EQ(lines(playlistsPageEntries(c.items, inputs)), c.expected);
    }
}

TEST(PlaylistsPageLines, IdsEditRightsAndCovers)
{
    PlaylistsPageRowInputs inputs;
    inputs.viewer = QStringLiteral("tester");
    inputs.deviceCovers.insert(QStringLiteral("local:1"), {"a", "a", "  ", "b"});
    const QList<PlaylistsPageEntry> entries = playlistsPageEntries(
        {own(row("local:1", true)), own(row("s1", false, 0, QStringLiteral("Tester"))),
         weekly(std::nullopt, 0, 0, true), weekly(QStringLiteral("weekly-jams"), 0, 0, true), trending(2, 2),
         own(row("s2", false, 0, QStringLiteral("other")), PlaylistLibrarySection::other)},
        inputs);
    ASSERT_EQ(entries.size(), 9);
    // Device covers make a mosaic in place of the row's own cover.
    EXPECT_EQ(entries[1].mosaic, (QStringList{"a", "b"}));
    EXPECT_EQ(entries[1].coverArt, QString());
    EXPECT_EQ(entries[2].coverArt, QStringLiteral("cover-s1"));
    // An owner in other letter case may edit; another owner may not.
    EXPECT_TRUE(entries[1].editable);
    EXPECT_TRUE(entries[2].editable);
    EXPECT_FALSE(entries[8].editable);
    EXPECT_EQ(entries[8].id, QStringLiteral("s2"));
    EXPECT_EQ(entries[4].id, QStringLiteral("virtual:listenbrainz:mbid-1"));
    EXPECT_EQ(entries[5].id, QStringLiteral("virtual:listenbrainz:weekly-jams"));
    EXPECT_EQ(entries[6].id, QStringLiteral("virtual:trending:deezer"));
    EXPECT_EQ(entries[6].mosaic, (QStringList{"t0", "t1"}));
}

TEST(PlaylistsPageLines, TheFilterMatchesTitlesFolded)
{
    const QList<PlaylistLibraryItem> items = {own(row("a", false)), weekly(QStringLiteral("weekly-jams"), 0, 0, true),
                                              trending(std::nullopt, 0)};
    struct Case {
        const char* query;
        QStringList ids;
    };
    const Case cases[] = {
        {"", {"a", "virtual:listenbrainz:weekly-jams", "virtual:trending:deezer"}},
        {"  jams ", {"virtual:listenbrainz:weekly-jams"}},
        {"TRENDING", {"virtual:trending:deezer"}},
        {"p a", {"a"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QStringList ids;
        for (const PlaylistLibraryItem& item : filterPlaylistLibraryItems(items, QString::fromUtf8(c.query))) {
            ids << playlistLibraryItemId(item);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(PlaylistsPageLines, ListenBrainzArtworkAndTaps)
{
    struct Case {
        const char* name;
        std::optional<QString> patch;
        std::optional<QString> image;
        QString expectedImage;
        bool opens;
    };
    const Case cases[] = {
        {"a web picture is shown", QStringLiteral("weekly-jams"), QStringLiteral(" https://lb.test/a.png "),
         QStringLiteral("https://lb.test/a.png"), true},
        {"a relative picture leaves the mosaic", QStringLiteral("p"), QStringLiteral("/a.png"), QString(), true},
        {"another scheme leaves the mosaic", QStringLiteral("p"), QStringLiteral("file:///etc/passwd"), QString(), true},
        {"a picture with user information leaves the mosaic", QStringLiteral("p"),
         QStringLiteral("https://ann:secret@lb.test/a.png"), QString(), true},
        {"no source patch: no tap", std::nullopt, std::nullopt, QString(), false},
        {"a blank source patch: no tap", QStringLiteral("  "), std::nullopt, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistLibraryItem item = weekly(c.patch, 0, 0, true);
        item.listenBrainzPlaylist->playlist.image = c.image;
        const QList<PlaylistsPageEntry> entries = playlistsPageEntries({item}, {});
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].image, c.expectedImage);
        EXPECT_EQ(entries[0].opens, c.opens);
    }

    // The mosaic takes each matched song's cover, else the library row's.
    PlaylistLibraryItem item = weekly(QStringLiteral("weekly-jams"), 0, 0, true);
    ListenBrainzResolvedRecommendation remote;
    remote.song = Song{};
    remote.song->coverArt = QStringLiteral("remote");
    ListenBrainzResolvedRecommendation local;
    local.localSong = SongsTableData{};
    local.localSong->coverArt = QStringLiteral("local");
    item.listenBrainzPlaylist->recommendations = {remote, ListenBrainzResolvedRecommendation{}, local};
    EXPECT_EQ(playlistsPageEntries({item}, {}).at(0).mosaic, (QStringList{"remote", "local"}));
}

class PlaylistsPageModelTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        cells_ = std::make_unique<PlaylistCells>(
            test::playlistCellsOver(db_.get(), [this](LibrarySyncTarget, bool) -> QCoro::Task<LibrarySyncState> {
                ++syncs_;
                // Answered from the event loop, as a real sync is.
                const Completer<LibrarySyncState> answer;
                const LibrarySyncState state = answer_;
                const auto reply = [answer, state] { answer.complete(state); };
                QMetaObject::invokeMethod(QCoreApplication::instance(), reply, Qt::QueuedConnection);
                co_return co_await answer.wait();
            }));
    }
    void TearDown() override
    {
        model_.reset();
        cells_.reset();
        DaoTest::TearDown();
    }
    void open()
    {
        PlaylistsPageModel::Inputs in{
            .sources =
                {
                    .cells = cells_.get(),
                    .viewer = [this] { return viewer_; },
                    .listenBrainz = withRecommendations_ ? &listenBrainz_ : nullptr,
                    .trendingShown = [this] { return withRecommendations_ && trendingShown_; },
                    .trending = withRecommendations_ ? &trending_ : nullptr,
                    .watchSources = [this](QObject*,
                                           std::function<void()> changed) { sourcesChanged_ = std::move(changed); },
                },
            .open = [this](const QString& id) { opened_ << id; },
            .createPlaylist = [] {},
            .showNotice = [this](const PlaylistNotice& notice) { notices_ << notice.text; },
            .edit = [this](const PlaylistsTableData& playlist) { actions_ << QStringLiteral("edit ") + playlist.id; },
            .remove =
                [this](const PlaylistsTableData& playlist) { actions_ << QStringLiteral("delete ") + playlist.id; },
        };
        model_ = std::make_unique<PlaylistsPageModel>(std::move(in));
        tester_ = std::make_unique<QAbstractItemModelTester>(model_.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void addPlaylist(const QString& id, const QString& name, bool local, const QString& owner = QString())
    {
        SqlParams params{id, name, qint64(local ? 1 : 0)};
        params.push_back(owner.isNull() ? SqlValue(nullptr) : SqlValue(owner));
        exec(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner) VALUES (?, ?, ?, ?)"), params);
    }
    const PlaylistsPageEntry* line(const QString& key) const
    {
        for (const PlaylistsPageEntry& entry : model_->entries()) {
            if (entry.key == key) {
                return &entry;
            }
        }
        return nullptr;
    }
    QStringList keys() const
    {
        QStringList out;
        for (const PlaylistsPageEntry& entry : model_->entries()) {
            out << entry.key;
        }
        return out;
    }

    StreamCell<ListenBrainzDiscoverPlaylists> listenBrainz_{QStringLiteral("listenBrainz")};
    StreamCell<QList<ResolvedArtistTopTrack>> trending_{QStringLiteral("trending")};
    QStringList actions_;
    bool withRecommendations_ = false;
    std::optional<QString> viewer_ = QStringLiteral("tester");
    bool trendingShown_ = true;
    std::function<void()> sourcesChanged_;
    std::unique_ptr<PlaylistCells> cells_;
    std::unique_ptr<PlaylistsPageModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    LibrarySyncState answer_;
    int syncs_ = 0;
    QStringList opened_;
    QStringList notices_;
};

TEST_F(PlaylistsPageModelTest, ANewPlaylistIsInsertedInPlaceAndTheFilterNarrowsWithoutReset)
{
    addPlaylist(QStringLiteral("b"), QStringLiteral("beta"), false);
    addPlaylist(QStringLiteral("local:a"), QStringLiteral("Alpha"), true);
    open();
    ASSERT_TRUE(waitUntil([&] { return model_->entries().size() == 2; }));
    EXPECT_EQ(keys(), (QStringList{"local:a", "b"}));
    EXPECT_GE(syncs_, 1) << "showing the page refreshes the headers";

    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    addPlaylist(QStringLiteral("c"), QStringLiteral("alpha2"), false);
    ASSERT_TRUE(waitUntil([&] { return model_->entries().size() == 3; }));
    EXPECT_EQ(keys(), (QStringList{"local:a", "c", "b"}));
    EXPECT_EQ(inserted.size(), 1);

    model_->setTypeFilter(QStringLiteral("alp"));
    EXPECT_EQ(keys(), (QStringList{"local:a", "c"}));
    model_->setTypeFilter(QStringLiteral("nothing"));
    EXPECT_EQ(model_->view(), PlaylistsPageView::noResults);
    EXPECT_EQ(model_->noResultsTitle(), QStringLiteral("No results for \"nothing\""));
    EXPECT_TRUE(model_->entries().isEmpty());
    model_->setTypeFilter(QString());
    EXPECT_EQ(keys(), (QStringList{"local:a", "c", "b"}));
    EXPECT_EQ(resets.size(), 0);

    model_->openEntry(QStringLiteral("c"));
    EXPECT_EQ(opened_, QStringList{"c"});
}

TEST_F(PlaylistsPageModelTest, NoPlaylistsIsEmptyAndAFailedRefreshIsToldOnce)
{
    answer_.status = LibrarySyncStatus::failed;
    answer_.errorMessage = QStringLiteral("Server said no");
    open();
    ASSERT_TRUE(waitUntil([&] { return model_->view() == PlaylistsPageView::empty && !notices_.isEmpty(); }));
    EXPECT_EQ(notices_, QStringList{"Failed to load playlists"});
    // Failing again while failed tells nothing new; a success in between does.
    const int before = syncs_;
    model_->retry();
    ASSERT_TRUE(waitUntil([&] { return syncs_ > before && !model_->syncing(); }));
    EXPECT_EQ(notices_.size(), 1);
    answer_ = LibrarySyncState();
    model_->retry();
    ASSERT_TRUE(waitUntil([&] { return syncs_ > before + 1 && !model_->syncing(); }));
    answer_.status = LibrarySyncStatus::failed;
    answer_.errorMessage = QStringLiteral("Server said no");
    model_->retry();
    ASSERT_TRUE(waitUntil([&] { return notices_.size() == 2; }));
}

TEST_F(PlaylistsPageModelTest, RowActionsOnlyForEditableRowsAndRecommendationsFollowTheirCells)
{
    addPlaylist(QStringLiteral("mine"), QStringLiteral("Mine"), false, QStringLiteral("TESTER"));
    addPlaylist(QStringLiteral("theirs"), QStringLiteral("Theirs"), false, QStringLiteral("someone"));
    withRecommendations_ = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return line(QStringLiteral("theirs")) != nullptr; }));

    // Edit and delete are offered and reach their flows with the row.
    const QVariantList offered = model_->actionEntries(QStringLiteral("mine"));
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(offered[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Edit Playlist"));
    EXPECT_TRUE(offered[1].toMap().value(QStringLiteral("divider")).toBool()) << "a divider before the deletion";
    EXPECT_EQ(offered[2].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Delete Playlist?"));
    EXPECT_TRUE(offered[2].toMap().value(QStringLiteral("destructive")).toBool());
    model_->chooseAction(QStringLiteral("mine"), PlaylistRowAction::edit);
    model_->chooseAction(QStringLiteral("mine"), PlaylistRowAction::remove);
    // Another user's playlist and the chart have none, whatever is asked.
    EXPECT_TRUE(model_->actionEntries(QStringLiteral("theirs")).isEmpty());
    model_->chooseAction(QStringLiteral("theirs"), PlaylistRowAction::remove);
    model_->chooseAction(QStringLiteral("virtual:trending:deezer"), PlaylistRowAction::edit);
    EXPECT_EQ(actions_, (QStringList{"edit mine", "delete mine"}));

    // The chart's entry takes the matched tracks as they come.
    EXPECT_EQ(line(QStringLiteral("virtual:trending:deezer"))->subtitle, QStringLiteral("Deezer"));
    QList<ResolvedArtistTopTrack> tracks(50);
    for (int i = 0; i < 3; ++i) {
        tracks[i].song = Song{};
    }
    trending_.publish(tracks);
    EXPECT_EQ(line(QStringLiteral("virtual:trending:deezer"))->subtitle, QStringLiteral("3 of 50 available \u2022 Deezer"));

    // A weekly playlist without source patch opens nothing; one with opens it.
    ListenBrainzDiscoverPlaylist bare;
    bare.playlist.identifier = QStringLiteral("mbid-9");
    bare.playlist.title = QStringLiteral("Bare");
    ListenBrainzDiscoverPlaylist jams = bare;
    jams.playlist.sourcePatch = QStringLiteral("weekly-jams");
    listenBrainz_.publish({bare, jams});
    ASSERT_NE(line(QStringLiteral("virtual:listenbrainz:mbid-9")), nullptr);
    model_->openEntry(QStringLiteral("virtual:listenbrainz:mbid-9"));
    model_->openEntry(QStringLiteral("virtual:listenbrainz:weekly-jams"));
    EXPECT_EQ(opened_, QStringList{"virtual:listenbrainz:weekly-jams"});

    // The wide form: one grid per section, in order, under its title.
    QStringList titles;
    for (const PlaylistsGridSection& section : model_->gridSections()) {
        titles << section.title;
    }
    EXPECT_EQ(titles, (QStringList{"Your Playlists", "Made for You", "Other Playlists"}));
    EXPECT_EQ(model_->gridSections().at(1).entries.size(), 3);
}

// Another user signing in, or the chart switched off in the integration
// settings, moves the entries at once, without a change of the playlists.
TEST_F(PlaylistsPageModelTest, TheSectionsFollowTheViewerAndTheChartPermission)
{
    addPlaylist(QStringLiteral("mine"), QStringLiteral("Mine"), false, QStringLiteral("tester"));
    addPlaylist(QStringLiteral("theirs"), QStringLiteral("Theirs"), false, QStringLiteral("someone"));
    withRecommendations_ = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return line(QStringLiteral("theirs")) != nullptr; }));
    EXPECT_EQ(keys(), (QStringList{"header-0", "mine", "header-1", "virtual:trending:deezer", "header-2", "theirs"}));
    ASSERT_TRUE(sourcesChanged_);

    viewer_ = QStringLiteral("Someone");
    sourcesChanged_();
    EXPECT_EQ(keys(), (QStringList{"header-0", "theirs", "header-1", "virtual:trending:deezer", "header-2", "mine"}));
    EXPECT_TRUE(line(QStringLiteral("theirs"))->editable);

    trendingShown_ = false;
    sourcesChanged_();
    EXPECT_EQ(keys(), (QStringList{"header-0", "theirs", "header-2", "mine"}));
}

} // namespace
} // namespace tarlo
