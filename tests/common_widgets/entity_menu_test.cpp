/*
 * Checks which entries the song, album and artist menus offer, in what order and in what state,
 * and how ratings and album likes reach the database. The menu tests fill a plain input value,
 * pass it to the entry builder and compare the complete label list, then look up single entries by
 * label to read their flags. The song tests share one baseline song, which each case alters on its
 * own copy. The database test runs setSongRating and setAlbumLikeFromMenu against the fixture's
 * db_ and reads the resulting rows back with SQL, so its steps depend on the order they run in.
 */
#include "features/library/data/entity_actions.h"
#include "common_widgets/entity_menu_model.h"
#include "utils/catalog_source.h"

#include "database/dao_test_fixture.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Flattens entries to labels in menu order, so one list comparison catches a missing, extra or
// misplaced entry.
QStringList labelsOf(const std::vector<EntityMenuEntry>& entries)
{
    QStringList labels;
    for (const EntityMenuEntry& e : entries) {
        // The genres entry is recognised by kind and given a fixed marker, so its position is
        // checked whatever its own label holds.
        labels << (e.kind == EntityMenuEntry::Kind::genres ? QStringLiteral("[genres]") : e.label);
    }
    return labels;
}

// Returns the first entry with exactly this label, or null if there is none. The pointer refers to
// an element of the vector passed in, so it is valid only while that vector lives and is not
// reallocated.
const EntityMenuEntry* entryLabelled(const std::vector<EntityMenuEntry>& entries, const QString& label)
{
    for (const EntityMenuEntry& e : entries) {
        if (e.label == label) {
            return &e;
        }
    }
    return nullptr;
}

// Baseline for the song cases: both ids and one genre are set, so the genre, artist and album
// entries can all appear. Everything else keeps its default, which the tables show as "Like" and
// "Download".
SongMenuInput librarySong()
{
    SongMenuInput song;
    song.id = QStringLiteral("s1");
    song.albumId = QStringLiteral("al1");
    song.artistId = QStringLiteral("ar1");
    song.genres = QStringList{QStringLiteral("Rock")};
    return song;
}

// Covers a song outside an album page. Rating appears only in the sheet here, and a queued
// download removes the Download entry from the sheet.
TEST(SongMenuEntries, EntriesByFormAndSongState)
{
    struct Case {
        const char* name;
        // Applied to a fresh baseline song just before the entries are built; an empty lambda
        // keeps the baseline.
        std::function<void(SongMenuInput&)> change;
        EntityMenuForm form;
        // The complete expected menu, in order, not just the entries the case is about.
        QStringList labels;
    };
    const std::vector<Case> cases = {
        {"a plain library song, sheet", [](SongMenuInput&) {}, EntityMenuForm::sheet,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Open Album",
          "Add to Playlist", "Download"}},
        {"the popup has no rating", [](SongMenuInput&) {}, EntityMenuForm::popup,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Open Artist", "Open Album", "Add to Playlist",
          "Download"}},
        {"no artist id, empty album id",
         [](SongMenuInput& s) {
             // Two ways of having no target: an unset optional for the artist and an empty string
             // for the album. Both must drop their "Open" entry.
             s.artistId.reset();
             s.albumId = QString();
         },
         EntityMenuForm::sheet,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Add to Playlist", "Download"}},
        {"queued: no download entry in the sheet",
         [](SongMenuInput& s) { s.download = {SongDownloadStatus::queued, 0}; }, EntityMenuForm::sheet,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Open Album",
          "Add to Playlist"}},
        {"downloaded", [](SongMenuInput& s) { s.download = {SongDownloadStatus::downloaded, 0}; },
         EntityMenuForm::popup,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Open Artist", "Open Album", "Add to Playlist",
          "Delete Download"}},
        {"external: never genre chips",
         [](SongMenuInput& s) {
             // The id stays "s1" and the genre list still holds "Rock", so it is this flag alone
             // that removes the genre entry.
             s.isExternal = true;
             s.starredLoaded = true;
         },
         EntityMenuForm::popup,
         {"Play Now", "Add to Queue", "Play Next", "Liked", "Open Artist", "Open Album", "Add to Playlist",
          "Download"}},
        {"liked from the row while the cell loads", [](SongMenuInput& s) { s.rowStarred = true; },
         EntityMenuForm::popup,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Liked", "Open Artist", "Open Album",
          "Add to Playlist", "Download"}},
        {"the loaded value wins over the row",
         [](SongMenuInput& s) {
             // The two sources disagree on purpose. An unset starredLoaded falls back to
             // rowStarred, as in the case above, but a loaded false is a real answer, so the label
             // is "Like".
             s.rowStarred = true;
             s.starredLoaded = false;
         },
         EntityMenuForm::popup,
         {"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Open Artist", "Open Album", "Add to Playlist",
          "Download"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since every case fails on the same line.
        SCOPED_TRACE(c.name);
        SongMenuInput song = librarySong();
        c.change(song);
        EXPECT_EQ(labelsOf(songMenuEntries(song, c.form)), c.labels);
    }
}

