#pragma once

#include "features/home/presentation/update_tile.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarlo {

class UpdateCells;
struct IntegrationPolicy;
class UpdateDownloadDialogModel;
struct UpdateInfo;
template <typename T>
class AsyncCell;
template <typename T>
class ValueCell;

// _UpdateTile: the card of a found release that was not dismissed, while
// automatic update checks are allowed. Install opens the download dialog
// (or the download page without an asset); the notes open only as a web
// address.
class HomeUpdateTileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool releaseNotes READ releaseNotes NOTIFY changed)
public:
    struct Deps {
        ValueCell<IntegrationPolicy>& integrationPolicy;
    };
    HomeUpdateTileModel(Deps deps, UpdateCells& updates, QObject* parent = nullptr);
    ~HomeUpdateTileModel() override;

    bool visible() const { return card().has_value(); }
    QString title() const { return card() ? card()->title : QString(); }
    QString message() const { return card() ? card()->message : QString(); }
    QString buttonLabel() const { return card() ? card()->buttonLabel : QString(); }
    bool releaseNotes() const { return card() && card()->releaseNotes && notesLink(); }

    Q_INVOKABLE void install();
    Q_INVOKABLE void openReleaseNotes();
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    void updateDialogRequested(QObject* dialog);

private:
    std::optional<UpdateTileCard> card() const;
    std::optional<UpdateInfo> update() const;
    std::optional<QUrl> notesLink() const;
    static QCoro::Task<void> runDismiss(QPointer<HomeUpdateTileModel> tile, QString key);

    Deps deps_;
    UpdateCells& updates_;
    std::shared_ptr<AsyncCell<std::optional<UpdateInfo>>> update_;
    std::shared_ptr<AsyncCell<std::optional<QString>>> dismissed_;
};

} // namespace tarlo
