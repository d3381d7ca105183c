/*
 * Tests how a song becomes something playable: a local file, a direct stream URL, or an exception
 * that says why not. The first tests call static rules on hand-made songs and cache rows. The
 * later ones run a resolver on a database and a temporary folder, both prepared by make() from one
 * Setup; it stores the song, so it has to run before the song can be read back. They check the
 * answer and often which rows remain, since resolving can delete them. Tests that loop over cases
 * clear both tables between them, because each case stores the same song id.
 */
#include "api/subsonic_api_client.h"
#include "database/dao_test_fixture.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/player/data/library_playback_source_resolver.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrlQuery>

namespace tarlo::test {
namespace {

SongsTableData songOf(std::optional<QString> suffix, std::optional<QString> contentType, std::optional<qint64> bitRate)
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.suffix = std::move(suffix);
    song.contentType = std::move(contentType);
    song.bitRate = bitRate;
    song.sampleRate = 44100;
    return song;
}

// No cap leaves the song's bit rate alone, and no format asks for no conversion.
StreamingQuality qualityOf(std::optional<int> cap, std::optional<QString> format = std::nullopt)
{
    return StreamingQuality{QStringLiteral("wifi-test"), cap, std::move(format)};
}

SubsonicApiClient& client()
{
    // A static object that lives until the process ends, which lets make() hand out a shared
    // pointer that doesn't own it.
    static SubsonicApiClient instance(
        SubsonicAuthConfig{QStringLiteral("u"), QStringLiteral("pw"), QStringLiteral("1.16.1"), SubsonicAuthType::token},
        QStringLiteral("http://127.0.0.1:9"));
    return instance;
}

// Keeps a parameter that is absent apart from one that is present with an empty value, which
// queryItemValue alone can't do.
std::optional<QString> queryValue(const QUrl& url, const QString& key)
{
    const QUrlQuery query(url);
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    return query.queryItemValue(key);
}

TEST(PlaybackSourceRules, FormatsFollowTheSuffixThenTheContentTypeWithAliasesFolded)
{
    struct Case {
        std::optional<QString> suffix;
        std::optional<QString> contentType;
        std::optional<QString> expected;
    };
    // The suffix is trimmed and lower-cased and wins over the content type: " MP3 " beats
    // audio/flac. Without a suffix, audio/mpeg becomes mp3, but a bare "flac" as content type,
    // with no audio/ in front, gives nothing. Aliases fold to one name, such as wave to wav.
    const Case cases[] = {
        {QString(), QStringLiteral("audio/x-flac"), QStringLiteral("flac")},
        {std::nullopt, QStringLiteral("flac"), std::nullopt},
        {QStringLiteral(" MP3 "), QStringLiteral("audio/flac"), QStringLiteral("mp3")},
        {std::nullopt, QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("wave"), std::nullopt, QStringLiteral("wav")},
        {QStringLiteral("aacp"), std::nullopt, QStringLiteral("aac")},
        {QStringLiteral("  "), QStringLiteral("  "), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaybackSourceResolver::songFormat(songOf(c.suffix, c.contentType, std::nullopt)), c.expected)
            << c.suffix.value_or("-").toStdString() << " " << c.contentType.value_or("-").toStdString();
    }
}

TEST(PlaybackSourceRules, RequestedMetadataAndTheStreamParametersFollowTheQuality)
{
    struct Case {
        const char* name;
        SongsTableData song;
        StreamingQuality quality;
        ResolvedPlaybackMetadata expected;
        std::optional<QString> formatParameter;
        std::optional<QString> maxBitRateParameter;
    };
    const auto mp3 = songOf(QStringLiteral("mp3"), std::nullopt, 256);
    const auto flac = songOf(QStringLiteral("flac"), std::nullopt, 900);
    // A cap above the song's bit rate has no effect: 320 on a 256 song sends no maxBitRate, while
    // 192 is sent and becomes the expected rate. A capped flac song without a requested format has
    // no known result format. "mpeg" folds to mp3, equals the song's own format and so sends no
    // format. With an unknown bit rate the cap can't be ruled out, so 128 is both sent and
    // reported.
    const Case cases[] = {
        {"cap above the song", mp3, qualityOf(320), {QStringLiteral("mp3"), 256, 44100, false}, {}, {}},
        {"cap below the song", mp3, qualityOf(192), {QStringLiteral("mp3"), 192, 44100, true}, {}, QStringLiteral("192")},
        {"lossless capped, no format", flac, qualityOf(192), {std::nullopt, 192, 44100, true}, {}, QStringLiteral("192")},
        {"format change", flac, qualityOf(std::nullopt, QStringLiteral("OPUS")), {QStringLiteral("opus"), 900, 44100, true},
         QStringLiteral("opus"), {}},
        {"same format asked", mp3, qualityOf(std::nullopt, QStringLiteral("mpeg")), {QStringLiteral("mp3"), 256, 44100, false},
         {}, {}},
        {"unknown bit rate capped", songOf(QStringLiteral("ogg"), {}, {}), qualityOf(128),
         {QStringLiteral("ogg"), 128, 44100, true}, {}, QStringLiteral("128")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaybackSourceResolver::requestedMetadata(c.song, c.quality), c.expected);
        const QUrl url = PlaybackSourceResolver::streamUri(client(), c.quality, c.song);
        EXPECT_EQ(queryValue(url, QStringLiteral("format")), c.formatParameter);
        EXPECT_EQ(queryValue(url, QStringLiteral("maxBitRate")), c.maxBitRateParameter);
        EXPECT_EQ(queryValue(url, QStringLiteral("timeOffset")), std::nullopt);
        EXPECT_EQ(queryValue(url, QStringLiteral("id")), QStringLiteral("s1"));
    }
    // The offset counts whole seconds. Zero leaves the parameter out instead of sending 0, as the
    // next check shows.
    EXPECT_EQ(queryValue(PlaybackSourceResolver::streamUri(client(), qualityOf(192), mp3, 7), QStringLiteral("timeOffset")),
              QStringLiteral("7"));
    EXPECT_EQ(queryValue(PlaybackSourceResolver::streamUri(client(), qualityOf(192), mp3, 0), QStringLiteral("timeOffset")),
              std::nullopt);
}

TEST(PlaybackSourceRules, ACacheRowMarkedTranscodedHasNoFormatAndCountsAsTranscoded)
{
    const auto flac = songOf(QStringLiteral("flac"), std::nullopt, 900);
    CachedTracksTableData row;
    row.songId = flac.id;
    row.format = QStringLiteral("transcoded");
    row.cacheType = CacheType::rolling;
    row.downloadStatus = DownloadStatus::complete;
    // The marker "transcoded" is not a format, so none is reported; the row has no bit rate
    // either, and the song's 900 stands in.
    EXPECT_EQ(PlaybackSourceResolver::cacheEntryMetadata(flac, row),
              (ResolvedPlaybackMetadata{std::nullopt, 900, 44100, true}));
    // A matching format doesn't make it the original: the rolling row with 320 against the song's
    // 900 still counts as transcoded.
    row.format = QStringLiteral("flac");
    row.bitRate = 320;
    EXPECT_EQ(PlaybackSourceResolver::cacheEntryMetadata(flac, row),
              (ResolvedPlaybackMetadata{QStringLiteral("flac"), 320, 44100, true}));
    // The cache type alone changes here, and it turns the transcoded flag off, although the bit
    // rate still differs from the song's.
    row.cacheType = CacheType::permanent;
    EXPECT_EQ(PlaybackSourceResolver::cacheEntryMetadata(flac, row),
              (ResolvedPlaybackMetadata{QStringLiteral("flac"), 320, 44100, false}));
}

// ------------------------------------------------------------ on a database

class PlaybackSourceResolverTest : public DaoTest {
protected:
    enum class Row { none, rolling, permanent };
    // Where a permanent file lies: the application's folder; the custom
    // folder not there at all, an empty mount point, or holding its
    // manifest; an earlier custom folder without or with its manifest.
    enum class Folder { application, customGone, customEmpty, customWithManifest, earlierEmpty, earlierWithManifest };

