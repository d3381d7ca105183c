/*
 * Turns album, artist and year rows into the named roles and small cards that QML reads. A setter
 * passes the new rows to applyRows or applySweptRows with a key function, which tells which row is
 * which, and an equality function, which tells whether a row with a known key changed. data() then
 * answers from rows_. The album model differs from the other two: its rows_ are pointers into the
 * list held in source_, so the list and the pointers have to be replaced together.
 */
#include "features/library/presentation/library_page_models.h"

#include "features/cover_art/data/cover_art_cache_key.h"

#include <numeric>
#include <utility>

namespace tarlo {

namespace {

// A missing value becomes an invalid QVariant, so QML can tell "no year" from a year of 0.
template <typename T>
QVariant optionalValue(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The prefixes keep the two kinds of row apart: an artist whose id is "B" gives "a:B", the header
// of letter B gives "h:B".
QString artistItemKey(const ArtistListItem& item)
{
    return item.artist ? QStringLiteral("a:") + item.artist->id : QStringLiteral("h:") + item.letter;
}

// Compares the whole artist, so a new like or cover under an unchanged key still counts as a
// change.
bool sameArtistItem(const ArtistListItem& a, const ArtistListItem& b)
{
    return a.letter == b.letter && a.artist == b.artist;
}

// A row is named by its first album: a new album in the middle of a year
// shifts the rows after it, which then change in place.
QString yearItemKey(const YearListItem& item)
{
    // The suffix keeps an undated header distinct from a dated one with the same label: "1994"
    // gives "y:1994", or "y:1994:none" when yearless.
    if (item.isHeader())
        return QStringLiteral("y:") + item.label + (item.isYearless ? QStringLiteral(":none") : QString());
    // first() needs a non-empty list; isHeader() is true exactly when albums is empty, so the
    // return above guarantees one.
    return QStringLiteral("r:") + item.albums.first().id;
}

// Rows [A, B] and [A, C] share the key of A; comparing all albums is what reveals the new second
// one.
bool sameYearItem(const YearListItem& a, const YearListItem& b)
{
    return a.label == b.label && a.isYearless == b.isYearless && a.decade == b.decade && a.albums == b.albums;
}

} // namespace

// Unlike the model roles, a card has plain fields: a missing count or revision reads as 0 and a
// missing cover as an empty string.
ArtistCard artistCard(const ArtistsTableData& artist)
{
    return {.artistId = artist.id,
            .name = artist.name,
            .coverArt = artist.coverArt.value_or(QString()),
            .coverArtRevision = int(artist.coverArtRevision.value_or(0)),
            .albumCount = int(artist.albumCount.value_or(0)),
            .liked = artist.starred.has_value(),
            .isExternal = artist.isExternal};
}

AlbumCard albumCard(const AlbumsTableData& album, const QString& heroKind)
{
    return {.albumId = album.id,
            .name = album.name,
            .artistName = album.artistName.value_or(QString()),
            .coverArt = album.coverArt.value_or(QString()),
            .coverArtRevision = int(album.coverArtRevision.value_or(0)),
            .liked = album.starred.has_value(),
            .heroTag = coverArtHeroTag(heroKind, album.coverArt, album.id)};
}

QVariant AlbumGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // The view's row goes through rowIndex before it reaches rows_, as in albumAt; the two must
    // stay in step.
    const AlbumsTableData& album = *rows_.at(rowIndex(index.row()));
    switch (role) {
    case AlbumIdRole: return album.id;
    case Qt::DisplayRole:
    case NameRole: return album.name;
    case ArtistNameRole: return album.artistName.value_or(QString());
    case YearRole: return optionalValue(album.year);
    case CoverArtRole: return album.coverArt.value_or(QString());
    case CoverArtRevisionRole: return optionalValue(album.coverArtRevision);
    case LikedRole: return album.starred.has_value();
    default: return {};
    }
}

// QML can read only the roles named here. data() also answers Qt::DisplayRole, which has no name
// in this map.
QHash<int, QByteArray> AlbumGridModel::roleNames() const
{
    return {{AlbumIdRole, "albumId"},   {NameRole, "name"},
            {ArtistNameRole, "artistName"}, {YearRole, "year"},
            {CoverArtRole, "coverArt"}, {CoverArtRevisionRole, "coverArtRevision"},
            {LikedRole, "liked"}};
}

void AlbumGridModel::setAlbums(QList<AlbumsTableData> albums)
{
    // Three albums give the rows 0, 1, 2, so the whole list takes the same path as a filtered one.
    QList<int> all(albums.size());
    std::iota(all.begin(), all.end(), 0);
    setAlbums(std::move(albums), all);
}

bool AlbumGridModel::setAlbums(QList<AlbumsTableData> source, const QList<int>& shown)
{
    // The pointers are taken before source is moved. A move hands over the list's buffer, so the
    // elements keep their addresses; a deep copy or a detach of source_ would leave the pointers
    // aimed at the wrong buffer.
    QList<const AlbumsTableData*> next;
    next.reserve(shown.size());
    for (const int row : shown)
        next.append(&std::as_const(source).at(row));
    // Within one list a row is its address: a typed key hashes no ids.
    const bool sameList = source.isSharedWith(source_);
    // The old list stays alive until the sweep is over: kept rows point into it.
    const QList<AlbumsTableData> previous = std::exchange(source_, std::move(source));
    // Equal addresses settle the matter without comparing fields, which is the usual case when
    // only the filter changed.
    const auto same = [](const AlbumsTableData* a, const AlbumsTableData* b) { return a == b || *a == *b; };
    // Across two lists the same album sits at different addresses, so the id has to be the key
    // there. The explicit reference return type avoids copying each id.
    const bool changed = sameList
                             ? applySweptRows(rows_, next, [](const AlbumsTableData* a) { return a; }, same)
                             : applySweptRows(rows_, next, [](const AlbumsTableData* a) -> const QString& { return a->id; }, same);
    // Same ids and values: only where the rows point changes.
    rows_ = std::move(next);
    return changed;
}

// Returns copies, which stay valid after a later setAlbums drops the list that rows_ points into.
QList<AlbumsTableData> AlbumGridModel::albums() const
{
    QList<AlbumsTableData> albums;
    albums.reserve(rows_.size());
    for (const AlbumsTableData* album : rows_)
        albums.append(*album);
    return albums;
}

QVariant ArtistRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto& item = rows_.at(index.row());
    // Header and letter roles are answered first because both kinds of row have them. The header
    // return below then lets the rest dereference the artist.
    if (role == IsHeaderRole)
        return !item.artist.has_value();
    if (role == LetterRole)
        return item.letter;
    if (!item.artist)
        return role == Qt::DisplayRole ? QVariant(item.letter) : QVariant();
    const auto& artist = *item.artist;
    switch (role) {
    case ArtistIdRole: return artist.id;
    case Qt::DisplayRole:
    case NameRole: return artist.name;
    case AlbumCountRole: return optionalValue(artist.albumCount);
    case CoverArtRole: return artist.coverArt.value_or(QString());
    case CoverArtRevisionRole: return optionalValue(artist.coverArtRevision);
    case LikedRole: return artist.starred.has_value();
    default: return {};
    }
}

