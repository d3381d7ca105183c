// Caption tints computed by the cover-colour worker with the theme's
// computation, read back by the cards' resolver.

#include "common_widgets/album_card_model.h"
#include "features/home/data/cover_colour_worker.h"
#include "support/task_runner.h"
#include "theme/color_style_data.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Stub whose two colour-field calls answer nothing, so a tint can come only through
// requestCaptionTint and the real worker behind it.
class WorkerTints final : public CoverColourSource {
public:
    BackgroundCoverColourWorker worker{coverColourCaptionTint};
    std::optional<CoverColourSamples> cachedField(const QString&) override { return std::nullopt; }
    QCoro::Task<std::optional<CoverColourSamples>> colourField(QString, qint64) override { co_return std::nullopt; }
    QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) override
    {
        co_return co_await worker.tint(colour, std::move(styleArguments));
    }
};

TEST(CoverColourTintWorker, TheWorkersTintIsTheThemesForEveryStyle)
{
    auto source = std::make_shared<WorkerTints>();
    CaptionTintResolver resolver;
    const Argb colours[] = {0xFF336699u, 0xFFF0E0D0u, 0xFF101010u};
    for (const TarloColorStyle styleValue :
         {TarloColorStyle::neutral, TarloColorStyle::pastel, TarloColorStyle::immersive, TarloColorStyle::night}) {
        for (const bool dark : {false, true}) {
            TarloColorStyleData style = TarloColorStyleData::defaults(dark);
            style.style = styleValue;
            // Two non-zero adjustments of unlike size and sign, so that one dropped or exchanged
            // on the way through the argument list can show in the tint.
            style.adjustment.vividness = 3;
            style.adjustment.surfaceDepth = -2;
            for (const Argb colour : colours) {
                SCOPED_TRACE(testing::Message() << int(styleValue) << " dark " << dark << " " << std::hex << colour);
                const CaptionTint tint = test::runTask(resolver.resolve(source, colour, style));
                // The expected tint is computed directly, without resolver or worker; four styles,
                // two brightnesses and three colours make 24 comparisons.
                EXPECT_EQ(tint, captionTintFromArtwork(colour, style));
            }
        }
    }
    // A second argument of 4 must throw rather than yield some tint; any exception type will do.
    EXPECT_ANY_THROW(coverColourCaptionTint(0xFF336699u, 4, false, 0, 0));
    // Dispose is awaited while source still owns the worker.
    test::runTask(source->worker.dispose());
}

} // namespace
} // namespace tarlo
