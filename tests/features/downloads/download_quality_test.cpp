/*
 * Covers the plain rules behind downloads, with rows built in memory and no database. The first
 * tests deal with quality: how a choice is labelled, how a stored preference becomes a choice and
 * when a local copy counts as the original. The others check the helpers around a transfer: error
 * texts without private details, file extensions from content types, size estimates, whether a
 * copy meets a request, and the request address. Most work through small tables in which
 * neighbouring cases differ in one input.
 */
#include "features/downloads/domain/download_quality.h"
#include "features/downloads/domain/download_service_helpers.h"

#include "api/subsonic_api_client.h"
#include "common/app_localizations.h"
#include "common/file_system_exception.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Fields left out stay nullopt, so a test names just the values its rule depends on.
SongsTableData songRow(std::optional<QString> suffix = {}, std::optional<qint64> bitRate = {},
                       std::optional<qint64> size = {}, std::optional<qint64> duration = {})
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Title");
    song.suffix = std::move(suffix);
    song.bitRate = bitRate;
    song.size = size;
    song.duration = duration;
    return song;
}

// The path matters only to the extension tests, which override the default.
CachedTracksTableData track(const QString& format, std::optional<qint64> bitRate, const QString& path = QStringLiteral("/x/a.flac"))
{
    CachedTracksTableData row;
    row.songId = QStringLiteral("s1");
    row.filePath = path;
    row.format = format;
    row.bitRate = bitRate;
    return row;
}

