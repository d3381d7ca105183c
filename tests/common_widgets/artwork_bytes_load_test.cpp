/*
 * Loads cover bytes and image sources through a signed-out set of services in which a few
 * callbacks are replaced. The fixture writes one real PNG and makes the permanent-file lookups
 * return it for al-1 and nothing for other ids. The URL callbacks log what they are given, so a
 * test can tell an address that was refused early from one that reached the policy. Asynchronous
 * results are obtained through runTask.
 */
#include "common_widgets/cover_art_image_services.h"
#include "theme/artwork_seed.h"

#include "tests/common_widgets/cover_test_images.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

class ArtworkBytesLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        permanent_ = dir_.filePath(QStringLiteral("al-1.png"));
        QFile file(permanent_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::solidPng(QColor(200, 30, 40)));
    }

    // The callbacks capture the fixture, so the returned services must not be used after the test
    // ends.
    CoverArtImageServices services()
    {
        CoverArtImageServices s = test::signedOutCoverServices();
        s.permanentFileNow = [this](const QString& id) -> std::optional<QString> {
            return id == QStringLiteral("al-1") ? std::optional<QString>(permanent_) : std::nullopt;
        };
        // The id is taken by value so that the coroutine frame holds its own copy across any
        // suspension.
        s.permanentFile = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            co_return id == QStringLiteral("al-1") ? std::optional<QString>(permanent_) : std::nullopt;
        };
        // The policy says yes to every address, so a refusal seen in these tests comes from the
        // loader's own checks.
        s.allowsUrl = [this](const QUrl& url, std::optional<IntegrationFeature>) {
            asked << url.toString();
            return true;
        };
        s.recordIfBlocked = [this](const QUrl& url, bool allowed) {
            if (!allowed) {
                blocked << url.toString();
            }
        };
        return s;
    }

    QTemporaryDir dir_;
    QString permanent_;
    QStringList asked;
    QStringList blocked;
};

TEST_F(ArtworkBytesLoadTest, APermanentCoverGivesItsBytesAndASeed)
{
    const ArtworkBytesLoad load = artworkBytesLoad(services());
    // The key carries an "@128" suffix, yet the lookup still receives plain "al-1" and the file's
    // bytes come back unchanged.
    const std::optional<QByteArray> bytes = runTask(load(QStringLiteral("id:al-1@128")));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, test::solidPng(QColor(200, 30, 40)));
    EXPECT_TRUE(runTask(artworkSeedLoad(load)(QStringLiteral("id:al-1"))).has_value());
    // Signed out and no copy of its own: nothing to read.
    EXPECT_FALSE(runTask(load(QStringLiteral("id:al-2"))).has_value());
}

TEST_F(ArtworkBytesLoadTest, StationArtMustBeAWebAddressWithAHost)
{
    const ArtworkBytesLoad load = artworkBytesLoad(services());
    // The first three keys have the "url:" prefix and are recorded as blocked. "other:thing" is no
    // address at all, so it yields nothing and leaves the count at 3.
    for (const char* key : {"url:file:///etc/passwd", "url:data:image/png;base64,AAAA", "url:http:///nohost.png",
                            "other:thing"}) {
        EXPECT_FALSE(runTask(load(QString::fromLatin1(key))).has_value()) << key;
    }
    EXPECT_TRUE(asked.isEmpty()) << "refused before the policy is asked";
    EXPECT_EQ(blocked.size(), 3) << "each refused address is recorded";
}

TEST_F(ArtworkBytesLoadTest, ImageSourcesNameThePermanentCopyAndNothingWithoutOne)
{
    CoverArtImageHub hub(services());
    const CoverArtImageSourceLookup lookUp = coverArtImageSourceProvider(&hub);
    const std::optional<QString> source = runTask(lookUp(QStringLiteral("al-1"), 600, 3));
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(source->startsWith(QStringLiteral("image://tarlo-cover/"))) << source->toStdString();
    EXPECT_FALSE(source->contains(dir_.path())) << "no path reaches QML";
    EXPECT_EQ(runTask(lookUp(QStringLiteral("al-1"), 600, 3)), source) << "the same request, the same source";
    // Signed out, no copy of its own, or no id: nothing to show.
    EXPECT_FALSE(runTask(lookUp(QStringLiteral("al-2"), 600, std::nullopt)).has_value());
    EXPECT_FALSE(runTask(lookUp(QString(), 600, std::nullopt)).has_value());
}

} // namespace
} // namespace tarlo
