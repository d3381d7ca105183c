/*
 * Generates test audio with sox and ffmpeg, measures it again with sox, and readies libmpv for
 * playback tests. The generator methods and the measuring function go through one process runner,
 * so a missing tool, a timeout or a non-zero exit reaches the caller as an empty path or an empty
 * optional. Generated files live in a temporary directory owned by the generator object, which
 * therefore has to outlive any use of the returned paths. The functions are defined inline below
 * their declarations, so several test sources can include them.
 */
#pragma once

#include "audio/player_interface/player_messages.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_library.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <clocale>

namespace tarlo::test {

// Runs a program to its end; false when it fails or is not installed.
bool runProgram(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000);

// sox/ffmpeg-generated audio in a directory of the test.
class GeneratedAudio {
public:
    GeneratedAudio();
    QString dir() const { return dir_.path(); }
    // `synth` arguments, e.g. {"sine", "1000"}; gain in dBFS of the peak.
    QString make(const QString& name, double seconds, const QStringList& synth, double gainDb = -6.0);
    // A FLAC file with a REPLAYGAIN_TRACK_GAIN tag.
    QString makeTagged(const QString& name, double seconds, double frequency, double gainDb, const QString& trackGain);
    QString path(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// Levels are in dB relative to full scale; digital silence is stored as -1000, so comparisons with
// a threshold still work.
struct SoxStats {
    double rmsDb = 0;
    double peakDb = 0;
    double lengthSeconds = 0;
};
// sox `stats` of a file (channel totals).
std::optional<SoxStats> soxStats(const QString& file, double trimStartSeconds = 0, double trimLengthSeconds = 0);

QString fileUri(const QString& path);

// Makes libmpv usable in this process: C numeric locale, the library loaded,
// the back end registered. False when libmpv is missing.
bool prepareLibmpv();

// ---- definitions ----


inline bool runProgram(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess process;
    // sox prints its `stats` table on stderr, so without merging, soxStats would have nothing to
    // parse.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Starting has its own 10 s limit; timeoutMs covers only the run after that. On either failure
    // `output` is left untouched.
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        return false;
    }
    // Filled before the exit code is checked, so a caller can log the tool's message when it
    // failed.
    if (output) {
        *output = QString::fromUtf8(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline GeneratedAudio::GeneratedAudio() = default;

inline QString GeneratedAudio::path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

inline QString GeneratedAudio::make(const QString& name, double seconds, const QStringList& synth, double gainDb)
{
    const QString out = path(name);
    QStringList args = {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                        QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16")};
    // An MP3 has no fixed sample size, so the list is rebuilt without `-b 16`. The suffix test is
    // case-sensitive.
    if (name.endsWith(QLatin1String(".mp3"))) {
        args = {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2")};
    }
    // sox takes format options before the file they apply to and effects after the output. `gain
    // -n` first normalises the peak to 0 dBFS, then applies the value: -6 gives a peak of -6 dBFS
    // whatever level `synth` produced.
    args << out << QStringLiteral("synth") << QString::number(seconds) << synth << QStringLiteral("gain")
         << QStringLiteral("-n") << QString::number(gainDb);
    QString log;
    if (!runProgram(QStringLiteral("sox"), args, &log)) {
        qWarning("sox failed: %s", qPrintable(log));
        return {};
    }
    return out;
}

inline QString GeneratedAudio::makeTagged(const QString& name, double seconds, double frequency, double gainDb,
                                   const QString& trackGain)
{
    // The untagged source stays beside the result, so "a.flac" also leaves "a.flac.src.wav" until
    // the directory is removed.
    const QString wav = make(name + QStringLiteral(".src.wav"), seconds,
                             {QStringLiteral("sine"), QString::number(frequency)}, gainDb);
    const QString out = path(name);
    QString log;
    if (wav.isEmpty()
        || !runProgram(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                        QStringLiteral("-metadata"), QStringLiteral("REPLAYGAIN_TRACK_GAIN=") + trackGain, out},
                       &log)) {
        qWarning("ffmpeg failed: %s", qPrintable(log));
        return {};
    }
    return out;
}

inline std::optional<SoxStats> soxStats(const QString& file, double trimStart, double trimLength)
{
    QStringList args = {file, QStringLiteral("-n")};
    // Zero length means up to the end: (2, 0) gives `trim 2`, while (0, 1) gives `trim 0 1`. With
    // both zero the whole file is measured.
    if (trimStart > 0 || trimLength > 0) {
        args << QStringLiteral("trim") << QString::number(trimStart);
        if (trimLength > 0) {
            args << QString::number(trimLength);
        }
    }
    args << QStringLiteral("stats");
    QString out;
    if (!runProgram(QStringLiteral("sox"), args, &out)) {
        return std::nullopt;
    }
    auto field = [&](const char* label) -> std::optional<double> {
        // The capture takes the first number after the label, which is the overall column; the
        // per-channel columns follow it. Multiline mode lets `^` match at the start of a table
        // row.
        const QRegularExpression re(QStringLiteral("^%1\\s+(-?[0-9.]+|-inf)").arg(QString::fromLatin1(label)),
                                    QRegularExpression::MultilineOption);
        const auto m = re.match(out);
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        return m.captured(1) == QLatin1String("-inf") ? -1000.0 : m.captured(1).toDouble();
    };
    auto rms = field("RMS lev dB");
    auto peak = field("Pk lev dB");
    auto length = field("Length s");
    // A missing row makes the whole result empty, so a caller never sees a default 0 dB as a
    // measurement.
    if (!rms || !peak || !length) {
        return std::nullopt;
    }
    return SoxStats{*rms, *peak, *length};
}

inline QString fileUri(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

inline bool prepareLibmpv()
{
    // libmpv refuses to create a player under another numeric locale, so this comes before
    // initialisation. It changes the locale for the whole process.
    std::setlocale(LC_NUMERIC, "C");
    try {
        MpvAudioBackend::ensureInitialized();
    } catch (...) {
        return false;
    }
    return MpvLibrary::isLoaded();
}

} // namespace tarlo::test
