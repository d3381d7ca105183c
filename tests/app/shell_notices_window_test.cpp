// The shell's Same Vibes notices in the real root view with the graph's own
// mix: its start and its stop are said, and nothing at all while the
// legacy Instant Mix is the preferred mix.

#include "tarlo_app_fixture.h"
#include "features/settings/data/settings_repository.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_state.h"

namespace tarlo {
namespace {

using test::Engine;
using test::runTask;
using test::waitUntil;

class ShellMixNotices : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        handler_ = std::make_shared<test::PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1")};
        snapshot.currentSongId = QStringLiteral("s1");
        snapshot.currentIndex = 0;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
        AppNoticeController* notices = state_->shellState()->notices();
        QObject::connect(notices, &AppNoticeController::changed, notices, [this, notices] {
            // Each notice once, by its id.
            if (notices->current() && notices->current()->id != lastId_) {
                lastId_ = notices->current()->id;
                shown_ << notices->current()->message;
            }
        });
    }
    SameVibesNotifier& vibes() { return graph_->mixes().sameVibes(); }
    // Started, and its first refill over (the outside services are closed).
    void startAndSettle()
    {
        auto starting = vibes().start(QStringLiteral("s1"));
        runTask(std::move(starting));
        ASSERT_TRUE(waitUntil([&] { return !vibes().state().refilling; }));
    }

    std::shared_ptr<test::PublishingHandler> handler_;
    QStringList shown_;
    int lastId_ = 0;
};

TEST_F(ShellMixNotices, SameVibesSaysItStartsAndStops)
{
    startAndSettle();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(shown_.contains(QStringLiteral("Same Vibes..."))) << shown_.join(u'|').toStdString();
    // With no similar tracks found the mix stays on, waiting for the next song.
    ASSERT_TRUE(vibes().state().enabled);
    vibes().stop();
    EXPECT_TRUE(waitUntil([&] { return shown_.contains(QStringLiteral("Same Vibes stopped.")); }))
        << shown_.join(u'|').toStdString();
}

// The start is said when the mix goes from off to on and refilling: once,
// though the notifier publishes it in two steps, and not for a mix stopped
// and started again in one go (it was on before that).
TEST_F(ShellMixNotices, OnlyAnOffToRefillingChangeSaysSameVibesStarts)
{
    startAndSettle();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shown_.count(QStringLiteral("Same Vibes...")), 1) << shown_.join(u'|').toStdString();

    vibes().stop();
    startAndSettle();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return shown_.contains(QStringLiteral("Same Vibes stopped.")); }));
    EXPECT_EQ(shown_.count(QStringLiteral("Same Vibes...")), 1) << shown_.join(u'|').toStdString();

    // Stopped, and later started from off: said again.
    vibes().stop();
    ASSERT_TRUE(waitUntil([&] { return shown_.count(QStringLiteral("Same Vibes stopped.")) == 2; }));
    QCoreApplication::processEvents(); // the next start comes in a later turn, as a click does
    startAndSettle();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil([&] { return shown_.count(QStringLiteral("Same Vibes...")) == 2; }))
        << shown_.join(u'|').toStdString();
}

TEST_F(ShellMixNotices, TheLegacyInstantMixModeKeepsSameVibesQuiet)
{
    runTask(graph_->settingsRepository().setPreferredMixMode(PreferredMixMode::legacyInstantMix));
    ASSERT_TRUE(waitUntil([&] {
        return graph_->integrations().preferredMixMode().value() == PreferredMixMode::legacyInstantMix;
    }));
    startAndSettle();
    ASSERT_FALSE(HasFatalFailure());
    vibes().stop();
    QCoreApplication::processEvents();
    for (const QString& message : shown_) {
        EXPECT_FALSE(message.startsWith(QStringLiteral("Same Vibes"))) << message.toStdString();
    }
}

} // namespace
} // namespace tarlo
