#pragma once

#include "common/required_hook.h"
#include "features/player/domain/playback_types.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class PlaybackStateCells;
class SeekDragPreview;
class TarloPlaybackHandler;

// The buffered part of the current item in slider milliseconds, clamped to
// the duration; none for another item, a duration under 1 ms or nothing
// buffered.
std::optional<double> bufferedSliderValue(const PlaybackBufferState& buffer, const std::optional<QString>& currentId,
                                          qint64 durationMs);
// The cached-ahead range in milliseconds, clamped; none unless start < end.
std::optional<std::pair<double, double>> aheadRangeFor(const PlaybackBufferState& buffer,
                                                       const std::optional<QString>& currentId, qint64 durationMs);

// The now-playing seek bar: the one view-model that follows the position
// ticks. A drag shows its own value (never the position) and previews the
// place it rests on; the release seeks once.
class NowPlayingSeekBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(double maximum READ maximum NOTIFY changed)
    // -1 when nothing is buffered for this item.
    Q_PROPERTY(double secondaryValue READ secondaryValue NOTIFY changed)
    // Both -1 when there is no cached-ahead range.
    Q_PROPERTY(double aheadStart READ aheadStart NOTIFY changed)
    Q_PROPERTY(double aheadEnd READ aheadEnd NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    // The screen reader's value and its values 10 s on and back.
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    Q_PROPERTY(QString accessibleIncreasedValue READ accessibleIncreasedValue NOTIFY changed)
    Q_PROPERTY(QString accessibleDecreasedValue READ accessibleDecreasedValue NOTIFY changed)

public:
    static constexpr qint64 kStepMs = 10'000;

    struct Inputs {
        // The tick of a release (haptics; idle on Linux).
        RequiredHook<void()> releaseTick;
        // A seek the engine refused (the shell's recovery sheet or notice).
        RequiredHook<void(std::exception_ptr)> commandFailed;
    };

    struct Deps {
        PlaybackStateCells& playback;
        // The playback handler; none before the engine started.
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    NowPlayingSeekBarModel(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~NowPlayingSeekBarModel() override;

    double value() const { return value_; }
    double maximum() const { return maximum_; }
    double secondaryValue() const { return secondary_; }
    double aheadStart() const { return aheadStart_; }
    double aheadEnd() const { return aheadEnd_; }
    QString elapsedText() const { return elapsed_; }
    QString durationText() const { return duration_; }
    bool dragging() const { return drag_.has_value(); }
    QString accessibleValue() const { return accessible_; }
    QString accessibleIncreasedValue() const { return increased_; }
    QString accessibleDecreasedValue() const { return decreased_; }
    bool previewPending() const;
    // How often the shown values changed (the bench's measure).
    int updates() const { return updates_; }

    // The slider moved to v (also the press itself).
    Q_INVOKABLE void dragChanged(double valueMs);
    // The slider was let go at v.
    Q_INVOKABLE void dragEnded(double valueMs);
    // The screen reader's 10-second steps.
    Q_INVOKABLE void stepForward() { step(kStepMs); }
    Q_INVOKABLE void stepBackward() { step(-kStepMs); }

signals:
    void changed();

private:
    void onSnapshot();
    void update();
    void step(qint64 deltaMs);
    SeekDragPreview& preview();

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<SeekDragPreview> preview_;
    std::optional<double> drag_;
    std::optional<QString> itemId_;
    std::optional<int> index_;
    bool seenSnapshot_ = false;
    qint64 durationMs_ = 0;
    double value_ = 0;
    double maximum_ = 1;
    double secondary_ = -1;
    double aheadStart_ = -1;
    double aheadEnd_ = -1;
    QString elapsed_ = QStringLiteral("0:00");
    QString duration_ = QStringLiteral("0:00");
    QString accessible_;
    QString increased_;
    QString decreased_;
    int updates_ = 0;
};

} // namespace tarlo
