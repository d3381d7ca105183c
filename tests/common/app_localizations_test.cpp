/*
 * Pins the exact English wording that AppLocalizations produces. Tables pair a call with its
 * expected text, and one parameterised test runs the rows against the shared English instance.
 * Separate tests cover texts built from richer input: import warnings grouped by code, chart rows
 * with match flags, and removal counts read from JSON. The last tests check how a language code
 * resolves to an instance and that the embedded message file equals the one in the source tree.
 */
#include <gtest/gtest.h>

#include "common/app_localizations.h"

#include <QFile>
#include <QJsonValue>

#include <functional>
#include <limits>

#include "support/paths.h"

namespace tarlo {
namespace {

// One row of the text tables. The name is only a label for failure output, so it may hold spaces
// and signs such as "songCount -1"; the suites pass no name generator, and gtest numbers the tests
// instead.
struct TextCase {
    const char* name;
    // Holds the call rather than its result, so the text is produced inside the test body and not
    // while the table is being built.
    std::function<QString(const AppLocalizations&)> call;
    // UTF-8 bytes, decoded with fromUtf8 before comparing. Several texts contain dots, dashes or
    // curly quotes outside ASCII, so the file has to stay UTF-8 encoded.
    const char* expected;
};

// gtest finds this through argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing row would be printed as a dump of the struct's raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class EnglishTextTest : public ::testing::TestWithParam<TextCase> {};

// The comparison is for the whole string. A straight apostrophe in place of a curly one, or a
// missing full stop, fails the row.
TEST_P(EnglishTextTest, GivesTheExactText)
{
    EXPECT_EQ(GetParam().call(appLocalizationsEn()), QString::fromUtf8(GetParam().expected));
}

using L = const AppLocalizations&;
// Has static storage, so the captureless lambdas in the tables can use it.
const QString kName = QStringLiteral("Road Trip");

// Only exactly 1 takes the singular: 0 and -1 are plural unless the message has its own zero text,
// as with "No songs" against "0 albums". Digit grouping belongs to the message, not the number:
// 12345 prints plain in albumCount and as 12,345 in albumCountFormatted. In the "Loaded" texts the
// noun follows the total, so 5 of 1 still reads "album". Fan counts are shortened from thousands
// upwards: 999 stays, 1234 becomes 1.2K and 1234567 becomes 1.2M.
INSTANTIATE_TEST_SUITE_P(Library, EnglishTextTest, ::testing::Values(
    TextCase{"songCount 0", [](L l) { return l.songCount(0); }, "No songs"},
    TextCase{"songCount 1", [](L l) { return l.songCount(1); }, "1 song"},
    TextCase{"songCount 2", [](L l) { return l.songCount(2); }, "2 songs"},
    TextCase{"songCount -1", [](L l) { return l.songCount(-1); }, "-1 songs"},
    TextCase{"songCount 12345", [](L l) { return l.songCount(12345); }, "12345 songs"},
    TextCase{"songTotal 0", [](L l) { return l.songTotal(0); }, "No songs"},
    TextCase{"withSongCount", [](L l) { return l.withSongCount(QStringLiteral("2021"), 1); }, "2021 · 1 song"},
    TextCase{"withSongCount 0", [](L l) { return l.withSongCount(QStringLiteral("EP"), 0); }, "EP · No songs"},
    TextCase{"albumCount 0", [](L l) { return l.albumCount(0); }, "0 albums"},
    TextCase{"albumCount 1", [](L l) { return l.albumCount(1); }, "1 album"},
    TextCase{"albumCount 12345", [](L l) { return l.albumCount(12345); }, "12345 albums"},
    TextCase{"albumCountFormatted", [](L l) { return l.albumCountFormatted(12345); }, "12,345 albums"},
    TextCase{"albumCountFormatted 1", [](L l) { return l.albumCountFormatted(1); }, "1 album"},
    TextCase{"artistAlbumCount", [](L l) { return l.artistAlbumCount(1234); }, "Artist · 1,234 albums"},
    TextCase{"artistAlbumCount 1", [](L l) { return l.artistAlbumCount(1); }, "Artist · 1 album"},
    TextCase{"trackCount 0", [](L l) { return l.trackCount(0); }, "No tracks"},
    TextCase{"trackCount 1", [](L l) { return l.trackCount(1); }, "1 track"},
    TextCase{"trackCount 3", [](L l) { return l.trackCount(3); }, "3 tracks"},
    TextCase{"loadedOfAlbums", [](L l) { return l.loadedOfAlbums(1000, 2500); }, "Loaded 1,000 of 2,500 albums"},
    TextCase{"loadedOfAlbums 1", [](L l) { return l.loadedOfAlbums(0, 1); }, "Loaded 0 of 1 album"},
    TextCase{"loadedOfAlbumsProgress", [](L l) { return l.loadedOfAlbumsProgress(5, 1); }, "Loaded 5 of 1 album"},
    TextCase{"discLabel", [](L l) { return l.discLabel(2); }, "Disc 2"},
    TextCase{"durationHoursMinutes", [](L l) { return l.durationHoursMinutes(1, 5); }, "1 hr 5 min"},
    TextCase{"durationMinutes", [](L l) { return l.durationMinutes(42); }, "42 min"},
    TextCase{"kbps", [](L l) { return l.kbps(320); }, "320 kbps"},
    TextCase{"kbpsWithFormat", [](L l) { return l.kbpsWithFormat(1411, QStringLiteral("FLAC")); }, "1411 kbps FLAC"},
    TextCase{"deezerFanCount 1", [](L l) { return l.deezerFanCount(1); }, "1 fan on Deezer"},
    TextCase{"deezerFanCount 999", [](L l) { return l.deezerFanCount(999); }, "999 fans on Deezer"},
    TextCase{"deezerFanCount 1234", [](L l) { return l.deezerFanCount(1234); }, "1.2K fans on Deezer"},
    TextCase{"deezerFanCount 1234567", [](L l) { return l.deezerFanCount(1234567); }, "1.2M fans on Deezer"},
    TextCase{"deezerChartSongs", [](L l) { return l.deezerChartSongs(50); }, "Deezer chart • 50 songs"},
    TextCase{"deezerChartSongs 1", [](L l) { return l.deezerChartSongs(1); }, "Deezer chart • 1 song"},
    TextCase{"tracksAvailableMatching 0", [](L l) { return l.tracksAvailableMatching(0); }, "No tracks available, matching"},
    TextCase{"tracksAvailableMatching 1", [](L l) { return l.tracksAvailableMatching(1); }, "1 track available, matching"},
    TextCase{"tracksAvailableMatching 7", [](L l) { return l.tracksAvailableMatching(7); }, "7 tracks available, matching"},
    TextCase{"countOfAvailable", [](L l) { return l.countOfAvailable(3, 1000); }, "3 of 1000 available"},
    TextCase{"savedOnServerCount", [](L l) { return l.savedOnServerCount(4, 1200); }, "Saved on server: 4 of 1200 songs"},
    TextCase{"unlikeConfirmBody 1", [](L l) { return l.unlikeConfirmBody(1); },
             "This song leaves your Liked list. Downloads and playlists keep it."},
    TextCase{"unlikeConfirmBody 3", [](L l) { return l.unlikeConfirmBody(3); },
             "These 3 songs leave your Liked list. Downloads and playlists keep them."},
    TextCase{"itemsWaitingForReview 1", [](L l) { return l.itemsWaitingForReview(1); }, "1 item waiting for review"},
    TextCase{"itemsWaitingForReview 0", [](L l) { return l.itemsWaitingForReview(0); }, "0 items waiting for review"},
    TextCase{"trendingNow", [](L l) { return l.trendingNow(); }, "Trending Now"}));

// With two numbers, one of them drives the grammar. In addedWithAlreadyInPlaylist it is the first,
// so (1, 2) gives "1 song" and the 2 is just inserted; in matchedOfTracks it is the total. The
// skipped text also changes its verb, "was" for 1 and "were" for 2. A count of 0 replaces the
// whole sentence in both of the "started" messages, which then read the same. Names here sit in
// straight quotes, unlike the preset names further down.
INSTANTIATE_TEST_SUITE_P(SearchQueuePlaylists, EnglishTextTest, ::testing::Values(
    TextCase{"noResultsFor", [](L l) { return l.noResultsFor(QStringLiteral("abc")); }, "No results for \"abc\""},
    TextCase{"resultCount 1", [](L l) { return l.resultCount(1); }, "1 result"},
    TextCase{"resultCount 0", [](L l) { return l.resultCount(0); }, "0 results"},
    TextCase{"playNextAddedMessage", [](L l) { return l.playNextAddedMessage(QStringLiteral("Song")); },
             "\"Song\" added to play next."},
    TextCase{"addedToQueue", [](L l) { return l.addedToQueue(QStringLiteral("Song")); }, "\"Song\" added to queue."},
    TextCase{"addedWithAlreadyInPlaylist 1", [](L l) { return l.addedWithAlreadyInPlaylist(1, 2); },
             "Added 1 song · 2 already in the playlist"},
    TextCase{"addedWithAlreadyInPlaylist 3", [](L l) { return l.addedWithAlreadyInPlaylist(3, 1); },
             "Added 3 songs · 1 already in the playlist"},
    TextCase{"addedToPlaylist", [](L l) { return l.addedToPlaylist(kName); }, "Added to \"Road Trip\""},
    TextCase{"addedToPlaylistSkipped 1", [](L l) { return l.addedToPlaylistSkipped(kName, 1); },
             "Added to \"Road Trip\"; 1 song was skipped"},
    TextCase{"addedToPlaylistSkipped 2", [](L l) { return l.addedToPlaylistSkipped(kName, 2); },
             "Added to \"Road Trip\"; 2 songs were skipped"},
    TextCase{"matchedOfTracks", [](L l) { return l.matchedOfTracks(1200, 1500); }, "Matched 1,200 of 1,500 tracks"},
    TextCase{"matchedOfTracks 1", [](L l) { return l.matchedOfTracks(1, 1); }, "Matched 1 of 1 track"},
    TextCase{"nameAndMore", [](L l) { return l.nameAndMore(QStringLiteral("Ann"), 2); }, "Ann and 2 more"},
    TextCase{"sameVibesStarted 0", [](L l) { return l.sameVibesStarted(0); }, "No similar tracks found."},
    TextCase{"sameVibesStarted 1", [](L l) { return l.sameVibesStarted(1); },
             "Same Vibes started — 1 similar track queued."},
    TextCase{"sameVibesStarted 25", [](L l) { return l.sameVibesStarted(25); },
             "Same Vibes started — 25 similar tracks queued."},
    TextCase{"instantMixStarted 0", [](L l) { return l.instantMixStarted(0); }, "No similar tracks found."},
    TextCase{"instantMixStarted 1", [](L l) { return l.instantMixStarted(1); },
             "Instant Mix started — 1 similar track queued."},
    TextCase{"instantMixStarted 9", [](L l) { return l.instantMixStarted(9); },
             "Instant Mix started — 9 similar tracks queued."}));

// A zero can change the meaning and not just the noun: nothing queued reads "All tracks already
// downloaded". likedSongsDownloadEstimate takes bytes and formats them itself, 1572864 / 1048576 =
// 1.5 MB, and with 0 it drops the size and says "Your liked songs". downloadSizeEstimate instead
// receives text that is already formatted. Grouping again varies by message: 2000 becomes "2,000
// liked songs" while 1500 albums without artwork stay "1500". backfillLastRunFound has no plural
// forms, so 1 reads "1 lyrics".
INSTANTIATE_TEST_SUITE_P(DownloadsCacheArtwork, EnglishTextTest, ::testing::Values(
    TextCase{"tracksQueuedForDownload 0", [](L l) { return l.tracksQueuedForDownload(0); }, "All tracks already downloaded"},
    TextCase{"tracksQueuedForDownload 1", [](L l) { return l.tracksQueuedForDownload(1); }, "1 track queued for download"},
    TextCase{"tracksQueuedForDownload 4", [](L l) { return l.tracksQueuedForDownload(4); }, "4 tracks queued for download"},
    TextCase{"downloadedTrackCount 0", [](L l) { return l.downloadedTrackCount(0); }, "No downloaded tracks"},
    TextCase{"downloadedTrackCount 1", [](L l) { return l.downloadedTrackCount(1); }, "1 downloaded track"},
    TextCase{"downloadedTrackCount 2", [](L l) { return l.downloadedTrackCount(2); }, "2 downloaded tracks"},
    TextCase{"matchedDownloadsImported 0", [](L l) { return l.matchedDownloadsImported(0); }, "No matched downloads imported."},
    TextCase{"matchedDownloadsImported 1", [](L l) { return l.matchedDownloadsImported(1); }, "1 matched download imported."},
    TextCase{"matchedDownloadsImported 2", [](L l) { return l.matchedDownloadsImported(2); }, "2 matched downloads imported."},
    TextCase{"existingDownloadsImported 0", [](L l) { return l.existingDownloadsImported(0); }, "No existing downloads imported."},
    TextCase{"existingDownloadsImported 1", [](L l) { return l.existingDownloadsImported(1); }, "1 existing download imported."},
    TextCase{"existingDownloadsImported 5", [](L l) { return l.existingDownloadsImported(5); }, "5 existing downloads imported."},
    TextCase{"downloadFolderUpdateFailed", [](L l) { return l.downloadFolderUpdateFailed(QStringLiteral("denied")); },
             "Could not update download folder: denied"},
    TextCase{"downloadLikedSongsPrompt 1", [](L l) { return l.downloadLikedSongsPrompt(1); }, "Download 1 liked song?"},
    TextCase{"downloadLikedSongsPrompt 2000", [](L l) { return l.downloadLikedSongsPrompt(2000); }, "Download 2,000 liked songs?"},
    TextCase{"downloadSizeEstimate", [](L l) { return l.downloadSizeEstimate(QStringLiteral("1.5 GB")); },
             "About 1.5 GB will be downloaded to this device. Songs you have already downloaded are skipped."},
    TextCase{"likedSongsDownloadEstimate", [](L l) { return l.likedSongsDownloadEstimate(1572864); },
             "About 1.5 MB will be downloaded to this device. Songs you have already downloaded are skipped."},
    TextCase{"likedSongsDownloadEstimate 0", [](L l) { return l.likedSongsDownloadEstimate(0); },
             "Your liked songs will be downloaded to this device. Songs you have already downloaded are skipped."},
    TextCase{"downloadsAtATime 1", [](L l) { return l.downloadsAtATime(1); }, "1 download at a time"},
    TextCase{"downloadsAtATime 3", [](L l) { return l.downloadsAtATime(3); }, "3 downloads at a time"},
    TextCase{"alwaysDownloadInPrompt", [](L l) { return l.alwaysDownloadInPrompt(QStringLiteral("Original")); },
             "Always download in Original?"},
    TextCase{"cachedTrackCount 0", [](L l) { return l.cachedTrackCount(0); }, "No cached tracks"},
    TextCase{"cachedTrackCount 1", [](L l) { return l.cachedTrackCount(1); }, "1 cached track"},
    TextCase{"cachedTrackCount 8", [](L l) { return l.cachedTrackCount(8); }, "8 cached tracks"},
    TextCase{"imageCount 1", [](L l) { return l.imageCount(1); }, "1 image"},
    TextCase{"imageCount 1000", [](L l) { return l.imageCount(1000); }, "1,000 images"},
    TextCase{"cachedAlbumArtDone 1", [](L l) { return l.cachedAlbumArtDone(1); }, "Done — cached 1 album art image."},
    TextCase{"cachedAlbumArtDone 4321", [](L l) { return l.cachedAlbumArtDone(4321); }, "Done — cached 4,321 album art images."},
    TextCase{"albumsWithoutArtwork 1", [](L l) { return l.albumsWithoutArtwork(1); }, "1 album without artwork"},
    TextCase{"albumsWithoutArtwork 1500", [](L l) { return l.albumsWithoutArtwork(1500); }, "1500 albums without artwork"},
    TextCase{"songsWithoutLyrics 1", [](L l) { return l.songsWithoutLyrics(1); }, "1 song without lyrics"},
    TextCase{"songsWithoutLyrics 2", [](L l) { return l.songsWithoutLyrics(2); }, "2 songs without lyrics"},
    TextCase{"backfillLastRunFound", [](L l) { return l.backfillLastRunFound(1, 2000); }, "Last run found 1 lyrics and 2000 covers."},
    TextCase{"countOf", [](L l) { return l.countOf(3, 10); }, "3 of 10"},
    TextCase{"lyricsPausedResumingIn", [](L l) { return l.lyricsPausedResumingIn(QStringLiteral("5 min")); },
             "Lyrics paused, resuming in 5 min"}));

// The arguments of replayGainCoverage are percentage, total, covered, whereas the text prints
// covered before total: (50, 2, 1) ends in "(1 of 2)". Noun and verb follow the total. The
// percentage is printed as given and not worked out from the counts, which is why (50, 1, 1) still
// says 50%. A duration of 0 takes the plural.
INSTANTIATE_TEST_SUITE_P(Playback, EnglishTextTest, ::testing::Values(
    TextCase{"crossfadeDuration 1", [](L l) { return l.crossfadeDuration(1); }, "Crossfade duration: 1 second"},
    TextCase{"crossfadeDuration 0", [](L l) { return l.crossfadeDuration(0); }, "Crossfade duration: 0 seconds"},
    TextCase{"crossfadeDuration 5", [](L l) { return l.crossfadeDuration(5); }, "Crossfade duration: 5 seconds"},
    TextCase{"replayGainCoverage total 1", [](L l) { return l.replayGainCoverage(50, 1, 1); },
             "50% of your song has ReplayGain data (1 of 1)."},
    TextCase{"replayGainCoverage total 2", [](L l) { return l.replayGainCoverage(50, 2, 1); },
             "50% of your songs have ReplayGain data (1 of 2)."}));

// Messages about the same thing can treat zero and grouping differently: requestCount gives "No
// requests" and "1234 requests", requestsWithDetail gives "0 requests" and "1,234 requests". Texts
// with several counts inflect each on its own, so (1, 2, 1000) yields "1 artist, 2 albums and
// 1,000 songs". Longer sentences must agree throughout, with "is", "it" and "its" turning into
// "are", "them" and "their". For 1 the interval texts drop the number, "Every hour", and 1440
// minutes are not converted into a day.
INSTANTIATE_TEST_SUITE_P(SyncRepairDiagnostics, EnglishTextTest, ::testing::Values(
    TextCase{"requestCount 0", [](L l) { return l.requestCount(0); }, "No requests"},
    TextCase{"requestCount 1", [](L l) { return l.requestCount(1); }, "1 request"},
    TextCase{"requestCount 1234", [](L l) { return l.requestCount(1234); }, "1234 requests"},
    TextCase{"requestsWithDetail 1", [](L l) { return l.requestsWithDetail(1, QStringLiteral("1.0 KB")); }, "1 request • 1.0 KB"},
    TextCase{"requestsWithDetail 0", [](L l) { return l.requestsWithDetail(0, QStringLiteral("0 B")); }, "0 requests • 0 B"},
    TextCase{"requestsWithDetail 1234", [](L l) { return l.requestsWithDetail(1234, QStringLiteral("2.00 GB")); },
             "1,234 requests • 2.00 GB"},
    TextCase{"lastRunRequests 1", [](L l) { return l.lastRunRequests(1, QStringLiteral("12 B")); }, "Last run: 1 request • 12 B"},
    TextCase{"lastRunRequests 5000", [](L l) { return l.lastRunRequests(5000, QStringLiteral("1.5 MB")); },
             "Last run: 5,000 requests • 1.5 MB"},
    TextCase{"tasksPending 1", [](L l) { return l.tasksPending(1); }, "1 task pending"},
    TextCase{"tasksPending 1001", [](L l) { return l.tasksPending(1001); }, "1,001 tasks pending"},
    TextCase{"resumableTasksPending 1", [](L l) { return l.resumableTasksPending(1); }, "1 resumable task pending"},
    TextCase{"resumableTasksPending 2", [](L l) { return l.resumableTasksPending(2); }, "2 resumable tasks pending"},
    TextCase{"cachedSongsCanonicalized 1 1", [](L l) { return l.cachedSongsCanonicalized(1, 1); },
             "1 cached song canonicalized; 1 ambiguous match retained"},
    TextCase{"cachedSongsCanonicalized 2500 0", [](L l) { return l.cachedSongsCanonicalized(2500, 0); },
             "2,500 cached songs canonicalized; 0 ambiguous matches retained"},
    TextCase{"unavailableAlbumsKept 1", [](L l) { return l.unavailableAlbumsKept(1); },
             "1 unavailable album kept from the previous catalog"},
    TextCase{"unavailableAlbumsKept 2", [](L l) { return l.unavailableAlbumsKept(2); },
             "2 unavailable albums kept from the previous catalog"},
    TextCase{"itemsAwaitingRemoval 1", [](L l) { return l.itemsAwaitingRemoval(1); },
             "1 item the server no longer has is waiting for your confirmation before Tarlo removes it from the local library."},
    TextCase{"itemsAwaitingRemoval 1200", [](L l) { return l.itemsAwaitingRemoval(1200); },
             "1,200 items the server no longer has are waiting for your confirmation before Tarlo removes them from the local library."},
    TextCase{"albumTrackListsPending 1", [](L l) { return l.albumTrackListsPending(1); },
             "1 album's track list hasn't been fetched yet. It loads when you open it or during the next check."},
    TextCase{"albumTrackListsPending 3", [](L l) { return l.albumTrackListsPending(3); },
             "3 albums' track lists haven't been fetched yet. They load when you open them or during upcoming checks."},
    TextCase{"albumTrackListsIncomplete 1", [](L l) { return l.albumTrackListsIncomplete(1); },
             "1 album's track list couldn't be loaded because the server's details for it are incomplete, such as a song count "
             "that doesn't match its songs. A server rescan usually fixes this."},
    TextCase{"albumTrackListsIncomplete 2", [](L l) { return l.albumTrackListsIncomplete(2); },
             "2 albums' track lists couldn't be loaded because the server's details for them are incomplete, such as a song "
             "count that doesn't match their songs. A server rescan usually fixes this."},
    TextCase{"artistsRemainToVerify 1", [](L l) { return l.artistsRemainToVerify(1); }, "1 artist remains to verify"},
    TextCase{"artistsRemainToVerify 10000", [](L l) { return l.artistsRemainToVerify(10000); }, "10,000 artists remain to verify"},
    TextCase{"removedFromLikedConfirmed", [](L l) { return l.removedFromLikedConfirmed(1, 2, 1000); },
             "Removed from Liked after the server confirmed the change: 1 artist, 2 albums and 1,000 songs."},
    TextCase{"lastUpdateRemoved", [](L l) { return l.lastUpdateRemoved(0, 1, 1); },
             "The last library update removed 0 artists, 1 album and 1 song."},
    TextCase{"repairRemovesItems 1", [](L l) { return l.repairRemovesItems(1); },
             "The server no longer reports 1 item. Applying this repair will remove it from Tarlo's local library. "
             "Downloads and cached audio are kept."},
    TextCase{"repairRemovesItems 1500", [](L l) { return l.repairRemovesItems(1500); },
             "The server no longer reports 1,500 items. Applying this repair will remove them from Tarlo's local library. "
             "Downloads and cached audio are kept."},
    TextCase{"songsToMatchByHand 1", [](L l) { return l.songsToMatchByHand(1); },
             "1 song from the last scan needs to be matched by hand."},
    TextCase{"songsToMatchByHand 1500", [](L l) { return l.songsToMatchByHand(1500); },
             "1500 songs from the last scan need to be matched by hand."},
    TextCase{"metadataReadyScanning 1", [](L l) { return l.metadataReadyScanning(1); },
             "Metadata ready. Scanning song index (1 song found)"},
    TextCase{"metadataReadyScanning 12345", [](L l) { return l.metadataReadyScanning(12345); },
             "Metadata ready. Scanning song index (12,345 songs found)"},
    TextCase{"catalogueRevision", [](L l) { return l.catalogueRevision(QStringLiteral("abc123")); }, "Catalogue revision: abc123"},
    TextCase{"everyHours 1", [](L l) { return l.everyHours(1); }, "Every hour"},
    TextCase{"everyHours 6", [](L l) { return l.everyHours(6); }, "Every 6 hours"},
    TextCase{"everyMinutes 1", [](L l) { return l.everyMinutes(1); }, "Every minute"},
    TextCase{"everyMinutes 1440", [](L l) { return l.everyMinutes(1440); }, "Every 1,440 minutes"}));

// Versions and release names are strings and are inserted unchanged. The apostrophe in "What’s
// new" and the quotes around the release name are the curly kind, and the comparison tells them
// from straight ones. The counted texts switch between "fix" and "fixes" or "change" and "changes"
// at exactly 1.
INSTANTIATE_TEST_SUITE_P(ChangelogFirstStart, EnglishTextTest, ::testing::Values(
    TextCase{"whatsNewInVersion", [](L l) { return l.whatsNewInVersion(QStringLiteral("1.5.4")); }, "What’s new in version 1.5.4"},
    TextCase{"changeCount 1", [](L l) { return l.changeCount(1); }, "1 change"},
    TextCase{"changeCount 12", [](L l) { return l.changeCount(12); }, "12 changes"},
    TextCase{"updatedToVersion", [](L l) { return l.updatedToVersion(QStringLiteral("1.5.4")); }, "Updated to 1.5.4"},
    TextCase{"meetTarloVersion", [](L l) { return l.meetTarloVersion(QStringLiteral("1.5.4")); }, "Meet Tarlo 1.5.4"},
    TextCase{"meetTarloNamed", [](L l) { return l.meetTarloNamed(QStringLiteral("1.5.4"), QStringLiteral("Lark")); },
             "Meet Tarlo 1.5.4 “Lark”"},
    TextCase{"showMoreFixes 1", [](L l) { return l.showMoreFixes(1); }, "Show 1 more fix"},
    TextCase{"showMoreFixes 4", [](L l) { return l.showMoreFixes(4); }, "Show 4 more fixes"},
    TextCase{"changesForOtherPlatforms 1", [](L l) { return l.changesForOtherPlatforms(1); }, "1 change for other platforms"},
    TextCase{"changesForOtherPlatforms 3", [](L l) { return l.changesForOtherPlatforms(3); }, "3 changes for other platforms"}));

// A line number is printed without grouping, so 1234 stays "1234", while a filter count of 1000
// becomes "1,000". The filter limit is an argument and not part of the text. The average
// difference arrives as finished text and is not rounded again. Preset names are wrapped in curly
// quotes, and the rename labels end in the single ellipsis character rather than three dots, so
// retyping those rows in plain ASCII would break them.
INSTANTIATE_TEST_SUITE_P(EqualizerPresets, EnglishTextTest, ::testing::Values(
    TextCase{"filterCount 1", [](L l) { return l.filterCount(1); }, "1 filter"},
    TextCase{"filterCount 1000", [](L l) { return l.filterCount(1000); }, "1,000 filters"},
    TextCase{"eqMaxFilters 32", [](L l) { return l.eqMaxFilters(32); }, "EQ profiles can have at most 32 filters."},
    TextCase{"eqMaxFilters 1", [](L l) { return l.eqMaxFilters(1); }, "EQ profiles can have at most 1 filter."},
    TextCase{"eqImportLineOutOfRange", [](L l) { return l.eqImportLineOutOfRange(12); },
             "Line 12 has a value outside the supported range."},
    TextCase{"eqImportLineNotUnderstood", [](L l) { return l.eqImportLineNotUnderstood(1234); },
             "Line 1234 is not an EQ setting Tarlo understands."},
    TextCase{"graphicFitSummary 1", [](L l) { return l.graphicFitSummary(1, QStringLiteral("0.4")); },
             "The curve was matched with 1 filter (average difference 0.4 dB)."},
    TextCase{"graphicFitSummary 8", [](L l) { return l.graphicFitSummary(8, QStringLiteral("1.2")); },
             "The curve was matched with 8 filters (average difference 1.2 dB)."},
    TextCase{"presetDiscardConfirm", [](L l) { return l.presetDiscardConfirm(QStringLiteral("Rock")); },
             "Discard your changes and go back to “Rock”?"},
    TextCase{"playbackPresetDeleteConfirm", [](L l) { return l.playbackPresetDeleteConfirm(QStringLiteral("Rock")); }, "Delete “Rock”?"},
    TextCase{"appearancePresetDeleteConfirm", [](L l) { return l.appearancePresetDeleteConfirm(QStringLiteral("Dusk")); }, "Delete “Dusk”?"},
    TextCase{"playbackPresetDeleteNamed", [](L l) { return l.playbackPresetDeleteNamed(QStringLiteral("Rock")); }, "Delete “Rock”"},
    TextCase{"appearancePresetDeleteNamed", [](L l) { return l.appearancePresetDeleteNamed(QStringLiteral("Dusk")); }, "Delete “Dusk”"},
    TextCase{"playbackPresetRenameNamed", [](L l) { return l.playbackPresetRenameNamed(QStringLiteral("Rock")); }, "Rename “Rock”…"},
    TextCase{"appearancePresetRenameNamed", [](L l) { return l.appearancePresetRenameNamed(QStringLiteral("Dusk")); }, "Rename “Dusk”…"},
    TextCase{"playbackPresetUpdateNamed", [](L l) { return l.playbackPresetUpdateNamed(QStringLiteral("Rock")); }, "Update “Rock”"},
    TextCase{"appearancePresetUpdateNamed", [](L l) { return l.appearancePresetUpdateNamed(QStringLiteral("Dusk")); }, "Update “Dusk”"},
    TextCase{"couldNotOpen", [](L l) { return l.couldNotOpen(QStringLiteral("support@tarlo.app")); },
             "Couldn't open support@tarlo.app."},
    TextCase{"playlistChangedError", [](L l) { return l.playlistChangedError(); }, "The playlist changed. Try again."},
    TextCase{"updateIntegrityError", [](L l) { return l.updateIntegrityError(); }, "Update download failed integrity verification"}));

TEST(EqImportWarningTexts, OneTextPerCodeInFirstAppearanceOrder)
{
    using C = EqImportWarningCode;
    const AppLocalizations& l = appLocalizationsEn();
    // Warnings with the same code merge into one text that carries their number, placed where the
    // code first appeared. filterDropped at positions 0 and 2 therefore gives a single "2 filters"
    // line ahead of the preamp line.
    EXPECT_EQ(l.eqImportWarningTexts({{C::filterDropped, {}}, {C::preampMissing, {}}, {C::filterDropped, {}}}),
              (QStringList{QStringLiteral("2 filters of unsupported types were left out."),
                           QStringLiteral("No preamp was set; automatic headroom prevents clipping.")}));
    // The detail string is split at "|": first the filter count, then the average difference. With
    // only "8" present the second part is missing and is shown as "?".
    EXPECT_EQ(l.eqImportWarningTexts({{C::graphicFitted, {}, QStringLiteral("8")}}),
              QStringList{QStringLiteral("The curve was matched with 8 filters (average difference ? dB).")});
    // The last graphic-fit warning gives the detail; a count that is no integer is 0.
    EXPECT_EQ(l.eqImportWarningTexts({{C::graphicFitted, {}, QStringLiteral("3|0.5|x")},
                                      {C::instructionIgnored, {}},
                                      {C::graphicFitted, {}, QStringLiteral("many|1.25|y")}}),
              (QStringList{QStringLiteral("The curve was matched with 0 filters (average difference 1.25 dB)."),
                           QStringLiteral("1 setting that does not affect the curve was ignored.")}));
    // A code seen once uses the singular, as with the dropped filter, while the two ignored
    // instructions merge into "2 settings". Codes such as preampSummed have a fixed text without a
    // number. The filter count in the last line comes from the detail "1|0.2|z", not from the
    // number of warnings, and the third part of that detail does not show up in the text.
    EXPECT_EQ(l.eqImportWarningTexts({{C::preampSummed, {}},
                                      {C::channelsLimited, {}},
                                      {C::splitChannels, {}},
                                      {C::filterDropped, {}},
                                      {C::instructionIgnored, {}},
                                      {C::instructionIgnored, {}},
                                      {C::graphicFitted, {}, QStringLiteral("1|0.2|z")}}),
              (QStringList{QStringLiteral("Several preamp lines were added together."),
                           QString::fromUtf8("Only the first channel’s settings were imported."),
                           QStringLiteral("Left and right differ; the left channel was imported."),
                           QStringLiteral("1 filter of an unsupported type was left out."),
                           QStringLiteral("2 settings that do not affect the curve were ignored."),
                           QStringLiteral("The curve was matched with 1 filter (average difference 0.2 dB).")}));
    // No warnings must give an empty list, not a list with one empty string.
    EXPECT_TRUE(l.eqImportWarningTexts({}).isEmpty());
}

// The summary has two forms. While a row is still being matched it gives the matches so far and
// leaves out the total, because that result can still change; once no row is pending it gives
// matches out of all rows.
TEST(ChartTexts, AvailabilityFollowsTheMatchingState)
{
    using E = AppLocalizations::ChartEntryMatch;
    const AppLocalizations& l = appLocalizationsEn();
    // Matched rows carry no matching flag; one row still being matched is enough.
    const QList<E> stillMatching{{true, false}, {false, true}, {true, false}};
    // The middle row has neither flag set: its matching has ended without a result. It counts
    // towards the total of 3 but not towards the 2 available.
    const QList<E> settled{{true, false}, {false, false}, {true, false}};
    // Counts the two matched rows; the pending row adds nothing but the word "matching".
    EXPECT_EQ(l.trendingMatchSummary(stillMatching), QStringLiteral("2 tracks available, matching"));
    EXPECT_EQ(l.trendingMatchSummary(settled), QStringLiteral("2 of 3 available"));
    // The subtitle puts the song count, taken from the list's size, in front of the same summary,
    // so both texts have to change together.
    EXPECT_EQ(l.deezerChartSubtitle(settled), QString::fromUtf8("Deezer chart • 3 songs • 2 of 3 available"));
    // One pending row and no match: the song count takes its singular and the summary its zero
    // text, "No tracks available, matching".
    EXPECT_EQ(l.deezerChartSubtitle({{false, true}}),
              QString::fromUtf8("Deezer chart • 1 song • No tracks available, matching"));
}

// Reading is strict about structure and lenient about values. The top level must be an object with
// an object under "removed", otherwise there is no sentence at all. Inside it, a missing or
// unusable count becomes 0 and the sentence is still given.
TEST(LastUpdateRemoved, ReadsTheCountsFromTheStoredJson)
{
    const AppLocalizations& l = appLocalizationsEn();
    // The second row shows three conversions at once: -4 is raised to 0, 2.9 is cut to 2 rather
    // than rounded to 3, and the string "7" is read as a number. In the third row plain text, null
    // and an array each count as 0. An empty "removed" object still gives a sentence with three
    // zeros, whereas an array in its place gives none.
    const struct {
        const char* json;
        // Without a value the row expects no sentence, which is a different result from a sentence
        // full of zeros.
        std::optional<const char*> text;
    } cases[] = {
        {R"({"removed":{"artists":1,"albums":2,"songs":1234}})",
         "The last library update removed 1 artist, 2 albums and 1,234 songs."},
        {R"({"removed":{"artists":-4,"albums":2.9,"songs":"7"}})",
         "The last library update removed 0 artists, 2 albums and 7 songs."},
        {R"({"removed":{"artists":"x","albums":null,"songs":[1]}})",
         "The last library update removed 0 artists, 0 albums and 0 songs."},
        {R"({"removed":{}})", "The last library update removed 0 artists, 0 albums and 0 songs."},
        {R"({"removed":{"songs":"-3"}})", "The last library update removed 0 artists, 0 albums and 0 songs."},
        {R"({"removed":[1,2,3]})", std::nullopt},
        {R"({"other":{}})", std::nullopt},
        {R"([{"removed":{}}])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The first branch names the optional type explicitly, because a plain QString and nullopt
        // have no common type and the conditional would not compile.
        const std::optional<QString> expected =
            c.text ? std::optional<QString>(QString::fromUtf8(*c.text)) : std::nullopt;
        // Comparing optionals checks presence as well as text, so an empty string returned in
        // place of no value would fail.
        EXPECT_EQ(l.lastUpdateRemovedFromJson(QString::fromUtf8(c.json)), expected) << c.json;
    }
    // 1e300 does not fit into 64 bits, and a direct cast would be undefined behaviour, so the
    // expected result is the largest qint64.
    EXPECT_EQ(readRemovalCount(QJsonValue(1e300)), std::numeric_limits<qint64>::max());
    // Spaces around a number in a string are accepted.
    EXPECT_EQ(readRemovalCount(QJsonValue(QStringLiteral(" 12 "))), 12);
    // A boolean is not a count: true gives 0 and not 1.
    EXPECT_EQ(readRemovalCount(QJsonValue(true)), 0);
}

TEST(ResolveAppLocalizations, AlwaysGivesEnglish)
{
    // The checks below compare addresses, not contents, so a resolver that returned an equal copy
    // would fail. Callers get a reference to this one shared instance.
    const AppLocalizations& en = appLocalizationsEn();
    EXPECT_EQ(en.localeName(), QStringLiteral("en"));
    // Resolving falls back to English for an unsupported code, whereas lookupAppLocalizations
    // further down throws for the same "de".
    EXPECT_EQ(&resolveAppLocalizations(QStringLiteral("de")), &en);
    EXPECT_EQ(&resolveAppLocalizations(QStringLiteral("  en ")), &en);
    // Neither a blank code together with a German locale nor a missing code with a French one may
    // fail or leave the caller without texts.
    EXPECT_EQ(&resolveAppLocalizations(QStringLiteral("  "), QLocale(QLocale::German, QLocale::Germany)), &en);
    EXPECT_EQ(&resolveAppLocalizations(std::nullopt, QLocale(QLocale::French)), &en);
    EXPECT_EQ(&resolveAppLocalizations(std::nullopt, QLocale(QLocale::English, QLocale::UnitedKingdom)), &en);
    // The old ISO 639 codes for Hebrew, Indonesian and Yiddish map to the current ones. A code
    // that has no newer form, such as "fr", comes back unchanged, and that does not depend on
    // whether the app has texts for it.
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw")), QStringLiteral("he"));
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("in")), QStringLiteral("id"));
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("ji")), QStringLiteral("yi"));
    EXPECT_EQ(canonicalLanguageCode(QStringLiteral("fr")), QStringLiteral("fr"));
    // Only the language decides, so English from any region passes. Unlike resolving, this check
    // does not hide a missing language behind the fallback: German gives false.
    EXPECT_TRUE(isSupportedAppLocale(QLocale(QLocale::English, QLocale::Australia)));
    EXPECT_FALSE(isSupportedAppLocale(QLocale(QLocale::German)));
    // Written as try and catch rather than EXPECT_THROW so that the message can be examined.
    // Reaching FAIL means the lookup returned normally.
    try {
        lookupAppLocalizations(QStringLiteral("de"));
        FAIL() << "no error for an unsupported locale";
    } catch (const std::invalid_argument& error) {
        // The message has to name the rejected code in double quotes; the rest of its wording is
        // left open.
        EXPECT_NE(std::string(error.what()).find("\"de\""), std::string::npos);
    }
}

TEST(MessageFile, TheBuiltInFileIsTheOneInTheTree)
{
    // The texts are compiled in; make sure the embedded copy is current.
    QFile source(test::sourceDir() + QStringLiteral("/l10n/app_en.arb"));
    // The ":/" prefix makes Qt read from the resources linked into the binary, so after an edit to
    // the file in the tree this test passes only once the binary has been rebuilt.
    QFile embedded(QStringLiteral(":/l10n/app_en.arb"));
    // Both opens have to succeed before the comparison means anything: reading from two unopened
    // files would give two empty arrays, which are equal.
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(embedded.open(QIODevice::ReadOnly));
    // Compares bytes, without text-mode conversion, so a difference in line endings alone is
    // enough to fail.
    EXPECT_EQ(source.readAll(), embedded.readAll());
}

} // namespace
} // namespace tarlo
