#pragma once

#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_page_rows.h"

namespace tarlo {

// The album cards of the Albums grid, keyed by album id.
class AlbumGridModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { AlbumIdRole = Qt::UserRole + 1, NameRole, ArtistNameRole, YearRole, CoverArtRole, CoverArtRevisionRole, LikedRole };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownCount(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows every album of the list.
    void setAlbums(QList<AlbumsTableData> albums);
    // Shows the rows `shown` (ascending) of `source`. The rows are read in
    // place, not copied: a typed key that only narrows or widens the shown
    // rows of the same list costs a walk over row pointers. True when a
    // shown row changed.
    bool setAlbums(QList<AlbumsTableData> source, const QList<int>& shown);
    QList<AlbumsTableData> albums() const;
    // A shown row, also while a new list is being swept in; none outside.
    const AlbumsTableData* albumAt(int row) const
    {
        return row >= 0 && row < rowCount() ? rows_.at(rowIndex(row)) : nullptr;
    }

private:
    // The list the rows point into; it is never changed in place.
    QList<AlbumsTableData> source_;
    QList<const AlbumsTableData*> rows_;
};

// The flattened artist list: letter headers and the artists under them.
class ArtistRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        LetterRole,
        ArtistIdRole,
        NameRole,
        AlbumCountRole,
        CoverArtRole,
        CoverArtRevisionRole,
        LikedRole,
    };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(QList<ArtistListItem> items);
    const QList<ArtistListItem>& items() const { return rows_; }

private:
    QList<ArtistListItem> rows_;
};

// The "By Year" list: year headers and rows of up to two albums (the
// albums role is a list of AlbumCard).
class YearRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, LabelRole, IsYearlessRole, DecadeRole, AlbumsRole };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(QList<YearListItem> items);
    const QList<YearListItem>& items() const { return rows_; }

private:
    QList<YearListItem> rows_;
};

// What one artist card or tile reads in QML; empty for no artist.
struct ArtistCard {
    Q_GADGET
    Q_PROPERTY(QString artistId MEMBER artistId CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(int albumCount MEMBER albumCount CONSTANT FINAL)
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)

public:
    QString artistId;
    QString name;
    QString coverArt;
    int coverArtRevision = 0;
    int albumCount = 0;
    bool liked = false;
    bool isExternal = false;
    bool operator==(const ArtistCard&) const = default;
};

ArtistCard artistCard(const ArtistsTableData& artist);

// What one album card reads in QML; its cover flies under the hero tag of
// the kind of place it sits in ("album", "year_album", "liked_album", ...).
// Empty for no album.
struct AlbumCard {
    Q_GADGET
    Q_PROPERTY(QString albumId MEMBER albumId CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString artistName MEMBER artistName CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)
    Q_PROPERTY(QString heroTag MEMBER heroTag CONSTANT FINAL)

public:
    QString albumId;
    QString name;
    QString artistName;
    QString coverArt;
    int coverArtRevision = 0;
    bool liked = false;
    QString heroTag;
    bool operator==(const AlbumCard&) const = default;
};

AlbumCard albumCard(const AlbumsTableData& album, const QString& heroKind);

} // namespace tarlo
