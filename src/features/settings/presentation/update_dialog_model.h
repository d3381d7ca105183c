#pragma once

#include "common/cancellation_token.h"
#include "common/required_hook.h"
#include "features/settings/data/update_install_mode.h"
#include "features/settings/domain/update_info.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class UpdateInstaller;
class UpdateService;

namespace update_dialog_enums {
Q_NAMESPACE
enum class DownloadPhase { confirm, downloading, done, applying, noWriteAccess, packageManager, signatureMismatch, error };
Q_ENUM_NS(DownloadPhase)
// The dialog's buttons; a button hands its action back, and its
// objectName ends in the action's name.
enum class UpdateDialogAction { dismiss, install, download, cancel, restart, manual, retry };
Q_ENUM_NS(UpdateDialogAction)
} // namespace update_dialog_enums
using update_dialog_enums::DownloadPhase;
using update_dialog_enums::UpdateDialogAction;

// Markdown release notes as rich text without images or links: the dialog
// shows them and fetches or opens nothing.
QString releaseNotesRichText(const QString& markdown);

// One button of the dialog; id is the action's name, for object names.
struct UpdateDialogButton {
    Q_GADGET
    Q_PROPERTY(tarlo::update_dialog_enums::UpdateDialogAction action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(bool filled MEMBER filled CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)

public:
    UpdateDialogAction action = UpdateDialogAction::dismiss;
    QString id;
    QString label;
    bool filled = false;
    QString icon;
    bool operator==(const UpdateDialogButton&) const = default;
};

struct UpdateDialogPorts {
    // Download and install: the two may be given apart in tests.
    RequiredHook<QCoro::Task<QString>(UpdateInfo, CancellationToken, std::function<void(double)>)> download;
    RequiredHook<bool(UpdateInstallMode)> canApply;
    RequiredHook<QCoro::Task<void>(QString path, UpdateInstallMode mode, QString sha256)> apply;
    RequiredHook<void(QString url)> openUrl;
};

// The update dialog's state: one phase at a time, each with its text and
// actions; every failure ends in a phase that offers the release page.
class UpdateDownloadDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::update_dialog_enums::DownloadPhase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QList<tarlo::UpdateDialogButton> actions READ actions NOTIFY changed)

public:
    UpdateDownloadDialogModel(UpdateInfo update, UpdateInstallMode mode, UpdateDialogPorts ports,
                              QObject* parent = nullptr);
    ~UpdateDownloadDialogModel() override;

    DownloadPhase phase() const { return phase_; }
    QString phaseName() const;
    QString title() const;
    QString message() const;
    QString notes() const;
    double progress() const { return progress_; }
    QString percentText() const;
    QList<UpdateDialogButton> actions() const;

    // Only an action the current phase offers does anything.
    Q_INVOKABLE void trigger(tarlo::update_dialog_enums::UpdateDialogAction action);
    // The dialog goes, whatever the reason: a running download is cancelled.
    void closed();
    // Called by the dialog as it is destroyed (its page or host may go
    // without a close): the download stops and dialogGone() follows.
    Q_INVOKABLE void dialogDestroyed();
    // The model is deleted once its dialog closes or goes.
    void deleteWithDialog();

signals:
    void changed();
    // The dialog should close (after the ports' close ran).
    void closeRequested();
    // The dialog showing this model was destroyed.
    void dialogGone();

private:
    void setPhase(DownloadPhase phase);
    void requestClose();
    void startDownload();
    void applyUpdate();

    UpdateInfo update_;
    UpdateInstallMode mode_;
    UpdateDialogPorts ports_;
    DownloadPhase phase_ = DownloadPhase::confirm;
    double progress_ = 0;
    bool applyFailed_ = false;
    bool downloadDamaged_ = false;
    std::optional<QString> downloadedPath_;
    std::optional<CancellationToken> cancel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
