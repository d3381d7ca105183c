// The home card that points to the release notes, over the built-in list
// and the seen-version file.

#include "features/changelog/presentation/changelog_discovery_card.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(ChangelogDiscoveryCardTest, TitleBodyAndWhatATapWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path();
    // Title, body, cover and target follow the feature release when the update crosses one,
    // otherwise the running release. For 1.5.0 the body names three of its five highlights, hence
    // "and 2 more". For 1.5.4 it counts the entries for this platform: five are listed, one is for
    // Android only, so "4 changes".
    const struct {
        const char* name;
        std::optional<QString> seen;
        const char* running;
        const char* title;
        const char* body;
        bool cover;
        const char* opens;
    } cases[] = {
        {"first start", std::nullopt, "1.5.4", "Meet Tarlo 1.5 \u201CZedadozad\u201D",
         "Your look, Now Playing, More to discover and 2 more", true, "1.5.0"},
        {"from 1.5.3", QStringLiteral("1.5.3"), "1.5.4", "Updated to Tarlo 1.5.4", "4 changes", false, "1.5.4"},
        {"from 1.4.2", QStringLiteral("1.4.2"), "1.5.4", "Meet Tarlo 1.5 \u201CZedadozad\u201D",
         "Your look, Now Playing, More to discover and 2 more", true, "1.5.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList written;
        // The callback holds a reference to written, which is declared first and so outlives the
        // card.
        ChangelogDiscoveryCardModel card([&written](const QString& v) { written.append(v); });
        card.setDiscovery(changelogDiscoveryFor(QString::fromLatin1(c.running), c.seen, changelogReleases()));
        ASSERT_TRUE(card.visible());
        EXPECT_EQ(card.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(card.body(), QString::fromUtf8(c.body));
        EXPECT_EQ(!card.coverAsset().isEmpty(), c.cover);
        EXPECT_EQ(card.coverCard().version,
                  c.cover ? QStringLiteral("1.5.0") : QString());
        // The label names the running version even when the title speaks of 1.5.
        EXPECT_EQ(card.accessibleLabel(), QStringLiteral("What\u2019s new in version 1.5.4"));
        // The spy has to be connected before open(), or the signal would be missed.
        QSignalSpy opened(&card, &ChangelogDiscoveryCardModel::openRequested);
        card.open();
        EXPECT_FALSE(card.visible());
        // The running version is written even when the card opens the notes of 1.5.0; storing
        // 1.5.0 would bring the card back on the next start.
        EXPECT_EQ(written, QStringList{QStringLiteral("1.5.4")});
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).toString(), changelogLocation(QString::fromLatin1(c.opens)));
    }

    // Close: one write, a second press does nothing.
    QStringList written;
    ChangelogDiscoveryCardModel card([&written, path](const QString& v) {
        written.append(v);
        writeSeenChangelogVersion(path, v);
    });
    // The cards in the loop wrote only to their lists, so no file exists yet and this read counts
    // as a first start.
    card.setDiscovery(changelogDiscoveryFor(QStringLiteral("1.5.4"), readSeenChangelogVersion(path), changelogReleases()));
    card.dismiss();
    card.dismiss();
    EXPECT_EQ(written, QStringList{QStringLiteral("1.5.4")});
    EXPECT_FALSE(card.visible());
    EXPECT_FALSE(changelogDiscoveryFor(QStringLiteral("1.5.4"), readSeenChangelogVersion(path), changelogReleases()))
        << "a card made later shows nothing";
}

TEST(ChangelogDiscoveryCardTest, NoCardWithoutAnythingForThisPlatform)
{
    ChangelogVersion androidOnly;
    androidOnly.version = QStringLiteral("1.2.8");
    androidOnly.entries.append({QStringLiteral("x"), ChangelogEntryType::fix, {ChangelogPlatform::android}});
    ChangelogDiscoveryCardModel card({});
    // A discovery alone is not enough: the release has a single entry, for Android, so nothing is
    // left to show on the platform this test expects.
    card.setDiscovery(ChangelogDiscovery{androidOnly, std::nullopt});
    EXPECT_FALSE(card.visible());
    EXPECT_TRUE(card.title().isEmpty());
    card.setDiscovery(std::nullopt);
    EXPECT_FALSE(card.visible());
}

} // namespace
} // namespace tarlo
