/*
 * Tests the estimate of how much playable audio a partly cached file holds, made from its first
 * and last bytes. Helpers build small FLAC and Ogg pieces by hand, which lets single header fields
 * take extreme or broken values. The fixture then encodes real files with ffmpeg, cuts them at
 * many lengths and compares the estimate with what ffmpeg decodes. Where the bytes do not support
 * an answer, the expected result is none.
 */
#include <gtest/gtest.h>

#include "utils/cached_audio_extent.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>


namespace tarlo {
namespace {

using std::chrono::microseconds;

// The CRC-8 that closes a FLAC frame header: start value 0, highest bit first, polynomial 0x07.
// The single byte 0x01 is shifted up to 0x80 in seven steps and becomes 0x07 in the eighth.
quint8 crc8Of(const QByteArray& bytes)
{
    quint8 crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) ? static_cast<quint8>((crc << 1) ^ 0x07) : static_cast<quint8>(crc << 1);
        }
    }
    return crc;
}

// "fLaC" and a STREAMINFO block with the given block sizes and rate.
QByteArray flacHead(quint16 minBlock, quint16 maxBlock, quint32 sampleRate, quint8 firstBlockType = 0)
{
    QByteArray head("fLaC");
    // The type byte is followed by a 24-bit length, 0x22 or 34, which must match the size of the
    // block below.
    head.append(char(firstBlockType)).append(QByteArray("\x00\x00\x22", 3));
    QByteArray info(34, '\0');
    info[0] = char(minBlock >> 8);
    info[1] = char(minBlock & 0xFF);
    info[2] = char(maxBlock >> 8);
    info[3] = char(maxBlock & 0xFF);
    // The rate takes the top 20 bits of this big-endian field, and the 12 bits below stay zero.
    // 44100 is 0xAC44, stored as 0A C4 40 00.
    const quint32 packed = sampleRate << 12;
    for (int k = 0; k < 4; ++k) {
        info[10 + k] = char((packed >> (24 - 8 * k)) & 0xFF);
    }
    return head + info;
}

// A fixed-block frame header of block size 65535 carrying a 31-bit frame
// number in the longest coded form.
QByteArray fixedFrameHeader(quint32 frameNumber)
{
    QByteArray header("\xFF\xF8\x70\x00", 4);
    // The first byte carries bit 30 and five more carry six bits each, 31 in all. Small numbers
    // use the long form too: 1 becomes FC 80 80 80 80 81.
    header.append(char(0xFC | ((frameNumber >> 30) & 1)));
    for (int k = 4; k >= 0; --k) {
        header.append(char(0x80 | ((frameNumber >> (6 * k)) & 0x3F)));
    }
    // The block size is stored minus one: 0xFFFE is 65534, for 65535 samples.
    header.append(QByteArray("\xFF\xFE", 2));
    // The checksum covers all bytes before it, so it has to be added last.
    header.append(char(crc8Of(header)));
    return header;
}

TEST(CachedAudioExtent, ALargeFixedFrameNumberDoesNotWrapThe64BitProduct)
{
    // (2^31 - 1) frames of 65535 samples times 10^6 needs 67 bits.
    const quint32 last = 0x7FFFFFFF;
    const QByteArray head = flacHead(65535, 65535, 655350);
    const QByteArray tail = fixedFrameHeader(last - 1) + QByteArray(20, '\0') + fixedFrameHeader(last);
    const auto extent = cachedAudioExtent(head, tail);
    ASSERT_TRUE(extent.has_value());
    // The estimate ends where the last frame starts, so that frame's own samples are not counted.
    // At 655350 samples per second each frame lasts 0.1 s, giving 214748364700000 microseconds.
    const unsigned __int128 expected = static_cast<unsigned __int128>(last) * 65535u * 1'000'000u / 655350u;
    EXPECT_EQ(extent->count(), static_cast<qint64>(expected));
    // With a rate of 1 the answer itself no longer fits: none, not a wrapped value.
    EXPECT_EQ(cachedAudioExtent(flacHead(65535, 65535, 1), tail), std::nullopt);
}

