#pragma once

// The root view started as the program starts it (window and controller,
// the real state graph over a fresh support directory, the root view's
// state, the window shown, the root view in it), offscreen with the
// software renderer; screenshots go to the build directory.

#include "app/wiring/tarlo_ui.h"
#include "app/root/tarlo_app_state.h"
#include "app/root/tarlo_window.h"
#include "routing/desktop_window_controller.h"
#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/task_runner.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <utility>

namespace tarlo {

class SignOutService;

namespace test {

class FakeConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return list; }
    // None by default; set before start.
    ConnectionList list;
};

// failing: every attempt fails at once, so the bootstrap keeps retrying.
enum class Engine { readyAtOnce, gated, failing };

class TarloAppWindow : public ::testing::Test {
protected:
    void start(Engine engine, std::function<void(TarloAppState::Inputs&)> adjust = {})
    {
        qputenv("QT_QUICK_BACKEND", "software");
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        // As the program starts: the window and its controller first, then
        // the graph that is handed the controller.
        window_ = std::make_unique<TarloWindow>(windowOptions_);
        AppGraphOverrides overrides;
        if (useKeyring_) {
            overrides.credentialBackend = [] { return std::make_unique<QtKeychainCredentialBackend>(); };
        } else {
            overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        }
        overrides.connectivity = &connections_;
        overrides.integrationBaseUrl = integrationBaseUrl_ ? integrationBaseUrl_ : closedLoopbackService;
        overrides.windowController = window_->controller();
        overrides.signOut = signOutOverride_;
        overrides.updateCheck = updateCheck_;
        graph_ = std::make_unique<AppGraph>(overrides);
        graph_->startBackgroundServices();

        handlers_ = std::make_unique<AudioHandlerStateController>(
            [](std::shared_ptr<TarloPlaybackHandler>) -> QCoro::Task<void> { co_return; });
        AudioBootstrapController::Inputs bootstrap;
        bootstrap.handlers = handlers_.get();
        Completer<Unit> gate = gate_;
        bootstrap.initializer = [engine, gate]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            if (engine == Engine::gated) {
                co_await gate.wait();
            }
            if (engine == Engine::failing) {
                throw std::runtime_error("no audio device");
            }
            co_return std::make_shared<FakePlaybackHandler>();
        };
        bootstrap_ = std::make_unique<AudioBootstrapController>(std::move(bootstrap));

        TarloAppState::Inputs inputs;
        inputs.bootstrap = bootstrap_.get();
        inputs.options.onReady = [this] { ++readyCalls_; };
        if (adjust) {
            adjust(inputs);
        }
        ui_ = std::make_unique<TarloUi>(*graph_, *window_, std::move(inputs));
        state_ = &ui_->state();
        bootstrap_->ensureStarted();
        ASSERT_TRUE(ui_->start());
        quickWindow_ = &window_->window();
        ASSERT_TRUE(quickWindow_->isVisible());
        // The offscreen screen is 800 x 600, where the controller fits the
        // window; the screens are checked at a desktop size.
        quickWindow_->resize(1100, 720);
    }

    // Started, past onboarding and in the shell at "/".
    void openShell(Engine engine, std::function<void(TarloAppState::Inputs&)> adjust = {})
    {
        start(engine, std::move(adjust));
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, std::chrono::seconds(20)));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
    }

    void TearDown() override
    {
        if (ui_) {
            runTask(ui_->settle());
        }
        ui_.reset();
        state_ = nullptr;
        gate_.complete(Unit{});
        bootstrap_.reset();
        handlers_.reset();
        if (graph_) {
            runTask(graph_->dispose());
        }
        graph_.reset();
        window_.reset();
    }

    QQuickItem* find(const char* name) const
    {
        return findShownItem(quickWindow_->contentItem(), QString::fromLatin1(name));
    }
    // Also in the window's overlay (popups and dialogs).
    QQuickItem* findAnywhere(const char* name) const
    {
        QQuickItem* root = quickWindow_->contentItem();
        return findShownItem(root->parentItem() ? root->parentItem() : root, QString::fromLatin1(name));
    }
    QPoint centreOf(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }
    bool shown(const char* name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible() && item->opacity() > 0;
    }
    // Until the window draws its next frame, positioners and layouts may
    // still hold the places of the last one: a click aimed before then can
    // land where the listener never saw the item.
    void awaitDrawnFrame()
    {
        QSignalSpy frames(quickWindow_, &QQuickWindow::frameSwapped);
        quickWindow_->update();
        ASSERT_TRUE(frames.wait(30000)) << "the window drew no frame";
    }

    // The window's page stack over the shell takes no pointer while a page
    // comes or goes: a click waits for it to settle.
    void awaitPagesSettled()
    {
        QQuickItem* view = find("shellPageStackView");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !view->property("busy").toBool(); })) << "a page transition never ended";
    }

    // Where the item rests: its centre once a drawn frame left it in place,
    // so a click is not aimed at a layout's first, provisional position.
    QPoint restingCentreOf(const char* name)
    {
        QPoint last = centreOf(name);
        for (;;) {
            awaitDrawnFrame();
            const QPoint now = centreOf(name);
            if (now == last || ::testing::Test::HasFatalFailure()) {
                return now;
            }
            last = now;
        }
    }

    QImage grab(const QString& name) const
    {
        QImage image = quickWindow_->grabWindow();
        const QString dir = binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
        return image;
    }

    // A part of the window once two pictures in a row agree, so a fade or
    // a ripple still running is not taken for the resting look.
    QImage settledBand(const QString& name, const QRect& band) const
    {
        QImage last;
        waitUntil([&] {
            const QImage now = grab(name).copy(band);
            return std::exchange(last, now) == now;
        });
        return last;
    }

    // A corner of the page, away from the destination column and any text.
    QRgb pageCorner(const QImage& image) const
    {
        return image.pixel(image.width() - 8, image.height() - 8);
    }

    test::FreshHome home_;
    TarloWindow::Options windowOptions_;
    // The Secret Service of the session bus in place of the in-memory store.
    bool useKeyring_ = false;
    SignOutService* signOutOverride_ = nullptr;
    // The update check's outcome; none builds in no check.
    std::function<QCoro::Task<std::optional<UpdateInfo>>(bool forced)> updateCheck_;
    // Where the outside services answer; none: a closed loopback port.
    std::function<std::optional<QUrl>(IntegrationService)> integrationBaseUrl_;
    FakeConnections connections_;
    Completer<Unit> gate_;
    std::unique_ptr<TarloWindow> window_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<AudioHandlerStateController> handlers_;
    std::unique_ptr<AudioBootstrapController> bootstrap_;
    std::unique_ptr<TarloUi> ui_;
    TarloAppState* state_ = nullptr;
    QQuickWindow* quickWindow_ = nullptr;
    int readyCalls_ = 0;
};

} // namespace test
} // namespace tarlo
