/*
 * Declares the layout rules of a track row and of the column header above it, free of any drawing.
 * TrackRowInputs goes into trackRowGeometry() and TrackRowGeometry comes out, so the rules work
 * from C++ without QML. AdaptiveTrackRowModel wraps that step for QML: a setter stores a value,
 * update() lays out again, and geometryChanged() follows when the result differs. While QML
 * creates the object, layouts wait for componentComplete(). AdaptiveTrackHeaderModel stores only
 * inputs and derives the rest on each read.
 */
#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

namespace track_row_enums {
// Gives the namespace a meta-object, which the enum registration and the QML name below both need.
Q_NAMESPACE
// QML reads a member as TrackRows.TrackRowMode.wide.
QML_NAMED_ELEMENT(TrackRows)
enum class TrackRowMode { compact, medium, wide };
Q_ENUM_NS(TrackRowMode)
} // namespace track_row_enums
using track_row_enums::TrackRowMode;

// The mode a QML row passes by name: none for an empty text (outside a
// row); any other name it does not know lays out as compact, as a row that
// is not wide always did.
std::optional<TrackRowMode> trackRowModeOfText(const QString& text);
// The reverse of trackRowModeOfText(): no mode becomes an empty text, which reads back as no mode.
QString trackRowModeText(const std::optional<TrackRowMode>& mode);

// The mode of a row or header `availableWidth` wide (after its horizontal
// padding): large text moves a list to a narrower mode.
TrackRowMode trackRowModeFor(double textScale, double availableWidth);
// The compact subtitle joins artist and album; medium shows the album only.
QString trackRowSubtitle(TrackRowMode mode, const QString& artist, const QString& album, bool showAlbum);
// A metadata column's text: "—" for an absent or blank value.
QString trackMetadataText(const QString& value);
// Weights of the content columns (information, artist, album).
QList<double> trackColumnWeights(int count);

// All that a row's layout depends on. trackRowGeometry() measures no text itself, so the caller
// must fill in the measures at the end; a measure left at 0 counts as taking no room.
struct TrackRowInputs {
    // The full row width; the horizontal insets are taken off inside trackRowGeometry().
    double maxWidth = 0;
    // Scales the fixed limits, such as 96 to 120 at a scale of 1.25. It is not applied to the text
    // measures below, which must already be at this scale.
    double textScale = 1;
    // Chooses smaller defaults: 4 instead of 8 for the top and bottom insets, 40 instead of 48 for
    // the leading width, 52 instead of 64 for the minimum height. It is unrelated to the compact
    // mode, which follows from the width.
    bool compactDensity = false;
    // When false, compact mode becomes the touch layout, the only one that can stack.
    bool desktop = true;
    // Row insets; none: the density's.
    std::optional<double> paddingStart, paddingEnd, paddingTop, paddingBottom;
    // A blank value is left out of the subtitle, but becomes a dash in the column text.
    QString artist;
    QString album;
    // Absent, 0 and negative all count as no duration when the time text is made.
    std::optional<qint64> durationSeconds;
    std::optional<double> leadingWidth;
    double leadingGap = 12;
    // Without a status glyph, none and 0 differ: none reserves 144 in wide mode and 48 in the
    // others for trailing content, while 0 reserves nothing.
    std::optional<double> trailingWidth;
    bool hasTrailing = false;
    // Outside the touch layout the glyph sits in the trailing slot, so the slot exists even
    // without hasTrailing.
    bool hasStatusGlyph = false;
    // Asks for the same extra small line as a badge; both together still add only one.
    bool hasDetail = false;
    // In the touch layout this also keeps the status glyph from appearing before the subtitle.
    bool isRemote = false;
    bool isActive = false;
    bool hovered = false;
    // Keeps the duration from moving under the subtitle, however little room is left.
    bool hasMatchLabel = false;
    bool showAlbum = false;
    // Takes effect only in the touch layout, where it stacks the row at any width and allows the
    // title two lines.
    bool preferStacked = false;
    bool badge = false;
    // Replaces the density's 52 or 64. A two-line title can still make the row taller than this.
    std::optional<double> minHeight;
    // Measures of the row's text styles at the current scale.
    double timeColumnWidth = 0;  // "00:00:00" in the small body style
    // Only decides whether the duration moves under the subtitle; the test for a narrow row uses
    // timeColumnWidth.
    double durationWidth = 0;    // the formatted duration, tabular figures
    double remoteLabelWidth = 0; // "Remote" in the small label style, weight 600
    // The two line heights affect the result only when the title may take two lines.
    double titleLineHeight = 0;
    double secondaryLineHeight = 0;
};

