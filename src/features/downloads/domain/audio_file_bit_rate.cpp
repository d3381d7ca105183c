/*
 * Finds the constant bit rate of MPEG audio by decoding frame headers. Both entry points, one for
 * bytes in memory and one for a file, skip a leading ID3v2 tag and hand a window of the audio to
 * the same check. That check trusts an encoder tag in the first frame if there is one, and
 * otherwise hops from frame to frame by computed length to compare rates.
 */
#include "features/downloads/domain/audio_file_bit_rate.h"

#include <QFile>

#include <array>

namespace tarlo {

namespace {

constexpr qint64 kFramesWindow = 8192;

struct FrameHeader {
    int version = 0; // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;
    qint64 bitRate = 0;
    int sampleRate = 0;
    bool mono = false;
    qint64 length = 0;
};

std::optional<FrameHeader> frameAt(const QByteArray& bytes, qint64 offset)
{
    if (offset < 0 || offset + 4 > bytes.size()) {
        return std::nullopt;
    }
    // Read as unsigned, since a plain char may be signed and would then never equal 0xFF.
    const auto b = [&](qint64 i) { return quint8(bytes[offset + i]); };
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int versionBits = (b(1) >> 3) & 3;
    const int layerBits = (b(1) >> 1) & 3;
    const int rateIndex = b(2) >> 4;
    const int sampleIndex = (b(2) >> 2) & 3;
    // Rejecting these reserved or free-format values keeps the table lookups below in range and
    // the rate above zero, so a frame length can be computed.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) {
        return std::nullopt;
    }
    FrameHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    static constexpr std::array<std::array<int, 15>, 5> rates{{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 layers II, III
    }};
    const int table = h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitRate = rates[std::size_t(table)][std::size_t(rateIndex)];
    static constexpr std::array<int, 3> mpeg1Rates{44100, 48000, 32000};
    h.sampleRate = mpeg1Rates[std::size_t(sampleIndex)] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.mono = (b(3) >> 6) == 3;
    const int padding = (b(2) >> 1) & 1;
    if (h.layer == 1) {
        h.length = (12 * h.bitRate * 1000 / h.sampleRate + padding) * 4;
    } else {
        const int perFrame = h.layer == 3 && h.version != 1 ? 72 : 144;
        // For example, MPEG-1 layer III at 128 kb/s and 44100 Hz gives 417 bytes, or 418 with
        // padding.
        h.length = perFrame * h.bitRate * 1000 / h.sampleRate + padding;
    }
    return h;
}

bool hasTagAt(const QByteArray& bytes, qint64 offset, const char* tag)
{
    return offset >= 0 && offset + 4 <= bytes.size() && bytes.mid(offset, 4) == QByteArray(tag, 4);
}

// Where the audio starts: past an ID3v2 tag, whose size is four 7-bit bytes.
qint64 audioStart(const QByteArray& head)
{
    if (head.size() < 10 || !head.startsWith("ID3")) {
        return 0;
    }
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        const quint8 byte = quint8(head[i]);
        // A size byte with its high bit set makes the tag invalid; both callers turn -1 into no
        // result.
        if (byte & 0x80) {
            return -1;
        }
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267 without a
        // footer.
        size = (size << 7) | byte;
    }
    const bool footer = quint8(head[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

std::optional<qint64> fromFrames(const QByteArray& frames)
{
    const std::optional<FrameHeader> first = frameAt(frames, 0);
    if (!first) {
        return std::nullopt;
    }
    if (first->layer == 3) {
        // The encoder's tag sits where the first frame's audio would start.
        const qint64 side = first->version == 1 ? (first->mono ? 17 : 32) : (first->mono ? 9 : 17);
        // The Xing position moves with the side information, while VBRI has a fixed one.
        if (hasTagAt(frames, 4 + side, "Xing") || hasTagAt(frames, 36, "VBRI")) {
            return std::nullopt;
        }
        if (hasTagAt(frames, 4 + side, "Info")) {
            return first->bitRate;
        }
    }
    // Without a tag the frames that follow must keep the rate.
    qint64 offset = first->length;
    // Compares up to three following frames; headers beyond the window are not checked, so a
    // single frame can be enough.
    for (int checked = 0; checked < 3 && offset + 4 <= frames.size(); ++checked) {
        const std::optional<FrameHeader> next = frameAt(frames, offset);
        if (!next || next->version != first->version || next->layer != first->layer) {
            return std::nullopt;
        }
        if (next->bitRate != first->bitRate) {
            return std::nullopt;
        }
        offset += next->length;
    }
    return first->bitRate;
}

} // namespace

std::optional<qint64> constantMpegBitRate(const QByteArray& bytes)
{
    const qint64 start = audioStart(bytes);
    if (start < 0 || start >= bytes.size()) {
        return std::nullopt;
    }
    return fromFrames(bytes.mid(start, kFramesWindow));
}

std::optional<qint64> readConstantMpegBitRate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = file.read(10);
    const qint64 start = audioStart(head);
    // Without a tag the start is 0, and the seek rewinds over the ten bytes already read.
    if (start < 0 || !file.seek(start)) {
        return std::nullopt;
    }
    return fromFrames(file.read(kFramesWindow));
}

} // namespace tarlo
