#pragma once

#include "common/eq_import_warning.h"
#include "common/message_catalog.h"

#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// Every user-visible text that takes arguments: counts with their singular
// and plural forms, names, versions and sizes. The wording lives in the
// message file l10n/app_<language>.arb; this class gives each message a typed
// method. Integer arguments are qint64 so that no count is narrowed.
class AppLocalizations {
public:
    explicit AppLocalizations(MessageCatalog catalog);

    QString localeName() const { return catalog_.localeName(); }
    const MessageCatalog& catalog() const { return catalog_; }

    // Library, albums and songs.
    QString songCount(qint64 count) const;
    QString songTotal(qint64 count) const;
    QString withSongCount(const QString& prefix, qint64 count) const;
    QString albumCount(qint64 count) const;
    QString albumCountFormatted(qint64 count) const;
    QString artistAlbumCount(qint64 count) const;
    QString trackCount(qint64 count) const;
    QString loadedOfAlbums(qint64 loaded, qint64 total) const;
    QString loadedOfAlbumsProgress(qint64 loaded, qint64 total) const;
    QString songIndexScanning(qint64 count) const;
    QString discLabel(qint64 disc) const;
    QString durationHoursMinutes(qint64 hours, qint64 minutes) const;
    QString durationMinutes(qint64 minutes) const;
    QString kbps(qint64 bitRate) const;
    QString kbpsWithFormat(qint64 bitRate, const QString& suffix) const;
    QString deezerFanCount(qint64 count) const;
    QString deezerChartSongs(qint64 count) const;
    QString tracksAvailableMatching(qint64 count) const;
    QString countOfAvailable(qint64 available, qint64 total) const;
    QString matchedTracksOf(qint64 matched, qint64 total) const;
    QString savedOnServerCount(qint64 saved, qint64 total) const;
    QString unlikeConfirmBody(qint64 count) const;
    QString itemsWaitingForReview(qint64 count) const;
    QString trendingNow() const;

    // Search, queue and playlists.
    QString noResultsFor(const QString& query) const;
    QString resultCount(qint64 count) const;
    QString playNextAddedMessage(const QString& title) const;
    QString addedToQueue(const QString& title) const;
    QString addedWithAlreadyInPlaylist(qint64 added, qint64 already) const;
    QString addedToPlaylist(const QString& playlistName) const;
    QString addedToPlaylistSkipped(const QString& playlistName, qint64 skipped) const;
    QString matchedOfTracks(qint64 matched, qint64 total) const;
    QString nameAndMore(const QString& name, qint64 count) const;
    QString sameVibesStarted(qint64 count) const;
    QString instantMixStarted(qint64 count) const;

    // Downloads, cache and artwork.
    QString tracksQueuedForDownload(qint64 count) const;
    QString downloadedTrackCount(qint64 count) const;
    QString matchedDownloadsImported(qint64 count) const;
    QString existingDownloadsImported(qint64 count) const;
    QString downloadFolderUpdateFailed(const QString& error) const;
    QString downloadLikedSongsPrompt(qint64 count) const;
    QString downloadSizeEstimate(const QString& size) const;
    // The liked-songs download dialog: the size estimate, or without one
    // (below one byte) the text that names no size.
    QString likedSongsDownloadEstimate(qint64 estimatedBytes) const;
    QString downloadsAtATime(qint64 count) const;
    QString alwaysDownloadInPrompt(const QString& quality) const;
    QString cachedTrackCount(qint64 count) const;
    QString imageCount(qint64 count) const;
    QString cachedAlbumArtDone(qint64 count) const;
    QString albumsWithoutArtwork(qint64 count) const;
    QString songsWithoutLyrics(qint64 count) const;
    QString backfillLastRunFound(qint64 lyrics, qint64 covers) const;
    QString countOf(qint64 done, qint64 total) const;
    QString lyricsPausedResumingIn(const QString& time) const;

    // Playback.
    QString crossfadeDuration(qint64 seconds) const;
    QString replayGainCoverage(qint64 percent, qint64 total, qint64 withData) const;