QHash<int, QByteArray> ArtistRowsModel::roleNames() const
{
    return {{IsHeaderRole, "isHeader"},         {LetterRole, "letter"},     {ArtistIdRole, "artistId"},
            {NameRole, "name"},                 {AlbumCountRole, "albumCount"}, {CoverArtRole, "coverArt"},
            {CoverArtRevisionRole, "coverArtRevision"}, {LikedRole, "liked"}};
}

void ArtistRowsModel::setItems(QList<ArtistListItem> items)
{
    applyRows(rows_, std::move(items), artistItemKey, sameArtistItem);
}

QVariant YearRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto& item = rows_.at(index.row());
    switch (role) {
    case IsHeaderRole: return item.isHeader();
    case Qt::DisplayRole:
    // Only the undated header gets the substitute text; an undated album row returns its own
    // label, which buildYearListItems leaves empty.
    case LabelRole: return item.isYearless && item.isHeader() ? QStringLiteral("Unknown year") : item.label;
    case IsYearlessRole: return item.isYearless;
    case DecadeRole: return optionalValue(item.decade);
    // The cards are built anew on every read of this role, and a header row yields an empty list.
    case AlbumsRole: {
        QList<AlbumCard> albums;
        for (const auto& album : item.albums)
            albums.append(albumCard(album, QStringLiteral("year_album")));
        return QVariant::fromValue(albums);
    }
    default: return {};
    }
}

QHash<int, QByteArray> YearRowsModel::roleNames() const
{
    return {{IsHeaderRole, "isHeader"}, {LabelRole, "label"}, {IsYearlessRole, "isYearless"},
            {DecadeRole, "decade"}, {AlbumsRole, "albums"}};
}

void YearRowsModel::setItems(QList<YearListItem> items)
{
    applyRows(rows_, std::move(items), yearItemKey, sameYearItem);
}

} // namespace tarlo
