#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace tarlo {

class PlaylistDetailModel;

// What the playlist page's QML reads: the view to show by name, the header
// texts and the visible entries keyed by occurrence.
class PlaylistDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString ownerLine READ ownerLine NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool playlistEmpty READ playlistEmpty NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
public:
    explicit PlaylistDetailViewModel(std::unique_ptr<PlaylistDetailModel> model, QObject* parent = nullptr);
    ~PlaylistDetailViewModel() override;

    // "loading", "failed", "notFound" or "list".
    QString view() const;
    QString name() const;
    QString ownerLine() const;
    bool editable() const;
    bool playlistEmpty() const;
    QVariantList entries() const;

    Q_INVOKABLE void setFilter(const QString& filter);
    Q_INVOKABLE void removeEntry(int playlistIndex);
    Q_INVOKABLE void retry();

signals:
    void changed();
    void movedTo(const QString& serverPlaylistId);

private:
    std::unique_ptr<PlaylistDetailModel> model_;
};

} // namespace tarlo
