/*
 * Exercises SubsonicApiClient end to end against a running supysonic server, from login and
 * browsing to playlists, radio stations and media download. Tests use the fixture's client and
 * pass its coroutines to run(), which blocks until the result or the exception is there. Apart
 * from the scrobble, successful writes are checked by reading the state back with another request.
 * Tests that create playlists or stations give them time-stamped names and delete them at the end,
 * so repeated runs against one server do not collide.
 */
#include "api/server_create_recovery.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>

#include <gtest/gtest.h>

#include <qcoro/qcoronetworkreply.h>

using namespace tarlo;
using namespace tarlo::test;

namespace {

// Blocks the test until the coroutine finishes, with a limit of 30 seconds. An exception from the
// task comes out of this call, which the EXPECT_THROW checks and catch blocks below depend on.
template <typename T>
T run(QCoro::Task<T> task)
{
    return runTask(std::move(task), std::chrono::seconds(30));
}

inline void run(QCoro::Task<void> task)
{
    runTask(std::move(task), std::chrono::seconds(30));
}

class Supysonic : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp at once, so api_ stays null without a server. gtest then does
    // not run the test body, which is why the tests use api_ unchecked.
    void SetUp() override
    {
        server_ = SupysonicServer::shared();
        if (!server_) {
            GTEST_SKIP() << "supysonic is not running";
        }
        // supysonic speaks only u+p; over loopback that is acceptable.
        api_ = makeClient(server_->baseUrl(), SubsonicAuthConfig{server_->username(), server_->password(),
                                                                 QStringLiteral("1.16.1"),
                                                                 SubsonicAuthType::legacyPassword});
    }

    // Matches the exact name. A miss is a non-fatal failure that gives a default Artist, so the
    // calling test goes on with that artist's id.
    Artist artistNamed(const QString& name)
    {
        for (const Artist& artist : run(api_->getArtists())) {
            if (artist.name == name) {
                return artist;
            }
        }
        ADD_FAILURE() << "no artist " << name.toStdString();
        return {};
    }

    // Looks only at the songs of one empty search, 50 at most; a larger library could hide a title
    // from this lookup.
    Song songTitled(const QString& title)
    {
        // Binding the loop to the songs member extends the life of the whole returned temporary,
        // so the list stays valid through the loop.
        for (const Song& song : run(api_->search3(QString(), 0, 0, 50)).songs) {
            if (song.title == title) {
                return song;
            }
        }
        ADD_FAILURE() << "no song " << title.toStdString();
        return {};
    }

    SupysonicServer* server_ = nullptr;
    std::unique_ptr<SubsonicApiClient> api_;
};

} // namespace

TEST_F(Supysonic, PingReportsTheServersApiVersion)
{
    // The client is configured with 1.16.1, so 1.10.2 has to come from the server's answer.
    EXPECT_EQ(run(api_->ping()), "1.10.2");
}

TEST_F(Supysonic, TokenAuthenticationIsRefusedByThisServer)
{
    auto token = makeClient(server_->baseUrl(), SubsonicAuthConfig{server_->username(), server_->password(),
                                                                   QStringLiteral("1.16.1"), SubsonicAuthType::token});
    try {
        // The refusal has to be a SubsonicGenericException with code 10; an exception not caught
        // here leaves the test body and fails the test.
        run(token->ping());
        ADD_FAILURE() << "token authentication was accepted";
    } catch (const SubsonicGenericException& error) {
        EXPECT_EQ(error.code(), 10);
    }
    // The scheme is the accepted one and only the password is wrong, so this failure must come as
    // SubsonicAuthException instead.
    auto wrong = makeClient(server_->baseUrl(), SubsonicAuthConfig{server_->username(), QStringLiteral("nope"),
                                                                   QStringLiteral("1.16.1"),
                                                                   SubsonicAuthType::legacyPassword});
    EXPECT_THROW(run(wrong->ping()), SubsonicAuthException);
}