// Where everything of one row goes.
struct TrackRowGeometry {
    TrackRowMode mode = TrackRowMode::compact;
    // The width between the horizontal insets, never below 0. It is not raised when paddingEnd is
    // trimmed for a two-line title.
    double availableWidth = 0;
    // Compact mode away from the desktop. Stacking, a two-line title and a glyph before the
    // subtitle all require it.
    bool touchCompact = false;
    // Empty in wide mode, where artist and album are not joined into a subtitle.
    QString subtitle;
    QString artistText;
    QString albumText;
    QList<double> columnWeights; // one weight per content column
    // A remote row has exactly one of these two flags set, any other row neither.
    bool titleRemoteIndicator = false;
    bool subtitleRemoteIndicator = false;
    // Never true together with glyphBeforeSubtitle: this one excludes the touch layout, the other
    // requires it.
    bool glyphInTrailing = false;
    bool glyphBeforeSubtitle = false;
    bool hasTrailingSlot = false;
    // Not a sign that a slot exists: for a status glyph alone it is 0 while hasTrailingSlot is
    // true.
    double trailingReserve = 0;
    // True only when the caller gave the width, the row has trailing content and no glyph shares
    // the slot. The reserve is then the given width unchanged.
    bool trailingExact = false;
    // Worked out in compact mode only and false in the others. Set when the remaining room is
    // under 160 or the text scale is above 1.3.
    bool narrow = false;
    bool stacked = false;
    // Only a stacked row can set this, when the title would get less than 96 times the text scale
    // beside the trailing content.
    bool trailingOnSecondLine = false;
    // False together with timeOnSecondLine in a stacked row, which places the duration by
    // durationUnder.
    bool timeOnFirstLine = false;
    bool secondLine = false;
    bool timeOnSecondLine = false;
    // 2 only for a touch row that prefers stacking; a row stacked merely for being narrow keeps 1.
    int titleMaxLines = 1;
    double leadingWidth = 48;
    double paddingStart = 12, paddingEnd = 12, paddingTop = 8, paddingBottom = 8;
    double minHeight = 64;
    // Stays 0 unless the title may take two lines. Then it is the row's extent, plus one small
    // line when the duration goes under the subtitle.
    double minContentHeight = 0;
    QString timeText;
    // The stacked content: duration under the subtitle, match label width.
    bool durationUnder = false;
    // Six tenths of the stacked content's width, so 120 of 200; 0 when the row is not stacked.
    double matchLabelMaxWidth = 0;
    // Marquee behaviour: title and metadata columns.
    bool titleScrolls = false;
    // Has a meaning only while titleScrolls is true: an active row that is not hovered gets 2.
    int titleRepeatCount = 0; // 0: without limit
    bool metadataScrolls = false;

    // Lets the model compare whole results. As it is defaulted, a field added later takes part
    // without further code.
    bool operator==(const TrackRowGeometry&) const = default;
};

TrackRowGeometry trackRowGeometry(const TrackRowInputs& in);

// The row's content height: two title lines and one small body line, and one
// more with a badge.
double trackRowExtent(double titleLineHeight, double secondaryLineHeight, bool badge);
// The row's height: the larger of the minimum (52 compact, 64 otherwise,
// unless given) and the vertical padding plus the extent.
double trackRowHeight(double verticalPadding, double extent, bool compactDensity,
                      std::optional<double> minHeight = std::nullopt);