    // One scenario, with defaults for a signed-in client that may stream a 900 flac song with
    // nothing cached. The cases set members by designated initialisers, which C++ accepts only in
    // declaration order, so moving a member can break them.
    struct Setup {
        QString suffix = QStringLiteral("flac");
        qint64 bitRate = 900;
        bool serverDeleted = false;
        Row row = Row::none;
        QString rowFormat = QStringLiteral("flac");
        std::optional<qint64> rowBitRate;
        // Looked at only when there is a row. A true value needs a directory that exists, because
        // opening a file for writing doesn't create its parents; customGone and earlierEmpty
        // therefore go with false.
        bool fileExists = true;
        Folder folder = Folder::application;
        StreamingQuality quality = qualityOf(std::nullopt);
        bool cachedPlaybackFirst = false;
        bool onCellular = false;
        bool canStream = true;
        bool signedIn = true;
        bool transcodeOffset = true;
    };

    std::unique_ptr<LibraryPlaybackSourceResolver> make(const Setup& s)
    {
        exec(QStringLiteral("INSERT INTO songs (id, title, suffix, bit_rate, sample_rate, server_deleted_at) "
                            "VALUES ('s1', 'Song', ?, ?, 44100, ?)"),
             {s.suffix, s.bitRate, s.serverDeleted ? SqlValue(qint64(5)) : SqlValue()});
        // Cases in one test share dir_, so folders of an earlier case go first. A leftover
        // manifest in mount would turn an empty mount point into a folder that counts as present.
        for (const char* folder : {"app", "mount", "old"}) {
            QDir(dir_.filePath(QLatin1String(folder))).removeRecursively();
        }
        QDir().mkpath(dir_.filePath(QStringLiteral("app")));
        const auto withManifest = [&](const QString& folder) {
            QDir().mkpath(folder);
            QFile manifest(QDir(folder).filePath(QLatin1String(kManifestFileName)));
            EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
        };
        switch (s.folder) {
        case Folder::application:
            path_ = dir_.filePath(QStringLiteral("app/s1.audio"));
            break;
        case Folder::customGone:
            path_ = dir_.filePath(QStringLiteral("mount/s1.audio"));
            break;
        case Folder::customEmpty:
            QDir().mkpath(dir_.filePath(QStringLiteral("mount")));
            path_ = dir_.filePath(QStringLiteral("mount/s1.audio"));
            break;
        case Folder::customWithManifest:
            withManifest(dir_.filePath(QStringLiteral("mount")));
            path_ = dir_.filePath(QStringLiteral("mount/s1.audio"));
            break;
        case Folder::earlierEmpty:
            QDir().mkpath(dir_.filePath(QStringLiteral("old")));
            path_ = dir_.filePath(QStringLiteral("old/Artist/s1.audio"));
            break;
        // The manifest lies in old, one level above the file's directory, and old isn't among the
        // configured roots, so finding it takes a walk up the path. Artist exists too, which
        // leaves the file itself as the missing part.
        case Folder::earlierWithManifest:
            withManifest(dir_.filePath(QStringLiteral("old")));
            QDir().mkpath(dir_.filePath(QStringLiteral("old/Artist")));
            path_ = dir_.filePath(QStringLiteral("old/Artist/s1.audio"));
            break;
        }
        if (s.row != Row::none) {
            if (s.fileExists) {
                QFile file(path_);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("audio");
            }
            auto change = CachedTracksTableCompanion::insert(
                QStringLiteral("s1"), path_, 5, s.rowFormat, QDateTime::currentDateTimeUtc(),
                s.row == Row::rolling ? CacheType::rolling : CacheType::permanent, DownloadStatus::complete);
            if (s.rowBitRate) {
                change.bitRate = s.rowBitRate;
            }
            runTask(CacheDao(*db_).upsertCachedTrack(change));
        }
        // The resolver gets a plain pointer to this manager, so the fixture owns it. The next call
        // to make() destroys it, and a resolver from an earlier call must not be used after that.
        rolling_ = std::make_unique<RollingCacheManager>(*db_);
        std::shared_ptr<SubsonicApiClient> signedIn;
        if (s.signedIn) {
            // The deleter does nothing, because the object is static. Without a session the
            // pointer stays null, and the client callback returns null.
            signedIn = std::shared_ptr<SubsonicApiClient>(&client(), [](SubsonicApiClient*) {});
        }
        LibraryPlaybackSourceResolver::Collaborators c;
        c.database = db_.get();
        c.rollingCache = rolling_.get();
        // The callbacks copy their values, so they don't depend on the Setup, which may be a
        // temporary as in make({}).
        c.client = [signedIn] { return signedIn; };
        c.streamingQuality = [q = s.quality] { return q; };
        c.cachedPlaybackFirst = [v = s.cachedPlaybackFirst] { return v; };
        c.onCellular = [v = s.onCellular] { return v; };
        c.canStream = [v = s.canStream] { return v; };
        c.serverSupportsTranscodeOffset = [v = s.transcodeOffset] { return v; };
        const QString cacheRoot = dir_.filePath(QStringLiteral("cache"));
        QDir().mkpath(cacheRoot);
        QFile::setPermissions(cacheRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.cacheRoot = cacheRoot;
        // app and mount are the configured roots in each scenario; old is not among them, which
        // makes it an earlier custom folder. The lambda uses the fixture, so the resolver must not
        // outlive it.
        c.permanentDownloadRoots = [this] {
            return PermanentDownloadRoots{dir_.filePath(QStringLiteral("app")), dir_.filePath(QStringLiteral("mount"))};
        };
        return std::make_unique<LibraryPlaybackSourceResolver>(std::move(c));
    }

    // value() throws if the song isn't stored, so this needs make() first. Read it before
    // resolving too, which can delete the song.
    SongsTableData storedSong() { return runTask(LibraryDao(*db_).getSongById(QStringLiteral("s1"))).value(); }
    bool rowKept() { return runTask(CacheDao(*db_).getCachedTrack(QStringLiteral("s1"))).has_value(); }

    QString path_;
    std::unique_ptr<RollingCacheManager> rolling_;
};

TEST_F(PlaybackSourceResolverTest, TheCacheRowOrAStreamIsChosenByQualityAndNetwork)
{
    struct Case {
        const char* name;
        Setup setup;
        PlaybackResolveOptions options;
        PlaybackSourceKind kind;
        // False also where the scenario stores no row at all, as in the offset cases.
        bool rowKept;
        std::optional<QString> timeOffset;
        std::optional<QString> format;
    };
    const auto opus128 = qualityOf(128, QStringLiteral("opus"));
    const auto toMp3 = qualityOf(std::nullopt, QStringLiteral("mp3"));
    const Micros fiveSeconds(5'000'000);
    // A rolling copy of another quality yields to a stream, unless cached playback comes first,
    // the network is cellular or streaming isn't possible. For a missing permanent file the row
    // goes only if the folder is known to be there: the application's folder, or a custom one with
    // its manifest. An empty mount point could belong to a disk that isn't mounted, so the row
    // stays.
    const Case cases[] = {
        {"permanent whatever the quality", {.row = Row::permanent, .quality = opus128}, {}, PlaybackSourceKind::file, true},
        {"rolling of the same quality", {.row = Row::rolling}, {}, PlaybackSourceKind::file, true},
        {"rolling of another quality while streaming", {.row = Row::rolling, .quality = opus128}, {},
         PlaybackSourceKind::directStream, true, {}, QStringLiteral("opus")},
        {"rolling of another quality, cached first",
         {.row = Row::rolling, .quality = opus128, .cachedPlaybackFirst = true}, {}, PlaybackSourceKind::file, true},
        {"rolling of another quality, cellular", {.row = Row::rolling, .quality = opus128, .onCellular = true}, {},
         PlaybackSourceKind::file, true},
        {"rolling of another quality, cannot stream", {.row = Row::rolling, .quality = opus128, .canStream = false}, {},
         PlaybackSourceKind::file, true},
        {"vanished rolling file", {.row = Row::rolling, .fileExists = false}, {}, PlaybackSourceKind::directStream, false},
        {"vanished permanent file", {.row = Row::permanent, .fileExists = false}, {}, PlaybackSourceKind::directStream,
         false},
        {"permanent file on an unmounted folder: kept, streamed",
         {.row = Row::permanent, .fileExists = false, .folder = Folder::customGone}, {}, PlaybackSourceKind::directStream,
         true},
        {"custom folder that is an empty mount point: kept",
         {.row = Row::permanent, .fileExists = false, .folder = Folder::customEmpty}, {},
         PlaybackSourceKind::directStream, true},
        {"custom folder with its manifest: the vanished file's row goes",
         {.row = Row::permanent, .fileExists = false, .folder = Folder::customWithManifest}, {},
         PlaybackSourceKind::directStream, false},
        {"a file present in the custom folder plays from it", {.row = Row::permanent, .folder = Folder::customEmpty},
         {}, PlaybackSourceKind::file, true},
        {"earlier custom folder that is an empty mount point: kept",
         {.row = Row::permanent, .fileExists = false, .folder = Folder::earlierEmpty}, {},
         PlaybackSourceKind::directStream, true},
        {"earlier custom folder with its manifest: the vanished file's row goes",
         {.row = Row::permanent, .fileExists = false, .folder = Folder::earlierWithManifest}, {},
         PlaybackSourceKind::directStream, false},
        {"bridge skips a usable rolling copy", {.row = Row::rolling},
         {.fastSeekBridge = true, .transcodeOffset = fiveSeconds}, PlaybackSourceKind::directStream, true,
         QStringLiteral("5"), QStringLiteral("opus")},
        {"a permanent download wins over the bridge", {.row = Row::permanent},
         {.fastSeekBridge = true, .transcodeOffset = fiveSeconds}, PlaybackSourceKind::file, true},
        {"no bridge without server support", {.transcodeOffset = false},
         {.fastSeekBridge = true, .transcodeOffset = fiveSeconds}, PlaybackSourceKind::directStream, false},
        {"offset 1.9 s on a transcode", {.quality = toMp3}, {.transcodeOffset = Micros(1'900'000)},
         PlaybackSourceKind::directStream, false, QStringLiteral("1"), QStringLiteral("mp3")},
        {"offset 0.5 s gives no offset stream", {.quality = toMp3}, {.transcodeOffset = Micros(500'000)},
         PlaybackSourceKind::directStream, false, {}, QStringLiteral("mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        exec(QStringLiteral("DELETE FROM songs"));
        auto resolver = make(c.setup);
        const ResolvedPlaybackSource source = runTask(resolver->resolve(storedSong(), c.options));
        EXPECT_EQ(source.kind, c.kind);
        EXPECT_EQ(rowKept(), c.rowKept);
        if (c.kind == PlaybackSourceKind::file) {
            EXPECT_EQ(source.uri, QUrl::fromLocalFile(path_));
            EXPECT_EQ(source.cachedFilePath, path_);
            // A local file reports no offset even when one was asked for: the permanent download
            // in the bridge case gets a request for 5 s and answers 0.
            EXPECT_EQ(source.positionOffset, Micros(0));
            continue;
        }
        EXPECT_EQ(queryValue(source.uri, QStringLiteral("timeOffset")), c.timeOffset);
        EXPECT_EQ(queryValue(source.uri, QStringLiteral("format")), c.format);
        // A stream also names a sidecar file below the cache root. ASSERT leaves the whole test,
        // so a missing value here ends the remaining cases as well.
        ASSERT_TRUE(source.sidecarCacheFilePath.has_value());
        EXPECT_TRUE(source.sidecarCacheFilePath->startsWith(dir_.filePath(QStringLiteral("cache"))));
        if (c.timeOffset) {
            // An offset stream holds only the rest of the song, so the sidecar gets its own URL
            // without the offset, for the full song.
            ASSERT_TRUE(source.sidecarUri.has_value());
            EXPECT_EQ(queryValue(*source.sidecarUri, QStringLiteral("timeOffset")), std::nullopt);
            // The reported offset is what the URL asked for, not what the caller wanted: 1.9 s
            // becomes timeOffset 1 and 1,000,000 microseconds. 0.5 s rounds down to 0 and takes
            // the other branch, with no offset.
            EXPECT_EQ(source.positionOffset, Micros(c.timeOffset->toLongLong() * 1'000'000));
        } else {
            EXPECT_EQ(source.sidecarUri, std::nullopt);
            EXPECT_EQ(source.positionOffset, Micros(0));
        }
        // Asking for a bridge isn't enough: it needs an offset in the URL, which the case without
        // server support doesn't get.
        const bool bridge = c.options.fastSeekBridge && c.timeOffset;
        EXPECT_EQ(source.bridgeFormat, bridge ? std::optional<QString>(QStringLiteral("opus")) : std::nullopt);
        EXPECT_EQ(source.bridgeBitRate, bridge ? std::optional<int>(256) : std::nullopt);
        if (bridge) {
            EXPECT_EQ(queryValue(source.uri, QStringLiteral("maxBitRate")), QStringLiteral("256"));
            // The bridge is streamed as opus at 256, yet the metadata stays that of the requested
            // quality, here the song's own flac.
            EXPECT_EQ(source.metadata.format, QStringLiteral("flac"));
        }
    }
}

TEST_F(PlaybackSourceResolverTest, UnplayableSongsFailWithTheirReason)
{
    struct Case {
        const char* name;
        Setup setup;
        PlaybackResolveOptions options;
        QString message;
        bool temporary;
        bool songKept;
    };
    // A song deleted on the server isn't saved by a rolling copy; without its permanent file the
    // song and its cache row are removed. With an empty mount point the file may come back, so
    // both rows stay and the error is temporary.
    const Case cases[] = {
        {"server-deleted, file gone", {.serverDeleted = true, .row = Row::permanent, .fileExists = false}, {},
         QStringLiteral("Downloaded file is no longer available."), false, false},
        {"server-deleted, only a rolling copy", {.serverDeleted = true, .row = Row::rolling}, {},
         QStringLiteral("Downloaded file is no longer available."), false, false},
        {"server-deleted on an unmounted folder",
         {.serverDeleted = true, .row = Row::permanent, .fileExists = false, .folder = Folder::customEmpty}, {},
         QStringLiteral("Download folder is not available."), true, true},
        {"streaming not allowed", {}, {.allowStreaming = false},
         QStringLiteral("No cached playback source available while offline."), true, true},
        {"no session", {.signedIn = false}, {}, QStringLiteral("No authenticated Subsonic session available."), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        exec(QStringLiteral("DELETE FROM songs"));
        auto resolver = make(c.setup);
        try {
            runTask(resolver->resolve(storedSong(), c.options));
            ADD_FAILURE() << "resolved";
        } catch (const PlaybackSourceUnavailableException& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(dynamic_cast<const PlaybackSourceTemporarilyUnavailableException*>(&error) != nullptr,
                      c.temporary);
        }
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM songs")), c.songKept ? 1 : 0);
        EXPECT_EQ(rowKept(), c.songKept && c.setup.row != Row::none);
    }
}

TEST_F(PlaybackSourceResolverTest, ArtworkNeedsACoverIdAndASession)
{
    auto resolver = make({});
    SongsTableData song = storedSong();
    EXPECT_EQ(resolver->artworkUri(song), std::nullopt);
    song.coverArt = QStringLiteral("  ");
    EXPECT_EQ(resolver->artworkUri(song), std::nullopt);
    // Surrounding spaces are trimmed before the id goes into the URL, whereas the id of spaces
    // alone counted as none.
    song.coverArt = QStringLiteral(" al-1 ");
    const auto uri = resolver->artworkUri(song);
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(queryValue(*uri, QStringLiteral("id")), QStringLiteral("al-1"));
    EXPECT_EQ(queryValue(*uri, QStringLiteral("size")), QStringLiteral("512"));
}

// The engine asks the resolver before it seeks or previews a transcoded
// stream at an offset: the answer is the signed-in server's.
TEST_F(PlaybackSourceResolverTest, OffsetSupportIsWhatTheServerAdvertised)
{
    for (const bool advertised : {false, true}) {
        // Each resolver stores its song afresh.
        runTask(db_->execute(QStringLiteral("DELETE FROM cached_tracks")));
        runTask(db_->execute(QStringLiteral("DELETE FROM songs")));
        Setup setup;
        // Set both ways, since true is the default and a resolver that always answered true would
        // pass otherwise.
        setup.transcodeOffset = advertised;
        const std::unique_ptr<PlaybackSourceResolver> resolver = make(setup);
        EXPECT_EQ(resolver->supportsTranscodeOffset(), advertised);
    }
}

} // namespace
} // namespace tarlo::test