TEST_F(Supysonic, BrowsesArtistsAlbumsAndSongs)
{
    const QList<Artist> artists = run(api_->getArtists());
    QSet<QString> names;
    for (const Artist& artist : artists) {
        names.insert(artist.name);
    }
    // Compared as sets, so the server's order does not matter here; the index test at the end does
    // check order.
    EXPECT_EQ(names, (QSet<QString>{"Aurora & The Hounds", "Björk Ensemble", "Zed"}));

    const Artist aurora = run(api_->getArtist(artistNamed("Aurora & The Hounds").id));
    // Fatal, because the lines below index albums[0].
    ASSERT_EQ(aurora.albums.size(), 1);
    EXPECT_EQ(aurora.albums[0].name, "Night Drive");

    const Album album = run(api_->getAlbum(aurora.albums[0].id));
    ASSERT_EQ(album.songs.size(), 3);
    QStringList titles;
    for (const Song& song : album.songs) {
        titles << song.title;
        EXPECT_EQ(song.albumId, album.id);
        EXPECT_EQ(song.suffix, "flac");
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"C++ Blues", "Midnight", "Neon Road"}));

    const Album island = run(api_->getAlbum(run(api_->getArtist(artistNamed("Björk Ensemble").id)).albums[0].id));
    EXPECT_EQ(island.name, "Ísland");
    ASSERT_FALSE(island.songs.isEmpty());
    EXPECT_EQ(island.songs[0].contentType, "audio/mpeg");
}

TEST_F(Supysonic, AlbumListAndEmptySearchPageThroughTheWholeLibrary)
{
    QSet<QString> albums;
    // With three albums, offset 0 gives two and offset 2 gives one, which is short and ends the
    // loop. A server that ignored the offset would repeat the same two ids, and the set would stay
    // at 2.
    for (int offset = 0; offset < 10; offset += 2) {
        const QList<Album> page = run(api_->getAlbumList2("alphabeticalByName", 2, offset));
        for (const Album& album : page) {
            albums.insert(album.id);
        }
        if (page.size() < 2) {
            break;
        }
    }
    EXPECT_EQ(albums.size(), 3);

    QSet<QString> songs;
    int pages = 0;
    // The break skips ++pages, so pages counts full pages only: the check for at least 2 needs six
    // songs or more. The bound of 30 allows ten pages, so a library above 30 songs would not be
    // read to its end.
    for (int offset = 0; offset < 30; offset += 3, ++pages) {
        const SearchResult3 page = run(api_->search3(QString(), 0, 0, 3, offset));
        for (const Song& song : page.songs) {
            songs.insert(song.id);
        }
        if (page.songs.size() < 3) {
            break;
        }
    }
    EXPECT_EQ(songs.size(), SupysonicServer::library().size());
    EXPECT_GE(pages, 2);
}

TEST_F(Supysonic, PlusSignsReachTheServerIntact)
{
    struct Case {
        QString query;
        QString title;
    };
    // In a form-encoded query a bare + means a space, so an unescaped "C++" would arrive as "C"
    // and two spaces. The second case mixes real spaces with a plus, and both have to survive.
    const Case cases[] = {{"C++", "C++ Blues"}, {"One + One", "One + One"}};
    for (const Case& c : cases) {
        const SearchResult3 result = run(api_->search3(c.query, 5, 5, 5));
        QStringList titles;
        for (const Song& song : result.songs) {
            titles << song.title;
        }
        EXPECT_TRUE(titles.contains(c.title)) << c.query.toStdString() << " -> " << titles.join(", ").toStdString();
    }
}

