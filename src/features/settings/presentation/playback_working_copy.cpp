/*
 * Converts the playback settings between the stored model, an editable copy and the value the page
 * shows. An AppSettingsModel comes in through fromSettings, setField applies single edits, toView
 * feeds the page, and changes() turns the whole copy back into model changes. signature() gives a
 * text by which two copies can be compared. changedPlaybackFields works on two models instead and
 * keeps just the playback fields that differ. Cross-fade on implies gapless on: loading, editing
 * and writing back each enforce this, so a change to one of them has to keep to it.
 */
#include "features/settings/presentation/playback_working_copy.h"

#include "features/settings/data/settings_repository.h"
#include "features/settings/presentation/volume_levelling.h"

#include <QMetaEnum>

namespace tarlo {

namespace {

// The playback fields of the model, with their clear flags (none for
// fields that cannot be empty).
#define TARLO_PLAYBACK_FIELDS(X)                                                                                   \
    X(wifiMaxBitRate, clearWifiBitRate)                                                                            \
    X(wifiFormat, clearWifiFormat)                                                                                 \
    X(cellularMaxBitRate, clearCellularBitRate)                                                                    \
    X(cellularFormat, clearCellularFormat)                                                                         \
    X(cachedPlaybackFirst, none)                                                                                   \
    X(scrobbleEnabled, none)                                                                                       \
    X(gaplessEnabled, none)                                                                                        \
    X(fastSeekingEnabled, none)                                                                                    \
    X(prefetchNextOnMobileData, none)                                                                              \
    X(skipSilenceEnabled, none)                                                                                    \
    X(crossfadeEnabled, none)                                                                                      \
    X(crossfadeDurationSeconds, none)                                                                              \
    X(crossfadeType, none)                                                                                         \
    X(replayGainMode, none)                                                                                        \
    X(replayGainLoudness, none)                                                                                    \
    X(replayGainPreamp, none)                                                                                      \
    X(replayGainUntaggedDb, clearReplayGainUntaggedDb)                                                             \
    X(queueEndStartAgain, none)                                                                                    \
    X(albumQueueEnabled, none)                                                                                     \
    X(matchFlowEnabled, none)                                                                                      \
    X(likedQueueEnabled, none)

// Gives fields that cannot be empty a flag to pass: assign takes its flag by reference, so the
// macro needs a real bool to bind even where nothing reads it.
struct NoClear {
    bool none = false;
};

// For a source that can be empty. In a Changes an empty optional means that the field is left
// alone, so emptying a field needs its own flag: 320 sets target, none leaves target untouched and
// sets clear.
template <typename T>
void assign(std::optional<T>& target, bool& clear, const std::optional<T>& value)
{
    if (value) {
        target = value;
    } else {
        clear = true;
    }
}

// For a source that always has a value; the flag is ignored. The type of value picks the overload,
// so the field macro can call assign the same way for both kinds.
template <typename T>
void assign(std::optional<T>& target, bool&, const T& value)
{
    target = value;
}

// Keeps none, an empty text and a number apart in the signature: none gives the empty-set sign, an
// empty QString gives two quotes, 320 gives 320.
template <typename T>
QString textOf(const std::optional<T>& value)
{
    if (!value) {
        return QStringLiteral("\u2205");
    }
    if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("\"") + *value + QStringLiteral("\"");
    } else {
        return QString::number(*value);
    }
}

QString loudnessName(ReplayGainLoudness loudness)
{
    return QString::fromLatin1(QMetaEnum::fromType<ReplayGainLoudness>().valueToKey(int(loudness)));
}

} // namespace

