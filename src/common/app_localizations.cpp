/*
 * Builds user-visible texts by pairing a message key with named arguments and handing both to the
 * message catalog. The public text methods reach it through the private text(), directly or by way
 * of one another, and some format smaller messages first and nest them in a larger one. The longer
 * methods reduce import warnings, chart entries or stored JSON to the few values their messages
 * take. The free functions at the end choose which texts a caller gets: a language code comes from
 * the app setting or the platform, and appLocalizationsEn holds the shared English object, loaded
 * on first use.
 */
#include "common/app_localizations.h"

#include "utils/format_bytes.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarlo {

// The catalog is taken by value and moved in, so each object owns the texts it formats from, and
// no method here replaces them later.
AppLocalizations::AppLocalizations(MessageCatalog catalog) : catalog_(std::move(catalog)) {}

// The one place where this class formats a message. Keys and argument names are plain strings, so
// a misspelt one still compiles; renaming either has to be done here and in the message file
// together.
QString AppLocalizations::text(const QString& key, MessageArgs args) const
{
    return catalog_.format(key, args);
}

// Library, albums and songs.
QString AppLocalizations::songCount(qint64 count) const { return text(QStringLiteral("songCount"), {{u"count", count}}); }
// Forwards to songCount, so both names give the same wording for the same count.
QString AppLocalizations::songTotal(qint64 count) const { return songCount(count); }
QString AppLocalizations::withSongCount(const QString& prefix, qint64 count) const
{
    // The song count is formatted first and goes in as finished text, so the singular or plural
    // choice stays in the "songCount" message and the outer message only places the two parts.
    return text(QStringLiteral("withSongCount"), {{u"prefix", prefix}, {u"songs", songCount(count)}});
}
QString AppLocalizations::albumCount(qint64 count) const { return text(QStringLiteral("albumCount"), {{u"count", count}}); }
QString AppLocalizations::albumCountFormatted(qint64 count) const
{
    return text(QStringLiteral("albumCountFormatted"), {{u"count", count}});
}
QString AppLocalizations::artistAlbumCount(qint64 count) const
{
    return text(QStringLiteral("artistAlbumCount"), {{u"count", count}});
}
QString AppLocalizations::trackCount(qint64 count) const { return text(QStringLiteral("trackCount"), {{u"count", count}}); }
QString AppLocalizations::loadedOfAlbums(qint64 loaded, qint64 total) const
{
    return text(QStringLiteral("loadedOfAlbums"), {{u"loaded", loaded}, {u"total", total}});
}
QString AppLocalizations::loadedOfAlbumsProgress(qint64 loaded, qint64 total) const { return loadedOfAlbums(loaded, total); }
QString AppLocalizations::songIndexScanning(qint64 count) const
{
    return text(QStringLiteral("songIndexScanning"), {{u"count", count}});
}
QString AppLocalizations::discLabel(qint64 disc) const { return text(QStringLiteral("discLabel"), {{u"disc", disc}}); }
// Expects a duration that is already split: minutes above 59 are not carried into hours here, so
// 95 minutes has to arrive as 1 and 35.
QString AppLocalizations::durationHoursMinutes(qint64 hours, qint64 minutes) const
{
    return text(QStringLiteral("durationHoursMinutes"), {{u"hours", hours}, {u"minutes", minutes}});
}
QString AppLocalizations::durationMinutes(qint64 minutes) const
{
    return text(QStringLiteral("durationMinutes"), {{u"minutes", minutes}});
}
// The message argument is called "rate", not "bitRate" like the parameter; kbpsWithFormat uses the
// same name.
QString AppLocalizations::kbps(qint64 bitRate) const { return text(QStringLiteral("kbps"), {{u"rate", bitRate}}); }
QString AppLocalizations::kbpsWithFormat(qint64 bitRate, const QString& suffix) const
{
    return text(QStringLiteral("kbpsWithFormat"), {{u"rate", bitRate}, {u"suffix", suffix}});
}
QString AppLocalizations::deezerFanCount(qint64 count) const
{
    return text(QStringLiteral("deezerFanCount"), {{u"count", count}});
}
QString AppLocalizations::deezerChartSongs(qint64 count) const
{
    return text(QStringLiteral("deezerChartSongs"), {{u"count", count}});
}
QString AppLocalizations::tracksAvailableMatching(qint64 count) const
{
    return text(QStringLiteral("tracksAvailableMatching"), {{u"count", count}});
}
QString AppLocalizations::countOfAvailable(qint64 available, qint64 total) const
{
    return text(QStringLiteral("countOfAvailable"), {{u"available", available}, {u"total", total}});
}
QString AppLocalizations::matchedTracksOf(qint64 matched, qint64 total) const
{
    return text(QStringLiteral("matchedTracksOf"), {{u"matched", matched}, {u"total", total}});
}
QString AppLocalizations::savedOnServerCount(qint64 saved, qint64 total) const
{
    return text(QStringLiteral("savedOnServerCount"), {{u"saved", saved}, {u"total", total}});
}
QString AppLocalizations::unlikeConfirmBody(qint64 count) const
{
    return text(QStringLiteral("unlikeConfirmBody"), {{u"count", count}});
}
QString AppLocalizations::itemsWaitingForReview(qint64 count) const
{
    return text(QStringLiteral("itemsWaitingForReview"), {{u"count", count}});
}
QString AppLocalizations::trendingNow() const { return text(QStringLiteral("trendingNow")); }

