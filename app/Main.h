// The main window: every control, the whole run-time state and every handler of Sonmara.
#pragma once

#include "Chart.h"
#include "Forms.h"
#include "MPlayer.h"
#include "Messages.h"
#include "SamplePasses.h"
#include "WaveFile.h"

#include <string>

class TRecorder;

class TForm1 : public TForm {
  public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;

    // Controls, in the form's order.
    TLabel* Label10;
    TCGauge *CGauge2, *CGauge1;
    TLabel *Label2, *Label1;
    TButton* Button3;
    TGroupBox* GroupBox1;
    TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox6, *CheckBox7, *CheckBox8;
    TGroupBox* GroupBox2;
    TBitBtn *BitBtn2, *BitBtn3, *BitBtn5;
    TMediaPlayer* MediaPlayer1;
    TCheckBox* CheckBox5;
    TProgressBar* ProgressBar1;
    TLabel* Label5;
    TGroupBox* GroupBox3;
    TButton* Button1;
    TLabel* Label3;
    TButton* Button2;
    TLabel* Label4;
    TButton* Button5;
    TGroupBox* GroupBox4;
    TLabel* Label7;
    TTrackBar* TrackBar1;
    TEdit* Edit1;
    TLabel *Label6, *Label8;
    TTrackBar* TrackBar2;
    TEdit* Edit2;
    TLabel* Label9;
    TButton* Button6;
    TComboBox* ComboBox1;
    TButton *Button7, *Button4, *Button8, *Button9, *Button10, *Button11;
    TChart* Chart1;
    TFastLineSeries* Series1;
    TChart* Chart2;
    TFastLineSeries* Series2;
    TOpenDialog* OpenDialog1;
    TTimer* Timer1;

    // State, in declaration order. Lengths and offsets are 64-bit.
    int LeftPeak = 0, RightPeak = 0;
    bool Recording = false, RecordFileOpen = false, PlaybackUsed = false, Zoomed = false;
    int FileHandle = 0;
    bool Dragging = false, ZoomSilent = false;
    int ChartLayout = 2;
    int64_t PointStep = 0;
    TPoint DragAnchor, CursorTop, CursorBottom, CursorPrevX;
    TRect BandRect, SelectionRect;
    TRecorder* Recorder = nullptr;
    WaveFileHeader Header{};
    uint8_t* SampleBuffer = nullptr;
    int64_t FileBytes = 0, DataBytes = 0;
    int BitsPerSample = 16, Channels = 2, SampleRate = 44100;
    int RecordBufferSamples = 1024;
    std::string RecordFileName, PlaybackFileName;

    // Window life.
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button3Click(TObject* Sender);
    // Sample attributes.
    void CheckBox1Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void CheckBox3Click(TObject* Sender);
    void CheckBox4Click(TObject* Sender);
    void CheckBox6Click(TObject* Sender);
    void CheckBox7Click(TObject* Sender);
    void CheckBox8Click(TObject* Sender);
    // Display and file selection.
    void OpenOrCreateFile(const std::string& name, int mode);
    void LoadWaveform(const std::string& name);
    void ResetPlayerButtons();
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    // Shows a chosen playback file and hands it to the player: the dialog's name, or one given
    // on the command line.
    void ChoosePlaybackFile(const std::string& chosen);
    // Selection and zoom.
    void Chart1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Chart1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart2MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart2MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Chart2MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Button7Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Chart1Zoom(TObject* Sender);
    // The selection's bytes in the data, with Chart1's geometry as it stands.
    ByteRange SelectionBytes(const ChartGeometry& g) const;
    ChartGeometry Chart1Geometry() const;
    // Playback.
    void MediaPlayer1Click(TObject* Sender, TMPBtnType Button, bool& DoDefault);
    void Timer1Timer(TObject* Sender);
    void PlayVisibleRange(bool fromPlayButton);
    int64_t BytesPerPoint() const;
    // Editing.
    bool LoadWholeFile();
    bool SaveWorkingCopy();
    void Button10Click(TObject* Sender);
    void Button11Click(TObject* Sender);
    void Button8Click(TObject* Sender);
    void Button9Click(TObject* Sender);
    LevelParameters GetParameters();
    void NormaliseSamples(LevelParameters p);
    void Button5Click(TObject* Sender);
    void RemoveOffset(int meanLeft, int meanRight);
    void ProcessReverb(int delayFrames, int depthTenths);
    void Button6Click(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void TrackBar1Change(TObject* Sender);
    void Edit2Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void ComboBox1Change(TObject* Sender);
    // Recording.
    void BitBtn5Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void Recorder1Sample(TObject* Sender);
    // Ends a running recording as the player's Stop does, before a command loads or writes.
    void FinishRecording();
    std::string ClassName() const override { return "TForm1"; }

    static constexpr const char* WorkingCopyName = "temp.wav";

  private:
    void CreateControls();
    void PairClick(TCheckBox* box, TCheckBox* partner, int value, int& field);
    void RateClick(TCheckBox* box, TCheckBox* other1, TCheckBox* other2, int value);
    void ClearCharts();
    void SetStatus(const char* text, bool letMessagesRun);
    void FreeSampleBuffer();
    SampleFormat Format() const { return {Channels, BitsPerSample}; }
    int64_t LoadedDataBytes() const;
    ProgressFn ProgressTo(int64_t frames);
    bool AskWholeFile();
    template <class Change> void EditSelection(Change change);
    void ShowWorkingCopy();
    void HandOverEffect();
    void DragStart(TChart* chart);
    void DragMove(TChart* chart);
    void DragEnd(TChart* chart);
    void DrawBand(TChart* chart, const TRect& r);
    void DrawCursorLine(TChart* chart, int x);
    void DrawCursor(int x);
    void EraseCursor();
    bool CursorWiped() const;
    void RefuseRecord();
    int cursorDrawnAt_[2] = {0, 0};
    void EndPlayback();
    void EnableStopOnly();
    void EnablePlayAndRecord();
    bool OpenRecordFile();
    bool WriteRecordBuffer(const uint8_t* data, int64_t bytes);
    void EndRecordingWith(const char* message);
    int64_t playFrom_ = 0, playTo_ = 0;
    void PatchRecordFile();
    void WindowMessage(TMessage& m);
    HWND messageWindow_ = nullptr;
};

extern TForm1* Form1;

bool NameTooLong(const std::string& name);
// Appends ".wav" to a name that holds no "." anywhere.
std::string CompleteName(const std::string& name);
