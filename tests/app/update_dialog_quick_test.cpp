// The update dialog in an offscreen window over its model: the phases as
// the buttons move through them, and release notes that fetch nothing.

#include "app/root/tarlo_app_state.h"
#include "features/settings/domain/update_exceptions.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "common/completer.h"
#include "quick_items.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace tarlo::test {
namespace {

// Sits at namespace scope because the managers that count are created by the QML engine, out of a
// test's reach. It is atomic because the engine may create and use network managers on threads
// other than the test's.
std::atomic<int> engineRequests{0};

// QNetworkAccessManager routes get, head, post and the rest through createRequest, so this one
// override sees them all. The request is still passed on, and it is counted even if the connection
// then fails.
class CountingNetwork : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        ++engineRequests;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

class CountingFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The manager is handed to the engine and owned through its parent.
    QNetworkAccessManager* create(QObject* parent) override { return new CountingNetwork(parent); }
};

// Declaration order matters: the engine keeps a bare pointer to factory_, so the factory is
// declared first and destroyed after it. window_ comes last and is destroyed before the engine
// that loaded it.
class UpdateDialogQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        engineRequests = 0;
        // Set before anything is loaded, so that no manager is created without the counter.
        engine_.setNetworkAccessManagerFactory(&factory_);
    }
    // May be called more than once in a test: it points testModel at the new model and replaces
    // the window. The model stays the caller's, since a context property takes no ownership.
    void show(UpdateDownloadDialogModel* model)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model);
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("UpdateDownloadDialog { model: testModel; Component.onCompleted: open() }"),
                                 900, 700, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    // A missing item gives a null string, so comparing with an expected text fails cleanly instead
    // of dereferencing null.
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return item(name) && item(name)->isVisible(); })) << name.toStdString();
        // Rendering a frame first lets pending layout settle, so the centre computed below is
        // where the button really is.
        window_->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    CountingFactory factory_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

// Walks one model through confirm, error, done and back to confirm. The ports stand in for the
// network and the installer, and the flag they capture by reference decides how the next press
// ends.
TEST_F(UpdateDialogQuickTest, PhasesFollowTheButtonsAndTheNotesFetchNothing)
{
    int downloads = 0;
    bool damaged = true;
    UpdateDialogPorts ports{
        .download = [&](UpdateInfo, CancellationToken, std::function<void(double)> progress) -> QCoro::Task<QString> {
            downloads += 1;
            progress(0.5);
            if (damaged) {
                // The lambda is a coroutine, so the exception is kept in the task and surfaces
                // where the model awaits it, not at the call.
                throw UpdateIntegrityException();
            }
            co_return QStringLiteral("/tmp/tarlo_update_x/tarlo.tar.gz");
        },
        .canApply = [](UpdateInstallMode) { return true; },
        .apply = [](QString, UpdateInstallMode, QString) -> QCoro::Task<void> {
            // The co_return below is never reached, but it makes this lambda a coroutine. Without
            // it the exception would leave the call itself instead of the awaited task.
            throw UpdateCancelledException();
            co_return;
        },
        .openUrl = [](QString) {},
    };
    UpdateInfo info;
    info.tag = QStringLiteral("v2.0.0");
    info.sha256 = QString(64, QLatin1Char('a'));
    // No server needs to answer here: the counter rises when a request is created, so even a
    // refused fetch would be noticed.
    const QString pixel = QStringLiteral("http://127.0.0.1:") + QString::number(LoopbackHttpServer::closedPort()) +
                          QStringLiteral("/pixel.png");
    // The same address appears as an image and as a link, so the zero count covers both ways in
    // which notes could lead to a request.
    info.notes = QStringLiteral("## New\n\nFaster start ![](") + pixel + QStringLiteral(") and [more](") + pixel +
                 QStringLiteral(")");
    UpdateDownloadDialogModel model(info, UpdateInstallMode::linuxPortable, ports);
    show(&model);

    EXPECT_EQ(text(QStringLiteral("updateDialogTitle")), QStringLiteral("Update Available"));
    EXPECT_EQ(text(QStringLiteral("updateDialogMessage")), QStringLiteral("v2.0.0 is ready to download."));
    ASSERT_NE(item(QStringLiteral("updateDialogNotes")), nullptr);
    EXPECT_TRUE(text(QStringLiteral("updateDialogNotes")).contains(QStringLiteral("Faster start")));
    // Rendering the notes and then running the event loop gives an image load the chance to start.
    // Reading the counter straight away could find zero merely because it was too early.
    window_->grabWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(engineRequests.load(), 0);

    click(QStringLiteral("updateDialog-install"));
    ASSERT_TRUE(waitUntil([&] { return model.phaseName() == QLatin1String("error"); }));
    EXPECT_EQ(text(QStringLiteral("updateDialogMessage")), QStringLiteral("The update download was damaged. Try again."));
    damaged = false;
    click(QStringLiteral("updateDialog-retry"));
    ASSERT_TRUE(waitUntil([&] { return model.phaseName() == QLatin1String("done"); }));
    EXPECT_EQ(text(QStringLiteral("updateDialogMessage")),
              QStringLiteral("Download complete. Restart the app to apply the update."));
    click(QStringLiteral("updateDialog-restart"));
    // The authentication prompt dismissed: back to the start.
    ASSERT_TRUE(waitUntil([&] { return model.phaseName() == QLatin1String("confirm"); }));
    // One damaged download and one good one. The cancelled restart leads back to the offer without
    // starting a third.
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(engineRequests.load(), 0);
}

