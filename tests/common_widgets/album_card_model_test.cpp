#include "common_widgets/album_card_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(AlbumDownloadBadge, CompletePartialActiveAndNothing)
{
    using K = AlbumDownloadBadge::Kind;
    struct Case {
        AlbumTileDownloadState state;
        AlbumDownloadBadge expected;
    };
    const Case cases[] = {
        {{true, 12, 12, false, 0}, {K::complete, ""}},
        {{false, 3, 12, true, 0.5}, {K::partial, "03/12"}},
        {{false, 7, 120, false, 0}, {K::partial, "007/120"}},
        {{false, 0, 12, true, 0.426}, {K::active, "43%"}},
        {{false, 0, 12, true, 0}, {K::active, "Queued"}},
        {{false, 0, 12, false, 0}, {K::none, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(albumDownloadBadgeOf(c.state), c.expected) << c.expected.text.toStdString();
    }
}

TEST(CaptionTintKey, JoinsColourAndStyleParts)
{
    TarloColorStyleData style = TarloColorStyleData::defaults(true);
    style.style = TarloColorStyle::pastel;
    style.adjustment.vividness = -2;
    style.adjustment.surfaceDepth = 3;
    EXPECT_EQ(captionTintKey(0xFF112233u, style), QStringLiteral("4279312947|1|true|-2|3"));
}

TEST(FrameBudgetDispatcher, TenJobsRunThreeAFrameAndAFailureStaysInside)
{
    std::vector<std::function<void()>> frames;
    FrameBudgetDispatcher dispatcher([&](std::function<void()> run) { frames.push_back(std::move(run)); });
    std::vector<int> perFrame;
    int ran = 0;
    std::vector<bool> busyWhileRunning;
    for (int i = 0; i < 10; ++i) {
        dispatcher.enqueue([&, i] {
            ++ran;
            busyWhileRunning.push_back(dispatcher.isBusy());
            if (i == 4) {
                throw std::runtime_error("tint gone");
            }
        });
    }
    EXPECT_EQ(frames.size(), 1u) << "one drain waits for the next frame";
    while (!frames.empty()) {
        auto run = std::move(frames.front());
        frames.erase(frames.begin());
        const int before = ran;
        run();
        perFrame.push_back(ran - before);
    }
    EXPECT_EQ(perFrame, (std::vector<int>{3, 3, 3, 1}));
    EXPECT_FALSE(dispatcher.isBusy());
    EXPECT_TRUE(busyWhileRunning.front()) << "more were waiting";
    EXPECT_FALSE(busyWhileRunning.back()) << "the last one landed alone";
}

} // namespace
} // namespace tarlo
