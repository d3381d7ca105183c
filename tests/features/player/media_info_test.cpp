/*
 * Checks how buildMediaInfo turns a library song, the server's JSON object and the current queue
 * item into the titles, quality texts and rows of the track details. The song gives the stored
 * format, the server object adds details such as bit depth and path, and the extras of a queue
 * item with the song's id describe what is really playing. Small builders supply these inputs, and
 * two readers pull labels and values out of the finished rows. The rest covers the rules for
 * leaving things out: wrong kind of user, lossy format, remote song, zero or unusable numbers.
 */
#include "features/player/presentation/media_info.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The numbers are picked for their displayed form: 3725 seconds show as 62:05, 3 * 1024 * 1024
// bytes as 3.0 MB, 96000 as 96 kHz and a bit rate of 1411 as 1.4 Mb/s.
SongsTableData flacSong()
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Song");
    song.artistName = QStringLiteral("Artist");
    song.albumName = QStringLiteral("Album");
    song.suffix = QStringLiteral("flac");
    song.bitRate = 1411;
    song.sampleRate = 96000;
    song.size = 3 * 1024 * 1024;
    song.duration = 3725;
    return song;
}

QJsonObject serverSong()
{
    return QJsonDocument::fromJson(R"({"bitDepth": 24, "channelCount": 2, "path": "A/B/01.flac",
                                       "bpm": 120, "comment": "  live  "})")
        .object();
}

// The id matters: extras count only if it equals the id of the song, which is s1 in flacSong().
PlaybackQueueItem itemWith(QString id, std::initializer_list<std::pair<const char*, QVariant>> extras)
{
    PlaybackQueueItem item;
    item.id = std::move(id);
    for (const auto& [key, value] : extras) {
        item.extras.set(QString::fromLatin1(key), value);
    }
    return item;
}

// Keeps the order of the rows, so comparing the whole list also proves the order and that no
// further row is there.
QStringList labels(const QList<MediaInfoRow>& rows)
{
    QStringList out;
    for (const auto& r : rows) {
        out << r.label;
    }
    return out;
}

// A missing row gives an empty string, the same as a row with an empty value. Absence is therefore
// checked through labels().
QString valueOf(const QList<MediaInfoRow>& rows, const QString& label)
{
    for (const auto& r : rows) {
        if (r.label == label) {
            return r.value;
        }
    }
    return {};
}

TEST(MediaInfoTest, ADownloadedMp3OfAFlacDiffersFromTheOriginal)
{
    const MediaInfo info = buildMediaInfo({.albumYear = 2001,
                                           .serverSong = serverSong(),
                                           .downloaded = true,
                                           .queueItem = itemWith("s1", {{"resolvedFormat", "mp3"}, {"resolvedBitRate", 320}}),
                                           .song = flacSong()});
    EXPECT_EQ(info.origin, MediaInfoOrigin::downloaded);
    EXPECT_EQ(info.sourceTitle, QStringLiteral("Downloaded copy"));
    EXPECT_EQ(info.fileTitle, QStringLiteral("Server file"));
    EXPECT_EQ(info.fileSubtitle, QStringLiteral("The original, not what you hear"));
    // Taken from the resolved extras of the queue item, while the stored quality below comes from
    // the song and the server object, whose bit depth of 24 appears there.
    EXPECT_EQ(info.playingQuality, (QStringList{"MP3", "320 Kb/s"}));
    EXPECT_EQ(info.storedQuality, QStringLiteral("FLAC \u2022 24-bit \u2022 96 kHz \u2022 1.4 Mb/s"));
    EXPECT_EQ(info.subtitle, QStringLiteral("Artist \u00B7 Album \u00B7 2001"));
}

TEST(MediaInfoTest, OriginsAndTheirGroups)
{
    // Nothing but the id is changed, so the ext- id is enough to make a song remote. A later test
    // takes the other way and sets isExternal on a plain id.
    SongsTableData remote = flacSong();
    remote.id = QStringLiteral("ext-1");
    // The remote case is marked as downloaded as well and still expects the remote origin, so
    // being remote goes first.
    const struct {
        const char* name;
        MediaInfoInputs in;
        MediaInfoOrigin origin;
        const char* source;
        const char* file;
        const char* fileSubtitle;
    } cases[] = {
        {"server", {.song = flacSong()}, MediaInfoOrigin::server, "Server stream", "Server file", "As stored on your server"},
        {"transcoded",
         {.queueItem = itemWith("s1", {{"transcodingApplied", true}}), .song = flacSong()},
         MediaInfoOrigin::server, "Server stream, transcoded", "Server file", "The original, not what you hear"},
        {"download same format",
         {.downloaded = true, .queueItem = itemWith("s1", {{"resolvedFormat", "flac"}, {"resolvedBitRate", 1411}}),
          .song = flacSong()},
         MediaInfoOrigin::downloaded, "Downloaded copy", "Downloaded file", "Stored on this device"},
        {"remote", {.serverSong = serverSong(), .downloaded = true, .isAdmin = true, .song = remote},
         MediaInfoOrigin::remote, "Remote track", "Remote file", "From the remote catalogue"},
        {"extras of another item ignored",
         {.queueItem = itemWith("other", {{"transcodingApplied", true}}), .song = flacSong()},
         MediaInfoOrigin::server, "Server stream", "Server file", "As stored on your server"},
    };
    for (const auto& c : cases) {
        const MediaInfo info = buildMediaInfo(c.in);
        EXPECT_EQ(info.origin, c.origin) << c.name;
        EXPECT_EQ(info.sourceTitle, QString::fromUtf8(c.source)) << c.name;
        EXPECT_EQ(info.fileTitle, QString::fromUtf8(c.file)) << c.name;
        EXPECT_EQ(info.fileSubtitle, QString::fromUtf8(c.fileSubtitle)) << c.name;
    }
}