// Each phase that ends or waits shows what it is: an icon, or a small
// spinner while the update applies.
TEST_F(UpdateDialogQuickTest, EachPhaseShowsItsIconOrTheApplyingSpinner)
{
    bool writable = false;
    bool fails = true;
    // Never completed in this test, so apply stays suspended and the "applying" phase lasts long
    // enough to be inspected.
    Completer<Unit> applied;
    UpdateDialogPorts ports{
        .download = [&](UpdateInfo, CancellationToken, std::function<void(double)>) -> QCoro::Task<QString> {
            if (fails) {
                // An ordinary exception, unlike the integrity one in the test above, must also end
                // in the "error" phase.
                throw std::runtime_error("connection reset");
            }
            co_return QStringLiteral("/tmp/tarlo_update_x/tarlo.tar.gz");
        },
        .canApply = [&](UpdateInstallMode) { return writable; },
        .apply = [&](QString, UpdateInstallMode, QString) -> QCoro::Task<void> { co_await applied.wait(); },
        .openUrl = [](QString) {},
    };
    UpdateInfo info;
    info.tag = QStringLiteral("v2.0.0");
    info.sha256 = QString(64, QLatin1Char('a'));
    UpdateDownloadDialogModel model(info, UpdateInstallMode::linuxPortable, ports);
    show(&model);
    const auto shown = [&](const QString& name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    };
    // Gives an empty string both when the icon is missing and when it is hidden. Visibility is
    // tested first, so item() is not null when its property is read.
    const auto icon = [&] {
        return shown(QStringLiteral("updateDialogPhaseIcon"))
            ? item(QStringLiteral("updateDialogPhaseIcon"))->property("name").toString()
            : QString();
    };
    EXPECT_EQ(icon(), QString()) << "the offer has none";

    click(QStringLiteral("updateDialog-install"));
    // The download port would throw at this point, yet the phase is "noWriteAccess" and not
    // "error". Write access is therefore judged before the download can fail.
    ASSERT_TRUE(waitUntil([&] { return model.phaseName() == QLatin1String("noWriteAccess"); }));
    // The icon is waited for on its own, as the window may catch up with the model a little later
    // than the phase name changes.
    EXPECT_TRUE(waitUntil([&] { return icon() == u"lock"; })) << icon().toStdString();
    EXPECT_EQ(item(QStringLiteral("updateDialog-manual"))->property("iconName").toString(), QStringLiteral("open_in_new"));
    window_->grabWindow();

    writable = true;
    // A fresh model starts again from the offer. It shares the ports, whose lambdas read the flags
    // at the time of the call, so the changed value of writable counts from here on.
    UpdateDownloadDialogModel again(info, UpdateInstallMode::linuxPortable, ports);
    show(&again);
    click(QStringLiteral("updateDialog-install"));
    ASSERT_TRUE(waitUntil([&] { return again.phaseName() == QLatin1String("error"); }));
    EXPECT_TRUE(waitUntil([&] { return icon() == u"error"; })) << icon().toStdString();
    // After a failure "Download Manually" is a plain text button.
    QQuickItem* manual = item(QStringLiteral("updateDialog-manual"));
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->property("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(manual->property("iconName").toString(), QString());
    window_->grabWindow();

    fails = false;
    click(QStringLiteral("updateDialog-retry"));
    ASSERT_TRUE(waitUntil([&] { return again.phaseName() == QLatin1String("done"); }));
    EXPECT_TRUE(waitUntil([&] { return icon() == u"check_circle"; })) << icon().toStdString();
    EXPECT_FALSE(shown(QStringLiteral("updateDialogApplying")));

    click(QStringLiteral("updateDialog-restart"));
    ASSERT_TRUE(waitUntil([&] { return again.phaseName() == QLatin1String("applying"); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("updateDialogApplying")); }));
    EXPECT_TRUE(item(QStringLiteral("updateDialogApplying"))->property("running").toBool());
    EXPECT_EQ(icon(), QString());
    window_->grabWindow();
}