// A bit rate that is not a number is left out, so "fast" with aac reads "AAC". The format is
// trimmed and put in upper case, which turns " mp3 " into "MP3". The English texts must give the
// same labels as the call without any.
TEST(DownloadQualityTest, Labels)
{
    const auto& en = resolveAppLocalizations(QStringLiteral("en"));
    struct Case {
        DownloadQualityChoice choice;
        const char* label;
    };
    const Case cases[] = {
        {DownloadQualityChoice::original(), "Original Quality"},
        {{QStringLiteral("256"), QStringLiteral("opus")}, "256 kbps OPUS"},
        {{QStringLiteral("256"), std::nullopt}, "256 kbps"},
        {{QStringLiteral("fast"), QStringLiteral("aac")}, "AAC"},
        {{QStringLiteral("320"), QStringLiteral(" mp3 ")}, "320 kbps MP3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choiceLabel(c.choice), QString::fromUtf8(c.label));
        EXPECT_EQ(choiceLabel(c.choice, &en), QString::fromUtf8(c.label));
    }
}

TEST(DownloadQualityTest, PreferenceToChoice)
{
    DownloadQualityPreference preference;
    // A default preference gives no choice, which means the user has to be asked.
    EXPECT_EQ(choiceFromPreference(preference), std::nullopt);
    preference.mode = DownloadQualityMode::original;
    EXPECT_EQ(choiceFromPreference(preference), DownloadQualityChoice::original(true));
    // A stored 160 in flac is not offered: it reads as 320 mp3.
    const auto stored = DownloadQualityPreference::fromStored(QStringLiteral("transcode"), 160, QStringLiteral("FLAC"), true);
    EXPECT_EQ(choiceFromPreference(stored), (DownloadQualityChoice{QStringLiteral("320"), QStringLiteral("mp3"), true}));
}

TEST(DownloadQualityTest, FormatKeysAndOriginalCopies)
{
    // Formats are compared by a normalised key. M4A and mp4 share one, while ogg and opus stay
    // apart although Opus audio often sits in an Ogg file.
    EXPECT_TRUE(sameAudioFormat(QStringLiteral("M4A"), QStringLiteral("mp4")));
    EXPECT_FALSE(sameAudioFormat(QStringLiteral("ogg"), QStringLiteral("opus")));
    EXPECT_EQ(normalizeAudioFormat(QStringLiteral(" .FLAC")), QStringLiteral("flac"));
    EXPECT_EQ(normalizeAudioFormat(QStringLiteral("oga")), QStringLiteral("ogg"));

    struct Case {
        const char* name;
        std::optional<qint64> copyRate;
        const char* copyFormat;
        std::optional<qint64> songRate;
        std::optional<QString> suffix;
        bool original;
    };
    // A copy without a recorded rate counts as original whatever its format, here mp3 against
    // flac. With a rate, the format must match the song's suffix, and a missing suffix is enough
    // to say no. If the song has no rate the format decides alone, so m4a at 128 passes for aac.
    const Case cases[] = {
        {"no recorded rate", std::nullopt, "mp3", 900, QStringLiteral("flac"), true},
        {"same rate same format", 320, "mp3", 320, QStringLiteral("mp3"), true},
        {"lower rate", 256, "mp3", 320, QStringLiteral("mp3"), false},
        {"no suffix", 320, "mp3", 320, std::nullopt, false},
        {"song without rate", 128, "m4a", std::nullopt, QStringLiteral("aac"), true},
        {"other format", 320, "ogg", 320, QStringLiteral("opus"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOriginalQualityCopy(c.copyRate, QString::fromLatin1(c.copyFormat), c.songRate, c.suffix), c.original);
    }
    const auto song = songRow(QStringLiteral("mp3"), 320);
    // The same mp3 song gives both answers: a copy at 320 equals its rate and reads as original,
    // while one at 256 keeps its own rate and format.
    EXPECT_EQ(currentDownloadQuality(track(QStringLiteral("mp3"), 320), &song), DownloadQualityChoice::original());
    const auto lower = currentDownloadQuality(track(QStringLiteral("mp3"), 256), &song);
    EXPECT_EQ(choiceLabel(lower), QStringLiteral("256 kbps MP3"));
    // Without a song there is nothing to compare with, so the copy's recorded rate is reported.
    EXPECT_EQ(currentDownloadQuality(track(QStringLiteral("mp3"), 256), nullptr).maxBitRate, QStringLiteral("256"));
}

// Quoted text is replaced by a placeholder, but a slash or backslash drops the whole detail, even
// inside quotes. The rule does not try to tell paths from other text, so "ratio 1/2 left" is lost
// as well.
TEST(DownloadHelpersTest, ErrorTextsAreScrubbed)
{
    EXPECT_EQ(scrubDetail(QStringLiteral("cannot open 'My Song.flac'")), QStringLiteral("cannot open <text>"));
    EXPECT_EQ(scrubDetail(QStringLiteral("cannot open '/home/me/a.flac'")), QStringLiteral("(details omitted)"));
    EXPECT_EQ(scrubDetail(QStringLiteral("cannot open /home/me/a")), QStringLiteral("(details omitted)"));
    EXPECT_EQ(scrubDetail(QStringLiteral("bad C:\\Music")), QStringLiteral("(details omitted)"));
    EXPECT_EQ(scrubDetail(QStringLiteral("ratio 1/2 left")), QStringLiteral("(details omitted)"));
    EXPECT_EQ(scrubDetail(QStringLiteral("plain words")), QStringLiteral("plain words"));

    // The path is passed apart from the message and does not appear in the description. Code 28 is
    // ENOSPC on Linux and is what marks the error as a full disk.
    const FileSystemException fs(QStringLiteral("Could not write \"x.flac\""), QStringLiteral("/a/b"),
                                 OsError{28, QStringLiteral("No space left on device")});
    EXPECT_EQ(describeError(fs), QStringLiteral("FileSystemException: Could not write <text> (OS error 28: No space left on device)"));
    EXPECT_TRUE(isNoSpace(fs));
    EXPECT_FALSE(isPermissionDenied(fs));
    // The system's own message is scrubbed too, while the number stays, so code 13, EACCES on
    // Linux, can still be read from the text.
    const FileSystemException denied(QStringLiteral("x"), {}, OsError{13, QStringLiteral("/secret/path")});
    EXPECT_TRUE(isPermissionDenied(denied));
    EXPECT_TRUE(describeError(denied).endsWith(QStringLiteral("(OS error 13: (details omitted))")));

    const std::runtime_error longError(std::string(500, 'x') + " https://music.example.com/rest?u=me&p=secret");
    const QString text = describeError(std::make_exception_ptr(longError));
    EXPECT_LE(text.size(), 200);
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));

    // Missing and blank texts both give nullopt, so a caller never gets an empty description.
    EXPECT_EQ(describeHttpError(std::nullopt), std::nullopt);
    EXPECT_EQ(describeHttpError(QStringLiteral("  ")), std::nullopt);
    const auto http = describeHttpError(QStringLiteral("Connection to music.example.com refused"), QStringLiteral("music.example.com"));
    ASSERT_TRUE(http);
    EXPECT_FALSE(http->contains(QStringLiteral("music.example.com")));
    // A transport error that names the request: its credentials and host are
    // masked and the text stops at 200 characters.
    const QString named = QStringLiteral("Error transferring https://music.example.com/rest/download.view?u=me&t=tok3n&s=s4lt"
                                         "&id=1 - ") + QString(300, u'z');
    const auto cut = describeHttpError(named, QStringLiteral("music.example.com"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 200);
    EXPECT_TRUE(cut->startsWith(QStringLiteral("Error transferring")));
    for (const char* secret : {"music.example.com", "tok3n", "s4lt"}) {
        EXPECT_FALSE(cut->contains(QLatin1String(secret))) << secret;
    }
}

// Follows a download's type from the server's header to the file extension and the recorded bit
// rate.
TEST(DownloadHelpersTest, ContentTypesAndExtensions)
{
    // Parameters after the semicolon do not matter, and types ending in +json or +xml count as
    // documents, which is why an SVG image is caught.
    for (const char* type : {"text/html", "application/json; charset=utf-8", "application/xml", "application/problem+json",
                             "image/svg+xml"}) {
        EXPECT_TRUE(isNonAudioContentType(QString::fromLatin1(type))) << type;
    }
    // An empty or generic type is no proof against audio, so such a response is not rejected. The
    // same goes for a missing header, checked below.
    for (const char* type : {"audio/mpeg", "application/octet-stream", ""}) {
        EXPECT_FALSE(isNonAudioContentType(QString::fromLatin1(type))) << type;
    }
    EXPECT_FALSE(isNonAudioContentType(std::nullopt));

    struct Case {
        const char* type;
        const char* expected;
        const char* result;
    };
    // If the type fits the expected extension, that is returned with its case kept, so OPUS stays
    // OPUS. If it does not fit, the type wins: Ogg content where mp3 was expected becomes ogg. An
    // unknown type leaves the expectation alone. For audio/x-m4a the container decides, giving m4a
    // and not aac.
    const Case cases[] = {
        {"audio/ogg; codecs=opus", "OPUS", "OPUS"}, {"audio/ogg; codecs=opus", "mp3", "ogg"},
        {"audio/x-unknown", "mp3", "mp3"},         {"AUDIO/MPEG", "MP3", "MP3"},
        {"audio/x-m4a", "aac", "m4a"},             {"audio/x-flac", "flac", "flac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extensionForContentType(QString::fromLatin1(c.type), QString::fromLatin1(c.expected)),
                  QString::fromLatin1(c.result))
            << c.type;
    }

    // The row is filled step by step, and each check depends on the fields set before it.
    DownloadQueueTableData row;
    const auto song = songRow(QStringLiteral(" flac "), 900);
    // The requested format comes before the song's suffix, which is trimmed, and "bin" is the last
    // resort when neither is known.
    EXPECT_EQ(expectedExtension(&song, row), QStringLiteral("flac"));
    EXPECT_EQ(expectedExtension(nullptr, row), QStringLiteral("bin"));
    row.format = QStringLiteral("opus");
    EXPECT_EQ(expectedExtension(&song, row), QStringLiteral("opus"));
    // With no quality requested the song's own 900 is recorded, even though the format is already
    // opus.
    EXPECT_EQ(recordedBitRate(&song, row), 900);
    row.quality = QStringLiteral("192");
    EXPECT_EQ(recordedBitRate(&song, row), 192);
    row.quality = QStringLiteral("best");
    // A quality that is not a number gives no rate at all. It does not fall back to the song's
    // 900.
    EXPECT_EQ(recordedBitRate(&song, row), std::nullopt);

    // With an empty format the extension comes from the file name and keeps its case.
    EXPECT_EQ(cachedTrackExtension(track(QString(), std::nullopt, QStringLiteral("/a/b.Mp3")), nullptr), QStringLiteral("Mp3"));
    // The dot belongs to the folder, so it must not be read as an extension "b/noext".
    EXPECT_EQ(cachedTrackExtension(track(QString(), std::nullopt, QStringLiteral("/a.b/noext")), nullptr), QStringLiteral("bin"));
}

TEST(DownloadHelpersTest, EstimatesQualityChecksAndRows)
{
    // Without a requested rate the song's stored size is the estimate. With one it is seconds
    // times kbps times 125, since 1 kbps is 125 bytes per second: 200 * 128 * 125 = 3,200,000
    // bytes.
    const auto sized = songRow(QStringLiteral("flac"), 900, 30'000'000, 200);
    EXPECT_EQ(estimateDownloadBytes(&sized, std::nullopt), 30'000'000);
    EXPECT_EQ(estimateDownloadBytes(&sized, QStringLiteral("128")), 200 * 128 * 125);
    const auto unsized = songRow(QStringLiteral("mp3"), std::nullopt, std::nullopt, 100);
    // With neither size nor rate known, 320 kbps is assumed, which gives 100 * 320 * 125 =
    // 4,000,000 bytes.
    EXPECT_EQ(estimateDownloadBytes(&unsized, std::nullopt), 100 * 320 * 125);
    EXPECT_EQ(estimateDownloadBytes(nullptr, QStringLiteral("128")), 0);

    const auto song = songRow(QStringLiteral("flac"), 900);
    // With nothing requested, a flac copy without a rate is good enough for a flac song.
    EXPECT_TRUE(satisfiesRequestedQuality(track(QStringLiteral("flac"), std::nullopt), std::nullopt, std::nullopt, &song));
    // The format check uses the same equivalence as above, so m4a satisfies a request for aac.
    EXPECT_TRUE(satisfiesRequestedQuality(track(QStringLiteral("m4a"), 256), std::nullopt, QStringLiteral("aac"), &song));
    EXPECT_FALSE(satisfiesRequestedQuality(track(QStringLiteral("mp3"), 192), QStringLiteral("256"), std::nullopt, &song));
    // The requested rate is a lower limit: 320 satisfies 256, while the 192 before it does not.
    // The next check shows that a higher rate does not make up for the wrong format.
    EXPECT_TRUE(satisfiesRequestedQuality(track(QStringLiteral("mp3"), 320), QStringLiteral("256"), QStringLiteral("mp3"), &song));
    EXPECT_FALSE(satisfiesRequestedQuality(track(QStringLiteral("mp3"), 320), QStringLiteral("256"), QStringLiteral("opus"), &song));

    const auto row = newQueueRow(QStringLiteral("s1"), QStringLiteral("320"), QStringLiteral("mp3"),
                                 QDateTime::fromSecsSinceEpoch(5, Qt::UTC), QStringLiteral("al"));
    EXPECT_EQ(row.status.value(), DownloadStatus::queued);
    EXPECT_EQ(row.albumId.value(), QStringLiteral("al"));
    // The new row leaves priority unset instead of writing a value for it.
    EXPECT_TRUE(row.priority.isAbsent());

    EXPECT_TRUE(isLibrarySongId(QStringLiteral("abc")));
    // Ids are trimmed and compared without regard to case, so " EXT-2" is recognised by its
    // prefix. A blank id is not a library song either.
    for (const char* id : {"ext-1", " EXT-2", "remote-3", "  "}) {
        EXPECT_FALSE(isLibrarySongId(QString::fromLatin1(id))) << id;
    }
}

// Without format and bit rate the file is fetched unchanged through the download endpoint. A
// request for opus at 128 goes to the stream endpoint, which takes both as query values.
TEST(DownloadHelpersTest, RequestUris)
{
    SubsonicAuthConfig auth;
    auth.username = QStringLiteral("me");
    auth.password = QStringLiteral("pw");
    SubsonicApiClient client(auth, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(downloadRequestUri(client, std::nullopt, std::nullopt, QStringLiteral("s1")).path().endsWith(QStringLiteral("/rest/download.view")));
    const QUrl stream = downloadRequestUri(client, QStringLiteral("opus"), QStringLiteral("128"), QStringLiteral("s1"));
    EXPECT_TRUE(stream.path().endsWith(QStringLiteral("/rest/stream.view")));
    const QUrlQuery query(stream);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("maxBitRate")), QStringLiteral("128"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("format")), QStringLiteral("opus"));
    // "best" is not a number, so it must not be sent as maxBitRate.
    EXPECT_FALSE(QUrlQuery(downloadRequestUri(client, std::nullopt, QStringLiteral("best"), QStringLiteral("s1")))
                     .hasQueryItem(QStringLiteral("maxBitRate")));
}

} // namespace
} // namespace tarlo::test
