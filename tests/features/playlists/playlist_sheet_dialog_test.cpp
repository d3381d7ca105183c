// The edit right, the add-to-playlist sheet, the create dialog and the
// cover mosaic, over a real database file where they write.

#include "database/dao_test_fixture.h"
#include "features/playlists/playlist_test_wires.h"

#include "database/daos/app_settings_dao.h"
#include "database/daos/playlist_dao.h"
#include "features/playlists/domain/playlist_library_items.h"
#include "features/playlists/domain/playlist_ownership.h"
#include "features/playlists/presentation/add_to_playlist_sheet.h"
#include "features/cover_art/domain/cover_mosaic.h"
#include "features/playlists/presentation/create_playlist_dialog.h"

#include <algorithm>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

PlaylistsTableData row(const char* name, bool local, std::optional<QString> owner = std::nullopt,
                       std::optional<bool> readOnly = std::nullopt)
{
    PlaylistsTableData p;
    p.id = QLatin1String(name);
    p.name = QLatin1String(name);
    p.isLocal = local;
    p.owner = owner;
    p.readOnly = readOnly;
    return p;
}

TEST(PlaylistOwnershipTest, TheFirstRuleThatAppliesDecides)
{
    const std::optional<QString> me = QStringLiteral("Alice");
    const std::optional<QString> none;
    struct Case {
        PlaylistsTableData playlist;
        std::optional<QString> viewer;
        bool editable;
    };
    const Case cases[] = {
        {row("device", true, QStringLiteral("bob"), true), none, true},
        {row("readonly", false, QStringLiteral("alice"), true), me, false},
        {row("ownerless", false), none, true},
        {row("owned", false, QStringLiteral("alice")), none, false},
        {row("case", false, QStringLiteral("ALICE")), me, true},
        {row("space", false, QStringLiteral("alice")), QStringLiteral(" Alice"), false},
        {row("other", false, QStringLiteral("bob")), me, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPlaylistEditableBy(c.playlist, c.viewer), c.editable) << c.playlist.id.toStdString();
    }
    QList<PlaylistsTableData> names = {row("beta", false), row("Alpha", false), row("alpha2", false)};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return comparePlaylistsByName(a, b) < 0; });
    EXPECT_EQ(names[0].name + names[1].name + names[2].name, QStringLiteral("Alphaalpha2beta"));
}

TEST(PlaylistLibraryItemsTest, YoursThenMadeForYouThenTheRest)
{
    const auto names = [](const AsyncValue<QList<PlaylistLibraryItem>>& items) {
        QStringList out;
        for (const PlaylistLibraryItem& item : *items.value) {
            out.append(item.playlist ? item.playlist->name
                                     : item.isTrending ? QStringLiteral("*trending")
                                                       : QStringLiteral("*lb"));
        }
        return out;
    };
    PlaylistLibrarySources sources;
    sources.viewer = QStringLiteral("alice");
    PlaylistsTableData imported = row("Imported", false);
    imported.comment = QStringLiteral("Auto-imported from 'x.m3u'");
    PlaylistsTableData notImported = row("notes", false);
    notImported.comment = QStringLiteral("auto-imported from 'x.m3u'");
    sources.playlists.loading = false;
    sources.playlists.value = QList<PlaylistsTableData>{row("beta", true), row("Theirs", false, QStringLiteral("bob")),
                                                        imported, row("Alpha", false), notImported};
    sources.listenBrainz = QList<ListenBrainzDiscoverPlaylist>{ListenBrainzDiscoverPlaylist{}};
    sources.trendingShown = true;
    EXPECT_EQ(names(playlistLibraryItems(sources)),
              (QStringList{"Alpha", "beta", "notes", "*lb", "*trending", "Imported", "Theirs"}));

    // No playlists yet and nothing made for the listener: still loading.
    PlaylistLibrarySources loading;
    EXPECT_TRUE(playlistLibraryItems(loading).loading);
    EXPECT_FALSE(playlistLibraryItems(loading).value.has_value());
    // With recommendations they show at once.
    loading.listenBrainz = QList<ListenBrainzDiscoverPlaylist>{ListenBrainzDiscoverPlaylist{}, ListenBrainzDiscoverPlaylist{}};
    EXPECT_EQ(names(playlistLibraryItems(loading)), (QStringList{"*lb", "*lb"}));
    // A failed list without recommendations is the error.
    PlaylistLibrarySources failed;
    failed.playlists.loading = false;
    failed.playlists.error = std::make_exception_ptr(std::runtime_error("disk"));
    EXPECT_TRUE(playlistLibraryItems(failed).error);
}

