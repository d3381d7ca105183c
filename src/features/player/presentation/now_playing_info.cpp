/*
 * Builds the pages of a now-playing info panel and tracks which one is shown. Values come from
 * loosely typed queue item extras first and from the song row after that; small formatters turn
 * them into text, with "-" where a whole value is unknown. The page list is rebuilt from its
 * inputs and can differ in length between calls. The panel state therefore remembers a page by
 * label and receives the current list with each call, using it to resolve taps, long presses and
 * rating edits.
 */
#include "features/player/presentation/now_playing_info.h"

#include "features/player/presentation/adjustment_range.h"

#include <QVariant>

#include <cmath>

namespace tarlo {

namespace {

// Last resort of untaggedReplayGainDbOrDefault(), used when there is neither a fixed level nor an
// earlier automatic one.
constexpr double kUntaggedFallbackDb = -8.0;

// value / divisor with no decimal when whole, else one (ties away from zero).
QString oneDecimalQuotient(qint64 value, qint64 divisor)
{
    if (value % divisor == 0) {
        return QString::number(value / divisor);
    }
    // Rounding happens on tenths: 44100 / 1000 becomes 441 and prints "44.1". A quotient that is
    // not whole can still end in ".0", as 47999 / 1000 gives 480 tenths and "48.0".
    const double tenths = std::round(double(value) * 10.0 / double(divisor));
    return QString::number(tenths / 10.0, 'f', 1);
}

// Missing, null and blank values all become nullopt, so has_value() on the result means there is
// real text.
std::optional<QString> extraText(const QueueItemExtras& extras, const QString& key)
{
    const QVariant value = extras.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A whole number of the extras: integers as they are, reals truncated,
// texts parsed; none below 1.
std::optional<qint64> extraWhole(const QueueItemExtras& extras, const QString& key)
{
    const QVariant value = extras.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // Casting a real outside the qint64 range, or one that is not finite, is undefined
        // behaviour. The 9e15 limit stays far inside that range and in the region where a double
        // holds whole numbers exactly.
        if (!std::isfinite(real) || std::abs(real) > 9e15) {
            return std::nullopt;
        }
        number = qint64(real);
        break;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Accepts whole numbers only: " 320 " is read as 320, while "320.5" fails and counts as no
        // value.
        number = value.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        break;
    }
    default: {
        bool ok = false;
        number = value.toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    }
    // One floor for all the branches above: zero, negatives and reals such as 0.9, which truncates
    // to 0, are all treated as unknown.
    return number >= 1 ? std::optional(number) : std::nullopt;
}

// Checks the stored type before the value, because QVariant would otherwise convert texts and
// numbers to true as well.
bool extraTrue(const QueueItemExtras& extras, const QString& key)
{
    const QVariant value = extras.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The engine's format, kept unless it is the placeholder "transcoded".
std::optional<QString> playingFormat(const QueueItemExtras& extras)
{
    std::optional<QString> format = extraText(extras, QStringLiteral("bridgeFormat"));
    if (!format) {
        format = extraText(extras, QStringLiteral("resolvedFormat"));
    }
    // The placeholder test applies to whichever key supplied the text. A bridgeFormat of
    // "transcoded" therefore gives nullopt without trying resolvedFormat, and formatAudioQuality()
    // moves on to the song row.
    if (!format || format->compare(QStringLiteral("transcoded"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return format->toUpper();
}

std::optional<QString> trimmedText(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

QString formatKhz(qint64 hertz)
{
    return oneDecimalQuotient(hertz, 1000) + QStringLiteral(" kHz");
}

QString formatBitRate(qint64 kilobitsPerSecond)
{
    // The unit changes at 1024: 1023 prints "1023 Kb/s", 1024 prints "1 Mb/s", and 1411 prints
    // "1.4 Mb/s".
    if (kilobitsPerSecond < 1024) {
        return QString::number(kilobitsPerSecond) + QStringLiteral(" Kb/s");
    }
    return oneDecimalQuotient(kilobitsPerSecond, 1024) + QStringLiteral(" Mb/s");
}

QString formatBitDepth(qint64 bits)
{
    return QString::number(bits) + QStringLiteral("-bit");
}

std::optional<QString> formatFromContentType(const std::optional<QString>& contentType)
{
    if (!contentType || !contentType->contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    // Takes what follows the last slash, so "audio/flac" gives "FLAC" and "audio/" gives nothing.
    const QString part = contentType->mid(contentType->lastIndexOf(QLatin1Char('/')) + 1).trimmed().toUpper();
    return part.isEmpty() ? std::nullopt : std::optional(part);
}

std::optional<qint64> sampleRateFromExtras(const QueueItemExtras& extras)
{
    // Keys are tried in this order, so the resolved rate outranks the others.
    static const QStringList keys{QStringLiteral("resolvedSampleRate"), QStringLiteral("sampleRate"),
                                  QStringLiteral("samplingRate"), QStringLiteral("sample_rate"),
                                  QStringLiteral("sampling_rate")};
    for (const QString& key : keys) {
        if (!extras.contains(key)) {
            continue;
        }
        const QVariant value = extras.value(key);
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const qint64 whole = value.toLongLong();
            // An integer settles the search even when it is below 1, and later keys are not
            // consulted. The same holds for a real within range, whereas unusable texts and other
            // types move on to the next key.
            return whole >= 1 ? std::optional(whole) : std::nullopt;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double real = value.toDouble();
            if (!std::isfinite(real) || std::abs(real) > 9e15) {
                continue;
            }
            // Rounds where extraWhole() truncates: 44099.6 becomes 44100.
            const qint64 rounded = std::llround(real);
            return rounded >= 1 ? std::optional(rounded) : std::nullopt;
        }
        case QMetaType::QString: {
            const QString text = value.toString().trimmed();
            bool ok = false;
            const qint64 whole = text.toLongLong(&ok);
            if (ok && whole > 0) {
                return whole;
            }
            // Only text that is not a whole number is retried as a real, so "44100.0" still yields
            // 44100. A plain "0" parses, fails the test above and moves on to the next key.
            if (!ok) {
                const double real = text.toDouble(&ok);
                if (ok && std::isfinite(real) && std::abs(real) < 9e15 && std::llround(real) > 0) {
                    return std::llround(real);
                }
            }
            continue;
        }
        default:
            continue;
        }
    }
    return std::nullopt;
}

// Either sign is enough: any non-blank bridgeFormat, or a transcodingApplied flag stored as a true
// boolean.
bool isTranscodedPlayback(const QueueItemExtras& extras)
{
    return extraText(extras, QStringLiteral("bridgeFormat")).has_value()
        || extraTrue(extras, QStringLiteral("transcodingApplied"));
}

QString formatSignedDecibels(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Rounds before the sign is chosen, so -0.04 at one decimal counts as zero and prints "0.0"
    // without a minus. Values that are not finite also print as zero.
    const double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0 || !std::isfinite(rounded)) {
        return QString::number(0.0, 'f', decimals);
    }
    const QString magnitude = QString::number(std::abs(rounded), 'f', decimals);
    // Uses the typographic minus U+2212, not a hyphen, so code comparing or parsing this text must
    // expect that character.
    return (rounded > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + magnitude;
}

// Each part falls back on its own, so the format may come from the extras and the bit rate from
// the row. Unknown parts are left out: FLAC at 900 with no sample rate reads "FLAC • 900 Kb/s".
QString formatAudioQuality(const std::optional<PlaybackQueueItem>& item, const std::optional<SongsTableData>& song)
{
    const QueueItemExtras extras = item ? item->extras : QueueItemExtras{};
    std::optional<QString> format = playingFormat(extras);
    if (!format && song) {
        if (const auto suffix = trimmedText(song->suffix)) {
            format = suffix->toUpper();
        } else {
            format = formatFromContentType(song->contentType);
        }
    }
    std::optional<qint64> bitRate = extraWhole(extras, QStringLiteral("bridgeBitRate"));
    if (!bitRate) {
        bitRate = extraWhole(extras, QStringLiteral("resolvedBitRate"));
    }
    if (!bitRate && song) {
        bitRate = song->bitRate;
    }
    std::optional<qint64> sampleRate;
    // With a bridgeFormat present the sample rate is omitted entirely, and even the row's own rate
    // is not shown.
    if (!extraText(extras, QStringLiteral("bridgeFormat"))) {
        sampleRate = sampleRateFromExtras(extras);
        if (!sampleRate && song) {
            sampleRate = song->sampleRate;
        }
    }
    QStringList parts;
    if (format && !format->isEmpty()) {
        parts << *format;
    }
    // Extras were already held to at least 1, but a rate from the row was not, so zero and
    // negative values are dropped here.
    if (bitRate && *bitRate > 0) {
        parts << formatBitRate(*bitRate);
    }
    if (sampleRate && *sampleRate > 0) {
        parts << formatKhz(*sampleRate);
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(" \u2022 "));
}

QString formatReplayGainSummary(const ReplayGainDecision& decision, bool untaggedAutomatic)
{
    // A positive boost takes precedence over a cut. The cut is passed on with the sign it carries,
    // and no cut counts as 0.
    const double level = decision.boostDb > 0 ? decision.boostDb : decision.cutDb.value_or(0.0);
    QString mode;
    if (decision.source == ReplayGainSource::untagged) {
        mode = untaggedAutomatic ? QStringLiteral("untagged (Automatic)") : QStringLiteral("untagged (fixed level)");
    } else {
        const bool album = decision.source == ReplayGainSource::album;
        if (decision.mode == ReplayGainMode::smart) {
            mode = album ? QStringLiteral("album (Smart)") : QStringLiteral("track (Smart)");
        } else {
            mode = album ? QStringLiteral("album") : QStringLiteral("track");
        }
    }
    return formatSignedDecibels(level, 1) + QStringLiteral(" dB \u00B7 ") + mode;
}

QString formatQueuePosition(const PlaybackSnapshot& snapshot)
{
    const qsizetype n = snapshot.queueSongIds.size();
    if (n == 0) {
        return QStringLiteral("-");
    }
    // Converts the zero-based index to a position from 1 to n. In a queue of 4, no index shows 1
    // and index 9 shows 4. The empty queue must return first, since std::clamp needs its lower
    // bound not to exceed the upper.
    const qsizetype i = std::clamp<qsizetype>(qsizetype(snapshot.currentIndex.value_or(0)) + 1, 1, n);
    return QStringLiteral("Playing %1 of %2").arg(i).arg(n);
}

QString formatReleaseDate(const std::optional<SongsTableData>&, const std::optional<AlbumsTableData>& album)
{
    if (album && album->year && *album->year > 0) {
        return QString::number(*album->year);
    }
    return QStringLiteral("-");
}

QString formatSpeedAndPitch(const PlaybackAdjustments& adjustments)
{
    const bool locked = adjustments.lockPitchToSpeed;
    // Under the lock the pitch follows the speed at 12 semitones per doubling, and the stored
    // pitchSemitones is ignored. Speed 2 gives 12, 0.5 gives -12 and 1 gives 0; the logarithm is
    // finite only for speeds above zero.
    const double pitch = locked ? 12.0 * std::log2(adjustments.speed) : adjustments.pitchSemitones;
    QString text = formatSemitones(adjustments.speed, true, false) + QStringLiteral("\u00D7 \u00B7 ")
        + formatSemitones(pitch, !locked, true) + QStringLiteral(" semitones");
    if (locked) {
        text += QStringLiteral(" \u00B7 Pitch Lock");
    }
    return text;
}

QString formatRatingSummary(const std::optional<SongsTableData>& song)
{
    if (!song) {
        return QStringLiteral("-");
    }
    const QString liked = song->starred ? QStringLiteral("Liked") : QStringLiteral("Not Liked");
    // A missing rating and a stored 0 both read as "No Rating".
    const qint64 rating = song->userRating.value_or(0);
    return liked + QStringLiteral(" \u2022 ")
        + (rating > 0 ? QString::number(rating) + QStringLiteral("/5") : QStringLiteral("No Rating"));
}

QList<NowPlayingInfoPage> buildNowPlayingInfoPages(const NowPlayingInfoInputs& in)
{
    QList<NowPlayingInfoPage> pages;
    NowPlayingInfoPage quality{.icon = QStringLiteral("info_outline"),
                               .label = QStringLiteral("Audio Quality"),
                               .value = formatAudioQuality(in.queueItem, in.song),
                               .action = NowPlayingInfoAction::trackInfo};
    if (in.queueItem && isTranscodedPlayback(in.queueItem->extras)) {
        quality.badgeIcon = QStringLiteral("transform");
        quality.badgeLabel = QStringLiteral("Transcoded Playback");
    }
    pages.append(quality);
    // The only conditional page. When it comes or goes, the pages after it shift by one, which is
    // why the panel state looks for its page by label.
    if (in.decision && (in.decision->boostDb > 0 || in.decision->cutDb)) {
        pages.append({.icon = in.decision->boostDb > 0 ? QStringLiteral("volume_up") : QStringLiteral("volume_down"),
                      .label = QStringLiteral("ReplayGain"),
                      .value = formatReplayGainSummary(*in.decision, in.untaggedAutomatic),
                      .action = NowPlayingInfoAction::replayGainSettings});
    }
    pages.append({.icon = QStringLiteral("queue_music"),
                  .label = QStringLiteral("Queue"),
                  .value = formatQueuePosition(in.snapshot),
                  .action = NowPlayingInfoAction::queue});
    pages.append({.icon = QStringLiteral("calendar_today"),
                  .label = QStringLiteral("Release Date"),
                  .value = formatReleaseDate(in.song, in.album)});
    // Without adjustments of its own the item is described at the default speed with unshifted
    // pitch.
    const PlaybackAdjustments adjustments
        = in.adjustments.value_or(PlaybackAdjustments{.speed = in.defaultSpeed, .pitchSemitones = 0.0});
    pages.append({.icon = QStringLiteral("speed"),
                  .label = QStringLiteral("Speed & Pitch"),
                  .value = formatSpeedAndPitch(adjustments),
                  .action = NowPlayingInfoAction::speedAndPitch});
    // Marked by isRating, which editing() and longPress() test, so a hold here can open the rating
    // editor.
    pages.append({.icon = QStringLiteral("star_outline"),
                  .label = QStringLiteral("Rating"),
                  .value = formatRatingSummary(in.song),
                  .isRating = true});
    return pages;
}

std::pair<QString, QString> nowPlayingInfoActionText(const NowPlayingInfoPage& page)
{
    switch (page.action) {
    case NowPlayingInfoAction::trackInfo:
        return {QStringLiteral("Track info"), QStringLiteral("Hold for track info")};
    case NowPlayingInfoAction::queue:
        return {QStringLiteral("Queue"), QStringLiteral("Hold for the queue")};
    case NowPlayingInfoAction::speedAndPitch:
        return {QStringLiteral("Speed & Pitch"), QStringLiteral("Hold for Speed & Pitch")};
    // Covers replayGainSettings and also none, so check that a page has an action before showing
    // these texts.
    default:
        return {QStringLiteral("ReplayGain settings"), QStringLiteral("Hold for ReplayGain settings")};
    }
}

// Track info, the queue and speed and pitch are ruled out for a station, and the last two also
// need a queue that is not empty. ReplayGain settings depend on neither playback nor a song.
bool nowPlayingInfoActionAvailable(NowPlayingInfoAction action, const PlaybackSnapshot& snapshot, bool hasSong)
{
    const bool radio = snapshot.radioStation.has_value();
    switch (action) {
    case NowPlayingInfoAction::none:
        return false;
    case NowPlayingInfoAction::trackInfo:
        return hasSong && !radio;
    case NowPlayingInfoAction::replayGainSettings:
        return true;
    case NowPlayingInfoAction::queue:
    case NowPlayingInfoAction::speedAndPitch:
        return !snapshot.queueSongIds.isEmpty() && !radio;
    }
    return false;
}

double untaggedReplayGainDbOrDefault(std::optional<double> lastAutomatic, std::optional<double> fixedDb)
{
    // A fixed level wins whenever it is set, including 0 dB.
    if (fixedDb) {
        return *fixedDb;
    }
    return lastAutomatic.value_or(kUntaggedFallbackDb);
}

// Looks for the remembered label first. If "Queue" was at index 2 and the ReplayGain page
// vanishes, the result is 1 and the same page stays in view. An empty list gives 0, which is not a
// valid index, so callers check for emptiness before using it.
int NowPlayingInfoPanelState::shownIndex(const QList<NowPlayingInfoPage>& pages) const
{
    if (pages.isEmpty()) {
        return 0;
    }
    if (shownLabel_) {
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i].label == *shownLabel_) {
                return i;
            }
        }
    }
    const int n = int(pages.size());
    // Used when no label is set or its page is gone. The second modulo brings a negative remainder
    // back into range: with 5 pages, 7 gives 2 and -1 gives 4.
    return ((index_ % n) + n) % n;
}

bool NowPlayingInfoPanelState::editing(const QList<NowPlayingInfoPage>& pages, bool hasSong) const
{
    // The flag alone is not enough: the editor counts as open only while the rating page is shown
    // and a song exists.
    return !pages.isEmpty() && pages[shownIndex(pages)].isRating && editingRating_ && hasSong;
}

void NowPlayingInfoPanelState::tap(const QList<NowPlayingInfoPage>& pages)
{
    if (pages.isEmpty()) {
        return;
    }
    // Steps from the page in view, not from the stored index, which may be out of date after the
    // list changed. The last page wraps to the first. Label and index are updated together, and
    // leaving a page closes the rating editor.
    index_ = (shownIndex(pages) + 1) % int(pages.size());
    shownLabel_ = pages[index_].label;
    editingRating_ = false;
}

NowPlayingInfoPanelState::LongPress NowPlayingInfoPanelState::longPress(const QList<NowPlayingInfoPage>& pages,
                                                                        const PlaybackSnapshot& snapshot, bool hasSong)
{
    if (pages.isEmpty()) {
        return LongPress::none;
    }
    // Must come before the other checks, so that a hold during editing neither runs an action nor
    // opens the editor again.
    if (editing(pages, hasSong)) {
        return LongPress::ignored;
    }
    const NowPlayingInfoPage& page = pages[shownIndex(pages)];
    if (nowPlayingInfoActionAvailable(page.action, snapshot, hasSong)) {
        return LongPress::action;
    }
    if (page.isRating && hasSong) {
        // From here editing() reports true for the rating page until a tap clears the flag.
        editingRating_ = true;
        return LongPress::openRating;
    }
    return LongPress::none;
}

} // namespace tarlo
