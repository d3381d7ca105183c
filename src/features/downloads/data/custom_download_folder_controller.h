#pragma once

#include "common/completer.h"
#include "common/error_description.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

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
    // Previews the folder (path trimmed) first, moves the downloads into it, then imports
    // what the preview recognised. An import that fails after the switch passes its
    // error on: the folder is in use all the same.
    QCoro::Task<PermanentDownloadImportResult> useCustomFolder(QString folderPath);
    QCoro::Task<void> disableCustomFolder();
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