// Removing the page must delete the model and cancel the download that is still running, although
// nobody presses a button.
TEST_F(UpdateDialogQuickTest, ThePageGoingFreesTheModelAndStopsItsDownload)
{
    Completer<Unit> held;
    // Empty until the port is called, so it also tells when the download has begun. The copied
    // token still reports the cancellation after the model is gone.
    std::optional<CancellationToken> seen;
    UpdateDialogPorts ports{
        .download = [&](UpdateInfo, CancellationToken token, std::function<void(double)>) -> QCoro::Task<QString> {
            seen = token;
            co_await held.wait();
            co_return QStringLiteral("/tmp/tarlo_update_x/tarlo.tar.gz");
        },
        .canApply = [](UpdateInstallMode) { return true; },
        .apply = [](QString, UpdateInstallMode, QString) -> QCoro::Task<void> { co_return; },
        .openUrl = [](QString) {},
    };
    UpdateInfo info;
    info.tag = QStringLiteral("v2.0.0");
    info.sha256 = QString(64, QLatin1Char('a'));
    // The QPointer turns null when the object is deleted, which is how the test sees the end of a
    // model it does not delete itself.
    QPointer<UpdateDownloadDialogModel> model = new UpdateDownloadDialogModel(info, UpdateInstallMode::linuxPortable, ports);
    model->deleteWithDialog();
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model.data());
    QString error;
    // The dialog belongs to a page, as on the About screen and the home tile.
    window_ = loadTestWindow(engine_, QStringLiteral(R"(
        Loader {
            objectName: "updatePage"
            anchors.fill: parent
            sourceComponent: Item { UpdateDownloadDialog { model: testModel; visible: true } }
        })"),
                             900, 700, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("updateDialogTitle")) != nullptr; }));
    model->trigger(UpdateDialogAction::install);
    ASSERT_TRUE(waitUntil([&] { return seen.has_value(); })) << model->phaseName().toStdString();
    EXPECT_FALSE(seen->isCancelled());

    // An inactive Loader destroys its item, and the dialog inside goes with it.
    item(QStringLiteral("updatePage"))->setProperty("active", false);
    // Both the page and the model go by deferred deletion.
    ASSERT_TRUE(waitUntil([&] {
        // Deferred deletions normally wait for control to return to the right event loop level.
        // Sending them explicitly, with a null receiver for all objects, lets them happen inside
        // this wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model.isNull();
    })) << "the model outlives its dialog";
    EXPECT_TRUE(seen->isCancelled());
    // Releases the suspended download after its model is gone, so the late result arrives with
    // nobody left to take it.
    held.complete();
}

} // namespace
} // namespace tarlo::test