// The geometry for QML: inputs in, one `geometryChanged` when any output
// moved. Fonts are the row's own; measures are taken from them.
class AdaptiveTrackRowModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double maxWidth MEMBER maxWidth_ WRITE setMaxWidth NOTIFY inputsChanged)
    Q_PROPERTY(double textScale MEMBER textScale_ WRITE setTextScale NOTIFY inputsChanged)
    Q_PROPERTY(bool compactDensity MEMBER compactDensity_ WRITE setCompactDensity NOTIFY inputsChanged)
    Q_PROPERTY(bool desktop MEMBER desktop_ WRITE setDesktop NOTIFY inputsChanged)
    // Negative: the density's inset.
    Q_PROPERTY(double paddingStart MEMBER paddingStart_ WRITE setPaddingStart NOTIFY inputsChanged)
    Q_PROPERTY(double paddingEnd MEMBER paddingEnd_ WRITE setPaddingEnd NOTIFY inputsChanged)
    Q_PROPERTY(double paddingTop MEMBER paddingTop_ WRITE setPaddingTop NOTIFY inputsChanged)
    Q_PROPERTY(double paddingBottom MEMBER paddingBottom_ WRITE setPaddingBottom NOTIFY inputsChanged)
    Q_PROPERTY(QString artist MEMBER artist_ WRITE setArtist NOTIFY inputsChanged)
    Q_PROPERTY(QString album MEMBER album_ WRITE setAlbum NOTIFY inputsChanged)
    // Not positive: none.
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds_ WRITE setDurationSeconds NOTIFY inputsChanged)
    // Negative: none (the density's default, or 144 / 48 by mode).
    Q_PROPERTY(double leadingWidth MEMBER leadingWidth_ WRITE setLeadingWidth NOTIFY inputsChanged)
    Q_PROPERTY(double leadingGap MEMBER leadingGap_ WRITE setLeadingGap NOTIFY inputsChanged)
    Q_PROPERTY(double trailingWidth MEMBER trailingWidth_ WRITE setTrailingWidth NOTIFY inputsChanged)
    Q_PROPERTY(double minHeight MEMBER minHeight_ WRITE setMinHeight NOTIFY inputsChanged)
    Q_PROPERTY(bool hasTrailing MEMBER hasTrailing_ WRITE setHasTrailing NOTIFY inputsChanged)
    Q_PROPERTY(bool hasStatusGlyph MEMBER hasStatusGlyph_ WRITE setHasStatusGlyph NOTIFY inputsChanged)
    Q_PROPERTY(bool hasDetail MEMBER hasDetail_ WRITE setHasDetail NOTIFY inputsChanged)
    Q_PROPERTY(bool isRemote MEMBER isRemote_ WRITE setIsRemote NOTIFY inputsChanged)
    Q_PROPERTY(bool isActive MEMBER isActive_ WRITE setIsActive NOTIFY inputsChanged)
    Q_PROPERTY(bool hovered MEMBER hovered_ WRITE setHovered NOTIFY inputsChanged)
    Q_PROPERTY(bool hasMatchLabel MEMBER hasMatchLabel_ WRITE setHasMatchLabel NOTIFY inputsChanged)
    Q_PROPERTY(bool showAlbum MEMBER showAlbum_ WRITE setShowAlbum NOTIFY inputsChanged)
    Q_PROPERTY(bool preferStacked MEMBER preferStacked_ WRITE setPreferStacked NOTIFY inputsChanged)
    Q_PROPERTY(bool badge MEMBER badge_ WRITE setBadge NOTIFY inputsChanged)
    Q_PROPERTY(QFont titleFont MEMBER titleFont_ WRITE setTitleFont NOTIFY inputsChanged)
    Q_PROPERTY(QFont secondaryFont MEMBER secondaryFont_ WRITE setSecondaryFont NOTIFY inputsChanged)
    Q_PROPERTY(QFont remoteLabelFont MEMBER remoteLabelFont_ WRITE setRemoteLabelFont NOTIFY inputsChanged)

    Q_PROPERTY(tarlo::track_row_enums::TrackRowMode mode READ mode NOTIFY geometryChanged)
    Q_PROPERTY(double availableWidth READ availableWidth NOTIFY geometryChanged)
    Q_PROPERTY(bool touchCompact READ touchCompact NOTIFY geometryChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY geometryChanged)
    Q_PROPERTY(QString artistText READ artistText NOTIFY geometryChanged)
    Q_PROPERTY(QString albumText READ albumText NOTIFY geometryChanged)
    Q_PROPERTY(QList<double> columnWeights READ columnWeights NOTIFY geometryChanged)
    Q_PROPERTY(bool titleRemoteIndicator READ titleRemoteIndicator NOTIFY geometryChanged)
    Q_PROPERTY(bool subtitleRemoteIndicator READ subtitleRemoteIndicator NOTIFY geometryChanged)
    Q_PROPERTY(bool glyphInTrailing READ glyphInTrailing NOTIFY geometryChanged)
    Q_PROPERTY(bool glyphBeforeSubtitle READ glyphBeforeSubtitle NOTIFY geometryChanged)
    Q_PROPERTY(bool hasTrailingSlot READ hasTrailingSlot NOTIFY geometryChanged)
    Q_PROPERTY(double trailingReserve READ trailingReserve NOTIFY geometryChanged)
    Q_PROPERTY(bool trailingExact READ trailingExact NOTIFY geometryChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY geometryChanged)
    Q_PROPERTY(bool stacked READ stacked NOTIFY geometryChanged)
    Q_PROPERTY(bool trailingOnSecondLine READ trailingOnSecondLine NOTIFY geometryChanged)
    Q_PROPERTY(bool timeOnFirstLine READ timeOnFirstLine NOTIFY geometryChanged)
    Q_PROPERTY(bool secondLine READ secondLine NOTIFY geometryChanged)
    Q_PROPERTY(bool timeOnSecondLine READ timeOnSecondLine NOTIFY geometryChanged)
    Q_PROPERTY(int titleMaxLines READ titleMaxLines NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedLeadingWidth READ resolvedLeadingWidth NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedPaddingStart READ resolvedPaddingStart NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedPaddingEnd READ resolvedPaddingEnd NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedPaddingTop READ resolvedPaddingTop NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedPaddingBottom READ resolvedPaddingBottom NOTIFY geometryChanged)
    Q_PROPERTY(double resolvedMinHeight READ resolvedMinHeight NOTIFY geometryChanged)
    Q_PROPERTY(double minContentHeight READ minContentHeight NOTIFY geometryChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY geometryChanged)
    Q_PROPERTY(double timeColumnWidth READ timeColumnWidth NOTIFY geometryChanged)
    Q_PROPERTY(double durationWidth READ durationWidth NOTIFY geometryChanged)
    Q_PROPERTY(bool durationUnder READ durationUnder NOTIFY geometryChanged)
    Q_PROPERTY(double matchLabelMaxWidth READ matchLabelMaxWidth NOTIFY geometryChanged)
    Q_PROPERTY(bool titleScrolls READ titleScrolls NOTIFY geometryChanged)
    Q_PROPERTY(int titleRepeatCount READ titleRepeatCount NOTIFY geometryChanged)
    Q_PROPERTY(bool metadataScrolls READ metadataScrolls NOTIFY geometryChanged)

