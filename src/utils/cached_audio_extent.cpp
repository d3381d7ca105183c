/*
 * Estimates playable length by finding the last plausible sample position in the tail bytes and
 * dividing it by the sample rate that the head gives. The first four head bytes choose the path:
 * FLAC frame headers are scanned forwards, Ogg pages backwards. The small byte readers do no range
 * checks of their own, so sizes have to be tested before they are called.
 */
#include "utils/cached_audio_extent.h"

#include <QFile>

namespace tarlo {

namespace {

using std::chrono::microseconds;

// The cast keeps 0xFF at 255; a signed char would turn it into -1 in the shifts and comparisons
// below.
quint8 byteAt(const QByteArray& bytes, qsizetype i)
{
    return static_cast<quint8>(bytes.at(i));
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at, int count)
{
    quint32 value = 0;
    for (int k = 0; k < count; ++k) {
        value = (value << 8) | byteAt(bytes, at + k);
    }
    return value;
}

quint64 littleEndian(const QByteArray& bytes, qsizetype at, int count)
{
    quint64 value = 0;
    for (int k = count - 1; k >= 0; --k) {
        value = (value << 8) | byteAt(bytes, at + k);
    }
    return value;
}

// Bitwise CRC-8 with polynomial 0x07 and start value 0 over [from, to), as FLAC frame headers use
// it.
quint8 crc8(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    quint8 crc = 0;
    for (qsizetype i = from; i < to; ++i) {
        crc ^= byteAt(bytes, i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) ? static_cast<quint8>((crc << 1) ^ 0x07) : static_cast<quint8>(crc << 1);
        }
    }
    return crc;
}

struct FlacFrame {
    quint64 startSample = 0;
    quint64 blockSize = 0;
};

// Reads one frame header at i and gives the first sample it covers, or none when a field is
// reserved, cut off or fails the checksum. The sync bits also turn up by chance in audio data, so
// the field checks weed out false hits.
std::optional<FlacFrame> parseFlacFrame(const QByteArray& tail, qsizetype i, bool fixed, quint32 maxBlockSize)
{
    const qsizetype size = tail.size();
    // Callers guarantee i + 6 <= size.
    if ((byteAt(tail, i + 1) & 1) != (fixed ? 0 : 1)) {
        return std::nullopt;
    }
    const quint8 codes = byteAt(tail, i + 2);
    const int blockCode = codes >> 4;
    const int rateCode = codes & 0x0F;
    if (blockCode == 0 || rateCode == 15) {
        return std::nullopt;
    }
    const quint8 channels = byteAt(tail, i + 3);
    // Channel codes stop at 10 (10 * 16 + 15 = 175), sample size code 3 is reserved, and the
    // lowest bit must be 0.
    if (channels >= 176 || ((channels >> 1) & 0x07) == 3 || (channels & 1) != 0) {
        return std::nullopt;
    }
    qsizetype at = i + 4;
    const quint8 first = byteAt(tail, at++);
    quint64 number = 0;
    if (first < 0x80) {
        number = first;
    } else if (first < 0xC0) {
        return std::nullopt;
    } else {
        // The number is stored like UTF-8, where the leading ones give the byte count. 0xC4 0x80
        // has two ones, so one continuation byte; the first byte gives 4, and (4 << 6) | 0 = 256.
        int ones = 0;
        while (ones < 8 && (first & (0x80 >> ones))) {
            ++ones;
        }
        const int continuation = ones - 1;
        // Rejecting eight ones here also keeps the shift below from going negative.
        if (continuation > (fixed ? 5 : 6) || continuation < 1) {
            return std::nullopt;
        }
        number = first & ((1u << (6 - continuation)) - 1);
        for (int k = 0; k < continuation; ++k) {
            if (at >= size) {
                return std::nullopt;
            }
            const quint8 next = byteAt(tail, at++);
            if (next < 0x80 || next > 0xBF) {
                return std::nullopt;
            }
            number = (number << 6) | (next & 0x3F);
        }
    }
    quint64 blockSize = 0;
    if (blockCode == 1) {
        blockSize = 192;
    } else if (blockCode <= 5) {
        // Code 5 gives 576 << 3 = 4608 samples.
        blockSize = 576ull << (blockCode - 2);
    } else if (blockCode == 6) {
        if (at + 1 > size) {
            return std::nullopt;
        }
        blockSize = byteAt(tail, at) + 1ull;
        at += 1;
    } else if (blockCode == 7) {
        if (at + 2 > size) {
            return std::nullopt;
        }
        blockSize = bigEndian(tail, at, 2) + 1ull;
        at += 2;
    } else {
        blockSize = 256ull << (blockCode - 8);
    }
    // These rate codes put one or two extra bytes before the checksum; only their length matters
    // here.
    if (rateCode == 12) {
        at += 1;
    } else if (rateCode == 13 || rateCode == 14) {
        at += 2;
    }
    if (at >= size) {
        return std::nullopt;
    }
    if (crc8(tail, i, at) != byteAt(tail, at)) {
        return std::nullopt;
    }
    // At most 31 bits times 16 bits for fixed streams: no overflow.
    const quint64 start = fixed ? number * maxBlockSize : number;
    return FlacFrame{start, blockSize};
}

// Reports where the last confirmed frame starts, not where it ends, as the file may break off
// inside it.
std::optional<microseconds> flacExtent(const QByteArray& head, const QByteArray& tail)
{
    if (head.size() < 42 || (byteAt(head, 4) & 0x7F) != 0) {
        return std::nullopt;
    }
    const quint32 minBlock = bigEndian(head, 8, 2);
    const quint32 maxBlock = bigEndian(head, 10, 2);
    const quint32 sampleRate = bigEndian(head, 18, 4) >> 12;
    if (sampleRate == 0 || maxBlock == 0) {
        return std::nullopt;
    }
    const bool fixed = minBlock == maxBlock;
    std::optional<FlacFrame> previous;
    std::optional<quint64> confirmed;
    for (qsizetype i = 0; i + 6 <= tail.size(); ++i) {
        if (byteAt(tail, i) != 0xFF || (byteAt(tail, i + 1) & 0xFE) != 0xF8) {
            continue;
        }
        const auto frame = parseFlacFrame(tail, i, fixed, maxBlock);
        if (!frame) {
            continue;
        }
        // Compared as 128 bits: a crafted start near 2^64 must not wrap.
        if (previous
            && static_cast<unsigned __int128>(frame->startSample)
                   == static_cast<unsigned __int128>(previous->startSample) + previous->blockSize) {
            // Two successive headers vouch for each other when one starts where the other ends.
            // With blocks of 4096, frames 99 and 100 confirm 100 * 4096 = 409600 samples, 9.287981
            // s at 44100 Hz.
            confirmed = frame->startSample;
        }
        previous = frame;
    }
    if (!confirmed) {
        return std::nullopt;
    }
    // A crafted start sample times 10^6 overflows 64 bits.
    const unsigned __int128 micros = static_cast<unsigned __int128>(*confirmed) * 1'000'000u / sampleRate;
    if (micros > static_cast<unsigned __int128>(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return microseconds(static_cast<qint64>(micros));
}

bool holdsAt(const QByteArray& bytes, qsizetype at, QByteArrayView text)
{
    return at >= 0 && at + text.size() <= bytes.size() && QByteArrayView(bytes).sliced(at, text.size()) == text;
}

std::optional<qint64> lastGranulePosition(const QByteArray& tail)
{
    const qsizetype size = tail.size();
    // Going backwards, the first page that passes is the last usable one; 27 bytes is the fixed
    // part of a page header.
    for (qsizetype i = size - 27; i >= 0; --i) {
        if (!holdsAt(tail, i, "OggS") || byteAt(tail, i + 4) != 0) {
            continue;
        }
        const int count = byteAt(tail, i + 26);
        if (i + 27 + count > size) {
            continue;
        }
        qsizetype pageEnd = i + 27 + count;
        for (int k = 0; k < count; ++k) {
            pageEnd += byteAt(tail, i + 27 + k);
        }
        if (pageEnd > size) {
            continue;
        }
        // A page that ends before the tail does must be followed by another "OggS", or by as much
        // of it as the file still holds.
        if (pageEnd != size) {
            const qsizetype left = std::min<qsizetype>(4, size - pageEnd);
            if (QByteArrayView(tail).sliced(pageEnd, left) != QByteArrayView("OggS").first(left)) {
                continue;
            }
        }
        const auto granule = static_cast<qint64>(littleEndian(tail, i + 6, 8));
        // A granule position of -1 marks a page on which no packet ends, so an earlier page has to
        // answer.
        if (granule >= 0) {
            return granule;
        }
    }
    return std::nullopt;
}

std::optional<microseconds> oggExtent(const QByteArray& head, const QByteArray& tail)
{
    const qsizetype s = head.size() > 26 ? byteAt(head, 26) : 0;
    const qsizetype packet = 27 + s;
    quint64 preSkip = 0;
    quint64 rate = 0;
    if (holdsAt(head, packet, "OpusHead") && head.size() >= s + 39) {
        // Opus positions count at 48 kHz and include the pre-skip: position 480312 with a pre-skip
        // of 312 is 480000 samples, or 10 s.
        preSkip = littleEndian(head, s + 37, 2);
        rate = 48000;
    } else if (holdsAt(head, packet, "\x01vorbis") && head.size() >= s + 43) {
        rate = littleEndian(head, s + 39, 4);
        if (rate == 0) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    const auto granule = lastGranulePosition(tail);
    if (!granule) {
        return std::nullopt;
    }
    const qint64 samples = *granule - static_cast<qint64>(preSkip);
    // Below 2^40 samples the product with 10^6 stays under 2^60 and fits 64 bits.
    if (samples <= 0 || samples >= (qint64(1) << 40)) {
        return std::nullopt;
    }
    return microseconds(static_cast<qint64>(static_cast<quint64>(samples) * 1'000'000u / rate));
}

} // namespace

std::optional<microseconds> cachedAudioExtent(const QByteArray& head, const QByteArray& tail)
{
    if (head.startsWith("OggS")) {
        return oggExtent(head, tail);
    }
    if (head.startsWith("fLaC")) {
        return flacExtent(head, tail);
    }
    return std::nullopt;
}

std::optional<microseconds> readCachedAudioExtent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 length = file.size();
    const QByteArray head = file.read(std::min(length, kAudioExtentHeadBytes));
    QByteArray tail;
    if (length > kAudioExtentTailBytes - 1) {
        if (!file.seek(length - kAudioExtentTailBytes)) {
            return std::nullopt;
        }
        tail = file.read(kAudioExtentTailBytes);
    } else if (file.seek(0)) {
        tail = file.read(length);
    }
    // A failed read can look like a short one, so the file's error state tells them apart, for
    // both reads at once.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return cachedAudioExtent(head, tail);
}

std::optional<QByteArray> readFileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // An empty file gives an empty array, not none.
    const QByteArray head = file.read(32);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return head;
}

} // namespace tarlo
