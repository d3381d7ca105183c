/*
 * Stands in for the download worker so that tests can see what the service asks for without any
 * transfer. An overridden coroutine first appends a text entry to one shared list, which keeps the
 * order across different methods, and then gives its answer. Answers come from plain fields, from
 * fixed defaults or from callbacks that a test installs before it drives the service.
 */
#pragma once

#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_worker.h"

#include <QStringList>

#include <functional>

namespace tarlo::test {

// Records what the service asks of its worker; each answer can be replaced.
class RecordingDownloadWorker : public DownloadWorker {
public:
    // Entries read as a name followed by its arguments, separated by colons. Booleans appear as 0
    // or 1, so pausing is recorded as "setPaused:1".
    QStringList calls;
    bool folderUsable = true;
    // What isPumping answers.
    bool pumping = false;
    // Left empty, the pass finishes at once and answers true. A callback can suspend instead,
    // which lets a test observe the service while a pass is still running.
    std::function<QCoro::Task<bool>(bool force)> lyricsPass;
    std::function<QCoro::Task<bool>(bool force)> artworkPass;
    std::function<QCoro::Task<void>(DownloadQueueTableData)> transferBody;
    PermanentDownloadImportPreview nextPreview;

    // Compares whole entries, so the arguments belong in the text: "lyrics" alone does not match
    // "lyrics:0".
    int count(const QString& call) const { return int(calls.count(call)); }

    QCoro::Task<void> pumpQueue() override
    {
        // QCoro tasks start running when called, so the entry is there even before the caller
        // awaits. The pumping field is left as it is; a test sets it by hand.
        calls << QStringLiteral("pump");
        co_return;
    }
    bool isPumping() const override { return pumping; }
    // The row is taken by value, so it lives in the coroutine frame and stays valid while
    // transferBody is suspended.
    QCoro::Task<void> transfer(DownloadQueueTableData row) override
    {
        calls << QStringLiteral("transfer:%1").arg(row.id);
        if (transferBody) {
            co_await transferBody(row);
        }
    }
    QCoro::Task<bool> ensureCustomFolderAvailable(bool explicitRepair) override
    {
        // The repair flag changes only the recorded text. The answer is folderUsable either way.
        calls << (explicitRepair ? QStringLiteral("ensureFolder:repair") : QStringLiteral("ensureFolder"));
        co_return folderUsable;
    }
    QCoro::Task<void> reevaluate() override
    {
        calls << QStringLiteral("reevaluate");
        co_return;
    }
    QCoro::Task<void> repairCustomFolder() override
    {
        calls << QStringLiteral("repair");
        co_return;
    }
    QCoro::Task<void> setPaused(bool paused) override
    {
        calls << QStringLiteral("setPaused:%1").arg(paused);
        co_return;
    }
    QCoro::Task<void> markQueuedRowsWithFolderProblem() override
    {
        calls << QStringLiteral("markQueued");
        co_return;
    }
    QCoro::Task<void> runRecoveryStep(DownloadRecoveryStep step) override
    {
        // The step is recorded as its integer value, so reordering the enumerators changes the
        // expected entries.
        calls << QStringLiteral("recovery:%1").arg(int(step));
        co_return;
    }
    QCoro::Task<PermanentDownloadImportPreview> preview(QString folder, bool trustOwnFolder) override
    {
        // Only the trust flag is recorded; the folder is not.
        calls << QStringLiteral("preview:%1").arg(trustOwnFolder);
        co_return nextPreview;
    }
    QCoro::Task<bool> backfillLyrics(bool force) override
    {
        // Recorded before the callback is awaited, so the entry can be seen while the pass is held
        // open.
        calls << QStringLiteral("lyrics:%1").arg(force);
        if (lyricsPass) {
            co_return co_await lyricsPass(force);
        }
        co_return true;
    }
    QCoro::Task<bool> backfillArtwork(bool force) override
    {
        calls << QStringLiteral("artwork:%1").arg(force);
        if (artworkPass) {
            co_return co_await artworkPass(force);
        }
        co_return true;
    }
    QCoro::Task<int> downloadAlbum(QString albumId, std::optional<QString> format, std::optional<QString> quality) override
    {
        // An unset format or quality is written as "-", giving "album:7:-:-" for album 7. Passing
        // the three values to one arg call keeps a percent sign in an id from being taken for a
        // placeholder.
        calls << QStringLiteral("album:%1:%2:%3").arg(albumId, format.value_or(QStringLiteral("-")), quality.value_or(QStringLiteral("-")));
        co_return 1;
    }
    QCoro::Task<int> downloadSongs(QStringList songIds, std::optional<QString> format, std::optional<QString> quality) override
    {
        calls << QStringLiteral("songs:%1:%2:%3").arg(songIds.join(u','), format.value_or(QStringLiteral("-")),
                                                      quality.value_or(QStringLiteral("-")));
        // Answers as if every requested song had been queued, duplicates counted.
        co_return int(songIds.size());
    }
    QCoro::Task<int> downloadLikedSongs(QStringList songIds, std::optional<QString> format,
                                        std::optional<QString> quality) override
    {
        // The prefix is the only difference from downloadSongs, so a test can tell which of the
        // two was called.
        calls << QStringLiteral("liked:%1:%2:%3").arg(songIds.join(u','), format.value_or(QStringLiteral("-")),
                                                      quality.value_or(QStringLiteral("-")));
        co_return int(songIds.size());
    }
};

} // namespace tarlo::test