TEST(CachedAudioExtent, HeadersThatCannotBeTrustedGiveNone)
{
    const QByteArray tail = fixedFrameHeader(1) + fixedFrameHeader(2);
    // The accepted baseline. The cases below depart from it in one respect each, so a wrong answer
    // points to its cause.
    EXPECT_TRUE(cachedAudioExtent(flacHead(65535, 65535, 44100), tail).has_value());
    EXPECT_EQ(cachedAudioExtent(flacHead(65535, 65535, 44100, 4), tail), std::nullopt); // not STREAMINFO first
    // A complete head is 4 + 4 + 34 = 42 bytes, and this one lacks the last.
    EXPECT_EQ(cachedAudioExtent(flacHead(65535, 65535, 44100).left(41), tail), std::nullopt);
    EXPECT_EQ(cachedAudioExtent(flacHead(65535, 65535, 0), tail), std::nullopt);
    EXPECT_EQ(cachedAudioExtent(flacHead(65535, 65535, 44100), fixedFrameHeader(1)), std::nullopt); // unconfirmed
    EXPECT_EQ(cachedAudioExtent(flacHead(4096, 65535, 44100), tail), std::nullopt); // blocking strategy differs
    EXPECT_EQ(cachedAudioExtent(QByteArray("ID3\x03") + QByteArray(60, '\0'), tail), std::nullopt);
}

QByteArray oggPage(qint64 granule, const QByteArray& payload)
{
    QByteArray page("OggS", 4);
    page.append('\0').append('\0');
    for (int k = 0; k < 8; ++k) {
        page.append(char((granule >> (8 * k)) & 0xFF));
    }
    page.append(QByteArray(12, '\0')); // serial, sequence, checksum: not looked at
    // One segment whose length sits in a single byte, so the payload must stay below 255 bytes to
    // form a whole packet. Those used here have 19, 30 or 40.
    page.append(char(1)).append(char(payload.size()));
    return page + payload;
}

QByteArray opusHead(quint16 preSkip)
{
    QByteArray packet("OpusHead\x01\x01", 10);
    // Low byte first, as in all Ogg and Opus fields: 312 is 0x0138 and is stored as 38 01.
    packet.append(char(preSkip & 0xFF)).append(char(preSkip >> 8));
    packet.append(QByteArray("\x80\xBB\x00\x00\x00\x00\x00", 7));
    return oggPage(0, packet);
}

QByteArray vorbisHead(quint32 rate)
{
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    QByteArray packet("\x01vorbis\x00\x00\x00\x00\x01", 12);
    for (int k = 0; k < 4; ++k) {
        packet.append(char((rate >> (8 * k)) & 0xFF));
    }
    packet.append(QByteArray(14, '\0'));
    return oggPage(0, packet);
}