PlaybackWorkingCopy PlaybackWorkingCopy::fromSettings(const AppSettingsModel& s)
{
    PlaybackWorkingCopy copy;
    copy.wifiMaxBitRate = s.wifiMaxBitRate();
    copy.wifiFormat = s.wifiFormat();
    copy.cellularMaxBitRate = s.cellularMaxBitRate();
    copy.cellularFormat = s.cellularFormat();
    copy.cachedPlaybackFirst = s.cachedPlaybackFirst();
    copy.scrobbleEnabled = s.scrobbleEnabled();
    // A stored cross-fade counts as gapless even when gapless itself is stored off, so the copy
    // starts out consistent.
    copy.gapless = s.gaplessEnabled() || s.crossfadeEnabled();
    copy.fastSeeking = s.fastSeekingEnabled();
    copy.prefetchNextOnMobileData = s.prefetchNextOnMobileData();
    // The copy holds the model's skipSilenceEnabled as fullscreenLyrics; changes() maps it back
    // the same way, and the two lines have to stay in step.
    copy.fullscreenLyrics = s.skipSilenceEnabled();
    copy.albumQueue = s.albumQueueEnabled();
    copy.queueEndStartAgain = s.queueEndStartAgain();
    copy.likedQueue = s.likedQueueEnabled();
    copy.matchFlow = s.matchFlowEnabled();
    copy.crossfade = s.crossfadeEnabled();
    copy.crossfadeSeconds = s.crossfadeDurationSeconds();
    copy.crossfadeType = s.crossfadeType();
    copy.replayGainMode = s.replayGainMode();
    copy.loudness = s.replayGainLoudness();
    copy.customLoudnessDb = clampCustomLoudness(s.replayGainPreamp());
    if (s.replayGainUntaggedDb()) {
        copy.untaggedDb = clampUntagged(*s.replayGainUntaggedDb());
    }
    return copy;
}

// Joins the fields in a fixed order. A field added to the copy has to be added here as well, or an
// edit of it alone leaves the signature the same. The custom level counts only while loudness is
// custom: moving it from 2 to 3 under another preset changes nothing here. Its 17 significant
// digits keep two different doubles apart.
QString PlaybackWorkingCopy::signature() const
{
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    const QStringList parts = {
        textOf(wifiMaxBitRate),
        textOf(wifiFormat),
        textOf(cellularMaxBitRate),
        textOf(cellularFormat),
        flag(cachedPlaybackFirst),
        flag(scrobbleEnabled),
        flag(gapless),
        flag(fastSeeking),
        flag(prefetchNextOnMobileData),
        flag(fullscreenLyrics),
        flag(crossfade),
        QString::number(crossfadeSeconds),
        crossfadeType,
        storedName(replayGainMode),
        loudnessName(loudness),
        loudness == ReplayGainLoudness::custom ? QString::number(customLoudnessDb, 'g', 17) : QStringLiteral("-"),
        textOf(untaggedDb),
        flag(albumQueue),
        flag(queueEndStartAgain),
        flag(likedQueue),
        flag(matchFlow),
    };
    return parts.join(QLatin1Char('|'));
}

AppSettingsModel::Changes PlaybackWorkingCopy::changes() const
{
    AppSettingsModel::Changes c;
    assign(c.wifiMaxBitRate, c.clearWifiBitRate, wifiMaxBitRate);
    // The format is normalised only on the way out, so the copy and its signature keep the text as
    // it was set.
    assign(c.wifiFormat, c.clearWifiFormat, normalizeStreamFormat(wifiFormat));
    assign(c.cellularMaxBitRate, c.clearCellularBitRate, cellularMaxBitRate);
    assign(c.cellularFormat, c.clearCellularFormat, normalizeStreamFormat(cellularFormat));
    c.cachedPlaybackFirst = cachedPlaybackFirst;
    c.scrobbleEnabled = scrobbleEnabled;
    c.gaplessEnabled = gapless || crossfade;
    c.fastSeekingEnabled = fastSeeking;
    c.prefetchNextOnMobileData = prefetchNextOnMobileData;
    c.skipSilenceEnabled = fullscreenLyrics;
    c.crossfadeEnabled = crossfade;
    c.crossfadeDurationSeconds = crossfadeSeconds;
    c.crossfadeType = crossfadeType;
    c.replayGainMode = replayGainMode;
    c.replayGainLoudness = loudness;
    // The level is written under any preset, so a custom level survives a switch to another preset
    // and back, although signature() leaves it out meanwhile.
    c.replayGainPreamp = clampCustomLoudness(customLoudnessDb);
    assign(c.replayGainUntaggedDb, c.clearReplayGainUntaggedDb, untaggedDb);
    c.albumQueueEnabled = albumQueue;
    c.queueEndStartAgain = queueEndStartAgain;
    c.matchFlowEnabled = matchFlow;
    c.likedQueueEnabled = likedQueue;
    return c;
}

