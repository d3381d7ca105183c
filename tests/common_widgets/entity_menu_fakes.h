#pragma once

// Recording stand-ins for the queue, artist playback and playlist dialog
// the menus call, and a log of every notice a controller showed.

#include "common/operation_cancelled_exception.h"
#include "features/library/domain/entity_menu_ports.h"
#include "routing/app_notice_controller.h"

#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tarlo::test {

class RecordingQueue : public QueueControllerPort {
public:
    enum class Failure { none, error, cancelled };

    // Every call as "play:<ids>@<start>", "add:<id>" or "next:<id>".
    QStringList calls;
    // Keyed by the call's text.
    QHash<QString, Failure> failures;
    // Runs inside each call, before it ends (a caller closing meanwhile).
    std::function<void(const QString&)> during;

    QCoro::Task<void> playSongs(QList<SongsTableData> songs, int startIndex) override
    {
        QStringList ids;
        for (const SongsTableData& song : songs) {
            ids.append(song.id);
        }
        co_await step(QStringLiteral("play:%1@%2").arg(ids.join(QLatin1Char(','))).arg(startIndex));
    }
    QCoro::Task<void> addToQueue(QString songId) override { co_await step(QStringLiteral("add:") + songId); }
    QCoro::Task<void> playNext(QString songId) override { co_await step(QStringLiteral("next:") + songId); }

private:
    QCoro::Task<void> step(QString call)
    {
        calls.append(call);
        if (during) {
            during(call);
        }
        switch (failures.value(call, Failure::none)) {
        case Failure::error:
            throw std::runtime_error("queue failed");
        case Failure::cancelled:
            throw OperationCancelledException(QStringLiteral("queue"));
        case Failure::none:
            break;
        }
        co_return;
    }
};

class RecordingArtistPlayback : public ArtistPlaybackPort {
public:
    QList<QPair<QString, ArtistPlaybackAction>> starts;
    QCoro::Task<void> start(QString artistId, ArtistPlaybackAction action) override
    {
        starts.append({artistId, action});
        co_return;
    }
};

class RecordingPlaylists : public AddToPlaylistPort {
public:
    QList<QStringList> opened;
    QCoro::Task<void> showAddToPlaylistSheet(QObject*, QStringList songIds) override
    {
        opened.append(songIds);
        co_return;
    }
};

// Every notice shown, as "<level>: <message>".
class NoticeLog : public QObject {
public:
    explicit NoticeLog(AppNoticeController& notices)
        : notices_(notices)
    {
        connect(&notices, &AppNoticeController::changed, this, [this] {
            if (notices_.visible() && notices_.noticeId() != lastId_) {
                lastId_ = notices_.noticeId();
                shown.append(notices_.levelName() + QStringLiteral(": ") + notices_.message());
            }
        });
    }
    QStringList shown;

private:
    AppNoticeController& notices_;
    int lastId_ = 0;
};

} // namespace tarlo::test