TEST(CachedAudioExtent, OggTakesTheLastWholePageMinusThePreSkip)
{
    const QByteArray data(40, 'd');
    const QByteArray pages = opusHead(312) + oggPage(100'000, data) + oggPage(200'000, data);
    // Opus granules count samples at 48000 per second: 200000 - 312 = 199688 samples are 4160166
    // microseconds, rounded down.
    EXPECT_EQ(cachedAudioExtent(opusHead(312), pages), microseconds((200'000 - 312) * 1'000'000LL / 48'000));
    // A last page cut short gives way to the one before.
    EXPECT_EQ(cachedAudioExtent(opusHead(312), pages.left(pages.size() - 5)),
              microseconds((100'000 - 312) * 1'000'000LL / 48'000));
    // A negative granule (no packet ends on the page) is passed over.
    EXPECT_EQ(cachedAudioExtent(opusHead(312), pages + oggPage(-1, data)),
              microseconds((200'000 - 312) * 1'000'000LL / 48'000));
    // Vorbis has no pre-skip and counts at its own rate, so 441000 samples at 44100 are exactly
    // ten seconds.
    EXPECT_EQ(cachedAudioExtent(vorbisHead(44'100), vorbisHead(44'100) + oggPage(441'000, data)),
              microseconds(10'000'000));
    EXPECT_EQ(cachedAudioExtent(vorbisHead(0), vorbisHead(0) + oggPage(441'000, data)), std::nullopt);
    EXPECT_EQ(cachedAudioExtent(opusHead(312), opusHead(312) + oggPage(200, data)), std::nullopt); // within pre-skip
    EXPECT_EQ(cachedAudioExtent(opusHead(0), oggPage(qint64(1) << 41, data)), std::nullopt);
}

// --------------------------------------------------- real files from ffmpeg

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

    // The length ffmpeg decodes from the file, in microseconds.
    qint64 decodedMicros(const QString& path, int rate)
    {
        QProcess ffmpeg;
        // Decodes to raw mono 16-bit samples on standard output, so every two bytes are one
        // sample. For a cut file this yields whatever can still be decoded before the end.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "quiet", "-i", path, "-f", "s16le", "-ac", "1", "-ar",
                                                QString::number(rate), "-"});
        ffmpeg.waitForFinished(60000);
        const qint64 samples = ffmpeg.readAllStandardOutput().size() / 2;
        return samples * 1'000'000 / rate;
    }

    QString cut(const QString& path, qint64 length)
    {
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        // Each cut of a file reuses this name and replaces the one before, so a piece must be
        // measured before the next is made. The extension is kept.
        const QString target = dir_.filePath(QStringLiteral("cut-") + QFileInfo(path).fileName());
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // `out` is closed on return, which writes its buffer to disk before the caller opens the
        // path.
        out.write(in.read(length));
        return target;
    }

    QTemporaryDir dir_;
};

TEST_F(EncodedAudio, CutFilesReportNoMoreThanTheyDecodeAndLittleLess)
{
    struct Case {
        const char* name;
        QString file;
        QStringList codec;
        int rate;
        qint64 slackMicros; // one frame or page of audio, about
    };
    const Case cases[] = {
        {"flac", "a.flac", {"-c:a", "flac"}, 44100, 250'000},
        {"opus", "a.opus", {"-c:a", "libopus", "-b:a", "64k"}, 48000, 1'100'000},
        {"vorbis", "a.ogg", {"-c:a", "libvorbis", "-q:a", "2"}, 44100, 1'100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = encode(c.file, c.codec);
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 0);
        const auto whole = readCachedAudioExtent(path);
        ASSERT_TRUE(whole.has_value());
        EXPECT_LE(whole->count(), decodedMicros(path, c.rate));
        EXPECT_GE(whole->count(), 12'000'000 - c.slackMicros);
        int answered = 0;
        // Nineteen cuts, from 5% to 95% of the file.
        for (int step = 1; step < 20; ++step) {
            const qint64 length = size * step / 20;
            const QString piece = cut(path, length);
            const auto extent = readCachedAudioExtent(piece);
            SCOPED_TRACE(length);
            if (!extent) {
                continue; // too little for the probe to vouch for
            }
            ++answered;
            const qint64 decoded = decodedMicros(piece, c.rate);
            // Promising audio that is not there is the worse error, so the upper margin is a tight
            // 25 ms while the lower one is twice the slack, half a second for FLAC.
            EXPECT_LE(extent->count(), decoded + 25'000);
            EXPECT_GE(extent->count(), decoded - 2 * c.slackMicros);
        }
        // Without this minimum a probe that always answered none would pass the loop.
        EXPECT_GE(answered, 12); // the first cuts may hold only the codec headers
    }
}

TEST(FileHead, ReadsAtMost32BytesAndNothingOfAMissingFile)
{
    QTemporaryDir dir;
    const QString shortFile = dir.filePath(QStringLiteral("short"));
    QFile file(shortFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    // The content must be on disk before the file is read again by its path.
    file.close();
    EXPECT_EQ(readFileHead(shortFile), QByteArray("0123456789"));
    const QString longFile = dir.filePath(QStringLiteral("long"));
    QFile big(longFile);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(100, 'x'));
    big.close();
    EXPECT_EQ(readFileHead(longFile), QByteArray(32, 'x'));
    // A missing file gives no value at all, which keeps it apart from a file that is merely short.
    EXPECT_EQ(readFileHead(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(readCachedAudioExtent(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    // This file exists but begins with none of the known audio headers.
    EXPECT_EQ(readCachedAudioExtent(shortFile), std::nullopt);
}

} // namespace
} // namespace tarlo
