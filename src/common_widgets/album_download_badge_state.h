/*
 * Gives QML a small object that turns an album id into a badge kind and text. It waits until its
 * properties are set before it looks up the album's cell, then reports a change only when the
 * badge differs.
 */
#pragma once

#include "common_widgets/album_card_model.h"
#include "providers/download_cells.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tarlo {

// The badge of one album tile, following its download state cell.
class AlbumDownloadBadgeState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString albumId READ albumId WRITE setAlbumId NOTIFY albumIdChanged)
    // 0 none, 1 complete, 2 partial, 3 active.
    Q_PROPERTY(int kind READ kind NOTIFY badgeChanged)
    Q_PROPERTY(QString text READ text NOTIFY badgeChanged)

public:
    explicit AlbumDownloadBadgeState(QObject* parent = nullptr);
    ~AlbumDownloadBadgeState() override;

    QString albumId() const { return albumId_; }
    void setAlbumId(const QString& id);
    // QML compares these numbers, so the order of the Kind values must not change.
    int kind() const { return int(badge_.kind); }
    QString text() const { return badge_.text; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void albumIdChanged();
    void badgeChanged();

private:
    void follow();
    void update();

    QString albumId_;
    bool complete_ = false;
    // Shared ownership keeps the cell alive while it is followed; null means no badge.
    std::shared_ptr<DownloadCells::TileCell> cell_;
    QMetaObject::Connection changed_;
    AlbumDownloadBadge badge_;
};

} // namespace tarlo