// Search, queue and playlists.
QString AppLocalizations::noResultsFor(const QString& query) const
{
    return text(QStringLiteral("noResultsFor"), {{u"query", query}});
}
QString AppLocalizations::resultCount(qint64 count) const { return text(QStringLiteral("resultCount"), {{u"count", count}}); }
QString AppLocalizations::playNextAddedMessage(const QString& title) const
{
    return text(QStringLiteral("playNextAddedMessage"), {{u"title", title}});
}
QString AppLocalizations::addedToQueue(const QString& title) const
{
    return text(QStringLiteral("addedToQueue"), {{u"title", title}});
}
QString AppLocalizations::addedWithAlreadyInPlaylist(qint64 added, qint64 already) const
{
    return text(QStringLiteral("addedWithAlreadyInPlaylist"), {{u"added", added}, {u"already", already}});
}
QString AppLocalizations::addedToPlaylist(const QString& playlistName) const
{
    return text(QStringLiteral("addedToPlaylist"), {{u"name", playlistName}});
}
QString AppLocalizations::addedToPlaylistSkipped(const QString& playlistName, qint64 skipped) const
{
    // The playlist's name travels as "name", as in addedToPlaylist, while the skipped count is an
    // argument of its own. The choice between the two messages is left to the caller; a skipped
    // count of 0 is not diverted to the shorter one.
    return text(QStringLiteral("addedToPlaylistSkipped"), {{u"name", playlistName}, {u"skipped", skipped}});
}
QString AppLocalizations::matchedOfTracks(qint64 matched, qint64 total) const
{
    return text(QStringLiteral("matchedOfTracks"), {{u"matched", matched}, {u"total", total}});
}
QString AppLocalizations::nameAndMore(const QString& name, qint64 count) const
{
    return text(QStringLiteral("nameAndMore"), {{u"name", name}, {u"count", count}});
}
QString AppLocalizations::sameVibesStarted(qint64 count) const
{
    return text(QStringLiteral("sameVibesStarted"), {{u"count", count}});
}
QString AppLocalizations::instantMixStarted(qint64 count) const
{
    return text(QStringLiteral("instantMixStarted"), {{u"count", count}});
}

