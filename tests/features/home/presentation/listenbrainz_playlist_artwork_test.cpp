#include "features/home/presentation/listenbrainz_playlist_artwork.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(ListenBrainzPlaylistArtwork, OnlyWebImagesWithAHostAndNoUserInformationLoad)
{
    struct Case {
        std::optional<QString> image;
        bool loads;
    };
    const Case cases[] = {
        {QStringLiteral("https://listenbrainz.org/cover.png"), true},
        {QStringLiteral("http://127.0.0.1:8080/c.jpg"), true},
        {std::nullopt, false},
        {QStringLiteral(""), false},
        {QStringLiteral("file:///home/me/.ssh/id_rsa"), false},
        {QStringLiteral("data:image/png;base64,AAAA"), false},
        {QStringLiteral("cover.png"), false},
        {QStringLiteral("//listenbrainz.org/cover.png"), false},
        {QStringLiteral("https://user:secret@listenbrainz.org/c.png"), false},
        {QStringLiteral("https:///c.png"), false},
        {QStringLiteral("qrc:/tarlo/icon.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(listenBrainzPlaylistImageUrl(c.image).has_value(), c.loads);
    }
}

} // namespace
} // namespace tarlo
