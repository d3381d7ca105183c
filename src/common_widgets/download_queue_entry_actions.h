#pragma once

#include "database/tables/download_queue_table.h"

#include <QObject>
#include <QString>

namespace tarlo {

class AppNoticeController;

// What "copy error details" of a download-queue row puts on the clipboard:
// the failure reason's name ("unknown" without one), then ": " and the
// detail with credentials and server addresses taken out. A detail often is
// an error text holding the request URL, and the clipboard leaves the process.
QString downloadFailureDetailsText(const DownloadQueueTableData& row);

// Copies the text above and shows "Error details copied" on the caller's
// notices (the notice scope above `caller` when `notices` is none).
void copyDownloadFailureDetails(QObject* caller, const DownloadQueueTableData& row,
                                AppNoticeController* notices = nullptr);

} // namespace tarlo
