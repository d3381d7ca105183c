#include "features/home/domain/cover_colour_field.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

// Built with AddressSanitizer: a read outside the given bytes stops the run.
namespace tarlo {
namespace {

// Sizes that lie about the pixels: too big, negative, overflowing in 32 or
// 64 bits. Each is refused or read within the bytes.
TEST(CoverColourFieldFuzz, AveragingNeverReadsPastThePixels)
{
    std::mt19937 random(50);
    const int limits[] = {0, 1, 2, 3, 23, 24, 25, 65536, std::numeric_limits<int>::max(), -1,
                          std::numeric_limits<int>::min()};
    for (int round = 0; round < 400; ++round) {
        const qsizetype size = qsizetype(random() % (24 * 24 * 4 + 9));
        QByteArray pixels(size, Qt::Uninitialized);
        for (char& byte : pixels) {
            byte = char(random());
        }
        const int width = round % 2 ? limits[random() % std::size(limits)] : int(random() % 40) - 4;
        const int height = round % 3 ? limits[random() % std::size(limits)] : int(random() % 40) - 4;
        const auto colours = averageCoverColours(pixels, width, height);
        if (colours) {
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
            EXPECT_LE(qint64(width) * height * 4, size);
        }
    }
}

// Files cut, flipped and with lying lengths and counts: what reads is
// whole entries, and nothing is read past the end.
TEST(CoverColourFieldFuzz, MutatedStoreFilesReadOnlyWholeEntries)
{
    const QString scope = QStringLiteral("0123456789abcdef");
    CoverColourEntries entries;
    for (int i = 0; i < 20; ++i) {
        CoverColourField field = CoverColourField::solid(0xFF000000u | quint32(i * 0x010203));
        field.revision = i;
        entries.append({QStringLiteral("cover-%1").arg(i), field});
    }
    const QByteArray file = encodeCoverColourFile(entries, scope);
    ASSERT_EQ(decodeCoverColourFile(file, scope), entries);
    std::mt19937 random(51);
    for (int round = 0; round < 600; ++round) {
        QByteArray bytes = file;
        const int flips = int(random() % 6);
        for (int k = 0; k < flips; ++k) {
            bytes[qsizetype(random() % bytes.size())] = char(random());
        }
        if (round % 4 == 0) {
            bytes.truncate(qsizetype(random() % bytes.size()));
        }
        if (round % 7 == 0 && bytes.size() > 30) {
            // A count that promises billions of entries.
            bytes[22] = char(0xFF);
            bytes[23] = char(0xFF);
        }
        const CoverColourEntries read = decodeCoverColourFile(bytes, scope);
        // An entry takes at least its key length, nine colours and a revision.
        EXPECT_LE(read.size(), bytes.size() / 42);
    }
}

} // namespace
} // namespace tarlo
