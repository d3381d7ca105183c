/*
 * Checks that the readers for Deezer and ListenBrainz answers accept loose input: wrong types,
 * missing fields and several document shapes give defaults, absent values or skipped entries
 * instead of errors. Small JSON texts go through fromJson or parseListenBrainzPlaylists, and the
 * resulting fields are compared one by one. Some records are also written with toJson, to fix
 * which keys appear. Some cases use the ordered JSON parser instead of Qt's, because there the
 * order of keys decides the result.
 */
#include "api/models/deezer_models.h"
#include "api/models/listenbrainz_models.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

// Text that does not parse gives an empty object, so a typo in a test's JSON shows up as missing
// fields and not as a parse error.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(DeezerModels, LenientReadsAndRoundTrip)
{
    const DeezerTrack track = DeezerTrack::fromJson(object(R"({"id":"42","title":"  ","title_short":"  ",
        "duration":215.9,"explicit_lyrics":1,"bpm":"120","album":{"id":7.8,"title":"LP","artist":"x"}})"));
    EXPECT_EQ(track.id, 42);
    // A blank title becomes the empty string because the field is required, while the blank short
    // title, being optional, becomes absent.
    EXPECT_EQ(track.title, "");
    EXPECT_FALSE(track.titleShort);
    // Fractions are cut, not rounded: 215.9 gives 215, and the album id 7.8 gives 7.
    EXPECT_EQ(track.duration, 215);
    EXPECT_FALSE(track.explicitLyrics);
    // Text is accepted as a number for the id but not here, and the 1 above does not pass for a
    // true flag.
    EXPECT_FALSE(track.bpm);
    ASSERT_TRUE(track.album);
    EXPECT_EQ(track.album->id, 7);
    EXPECT_FALSE(track.album->artist);
    EXPECT_EQ(track.artist, DeezerArtist{});

    const QString written = QString::fromStdString(dumpOrderedJsonUtf8(track.toJson()));
    // Absent optional fields are left out, while required ones are written even when empty, such
    // as the artist with id 0.
    EXPECT_EQ(written, R"({"id":42,"title":"","duration":215,"artist":{"id":0,"name":""},"album":{"id":7,"title":"LP"}})");
    const DeezerTrack back =
        DeezerTrack::fromJson(QJsonDocument::fromJson(written.toUtf8()).object());
    EXPECT_EQ(back, track);

    DeezerTrack noAlbum;
    EXPECT_FALSE(QString::fromStdString(dumpOrderedJsonUtf8(noAlbum.toJson())).contains("album"));
}

TEST(ListenBrainzModels, PlaylistsFromTheirSeveralShapes)
{
    const auto playlists = parseListenBrainzPlaylists(object(R"({"playlists":[
        {"playlist":{"identifier":"https://listenbrainz.org/playlist/8a2d3f4e-1b2c-4d5e-8f90-123456789abc",
         "extension":{"https://musicbrainz.org/doc/jspf#playlist":{"public":true,
           "additional_metadata":{"algorithm_metadata":{"source_patch":"weekly-jams"}}}},
         "track":[{"identifier":["https://musicbrainz.org/recording/11111111-2222-3333-4444-555555555555"],
                   "extension":{"https://musicbrainz.org/doc/jspf#track":{"additional_metadata":{"duration":3.5}}}},
                  7, {"title":"Named","duration":1234.6}]}},
        {"playlist":{"title":"No id"}}, "junk"]})"));
    // The playlist without an identifier and the bare string are skipped, and neither spoils the
    // good one.
    ASSERT_EQ(playlists.size(), 1);
    const ListenBrainzPlaylist& playlist = playlists[0];
    // Only the last part of the address is kept.
    EXPECT_EQ(playlist.identifier, "8a2d3f4e-1b2c-4d5e-8f90-123456789abc");
    EXPECT_EQ(playlist.title, "ListenBrainz playlist");
    // The JSON has a boolean here; the field holds it as text.
    EXPECT_EQ(playlist.isPublic, "true");
    EXPECT_EQ(playlist.sourcePatch, "weekly-jams");
    ASSERT_EQ(playlist.tracks.size(), 2);
    EXPECT_EQ(playlist.tracks[0].title, "Unknown track");
    EXPECT_EQ(playlist.tracks[0].recordingMbid, "11111111-2222-3333-4444-555555555555");
    // The 3.5 in the nested metadata is taken as seconds, while 1234.6 on the track itself is
    // milliseconds, rounded to 1235.
    EXPECT_EQ(playlist.tracks[0].durationMs, 3500);
    EXPECT_EQ(playlist.tracks[1].durationMs, 1235);

    const auto single = parseListenBrainzPlaylists(object(R"({"playlist":{"identifier":"x-1","title":"T"}})"));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].identifier, "x-1");
    EXPECT_TRUE(parseListenBrainzPlaylists(object(R"({"playlists":{}})")).isEmpty());

    const OrderedJson trackJson = playlist.tracks[0].toJson();
    // Unlike the Deezer records, a track writes all its keys, with null for those that have no
    // value.
    EXPECT_EQ(trackJson.size(), 8u);
    EXPECT_TRUE(trackJson["creator"].is_null());
}