TEST(AddToPlaylistNoticeTest, OneNoticeByTheFirstRuleThatHolds)
{
    using L = PlaylistNoticeLevel;
    struct Case {
        std::optional<PlaylistAddResult> result;
        PlaylistNotice notice;
    };
    const Case cases[] = {
        {std::nullopt, {L::error, QStringLiteral("Failed to add to playlist")}},
        {PlaylistAddResult{0, 0, 3}, {L::error, QStringLiteral("Failed to add to playlist")}},
        {PlaylistAddResult{2, 1, 2},
         {L::info, QStringLiteral("Added to \"Mix\"; 2 songs were skipped · Already in the playlist")}},
        {PlaylistAddResult{1, 0, 1}, {L::info, QStringLiteral("Added to \"Mix\"; 1 song was skipped")}},
        {PlaylistAddResult{0, 1, 0}, {L::info, QStringLiteral("Already in the playlist")}},
        {PlaylistAddResult{1, 2, 0}, {L::info, QStringLiteral("Added 1 song · 2 already in the playlist")}},
        {PlaylistAddResult{3, 0, 0}, {L::success, QStringLiteral("Added to \"Mix\"")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addToPlaylistNotice(c.result, QStringLiteral("Mix")), c.notice) << c.notice.text.toStdString();
    }
}

TEST(AddToPlaylistNoticeTest, OnlyEditablePlaylistsAreListedWithTheirCounts)
{
    PlaylistsTableData device = row("device", true);
    device.songCount = 3;
    PlaylistsTableData server = row("server", false);
    const QList<PlaylistsTableData> all = {device, server, row("theirs", false, QStringLiteral("bob")),
                                           row("locked", false, std::nullopt, true)};
    const QList<PlaylistsTableData> choices = addToPlaylistChoices(all, QStringLiteral("alice"));
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(addToPlaylistSubtitle(choices[0]), QStringLiteral("On This Device · 3 songs"));
    EXPECT_EQ(addToPlaylistSubtitle(choices[1]), QStringLiteral("No songs"));
}

TEST(PlaylistMosaicTest, CoversAndCorners)
{
    EXPECT_EQ(playlistMosaicCovers({"a", "a", " ", "b"}), (QStringList{"a", "b"}));
    EXPECT_EQ(playlistMosaicCovers({"1", "2", "3", "4", "5"}), (QStringList{"1", "2", "3", "4"}));
    EXPECT_TRUE(playlistMosaicCovers({"", "  "}).isEmpty());
    struct Case {
        bool square;
        double size;
        int radius;
    };
    const Case cases[] = {{true, 32, 0}, {true, 180, 0}, {false, 32, 4}, {false, 64, 8}, {false, 96, 12}, {false, 180, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(playlistMosaicCornerRadius(c.square, c.size), c.radius) << c.square << " " << c.size;
    }
}

class PlaylistSheetDialogTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        for (const char* id : {"A", "B", "C"}) {
            addSong(QLatin1String(id));
        }
        actions_ = std::make_unique<PlaylistActions>(test::deviceOnlyPlaylistActions(db_.get()));
    }
    void TearDown() override
    {
        actions_.reset();
        DaoTest::TearDown();
    }

    std::unique_ptr<PlaylistActions> actions_;
    QList<PlaylistNotice> notices_;
    bool mounted_ = true;
};