public:
    explicit AdaptiveTrackRowModel(QObject* parent = nullptr);

    // A delegate sets every input at once: one layout when it is complete.
    void classBegin() override { building_ = true; }
    void componentComplete() override
    {
        // Must come first, as update() stops short of the layout while this is set.
        building_ = false;
        update();
    }

// Generates a setter that ignores an equal value. The member is written before update(), which
// reads it for the layout and also sends inputsChanged(), so the setter emits nothing itself.
#define TARLO_ROW_SETTER(Name, member, Type)                                                                          \
    void Name(Type value)                                                                                              \
    {                                                                                                                  \
        if (!(member == value)) {                                                                                      \
            member = value;                                                                                            \
            update();                                                                                                  \
        }                                                                                                              \
    }
    TARLO_ROW_SETTER(setMaxWidth, maxWidth_, double)
    TARLO_ROW_SETTER(setTextScale, textScale_, double)
    TARLO_ROW_SETTER(setCompactDensity, compactDensity_, bool)
    TARLO_ROW_SETTER(setDesktop, desktop_, bool)
    TARLO_ROW_SETTER(setPaddingStart, paddingStart_, double)
    TARLO_ROW_SETTER(setPaddingEnd, paddingEnd_, double)
    TARLO_ROW_SETTER(setPaddingTop, paddingTop_, double)
    TARLO_ROW_SETTER(setPaddingBottom, paddingBottom_, double)
    TARLO_ROW_SETTER(setArtist, artist_, const QString&)
    TARLO_ROW_SETTER(setAlbum, album_, const QString&)
    TARLO_ROW_SETTER(setDurationSeconds, durationSeconds_, double)
    TARLO_ROW_SETTER(setLeadingWidth, leadingWidth_, double)
    TARLO_ROW_SETTER(setLeadingGap, leadingGap_, double)
    TARLO_ROW_SETTER(setTrailingWidth, trailingWidth_, double)
    TARLO_ROW_SETTER(setMinHeight, minHeight_, double)
    TARLO_ROW_SETTER(setHasTrailing, hasTrailing_, bool)
    TARLO_ROW_SETTER(setHasStatusGlyph, hasStatusGlyph_, bool)
    TARLO_ROW_SETTER(setHasDetail, hasDetail_, bool)
    TARLO_ROW_SETTER(setIsRemote, isRemote_, bool)
    TARLO_ROW_SETTER(setIsActive, isActive_, bool)
    TARLO_ROW_SETTER(setHovered, hovered_, bool)
    TARLO_ROW_SETTER(setHasMatchLabel, hasMatchLabel_, bool)
    TARLO_ROW_SETTER(setShowAlbum, showAlbum_, bool)
    TARLO_ROW_SETTER(setPreferStacked, preferStacked_, bool)
    TARLO_ROW_SETTER(setBadge, badge_, bool)
    TARLO_ROW_SETTER(setTitleFont, titleFont_, const QFont&)
    TARLO_ROW_SETTER(setSecondaryFont, secondaryFont_, const QFont&)
    TARLO_ROW_SETTER(setRemoteLabelFont, remoteLabelFont_, const QFont&)
