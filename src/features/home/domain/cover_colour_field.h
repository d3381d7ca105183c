#pragma once

#include "utils/bounded_lru_map.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace tarlo {

// Nine ARGB colours of a 3 x 3 grid over a cover (row-major, top-left
// first) and the cover-art revision they were sampled from.
struct CoverColourField {
    std::array<quint32, 9> colours{};
    qint64 revision = 0;

    // The colours only: a new revision of the same colours repaints nothing.
    bool operator==(const CoverColourField& other) const { return colours == other.colours; }

    static CoverColourField solid(quint32 colour);
    static CoverColourField lerp(const CoverColourField& a, const CoverColourField& b, double t);
    // The opaque average of the colours with some alpha (sRGB components
    // as fractions); none when all nine are fully transparent.
    std::optional<quint32> averageVisibleColour() const;
    // Nine colours then the revision.
    QList<qint64> toValues() const;
    // The first nine values as colours, the tenth as the revision; none with
    // fewer than nine values.
    static std::optional<CoverColourField> fromValues(const QList<qint64>& values);
};

// The worker's "tint": the caption tint of an ARGB colour under the colour
// style at that index (neutral, pastel, immersive, night), dark or not, with
// the two adjustment values: background, text and secondary text, each as
// alpha, red, green and blue in 0..1. It runs on the worker's thread, so it
// may touch nothing shared.
using CoverColourTintFunction = std::function<std::array<double, 12>(quint32 argb, int styleIndex, bool dark,
                                                                     int firstAdjustment, int secondAdjustment)>;

// The stored fields in their order, oldest first.
using CoverColourEntries = QList<std::pair<QString, CoverColourField>>;

// The nine averages of the opaque pixels under each cell of premultiplied
// RGBA bytes; none when the sizes are not positive or the pixels do not fit
// in the bytes given.
std::optional<std::array<quint32, 9>> averageCoverColours(QByteArrayView rgba, int width, int height);

// The store scope of a server account: 16 hex digits of the SHA-256 of the
// JSON pair [cover-art address without query or user information, user
// name]; none without an address.
std::optional<QString> coverColourScopeOf(const QUrl& coverArtUrl, const QString& userName);

QByteArray encodeCoverColourFile(const CoverColourEntries& entries, const QString& scope);
// The entries of a file of this scope, as far as they read; nothing for
// another scope, magic or version. Never fails.
CoverColourEntries decodeCoverColourFile(QByteArrayView bytes, const QString& expectedScope);

// sharedCoverColourFieldCache: fields by cover-art id, the 512 used last.
class CoverColourFieldCache {
public:
    static constexpr qsizetype kCapacity = 512;
    CoverColourFieldCache()
        : fields_(kCapacity)
    {
    }
    std::optional<CoverColourField> lookup(const QString& coverArtId) { return fields_.lookup(coverArtId); }
    std::optional<CoverColourField> peek(const QString& coverArtId) const { return fields_.peek(coverArtId); }
    void put(const QString& coverArtId, CoverColourField field) { fields_.put(coverArtId, std::move(field)); }
    bool remove(const QString& coverArtId) { return fields_.remove(coverArtId); }
    void clear() { fields_.clear(); }

private:
    BoundedLruMap<QString, CoverColourField> fields_;
};

} // namespace tarlo
