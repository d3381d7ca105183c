/*
 * Flattens two album lists into one list of cards and offers it to a Qt view by role.
 * setSections() makes the cards through cardOf(), own albums first, and passes the old and new
 * lists to the base class for a keyed row update. The border between the sections is kept only as
 * ownCount_, from which featuredCount() and at() work out their positions, so the order of the
 * cards and that count belong together.
 */
#include "features/library/presentation/artist_album_cards_model.h"

namespace tarlo {

namespace {

// The section is part of the key, so an album id listed in both sections still gives two rows: id
// "7" becomes "own:7" and "in:7".
QString keyOf(const ArtistAlbumCardsModel::Card& card)
{
    return (card.section == ArtistAlbumCardsModel::Section::own ? QStringLiteral("own:") : QStringLiteral("in:"))
           + card.albumId;
}

} // namespace

ArtistAlbumCardsModel::Card ArtistAlbumCardsModel::cardOf(Section section, const AlbumsTableData& album)
{
    const QString cover = album.coverArt.value_or(QString());
    // The tag has the same form as the one albumEntries() builds in the view model: cover "c1" and
    // album "7" give "artist_album:c1:7". Change both together.
    return Card{.section = section,
                .albumId = album.id,
                .name = album.name,
                .artistName = album.artistName.value_or(QString()),
                .coverArt = cover,
                .coverArtRevision = album.coverArtRevision.value_or(0),
                .heroTag = QStringLiteral("artist_album:") + cover + QLatin1Char(':') + album.id};
}

int ArtistAlbumCardsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cards_.size());
}

QVariant ArtistAlbumCardsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= cards_.size()) {
        return {};
    }
    const Card& card = cards_.at(index.row());
    switch (role) {
    case AlbumIdRole:
        return card.albumId;
    case SectionRole:
        return int(card.section);
    case NameRole:
        return card.name;
    case ArtistNameRole:
        return card.artistName;
    case CoverArtRole:
        return card.coverArt;
    case CoverArtRevisionRole:
        return card.coverArtRevision;
    case HeroTagRole:
        return card.heroTag;
    default:
        return {};
    }
}

QHash<int, QByteArray> ArtistAlbumCardsModel::roleNames() const
{
    return {{AlbumIdRole, "albumId"},         {SectionRole, "section"}, {NameRole, "name"},
            {ArtistNameRole, "artistName"},   {CoverArtRole, "coverArt"},
            {CoverArtRevisionRole, "coverArtRevision"}, {HeroTagRole, "heroTag"}};
}

void ArtistAlbumCardsModel::setSections(const QList<AlbumsTableData>& own, const QList<AlbumsTableData>& featured)
{
    QList<Card> next;
    next.reserve(own.size() + featured.size());
    for (const AlbumsTableData& album : own) {
        next.append(cardOf(Section::own, album));
    }
    for (const AlbumsTableData& album : featured) {
        next.append(cardOf(Section::featured, album));
    }
    // The view model calls this on each rebuild, so an equal result must not move revision_.
    // ownCount_ cannot be out of date here, because the section takes part in the comparison.
    if (next == cards_) {
        return;
    }
    applyRows(cards_, std::move(next), keyOf, [](const Card& a, const Card& b) { return a == b; });
    // Count and revision are set before the signal, since the properties' readers fetch them in
    // response to it.
    ownCount_ = int(own.size());
    ++revision_;
    emit sectionsChanged();
}

AlbumCard ArtistAlbumCardsModel::at(int section, int index) const
{
    // With 3 own and 2 featured cards, at(1, 0) reads cards_[3] and at(1, 2) gives an empty card.
    // A section value other than 0 is read as featured.
    const int first = section == int(Section::own) ? 0 : ownCount_;
    const int count = section == int(Section::own) ? ownCount_ : featuredCount();
    if (index < 0 || index >= count) {
        return {};
    }
    const Card& card = cards_.at(first + index);
    return {.albumId = card.albumId,
            .name = card.name,
            .artistName = card.artistName,
            .coverArt = card.coverArt,
            .coverArtRevision = int(card.coverArtRevision),
            .heroTag = card.heroTag};
}

} // namespace tarlo
