#pragma once

#include "features/library/presentation/keyed_list_model.h"
#include "features/playlists/presentation/create_playlist_dialog.h"
#include "providers/playlist_providers.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

namespace add_to_playlist_sheet_enums {
Q_NAMESPACE
// The add-to-playlist sheet's body.
enum class AddToPlaylistSheetStatus { loading, failed, empty, list };
Q_ENUM_NS(AddToPlaylistSheetStatus)
} // namespace add_to_playlist_sheet_enums
using add_to_playlist_sheet_enums::AddToPlaylistSheetStatus;

// The add-to-playlist sheet's rows: the playlists the viewer may edit, in
// the list cell's order, keyed by id.
class AddToPlaylistSheetModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(tarlo::add_to_playlist_sheet_enums::AddToPlaylistSheetStatus status READ status NOTIFY statusChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SubtitleRole, CoverArtRole };

    AddToPlaylistSheetModel(PlaylistCells::PlaylistsCell& playlists, std::function<std::optional<QString>()> viewer,
                            QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AddToPlaylistSheetStatus status() const { return status_; }
    std::optional<PlaylistsTableData> playlistAt(int row) const;

signals:
    void statusChanged();

private:
    void rebuild();

    PlaylistCells::PlaylistsCell& playlists_;
    std::function<std::optional<QString>()> viewer_;
    QList<PlaylistsTableData> rows_;
    AddToPlaylistSheetStatus status_ = AddToPlaylistSheetStatus::loading;
};

// The create dialog's switch row over the availability and remembered
// choice cells; Enter and "New Playlist" go through submit().
class CreatePlaylistDialogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(bool switchValue READ switchValue NOTIFY changed)
public:
    CreatePlaylistDialogViewModel(ValueCell<bool>& available, ValueCell<bool>& remembered,
                                  std::function<QCoro::Task<void>(bool)> writeRemembered, QObject* parent = nullptr);

    QString subtitle() const { return model_.subtitle(); }
    bool switchEnabled() const { return model_.switchEnabled(); }
    bool switchValue() const { return model_.switchValue(); }

    Q_INVOKABLE void toggle(bool value);
    // False for a blank name: the dialog stays open.
    Q_INVOKABLE bool submit(const QString& text);
    // What the dialog closed with; none when cancelled.
    const std::optional<CreatePlaylistRequest>& result() const { return result_; }

signals:
    void changed();

private:
    ValueCell<bool>& available_;
    ValueCell<bool>& remembered_;
    CreatePlaylistDialogModel model_;
    std::optional<CreatePlaylistRequest> result_;
};

// "Edit Playlist": the name field and, for a device playlist, the "Save on
// Server" switch, usable only when the server could take the playlist when
// the dialog opened. Nothing is written before Save.
class EditPlaylistDialogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool showsSaveOnServer READ showsSaveOnServer CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool switchEnabled READ switchEnabled CONSTANT)
    Q_PROPERTY(bool switchValue READ switchValue NOTIFY changed)
public:
    EditPlaylistDialogViewModel(PlaylistsTableData playlist, bool serverAvailable, QObject* parent = nullptr);

    QString name() const { return playlist_.name; }
    bool showsSaveOnServer() const { return playlist_.isLocal; }
    QString subtitle() const;
    bool switchEnabled() const { return available_; }
    bool switchValue() const { return saveOnServer_; }

    Q_INVOKABLE void toggle(bool value);
    // False for a blank name: the dialog stays open.
    Q_INVOKABLE bool submit(const QString& text);
    // The name as typed when Save closed the dialog; none when cancelled.
    const std::optional<QString>& result() const { return result_; }
    bool saveOnServer() const { return saveOnServer_; }
    const PlaylistsTableData& playlist() const { return playlist_; }

signals:
    void changed();

private:
    PlaylistsTableData playlist_;
    bool available_;
    bool saveOnServer_ = false;
    std::optional<QString> result_;
};

} // namespace tarlo