// Downloads, cache and artwork.
QString AppLocalizations::tracksQueuedForDownload(qint64 count) const
{
    return text(QStringLiteral("tracksQueuedForDownload"), {{u"count", count}});
}
QString AppLocalizations::downloadedTrackCount(qint64 count) const
{
    return text(QStringLiteral("downloadedTrackCount"), {{u"count", count}});
}
QString AppLocalizations::matchedDownloadsImported(qint64 count) const
{
    return text(QStringLiteral("matchedDownloadsImported"), {{u"count", count}});
}
QString AppLocalizations::existingDownloadsImported(qint64 count) const
{
    return text(QStringLiteral("existingDownloadsImported"), {{u"count", count}});
}
QString AppLocalizations::downloadFolderUpdateFailed(const QString& error) const
{
    return text(QStringLiteral("downloadFolderUpdateFailed"), {{u"error", error}});
}
QString AppLocalizations::downloadLikedSongsPrompt(qint64 count) const
{
    return text(QStringLiteral("downloadLikedSongsPrompt"), {{u"count", count}});
}
// Takes a size that is already worded, such as the result of formatBytes; a raw byte count goes
// through likedSongsDownloadEstimate instead.
QString AppLocalizations::downloadSizeEstimate(const QString& size) const
{
    return text(QStringLiteral("downloadSizeEstimate"), {{u"size", size}});
}
QString AppLocalizations::likedSongsDownloadEstimate(qint64 estimatedBytes) const
{
    // Zero and negative estimates both count as "no estimate" and get the message without a size.
    // From 1 byte upwards the number is turned into text by formatBytes and placed in the
    // "downloadSizeEstimate" message.
    return estimatedBytes < 1 ? text(QStringLiteral("likedSongsDownloadNoEstimate"))
                              : downloadSizeEstimate(formatBytes(estimatedBytes));
}
QString AppLocalizations::downloadsAtATime(qint64 count) const
{
    return text(QStringLiteral("downloadsAtATime"), {{u"count", count}});
}
QString AppLocalizations::alwaysDownloadInPrompt(const QString& quality) const
{
    return text(QStringLiteral("alwaysDownloadInPrompt"), {{u"quality", quality}});
}
QString AppLocalizations::cachedTrackCount(qint64 count) const
{
    return text(QStringLiteral("cachedTrackCount"), {{u"count", count}});
}
QString AppLocalizations::imageCount(qint64 count) const { return text(QStringLiteral("imageCount"), {{u"count", count}}); }
QString AppLocalizations::cachedAlbumArtDone(qint64 count) const
{
    return text(QStringLiteral("cachedAlbumArtDone"), {{u"count", count}});
}
QString AppLocalizations::albumsWithoutArtwork(qint64 count) const
{
    return text(QStringLiteral("albumsWithoutArtwork"), {{u"count", count}});
}
QString AppLocalizations::songsWithoutLyrics(qint64 count) const
{
    return text(QStringLiteral("songsWithoutLyrics"), {{u"count", count}});
}
QString AppLocalizations::backfillLastRunFound(qint64 lyrics, qint64 covers) const
{
    return text(QStringLiteral("backfillLastRunFound"), {{u"lyrics", lyrics}, {u"covers", covers}});
}
QString AppLocalizations::countOf(qint64 done, qint64 total) const
{
    return text(QStringLiteral("countOf"), {{u"done", done}, {u"total", total}});
}
// The remaining time arrives as display text, so the caller does the formatting and has to ask
// again for a new text as the time runs down.
QString AppLocalizations::lyricsPausedResumingIn(const QString& time) const
{
    return text(QStringLiteral("lyricsPausedResumingIn"), {{u"time", time}});
}

// Playback.
QString AppLocalizations::crossfadeDuration(qint64 seconds) const
{
    return text(QStringLiteral("crossfadeDuration"), {{u"seconds", seconds}});
}
QString AppLocalizations::replayGainCoverage(qint64 percent, qint64 total, qint64 withData) const
{
    // The percentage is the caller's: it is not computed from the other two numbers or checked
    // against them, so all three should come from the same snapshot.
    return text(QStringLiteral("replayGainCoverage"), {{u"percent", percent}, {u"total", total}, {u"withData", withData}});
}

