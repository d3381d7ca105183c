// The genre page in the real root view over a library synced from
// supysonic: the Songs tab's rows and column header as a user sees them.

#include "synced_shell_fixture.h"

#include "routing/app_routes.h"

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class GenreDetailScreenServerTest : public SyncedShell {
protected:
    // The text of a part of a shown row.
    QString partOf(const QString& row, const char* part) const
    {
        QQuickItem* at = find(row.toUtf8().constData());
        QQuickItem* found = at ? findShownItem(at, QString::fromLatin1(part)) : nullptr;
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
};

TEST_F(GenreDetailScreenServerTest, SongRowsShowTitleArtistAlbumAndTimeUnderTheirColumns)
{
    const QString neon = text(QStringLiteral("SELECT id FROM songs WHERE title = 'Neon Road'"));
    ASSERT_FALSE(neon.isEmpty());
    state_->router()->go(genreLocation(QStringLiteral("synthwave")));
    click("genreSongsTab");
    const QString row = QStringLiteral("genre-song-") + neon;
    ASSERT_TRUE(waitUntil([&] { return onScreen(row.toUtf8().constData()); }, 20s));
    EXPECT_EQ(partOf(row, "trackRowTitle"), QStringLiteral("Neon Road"));
    EXPECT_EQ(partOf(row, "trackRowArtist"), QStringLiteral("Aurora & The Hounds"));
    EXPECT_EQ(partOf(row, "trackRowAlbum"), QStringLiteral("Night Drive"));
    EXPECT_EQ(partOf(row, "trackRowTime"), QStringLiteral("0:01"));
    EXPECT_TRUE(onScreen("genreSongsTrackHeader"));
    EXPECT_TRUE(onScreen("trackHeaderAlbum"));
}

} // namespace
} // namespace tarlo::test
