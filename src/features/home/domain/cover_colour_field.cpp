/*
 * Reduces cover pixels to a 3 x 3 grid of colours, blends and averages such grids, and turns keyed
 * grids into bytes and back. The encoder writes big-endian fields under a scope string, and the
 * decoder walks them with a bounds-checked reader, giving entries only when the scope is the
 * expected one. A colour with alpha 0 marks a cell without visible pixels: the sampling leaves it
 * so and the visible average skips it. The functions share no mutable state; layout changes must
 * be made in encoder and decoder together.
 */
#include "features/home/domain/cover_colour_field.h"

#include "common/ordered_json.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

constexpr char kMagic[] = "TCF";
// The size of one stored grid, 36 bytes, which the decoder checks for before reading its colours.
constexpr qsizetype kColourBytes = 9 * 4;

// Blends the 8 bits at the shift and puts them back in place. From 16 to 32 at t = 0.3 gives 20.8,
// rounded to 21. The clamp matters for t outside 0..1: 200 to 250 at t = 2 would be 300 and spill
// into the next channel.
quint32 lerpChannel(quint32 a, quint32 b, int shift, double t)
{
    const double from = double((a >> shift) & 0xFF);
    const double to = double((b >> shift) & 0xFF);
    const double value = std::clamp(std::round(from + (to - from) * t), 0.0, 255.0);
    return quint32(value) << shift;
}

void appendBigEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void appendBigEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Reads forward through the bytes; any read past the end fails.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : bytes_(bytes)
    {
    }
    // Compares with what is left instead of adding to the offset, so a large count cannot
    // overflow. A failed read leaves the offset where it was.
    bool has(qsizetype count) const { return count >= 0 && bytes_.size() - offset_ >= count; }
    std::optional<quint32> u32()
    {
        if (!has(4)) {
            return std::nullopt;
        }
        const quint32 value = qFromBigEndian<quint32>(bytes_.data() + offset_);
        offset_ += 4;
        return value;
    }
    std::optional<quint16> u16()
    {
        if (!has(2)) {
            return std::nullopt;
        }
        const quint16 value = qFromBigEndian<quint16>(bytes_.data() + offset_);
        offset_ += 2;
        return value;
    }
    // The length is in bytes, not characters. Invalid UTF-8 fails like a read past the end.
    std::optional<QString> text(qsizetype length)
    {
        if (!has(length)) {
            return std::nullopt;
        }
        // Stateless, so a sequence cut off at the end counts as an error instead of being kept for
        // a next call. The error is asked for after the assignment, since the conversion to
        // QString does the decoding.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder(bytes_.sliced(offset_, length));
        if (decoder.hasError()) {
            return std::nullopt;
        }
        offset_ += length;
        return decoded;
    }

private:
    QByteArrayView bytes_;
    qsizetype offset_ = 0;
};

} // namespace

CoverColourField CoverColourField::solid(quint32 colour)
{
    CoverColourField field;
    field.colours.fill(colour);
    return field;
}

CoverColourField CoverColourField::lerp(const CoverColourField& a, const CoverColourField& b, double t)
{
    CoverColourField field;
    for (std::size_t i = 0; i < field.colours.size(); ++i) {
        // Alpha is blended like the other three channels. The revision of either side is not
        // carried over; the result has 0.
        const quint32 from = a.colours[i];
        const quint32 to = b.colours[i];
        field.colours[i] = lerpChannel(from, to, 24, t) | lerpChannel(from, to, 16, t) | lerpChannel(from, to, 8, t)
            | lerpChannel(from, to, 0, t);
    }
    return field;
}

