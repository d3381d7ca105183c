/*
 * Checks how a failed Subsonic answer is told from other content, first in memory and then in a
 * file with an audio name.
 */
#include <gtest/gtest.h>

#include "utils/subsonic_error_payload.h"

#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

constexpr char kErrorAnswer[] = R"({"subsonic-response":{"status":"failed","error":{"code":70}}})";

TEST(SubsonicErrorPayloadTest, LooksOnlyAtTheFirst256Bytes)
{
    EXPECT_TRUE(isSubsonicErrorPayload(kErrorAnswer));
    EXPECT_FALSE(isSubsonicErrorPayload(R"({"subsonic-response":{"status":"ok"}})"));
    // After 250 spaces only 6 bytes of the answer fall within the first 256, too few to recognise
    // it.
    EXPECT_FALSE(isSubsonicErrorPayload(QByteArray(250, ' ') + kErrorAnswer));
    EXPECT_FALSE(isSubsonicErrorPayload({}));
}

TEST(SubsonicErrorPayloadTest, FileTestGoesByTheGivenLength)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("answer.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kErrorAnswer);
    file.close();
    EXPECT_TRUE(isErrorResponseFile(path, file.size()));
    // The file stays the same, so the passed length alone decides: the limit itself is accepted,
    // one more is not.
    EXPECT_TRUE(isErrorResponseFile(path, kErrorResponseFileLimit));
    EXPECT_FALSE(isErrorResponseFile(path, kErrorResponseFileLimit + 1));
    EXPECT_FALSE(isErrorResponseFile(dir.filePath(QStringLiteral("missing")), 10));
}

} // namespace
} // namespace tarlo
