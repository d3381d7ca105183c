/*
 * Checks how a cover is reduced to nine colours, how such a field is compared, stored and blended,
 * and how a cover address and user become a storage scope. Pixels go in as RGBA bytes and come out
 * as a 3 x 3 grid, row by row, of integers with alpha in the top byte. Expected values are worked
 * out by hand, so a change in rounding, cell borders or byte order shows up as a wrong number.
 */
#include "features/home/domain/cover_colour_field.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <limits>

namespace tarlo {
namespace {

// Premultiplied RGBA bytes of a w x h image, every pixel from `pixel`.
template <typename Pixel>
QByteArray image(int width, int height, Pixel pixel)
{
    // Rows are appended top to bottom without padding, so the result is exactly width * height * 4
    // bytes.
    QByteArray bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<uchar, 4> p = pixel(x, y);
            bytes.append(reinterpret_cast<const char*>(p.data()), 4);
        }
    }
    return bytes;
}

// Gives nine different colours counting up from first, so a swapped or lost position is noticed:
// field(1) holds 1 to 9.
CoverColourField field(quint32 first, qint64 revision = 0)
{
    CoverColourField f;
    for (std::size_t i = 0; i < 9; ++i) {
        f.colours[i] = first + quint32(i);
    }
    f.revision = revision;
    return f;
}

TEST(CoverColourFieldTest, AveragesTheOpaquePixelsOfEachCell)
{
    // The top-left 8 x 8 block is transparent; elsewhere red is the column
    // parity plus one, so each cell holds reds 1 and 2 (sum 3, count 2 per
    // pair): truncating division gives 1.
    const QByteArray pixels = image(24, 24, [](int x, int y) -> std::array<uchar, 4> {
        if (x < 8 && y < 8) {
            return {0, 0, 0, 0};
        }
        // Green peaks at 23 * 10 = 230, so it fits a byte and does not wrap.
        return {uchar(1 + x % 2), uchar(y * 10), 200, 255};
    });
    const auto colours = averageCoverColours(pixels, 24, 24);
    // Stops the test here if there is no result, since the lines below dereference the optional.
    ASSERT_TRUE(colours);
    EXPECT_EQ((*colours)[0], 0u);
    // Cell 1: rows 0-7, so green is (0 + 10 + ... + 70) / 8 = 35.
    EXPECT_EQ((*colours)[1], 0xFF010000u | 35u << 8 | 200u);
    // Cell 8: rows 16-23: green (160 + ... + 230) / 8 = 195.
    EXPECT_EQ((*colours)[8], 0xFF010000u | 195u << 8 | 200u);
    // Starts at 1 because cell 0 is the transparent one, checked above as 0.
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_EQ((*colours)[i] >> 24, 0xFFu) << i;
    }
}

TEST(CoverColourFieldTest, RefusesSizesThatDoNotFitTheBytes)
{
    const QByteArray pixels(24 * 24 * 4, char(0x7F));
    // The overflowing case is 65536 * 16384 * 4 = 2^32, which is 0 in 32 bits and would pass a
    // plain size check. The huge case goes beyond a signed 64-bit product as well.
    const struct {
        const char* name;
        int width;
        int height;
        qsizetype bytes;
    } cases[] = {
        {"zero width", 0, 24, pixels.size()},
        {"negative height", 24, -1, pixels.size()},
        {"one byte short", 24, 24, pixels.size() - 1},
        // w * h * 4 wraps a 32-bit product to a small number.
        {"overflowing product", 65536, 16384, pixels.size()},
        {"huge", std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), pixels.size()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(averageCoverColours(QByteArrayView(pixels).first(c.bytes), c.width, c.height)) << c.name;
    }
    // The same bytes with their true size are accepted, so the refusals above come from the sizes
    // and not from the pixel values.
    EXPECT_TRUE(averageCoverColours(pixels, 24, 24));
    // A 1 x 1 image fills only the top-left cell.
    const auto one = averageCoverColours(QByteArray("\x10\x20\x30\xff", 4), 1, 1);
    ASSERT_TRUE(one);
    // The bytes 10 20 30 FF are in RGBA order; alpha moves to the front in the integer. Cell 4
    // gets no pixel and stays 0.
    EXPECT_EQ((*one)[0], 0xFF102030u);
    EXPECT_EQ((*one)[4], 0u);
}