TEST_F(Supysonic, StarRatingAndScrobbleAreStored)
{
    const Song song = songTitled("Midnight");
    run(api_->star(song.id, "song"));
    const StarredContent starred = run(api_->getStarred2());
    bool found = false;
    for (const Song& s : starred.songs) {
        // The id alone is not enough: the entry must also carry its starred time.
        found = found || (s.id == song.id && s.starred.has_value());
    }
    EXPECT_TRUE(found);

    run(api_->setRating(song.id, 4));
    const Album album = run(api_->getAlbum(*song.albumId));
    for (const Song& s : album.songs) {
        if (s.id == song.id) {
            EXPECT_EQ(s.userRating, 4);
        }
    }
    // Takes back the star set above, so the song does not stay starred for later tests or runs;
    // the rating of 4 remains.
    run(api_->unstar(song.id, "song"));
    for (const Song& s : run(api_->getStarred2()).songs) {
        EXPECT_NE(s.id, song.id);
    }
    EXPECT_NO_THROW(run(api_->scrobble(song.id, true, QDateTime::currentDateTimeUtc())));
    EXPECT_THROW(run(api_->star("no-such-id", "song")), SubsonicApiException);
}

TEST_F(Supysonic, PlaylistLifecycleRecoversTheIdOfAnEmptyCreateAnswer)
{
    const Song first = songTitled("Neon Road");
    const Song second = songTitled("Fjöll");
    ServerCreateRecovery<QStringList> recovery;
    int creates = 0;
    // The milliseconds keep the name unique, which matters because the new playlist is looked up
    // by name. The & and + also have to pass through the request unchanged.
    const QString name = QStringLiteral("Road & Trip + %1").arg(QDateTime::currentMSecsSinceEpoch());
    // The coroutine reaches its captures through the lambda object, so createFn and listFn must
    // outlive the tasks they return. As named locals they do, since run() blocks until the
    // recovery is done.
    auto createFn = [&]() -> QCoro::Task<std::optional<QString>> {
        ++creates;
        const QStringList songs{first.id};
        const Playlist created = co_await api_->createPlaylist(name, songs);
        // supysonic confirms without the playlist: the id is "created".
        if (created.id == QLatin1String("created") || created.id.isEmpty()) {
            // No value means the create was confirmed without a usable id, which leaves the id to
            // be found through listFn.
            co_return std::nullopt;
        }
        co_return created.id;
    };
    auto listFn = [&]() -> QCoro::Task<QList<ServerListedItem>> {
        QList<ServerListedItem> items;
        const QList<Playlist> playlists = co_await api_->getPlaylists();
        for (const Playlist& p : playlists) {
            items.append({p.id, p.name});
        }
        co_return items;
    };
    const auto created = run(recovery.run("local:pl-1", createFn, listFn, name, QStringList{first.id}));
    // One create is enough: the id must be recovered from the listing, not by sending the create
    // again, which could make a second playlist.
    EXPECT_EQ(creates, 1);
    ASSERT_FALSE(created.id.isEmpty());
    EXPECT_NE(created.id, "created");

    Playlist detail = run(api_->getPlaylist(created.id));
    EXPECT_EQ(detail.name, name);
    ASSERT_EQ(detail.entries.size(), 1);
    EXPECT_EQ(detail.entries[0].id, first.id);

    const QString renamed = name + QStringLiteral(" (2)");
    // Adds second and removes index 0 in one call: the list goes from Neon Road to Fjöll alone, so
    // the size stays 1 and only the entry's id shows the change.
    run(api_->updatePlaylist(created.id, renamed, {second.id}, {0}));
    detail = run(api_->getPlaylist(created.id));
    EXPECT_EQ(detail.name, renamed);
    ASSERT_EQ(detail.entries.size(), 1);
    EXPECT_EQ(detail.entries[0].id, second.id);

    run(api_->deletePlaylist(created.id));
    for (const Playlist& p : run(api_->getPlaylists())) {
        EXPECT_NE(p.id, created.id);
    }
    EXPECT_THROW(run(api_->getPlaylist(created.id)), SubsonicNotFoundException);
}

