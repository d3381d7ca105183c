/*
 * Turns a failed download's row into one line of text and puts it on the clipboard, followed by a
 * notice. The text is built separately from the copying, so it can be had without a clipboard or a
 * caller.
 */
#include "common_widgets/download_queue_entry_actions.h"

#include "common/credential_redaction.h"
#include "common_widgets/app_notices.h"
#include "routing/app_notice_scope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>

namespace tarlo {

QString downloadFailureDetailsText(const DownloadQueueTableData& row)
{
    QString text = row.failureReason
                       ? QString::fromLatin1(QMetaEnum::fromType<DownloadFailureReason>().valueToKey(int(*row.failureReason)))
                       : QStringLiteral("unknown");
    // An empty detail counts as none, so no dangling colon is left behind the reason.
    if (row.failureDetail && !row.failureDetail->isEmpty()) {
        text += QStringLiteral(": ") + redactServerAddresses(redactCredentials(*row.failureDetail));
    }
    return text;
}

void copyDownloadFailureDetails(QObject* caller, const DownloadQueueTableData& row, AppNoticeController* notices)
{
    // Without a caller nothing is copied, even when a notice controller was passed.
    if (!caller) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(downloadFailureDetailsText(row));
    }
    showAppNotice(notices ? notices : appNoticeControllerOf(caller), QStringLiteral("Error details copied"),
                  AppNoticeLevel::success);
}

} // namespace tarlo