// Library sync, repair and diagnostics.
QString AppLocalizations::requestCount(qint64 count) const
{
    return text(QStringLiteral("requestCount"), {{u"count", count}});
}
QString AppLocalizations::requestsWithDetail(qint64 count, const QString& detail) const
{
    return text(QStringLiteral("requestsWithDetail"), {{u"count", count}, {u"detail", detail}});
}
QString AppLocalizations::lastRunRequests(qint64 count, const QString& detail) const
{
    return text(QStringLiteral("lastRunRequests"), {{u"count", count}, {u"detail", detail}});
}
QString AppLocalizations::tasksPending(qint64 count) const
{
    return text(QStringLiteral("tasksPending"), {{u"count", count}});
}
QString AppLocalizations::resumableTasksPending(qint64 count) const
{
    return text(QStringLiteral("resumableTasksPending"), {{u"count", count}});
}
QString AppLocalizations::cachedSongsCanonicalized(qint64 canonicalized, qint64 ambiguous) const
{
    return text(QStringLiteral("cachedSongsCanonicalized"), {{u"canonicalized", canonicalized}, {u"ambiguous", ambiguous}});
}
QString AppLocalizations::unavailableAlbumsKept(qint64 count) const
{
    return text(QStringLiteral("unavailableAlbumsKept"), {{u"count", count}});
}
QString AppLocalizations::itemsAwaitingRemoval(qint64 count) const
{
    return text(QStringLiteral("itemsAwaitingRemoval"), {{u"count", count}});
}
QString AppLocalizations::albumTrackListsPending(qint64 count) const
{
    return text(QStringLiteral("albumTrackListsPending"), {{u"count", count}});
}
QString AppLocalizations::albumTrackListsIncomplete(qint64 count) const
{
    return text(QStringLiteral("albumTrackListsIncomplete"), {{u"count", count}});
}
QString AppLocalizations::artistsRemainToVerify(qint64 count) const
{
    return text(QStringLiteral("artistsRemainToVerify"), {{u"count", count}});
}
QString AppLocalizations::removedFromLikedConfirmed(qint64 artists, qint64 albums, qint64 songs) const
{
    // Each count needs its own singular or plural form, so three part messages are formatted first
    // and their finished texts put into the sentence. With 1, 0 and 5, the artists part is
    // formatted for 1, the albums part for 0 and the songs part for 5.
    return text(QStringLiteral("removedFromLikedConfirmed"),
                {{u"artists", text(QStringLiteral("removedArtistsPart"), {{u"count", artists}})},
                 {u"albums", text(QStringLiteral("removedAlbumsPart"), {{u"count", albums}})},
                 {u"songs", text(QStringLiteral("removedSongsPart"), {{u"count", songs}})}});
}
QString AppLocalizations::lastUpdateRemoved(qint64 artists, qint64 albums, qint64 songs) const
{
    // Uses the same three part messages as removedFromLikedConfirmed, under a different outer
    // sentence. Rewording a part therefore changes both texts.
    return text(QStringLiteral("lastUpdateRemoved"),
                {{u"artists", text(QStringLiteral("removedArtistsPart"), {{u"count", artists}})},
                 {u"albums", text(QStringLiteral("removedAlbumsPart"), {{u"count", albums}})},
                 {u"songs", text(QStringLiteral("removedSongsPart"), {{u"count", songs}})}});
}
QString AppLocalizations::repairRemovesItems(qint64 count) const
{
    return text(QStringLiteral("repairRemovesItems"), {{u"count", count}});
}
QString AppLocalizations::songsToMatchByHand(qint64 count) const
{
    return text(QStringLiteral("songsToMatchByHand"), {{u"count", count}});
}
QString AppLocalizations::metadataReadyScanning(qint64 count) const
{
    return text(QStringLiteral("metadataReadyScanning"), {{u"count", count}});
}
QString AppLocalizations::catalogueRevision(const QString& revision) const
{
    return text(QStringLiteral("catalogueRevision"), {{u"revision", revision}});
}
QString AppLocalizations::everyHours(qint64 hours) const { return text(QStringLiteral("everyHours"), {{u"hours", hours}}); }
QString AppLocalizations::everyMinutes(qint64 minutes) const
{
    return text(QStringLiteral("everyMinutes"), {{u"minutes", minutes}});
}

// Changelog and first start.
QString AppLocalizations::whatsNewInVersion(const QString& version) const
{
    return text(QStringLiteral("whatsNewInVersion"), {{u"version", version}});
}
QString AppLocalizations::changeCount(qint64 count) const { return text(QStringLiteral("changeCount"), {{u"count", count}}); }
QString AppLocalizations::updatedToVersion(const QString& version) const
{
    return text(QStringLiteral("updatedToVersion"), {{u"version", version}});
}
QString AppLocalizations::meetTarloVersion(const QString& version) const
{
    return text(QStringLiteral("meetTarloVersion"), {{u"version", version}});
}
QString AppLocalizations::meetTarloNamed(const QString& version, const QString& releaseName) const
{
    // The release name is passed as "name" and the version as "version"; the variant without a
    // release name is a separate message, meetTarloVersion.
    return text(QStringLiteral("meetTarloNamed"), {{u"version", version}, {u"name", releaseName}});
}
QString AppLocalizations::showMoreFixes(qint64 count) const
{
    return text(QStringLiteral("showMoreFixes"), {{u"count", count}});
}
QString AppLocalizations::changesForOtherPlatforms(qint64 count) const
{
    return text(QStringLiteral("changesForOtherPlatforms"), {{u"count", count}});
}