#undef TARLO_ROW_SETTER

    const TrackRowGeometry& geometry() const { return g_; }
    // The accessors on g_ return the last finished layout and never start one. During QML creation
    // they still give the result for the defaults.
    TrackRowMode mode() const { return g_.mode; }
    double availableWidth() const { return g_.availableWidth; }
    bool touchCompact() const { return g_.touchCompact; }
    QString subtitle() const { return g_.subtitle; }
    QString artistText() const { return g_.artistText; }
    QString albumText() const { return g_.albumText; }
    QList<double> columnWeights() const { return g_.columnWeights; }
    bool titleRemoteIndicator() const { return g_.titleRemoteIndicator; }
    bool subtitleRemoteIndicator() const { return g_.subtitleRemoteIndicator; }
    bool glyphInTrailing() const { return g_.glyphInTrailing; }
    bool glyphBeforeSubtitle() const { return g_.glyphBeforeSubtitle; }
    bool hasTrailingSlot() const { return g_.hasTrailingSlot; }
    double trailingReserve() const { return g_.trailingReserve; }
    bool trailingExact() const { return g_.trailingExact; }
    bool narrow() const { return g_.narrow; }
    bool stacked() const { return g_.stacked; }
    bool trailingOnSecondLine() const { return g_.trailingOnSecondLine; }
    bool timeOnFirstLine() const { return g_.timeOnFirstLine; }
    bool secondLine() const { return g_.secondLine; }
    bool timeOnSecondLine() const { return g_.timeOnSecondLine; }
    int titleMaxLines() const { return g_.titleMaxLines; }
    // The `resolved` names mark values after defaults: the input property leadingWidth may be -1
    // while this gives 40 or 48.
    double resolvedLeadingWidth() const { return g_.leadingWidth; }
    double resolvedPaddingStart() const { return g_.paddingStart; }
    double resolvedPaddingEnd() const { return g_.paddingEnd; }
    double resolvedPaddingTop() const { return g_.paddingTop; }
    double resolvedPaddingBottom() const { return g_.paddingBottom; }
    double resolvedMinHeight() const { return g_.minHeight; }
    double minContentHeight() const { return g_.minContentHeight; }
    QString timeText() const { return g_.timeText; }
    double timeColumnWidth() const { return timeColumnWidth_; }
    double durationWidth() const { return durationWidth_; }
    bool durationUnder() const { return g_.durationUnder; }
    double matchLabelMaxWidth() const { return g_.matchLabelMaxWidth; }
    bool titleScrolls() const { return g_.titleScrolls; }
    int titleRepeatCount() const { return g_.titleRepeatCount; }
    bool metadataScrolls() const { return g_.metadataScrolls; }

