// The main window: every control, the whole run-time state and every handler of Sonmara.
#pragma once

#include "Chart.h"
#include "ChartMath.h"
#include "ChartState.h"
#include "ChosenInput.h"
#include "Forms.h"
#include "MPlayer.h"
#include "Messages.h"
#include "SamplePasses.h"
#include "ShownFile.h"
#include "SoundInputsWatch.h"
#include "Take.h"
#include "WaveFile.h"

#include <memory>
#include <optional>
#include <string>

struct EditCommand;

class TForm1 : public TForm, private TakeWindow {
  public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;

    // Controls, top-left to bottom-right as the window lays them out.
    TLabel* Label10;                              // "Recording Level", above the meters
    TCGauge *CGauge2, *CGauge1;                   // right and left level meters
    TLabel *Label2, *Label1;                      // "R" and "L" beside the meters
    TButton* Button3;                             // "Exit"
    TGroupBox* GroupBox1;                         // "Sample Attributes"
    TCheckBox *CheckBox1, *CheckBox2;             // "Mono", "Stereo"
    TCheckBox *CheckBox3, *CheckBox4;             // "8 bit", "16 bit"
    TCheckBox *CheckBox6, *CheckBox7, *CheckBox8; // 11025, 22050 and 44100 samples/s
    TGroupBox* GroupBox2;                         // holds the three hidden record buttons
    TBitBtn *BitBtn2, *BitBtn3, *BitBtn5;         // hidden: stop, pause and start recording
    TMediaPlayer* MediaPlayer1;                   // Play, Stop and Record
    TCheckBox* CheckBox5;                         // "Show Waveforms" (hidden, checked)
    TProgressBar* ProgressBar1;                   // progress of an edit's sample pass
    TLabel* Label5;                               // status text of the edits
    TGroupBox* GroupBox3;                         // "Filename"
    TButton* Button1;                             // "Record Filename"
    TLabel* Label3;                               // the record file's name
    TButton* Button2;                             // "Playback Filename"
    TLabel* Label4;                               // the playback file's name
    TButton* Button5;                             // "Normalise"
    TGroupBox* GroupBox4;                         // "Reverberation"
    TLabel* Label7;                               // "Reverb Delay mS"
    TTrackBar* TrackBar1;                         // reverb delay, 0 to 300 ms
    TEdit* Edit1;                                 // reverb delay as text
    TLabel *Label6, *Label8;                      // delay scale; "Depth %"
    TTrackBar* TrackBar2;                         // reverb depth, 0 to 100 %
    TEdit* Edit2;                                 // reverb depth as text
    TLabel* Label9;                               // depth scale
    TButton* Button6;                             // "Add Reverb"
    TComboBox* ComboBox1;                         // reverb presets
    TButton *Button7, *Button4;                   // "Zoom In", "Zoom Out"
    TButton *Button8, *Button9;                   // "Delete", "Clear"
    TButton *Button10, *Button11;                 // "Save", "Undo"
    TChart* Chart1;                               // "Left Channel" ("Mono Channel" for mono files)
    TFastLineSeries* Series1;
    TChart* Chart2; // "Right Channel"
    TFastLineSeries* Series2;
    TOpenDialog* OpenDialog1; // every file prompt
    TTimer* Timer1;           // moves the playback cursor
    // Beside the window's own controls, after them in the tab order.
    TCGauge* ClipLight;     // full from a take's first clipped sample until the next Record
    TLabel* ClipLabel;      // "Clip", beside the light
    TLabel* StopAfterLabel; // "Stop after"
    TEdit* StopAfterEdit;   // m:ss: the next take stops by itself then; empty: at Stop
    TLabel* TakeInfo;       // the time left on the disk during a take; the last take summed up
    TLabel* InputLabel;     // "Input"
    TComboBox* InputBox;    // the input the next take records from

    // Run-time state. Lengths and offsets are 64-bit.
    int LeftPeak = 0, RightPeak = 0;           // last meter readings
    bool PlaybackUsed = false;                 // Play was used since the record file was chosen
    enum class Layout { OneChart, TwoCharts }; // one tall mono chart, or two stereo ones
    Layout ChartLayout = Layout::TwoCharts;
    ChartSelection Selection; // the selection and zoom on the charts
    PlaybackCursor Cursor;    // the playback cursor
    int BitsPerSample = 16, Channels = 2, SampleRate = 44100; // the next recording's format
    // The shown file: its format and length as shown, header, point step, the file held open,
    // the whole file while an edit runs, and this window's working copy.
    ShownFile Shown;
    // The take: the record file, the recorder, the take's state and end.
    RecordTake Take{*this};
    // The input the next take records from, as the user chose it last.
    ChosenInput Input;
    // Makes the input list afresh whenever the sound server's sources change.
    std::unique_ptr<SoundInputsWatch> InputsWatch;
    std::string PlaybackFileName;