// The baseline song still has a genre and an album id, so the absence of those two entries comes
// from albumPage. Unlike elsewhere, both forms carry Rating, and a queued song keeps Download in
// the sheet.
TEST(SongMenuEntries, AnAlbumPageTrackRatesInThePopupAndOffersNoGenresOrAlbum)
{
    struct Case {
        const char* name;
        std::function<void(SongMenuInput&)> change;
        EntityMenuForm form;
        QStringList labels;
    };
    const std::vector<Case> cases = {
        {"popup", [](SongMenuInput&) {}, EntityMenuForm::popup,
         {"Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Add to Playlist", "Download"}},
        {"sheet", [](SongMenuInput&) {}, EntityMenuForm::sheet,
         {"Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Add to Playlist", "Download"}},
        {"no artist id", [](SongMenuInput& s) { s.artistId.reset(); }, EntityMenuForm::popup,
         {"Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Add to Playlist", "Download"}},
        {"downloaded", [](SongMenuInput& s) { s.download = {SongDownloadStatus::downloaded, 0}; },
         EntityMenuForm::popup,
         {"Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Add to Playlist",
          "Delete Download"}},
        {"queued: the sheet still offers Download",
         [](SongMenuInput& s) { s.download = {SongDownloadStatus::queued, 0}; }, EntityMenuForm::sheet,
         {"Play Now", "Add to Queue", "Play Next", "Like", "Rating", "Open Artist", "Add to Playlist", "Download"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongMenuInput song = librarySong();
        // Set before the case's change runs, so every row of the table starts from an album page
        // track.
        song.albumPage = true;
        c.change(song);
        EXPECT_EQ(labelsOf(songMenuEntries(song, c.form)), c.labels);
    }

    SongMenuInput song = librarySong();
    song.albumPage = true;
    const auto popup = songMenuEntries(song, EntityMenuForm::popup);
    const EntityMenuEntry* rating = entryLabelled(popup, QStringLiteral("Rating"));
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->kind, EntityMenuEntry::Kind::action) << "a choice of its own in the popup";
    EXPECT_EQ(rating->action, int(SongContextAction::rate));
    EXPECT_FALSE(entryLabelled(popup, QStringLiteral("Download"))->dividerBefore) << "no divider before Download";

    // Only the id changes and isExternal is left alone, so the dimmed Like and disabled Download
    // follow from the "ext-" prefix.
    song.id = QStringLiteral("ext-4");
    const auto remote = songMenuEntries(song, EntityMenuForm::popup);
    EXPECT_TRUE(entryLabelled(remote, QStringLiteral("Like"))->dimmed);
    EXPECT_TRUE(entryLabelled(remote, QStringLiteral("Like"))->enabled) << "chosen, to explain itself";
    EXPECT_FALSE(entryLabelled(remote, QStringLiteral("Download"))->enabled) << "a remote song is not downloaded";
}

// Separates two flags: dimmed is how an entry looks, enabled is whether it can be chosen. A dimmed
// entry may still be enabled.
TEST(SongMenuEntries, UnavailableSongsDimTheirLikeRatingAndDownload)
{
    SongMenuInput song = librarySong();
    // Having a deletion time is what makes the song unavailable here; the baseline leaves it
    // unset.
    song.serverDeletedAt = QDateTime::fromSecsSinceEpoch(1);
    const auto sheet = songMenuEntries(song, EntityMenuForm::sheet);
    for (const char* label : {"Like", "Rating", "Download"}) {
        const EntityMenuEntry* entry = entryLabelled(sheet, QString::fromLatin1(label));
        ASSERT_NE(entry, nullptr) << label;
        EXPECT_TRUE(entry->dimmed) << label;
        EXPECT_TRUE(entry->enabled) << label << " stays tappable, to explain itself";
    }
    const auto popup = songMenuEntries(song, EntityMenuForm::popup);
    // The forms differ: the sheet keeps Download enabled but dimmed, while the popup disables it.
    // Like is dimmed in both.
    EXPECT_FALSE(entryLabelled(popup, QStringLiteral("Download"))->enabled);
    EXPECT_TRUE(entryLabelled(popup, QStringLiteral("Like"))->dimmed);

    song.serverDeletedAt.reset();
    song.download = {SongDownloadStatus::downloaded, 0};
    song.id = QStringLiteral("ext-9");
    const EntityMenuEntry* remove = entryLabelled(songMenuEntries(song, EntityMenuForm::popup),
                                                  QStringLiteral("Delete Download"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->enabled && remove->destructive && remove->dividerBefore);
}

TEST(AlbumAndArtistMenuEntries, EnabledStatesAndDownloadChoice)
{
    using S = SongDownloadStatus;
    // A default input stands for an album whose data has not arrived: the entries that need its
    // songs are listed but disabled, while Download Album is already enabled.
    AlbumMenuInput loading;
    auto entries = albumMenuEntries(loading);
    EXPECT_EQ(labelsOf(entries), (QStringList{"Open Album", "Play Album", "Add to Queue", "Add to Playlist", "Like",
                                              "Download Album"}));
    for (const char* label : {"Play Album", "Add to Queue", "Add to Playlist"}) {
        EXPECT_FALSE(entryLabelled(entries, QString::fromLatin1(label))->enabled) << label;
    }
    EXPECT_TRUE(entryLabelled(entries, QStringLiteral("Download Album"))->enabled);

    // Both songs are downloaded, so the last entry turns into Delete Download.
    AlbumMenuInput album{true, true, 2, {{S::downloaded, 0}, {S::downloaded, 0}}};
    entries = albumMenuEntries(album);
    EXPECT_EQ(labelsOf(entries), (QStringList{"Open Album", "Play Album", "Add to Queue", "Add to Playlist", "Liked",
                                              "Delete Download"}));
    // A cached song does not count as downloaded. With one downloaded and one cached, the album is
    // incomplete and the entry offers the download again.
    album.songDownloads[1] = {S::cached, 0};
    EXPECT_EQ(labelsOf(albumMenuEntries(album)).last(), QStringLiteral("Download Album"))
        << "one missing song flips it back";

    EXPECT_EQ(labelsOf(artistMenuEntries(false, EntityMenuForm::sheet)),
              (QStringList{"Open Artist", "Play", "Shuffle", "Add to Queue", "Like"}));
    // The last artist entry is the like entry; only the popup sets it off with a divider.
    EXPECT_FALSE(artistMenuEntries(true, EntityMenuForm::sheet).back().dividerBefore);
    EXPECT_TRUE(artistMenuEntries(true, EntityMenuForm::popup).back().dividerBefore);
}

// Covers the rating step and id check without a database: choosing the current rating gives 0, an
// unrated song takes the chosen value, and 7 is capped at 5.
TEST(EntityActions, RatingsStepsAndRemoteIds)
{
    EXPECT_EQ(nextSongRating(3, 3), 0) << "the current star clears";
    EXPECT_EQ(nextSongRating(std::nullopt, 4), 4);
    EXPECT_EQ(nextSongRating(2, 7), 5);
    // The prefix is matched without regard to case, as "REMOTE-2" shows.
    for (const char* id : {"ext-1", "REMOTE-2", "pl-deezer-3"}) {
        EXPECT_TRUE(isExternalCatalogId(QString::fromLatin1(id))) << id;
    }
    // "ext-" counts only at the start of the id, so finding it further in does not make an id
    // external.
    EXPECT_FALSE(isExternalCatalogId(QStringLiteral("al-ext-1")));
}

// Gives these tests their own suite name on top of the shared database fixture.
class EntityActionsDatabaseTest : public test::DaoTest {};

TEST_F(EntityActionsDatabaseTest, RatingsAndAlbumLikesAreWrittenWithTheirQueueRows)
{
    addSong(QStringLiteral("s1"), QStringLiteral("al1"));
    // The write applies the same cap as the menu step: 7 is stored as 5. The query below relies on
    // the write being finished when runTask returns.
    runTask(setSongRating(*db_, QStringLiteral("s1"), 7));
    EXPECT_EQ(count(QStringLiteral("SELECT user_rating FROM songs WHERE id = 's1'")), 5);
    runTask(setSongRating(*db_, QStringLiteral("s1"), 0));
    // Counts rows whose rating is NULL, so a stored 0 would fail the check just as a missing row
    // would.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 's1' AND user_rating IS NULL")), 1)
        << "0 clears the rating";

    // The last argument is the state the menu currently shows, not the one wanted: false means
    // "Like" was shown, so the call stars the album.
    runTask(setAlbumLikeFromMenu(*db_, QStringLiteral("al1"), false));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'al1' AND starred IS NOT NULL")), 1);
    // The like must also leave exactly one queue row for this album, next to the change in the
    // albums table.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_type = 'album' AND "
                                   "item_id = 'al1'")),
              1);

    // An outside album is liked the same way: kept until a remap gives it a
    // server id. "Liked" shown unlikes.
    addSong(QStringLiteral("x1"), QStringLiteral("ext-al"));
    runTask(setAlbumLikeFromMenu(*db_, QStringLiteral("ext-al"), false));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'ext-al' AND starred IS NOT NULL")), 1);
    runTask(setAlbumLikeFromMenu(*db_, QStringLiteral("ext-al"), true));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'ext-al' AND starred IS NULL")), 1);
    // The album was starred and then unstarred, yet one row is expected: the later action replaces
    // the queued one. If both were kept, the list would hold two actions and the comparison would
    // fail.
    EXPECT_EQ(texts(QStringLiteral("SELECT action FROM star_sync_queue WHERE item_type = 'album' AND "
                                   "item_id = 'ext-al'")),
              QStringList{"unstar"});
}

} // namespace
} // namespace tarlo
