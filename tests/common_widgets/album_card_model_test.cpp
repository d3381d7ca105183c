/*
 * Checks the rules behind an album card without a window: the badge text, the memo key, the number
 * of jobs a frame runs and the colours read from a worker's answer. Frames are a plain list of
 * callbacks: the dispatcher hands its drain to a function given by the test, which runs it when it
 * wants the next frame. The resolver gets a scripted worker and is run to its end by runTask, so
 * tint, memo and recorded calls can be compared right away.
 */
#include "common_widgets/album_card_model.h"

#include "theme/tarlo_theme.h"

#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tarlo {
namespace {

TEST(AlbumDownloadBadge, CompletePartialActiveAndNothing)
{
    using K = AlbumDownloadBadge::Kind;
    struct Case {
        AlbumTileDownloadState state;
        AlbumDownloadBadge expected;
    };
    // The count is padded with zeros to the digits of the total: 3 of 12 gives 03/12, 7 of 120
    // gives 007/120. Songs already there win over a running download. 0.426 is rounded to 43%, and
    // an active download still at 0 reads Queued.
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
    // The colour goes in as an unsigned decimal, 0xFF112233 being 4279312947, followed by style
    // index, dark flag, vividness and surface depth.
    EXPECT_EQ(captionTintKey(0xFF112233u, style), QStringLiteral("4279312947|1|true|-2|3"));
}

// Each frame of the fake clock runs the drain registered after the last one.
TEST(FrameBudgetDispatcher, RunsThreeJobsAFrameAndAFailurePassesOnAndEndsItsFrameEarly)
{
    struct Case {
        const char* name;
        int jobs;
        int failing; // -1 for none
        std::vector<int> perFrame;
    };
    // A failing job counts as run but ends its frame. When the fifth of ten fails, the first frame
    // runs 0 to 2, the second 3 and 4 and stops there, the third 5 to 7 and the fourth 8 and 9,
    // hence 3, 2, 3, 2.
    const Case cases[] = {
        {"five jobs", 5, -1, {3, 2}},
        {"ten jobs", 10, -1, {3, 3, 3, 1}},
        {"the fifth fails", 10, 4, {3, 2, 3, 2}},
        {"the first fails", 4, 0, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void()>> frames;
        FrameBudgetDispatcher dispatcher([&](std::function<void()> run) { frames.push_back(std::move(run)); });
        std::vector<int> order;
        for (int i = 0; i < c.jobs; ++i) {
            dispatcher.schedule([&, i] {
                order.push_back(i);
                if (i == c.failing) {
                    throw std::runtime_error("tint gone");
                }
            });
        }
        EXPECT_EQ(frames.size(), 1u) << "one drain waits for the next frame";
        std::vector<int> perFrame;
        while (!frames.empty()) {
            // Taken out of the list before it runs, because a drain with jobs left registers the
            // next frame and so adds to this very list while it is running.
            auto run = std::move(frames.front());
            frames.erase(frames.begin());
            const size_t before = order.size();
            // Foretells whether this frame reaches the failing job: the next job has the index
            // order.size(), and up to three run. With 3 done and job 4 failing, 3 <= 4 and 3 + 3 >
            // 4 hold; once it has run, 5 <= 4 does not.
            const bool failsHere = c.failing >= 0 && int(order.size()) <= c.failing
                                   && int(order.size()) + FrameBudgetDispatcher::kJobsPerFrame > c.failing;
            if (failsHere) {
                EXPECT_THROW(run(), std::runtime_error) << "the failure is passed on";
            } else {
                EXPECT_NO_THROW(run());
            }
            perFrame.push_back(int(order.size() - before));
            EXPECT_LE(frames.size(), 1u) << "a drain is pending at most once";
        }
        EXPECT_EQ(perFrame, c.perFrame);
        std::vector<int> all(c.jobs);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(order, all) << "every job ran once, in order";
        EXPECT_FALSE(dispatcher.isBusy());
    }
}

TEST(FrameBudgetDispatcher, JobsAddedDuringADrainWaitForTheNextFrameAndLandingTogetherIsBusy)
{
    std::vector<std::function<void()>> frames;
    FrameBudgetDispatcher dispatcher([&](std::function<void()> run) { frames.push_back(std::move(run)); });
    std::vector<bool> busy;
    int late = 0;
    dispatcher.schedule([&] {
        busy.push_back(dispatcher.isBusy());
        dispatcher.schedule([&] { ++late; });
    });
    dispatcher.schedule([&] { busy.push_back(dispatcher.isBusy()); });
    ASSERT_EQ(frames.size(), 1u);
    auto first = std::move(frames.front());
    frames.clear();
    first();
    EXPECT_EQ(late, 0) << "added during the drain";
    EXPECT_EQ(busy, (std::vector<bool>{true, true})) << "two landed in one frame";
    ASSERT_EQ(frames.size(), 1u);
    busy.clear();
    // Joins the job left over from the first drain, so the pending frame now holds two and no
    // second frame is registered.
    dispatcher.schedule([&] { busy.push_back(dispatcher.isBusy()); });
    auto second = std::move(frames.front());
    frames.clear();
    second();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(busy, (std::vector<bool>{true})) << "two in this frame as well";
    EXPECT_TRUE(frames.empty());

    dispatcher.schedule([&] { busy.push_back(dispatcher.isBusy()); });
    busy.clear();
    frames.front()();
    EXPECT_EQ(busy, (std::vector<bool>{false})) << "alone in its frame";
}

// The worker's "tint" request as the resolver sees it: answers are given
// per call, and every call is counted.
class ScriptedTints final : public CoverColourSource {
public:
    QList<QList<double>> answers;
    QList<QList<double>> arguments;
    std::optional<CoverColourSamples> cachedField(const QString&) override { return std::nullopt; }
    QCoro::Task<std::optional<CoverColourSamples>> colourField(QString, qint64) override { co_return std::nullopt; }
    QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) override
    {
        arguments.append(QList<double>{double(colour)} + styleArguments);
        co_return answers.isEmpty() ? QList<double>{} : answers.takeFirst();
    }
};

TEST(CaptionTintResolver, ReadsTheWorkersFractionsOnceAndForgetsTheOldestWhenFull)
{
    auto worker = std::make_shared<ScriptedTints>();
    CaptionTintResolver resolver;
    const TarloColorStyleData style = TarloColorStyleData::defaults(false);
    // Alpha, red, green, blue of background, text and secondary text.
    worker->answers.append({1, 1, 0, 0, 1, 1, 1, 1, 0.5, 0, 0, 1});
    // Fractions become bytes by rounding: 0.5 * 255 = 127.5 gives the alpha 128 of the secondary
    // text.
    const CaptionTint tint = test::runTask(resolver.resolve(worker, 0xFF102030u, style));
    EXPECT_EQ(tint.background, 0xFFFF0000u);
    EXPECT_EQ(tint.text, 0xFFFFFFFFu);
    EXPECT_EQ(tint.secondaryText, argb::fromRgb(0, 0, 255, 128));
    ASSERT_EQ(worker->arguments.size(), 1);
    EXPECT_EQ(worker->arguments.front(), (QList<double>{double(0xFF102030u), 0, 0, 0, 0}))
        << "the colour, then style index, dark, vividness and surface depth";
    EXPECT_EQ(test::runTask(resolver.resolve(worker, 0xFF102030u, style)), tint);
    EXPECT_EQ(worker->arguments.size(), 1) << "the memo answered";

    const QList<double> grey{1, 0.5, 0.5, 0.5, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 1; i < CaptionTintResolver::kMemoCapacity; ++i) {
        worker->answers.append(grey);
        // Puts the low byte of i into blue and the rest into red, so every i gives a new colour
        // and a new key. Green stays 0, which keeps these apart from the first colour, whose green
        // is 0x20. With that first one they fill the memo exactly.
        test::runTask(resolver.resolve(worker, argb::fromRgb(0, 0, i % 256, 255) ^ (Argb(i / 256) << 16), style));
    }
    EXPECT_EQ(resolver.size(), CaptionTintResolver::kMemoCapacity);
    EXPECT_TRUE(resolver.memoised(captionTintKey(0xFF102030u, style))) << "full, the first still held";
    worker->answers.append(grey);
    test::runTask(resolver.resolve(worker, 0xFFFFFFFFu, style));
    EXPECT_EQ(resolver.size(), CaptionTintResolver::kMemoCapacity);
    EXPECT_FALSE(resolver.memoised(captionTintKey(0xFF102030u, style))) << "the oldest went first";
}

TEST(CaptionTintResolver, ABadAnswerFailsAndIsNotMemoised)
{
    auto worker = std::make_shared<ScriptedTints>();
    CaptionTintResolver resolver;
    const TarloColorStyleData style = TarloColorStyleData::defaults(true);
    const QList<double> answers[] = {
        {1, 1, 0, 0},                                     // too short
        {1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, std::nan("")}, // not a number
    };
    for (const QList<double>& answer : answers) {
        // The same colour is asked for each time, so a memoised bad answer would show: the second
        // round could not fail from its own answer.
        worker->answers = {answer};
        EXPECT_THROW(test::runTask(resolver.resolve(worker, 0xFF445566u, style)), std::runtime_error);
        EXPECT_EQ(resolver.size(), 0);
    }
    EXPECT_THROW(test::runTask(resolver.resolve(nullptr, 0xFF445566u, style)), std::runtime_error)
        << "no worker";
}

TEST(CaptionTintForTheme, SurfaceTextsAndADarkerBackgroundInDarkThemes)
{
    const TarloTheme light = buildLightTheme(0xFF3366CCu);
    const TarloTheme dark = buildDarkTheme(0xFF3366CCu);
    const CaptionTint lightTint = captionTintForTheme(light);
    EXPECT_EQ(lightTint, (CaptionTint{light.scheme.surface, light.scheme.onSurface, light.scheme.onSurfaceVariant}));
    const CaptionTint darkTint = captionTintForTheme(dark);
    EXPECT_EQ(darkTint.background, argb::composite(argb::withOpacity(argb::kBlack, 0.35), dark.scheme.surface));
    EXPECT_LT(relativeLuminance(darkTint.background), relativeLuminance(dark.scheme.surface));
}

TEST(CoverColourSamples, AveragesTheFirstSixSamples)
{
    // The sum is divided by the samples present, up to six: 0x00 and 0x0C average to 0x06. No
    // samples at all give black.
    EXPECT_EQ((CoverColourSamples{{0xFF000000u, 0xFF0C0C0Cu}, 0}).averageColour(), 0xFF060606u);
    CoverColourSamples field{{}, 0};
    for (int i = 0; i < 6; ++i) {
        field.samples.append(0xFF123456u);
    }
    field.samples.append(0xFFFFFFFFu);
    EXPECT_EQ(field.averageColour(), 0xFF123456u) << "the seventh is not counted";
    EXPECT_EQ(CoverColourSamples{}.averageColour(), argb::kBlack);
}

} // namespace
} // namespace tarlo
