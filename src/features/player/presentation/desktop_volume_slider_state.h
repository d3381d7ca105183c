#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace tarlo {

class PlaybackVolumeController;

// What the desktop volume slider shows: while dragged its own value (the
// stored volume may lag behind), else the volume; the mute icon and tooltip
// follow the volume, not the drag; the percent bubble shows while dragged
// or hovered.
class DesktopVolumeSliderState : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(double shownValue READ shownValue NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // "volume_off", "volume_down" or "volume_up".
    Q_PROPERTY(QString muteIcon READ muteIcon NOTIFY changed)
    Q_PROPERTY(QString muteTooltip READ muteTooltip NOTIFY changed)
    Q_PROPERTY(bool bubbleShown READ bubbleShown NOTIFY changed)

public:
    using QObject::QObject;

    double value() const { return value_; }
    void setValue(double value);
    bool dragging() const { return dragging_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    double shownValue() const { return dragging_ ? dragValue_ : value_; }
    int percent() const;
    QString percentText() const { return QString::number(percent()) + QStringLiteral("%"); }
    QString muteIcon() const;
    QString muteTooltip() const;
    bool bubbleShown() const { return dragging_ || hovering_; }

    Q_INVOKABLE void changeStarted(double value);
    Q_INVOKABLE void changeMoved(double value);
    Q_INVOKABLE void changeEnded(double value);

signals:
    void changed();
    // The slider's reports to its owner.
    void liveChange(double value);
    void changeEnd(double value);

private:
    double value_ = 1.0;
    double dragValue_ = 0.0;
    bool dragging_ = false;
    bool hovering_ = false;
};

// The volume controls' reactions over the volume controller: live
// changes are saved 250 ms after the last, the end of a drag and a mute at
// once. The embedded control of now playing and the Mini Player use it.
class PlaybackVolumeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)

public:
    struct Deps {
        PlaybackVolumeController& volume;
    };

    // commandFailed: a change the engine refused (the shell's recovery sheet or notice).
    explicit PlaybackVolumeModel(Deps deps, std::function<void(std::exception_ptr)> commandFailed = {},
                                 QObject* parent = nullptr);

    double volume() const;
    Q_INVOKABLE void setLive(double value);
    Q_INVOKABLE void setSettled(double value);
    Q_INVOKABLE void toggleMute();

signals:
    void volumeChanged();

private:
    Deps deps_;
    std::function<void(std::exception_ptr)> commandFailed_;
};

} // namespace tarlo
