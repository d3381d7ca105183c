#include "common/sha256.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

QString reference(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + 7) & 0xff);
    }
    return bytes;
}

// Pieces of any size, across block boundaries, give the digest of the whole.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWholeAndFilesTheDigestOfTheirBytes)
{
    struct Case {
        const char* name;
        qsizetype size;
        qsizetype piece;
    };
    const Case cases[] = {
        {"empty", 0, 1}, {"one byte", 1, 1}, {"block less one", 63, 7}, {"block", 64, 64},
        {"odd pieces", 300001, 4093}, {"larger than the file buffer", 600000, 600000},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = pattern(c.size);
        Sha256 hash;
        for (qsizetype at = 0; at < bytes.size(); at += c.piece) {
            hash.addData(QByteArrayView(bytes.constData() + at, std::min(c.piece, bytes.size() - at)));
        }
        EXPECT_EQ(hash.hexResult().toStdString(), reference(bytes).toStdString());

        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_EQ(sha256OfFile(path).value_or(QString()).toStdString(), reference(bytes).toStdString());
    }
    EXPECT_EQ(sha256OfFile(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

} // namespace
} // namespace tarlo