// Equal fields stay empty in the result, so applying it does not write over settings that the edit
// left alone. With wifiMaxBitRate going from 320 to none and the rest equal, only clearWifiBitRate
// is set; going from 320 to 192 sets just c.wifiMaxBitRate.
AppSettingsModel::Changes changedPlaybackFields(const AppSettingsModel& read, const AppSettingsModel& edited)
{
    AppSettingsModel::Changes c;
    NoClear noClear;
// TARLO_CHANGED_FIELD pastes the list's second column onto TARLO_CLEAR_REF_, which picks the bool
// to pass. A new clear flag in the list needs a matching define here and an undef below.
#define TARLO_CLEAR_REF_none noClear.none
#define TARLO_CLEAR_REF_clearWifiBitRate c.clearWifiBitRate
#define TARLO_CLEAR_REF_clearWifiFormat c.clearWifiFormat
#define TARLO_CLEAR_REF_clearCellularBitRate c.clearCellularBitRate
#define TARLO_CLEAR_REF_clearCellularFormat c.clearCellularFormat
#define TARLO_CLEAR_REF_clearReplayGainUntaggedDb c.clearReplayGainUntaggedDb
#define TARLO_CHANGED_FIELD(field, clearFlag)                                                                      \
    if (!(read.field() == edited.field())) {                                                                       \
        assign(c.field, TARLO_CLEAR_REF_##clearFlag, edited.field());                                              \
    }
    TARLO_PLAYBACK_FIELDS(TARLO_CHANGED_FIELD)
#undef TARLO_CHANGED_FIELD
#undef TARLO_CLEAR_REF_none
#undef TARLO_CLEAR_REF_clearWifiBitRate
#undef TARLO_CLEAR_REF_clearWifiFormat
#undef TARLO_CLEAR_REF_clearCellularBitRate
#undef TARLO_CLEAR_REF_clearCellularFormat
#undef TARLO_CLEAR_REF_clearReplayGainUntaggedDb
    return c;
}

// Flattens the optionals for the page: none becomes 0 or an empty text, so the view cannot tell an
// unset bit rate from a real 0. The way back differs: setField empties a bit rate on a null value,
// while 0 is stored as 0. The untagged level is not filled in here; the view model has separate
// properties for it.
PlaybackSettingsCopy PlaybackWorkingCopy::toView() const
{
    PlaybackSettingsCopy v;
    v.wifiMaxBitRate = int(wifiMaxBitRate.value_or(0));
    v.wifiFormat = wifiFormat.value_or(QString());
    v.cellularMaxBitRate = int(cellularMaxBitRate.value_or(0));
    v.cellularFormat = cellularFormat.value_or(QString());
    v.cachedPlaybackFirst = cachedPlaybackFirst;
    v.scrobbleEnabled = scrobbleEnabled;
    v.gapless = gapless;
    v.fastSeeking = fastSeeking;
    v.prefetchNextOnMobileData = prefetchNextOnMobileData;
    v.fullscreenLyrics = fullscreenLyrics;
    v.albumQueue = albumQueue;
    v.queueEndStartAgain = queueEndStartAgain;
    v.likedQueue = likedQueue;
    v.matchFlow = matchFlow;
    v.crossfade = crossfade;
    v.crossfadeSeconds = int(crossfadeSeconds);
    v.crossfadeType = crossfadeType;
    v.replayGainMode = replayGainMode;
    v.loudness = loudnessName(loudness);
    v.customLoudnessDb = customLoudnessDb;
    return v;
}

// True means that the value was accepted, even when it equals the old one; false means that it was
// refused and the copy is as before. A field without a branch here is refused too.
bool PlaybackWorkingCopy::setField(PlaybackSettingsField field, const QVariant& value)
{
    // Null counts as an edit of its own: it empties the optional fields and is refused by switches
    // and numbers that must have a value.
    const bool none = !value.isValid() || value.isNull();
    auto setBool = [&](bool& target) {
        if (none) {
            return false;
        }
        target = value.toBool();
        return true;
    };
    auto setOptInt = [&](std::optional<qint64>& target) {
        if (none) {
            target.reset();
            return true;
        }
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // Text that is not a number, such as "abc", is refused instead of being stored as the 0
        // that toLongLong returns for it.
        if (!ok) {
            return false;
        }
        target = number;
        return true;
    };
    auto setOptText = [&](std::optional<QString>& target) {
        if (none) {
            target.reset();
        } else {
            target = value.toString();
        }
        return true;
    };
    if (field == PlaybackSettingsField::wifiMaxBitRate) return setOptInt(wifiMaxBitRate);
    if (field == PlaybackSettingsField::wifiFormat) return setOptText(wifiFormat);
    if (field == PlaybackSettingsField::cellularMaxBitRate) return setOptInt(cellularMaxBitRate);
    if (field == PlaybackSettingsField::cellularFormat) return setOptText(cellularFormat);
    if (field == PlaybackSettingsField::cachedPlaybackFirst) return setBool(cachedPlaybackFirst);
    if (field == PlaybackSettingsField::scrobbleEnabled) return setBool(scrobbleEnabled);
    if (field == PlaybackSettingsField::fastSeeking) return setBool(fastSeeking);
    if (field == PlaybackSettingsField::prefetchNextOnMobileData) return setBool(prefetchNextOnMobileData);
    if (field == PlaybackSettingsField::fullscreenLyrics) return setBool(fullscreenLyrics);
    if (field == PlaybackSettingsField::albumQueue) return setBool(albumQueue);
    if (field == PlaybackSettingsField::queueEndStartAgain) return setBool(queueEndStartAgain);
    if (field == PlaybackSettingsField::likedQueue) return setBool(likedQueue);
    if (field == PlaybackSettingsField::matchFlow) return setBool(matchFlow);
    if (field == PlaybackSettingsField::gapless) {
        // Gapless off takes cross-fade with it.
        if (!setBool(gapless)) return false;
        if (!gapless) crossfade = false;
        return true;
    }
    if (field == PlaybackSettingsField::crossfade) {
        // Cross-fade needs gapless.
        if (!setBool(crossfade)) return false;
        // Turning cross-fade off leaves gapless alone: from both off, cross-fade on and off again
        // ends with gapless on.
        if (crossfade) gapless = true;
        return true;
    }
    if (field == PlaybackSettingsField::crossfadeSeconds) {
        if (none) return false;
        // Rounds before clamping: 7.5 becomes 8, 0.4 rounds to 0 and is raised to 1, and 30 is cut
        // to 12.
        crossfadeSeconds = std::clamp<qint64>(qRound64(value.toDouble()), 1, 12);
        return true;
    }
    if (field == PlaybackSettingsField::crossfadeType) {
        const QString text = value.toString();
        // The match is exact and case-sensitive, so "Smart" is refused and the former type stays.
        if (none || (text != QLatin1String("normal") && text != QLatin1String("smart"))) return false;
        crossfadeType = text;
        return true;
    }
    if (field == PlaybackSettingsField::replayGainMode) {
        const std::optional<ReplayGainMode> mode = memberOfValue<ReplayGainMode>(value);
        if (!mode) return false;
        replayGainMode = *mode;
        return true;
    }
    if (field == PlaybackSettingsField::customLoudnessDb) {
        if (none) return false;
        customLoudnessDb = clampCustomLoudness(value.toDouble());
        return true;
    }
    if (field == PlaybackSettingsField::untaggedDb) {
        if (none) {
            untaggedDb.reset();
        } else {
            untaggedDb = clampUntagged(value.toDouble());
        }
        return true;
    }
    return false;
}

} // namespace tarlo
