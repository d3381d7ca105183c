/*
 * Drives the update dialog as a state machine over the download phase. The phase, the install mode
 * and two failure flags determine the message and the buttons, and trigger accepts only an action
 * that the current buttons offer. The usual path is confirm, downloading, done, applying; refusals
 * and failures branch off to phases with their own way out. Download and install run as detached
 * coroutines with copies of what they need, and their handlers touch the model only after a check
 * that it still exists. Every phase change goes through setPhase, which tells the view.
 */
#include "features/settings/presentation/update_dialog_model.h"

#include "api/external_http_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/domain/update_exceptions.h"

#include <QMetaEnum>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace tarlo {

QString releaseNotesRichText(const QString& markdown)
{
    QTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // Images and links go: the notes are text, nothing to fetch or follow.
    QList<QPair<int, int>> images;
    // Links are changed in place, which keeps all text positions. Images are only collected,
    // because removing text here would shift the positions still to be visited. The image test
    // comes first, so an image inside a link is removed along with that link.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat()) {
                images.append({fragment.position(), fragment.length()});
            } else if (fragment.charFormat().isAnchor()) {
                QTextCursor cursor(&document);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                // setCharFormat replaces the whole format, so the fragment's own format is copied
                // and only its anchor parts are cleared; bold or italic text stays as it was.
                QTextCharFormat plain = fragment.charFormat();
                plain.setAnchor(false);
                plain.setAnchorHref(QString());
                cursor.setCharFormat(plain);
            }
        }
    }
    // Removed from the last to the first so the remaining positions hold: with images of length 1
    // at 10 and 40, taking out the first one first would move the other to 39.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return document.toHtml();
}

namespace {

// These modes get their own installing message, and when the update cannot be applied they lead to
// the packageManager phase instead of noWriteAccess.
bool isPackageMode(UpdateInstallMode mode)
{
    return mode == UpdateInstallMode::linuxDeb || mode == UpdateInstallMode::linuxRpm ||
           mode == UpdateInstallMode::linuxPackageManaged;
}

UpdateDialogButton action(UpdateDialogAction which, const char* label, bool filled = false, bool withIcon = true)
{
    // Opening a page, fetching the release and applying it each show what they do.
    using A = UpdateDialogAction;
    // Retry, dismiss and cancel fall through to an empty icon name.
    const QString icon = which == A::download || which == A::manual ? QStringLiteral("open_in_new")
                         : which == A::install                      ? QStringLiteral("download")
                         : which == A::restart                      ? QStringLiteral("restart_alt")
                                                                    : QString();
    if (!withIcon) {
        return {which, QString::fromLatin1(QMetaEnum::fromType<UpdateDialogAction>().valueToKey(static_cast<int>(which))),
                QString::fromUtf8(label), filled, QString()};
    }
    return {which, QString::fromLatin1(QMetaEnum::fromType<UpdateDialogAction>().valueToKey(static_cast<int>(which))),
            QString::fromUtf8(label), filled, icon};
}

} // namespace

UpdateDownloadDialogModel::UpdateDownloadDialogModel(UpdateInfo update, UpdateInstallMode mode, UpdateDialogPorts ports,
                                                     QObject* parent)
    : QObject(parent)
    , update_(std::move(update))
    , mode_(mode)
    , ports_(std::move(ports))
{
}

UpdateDownloadDialogModel::~UpdateDownloadDialogModel()
{
    // A download still running is cancelled first. The alive flag is then cleared by hand because
    // a QPointer turns null only in the QObject destructor, which runs after this body.
    closed();
    *alive_ = false;
}

QString UpdateDownloadDialogModel::phaseName() const
{
    return storedName(phase_);
}

QString UpdateDownloadDialogModel::title() const
{
    return QStringLiteral("Update Available");
}

QString UpdateDownloadDialogModel::notes() const
{
    // Missing notes and notes of nothing but whitespace both give an empty string.
    return update_.notes && !update_.notes->trimmed().isEmpty() ? releaseNotesRichText(*update_.notes) : QString();
}

