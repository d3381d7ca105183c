// The library's Downloaded page in the real root view over a library
// synced from supysonic, with one song kept on the device: its row's time
// and the ways from its menu to the song's album and artist.

#include "synced_shell_fixture.h"

#include "routing/app_routes.h"

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class DownloadedPageServerTest : public SyncedShell {
protected:
    void SetUp() override
    {
        SyncedShell::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        songId_ = text(QStringLiteral("SELECT id FROM songs WHERE title = 'Neon Road'"));
        albumId_ = text(QStringLiteral("SELECT album_id FROM songs WHERE id = ?"), {songId_});
        artistId_ = text(QStringLiteral("SELECT artist_id FROM songs WHERE id = ?"), {songId_});
        ASSERT_FALSE(songId_.isEmpty() || albumId_.isEmpty() || artistId_.isEmpty());
        sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES (?, 'a.flac', 2048, 'flac', 10, 'permanent', 'complete')"),
            {songId_});
        state_->router()->go(QStringLiteral("/library?section=downloaded"));
        row_ = (QStringLiteral("downloaded-") + songId_).toUtf8();
        ASSERT_TRUE(waitUntil([&] { return onScreen(row_.constData()); }, 20s));
    }
    // Opens the row's menu and chooses the entry; the row's actions come
    // forward while the pointer is over it.
    void choose(const char* entry)
    {
        QTest::mouseMove(quickWindow_, centreOf(row_.constData()));
        const QByteArray more = (QStringLiteral("downloaded-song-menu-") + songId_).toUtf8();
        click(more.constData());
        click(entry);
    }

    QString songId_;
    QString albumId_;
    QString artistId_;
    QByteArray row_;
};

TEST_F(DownloadedPageServerTest, ARowShowsTheSongsDuration)
{
    QQuickItem* time = findShownItem(find(row_.constData()), QStringLiteral("trackRowTime"));
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->isVisible());
    EXPECT_EQ(time->property("text").toString(), QStringLiteral("0:01"));
}

TEST_F(DownloadedPageServerTest, TheMenusOpenAlbumGoesToTheSongsAlbum)
{
    choose("entityMenu-openAlbum");
    const QString album = QStringLiteral("/library/albums/") + albumId_;
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(album); })) << location().toStdString();
}

TEST_F(DownloadedPageServerTest, TheMenusOpenArtistGoesToTheSongsArtist)
{
    choose("entityMenu-openArtist");
    const QString artist = QStringLiteral("/library/artists/") + artistId_;
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(artist); })) << location().toStdString();
}

} // namespace
} // namespace tarlo::test
