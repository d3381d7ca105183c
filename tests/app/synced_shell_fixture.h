#pragma once

// The real root view in the shell over a library synced from supysonic,
// with a playback handler that publishes what a queue replacement starts.
// Pages are opened by their routes and pressed by objectName, as a user
// would; nothing here supplies a hook of its own.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/library_sync_cells.h"
#include "providers/playback_state_cells.h"
#include "routing/app_router.h"
#include "support/supysonic_server.h"

#include <QRectF>
#include <QTest>

namespace tarlo::test {

class QueueRecordingHandler : public PublishingHandler {
public:
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        replaced.append(ids);
        PlaybackSnapshot next;
        next.queueSongIds = ids;
        next.currentIndex = options.startIndex;
        next.currentSongId = ids.value(options.startIndex);
        next.duration = Micros(200'000'000);
        publish(next);
        co_return;
    }
    QList<QStringList> replaced;
};

class SyncedShell : public TarloAppWindow {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        SupysonicServer* server = SupysonicServer::shared();
        ASSERT_NE(server, nullptr);
        openShell(Engine::readyAtOnce, adjustInputs_);
        if (HasFatalFailure()) {
            return;
        }
        quickWindow_->resize(1280, 800);
        handler_ = std::make_shared<QueueRecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        ServerConfigModel signedIn = supysonicModel(*server);
        if (serverAddress_) {
            signedIn.url = serverAddress_(*server).toString();
        }
        runTask(graph_->serverConfigState().saveServer(signedIn));
        const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    }

    TarloDatabase& db() { return graph_->database(); }
    void sql(const QString& text, const SqlParams& values = {}) { runTask(db().execute(text, values)); }
    QString text(const QString& query, const SqlParams& values = {})
    {
        const auto rows =
            runTask(db().select<QString>(query, values, [](const Statement& row) { return row.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    QString location() const { return state_->appRouter().location(); }

    // Shown (also in the window's overlay, where menus are) and not cut
    // away: some size, and inside every clipping item around it and the
    // window (a page state without a size draws nothing).
    bool onScreen(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        if (!item || item->width() <= 0 || item->height() <= 0) {
            return false;
        }
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (!at->isVisible() || at->opacity() <= 0) {
                return false;
            }
            if (at->clip() || !at->parentItem()) {
                const QRectF mine = item->mapRectToItem(at, QRectF(0, 0, item->width(), item->height()));
                if (!mine.intersects(QRectF(0, 0, at->width(), at->height()))) {
                    return false;
                }
            }
        }
        return true;
    }
    QString textOf(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        return item ? item->property("text").toString() : QString();
    }
    // On screen and its page come in: a stack in a transition takes no
    // clicks, and a page fading in is not fully opaque yet.
    bool settled(const char* name) const
    {
        if (!onScreen(name)) {
            return false;
        }
        for (QQuickItem* at = findAnywhere(name)->parentItem(); at; at = at->parentItem()) {
            if (at->opacity() < 0.99 || (at->inherits("QQuickStackView") && at->property("busy").toBool())) {
                return false;
            }
        }
        return true;
    }
    void click(const char* name, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(waitUntil([&] { return settled(name); })) << "not on screen: " << name;
        QTest::mouseClick(quickWindow_, button, {}, centreOf(name));
    }
    // Typed into a field as keys, after a click on it.
    void type(const char* field, const QString& text)
    {
        click(field);
        for (const QChar c : text) {
            QTest::keyClick(quickWindow_, c.toLatin1());
        }
    }

    std::shared_ptr<QueueRecordingHandler> handler_;
    // Set before SetUp: the root view's seams, and where the app finds the
    // server (a relay in front of supysonic).
    std::function<void(TarloAppState::Inputs&)> adjustInputs_;
    std::function<QUrl(const SupysonicServer&)> serverAddress_;
};

} // namespace tarlo::test