QString UpdateDownloadDialogModel::percentText() const
{
    // Rounded down so that 100% appears only once progress reaches 1: 0.996 shows as 99%, where
    // rounding to nearest would show 100%.
    return QString::number(static_cast<int>(std::floor(progress_ * 100))) + QLatin1Char('%');
}

QString UpdateDownloadDialogModel::message() const
{
    switch (phase_) {
    case DownloadPhase::confirm:
        return update_.tag + QStringLiteral(" is ready to download.");
    case DownloadPhase::downloading:
        return QStringLiteral("Downloading ") + update_.tag + QStringLiteral("…");
    case DownloadPhase::done:
        return mode_ == UpdateInstallMode::androidApk
                   ? QStringLiteral("Download complete. Ready to install.")
                   : QStringLiteral("Download complete. Restart the app to apply the update.");
    case DownloadPhase::applying:
        return isPackageMode(mode_) ? QStringLiteral("Installing the update. This can take a minute.")
                                    : QStringLiteral("Applying update…");
    case DownloadPhase::noWriteAccess:
        return QStringLiteral("Tarlo cannot update itself from this location. Please download manually.");
    case DownloadPhase::packageManager:
        return QStringLiteral("Tarlo was installed by your system's package manager. Update it from there, for "
                              "example with your software updater or AUR helper.");
    case DownloadPhase::signatureMismatch:
        return QStringLiteral("This update is signed with a different key than your installed version. Uninstall "
                              "Tarlo, then install the new version manually.");
    case DownloadPhase::error:
        // Damage is tested first and can come from the download or from the apply step, which
        // checks integrity too.
        if (downloadDamaged_) {
            return QStringLiteral("The update download was damaged. Try again.");
        }
        return applyFailed_ ? QStringLiteral("Could not apply the update automatically.")
                            : QStringLiteral("Download failed. Please try again.");
    }
    return {};
}

// Serves both as the list of buttons to draw and as the rule for what trigger accepts, so a new
// action has to be added here as well as in the switch there.
QList<UpdateDialogButton> UpdateDownloadDialogModel::actions() const
{
    switch (phase_) {
    case DownloadPhase::confirm:
        // An offer this machine does not install opens its release page.
        if (update_.delivery == UpdateDelivery::releasePage || update_.delivery == UpdateDelivery::storeRedirect) {
            return {action(UpdateDialogAction::dismiss, "Dismiss"), action(UpdateDialogAction::download, "Download", true)};
        }
        return {action(UpdateDialogAction::dismiss, "Dismiss"), action(UpdateDialogAction::install, "Install", true)};
    case DownloadPhase::downloading:
        return {action(UpdateDialogAction::cancel, "Cancel")};
    case DownloadPhase::done:
        // No buttons means that trigger refuses everything in this phase, including restart, so an
        // APK never reaches applyUpdate that way.
        if (mode_ == UpdateInstallMode::androidApk) {
            return {};
        }
        return {action(UpdateDialogAction::dismiss, "Dismiss"), action(UpdateDialogAction::restart, "Restart & Update", true)};
    // With no buttons, neither a second restart nor a dismiss can come through trigger during the
    // install.
    case DownloadPhase::applying:
        return {};
    case DownloadPhase::noWriteAccess:
    case DownloadPhase::packageManager:
    case DownloadPhase::signatureMismatch:
        return {action(UpdateDialogAction::dismiss, "Dismiss"), action(UpdateDialogAction::manual, "Download Manually", true)};
    case DownloadPhase::error:
        // After a failure the way out is a plain text button.
        if (applyFailed_) {
            return {action(UpdateDialogAction::dismiss, "Dismiss"),
                    action(UpdateDialogAction::manual, "Download Manually", false, false)};
        }
        return {action(UpdateDialogAction::dismiss, "Dismiss"),
                action(UpdateDialogAction::manual, "Download Manually", false, false),
                action(UpdateDialogAction::retry, "Retry", true)};
    }
    return {};
}

