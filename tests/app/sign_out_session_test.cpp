// What a sign-out leaves of the old session in the running program.

#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"
#include "tarlo_app_fixture.h"
#include "theme/dynamic_accent_cells.h"
#include "theme/dynamic_accent_color_cache.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QImage>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// One flat colour, encoded in memory, so the test needs no image file. The buffer writes straight
// into png and must be open before save().
QByteArray redPng()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class SignOutSessionTest : public test::TarloAppWindow {};

TEST_F(SignOutSessionTest, TheArtworkAccentSeedsOfTheOldSessionGo)
{
    // Each cover id gets the same picture, with no server involved. The lambda captures nothing,
    // so its coroutine depends on no lambda object staying alive.
    start(test::Engine::readyAtOnce, [](TarloAppState::Inputs& inputs) {
        inputs.artworkBytes = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return redPng(); };
    });
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    // A reference held across the sign-out: the checks at the end read the very cache the old
    // session filled.
    DynamicAccentColorCache& seeds = state_->accent().cache();
    ASSERT_TRUE(runTask(seeds.seedFor(QStringLiteral("id:co1"))).has_value());
    // Shows the seed was really stored; without this the absence checked after the sign-out would
    // prove nothing.
    ASSERT_TRUE(seeds.valueFor(QStringLiteral("id:co1")).has_value());

    runTask(graph_->signOutService().signOut(false), 60s);
    EXPECT_FALSE(seeds.valueFor(QStringLiteral("id:co1")).has_value()) << "the cover id may name other art elsewhere";
    EXPECT_EQ(seeds.size(), 0);
}

} // namespace
} // namespace tarlo