signals:
    // Shared by all inputs, so setting one makes bindings on every input evaluate again.
    void inputsChanged();
    void geometryChanged();

private:
    // Run by the constructor, by componentComplete() and by each setter that changes a value.
    // Sends inputsChanged(), then, unless creation is under way, refreshes stale measures and lays
    // the row out.
    void update();

    double maxWidth_ = 0;
    double textScale_ = 1;
    bool compactDensity_ = false;
    bool desktop_ = true;
    // -1 stands for "not set" and yields the density's inset; 0 really means no inset.
    double paddingStart_ = -1, paddingEnd_ = -1, paddingTop_ = -1, paddingBottom_ = -1;
    QString artist_;
    QString album_;
    // Fractions are dropped on the way into the layout: 215.9 becomes 215.
    double durationSeconds_ = 0;
    double leadingWidth_ = -1;
    double leadingGap_ = 12;
    double trailingWidth_ = -1;
    double minHeight_ = -1;
    bool hasTrailing_ = false;
    bool hasStatusGlyph_ = false;
    bool hasDetail_ = false;
    bool isRemote_ = false;
    bool isActive_ = false;
    bool hovered_ = false;
    bool hasMatchLabel_ = false;
    bool showAlbum_ = false;
    bool preferStacked_ = false;
    bool badge_ = false;
    // Measured in demi-bold, whatever weight is set here; the same goes for remoteLabelFont_.
    QFont titleFont_;
    QFont secondaryFont_;
    QFont remoteLabelFont_;
    // True from classBegin() to componentComplete(). An object made directly in C++ never sets it,
    // so each changed input lays out at once.
    bool building_ = false;
    // Measures, kept while their font and text stay.
    QFont measuredFont_;
    // Holds the formatted text, not the seconds, so durations that read the same share one
    // measurement.
    QString measuredTime_;
    double timeColumnWidth_ = 0;
    double durationWidth_ = 0;
    // A key of its own, so a new duration or small font does not measure the title again.
    QFont measuredTitleFont_;
    double titleLineHeight_ = 0;
    double secondaryLineHeight_ = 0;
    QFont measuredLabelFont_;
    double remoteLabelWidth_ = 0;
    // Before the first layout the fonts equal their cached copies, as all are default ones.
    // Without this flag the comparison would skip the first measurement and leave the measures at
    // 0.
    bool measured_ = false;
    // Replaced as a whole when a layout differs, so readers never see a mix of two layouts.
    TrackRowGeometry g_;
};