// Listeners may read message() and actions() while changed() is being emitted, so the failure
// flags have to be set before this call.
void UpdateDownloadDialogModel::setPhase(DownloadPhase phase)
{
    phase_ = phase;
    emit changed();
}

void UpdateDownloadDialogModel::trigger(UpdateDialogAction action)
{
    // Tested against the current phase: a second click on Install arrives when the phase is
    // already downloading, which offers only cancel, and is dropped.
    const auto allowed = [this, action] {
        for (const UpdateDialogButton& entry : actions()) {
            if (entry.action == action) {
                return true;
            }
        }
        return false;
    };
    if (!allowed()) {
        return;
    }
    switch (action) {
    case UpdateDialogAction::dismiss:
        requestClose();
        break;
    case UpdateDialogAction::install:
    case UpdateDialogAction::retry:
        startDownload();
        break;
    // Unlike manual below, which leaves the dialog open with its explanation, this closes it once
    // the page is handed over.
    case UpdateDialogAction::download:
        ports_.openUrl(update_.notesUrl);
        requestClose();
        break;
    case UpdateDialogAction::manual:
        ports_.openUrl(update_.notesUrl);
        break;
    case UpdateDialogAction::cancel:
        if (cancel_) {
            cancel_->cancel(QStringLiteral("User cancelled"));
        }
        // The phase stays at downloading meanwhile, because the finish handler ignores a download
        // that ended by cancellation.
        requestClose();
        break;
    case UpdateDialogAction::restart:
        applyUpdate();
        break;
    }
}

void UpdateDownloadDialogModel::requestClose()
{
    emit closeRequested();
}

void UpdateDownloadDialogModel::closed()
{
    // cancel_ keeps its token after a download has ended, so the phase is tested as well. An
    // install that is being applied is not stopped by closing.
    if (cancel_ && phase_ == DownloadPhase::downloading) {
        cancel_->cancel(QStringLiteral("Dialog dismissed"));
    }
}

void UpdateDownloadDialogModel::dialogDestroyed()
{
    closed();
    emit dialogGone();
}

void UpdateDownloadDialogModel::deleteWithDialog()
{
    // deleteLater and not an immediate delete, because closeRequested is emitted from within
    // trigger, whose frame is still on the stack. UniqueConnection keeps a repeated call from
    // connecting twice.
    connect(this, &UpdateDownloadDialogModel::closeRequested, this, &QObject::deleteLater, Qt::UniqueConnection);
    connect(this, &UpdateDownloadDialogModel::dialogGone, this, &QObject::deleteLater, Qt::UniqueConnection);
}