// Equalizer and presets.
QString AppLocalizations::filterCount(qint64 count) const { return text(QStringLiteral("filterCount"), {{u"count", count}}); }
QString AppLocalizations::eqMaxFilters(qint64 limit) const { return text(QStringLiteral("eqMaxFilters"), {{u"limit", limit}}); }
QString AppLocalizations::eqImportLineOutOfRange(qint64 line) const
{
    return text(QStringLiteral("eqImportLineOutOfRange"), {{u"line", line}});
}
QString AppLocalizations::eqImportLineNotUnderstood(qint64 line) const
{
    return text(QStringLiteral("eqImportLineNotUnderstood"), {{u"line", line}});
}
// The filter count is a number the message can inflect, but the average difference is passed as
// text and shown as given. That lets eqImportWarningTexts hand over "?" when it has no value.
QString AppLocalizations::graphicFitSummary(qint64 filters, const QString& averageDifference) const
{
    return text(QStringLiteral("graphicFitSummary"), {{u"filters", filters}, {u"difference", averageDifference}});
}
QString AppLocalizations::presetDiscardConfirm(const QString& presetName) const
{
    return text(QStringLiteral("presetDiscardConfirm"), {{u"name", presetName}});
}
// The playback and appearance preset pickers share these texts.
QString AppLocalizations::playbackPresetDeleteConfirm(const QString& presetName) const
{
    // The key has no "playback" in it because the message serves both kinds of preset. The
    // appearance methods forward to the playback ones, so wording that should differ between the
    // two needs a key of its own first.
    return text(QStringLiteral("presetDeleteConfirm"), {{u"name", presetName}});
}
QString AppLocalizations::appearancePresetDeleteConfirm(const QString& presetName) const
{
    return playbackPresetDeleteConfirm(presetName);
}
QString AppLocalizations::playbackPresetDeleteNamed(const QString& presetName) const
{
    return text(QStringLiteral("presetDeleteNamed"), {{u"name", presetName}});
}
QString AppLocalizations::appearancePresetDeleteNamed(const QString& presetName) const
{
    return playbackPresetDeleteNamed(presetName);
}
QString AppLocalizations::playbackPresetRenameNamed(const QString& presetName) const
{
    return text(QStringLiteral("presetRenameNamed"), {{u"name", presetName}});
}
QString AppLocalizations::appearancePresetRenameNamed(const QString& presetName) const
{
    return playbackPresetRenameNamed(presetName);
}
QString AppLocalizations::playbackPresetUpdateNamed(const QString& presetName) const
{
    return text(QStringLiteral("presetUpdateNamed"), {{u"name", presetName}});
}
QString AppLocalizations::appearancePresetUpdateNamed(const QString& presetName) const
{
    return playbackPresetUpdateNamed(presetName);
}

QString AppLocalizations::couldNotOpen(const QString& label) const
{
    return text(QStringLiteral("couldNotOpen"), {{u"label", label}});
}

QString AppLocalizations::playlistChangedError() const { return text(QStringLiteral("playlistChangedError")); }
QString AppLocalizations::updateIntegrityError() const { return text(QStringLiteral("updateIntegrityError")); }

