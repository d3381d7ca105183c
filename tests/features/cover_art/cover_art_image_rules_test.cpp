// The decisions of the cover view that need no window.

#include "api/subsonic_api_client.h"
#include "features/cover_art/domain/cover_art_image_rules.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace tarlo {
namespace {

// Stands for a side the layout leaves unbounded. The sizing tests below expect it to give no size
// of its own, so a maximum or the fetch size takes over.
constexpr double kInf = std::numeric_limits<double>::infinity();
using std::nullopt;

TEST(CoverArtImageRulesTest, AutomaticFetchSizesStayWithinTheirBounds)
{
    // Rows are filled by position, so the field order here must match the table. An empty expected
    // value means no size can be derived.
    struct Case {
        std::optional<double> width, height, maxWidth, maxHeight;
        double ratio;
        std::optional<int> expected;
    };
    // The larger usable side is multiplied by the ratio, rounded up and kept within 96 to 2048:
    // 150 x 100 at 1.5 gives 225. A height of 0 is no usable side; if it were, the fourth row
    // would give the lower bound 96 instead of 300. Infinite maxima count as missing, so the fifth
    // row gives nothing rather than 2048.
    const Case cases[] = {
        {30, 30, nullopt, nullopt, 2, 96},        // 60 is raised to 96
        {1500, 1500, nullopt, nullopt, 2, 2048},  // 3000 is lowered to 2048
        {150, 100, nullopt, nullopt, 1.5, 225},   // the larger side
        {kInf, 0, 300, 200, 1, 300},              // no finite side: the layout's maximum
        {nullopt, nullopt, kInf, kInf, 1, nullopt},
        {100.2, nullopt, nullopt, nullopt, 1, 101}, // rounded up
        {200, 200, nullopt, nullopt, 0, 200},     // no ratio counts as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coverArtAutoFetchSize(c.width, c.height, c.maxWidth, c.maxHeight, c.ratio), c.expected);
    }
}

TEST(CoverArtImageRulesTest, DecodeDimensionsAreTwiceTheLogicalSizeOrTheFetchSize)
{
    EXPECT_EQ(coverArtDecodeDimension(150, 600, false), 300) << "twice the logical size";
    EXPECT_EQ(coverArtDecodeDimension(150, 600, true), 600) << "decoded at the fetch size";
    // An infinite side falls back to the fetch size even when the flag does not ask for it.
    EXPECT_EQ(coverArtDecodeDimension(kInf, 600, false), 600);
    EXPECT_EQ(coverArtDecodeDimension(nullopt, nullopt, false), nullopt) << "no side and no fetch size: no limit";
    // A fetch size of 0 counts as none, so no limit of zero pixels results.
    EXPECT_EQ(coverArtDecodeDimension(kInf, 0, true), nullopt);
    // The 2048 bound of the automatic fetch size does not apply to decoding.
    EXPECT_EQ(coverArtDecodeDimension(1500, nullopt, false), 3000);
    // Doubling comes before rounding: 200.8 becomes 201, while rounding 100.4 first would give 200
    // or 202.
    EXPECT_EQ(coverArtDecodeDimension(100.4, nullopt, false), 201);
}

TEST(CoverArtImageRulesTest, CornerRadiiFollowShapeAndSmallerSide)
{
    // Passes no explicit radius, so the shape and the sides alone decide.
    const auto radius = [](const char* shape, std::optional<double> w, std::optional<double> h) {
        return coverArtCornerRadius(QString::fromLatin1(shape), nullopt, w, h);
    };
    // 40 already belongs to the middle step and 39 to the smallest one. In 200 x 39 the smaller
    // side decides, and two infinite sides get the largest step.
    EXPECT_EQ(radius("rounded", 40, 40), 8);
    EXPECT_EQ(radius("rounded", 39, 39), 4);
    EXPECT_EQ(radius("rounded", 96, 96), 12);
    EXPECT_EQ(radius("rounded", 200, 39), 4);
    EXPECT_EQ(radius("rounded", kInf, kInf), 12);
    EXPECT_EQ(radius("square", 40, 40), 0);
    EXPECT_EQ(radius("circle", 40, 40), 999);
    EXPECT_EQ(coverArtCornerRadius(nullopt, 6, 40, 40), 6) << "without a shape the given radius";
    EXPECT_EQ(coverArtCornerRadius(nullopt, nullopt, 40, 40), 0);
}

TEST(CoverArtImageRulesTest, InterestByDistanceAndPlaceholderIcon)
{
    using P = CoverArtLoadPriority;
    EXPECT_EQ(coverArtDesiredPriority(P::visible, false, false, false), nullopt);
    // The last flag alone lowers a visible load to background; the second or the first flag keeps
    // it visible. Critical needs no flag, and no flag raises background.
    EXPECT_EQ(coverArtDesiredPriority(P::visible, false, false, true), P::background);
    EXPECT_EQ(coverArtDesiredPriority(P::visible, false, true, true), P::visible);
    EXPECT_EQ(coverArtDesiredPriority(P::visible, true, false, false), P::visible);
    EXPECT_EQ(coverArtDesiredPriority(P::critical, false, false, false), P::critical);
    EXPECT_EQ(coverArtDesiredPriority(P::background, true, true, true), P::background);
    EXPECT_EQ(coverArtLoadPriorityText(P::background), QStringLiteral("CoverArtLoadPriority.background"));
    EXPECT_EQ(coverArtLoadPriorityText(P::critical), QStringLiteral("CoverArtLoadPriority.critical"));

    const QRectF viewport(0, 0, 200, 600);
    // The viewport ends at 600, so an item at 700 is 100 below it: within one viewport height,
    // hence near, but not visible.
    EXPECT_EQ(measureCoverArtProximity(viewport, QRectF(0, 700, 50, 50), false), (CoverArtProximity{true, false}));
    EXPECT_EQ(measureCoverArtProximity(viewport, QRectF(0, 1200, 50, 50), false), (CoverArtProximity{false, false}))
        << "exactly one viewport below is not near";
    EXPECT_EQ(measureCoverArtProximity(viewport, QRectF(0, 100, 50, 50), true), (CoverArtProximity{true, true}));
    EXPECT_EQ(measureCoverArtProximity(nullopt, QRectF(0, 100, 50, 50), true), (CoverArtProximity{true, true}));
    // A default rectangle lies at 0,0, on the viewport's corner, yet having no size it counts as
    // neither near nor visible.
    EXPECT_EQ(measureCoverArtProximity(viewport, QRectF(), false), (CoverArtProximity{false, false}));

    // The icon is 30 percent of the side, kept within 20 to 72: 40 would give 12 and is raised to
    // 20, 1000 would give 300 and is lowered to 72.
    EXPECT_EQ(coverArtPlaceholderIconSize(100), 30);
    EXPECT_EQ(coverArtPlaceholderIconSize(40), 20);
    EXPECT_EQ(coverArtPlaceholderIconSize(1000), 72);
    EXPECT_EQ(coverArtPlaceholderIconSize(nullopt), 20);
}

TEST(CoverArtImageRulesTest, TheSourceComesFromThePermanentFileTheServerOrNowhere)
{
    SubsonicApiClient client(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                             QStringLiteral("http://127.0.0.1:9"));
    const QString kept = QStringLiteral("/data/kept.jpg");
    // An empty id wins over everything else, even over an existing permanent file.
    EXPECT_EQ(coverArtImageSource(&client, QString(), 300, kept).kind, CoverArtImageSourceKind::none);
    EXPECT_EQ(coverArtImageSource(&client, QStringLiteral("al-1"), 300, kept).filePath, kept);
    EXPECT_EQ(coverArtImageSource(nullptr, QStringLiteral("al-1"), 300, kept, 2).filePath, kept)
        << "signed out, the revision does not matter";
    EXPECT_EQ(coverArtImageSource(nullptr, QStringLiteral("al-1"), 300, nullopt).kind, CoverArtImageSourceKind::none);

    // With a client, a revision of 2 passes over the permanent file that the same call without a
    // revision uses.
    const CoverArtImageSource network = coverArtImageSource(&client, QStringLiteral("al-1"), 300, kept, 2);
    ASSERT_EQ(network.kind, CoverArtImageSourceKind::network);
    // Id, revision and size are all part of the key, so a new revision or another size does not
    // hit an older entry.
    EXPECT_EQ(network.cacheKey, QStringLiteral("al-1:r2:300"));
    const QUrlQuery query(network.url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id")), QStringLiteral("al-1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("size")), QStringLiteral("300"));
    for (const char* key : {"u", "t", "s", "p"}) {
        EXPECT_FALSE(query.hasQueryItem(QString::fromLatin1(key))) << key << ": credentials come per attempt";
    }
}

} // namespace
} // namespace tarlo