TEST(MediaInfoTest, ServerDetailsShowOnlyWhereTheyBelong)
{
    // Administrator: the path, stacked; bit depth of a lossless file; BPM and the trimmed comment.
    MediaInfo info = buildMediaInfo({.serverSong = serverSong(), .isAdmin = true, .song = flacSong()});
    EXPECT_EQ(labels(info.fileRows),
              (QStringList{"Format", "Bitrate", "Sample rate", "Bit depth", "Channels", "Size", "Duration"}));
    // 3725 = 62 * 60 + 5: minutes run past 60 and no hours are split off.
    EXPECT_EQ(valueOf(info.fileRows, "Duration"), QStringLiteral("62:05"));
    EXPECT_EQ(valueOf(info.fileRows, "Size"), QStringLiteral("3.0 MB"));
    ASSERT_EQ(info.serverRows.size(), 1);
    EXPECT_TRUE(info.serverRows[0].stacked);
    EXPECT_EQ(valueOf(info.libraryRows, "BPM"), QStringLiteral("120"));
    EXPECT_EQ(valueOf(info.libraryRows, "Comment"), QStringLiteral("live"));
    // A plain user never sees the path.
    info = buildMediaInfo({.serverSong = serverSong(), .isAdmin = false, .song = flacSong()});
    EXPECT_TRUE(info.serverRows.isEmpty());
    // MP3 is no lossless container: no bit depth.
    SongsTableData mp3 = flacSong();
    // The server object still claims 24 bits, so it is the suffix that removes the row.
    mp3.suffix = QStringLiteral("mp3");
    EXPECT_FALSE(labels(buildMediaInfo({.serverSong = serverSong(), .song = mp3}).fileRows).contains("Bit depth"));
    // A remote song ignores a cached server object entirely.
    SongsTableData remote = flacSong();
    remote.isExternal = true;
    info = buildMediaInfo({.serverSong = serverSong(), .isAdmin = true, .song = remote});
    EXPECT_TRUE(info.serverRows.isEmpty());
    EXPECT_FALSE(labels(info.fileRows).contains("Channels"));
    EXPECT_FALSE(labels(info.libraryRows).contains("BPM"));
}

TEST(MediaInfoTest, ServerNumbersOutOfRangeOrOddCountAsAbsent)
{
    const QJsonObject odd = QJsonDocument::fromJson(R"({"bitDepth": 1e300, "channelCount": "2", "bpm": -4,
                                                      "comment": "", "path": 17})")
                                .object();
    // 1e300 fits no integer and a negative number makes no sense here, so both count as absent.
    // Digits in a string are accepted, a number is turned into text where text is wanted, and an
    // empty string is the same as none.
    EXPECT_EQ(serverSongWhole(odd, "bitDepth"), std::nullopt);
    EXPECT_EQ(serverSongWhole(odd, "channelCount"), 2);
    EXPECT_EQ(serverSongWhole(odd, "bpm"), std::nullopt);
    EXPECT_EQ(serverSongText(odd, "comment"), std::nullopt);
    EXPECT_EQ(serverSongText(odd, "path"), QStringLiteral("17"));
    EXPECT_EQ(serverSongWhole(odd, "missing"), std::nullopt);
}

TEST(MediaInfoTest, LibraryAndTrackRows)
{
    SongsTableData song = flacSong();
    // Zero stands for unknown or unplayed here: neither value gets a row, as the complete label
    // lists below show.
    song.playCount = 0;
    song.track = 0;
    song.userRating = 3;
    song.replayGainTrackGain = -7.234;
    song.replayGainAlbumGain = 0.5;
    song.recordingMbid = QStringLiteral(" rec ");
    song.genres = QStringList{"Rock", "Jazz"};
    song.discNumber = 2;
    const MediaInfo info = buildMediaInfo({.song = song});
    EXPECT_EQ(labels(info.libraryRows), (QStringList{"Rating", "ReplayGain", "MusicBrainz recording ID"}));
    // Track Info keeps the plain hyphen-minus of a negative gain.
    EXPECT_EQ(valueOf(info.libraryRows, "ReplayGain"), QStringLiteral("Track -7.23 dB \u2022 Album +0.50 dB"));
    EXPECT_EQ(valueOf(info.libraryRows, "MusicBrainz recording ID"), QStringLiteral("rec"));
    EXPECT_EQ(labels(info.trackRows), (QStringList{"Genres", "Disc"}));
    EXPECT_EQ(valueOf(info.trackRows, "Genres"), QStringLiteral("Rock, Jazz"));
    EXPECT_EQ(mediaInfoOriginText(MediaInfoOrigin::downloaded), QStringLiteral("MediaInfoOrigin.downloaded"));
}

} // namespace
} // namespace tarlo