// Works in two passes: the first groups the warnings by code, the second writes one text per
// group. For filterDropped, preampMissing, filterDropped the order becomes filterDropped,
// preampMissing with counts 2 and 1, giving two texts, the first of them with a count of 2. An
// empty list gives an empty result.
QStringList AppLocalizations::eqImportWarningTexts(const QList<EqImportWarning>& warnings) const
{
    // A QHash has no dependable iteration order, so the order of first appearance is kept in a
    // list beside the counts.
    QList<EqImportWarningCode> order;
    QHash<EqImportWarningCode, qint64> counts;
    std::optional<QString> lastGraphicFit;
    for (const EqImportWarning& warning : warnings) {
        // This test must come before the increment below, which inserts the code into the hash;
        // the other way round, no code would ever be added to the order.
        if (!counts.contains(warning.code)) {
            order.append(warning.code);
        }
        // operator[] inserts a zero for a code not yet seen, so the first warning of a code brings
        // its count to 1.
        ++counts[warning.code];
        if (warning.code == EqImportWarningCode::graphicFitted) {
            // Several fitted curves leave one text, and the last one's detail wins. A missing
            // detail is stored as an empty string rather than left unset, so the optional holds a
            // value whenever this code is in the order list; the dereference in the second pass
            // relies on that.
            lastGraphicFit = warning.detail.value_or(QString());
        }
    }
    QStringList texts;
    // as_const keeps the range-for from calling the non-const begin(), which could detach the list
    // and copy it.
    for (const EqImportWarningCode code : std::as_const(order)) {
        // There is no default branch, so an enum value without a case here would add no text at
        // all.
        switch (code) {
        case EqImportWarningCode::preampSummed:
            texts.append(text(QStringLiteral("eqWarningPreampSummed")));
            break;
        case EqImportWarningCode::preampMissing:
            texts.append(text(QStringLiteral("eqWarningPreampMissing")));
            break;
        case EqImportWarningCode::instructionIgnored:
            // This message and the one for dropped filters state how many warnings were merged;
            // the other codes are reported without that number.
            texts.append(text(QStringLiteral("eqWarningInstructionIgnored"), {{u"count", counts.value(code)}}));
            break;
        case EqImportWarningCode::filterDropped:
            texts.append(text(QStringLiteral("eqWarningFilterDropped"), {{u"count", counts.value(code)}}));
            break;
        case EqImportWarningCode::channelsLimited:
            texts.append(text(QStringLiteral("eqWarningChannelsLimited")));
            break;
        case EqImportWarningCode::splitChannels:
            texts.append(text(QStringLiteral("eqWarningSplitChannels")));
            break;
        case EqImportWarningCode::graphicFitted: {
            // The detail is read as "<filter count>|<average difference>". "12|0.8" gives 12 and
            // "0.8"; "12" alone gives 12 and "?"; an empty detail splits into one empty part,
            // which is no number, and gives 0 and "?".
            const QStringList parts = lastGraphicFit->split(u'|');
            bool ok = false;
            const qint64 filters = parts.value(0).toLongLong(&ok);
            // The size check is needed because at(1) requires the second part to exist, whereas
            // value(0) above tolerates a missing one.
            texts.append(graphicFitSummary(ok ? filters : 0, parts.size() > 1 ? parts.at(1) : QStringLiteral("?")));
            break;
        }
        }
    }
    return texts;
}

// One entry still being matched changes the text for the whole list, since the number found may
// yet grow. With three entries of which two have a library song, the result is countOfAvailable(2,
// 3) once matching has ended, but tracksAvailableMatching(2), without a total, while any entry is
// pending. An empty list gives countOfAvailable(0, 0).
QString AppLocalizations::trendingMatchSummary(const QList<ChartEntryMatch>& entries) const
{
    qint64 available = 0;
    bool anyMatching = false;
    for (const ChartEntryMatch& entry : entries) {
        // Counted whether or not the entry is still matching, so the interim text includes songs
        // found so far.
        available += entry.hasLibrarySong ? 1 : 0;
        anyMatching = anyMatching || entry.matching;
    }
    return anyMatching ? tracksAvailableMatching(available) : countOfAvailable(available, entries.size());
}

QString AppLocalizations::deezerChartSubtitle(const QList<ChartEntryMatch>& entries) const
{
    // The song count is the length of the chart list, including entries with no library song; the
    // availability part is what tells the two apart. Both parts are finished texts when the outer
    // message receives them.
    return text(QStringLiteral("deezerChartSubtitle"),
                {{u"songs", deezerChartSongs(entries.size())}, {u"availability", trendingMatchSummary(entries)}});
}

// Tells an absent record from an incomplete one. Without a "removed" object there is no text, but
// inside that object a missing or unusable count reads as 0: {"removed": {"albums": 2}} gives
// lastUpdateRemoved(0, 2, 0). Three zeros still produce a text, so hiding it in that case is up to
// the caller.
std::optional<QString> AppLocalizations::lastUpdateRemovedFromJson(const QString& json) const
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    // Text that fails to parse yields a null document, which is not an object either, so broken
    // JSON, empty input and a top-level array all leave here.
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue removed = document.object().value(QStringLiteral("removed"));
    // A missing key yields an undefined value, so this test covers both an absent "removed" and
    // one of another type.
    if (!removed.isObject()) {
        return std::nullopt;
    }
    const QJsonObject counts = removed.toObject();
    return lastUpdateRemoved(readRemovalCount(counts.value(QStringLiteral("artists"))),
                             readRemovalCount(counts.value(QStringLiteral("albums"))),
                             readRemovalCount(counts.value(QStringLiteral("songs"))));
}

