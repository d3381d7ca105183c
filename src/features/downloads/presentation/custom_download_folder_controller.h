#pragma once

#include "common/completer.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DownloadService;

// The custom download folder actions of the downloads screen: one at a
// time, in the order they were asked for, busy while any runs.
class CustomDownloadFolderController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    CustomDownloadFolderController(DownloadService& service, ManualDownloadMatchingController& matching,
                                   QObject* parent = nullptr);

    bool busy() const { return running_ > 0; }

    // None without a custom folder path.
    QCoro::Task<std::optional<PermanentDownloadImportResult>> rescan();
    // Previews the folder first, moves the downloads into it, then imports
    // what the preview recognised.
    QCoro::Task<PermanentDownloadImportResult> enable(QString folderPath);
    QCoro::Task<void> disable();
    QCoro::Task<PermanentDownloadImportResult> importManualMatches(PermanentDownloadImportPreview preview,
                                                                   QHash<QString, QString> songIdsByPath);

Q_SIGNALS:
    void busyChanged();

private:
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<PermanentDownloadImportResult> importAndHandOver(PermanentDownloadImportPreview preview);

    DownloadService& service_;
    ManualDownloadMatchingController& matching_;
    Completer<Unit> tail_ = Completer<Unit>::completed(Unit{});
    int running_ = 0;
};

} // namespace tarlo