    // Window life.
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button3Click(TObject* Sender); // Exit
    // Sample attributes: each group behaves as radio buttons.
    void CheckBox1Click(TObject* Sender); // Mono
    void CheckBox2Click(TObject* Sender); // Stereo
    void CheckBox3Click(TObject* Sender); // 8 bit
    void CheckBox4Click(TObject* Sender); // 16 bit
    void CheckBox6Click(TObject* Sender); // 11025
    void CheckBox7Click(TObject* Sender); // 22050
    void CheckBox8Click(TObject* Sender); // 44100
    // Display and file selection.
    // Opens the file as the shown file's handle, made empty first where it does not exist;
    // false when it cannot be opened.
    bool OpenOrCreateFile(const std::string& name, int mode);
    void LoadWaveform(const std::string& name);
    void ResetPlayerButtons();
    void Button1Click(TObject* Sender); // Record Filename
    void Button2Click(TObject* Sender); // Playback Filename
    // Shows a chosen playback file and hands it to the player: the dialog's name, or one given
    // on the command line.
    void ChoosePlaybackFile(const std::string& chosen);
    // Files dropped onto the window from a file manager: the first is shown as if chosen.
    void FormDropFiles(const std::vector<TForm::DroppedItem>& items);
    // Selection and zoom: a drag on Chart1 selects, a drag on Chart2 zooms.
    void Chart1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Chart1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart2MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Chart2MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Chart2MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Button7Click(TObject* Sender); // Zoom In
    void Button4Click(TObject* Sender); // Zoom Out
    void Chart1Zoom(TObject* Sender);   // after every zoom: plays the visible range
    // The selection's bytes in the data, with Chart1's geometry as it stands.
    ByteRange SelectionBytes(const ChartGeometry& g) const;
    ChartGeometry Chart1Geometry() const;
    // Playback.
    void MediaPlayer1Click(TObject* Sender, TMPBtnType Button, bool& DoDefault);
    void Timer1Timer(TObject* Sender); // moves the cursor
    void PlayVisibleRange(bool fromPlayButton);
    void StartPlayer(int64_t from, int64_t to);
    int64_t BytesPerPoint() const;
    // The time of the shown file at a chart point, as the bottom axes label it.
    std::string AxisTime(double point, double pointsBetweenLabels) const;
    // Editing.
    bool OpenFileForEdit();
    // At start: offers the unsaved edits that closed or killed windows left in this folder.
    void OfferUnsavedEdits();
    void Button10Click(TObject* Sender); // Save
    void Button11Click(TObject* Sender); // Undo
    void Button8Click(TObject* Sender);  // Delete
    void Button9Click(TObject* Sender);  // Clear
    // The shared sequence of an edit command: guard, finish a recording, open the file, the
    // command's pass, hand the working copy over.
    void RunEdit(const EditCommand& command);
    // The passes of the edit commands: each streams the file into the working copy; false, the
    // copy not written, when the file could not be read or the copy written.
    bool NormalisePass(const ChartGeometry&, const ProgressFn& progress);
    bool ReverbPass(const ChartGeometry&, const ProgressFn& progress);
    bool DeletePass(const ChartGeometry& g, const ProgressFn& progress);
    bool ClearPass(const ChartGeometry& g, const ProgressFn& progress);
    // The peak and channel means of the shown file's samples; nullopt when it cannot be read.
    std::optional<LevelParameters> GetParameters(const ProgressFn& progress);
    bool NormaliseSamples(LevelParameters p, const ProgressFn& progress);
    void Button5Click(TObject* Sender); // Normalise
    bool ProcessReverb(LevelParameters p, int delayFrames, int depthTenths,
                       const ProgressFn& progress);
    void Button6Click(TObject* Sender);    // Add Reverb
    void Edit1Change(TObject* Sender);     // delay typed
    void TrackBar1Change(TObject* Sender); // delay moved
    void Edit2Change(TObject* Sender);     // depth typed
    void TrackBar2Change(TObject* Sender); // depth moved
    void ComboBox1Change(TObject* Sender); // preset chosen
    // Recording.
    void BitBtn5Click(TObject* Sender); // start recording
    void BitBtn2Click(TObject* Sender); // stop recording
    // The next take's time to stop after, from its box; false, with a box, for a text that is
    // no time.
    bool TakeStopAfter();
    // The input list: made afresh from the inputs listed now as it opens; a pick is the input
    // of the next take, and is remembered.
    void InputBoxDropDown(TObject* Sender);
    void InputBoxChange(TObject* Sender);
    // Fills the list; listed: nullopt before the inputs were ever listed.
    void ShowInputs(const std::optional<std::vector<SoundInput>>& listed);
    // Whether the chosen input is there to record from now; the list follows what was found.
    bool ChosenInputThere();
    void BitBtn3Click(TObject* Sender);     // pause (does nothing)
    void Recorder1Sample(TObject* Sender);  // a capture buffer is full
    void Recorder1Stopped(TObject* Sender); // the capture ended by itself
    // Ends a running recording as the player's Stop does, before a command loads or writes.
    void FinishRecording();
    // Before a command that chooses another file: a take still running is finished, and the
    // status line says so with its length.
    void FinishTakeAndSay();
    std::string ClassName() const override { return "TForm1"; }