TEST(ListenBrainzModels, SinglePlaylistObjectsAndDocumentOrderMerges)
{
    struct Case {
        const char* name;
        const char* response;
        QStringList identifiers;
    };
    // Besides the shapes, the cases cover the names an id may have: identifier, id, playlist_mbid
    // and mbid. The entry with only a title is dropped from its list without disturbing the order
    // of the others.
    const Case cases[] = {
        {"one object under playlists", R"({"playlists":{"playlist":{"identifier":"x-2"}}})", {"x-2"}},
        {"a list under playlists", R"({"playlists":{"playlist":[{"identifier":"a"},{"title":"none"},{"id":"b"}]}})",
         {"a", "b"}},
        {"one object at the top", R"({"playlist":{"playlist_mbid":"x-3"}})", {"x-3"}},
        {"wrapped JSPF objects", R"({"playlists":[{"playlist":{"identifier":"x-4"}},{"playlist":{"mbid":"x-5"}}]})",
         {"x-4", "x-5"}},
        {"nothing usable", R"({"playlists":"x"})", {}},
    };
    for (const Case& c : cases) {
        QStringList identifiers;
        for (const ListenBrainzPlaylist& playlist : parseListenBrainzPlaylists(parseOrderedJsonUtf8(c.response))) {
            identifiers << playlist.identifier;
        }
        EXPECT_EQ(identifiers, c.identifiers) << c.name;
    }

    // Nested metadata maps merge in the order the document gives: the later key wins.
    struct Order {
        const char* metadata;
        QString creator;
    };
    // The same two names in both orders. A reader that sorted its keys would give the same creator
    // twice, as artist_name sorts before zeta.
    const Order orders[] = {
        {R"({"zeta":{"artist_name":"Nested"},"artist_name":"Top"})", "Top"},
        {R"({"artist_name":"Top","zeta":{"artist_name":"Nested"}})", "Nested"},
    };
    for (const Order& o : orders) {
        const std::string track =
            std::string(R"({"extension":{"https://musicbrainz.org/doc/jspf#track":{"additional_metadata":)") +
            o.metadata + "}}}";
        EXPECT_EQ(ListenBrainzPlaylistTrack::fromJson(parseOrderedJsonUtf8(track)).creator, o.creator) << o.metadata;
    }

    // Huge or negative durations fall back instead of wrapping around.
    const auto duration = [](const char* track) {
        return ListenBrainzPlaylistTrack::fromJson(parseOrderedJsonUtf8(track)).durationMs;
    };
    EXPECT_EQ(duration(R"({"duration":1e300})"), std::nullopt);
    // This is the largest unsigned 64-bit number, which does not fit a signed one; wrapped around
    // it would read as -1.
    EXPECT_EQ(duration(R"({"duration":18446744073709551615})"), std::nullopt);
    // A small negative number fits, so it comes back unchanged.
    EXPECT_EQ(duration(R"({"duration":-5})"), -5);
    // The range check also holds for a duration found in nested metadata, here under an extension
    // key that is not the usual one.
    EXPECT_EQ(duration(R"({"extension":{"x":{"additional_metadata":{"duration":1e300}}}})"), std::nullopt);
}
