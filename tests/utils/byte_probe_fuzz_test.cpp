/*
 * Damages the beginning and end of real encoded audio at random and passes the pieces to the
 * extent probe and the image signature checks. The results are thrown away: the test passes when
 * no call crashes or reads out of bounds. The fixture makes its input with ffmpeg in a temporary
 * directory and skips the test where that tool is missing.
 */
#include <gtest/gtest.h>

#include "utils/cached_audio_extent.h"
#include "utils/image_signatures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <random>

// Built with AddressSanitizer: a read outside the given bytes stops the run.
namespace tarlo {
namespace {

class EncodedAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            GTEST_SKIP() << "ffmpeg missing";
        }
    }

    QString encode(const QString& name, const QStringList& codec)
    {
        const QString path = dir_.filePath(name);
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=12",
                         "-ac", "1"};
        args << codec << path;
        EXPECT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), args), 0);
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(EncodedAudio, MutatedFilesNeverCrashTheProbe)
{
    const QString paths[] = {encode("m.flac", {"-c:a", "flac"}), encode("m.opus", {"-c:a", "libopus"}),
                             encode("m.ogg", {"-c:a", "libvorbis"})};
    // The fixed seed makes each run damage the same positions as long as the encoded files are the
    // same.
    std::mt19937 random(25);
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray head = bytes.left(kAudioExtentHeadBytes);
        const QByteArray tail = bytes.right(kAudioExtentTailBytes);
        for (int round = 0; round < 300; ++round) {
            // Writing to the copies detaches them, so each round starts again from the undamaged
            // bytes.
            QByteArray h = head;
            QByteArray t = tail;
            for (int k = 0; k < 8; ++k) {
                h[random() % h.size()] = char(random());
                t[random() % t.size()] = char(random());
            }
            // The remainder lies between 0 and size - 1, so a cut always removes something and may
            // leave an empty array. Both pieces must be non-empty before this point.
            if (round % 3 == 0) {
                h.truncate(random() % h.size());
            }
            if (round % 5 == 0) {
                t = t.right(random() % t.size());
            }
            (void)cachedAudioExtent(h, t);
            (void)isImageSignature(h.left(32));
            (void)imageExtensionForBytes(t.left(32));
        }
    }
}

} // namespace
} // namespace tarlo