std::optional<quint32> CoverColourField::averageVisibleColour() const
{
    double red = 0;
    double green = 0;
    double blue = 0;
    int count = 0;
    for (const quint32 colour : colours) {
        // Any alpha above 0 counts in full: the average is not weighted by alpha.
        if ((colour >> 24) == 0) {
            continue;
        }
        red += ((colour >> 16) & 0xFF) / 255.0;
        green += ((colour >> 8) & 0xFF) / 255.0;
        blue += (colour & 0xFF) / 255.0;
        ++count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    // Called only with a count above 0. Two cells with red 255 and 0 average to 127.5, which
    // rounds to 128.
    auto channel = [count](double sum) { return quint32(std::lround(sum / count * 255.0)); };
    return 0xFF000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

QList<qint64> CoverColourField::toValues() const
{
    QList<qint64> values;
    values.reserve(10);
    for (const quint32 colour : colours) {
        // Widened from unsigned, so opaque black becomes 4278190080 and not a negative number.
        values.append(qint64(colour));
    }
    values.append(revision);
    return values;
}

std::optional<CoverColourField> CoverColourField::fromValues(const QList<qint64>& values)
{
    if (values.size() < 9) {
        return std::nullopt;
    }
    CoverColourField field;
    for (std::size_t i = 0; i < field.colours.size(); ++i) {
        // The mask keeps the low 32 bits, so a colour stored as a signed number also reads back:
        // -16777216 becomes 0xFF000000.
        field.colours[i] = quint32(values.at(qsizetype(i)) & 0xFFFFFFFF);
    }
    // A missing or negative revision becomes 0, and values after the tenth are ignored.
    field.revision = values.size() >= 10 ? std::max<qint64>(0, values.at(9)) : 0;
    return field;
}

std::optional<std::array<quint32, 9>> averageCoverColours(QByteArrayView rgba, int width, int height)
{
    // Also keeps the divisions by width and height below from dividing by zero.
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // width * height * 4 <= size, without forming the product.
    if (qint64(width) > rgba.size() / 4 / height) {
        // For 100 bytes and a height of 5 the limit is 100 / 4 / 5 = 5, so a width of 6 ends here.
        return std::nullopt;
    }
    std::array<quint64, 9> red{};
    std::array<quint64, 9> green{};
    std::array<quint64, 9> blue{};
    std::array<quint64, 9> count{};
    const auto* pixels = reinterpret_cast<const uchar*>(rgba.data());
    for (int y = 0; y < height; ++y) {
        // Integer scaling picks the grid row: at height 10, y 0 to 3 give row 0, 4 to 6 row 1 and
        // 7 to 9 row 2. At height 2 the rows are 0 and 1, and the bottom cells get no pixels.
        const int row = std::clamp(int(qint64(y) * 3 / height), 0, 2);
        for (int x = 0; x < width; ++x) {
            const uchar* pixel = pixels + (qint64(y) * width + x) * 4;
            if (pixel[3] == 0) {
                continue;
            }
            const int cell = row * 3 + std::clamp(int(qint64(x) * 3 / width), 0, 2);
            red[cell] += pixel[0];
            green[cell] += pixel[1];
            blue[cell] += pixel[2];
            ++count[cell];
        }
    }
    std::array<quint32, 9> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // The cell stays fully transparent, and the division by its count is avoided.
        if (count[i] == 0) {
            continue;
        }
        // Integer division rounds down: 255 and 0 average to 127. The colour is made opaque even
        // when its pixels were partly transparent.
        colours[i] = 0xFF000000u | quint32(red[i] / count[i]) << 16 | quint32(green[i] / count[i]) << 8
            | quint32(blue[i] / count[i]);
    }
    return colours;
}

std::optional<QString> coverColourScopeOf(const QUrl& coverArtUrl, const QString& userName)
{
    if (!coverArtUrl.isValid() || coverArtUrl.scheme().isEmpty()) {
        return std::nullopt;
    }
    // No user information: an address can carry the password there, and it
    // would end up in a stored value.
    QString authority;
    if (!coverArtUrl.host().isEmpty()) {
        authority = coverArtUrl.host(QUrl::FullyEncoded);
        const int port = coverArtUrl.port();
        const QString scheme = coverArtUrl.scheme().toLower();
        const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
        // An address with the scheme's default port written out gets the same scope as one without
        // a port: https with 443 equals https alone, while 8443 is kept.
        if (port != -1 && port != defaultPort) {
            authority += QLatin1Char(':') + QString::number(port);
        }
    }
    const QString base = coverArtUrl.scheme() + QStringLiteral("://") + authority + coverArtUrl.path(QUrl::FullyEncoded);
    // The array keeps the two parts distinct before hashing: "ab" with "c" and "a" with "bc" would
    // be the same text if simply joined.
    OrderedJson pair = OrderedJson::array();
    pair.push_back(base.toStdString());
    pair.push_back(userName.toStdString());
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(dumpOrderedJsonUtf8(pair)), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

// Layout: magic, version, scope length and scope, entry count, then the entries. An entry is key
// length, key, nine colours and revision, so a 3-byte key takes 2 + 3 + 36 + 4 = 45 bytes.
QByteArray encodeCoverColourFile(const CoverColourEntries& entries, const QString& scope)
{
    QByteArray out(kMagic, 3);
    out.append('2');
    QByteArray scopeBytes = scope.toUtf8();
    // The length field has 16 bits. A longer scope is written as empty, so decoding with that
    // scope yields nothing.
    if (scopeBytes.size() > 0xFFFF) {
        scopeBytes.clear();
    }
    appendBigEndian16(out, quint16(scopeBytes.size()));
    out.append(scopeBytes);
    // Entries are gathered apart because keys too long for their length field are skipped, and the
    // count written ahead of them must leave those out.
    QByteArray body;
    quint32 written = 0;
    for (const auto& [key, field] : entries) {
        const QByteArray keyBytes = key.toUtf8();
        if (keyBytes.size() > 0xFFFF) {
            continue;
        }
        appendBigEndian16(body, quint16(keyBytes.size()));
        body.append(keyBytes);
        for (const quint32 colour : field.colours) {
            appendBigEndian32(body, colour);
        }
        // The field holds 32 bits: a negative revision is stored as 0 and a larger one as
        // 4294967295.
        appendBigEndian32(body, quint32(std::clamp<qint64>(field.revision, 0, 0xFFFFFFFF)));
        ++written;
    }
    appendBigEndian32(out, written);
    out.append(body);
    return out;
}

CoverColourEntries decodeCoverColourFile(QByteArrayView bytes, const QString& expectedScope)
{
    CoverColourEntries entries;
    // The size is tested first, since taking the magic and the version byte needs four bytes.
    if (bytes.size() < 4 || bytes.first(3) != QByteArrayView(kMagic, 3)) {
        return entries;
    }
    const char version = bytes.at(3);
    // The two versions differ in one thing here: entries of version 1 carry no revision and get 0.
    if (version != '1' && version != '2') {
        return entries;
    }
    Reader reader(bytes.sliced(4));
    const std::optional<quint16> scopeLength = reader.u16();
    if (!scopeLength) {
        return entries;
    }
    const std::optional<QString> scope = reader.text(*scopeLength);
    if (!scope || *scope != expectedScope) {
        return entries;
    }
    const std::optional<quint32> count = reader.u32();
    if (!count) {
        return entries;
    }
    // The count is only a bound on the loop: each entry must still be in
    // the bytes, so a damaged count never sizes anything.
    QHash<QString, qsizetype> positions;
    for (quint32 n = 0; n < *count; ++n) {
        const std::optional<quint16> keyLength = reader.u16();
        if (!keyLength) {
            // Entries read before the damaged or cut-off one are kept.
            break;
        }
        const std::optional<QString> key = reader.text(*keyLength);
        // One check covers the whole field, 40 bytes for version 2 and 36 for version 1, so the
        // reads below can be dereferenced without testing each.
        if (!key || !reader.has(kColourBytes + (version == '2' ? 4 : 0))) {
            break;
        }
        CoverColourField field;
        for (quint32& colour : field.colours) {
            colour = *reader.u32();
        }
        field.revision = version == '2' ? qint64(*reader.u32()) : 0;
        // A repeated key takes the later field but keeps its first place: a, b, a gives a with its
        // last colours, then b. The stored positions stay valid because entries are only appended.
        if (const auto found = positions.constFind(*key); found != positions.cend()) {
            entries[*found].second = field;
        } else {
            positions.insert(*key, entries.size());
            entries.append({*key, field});
        }
    }
    return entries;
}

} // namespace tarlo
