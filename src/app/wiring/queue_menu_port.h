#pragma once

#include "features/library/domain/entity_menu_ports.h"

#include <QObject>

namespace tarlo {

class AppGraph;

// The menus' queue operations on the application's queue controller,
// reached at each call so that a menu never makes the queue's cells before
// it is used. One per graph, owned by it: queueMenuPortOf finds or makes it.
class QueueMenuPort : public QObject, public QueueControllerPort {
    Q_OBJECT

public:
    explicit QueueMenuPort(AppGraph& graph);

    QCoro::Task<void> playSongs(QList<SongsTableData> songs, int startIndex = 0) override;
    QCoro::Task<void> addToQueue(QString songId) override;
    QCoro::Task<void> playNext(QString songId) override;

private:
    AppGraph& graph_;
};

QueueMenuPort& queueMenuPortOf(AppGraph& graph);

// The menus' artist playback on the graph's artist playback controller.
class ArtistPlaybackMenuPort : public QObject, public ArtistPlaybackPort {
    Q_OBJECT

public:
    explicit ArtistPlaybackMenuPort(AppGraph& graph);
    QCoro::Task<void> start(QString artistId, ArtistPlaybackAction action) override;

private:
    AppGraph& graph_;
};

ArtistPlaybackMenuPort& artistPlaybackMenuPortOf(AppGraph& graph);

} // namespace tarlo