TEST(CoverColourFieldTest, EqualityIgnoresTheRevisionAndValuesRoundTrip)
{
    // Since equality skips the revision, the round trip below has to compare it separately.
    EXPECT_EQ(field(1, 3), field(1, 7));
    EXPECT_NE(field(1), field(2));
    const CoverColourField f = field(0xFF000010u, 42);
    const auto back = CoverColourField::fromValues(f.toValues());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colours, f.colours);
    EXPECT_EQ(back->revision, 42);
    // The list holds the nine colours followed by the revision. Without the last value the
    // revision reads as 0; with one more gone a colour is missing and the list is refused.
    QList<qint64> nine = f.toValues();
    nine.removeLast();
    EXPECT_EQ(CoverColourField::fromValues(nine)->revision, 0);
    nine.removeLast();
    EXPECT_FALSE(CoverColourField::fromValues(nine));
    // Halfway from 00 to FF is 127.5, which rounds up to 80 in hex; halfway from 00 to 80 is 40.
    const CoverColourField mid =
        CoverColourField::lerp(CoverColourField::solid(0xFF000000u), CoverColourField::solid(0xFFFF80FFu), 0.5);
    EXPECT_EQ(mid, CoverColourField::solid(0xFF804080u));
}

TEST(CoverColourFieldTest, TheAverageVisibleColourSkipsTransparentColours)
{
    // White with alpha 0: if the colour bits were counted regardless of alpha, the result would
    // not be empty.
    CoverColourField f = CoverColourField::solid(0x00FFFFFFu);
    EXPECT_FALSE(f.averageVisibleColour());
    f.colours[0] = 0xFF000000u;
    // Alpha 10 counts as much as alpha FF: red is (0 + 255) / 2 = 127.5, rounded up to 80 in hex.
    // Weighting by alpha would give a much darker red.
    f.colours[4] = 0x10FF0000u;
    // Alpha only decides which count; the result is opaque.
    EXPECT_EQ(f.averageVisibleColour(), 0xFF800000u);
    EXPECT_EQ(CoverColourField::solid(0x80102030u).averageVisibleColour(), 0xFF102030u);
}

TEST(CoverColourFieldTest, TheScopeIsTheAccountWithoutItsSecrets)
{
    const QUrl plain(QStringLiteral("http://music.example:8080/base/rest/getCoverArt.view?u=ann&t=abc&s=1&id=_"));
    // The scope is the first 16 hex digits of a SHA-256 over a compact JSON array of address and
    // user, with query and user information left out. The exact text matters: one added space
    // would change the scope, and entries stored under the old one would no longer fit.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(R"(["http://music.example:8080/base/rest/getCoverArt.view","ann"])",
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    EXPECT_EQ(coverColourScopeOf(plain, QStringLiteral("ann")), expected);
    const struct {
        const char* name;
        const char* url;
        const char* user;
        bool same;
    } cases[] = {
        // A password in the address changes nothing and is never hashed in.
        {"user information", "http://ann:pw@music.example:8080/base/rest/getCoverArt.view?p=pw", "ann", true},
        {"another query", "http://music.example:8080/base/rest/getCoverArt.view?t=zzz", "ann", true},
        {"another user", "http://music.example:8080/base/rest/getCoverArt.view", "bob", false},
        {"another base path", "http://music.example:8080/other/rest/getCoverArt.view", "ann", false},
        {"another port", "http://music.example:8081/base/rest/getCoverArt.view", "ann", false},
    };
    for (const auto& c : cases) {
        // Compares with the scope of the plain address, so each case shows whether its one
        // difference leads to another scope.
        EXPECT_EQ(coverColourScopeOf(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.user)) == expected, c.same)
            << c.name;
    }
    // The scheme's own port is not written.
    EXPECT_EQ(coverColourScopeOf(QUrl(QStringLiteral("https://h:443/rest/getCoverArt.view")), QStringLiteral("a")),
              coverColourScopeOf(QUrl(QStringLiteral("https://h/rest/getCoverArt.view")), QStringLiteral("a")));
    // An empty address gives no scope, even when there is a user name.
    EXPECT_FALSE(coverColourScopeOf(QUrl(), QStringLiteral("ann")));
}

} // namespace
} // namespace tarlo
