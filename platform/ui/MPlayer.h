// The media player: a Play / Stop / Record button bar that plays a wave file's byte range.
#pragma once

#include "Controls.h"
#include "PlaybackOutput.h"

#include <memory>

enum TMPBtnType { btPlay, btStop, btRecord };
using TButtonSet = unsigned;
constexpr TButtonSet Btn(TMPBtnType b) {
    return 1u << b;
}
enum TMPDeviceTypes { dtWaveAudio };
enum TMPTimeFormats { tfMilliseconds, tfBytes = 8 };
using TMPBtnClick = TEvent<TObject*, TMPBtnType, bool&>;

class TMediaPlayer : public TWinControl {
  public:
    explicit TMediaPlayer(TComponent* AOwner);
    ~TMediaPlayer() override;

    TMPDeviceTypes DeviceType = dtWaveAudio; // stored only: the player plays wave audio alone
    bool AutoOpen = true;                    // stored only: Open is always called by its user
    bool AutoRewind = false;                 // stored only: each Play starts at From
    TButtonSet VisibleButtons = Btn(btPlay) | Btn(btStop) | Btn(btRecord);
    TButtonSet ColoredButtons = VisibleButtons; // stored only: every glyph is in colour
    // The stored set; SetEnabledButtons also shows it.
    TButtonSet EnabledButtons = VisibleButtons;
    std::string FileName;
    TMPBtnClick OnClick;

    bool AutoEnable() const { return autoEnable_; }
    void SetAutoEnable(bool v);
    void SetEnabledButtons(TButtonSet set);
    TMPTimeFormats TimeFormat() const { return timeFormat_; }
    void SetTimeFormat(TMPTimeFormats f) { timeFormat_ = f; }
    int64_t From() const { return from_; }
    int64_t To() const { return to_; }
    void SetFrom(int64_t bytes) { from_ = bytes; }
    void SetTo(int64_t bytes) { to_ = bytes; }

    // Where the player sends what it plays; the sound output unless another is given.
    void SetOutput(std::unique_ptr<PlaybackOutput> output);
    // Opens FileName; an empty name needs no device and never raises.
    void Open();
    void Play();
    void Stop();
    // Byte offset in the sample data that is being heard.
    int64_t GetPosition() const;
    bool Playing() const;
    // The latency the output's last stream reported, in seconds (0: none).
    double OutputLatencySeconds() const;
    // The buttons that can be pressed now.
    TButtonSet ActiveButtons() const;
    // A user's press of one of the buttons.
    void Press(TMPBtnType button);
    // A button's hint (shown when the pointer rests on it) and its description for a screen
    // reader.
    void SetButtonHint(TMPBtnType button, const std::string& hint, const std::string& description);
    void SetEnabled(bool v) override;
    void ChangeScale(int M, int D) override;
    std::string ClassName() const override { return "TMediaPlayer"; }

  private:
    void UpdateButtons();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool autoEnable_ = true;
    TMPTimeFormats timeFormat_ = tfMilliseconds;
    int glyphPixels_ = 16;
    int64_t from_ = 0, to_ = 0;
};
