#pragma once

#include <cstddef>
#include <optional>

#include <QObject>
#include <QtGlobal>

namespace tarlo {

// One area of the flat-surfaces look, as the settings and onboarding
// screens switch it; QML names one as FlatSurfaces.FlatArea.<member>.
namespace flat_area_enums {
Q_NAMESPACE
enum class FlatArea { surfaces, nowPlaying, artworkText };
Q_ENUM_NS(FlatArea)
} // namespace flat_area_enums
using flat_area_enums::FlatArea;

// Where the flat-surfaces look applies. Stored as the bit set 1 (surfaces),
// 2 (now playing), 4 (artwork text).
struct FlatAreas {
    bool surfaces = true;
    bool nowPlaying = true;
    bool artworkText = true;

    // Refuses anything outside 0..7 with a SettingsRangeException naming "bits".
    static FlatAreas fromBits(qint64 bits);
    int bits() const;

    struct Changes {
        std::optional<bool> surfaces{};
        std::optional<bool> nowPlaying{};
        std::optional<bool> artworkText{};
    };
    FlatAreas copyWith(const Changes& changes) const;
    FlatAreas with(FlatArea area, bool on) const;

    bool operator==(const FlatAreas& other) const { return bits() == other.bits(); }
    std::size_t hash() const;
};

} // namespace tarlo
