#pragma once

#include <QMarginsF>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

// The width class of the now-playing body.
enum class NowPlayingLayoutMode { compact, standard, split };
// Which of the four arrangements the body lays out.
enum class NowPlayingArrangement { compactWide, split, phone, singleColumn };
enum class NowPlayingPhoneTier { shortTier, normal, tall };

QString nowPlayingLayoutModeText(NowPlayingLayoutMode mode);
QString nowPlayingArrangementName(NowPlayingArrangement arrangement);
// "NowPlayingPhoneTier.short" and so on.
QString nowPlayingPhoneTierText(NowPlayingPhoneTier tier);

// The box the body is given and the facts about what plays that its
// geometry depends on.
struct NowPlayingBox {
    double width = 0;
    double height = 0;
    double textScale = 1.0;
    bool wide = false;
    bool compactWide = false;
    bool radio = false;
    bool external = false;
    // The adaptive context's desktop and compact-wide-landscape flags.
    bool desktop = false;
    bool compactWideLandscape = false;
    QMarginsF padding;
};

struct NowPlayingSplitMetrics {
    double margin = 0;
    double gap = 0;
    double leftWidth = 0;
    double rightWidth = 0;
    double artSize = 0;
    bool operator==(const NowPlayingSplitMetrics&) const = default;
};

struct NowPlayingPhoneLayout {
    double artSize = 0;
    bool squeezed = false;
    bool withInfo = false;
    bool compactTrackInfo = false;
    bool largeTransport = false;
    double titleSize = 0;
    double artistSize = 0;
    double albumSize = 0;
    double titleGap = 0;
    double artistGap = 0;
    double trackInfoHeight = 0;
    double topGap = 0;
    double artGap = 0;
    double infoGap = 0;
    double panelGap = 0;
    double seekGap = 0;
    double transportGap = 0;
    double bottomGap = 0;
    NowPlayingPhoneTier tier = NowPlayingPhoneTier::normal;
    double transportHeight = 0;
};

// Spaces shared by the single column, the split layout and the phone column.
struct NowPlayingColumnSpaces {
    bool low = false;
    bool mid = false;
    bool dense = false;
    bool compactTransport = false;
    bool splitWide = false;
    double sideMargin = 0;
    double topSpace = 0;
    double bottomSpace = 0;
    double artToMetadata = 0;
};

struct NowPlayingSingleColumn {
    double artSize = 0;
    double artAreaHeight = 0;
    double metadataHeight = 0;
    // The metadata pane keeps its controls at the bottom from 700 high.
    bool controlsPinned = false;
};

// The player card of the split layout's right pane.
struct NowPlayingSplitCard {
    double artSize = 0;
    // The info grid stays on top and the player column scrolls beneath it.
    bool gridOnTop = false;
};

struct NowPlayingCompactWidePage {
    QMarginsF padding;
    double artColumnWidth = 0;
    double artSize = 0;
    double unit = 0;
    double controlColumnMaxWidth = 680;
    bool showInfoPanel = true;
};

NowPlayingLayoutMode nowPlayingLayoutModeFor(double width);
std::optional<NowPlayingSplitMetrics> nowPlayingSplitMetricsFor(double width, double height, bool wide);
NowPlayingArrangement nowPlayingArrangementFor(const NowPlayingBox& box);
NowPlayingColumnSpaces nowPlayingColumnSpacesFor(const NowPlayingBox& box);
NowPlayingSingleColumn nowPlayingSingleColumnFor(const NowPlayingBox& box);
NowPlayingSplitCard nowPlayingSplitCardFor(const NowPlayingSplitMetrics& metrics, const NowPlayingBox& box);
NowPlayingCompactWidePage nowPlayingCompactWidePageFor(const NowPlayingBox& box);
NowPlayingPhoneTier nowPlayingPhoneTierFor(double height);
NowPlayingPhoneLayout nowPlayingPhoneLayoutFor(double height, double width, bool external, bool radio,
                                               double textScale = 1.0);
// The artwork cap of a wide body outside the desktop (an embedded player).
double nowPlayingEmbeddedArtworkCap(const NowPlayingBox& box);

// The square of the radio art and the lyrics frame.
inline double radioArtEdge(double size) { return size < 180 ? 180 : (size > 680 ? 680 : size); }

} // namespace tarlo

namespace tarlo {

// The transport row for its available width.
struct NowPlayingTransportLayout {
    Q_GADGET
    Q_PROPERTY(bool volumeShown MEMBER volumeShown CONSTANT FINAL)
    Q_PROPERTY(bool quickButtonsInline MEMBER quickButtonsInline CONSTANT FINAL)
    Q_PROPERTY(bool tight MEMBER tightQuickButtons CONSTANT FINAL)
    Q_PROPERTY(int density MEMBER density CONSTANT FINAL)
    Q_PROPERTY(double gap MEMBER gap CONSTANT FINAL)
    Q_PROPERTY(double playInset MEMBER playInset CONSTANT FINAL)
    Q_PROPERTY(double playIconSize MEMBER playIconSize CONSTANT FINAL)
    Q_PROPERTY(double skipIconSize MEMBER skipIconSize CONSTANT FINAL)

public:
    bool volumeShown = false;
    bool quickButtonsInline = false;
    bool tightQuickButtons = false;
    // 0 the default density, -1 and -2 tighter.
    int density = 0;
    double gap = 0;
    double playInset = 16;
    double playIconSize = 36;
    double skipIconSize = 32;
    bool operator==(const NowPlayingTransportLayout&) const = default;
};
NowPlayingTransportLayout nowPlayingTransportLayoutFor(double width, bool compact, bool volumeAllowed,
                                                       bool largePlayButton);

} // namespace tarlo
