#pragma once

#include "features/library/presentation/entity_menu_actions.h"
#include "common_widgets/entity_menu_model.h"
#include "common_widgets/genre_chips_model.h"
#include "features/downloads/domain/song_download_state.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

// What a menu follows while it is open.
struct EntityMenuSources {
    LibraryCells* library = nullptr;
    std::function<std::shared_ptr<ValueCell<SongDownloadState>>(const QString& songId)> songDownloadState;
};

// One song, album or artist menu: its entries as a list for the sheet (kept
// up to date while it is open: the heart and the stars change in place) or
// a snapshot for the popup, and the chosen entry run for the caller through
// EntityMenuActions once the menu has closed.
class EntityMenuViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's state")
    Q_PROPERTY(tarlo::entity_menu_view_enums::EntityMenuKind kind READ kind NOTIFY changed)
    Q_PROPERTY(QString entityId READ entityId NOTIFY changed)
    Q_PROPERTY(int request READ request NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // A song's artist and album, as the sheet's header joins them; null
    // when the song has none.
    Q_PROPERTY(QString artistName READ artistName NOTIFY changed)
    Q_PROPERTY(QString albumName READ albumName NOTIFY changed)
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(bool ratingDimmed READ ratingDimmed NOTIFY changed)
    Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
    // The genres as chips, keyed by the genre's key.
    Q_PROPERTY(QList<tarlo::GenreChip> genreChips READ genreChips NOTIFY changed)
    // The sheet's chips of the song's genres; each opens its genre. None
    // where the menu was made without them.
    Q_PROPERTY(tarlo::GenreChipsModel* genreChipsModel READ genreChipsModel CONSTANT)
    // The song header's cover.
    Q_PROPERTY(QString coverArtId READ coverArtId NOTIFY changed)
    Q_PROPERTY(int coverArtRevision READ coverArtRevision NOTIFY changed)
    Q_PROPERTY(bool external READ external NOTIFY changed)
    // A list page plays a song's "Play Now" within its listed songs: set, the
    // choice is handed to it through playNowChosen instead of run here.
    Q_PROPERTY(bool playsSongsInPlace MEMBER playsSongsInPlace_ NOTIFY changed)
    // The album page's song menu (SongMenuInput::albumPage).
    Q_PROPERTY(bool albumSongs MEMBER albumSongs_ NOTIFY changed)

public:
    enum Role {
        ActionRole = Qt::UserRole + 1,
        // int(EntityMenuLineKind).
        KindRole,
        KeyRole,
        LabelRole,
        IconRole,
        SubtitleRole,
        DividerBeforeRole,
        EnabledRole,
        DimmedRole,
        DestructiveRole,
    };
    Q_ENUM(Role)

    EntityMenuViewModel(EntityMenuSources sources, EntityMenuActions* actions, QObject* parent = nullptr);
    ~EntityMenuViewModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each open starts a new request; what an older one waited for is
    // dropped. The popup form reads its item once; the sheet follows it.
    void openSongRow(SongsTableData song, EntityMenuForm form);
    Q_INVOKABLE void openSong(const QString& songId, bool popup);
    // A song the library has no row for: `row` holds a SongsTableData.
    Q_INVOKABLE void openSongFields(const QVariant& row, bool popup);
    Q_INVOKABLE void openAlbum(const QString& albumId, bool popup);
    Q_INVOKABLE void openArtist(const QString& artistId, bool popup);
    // Stops following the item (the menu has gone).
    Q_INVOKABLE void release();

    // Whether choosing the entry closes the sheet first: like, and a
    // download refused for an unavailable song, keep it open.
    Q_INVOKABLE bool closesSheet(int action) const;
    // The chosen entry for the caller, which must still be there.
    Q_INVOKABLE void choose(QObject* caller, int action);
    // A star of the sheet's rating control, and the rating row itself.
    Q_INVOKABLE void rate(QObject* caller, int star);
    Q_INVOKABLE void tapRatingRow(QObject* caller);
    // A popup choice that opens the rating dialog instead of running: the
    // song's cells are followed again for the dialog's live stars.
    Q_INVOKABLE bool opensRatingDialog(int action);
    // The dialog's new rating (0 clears); ratingWritten tells how it went.
    Q_INVOKABLE void rateFromDialog(QObject* caller, int rating);
    // The popup's lines: {text, value, objectName} or {divider: true}.
    Q_INVOKABLE QVariantList popupEntries() const;

    EntityMenuKind kind() const { return kind_; }
    QString entityId() const { return id_; }
    int request() const { return request_; }
    bool loaded() const { return loaded_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString artistName() const;
    QString albumName() const;
    int rating() const { return songState().rating; }
    bool ratingDimmed() const { return kind_ == Kind::song && songState().unavailable; }
    QStringList genres() const;
    QList<GenreChip> genreChips() const;
    GenreChipsModel* genreChipsModel() const { return chips_; }
    // Given once, right after the menu is made; it follows the song's genres.
    void setGenreChipsModel(GenreChipsModel* chips);
    QString coverArtId() const { return song_ ? song_->coverArt.value_or(QString()) : QString(); }
    int coverArtRevision() const { return song_ ? int(song_->coverArtRevision.value_or(0)) : 0; }
    bool external() const { return song_ && song_->isExternal; }
    const std::vector<EntityMenuEntry>& entries() const { return entries_; }

signals:
    void changed();
    // The item of the current request has loaded (at once for a row).
    void ready(int request);
    // "Play Now" of a song while playsSongsInPlace is set.
    void playNowChosen(const QString& songId);
    // The rating dialog's write for that request has ended.
    void ratingWritten(int request, bool ok);

private:
    using Kind = EntityMenuKind;
    struct Watched;
    bool playsSongsInPlace_ = false;
    bool albumSongs_ = false;
    QCoro::Task<void> writeDialogRating(QPointer<QObject> caller, SongsTableData song, int rating, int request);

    void begin(Kind kind, const QString& id, EntityMenuForm form);
    void follow(StateCell* cell);
    void recompute();
    void applyEntries(std::vector<EntityMenuEntry> entries);
    QString keyOf(const EntityMenuEntry& entry) const;
    SongMenuState songState() const;
    SongMenuInput songInput() const;
    void watchSongCells();
    void watchAlbumSongs();
    void markLoaded();

    EntityMenuSources sources_;
    QPointer<EntityMenuActions> actions_;
    QPointer<GenreChipsModel> chips_;
    Kind kind_ = Kind::none;
    EntityMenuForm form_ = EntityMenuForm::sheet;
    QString id_;
    int request_ = 0;
    bool loaded_ = false;
    QString title_;
    QString subtitle_;
    std::optional<SongsTableData> song_;
    std::optional<AlbumWithSongs> album_;
    std::optional<ArtistsTableData> artist_;
    std::unique_ptr<Watched> watched_;
    std::vector<EntityMenuEntry> entries_;
};

} // namespace tarlo