// The column header of a column layout.
struct TrackHeaderGeometry {
    TrackRowMode mode = TrackRowMode::compact;
    bool visible = false;        // nothing in compact mode
    bool numberColumn = false;   // "#" only with a number column width
    // Set in wide mode only: a medium row shows the album as its subtitle, not in a column.
    bool albumColumn = false;
    double trailingWidth = 0;    // the empty box at the end is this plus 8
    bool operator==(const TrackHeaderGeometry&) const = default;
};

// Expects the width after padding, as trackRowModeFor() does. Without a trailing width it takes
// 144 in wide mode and 48 in the others, like a row with trailing content and no status glyph.
TrackHeaderGeometry trackHeaderGeometry(double availableWidth, double textScale, bool hasNumberColumn, bool showAlbum,
                                        std::optional<double> trailingWidth);

// The header for QML, with the same mode rule as the rows under it.
class AdaptiveTrackHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double maxWidth MEMBER maxWidth_ NOTIFY inputsChanged)
    Q_PROPERTY(double textScale MEMBER textScale_ NOTIFY inputsChanged)
    // Negative: none, or the density's inset.
    Q_PROPERTY(double paddingStart MEMBER paddingStart_ NOTIFY inputsChanged)
    Q_PROPERTY(double paddingEnd MEMBER paddingEnd_ NOTIFY inputsChanged)
    Q_PROPERTY(double numberColumnWidth MEMBER numberColumnWidth_ NOTIFY inputsChanged)
    Q_PROPERTY(double trailingWidth MEMBER trailingWidth_ NOTIFY inputsChanged)
    Q_PROPERTY(bool showAlbum MEMBER showAlbum_ NOTIFY inputsChanged)
    Q_PROPERTY(QFont secondaryFont MEMBER secondaryFont_ NOTIFY inputsChanged)

    Q_PROPERTY(tarlo::track_row_enums::TrackRowMode mode READ mode NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY inputsChanged)
    Q_PROPERTY(bool numberColumn READ numberColumn NOTIFY inputsChanged)
    Q_PROPERTY(bool albumColumn READ albumColumn NOTIFY inputsChanged)
    Q_PROPERTY(double resolvedTrailingWidth READ resolvedTrailingWidth NOTIFY inputsChanged)
    Q_PROPERTY(double timeColumnWidth READ timeColumnWidth NOTIFY inputsChanged)
    Q_PROPERTY(QList<double> columnWeights READ columnWeights NOTIFY inputsChanged)

public:
    using QObject::QObject;

    // This and the accessors below work their value out on each call, so none can be out of date
    // with the inputs.
    TrackRowMode mode() const;
    bool shown() const { return geometry().visible; }
    bool numberColumn() const { return geometry().numberColumn; }
    bool albumColumn() const { return geometry().albumColumn; }
    double resolvedTrailingWidth() const { return geometry().trailingWidth; }
    double timeColumnWidth() const;
    // Wide with an album gives 45, 25 and 30, everything else 65 and 35. Compact also gets two
    // weights, though its header is not shown.
    QList<double> columnWeights() const { return trackColumnWeights(geometry().albumColumn ? 3 : 2); }
    // Takes the insets off before choosing the mode: a maxWidth of 980 with the default insets
    // leaves 956, which is medium at scale 1, not wide.
    TrackHeaderGeometry geometry() const;

signals:
    // Serves inputs and derived values alike, as any input may change any derived value.
    void inputsChanged();

private:
    // Qt's property system writes these members directly and sends inputsChanged() when a value
    // differs. There is no setter that other code could rely on being run.
    double maxWidth_ = 0;
    double textScale_ = 1;
    double paddingStart_ = -1;
    double paddingEnd_ = -1;
    // Only the sign counts in this class: 0 or more gives the header a number column.
    double numberColumnWidth_ = -1;
    double trailingWidth_ = -1;
    bool showAlbum_ = false;
    QFont secondaryFont_;
};

// Width of a text in tabular figures: each digit as wide as the widest.
double tabularTextWidth(const QString& text, const QFont& font);

} // namespace tarlo