TEST_F(Supysonic, RadioStationsCanBeCreatedUpdatedAndDeleted)
{
    const QString name = QStringLiteral("Jazz & Blues %1").arg(QDateTime::currentMSecsSinceEpoch());
    // The call hands back no id, so the station is found by its unique name below. The stream
    // address holds ?, = and + to show that it comes back unaltered.
    run(api_->createInternetRadioStation(name, "http://radio.invalid/stream?x=1+2", "http://radio.invalid/"));
    std::optional<InternetRadioStation> station;
    for (const InternetRadioStation& s : run(api_->getInternetRadioStations())) {
        if (s.name == name) {
            station = s;
        }
    }
    ASSERT_TRUE(station);
    EXPECT_EQ(station->streamUrl, "http://radio.invalid/stream?x=1+2");

    run(api_->updateInternetRadioStation(station->id, name + " FM", "http://radio.invalid/other"));
    // Stays false if the station is no longer listed, so a lost station fails the check just as a
    // wrong name or address does.
    bool updated = false;
    for (const InternetRadioStation& s : run(api_->getInternetRadioStations())) {
        if (s.id == station->id) {
            updated = s.name == name + " FM" && s.streamUrl == "http://radio.invalid/other";
        }
    }
    EXPECT_TRUE(updated);

    run(api_->deleteInternetRadioStation(station->id));
    for (const InternetRadioStation& s : run(api_->getInternetRadioStations())) {
        EXPECT_NE(s.id, station->id);
    }
}

TEST_F(Supysonic, StreamUrlGivesTheSameBytesTwiceAndCoverArtIsServed)
{
    const Song song = songTitled("C++ Blues");
    QNetworkAccessManager network;
    // The url is taken by value and so lives in the coroutine's frame, while network is only
    // referenced and must outlive each task.
    auto fetch = [&network](QUrl url) -> QCoro::Task<QByteArray> {
        QNetworkRequest request(url);
        // Ten seconds without progress abort the transfer, well inside the 30 seconds of run(), so
        // a stall shows up as a reply error.
        request.setTransferTimeout(10000);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await reply.get();
        // EXPECT and not ASSERT: the fatal macros use a plain return, which does not compile in a
        // coroutine.
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        co_return reply->readAll();
    };
    const QUrl firstUrl = api_->streamUri(song.id);
    const QUrl secondUrl = api_->streamUri(song.id);
    const QByteArray first = run(fetch(firstUrl));
    const QByteArray second = run(fetch(secondUrl));
    EXPECT_GT(first.size(), 1000);
    EXPECT_EQ(first, second);
    // fLaC is the marker that opens a FLAC stream, so the bytes are the audio file and not an
    // error envelope.
    EXPECT_TRUE(first.startsWith("fLaC"));

    ASSERT_TRUE(song.coverArt);
    const QByteArray cover = run(fetch(api_->coverArtUrl(*song.coverArt)));
    // Accepts the opening bytes of a PNG or a JPEG; on failure the first eight bytes are printed
    // in hex.
    EXPECT_TRUE(cover.startsWith("\x89PNG") || cover.startsWith("\xFF\xD8")) << cover.left(8).toHex().toStdString();
}

TEST_F(Supysonic, IndexesListEveryArtistUnderItsLetter)
{
    const Indexes indexes = run(api_->getIndexes());
    QStringList letters;
    QStringList names;
    for (const IndexesIndex& index : indexes.indexes) {
        letters << index.name.value_or(QString());
        for (const Artist& artist : index.artists) {
            names << artist.name;
        }
    }
    // Lists keep the order, so letters and names must arrive sorted. An index without a name would
    // appear here as an empty letter.
    EXPECT_EQ(letters, (QStringList{"A", "B", "Z"}));
    EXPECT_EQ(names, (QStringList{"Aurora & The Hounds", "Björk Ensemble", "Zed"}));
    EXPECT_TRUE(indexes.lastModified);
}