namespace {

// A free function with every argument by value, so the coroutine frame owns its data and the model
// can go during the await. Result or exception is carried to one call of done at the end.
QCoro::Task<void> runDownload(QPointer<UpdateDownloadDialogModel> self, std::shared_ptr<bool> alive,
                              UpdateDialogPorts ports, UpdateInfo update, CancellationToken token,
                              std::function<void(double)> progress, std::function<void(std::exception_ptr, QString)> done)
{
    QString path;
    std::exception_ptr failure;
    try {
        path = co_await ports.download(update, token, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    // done uses self without a test of its own, so both checks must pass before it. The flag
    // covers the time when the model is already being destroyed but the QPointer is not yet null.
    if (!self || !*alive) {
        co_return;
    }
    done(failure, path);
}

QCoro::Task<void> runApply(QPointer<UpdateDownloadDialogModel> self, UpdateDialogPorts ports, QString path,
                           UpdateInstallMode mode, QString sha256, std::function<void(std::exception_ptr)> done)
{
    std::exception_ptr failure;
    try {
        co_await ports.apply(path, mode, sha256);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    done(failure);
}

} // namespace

void UpdateDownloadDialogModel::startDownload()
{
    // Asked before anything is fetched, so a machine that cannot apply the update downloads
    // nothing. An APK skips the question.
    if (mode_ != UpdateInstallMode::androidApk && !ports_.canApply(mode_)) {
        setPhase(isPackageMode(mode_) ? DownloadPhase::packageManager : DownloadPhase::noWriteAccess);
        return;
    }
    // Retry comes through here too: without the resets it would show the old percentage, and a
    // later failure could carry the text of an earlier one.
    progress_ = 0;
    applyFailed_ = false;
    downloadDamaged_ = false;
    // Each attempt gets a token of its own, so cancelling an earlier one has no effect on this
    // one.
    cancel_ = CancellationToken();
    setPhase(DownloadPhase::downloading);
    QPointer<UpdateDownloadDialogModel> self(this);
    std::function<void(double)> progress = [self](double value) {
        // Called by the download port while it runs, outside the check in runDownload, so it needs
        // its own test.
        if (self) {
            self->progress_ = value;
            emit self->changed();
        }
    };
    std::function<void(std::exception_ptr, QString)> done = [self](std::exception_ptr failure, QString path) {
        if (!failure) {
            self->downloadedPath_ = path;
            self->setPhase(DownloadPhase::done);
            return;
        }
        try {
            // Rethrown only to sort the failure by type; each branch sets its flag before
            // setPhase.
            std::rethrow_exception(failure);
        } catch (const UpdateIntegrityException&) {
            AppLogger::error(QStringLiteral("Update integrity verification failed"), errorText(failure));
            self->downloadDamaged_ = true;
            self->setPhase(DownloadPhase::error);
        } catch (const ExternalHttpException& error) {
            if (error.kind() == ExternalHttpException::Kind::cancel) {
                // Cancelling comes from a dialog that is closing, so there is nothing to log or
                // show.
                return;
            }
            AppLogger::error(QStringLiteral("Update download failed"), errorText(failure));
            self->setPhase(DownloadPhase::error);
        } catch (...) {
            AppLogger::error(QStringLiteral("Update download failed"), errorText(failure));
            self->setPhase(DownloadPhase::error);
        }
    };
    launchDetached(runDownload(self, alive_, ports_, update_, *cancel_, progress, done),
                   QStringLiteral("Update download"));
}

void UpdateDownloadDialogModel::applyUpdate()
{
    // The path is set only by a finished download; without one there is nothing to apply.
    if (!downloadedPath_) {
        return;
    }
    setPhase(DownloadPhase::applying);
    QPointer<UpdateDownloadDialogModel> self(this);
    std::function<void(std::exception_ptr)> done = [self](std::exception_ptr failure) {
        // Success leaves the phase at applying, a state without buttons.
        if (!failure) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const UpdateCancelledException&) {
            // Back to the start: Install there downloads the release again and does not reuse the
            // stored path.
            self->setPhase(DownloadPhase::confirm);
        } catch (const UpdateElevationUnavailableException&) {
            // The file is fine but the rights to install it are missing, so the dialog points to
            // the package manager and offers the manual download.
            self->setPhase(DownloadPhase::packageManager);
        } catch (const UpdateIntegrityException&) {
            AppLogger::error(QStringLiteral("Update integrity verification failed"), errorText(failure));
            // applyFailed_ stays false here, which is what makes actions() offer Retry for a fresh
            // download.
            self->downloadDamaged_ = true;
            self->setPhase(DownloadPhase::error);
        } catch (...) {
            AppLogger::error(QStringLiteral("Failed to apply desktop update"), errorText(failure));
            // Changes both the text and the buttons of the error phase; only startDownload clears
            // it again.
            self->applyFailed_ = true;
            self->setPhase(DownloadPhase::error);
        }
    };
    launchDetached(runApply(self, ports_, *downloadedPath_, mode_, update_.sha256, done),
                   QStringLiteral("Update install"));
}

} // namespace tarlo
