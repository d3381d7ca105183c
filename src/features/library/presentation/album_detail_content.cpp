/*
 * Works out what an album page shows from the rows and filter values handed in: the listed tracks
 * and their disc headers, the text for an empty list, and the header's credits, links and sizes.
 * The functions keep no page state, so their answers follow from their arguments. For the track
 * list, activeAlbumQuery picks the text, the caller brings it into search form, visibleAlbumSongs
 * filters, buildAlbumRenderItems adds headers and albumEmptyState explains an empty result. The
 * song positions in the render items count in the filtered list, so both lists must come from the
 * same pass.
 */
#include "features/library/presentation/album_detail_content.h"

#include "common/app_localizations.h"
#include "features/integrations/domain/integration_policy.h"
#include "providers/library_cells.h"
#include "utils/artist_names.h"
#include "utils/catalog_source.h"
#include "utils/ecma_regex.h"
#include "utils/genre_key.h"
#include "utils/html_entities.h"
#include "utils/search_text.h"

#include <QUrl>

#include <cmath>

namespace tarlo {

namespace {

int discOf(const SongsTableData& song)
{
    return song.discNumber ? int(*song.discNumber) : 1;
}

} // namespace

bool isRemoteAlbum(const std::optional<AlbumsTableData>& album, const QString& albumId)
{
    // The row's flag is enough by itself. Without a row, or with an unflagged one, the id decides,
    // so a page can tell before its row has been read.
    if (album && album->isExternal) {
        return true;
    }
    return isExternalCatalogId(albumId);
}

bool albumHasContent(const std::optional<AlbumWithSongs>& album, const QString& albumId)
{
    if (!album) {
        return false;
    }
    // A library album without songs still counts, which lets the page say that it has no tracks; a
    // remote one in that state has nothing to show yet.
    return !isRemoteAlbum(album->album, albumId) || !album->songs.isEmpty();
}

QString activeAlbumQuery(const QString& typeFilterText, const QString& searchQuery)
{
    // The test uses the search form but the result is only trimmed. Text that normalizes to
    // nothing, such as blanks, gives way to the search field.
    if (!normalizeSearchText(typeFilterText).isEmpty()) {
        return typeFilterText.trimmed();
    }
    if (!normalizeSearchText(searchQuery).isEmpty()) {
        return searchQuery.trimmed();
    }
    return {};
}

QList<SongsTableData> visibleAlbumSongs(const QList<SongsTableData>& songs, const AlbumSongFilter& filter)
{
    QList<SongsTableData> visible;
    visible.reserve(songs.size());
    for (const SongsTableData& song : songs) {
        // One match in the title or the artist name is enough.
        if (!filter.query.isEmpty()
            && !anyFieldContains(filter.query, {std::optional<QString>(song.title), song.artistName})) {
            continue;
        }
        if (filter.likedOnly && !song.starred) {
            continue;
        }
        // While the downloaded ids are not known the set is empty, so no song passes.
        if (filter.downloadedOnly && !filter.downloadedSongIds.contains(song.id)) {
            continue;
        }
        visible.append(song);
    }
    return visible;
}

QList<AlbumRenderItem> buildAlbumRenderItems(const QList<SongsTableData>& visible,
                                             const QList<SongsTableData>& allSongs)
{
    QList<AlbumRenderItem> items;
    if (visible.isEmpty()) {
        return items;
    }
    // Discs are counted over the whole album and not the visible songs, so a filter that leaves
    // only disc 2 of a two-disc album still shows its header.
    QSet<int> discs;
    for (const SongsTableData& song : allSongs) {
        discs.insert(discOf(song));
    }
    const bool headers = discs.size() > 1;
    std::optional<int> previousDisc;
    for (int i = 0; i < visible.size(); ++i) {
        const int disc = discOf(visible[i]);
        // An empty previousDisc differs from every number, so the first song gets a header,
        // flagged as the first. Songs on discs 1, 1, 2 give header 1, two songs, header 2, one
        // song. Only neighbours are compared, so the songs must come grouped by disc or a header
        // repeats.
        if (headers && previousDisc != disc) {
            items.append({AlbumRenderItem::Kind::disc, disc, !previousDisc.has_value(), -1});
        }
        previousDisc = disc;
        items.append({AlbumRenderItem::Kind::song, disc, false, i});
    }
    return items;
}

AlbumEmptyState albumEmptyState(bool anyItems, const QString& normalizedQuery, bool likedOnly, bool downloadedOnly)
{
    using Kind = AlbumEmptyState::Kind;
    if (anyItems) {
        return {};
    }
    // The order of the checks is the priority: a query explains the empty list before the
    // downloaded filter does, and that one before the liked filter. This case carries an icon but
    // no texts.
    if (!normalizedQuery.isEmpty()) {
        return {Kind::noResults, {}, {}, QStringLiteral("search_off")};
    }
    if (downloadedOnly) {
        return {Kind::noDownloaded, QStringLiteral("No Downloaded Content"),
                QStringLiteral("Download albums or tracks to see them here."), QStringLiteral("download_done")};
    }
    if (likedOnly) {
        return {Kind::noLiked, QStringLiteral("No Liked Tracks in This Album"),
                QStringLiteral("None of the tracks in this album have been liked yet."),
                QStringLiteral("favorite_border")};
    }
    return {Kind::noTracks, QStringLiteral("No Tracks for This Album"),
            QStringLiteral("Sync your library to load album tracks."), QStringLiteral("music_note")};
}

AlbumSongPlayback albumSongPlayback(const QList<SongsTableData>& visible, const SongsTableData& tapped)
{
    for (int i = 0; i < visible.size(); ++i) {
        // The id decides, not the whole row, so a song whose other fields changed since the tap is
        // still found in the list.
        if (visible[i].id == tapped.id) {
            return {visible, i};
        }
    }
    AlbumSongPlayback alone;
    alone.songs.append(tapped);
    return alone;
}

QList<ArtistRef> albumArtistLinks(const AlbumsTableData& album)
{
    if (!album.artists.isEmpty()) {
        return album.artists;
    }
    const QString id = album.artistId.value_or(QString());
    const QString name = album.artistName.value_or(QString());
    // A link needs both a target and a text; with either missing the header gets none.
    if (id.isEmpty() || name.isEmpty()) {
        return {};
    }
    QList<ArtistRef> links;
    // The row holds a single artist id, so each name split from the credit links to that same
    // artist.
    for (const QString& piece : splitArtistCredit(name)) {
        links.append(ArtistRef{id, piece});
    }
    // A credit that splits into nothing is linked whole.
    if (links.isEmpty()) {
        links.append(ArtistRef{id, name});
    }
    return links;
}

QString formatAlbumDuration(qint64 totalSeconds, const AppLocalizations& texts)
{
    // Half a minute rounds up (3,570 s is one hour), unlike printf's ties.
    const qint64 minutes = qint64(std::floor(double(totalSeconds) / 60.0 + 0.5));
    // Hours are split off after rounding, so 60 minutes never appear as such: 3,569 s gives 59
    // minutes, 3,570 s gives 60 and so 1 hour 0 minutes.
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    return hours > 0 ? texts.durationHoursMinutes(hours, rest) : texts.durationMinutes(rest);
}

QString albumMetadataLine(const std::optional<qint64>& year, const QList<SongsTableData>& allSongs,
                          const AppLocalizations& texts)
{
    QStringList parts;
    if (year && *year > 0) {
        parts.append(QString::number(*year));
    }
    parts.append(texts.songCount(allSongs.size()));
    qint64 total = 0;
    for (const SongsTableData& song : allSongs) {
        // A song without a duration adds nothing, so the total can be lower than the real playing
        // time.
        total += song.duration.value_or(0);
    }
    // Totals under a minute are left out, even 59 s, which would round to 1 minute.
    if (total >= 60) {
        parts.append(formatAlbumDuration(total, texts));
    }
    return parts.join(QStringLiteral(" • "));
}

QStringList albumGenreNames(const QList<SongsTableData>& allSongs)
{
    QList<std::optional<QStringList>> lists;
    for (const SongsTableData& song : allSongs) {
        // Only library songs are passed on, so outside songs have no say in the ranking.
        if (!song.isExternal) {
            lists.append(song.genres);
        }
    }
    return summarizeGenres(lists);
}

QString cleanAlbumNotes(const QString& notes)
{
    static const QRegularExpression kTag = ecmaRegex(QStringLiteral("<[^>]+>"));
    static const QRegularExpression kBlanks = ecmaRegex(QStringLiteral(R"(\s+)"));
    // A tag becomes a blank and not nothing, so "one<br>two" reads "one two" instead of running
    // together.
    QString text = replaceEach(notes, kTag, [](const QRegularExpressionMatch&) { return QStringLiteral(" "); });
    // Entities are decoded after the tags are gone: "&lt;b&gt;" is meant as visible text and would
    // be dropped as a tag if decoded first. Blanks are folded last, to catch those the two steps
    // before produced.
    text = decodeHtmlEntities(text);
    text = replaceEach(text, kBlanks, [](const QRegularExpressionMatch&) { return QStringLiteral(" "); });
    return text.trimmed();
}

bool isMusicBrainzId(const QString& id)
{
    // Five groups of 8, 4, 4, 4 and 12 hexadecimal digits in either case, anchored at both ends so
    // an id inside a longer text does not count.
    static const QRegularExpression kId = ecmaRegex(QStringLiteral(
        "^[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}$"));
    return matchIn(kId, id).hasMatch();
}

AlbumAbout albumAboutOf(const std::optional<AlbumInfo>& info)
{
    AlbumAbout about;
    if (!info) {
        return about;
    }
    about.notes = cleanAlbumNotes(info->notes.value_or(QString()));
    // Opened as stored, but only as a web address: a server's text could
    // otherwise name a file or another scheme handler.
    const QString lastFm = info->lastFmUrl.value_or(QString());
    if (!lastFm.trimmed().isEmpty() && isWebUrlWithHost(QUrl(lastFm, QUrl::StrictMode))) {
        about.lastFmUrl = lastFm;
    }
    const QString mbid = info->musicBrainzId.value_or(QString());
    // The id becomes part of a path, so one of another form yields no link. The notes and the
    // other link do not depend on it.
    if (isMusicBrainzId(mbid)) {
        about.musicBrainzUrl = QLatin1String(kMusicBrainzSite) + QStringLiteral("/release-group/") + mbid;
    }
    return about;
}

QString albumHeroTag(const std::optional<QString>& heroTag, const QString& albumId, bool desktop)
{
    // A blank tag counts as none; any other is returned as given, blanks included, because it has
    // to equal the opener's tag.
    if (heroTag && !heroTag->trimmed().isEmpty()) {
        return *heroTag;
    }
    const QString kind = desktop ? QStringLiteral("album_detail") : QStringLiteral("album");
    // For the desktop page of album "al-7" the key is "cover_art_album_detail_al-7".
    const QString entity = albumId.trimmed().isEmpty() ? QStringLiteral("unknown") : albumId;
    return QStringLiteral("cover_art_") + kind + QLatin1Char('_') + entity;
}

AlbumDesktopHeaderMetrics albumDesktopHeaderMetrics(double windowWidth, double windowHeight, double headerWidth)
{
    // The shell's desktop width and height classes.
    const bool compact = windowWidth < 1008;
    const bool isShort = windowHeight < 760;
    const bool tall = windowHeight >= 960;
    AlbumDesktopHeaderMetrics m;
    // A compact width shrinks the artwork only in a tall window; a short one gets 140 at any
    // width. A 1280 by 800 window with a 950 wide header gets artwork 200, a gap of 28, three
    // title lines and the actions beside the title, 16 apart and at most 640 wide.
    m.artwork = tall ? (compact ? 208 : 260) : isShort ? 140 : 200;
    m.artworkGap = isShort ? 16 : compact ? 20 : 28;
    m.titleLines = isShort ? 2 : 3;
    m.titleGap = isShort ? 4 : compact ? 8 : 10;
    // Measured on the header and not the window. The action gap and width below depend on this, so
    // it must be set before them.
    m.actionsBeside = !tall && headerWidth >= 900;
    m.actionGap = m.actionsBeside ? 16 : isShort ? 8 : compact ? 16 : 20;
    m.actionMaxWidth = m.actionsBeside ? 640 : 0;
    m.compactLike = isShort;
    m.iconOnlyDownload = compact || isShort;
    return m;
}

} // namespace tarlo
