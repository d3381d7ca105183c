// The update dialog's phases: what each outcome of the download and the
// install leads to, with its text and actions.

#include "api/external_http_client.h"
#include "features/settings/domain/update_exceptions.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Steps UpdateDownloadDialogModel through its phases with ports that either succeed or throw what
// an Outcome names. Harness supplies those ports and records downloads, opened pages and close
// requests. Its coroutines never suspend, so the tests read the phase straight after trigger, with
// no event loop in between. One test is a table from outcome to phase, text and buttons; the other
// takes one model through an error and a retry, then a second one that only leads to the release
// page.
enum class Outcome { ok, integrity, cancelled, httpError, elevation, authDismissed, otherError };

void raise(Outcome outcome)
{
    switch (outcome) {
    case Outcome::ok:
        return;
    case Outcome::integrity:
        throw UpdateIntegrityException();
    // Same exception type as the HTTP error below, told apart by its kind: this one leaves the
    // phase at downloading, the other leads to the error phase.
    case Outcome::cancelled:
        throw ExternalHttpException(ExternalHttpException::Kind::cancel, QStringLiteral("User cancelled"), "GET", QUrl());
    case Outcome::httpError:
        throw ExternalHttpException(ExternalHttpException::Kind::badResponse, QStringLiteral("HTTP status 500"), "GET",
                                    QUrl());
    case Outcome::elevation:
        throw UpdateElevationUnavailableException();
    case Outcome::authDismissed:
        throw UpdateCancelledException();
    case Outcome::otherError:
        throw UpdateProcessException(QStringLiteral("tar"), {}, QStringLiteral("tar exited with code 2"), 2);
    }
}

// Keeps the model's order, so the comparisons below also fix the order of the buttons.
QStringList actionIds(const UpdateDownloadDialogModel& model)
{
    QStringList ids;
    for (const UpdateDialogButton& entry : model.actions()) {
        ids << entry.id;
    }
    return ids;
}

// The ports capture this and read the fields when they run, so a test may change an outcome
// between two triggers. The harness must stay in place and outlive the model.
struct Harness {
    Outcome download = Outcome::ok;
    Outcome apply = Outcome::ok;
    bool canApply = true;
    int downloads = 0;
    QStringList opened;
    int closes = 0;

    UpdateDialogPorts ports()
    {
        return {
            .download = [this](UpdateInfo, CancellationToken, std::function<void(double)> progress)
                -> QCoro::Task<QString> {
                downloads += 1;
                // Reported before the outcome is raised, so even a failed download has progress to
                // show.
                progress(0.999);
                raise(download);
                // Only passed on: the apply port takes no notice of the path, so no such file is
                // needed.
                co_return QStringLiteral("/tmp/tarlo_update_x/tarlo.tar.gz");
            },
            .canApply = [this](UpdateInstallMode) { return canApply; },
            .apply = [this](QString, UpdateInstallMode, QString) -> QCoro::Task<void> {
                raise(apply);
                co_return;
            },
            .openUrl = [this](QString url) { opened << url; },
        };
    }
    // Counts the model's requests to close the dialog.
    void countCloses(UpdateDownloadDialogModel& model)
    {
        QObject::connect(&model, &UpdateDownloadDialogModel::closeRequested, [this] { closes += 1; });
    }
};

UpdateInfo offer()
{
    UpdateInfo info;
    info.tag = QStringLiteral("v2.0.0");
    info.version = QStringLiteral("2.0.0");
    info.notesUrl = QStringLiteral("https://maker.example/releases/2.0.0");
    // Has the 64 characters of a hex SHA-256, but no port here compares it with anything.
    info.sha256 = QString(64, QLatin1Char('a'));
    return info;
}