    static constexpr const char* WorkingCopyRefusal =
        "This name is the working copy; choose another";

  private:
    void CreateControls();
    void CreateMeters();
    void CreateAttributeGroup();
    void CreateRecordControls();
    void CreateFileGroup();
    void CreateReverbGroup();
    void CreateEditButtons();
    void CreateCharts();
    void CreateDialogAndTimer();
    void CreateTakeControls();
    void CreateInputControls();
    void NameForScreenReaders();
    void DescribeCharts(const std::string& name);
    void ShowWaveform(const std::string& name);
    void SetTabOrder();
    void BindEvents();
    void BindEditEvents();
    void BindKeys();
    void PressPlayerKey(TMPBtnType button);
    // Zoom In, Delete, Clear, Save and Undo: enabled or disabled together.
    void EnableEditButtons(bool enabled);
    void EnableSelectionButtons(bool enabled); // Zoom In, Delete and Clear
    void EnableSaveAndUndo(bool enabled);
    std::optional<std::string> AskFileName(const char* title);
    std::optional<std::string> UsableName(const std::string& chosen);
    void ShowAndArm(const std::string& name);
    std::optional<HeaderCheck> ReadShownHeader(const std::string& name);
    void RefuseLoad();
    void ReportMissingFile();
    void ShowFormatPart(HeaderShows part, const WaveFileHeader& read);
    void ShowChannels(int channels);
    void ShowSampleWidth(int bits);
    void ShowSampleRate(int rate);
    bool TakeRecordFileFormat();
    void AddPointsAt(const uint8_t* first, int64_t count, int64_t step);
    bool AddPoints(int handle);
    bool AddPointsInBlocks(int handle, int64_t points, int64_t stride);
    bool AddPointsFarApart(int handle, int64_t points, int64_t stride);
    void ZoomBothToSelection();
    void UndoZoomBoth();
    void TextToSlider(TEdit* edit, TTrackBar* slider, long highest);
    void FillReverbPresets();
    bool StartRecorder();
    void ShowMeters(MeterReadings m, SampleFormat format);
    void ZeroMeters();
    void StopRecording();
    void PairClick(TCheckBox* box, TCheckBox* partner, int value, int& field);
    void RateClick(TCheckBox* box, TCheckBox* other1, TCheckBox* other2, int value);
    void ClearCharts();
    void SetStatus(const char* text, bool letMessagesRun);
    ProgressFn ProgressTo(int64_t units);
    void AskWholeFile();
    void FinishBandEdit();
    void ShowWorkingCopy();
    void FinishWholeFileEdit();
    void SayEditFailed();
    void DragStart(TChart* chart);
    void DragMove(TChart* chart);
    void DragEnd(TChart* chart);
    void DrawBand(TChart* chart, const TRect& r);
    void DrawCursorLine(TChart* chart, int x);
    void DrawCursor(int x);
    void EraseCursor();
    bool CursorWiped() const;
    void RefuseRecord();
    void EndFailedRecordStart(const std::string& message, const char* caption = "RECORD FILE");
    void EndPlayback();
    void EnableStopOnly();
    void EnablePlayAndRecord();
    void EndRecordingWith(const char* message);
    void ClearTakeLength();
    void ShowTimeLeft();
    void TakeLevels(std::optional<MeterReadings> readings, SampleFormat format) override;
    void TakeSecond(int64_t second) override;
    void TakeEnded(RecordEnd end) override;
};

extern TForm1* Form1;

bool NameTooLong(const std::string& name);
// Appends ".wav" to a name that holds no "." anywhere.
std::string CompleteName(const std::string& name);