    // Library sync, repair and diagnostics.
    QString requestCount(qint64 count) const;
    QString requestsWithDetail(qint64 count, const QString& detail) const;
    QString lastRunRequests(qint64 count, const QString& detail) const;
    QString tasksPending(qint64 count) const;
    QString resumableTasksPending(qint64 count) const;
    QString cachedSongsCanonicalized(qint64 canonicalized, qint64 ambiguous) const;
    QString unavailableAlbumsKept(qint64 count) const;
    QString itemsAwaitingRemoval(qint64 count) const;
    QString albumTrackListsPending(qint64 count) const;
    QString albumTrackListsIncomplete(qint64 count) const;
    QString artistsRemainToVerify(qint64 count) const;
    QString removedFromLikedConfirmed(qint64 artists, qint64 albums, qint64 songs) const;
    QString lastUpdateRemoved(qint64 artists, qint64 albums, qint64 songs) const;
    QString repairRemovesItems(qint64 count) const;
    QString songsToMatchByHand(qint64 count) const;
    QString metadataReadyScanning(qint64 count) const;
    QString catalogueRevision(const QString& revision) const;
    QString everyHours(qint64 hours) const;
    QString everyMinutes(qint64 minutes) const;

    // Changelog and first start.
    QString whatsNewInVersion(const QString& version) const;
    QString changeCount(qint64 count) const;
    QString updatedToVersion(const QString& version) const;
    QString meetTarloVersion(const QString& version) const;
    QString meetTarloNamed(const QString& version, const QString& releaseName) const;
    QString showMoreFixes(qint64 count) const;
    QString changesForOtherPlatforms(qint64 count) const;

    // Equalizer and presets.
    QString filterCount(qint64 count) const;
    QString eqMaxFilters(qint64 limit) const;
    QString eqImportLineOutOfRange(qint64 line) const;
    QString eqImportLineNotUnderstood(qint64 line) const;
    QString graphicFitSummary(qint64 filters, const QString& averageDifference) const;
    QString presetDiscardConfirm(const QString& presetName) const;
    QString playbackPresetDeleteConfirm(const QString& presetName) const;
    QString appearancePresetDeleteConfirm(const QString& presetName) const;
    QString playbackPresetDeleteNamed(const QString& presetName) const;
    QString appearancePresetDeleteNamed(const QString& presetName) const;
    QString playbackPresetRenameNamed(const QString& presetName) const;
    QString appearancePresetRenameNamed(const QString& presetName) const;
    QString playbackPresetUpdateNamed(const QString& presetName) const;
    QString appearancePresetUpdateNamed(const QString& presetName) const;

    // The notice when the desktop could not open a link or address.
    QString couldNotOpen(const QString& label) const;

    // The string forms of two failures of other areas.
    QString playlistChangedError() const;
    QString updateIntegrityError() const;

    // One text per warning code present, in the order codes first appear.
    QStringList eqImportWarningTexts(const QList<EqImportWarning>& warnings) const;

    // The chart screen's availability text and its subtitle (see
    // trendingMatchSummary below).
    struct ChartEntryMatch {
        bool hasLibrarySong = false;
        bool matching = false; // still being matched against the library

        bool operator==(const ChartEntryMatch&) const = default;
    };
    QString trendingMatchSummary(const QList<ChartEntryMatch>& entries) const;
    QString deezerChartSubtitle(const QList<ChartEntryMatch>& entries) const;

    // `lastUpdateRemoved` from the stored JSON {"removed": {"artists": ..,
    // "albums": .., "songs": ..}}; none when the text is not such an object.
    std::optional<QString> lastUpdateRemovedFromJson(const QString& json) const;

private:
    QString text(const QString& key, MessageArgs args = {}) const;

    MessageCatalog catalog_;
};

// The English texts; read from the built-in message file on first use.
const AppLocalizations& appLocalizationsEn();

// Whether a locale has texts (its language code is "en").
bool isSupportedAppLocale(const QLocale& locale);
// The texts for a language code; throws std::invalid_argument naming the
// locale when there are none.
const AppLocalizations& lookupAppLocalizations(const QString& languageCode);
// The texts to use outside the screens: the app-locale setting when it is
// set, else the platform's language, falling back to English.
const AppLocalizations& resolveAppLocalizations(const std::optional<QString>& appLocale,
                                                const QLocale& platformLocale = QLocale::system());
// Current ISO code for a deprecated one ("iw" -> "he"); others unchanged.
QString canonicalLanguageCode(const QString& languageCode);

// A count read from a stored JSON value: a non-negative number (its integer
// part) or a text holding an integer; anything else, negatives included, is 0.
qint64 readRemovalCount(const QJsonValue& value);

} // namespace tarlo
