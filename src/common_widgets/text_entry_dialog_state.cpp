/*
 * Runs the host's check as a detached coroutine and turns its outcome into state the dialog can
 * bind to. submit() sets the busy flag and starts run(), which awaits the check, clears the flag,
 * stores the error and emits changed(); accepted() follows only when the check returned no error.
 * reset() drops an old error, but leaves a running check alone.
 */
#include "common_widgets/text_entry_dialog_state.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"

#include <QPointer>

namespace tarlo {

TextEntryDialogState::TextEntryDialogState(Submit submit, QObject* parent)
    : QObject(parent)
    , submit_(std::move(submit))
{
}

void TextEntryDialogState::submit(const QString& text)
{
    if (submitting_ || !submit_) {
        return;
    }
    submitting_ = true;
    emit changed();
    launchDetached(run(text), QStringLiteral("Text entry submit"));
}

void TextEntryDialogState::reset()
{
    if (!submitting_ && errorText_) {
        errorText_.reset();
        emit changed();
    }
}

QCoro::Task<void> TextEntryDialogState::run(QString text)
{
    // This object may be destroyed while the check is awaited, so the guard and the copied
    // callable live in the coroutine's own frame.
    QPointer<TextEntryDialogState> self(this);
    const Submit submit = submit_;
    std::optional<QString> error;
    bool failed = false;
    try {
        error = co_await submit(text);
    } catch (const std::exception& e) {
        // An un-awaited task would drop this; the dialog would stay busy for good.
        AppLogger::warning(QStringLiteral("Text entry submit failed: ") + redactCredentials(QString::fromUtf8(e.what())));
        failed = true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Text entry submit failed."));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    submitting_ = false;
    if (failed) {
        errorText_ = kFailedText;
    } else {
        errorText_ = error;
    }
    emit changed();
    if (!failed && !error) {
        emit accepted(text);
    }
}

} // namespace tarlo