TEST(UpdateDialogModel, PhaseTable)
{
    struct Case {
        const char* name;
        UpdateInstallMode mode;
        bool canApply;
        Outcome download;
        // Whether restart is triggered after install; the apply outcome matters only then.
        bool restart;
        Outcome apply;
        const char* phase;
        // A null message leaves the text unchecked for that case.
        const char* message;
        QStringList actions;
    };
    const QStringList manual = {QStringLiteral("dismiss"), QStringLiteral("manual")};
    const QStringList retry = {QStringLiteral("dismiss"), QStringLiteral("manual"), QStringLiteral("retry")};
    // Without canApply the result depends on the mode: a portable copy ends in noWriteAccess, a
    // deb in packageManager. Elevation found missing only at apply time ends in packageManager
    // too. A dismissed authentication goes back to confirm. A digest mismatch at apply time offers
    // retry, since a fresh download can cure it, while another apply failure leaves only the
    // manual way.
    const std::vector<Case> cases = {
        {"read-only portable", UpdateInstallMode::linuxPortable, false, Outcome::ok, false, Outcome::ok, "noWriteAccess",
         "Tarlo cannot update itself from this location. Please download manually.", manual},
        {"no pkexec", UpdateInstallMode::linuxDeb, false, Outcome::ok, false, Outcome::ok, "packageManager",
         "Tarlo was installed by your system's package manager. Update it from there, for example with your software "
         "updater or AUR helper.",
         manual},
        {"downloaded", UpdateInstallMode::linuxPortable, true, Outcome::ok, false, Outcome::ok, "done",
         "Download complete. Restart the app to apply the update.", {QStringLiteral("dismiss"), QStringLiteral("restart")}},
        {"damaged download", UpdateInstallMode::linuxPortable, true, Outcome::integrity, false, Outcome::ok, "error",
         "The update download was damaged. Try again.", retry},
        {"failed download", UpdateInstallMode::linuxPortable, true, Outcome::httpError, false, Outcome::ok, "error",
         "Download failed. Please try again.", retry},
        {"cancelled download", UpdateInstallMode::linuxPortable, true, Outcome::cancelled, false, Outcome::ok,
         "downloading", "Downloading v2.0.0…", {QStringLiteral("cancel")}},
        {"authentication dismissed", UpdateInstallMode::linuxDeb, true, Outcome::ok, true, Outcome::authDismissed,
         "confirm", "v2.0.0 is ready to download.", {QStringLiteral("dismiss"), QStringLiteral("install")}},
        {"no elevation", UpdateInstallMode::linuxRpm, true, Outcome::ok, true, Outcome::elevation, "packageManager",
         nullptr, manual},
        {"package digest mismatch", UpdateInstallMode::linuxDeb, true, Outcome::ok, true, Outcome::integrity, "error",
         "The update download was damaged. Try again.", retry},
        {"apply failed", UpdateInstallMode::linuxPortable, true, Outcome::ok, true, Outcome::otherError, "error",
         "Could not apply the update automatically.", manual},
        {"applying", UpdateInstallMode::linuxDeb, true, Outcome::ok, true, Outcome::ok, "applying",
         "Installing the update. This can take a minute.", {}},
    };
    for (const Case& c : cases) {
        Harness harness;
        harness.canApply = c.canApply;
        harness.download = c.download;
        harness.apply = c.apply;
        UpdateDownloadDialogModel model(offer(), c.mode, harness.ports());
        harness.countCloses(model);
        // Even an installation that cannot update itself starts at confirm; the refusal comes with
        // the install action.
        ASSERT_EQ(model.phaseName(), QStringLiteral("confirm")) << c.name;
        model.trigger(UpdateDialogAction::install);
        if (c.restart) {
            model.trigger(UpdateDialogAction::restart);
        }
        EXPECT_EQ(model.phaseName(), QString::fromLatin1(c.phase)) << c.name;
        if (c.message) {
            EXPECT_EQ(model.message(), QString::fromUtf8(c.message)) << c.name;
        }
        EXPECT_EQ(actionIds(model), c.actions) << c.name;
        // A refused installation is found out before anything is fetched.
        EXPECT_EQ(harness.downloads, c.canApply ? 1 : 0) << c.name;
        EXPECT_EQ(harness.closes, 0) << c.name;
    }
}

TEST(UpdateDialogModel, ProgressManualLinkAndNotes)
{
    Harness harness;
    harness.download = Outcome::httpError;
    UpdateInfo info = offer();
    // One image and one link: the image must vanish with its address, and the link must lose its
    // target but keep its words.
    info.notes = QStringLiteral("**New** look ![shot](https://tracker.example/pixel.png) [details](https://x.example/)");
    UpdateDownloadDialogModel model(info, UpdateInstallMode::linuxPortable, harness.ports());
    harness.countCloses(model);
    EXPECT_EQ(model.title(), QStringLiteral("Update Available"));
    EXPECT_FALSE(model.notes().contains(QStringLiteral("<img")));
    EXPECT_FALSE(model.notes().contains(QStringLiteral("tracker.example")));
    EXPECT_FALSE(model.notes().contains(QStringLiteral("href")));
    EXPECT_TRUE(model.notes().contains(QStringLiteral("details")));
    model.trigger(UpdateDialogAction::install);
    // 0.999 is 99.9 percent and is cut to 99, not rounded, so an unfinished download does not read
    // 100%.
    EXPECT_EQ(model.percentText(), QStringLiteral("99%"));
    // "Download Manually" opens the page and leaves the dialog open.
    model.trigger(UpdateDialogAction::manual);
    EXPECT_EQ(harness.opened, QStringList{info.notesUrl});
    EXPECT_EQ(harness.closes, 0);
    // An action the phase does not offer does nothing.
    model.trigger(UpdateDialogAction::restart);
    EXPECT_EQ(model.phaseName(), QStringLiteral("error"));
    // The ports already handed over see the change, so the same model now gets a good download.
    harness.download = Outcome::ok;
    model.trigger(UpdateDialogAction::retry);
    EXPECT_EQ(model.phaseName(), QStringLiteral("done"));

    UpdateInfo page = offer();
    page.delivery = UpdateDelivery::releasePage;
    // Shares the harness, so the counts run on: the page opened before and this one make two,
    // while the close request is the first.
    UpdateDownloadDialogModel releasePage(page, UpdateInstallMode::linuxPortable, harness.ports());
    harness.countCloses(releasePage);
    EXPECT_TRUE(releasePage.notes().isEmpty());
    // Unlike manual above, this action also asks for the dialog to close.
    releasePage.trigger(UpdateDialogAction::download);
    EXPECT_EQ(harness.opened.size(), 2);
    EXPECT_EQ(harness.closes, 1);
}

} // namespace
} // namespace tarlo