// Never fails, so one bad field does not cost the caller the other counts. The number 2.9 gives 2
// and the text " 7 " gives 7, while the text "2.5" gives 0 because only whole numbers are parsed
// from text.
qint64 readRemovalCount(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Written as a negated comparison because every ordering comparison with NaN is false;
        // "number < 0" would let NaN through to the cast.
        if (!(number >= 0)) { // negatives and NaN
            return 0;
        }
        // The largest qint64 has no exact double and rounds up to 2^63, one more than the type can
        // hold. The test therefore includes equality: casting 2^63 or more to qint64 would be
        // undefined behaviour.
        if (number >= static_cast<double>(std::numeric_limits<qint64>::max())) {
            return std::numeric_limits<qint64>::max();
        }
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        bool ok = false;
        // Text beyond the qint64 range fails to parse and ends as 0, unlike a JSON number of that
        // size, which is capped at the maximum above.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        // A removal count is never negative; a stored "-3" is as unusable as
        // a stored -3.
        return ok && parsed > 0 ? parsed : 0;
    }
    // Booleans, null, arrays, objects and missing values end here.
    return 0;
}

// The function-local static is built on the first call, and the language guarantees this happens
// once even if threads race for it. Callers share one object and may keep the reference while the
// program runs.
const AppLocalizations& appLocalizationsEn()
{
    static const AppLocalizations kEnglish = [] {
        // The ":/" prefix names a file in the Qt resources built into the program, so the message
        // file has to be compiled in under exactly this path.
        QFile file(QStringLiteral(":/l10n/app_en.arb"));
        if (!file.open(QIODevice::ReadOnly)) {
            // qFatal ends the program by default. There is nothing to fall back to, because the
            // English texts are themselves the fallback of resolveAppLocalizations.
            qFatal("the built-in English message texts are missing");
        }
        return AppLocalizations(MessageCatalog::fromArb(file.readAll()));
    }();
    return kEnglish;
}

// Compares the language alone, so en_US and en_GB both qualify. The "C" locale has a language
// value of its own and does not, although resolveAppLocalizations still answers it with English.
bool isSupportedAppLocale(const QLocale& locale)
{
    return locale.language() == QLocale::English;
}

// The lookup is exact: "iw" becomes "he", but "IW" and "iw_IL" come back as given. Callers need to
// pass a bare, lower-case language code.
QString canonicalLanguageCode(const QString& languageCode)
{
    // The deprecated ISO 639 codes still met in locale settings.
    static const QHash<QString, QString> kReplaced{
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")}, {QStringLiteral("sh"), QStringLiteral("sr")},
        {QStringLiteral("tl"), QStringLiteral("fil")}, {QStringLiteral("no"), QStringLiteral("nb")},
    };
    // The second argument is the default, which is how a code outside the table is returned
    // unchanged.
    return kReplaced.value(languageCode, languageCode);
}

// The strict counterpart of resolveAppLocalizations: only the exact code "en" is accepted, so "EN"
// or "en_US" throws instead of falling back.
const AppLocalizations& lookupAppLocalizations(const QString& languageCode)
{
    if (languageCode == u"en") {
        return appLocalizationsEn();
    }
    throw std::invalid_argument(
        QStringLiteral("AppLocalizations has no texts for the locale \"%1\"").arg(languageCode).toStdString());
}

// Settles on a code in three steps: the app setting if it is not blank, otherwise the platform's
// language, then the replacement of deprecated codes. With no setting and a de_DE platform the
// code is "de", which has no texts, so English is returned.
const AppLocalizations& resolveAppLocalizations(const std::optional<QString>& appLocale, const QLocale& platformLocale)
{
    QString code;
    // A setting made up of spaces counts as unset, just like an absent one, and leaves the choice
    // to the platform.
    if (appLocale && !appLocale->trimmed().isEmpty()) {
        code = appLocale->trimmed();
    } else {
        // QLocale::name() has the form language_territory, so the part before the first underscore
        // turns "en_US" into "en". The app setting above is not cut this way and is compared
        // whole.
        code = platformLocale.name().section(u'_', 0, 0);
    }
    code = canonicalLanguageCode(code);
    // The code is tested before the lookup, because lookupAppLocalizations throws for anything but
    // "en". The test for English thus stands here, in that function and in isSupportedAppLocale,
    // and a further language would touch all three.
    return code == u"en" ? lookupAppLocalizations(code) : lookupAppLocalizations(QStringLiteral("en"));
}

} // namespace tarlo
