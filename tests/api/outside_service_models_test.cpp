#include "api/models/deezer_models.h"
#include "api/models/listenbrainz_models.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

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
    EXPECT_EQ(track.title, "");
    EXPECT_FALSE(track.titleShort);
    EXPECT_EQ(track.duration, 215);
    EXPECT_FALSE(track.explicitLyrics);
    EXPECT_FALSE(track.bpm);
    ASSERT_TRUE(track.album);
    EXPECT_EQ(track.album->id, 7);
    EXPECT_FALSE(track.album->artist);
    EXPECT_EQ(track.artist, DeezerArtist{});

    const QString written = QString::fromStdString(dumpOrderedJsonUtf8(track.toJson()));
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
    ASSERT_EQ(playlists.size(), 1);
    const ListenBrainzPlaylist& playlist = playlists[0];
    EXPECT_EQ(playlist.identifier, "8a2d3f4e-1b2c-4d5e-8f90-123456789abc");
    EXPECT_EQ(playlist.title, "ListenBrainz playlist");
    EXPECT_EQ(playlist.isPublic, "true");
    EXPECT_EQ(playlist.sourcePatch, "weekly-jams");
    ASSERT_EQ(playlist.tracks.size(), 2);
    EXPECT_EQ(playlist.tracks[0].title, "Unknown track");
    EXPECT_EQ(playlist.tracks[0].recordingMbid, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(playlist.tracks[0].durationMs, 3500);
    EXPECT_EQ(playlist.tracks[1].durationMs, 1235);

    const auto single = parseListenBrainzPlaylists(object(R"({"playlist":{"identifier":"x-1","title":"T"}})"));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].identifier, "x-1");
    EXPECT_TRUE(parseListenBrainzPlaylists(object(R"({"playlists":{}})")).isEmpty());

    const OrderedJson trackJson = playlist.tracks[0].toJson();
    EXPECT_EQ(trackJson.size(), 8u);
    EXPECT_TRUE(trackJson["creator"].is_null());
}