TEST_F(PlaylistSheetDialogTest, TheSheetAddsAndTellsOnlyAStillOpenScreen)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B"}));
    const PlaylistsTableData playlist = *runTask(PlaylistDao(*db_).getPlaylist(id));
    const AddToPlaylistInputs in{.actions = actions_.get(),
                                 .mounted = [this] { return mounted_; },
                                 .showNotice = [this](const PlaylistNotice& n) { notices_.append(n); }};
    runTask(addToPlaylist(in, playlist, {"B", "C"}));
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_[0].text, QStringLiteral("Added 1 song · 1 already in the playlist"));
    mounted_ = false;
    runTask(addToPlaylist(in, playlist, {"A"}));
    EXPECT_EQ(notices_.size(), 1);
}

TEST_F(PlaylistSheetDialogTest, TheDialogRemembersOnlyATurnedSwitchAndWritesThatColumnAlone)
{
    AppSettingsDao settings(*db_);
    runTask(settings.setSyncIntervalMinutes(42));
    std::optional<bool> written;
    auto write = [this, &written](bool value) -> QCoro::Task<void> {
        written = value;
        AppSettingsDao dao(*db_);
        co_await dao.setPlaylistCreateOnServer(value);
    };
    CreatePlaylistDialogModel dialog(true, false, write);
    EXPECT_FALSE(dialog.switchValue());
    EXPECT_TRUE(dialog.switchEnabled());
    EXPECT_EQ(dialog.subtitle(), QStringLiteral("Off keeps this playlist on this device only"));
    EXPECT_FALSE(dialog.submit(QStringLiteral("   ")).has_value());
    EXPECT_FALSE(written.has_value()) << "submitting writes nothing";
    dialog.toggle(true);
    EXPECT_TRUE(dialog.switchValue());
    EXPECT_EQ(dialog.submit(QStringLiteral("  Trip ")), (CreatePlaylistRequest{QStringLiteral("Trip"), true}));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = runTask(AppSettingsDao(*db_).getSettings());
        return row && row->playlistCreateOnServer;
    }));
    EXPECT_EQ(runTask(AppSettingsDao(*db_).getSettings())->syncIntervalMinutes, 42);

    // Offline: off and disabled, whatever was remembered, and not written.
    written.reset();
    CreatePlaylistDialogModel offline(false, false, write);
    offline.toggle(true);
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(offline.switchValue());
    EXPECT_FALSE(offline.switchEnabled());
    EXPECT_EQ(offline.subtitle(), QStringLiteral("Unavailable offline. The playlist stays on this device"));
    EXPECT_EQ(offline.submit(QStringLiteral("x")), (CreatePlaylistRequest{QStringLiteral("x"), false}));
    // Online again while open: the remembered choice.
    offline.update(true, true);
    EXPECT_TRUE(offline.switchValue());
}

TEST_F(PlaylistSheetDialogTest, CreatingFromTheDialogTellsTheOutcome)
{
    const CreatePlaylistInputs in{.actions = actions_.get(),
                                  .mounted = [this] { return mounted_; },
                                  .showNotice = [this](const PlaylistNotice& n) { notices_.append(n); }};
    const std::optional<QString> id =
        runTask(createPlaylistFromDialog(in, CreatePlaylistRequest{QStringLiteral("Trip"), false}, {"C", "A"}));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(runTask(PlaylistDao(*db_).getPlaylistSongIds(*id)), (QStringList{"C", "A"}));
    EXPECT_EQ(notices_.value(0).text, QStringLiteral("Playlist created"));
    // No server: the create fails, and says so.
    EXPECT_FALSE(runTask(createPlaylistFromDialog(in, CreatePlaylistRequest{QStringLiteral("Up"), true}, {})));
    EXPECT_EQ(notices_.value(1), (PlaylistNotice{PlaylistNoticeLevel::error, QStringLiteral("Failed to create playlist")}));
}

} // namespace
} // namespace tarlo

