#pragma once

#include "database/tables/albums_table.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_page_models.h"

namespace tarlo {

// The album cards of the artist page's two sections, own albums first and
// then the albums the artist takes part in. A new filter reaches the grid
// as a keyed diff: kept cards stay, so a key only drops or adds the cards
// it changes.
class ArtistAlbumCardsModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(int ownCount READ ownCount NOTIFY sectionsChanged)
    Q_PROPERTY(int featuredCount READ featuredCount NOTIFY sectionsChanged)
    // Moves on with every change: tiles that read a card by position
    // read it again.
    Q_PROPERTY(int revision READ revision NOTIFY sectionsChanged)
public:
    enum Role {
        AlbumIdRole = Qt::UserRole + 1,
        SectionRole,
        NameRole,
        ArtistNameRole,
        CoverArtRole,
        CoverArtRevisionRole,
        HeroTagRole,
    };
    enum class Section { own = 0, featured = 1 };

    struct Card {
        Section section = Section::own;
        QString albumId;
        QString name;
        QString artistName;
        QString coverArt;
        qint64 coverArtRevision = 0;
        QString heroTag;
        bool operator==(const Card&) const = default;
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setSections(const QList<AlbumsTableData>& own, const QList<AlbumsTableData>& featured);
    int ownCount() const { return ownCount_; }
    int featuredCount() const { return int(cards_.size()) - ownCount_; }
    int revision() const { return revision_; }
    const QList<Card>& cards() const { return cards_; }

    // The card at a position of a section (0 own, 1 featured); empty past the end.
    Q_INVOKABLE tarlo::AlbumCard at(int section, int index) const;

    static Card cardOf(Section section, const AlbumsTableData& album);

signals:
    void sectionsChanged();

private:
    QList<Card> cards_;
    int ownCount_ = 0;
    int revision_ = 0;
};

} // namespace tarlo