#include "features/playlists/presentation/playlist_edit_flow.h"
#include "features/playlists/presentation/playlist_sheet_models.h"

namespace tarlo {
namespace {

TEST_F(PlaylistSheetDialogTest, EditRenamesAChangedNameAndAFailedMoveSaysSo)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A"}));
    const PlaylistsTableData playlist = *runTask(PlaylistDao(*db_).getPlaylist(id));
    const PlaylistPageNotices notices{[this] { return mounted_; },
                                      [this](const PlaylistNotice& n) { notices_.append(n); }};
    EXPECT_FALSE(runTask(applyPlaylistEdit(actions_.get(), notices, playlist, QStringLiteral("  "), true)));
    EXPECT_TRUE(notices_.isEmpty());
    // No server: the rename lands, the move fails with its own text.
    EXPECT_TRUE(runTask(applyPlaylistEdit(actions_.get(), notices, playlist, QStringLiteral(" Road "), true)));
    EXPECT_EQ(runTask(PlaylistDao(*db_).getPlaylist(id))->name, QStringLiteral("Road"));
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_[0], (PlaylistNotice{PlaylistNoticeLevel::error, QStringLiteral("Failed to save playlist on server")}));
    EXPECT_EQ(runTask(PlaylistDao(*db_).getPlaylist(id))->isLocal, true) << "the device copy stays";

    PlaylistsTableData server = playlist;
    server.isLocal = false;
    EXPECT_EQ(deletePlaylistMessage(playlist), QStringLiteral("This will permanently delete \"Mix\" from this device. "
                                                              "It is not saved on your server."));
    EXPECT_EQ(deletePlaylistMessage(server), QStringLiteral("This will permanently delete \"Mix\"."));
    // A failed rename (no server for a server playlist) skips the move.
    notices_.clear();
    EXPECT_TRUE(runTask(applyPlaylistEdit(actions_.get(), notices, server, QStringLiteral("New"), true)));
    EXPECT_EQ(notices_, (QList<PlaylistNotice>{{PlaylistNoticeLevel::error, QStringLiteral("Failed to rename playlist")}}));
}

TEST(EditPlaylistDialogTest, TheSwitchFollowsWhereThePlaylistLivesAndWhatHeldAtOpening)
{
    struct Case {
        const char* name;
        bool local;
        bool available;
        bool shows;
        bool enabled;
        const char* subtitle;
    };
    const char* const moves = "Moves this playlist to the server so every device you sign in on has it. "
                              "This cannot be undone.";
    const char* const connect = "Connect to the server to save this playlist on it.";
    const Case cases[] = {
        {"device playlist, server reachable", true, true, true, true, moves},
        {"device playlist, offline", true, false, true, false, connect},
        {"server playlist", false, true, false, false, connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistsTableData playlist;
        playlist.id = QStringLiteral("p");
        playlist.name = QStringLiteral("Mix");
        playlist.isLocal = c.local;
        EditPlaylistDialogViewModel model(playlist, c.available);
        EXPECT_EQ(model.name(), QStringLiteral("Mix"));
        EXPECT_EQ(model.showsSaveOnServer(), c.shows);
        EXPECT_EQ(model.switchEnabled(), c.enabled);
        if (c.shows) {
            EXPECT_EQ(model.subtitle(), QString::fromUtf8(c.subtitle));
        }
        model.toggle(true);
        EXPECT_EQ(model.saveOnServer(), c.enabled) << "a disabled switch cannot be turned on";
        // Only spaces keep the dialog open and leave nothing to apply.
        EXPECT_FALSE(model.submit(QStringLiteral("   ")));
        EXPECT_FALSE(model.result().has_value());
        EXPECT_TRUE(model.submit(QStringLiteral(" Road ")));
        EXPECT_EQ(model.result(), std::optional<QString>(QStringLiteral(" Road ")));
    }
}

} // namespace
} // namespace tarlo
