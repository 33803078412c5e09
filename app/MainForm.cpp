// The main window's controls, construction, screen fitting, Exit and closing.
#include "AudioIn.h"
#include "EditCommands.h"
#include "Main.h"

#include <cstdlib>

// Builds the main window and ties it to its handlers, then covers fitting it to the screen, the
// attribute boxes and leaving. The constructor first creates the controls with their starting
// values, then binds events, then sets the state of a window with no file. That order matters:
// values set while the controls are built reach no handler. The recording attributes chosen in the
// boxes end up in Channels, BitsPerSample and SampleRate. Both ways out finish a running recording
// and end the current edit.
TForm1* Form1 = nullptr;

namespace {
// Positions count from the parent's top-left corner, not the window's: Button1 at 91,16 inside
// GroupBox3 at 8,104 lies at 99,120 in the window. A null caption leaves the control's own caption
// alone.
template <class T>
T* Make(TForm1* form, TWinControl* parent, const char* name, int l, int t, int w, int h,
        const char* caption = nullptr) {
    T* c = NewComponent<T>(form);
    c->Name = name;
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    if (caption) c->SetCaption(caption);
    return c;
}

// A label sized by the form (autoSize false) or by its caption.
TLabel* MakeLabel(TForm1* f, TWinControl* p, const char* name, int l, int t, int w, int h,
                  const char* caption, TAlignment align = taLeftJustify, bool autoSize = true) {
    // The caption is held back from Make and set last, once AutoSize is settled, so a label with
    // autoSize false keeps the given width when its text arrives.
    auto* label = Make<TLabel>(f, p, name, l, t, w, h);
    label->SetAlignment(align);
    label->AutoSize = autoSize;
    label->SetCaption(caption);
    return label;
}

// Boxes get their first state before BindEvents, so checking one here stores nothing in Channels,
// BitsPerSample or SampleRate. The starting values of those fields have to agree with the boxes
// checked at creation.
TCheckBox* MakeBox(TForm1* f, TWinControl* p, const char* name, int l, int t, int w,
                   const char* caption, bool checked) {
    auto* box = Make<TCheckBox>(f, p, name, l, t, w, 17, caption);
    box->SetChecked(checked);
    return box;
}

// Draws a square of 8 by 8 pixels in the given colour, from 4 to 12 each way, on a 16 by 16 ground
// in the button face colour.
void DrawGlyph(TBitmap& glyph, TColor color) {
    glyph.SetWidth(16);
    glyph.SetHeight(16);
    glyph.Canvas()->Brush.SetColor(clBtnFace);
    glyph.Canvas()->FillRect({0, 0, 16, 16});
    glyph.Canvas()->Brush.SetColor(color);
    glyph.Canvas()->FillRect({4, 4, 12, 12});
}

// A track bar of the reverb group at row top, with its range's end, tick step and position.
TTrackBar* MakeSlider(TForm1* f, TWinControl* p, const char* name, int top, int max, int ticks,
                      int position) {
    // Both sliders share this left edge and size, so they line up with each other. The range's end
    // goes in before the position, so the position is judged against the final range.
    auto* bar = Make<TTrackBar>(f, p, name, 112, top, 169, 25);
    bar->SetMax(max);
    bar->Frequency = ticks;
    bar->SetPosition(position);
    return bar;
}

void SetupChart(TChart* chart, TFastLineSeries* series, const char* title) {
    chart->Title.Add(title);
    // The chart's own drag zoom is off because the window handles the mouse on both charts itself,
    // through the handlers bound in BindEvents.
    chart->AllowZoom = false;
    chart->View3D = false;
    chart->LegendVisible = false;
    chart->BackColor = clTeal;
    chart->GradientEndColor = clSilver;
    chart->RightAxis.Visible = false;
    chart->LeftAxis.Automatic = false;
    // A fixed range keeps both channels at one vertical scale, so their heights can be compared
    // and a quiet file looks quiet. An automatic axis would stretch each channel to fill its
    // chart.
    chart->LeftAxis.SetMinMax(-32000, 32000);
    series->SeriesColor = clRed;
    series->SetChart(chart);
}
} // namespace

// Each group creates its box before the controls inside it. CreateCharts raises buttons made by
// CreateEditButtons, so it must follow that call. SetTabOrder and NameForScreenReaders go through
// pointers set by the earlier steps, so they stay last; a control added to either must be created
// before them.
void TForm1::CreateControls() {
    Name = "Form1";
    SetBounds(32, 62, 753, 537);
    SetCaption("Sonmara/Player");
    SetColor(clBtnFace);
    Position = poDesktopCenter;
    AutoScroll = false;
    CreateMeters();
    CreateAttributeGroup();
    CreateRecordControls();
    CreateFileGroup();
    CreateReverbGroup();
    CreateEditButtons();
    CreateCharts();
    CreateDialogAndTimer();
    CreateTakeControls();
    CreateInputControls();
    SetTabOrder();
    NameForScreenReaders();
}

// Controls whose caption is not their name: each takes the label beside it.
void TForm1::NameForScreenReaders() {
    // A slider and its text box carry the same name because they are two ways to set one value.
    TrackBar1->SetAccessibleName("Reverb Delay mS");
    Edit1->SetAccessibleName("Reverb Delay mS");
    TrackBar2->SetAccessibleName("Depth %");
    Edit2->SetAccessibleName("Depth %");
    CGauge1->SetAccessibleName("Recording Level L");
    CGauge2->SetAccessibleName("Recording Level R");
    ProgressBar1->SetAccessibleName("Progress");
    ClipLight->SetAccessibleName("Clip");
    ClipLight->SetAccessibleDescription("Full once a sample of the take reached full scale");
    StopAfterEdit->SetAccessibleName("Stop after");
    StopAfterEdit->SetAccessibleDescription("m:ss; empty: the take runs until Stop");
    TakeInfo->SetAccessibleName("Take");
    InputBox->SetAccessibleName("Input");
    InputBox->SetAccessibleDescription("The input the next take records from");
    DescribeCharts("");
}

// The rows run against the numbers: CGauge2, the upper bar, is the right channel, and CGauge1, the
// lower one, is the left.
void TForm1::CreateMeters() {
    Label10 = MakeLabel(this, this, "Label10", 480, 0, 78, 13, "Recording Level");
    CGauge2 = Make<TCGauge>(this, this, "CGauge2", 448, 16, 233, 9);
    Label2 = MakeLabel(this, this, "Label2", 438, 14, 8, 13, "R", taCenter);
    CGauge1 = Make<TCGauge>(this, this, "CGauge1", 448, 32, 233, 9);
    Label1 = MakeLabel(this, this, "Label1", 438, 30, 6, 13, "L", taCenter);
    for (TCGauge* g : {CGauge1, CGauge2}) {
        g->SetColor(clTeal);
        g->SetForeColor(clGreen);
        g->ShowText = false;
        // The same 32000 ends the charts' vertical axes, so a full bar and the edge of a chart
        // stand for the same level.
        g->SetMaxValue(32000);
    }
    for (TLabel* l : {Label1, Label2}) {
        // A negative height gives the size of the characters themselves, in pixels. The font is
        // changed in place, so FontChanged has to follow for the label to take it up.
        l->Font()->Height = -9;
        l->FontChanged();
    }
    Button3 = Make<TButton>(this, this, "Button3", 688, 16, 51, 25, "Exit");
}

// One box of each set starts checked: stereo, 16 bit and 44100. PairClick and RateClick work from
// that state.
void TForm1::CreateAttributeGroup() {
    GroupBox1 = Make<TGroupBox>(this, this, "GroupBox1", 8, 0, 281, 105, "Sample Attributes");
    CheckBox1 = MakeBox(this, GroupBox1, "CheckBox1", 16, 24, 57, "Mono", false);
    CheckBox2 = MakeBox(this, GroupBox1, "CheckBox2", 16, 48, 57, "Stereo", true);
    CheckBox3 = MakeBox(this, GroupBox1, "CheckBox3", 80, 24, 57, "8 bit", false);
    CheckBox4 = MakeBox(this, GroupBox1, "CheckBox4", 80, 48, 57, "16 bit", true);
    CheckBox6 = MakeBox(this, GroupBox1, "CheckBox6", 144, 24, 121, "11025 Samples/Sec", false);
    CheckBox7 = MakeBox(this, GroupBox1, "CheckBox7", 144, 48, 129, "22050 samples/Sec", false);
    CheckBox8 = MakeBox(this, GroupBox1, "CheckBox8", 144, 72, 121, "44100 samples/Sec", true);
}

// The hidden record buttons, the media player, the progress bar and the status line.
void TForm1::CreateRecordControls() {
    GroupBox2 = Make<TGroupBox>(this, this, "GroupBox2", 296, 0, 137, 57);
    BitBtn2 = Make<TBitBtn>(this, GroupBox2, "BitBtn2", 16, 14, 35, 35);
    BitBtn3 = Make<TBitBtn>(this, GroupBox2, "BitBtn3", 56, 14, 35, 35);
    BitBtn5 = Make<TBitBtn>(this, GroupBox2, "BitBtn5", 96, 14, 35, 35);
    const TColor glyphColors[] = {clBlack, clNavy, clRed};
    int g = 0;
    for (TBitBtn* b : {BitBtn2, BitBtn3, BitBtn5}) {
        // The colours are taken in step with the buttons, so a button added to this loop needs its
        // own entry in glyphColors, or the index runs past the array.
        DrawGlyph(b->Glyph, glyphColors[g++]);
        b->GlyphChanged();
        b->SetEnabled(false);
        b->SetVisible(false);
    }
    // A child of the window, not of GroupBox2, though it lies within that box: it spans 320 to 405
    // across, over the place of the three hidden buttons, which span 312 to 427.
    MediaPlayer1 = Make<TMediaPlayer>(this, this, "MediaPlayer1", 320, 16, 85, 30);
    MediaPlayer1->DeviceType = dtWaveAudio;
    MediaPlayer1->AutoOpen = true;
    MediaPlayer1->AutoRewind = false;
    // One set of three buttons is assigned to all three properties, so the buttons shown, enabled
    // and coloured agree.
    MediaPlayer1->VisibleButtons = MediaPlayer1->EnabledButtons = MediaPlayer1->ColoredButtons =
        Btn(btPlay) | Btn(btStop) | Btn(btRecord);
    CheckBox5 = MakeBox(this, this, "CheckBox5", 448, 40, 113, "Show Waveforms", true);
    // Hidden but left checked, so code that asks for its state finds the waveforms switched on.
    CheckBox5->SetVisible(false);
    ProgressBar1 = Make<TProgressBar>(this, this, "ProgressBar1", 296, 64, 441, 8);
    ProgressBar1->SetMin(0);
    // A starting range only: ProgressTo replaces the maximum with the edit's byte count, shifted
    // right until it fits an int.
    ProgressBar1->SetMax(100);
    // SetStatus writes here. The fixed width keeps centred messages of different lengths around
    // one middle.
    Label5 = MakeLabel(this, this, "Label5", 344, 72, 345, 13, "", taCenter, false);
}

void TForm1::CreateFileGroup() {
    GroupBox3 = Make<TGroupBox>(this, this, "GroupBox3", 8, 104, 281, 113, "Filename");
    Button1 = Make<TButton>(this, GroupBox3, "Button1", 91, 16, 97, 25, "Record Filename");
    Label3 = MakeLabel(this, GroupBox3, "Label3", 16, 43, 249, 12, "", taCenter, false);
    Button2 = Make<TButton>(this, GroupBox3, "Button2", 91, 61, 99, 25, "Playback Filename");
    // This caption is data as well as display: Undo reads it back as the name of the file to show
    // again, and an adopted unsaved edit puts its source here. It must hold the usable file name,
    // not a shortened or decorated one.
    Label4 = MakeLabel(this, GroupBox3, "Label4", 16, 88, 249, 12, "", taCenter, false);
}

void TForm1::CreateReverbGroup() {
    Button5 = Make<TButton>(this, this, "Button5", 304, 96, 75, 25, "Normalise");
    GroupBox4 = Make<TGroupBox>(this, this, "GroupBox4", 416, 96, 321, 145, "Reverberation");
    Label7 = MakeLabel(this, GroupBox4, "Label7", 14, 22, 91, 13, "Reverb Delay mS", taRightJustify,
                       false);
    // The end of 300 must match the limit Edit1Change passes to TextToSlider, and no preset's
    // delay may exceed it; Long Echo uses all of it. TrackBar2's 100 is tied to Edit2Change in the
    // same way.
    TrackBar1 = MakeSlider(this, GroupBox4, "TrackBar1", 16, 300, 100, 50);
    Edit1 = Make<TEdit>(this, GroupBox4, "Edit1", 280, 18, 25, 21);
    // Set by hand to match the slider's 50, because TrackBar1Change, which copies the position
    // here, is not bound yet.
    Edit1->SetText("50");
    Label6 = MakeLabel(this, GroupBox4, "Label6", 121, 44, 176, 13,
                       "0             100            200           300", taLeftJustify, false);
    Label8 = MakeLabel(this, GroupBox4, "Label8", 46, 62, 59, 13, "Depth %", taRightJustify, false);
    TrackBar2 = MakeSlider(this, GroupBox4, "TrackBar2", 56, 100, 10, 20);
    Edit2 = Make<TEdit>(this, GroupBox4, "Edit2", 280, 58, 25, 21);
    Edit2->SetText("20");
    Label9 = MakeLabel(this, GroupBox4, "Label9", 118, 84, 179, 13,
                       "0        20            50           80      100", taLeftJustify, false);
    Button6 = Make<TButton>(this, GroupBox4, "Button6", 6, 110, 75, 25, "Add Reverb");
    ComboBox1 = Make<TComboBox>(this, GroupBox4, "ComboBox1", 120, 112, 185, 21);
    // The user can pick from the list but not type, which suits ComboBox1Change: it uses the
    // item's index to find the row in ReverbPresets.
    ComboBox1->Style = csDropDownList;
}

// The lower row runs from 248 to 273 while Chart1 starts at 264, so the two overlap by 9 pixels.
void TForm1::CreateEditButtons() {
    Button7 = Make<TButton>(this, this, "Button7", 80, 224, 75, 25, "Zoom In");
    Button4 = Make<TButton>(this, this, "Button4", 80, 248, 75, 25, "Zoom Out");
    Button8 = Make<TButton>(this, this, "Button8", 176, 224, 57, 25, "Delete");
    Button9 = Make<TButton>(this, this, "Button9", 176, 248, 57, 25, "Clear");
    Button10 = Make<TButton>(this, this, "Button10", 240, 224, 57, 25, "Save");
    Button11 = Make<TButton>(this, this, "Button11", 240, 248, 57, 25, "Undo");
}

void TForm1::CreateCharts() {
    Chart1 = Make<TChart>(this, this, "Chart1", 24, 264, 721, 129);
    Series1 = NewComponent<TFastLineSeries>(this);
    Series1->Name = "Series1";
    SetupChart(Chart1, Series1, "Left Channel");
    Chart2 = Make<TChart>(this, this, "Chart2", 24, 400, 721, 129);
    Series2 = NewComponent<TFastLineSeries>(this);
    Series2->Name = "Series2";
    SetupChart(Chart2, Series2, "Right Channel");
    // With Automatic off, this axis is not fitted to the chart's own points; its range has to be
    // set by code.
    Chart2->BottomAxis.Automatic = false;
    for (TChart* chart : {Chart1, Chart2})
        chart->BottomAxis.LabelText = [this](double point, double step) {
            return AxisTime(point, step);
        };
    // The lower row of edit buttons reaches into Chart1's title margin: drawn above the chart.
    for (TButton* b : {Button4, Button9, Button11})
        b->BringToFront();
}

void TForm1::CreateDialogAndTimer() {
    OpenDialog1 = NewComponent<TOpenDialog>(this);
    OpenDialog1->Name = "OpenDialog1";
    OpenDialog1->Filter = "RIFF Wave file|*.wav";
    OpenDialog1->InitialDir = std::string("."); // moved in: GCC 12 misreads a copy of "." at -O2
    OpenDialog1->Options =
        Opt(ofReadOnly) | Opt(ofHideReadOnly) | Opt(ofPathMustExist) | Opt(ofEnableSizing);
    Timer1 = NewComponent<TTimer>(this);
    Timer1->Name = "Timer1";
    // Switched off first, so it cannot tick while the window is still being built. Once enabled it
    // fires about ten times a second.
    Timer1->SetEnabled(false);
    Timer1->SetInterval(100);
}

// The clip light and the take's time to stop after, under the meters; what is left on the disk
// and the last take's summary, under Normalise.
void TForm1::CreateTakeControls() {
    ClipLabel = MakeLabel(this, this, "ClipLabel", 448, 46, 20, 13, "Clip");
    ClipLight = Make<TCGauge>(this, this, "ClipLight", 472, 48, 16, 9);
    ClipLight->SetColor(clTeal);
    ClipLight->SetForeColor(clRed);
    ClipLight->ShowText = false;
    // A range of 0 to 1 turns the gauge into a lamp: empty at 0, wholly red at 1.
    ClipLight->SetMaxValue(1);
    StopAfterLabel = MakeLabel(this, this, "StopAfterLabel", 560, 46, 70, 13, "Stop after",
                               taRightJustify, false);
    StopAfterEdit = Make<TEdit>(this, this, "StopAfterEdit", 634, 42, 47, 21);
    StopAfterEdit->SetPlaceholder("m:ss");
    StopAfterEdit->SetHint("The next take stops by itself after m:ss");
    TakeInfo = MakeLabel(this, this, "TakeInfo", 300, 128, 110, 90, "", taLeftJustify, false);
    // Long text wraps within the fixed 110 pixels instead of running under the reverb group, which
    // starts at 416.
    TakeInfo->SetWordWrap(true);
}

// The input list, under the reverb group, above the charts.
void TForm1::CreateInputControls() {
    // The row fits a narrow gap: the reverb group ends at 241, the box spans 242 to 263, and
    // Chart1 starts at 264.
    InputLabel = MakeLabel(this, this, "InputLabel", 304, 246, 28, 13, "Input");
    InputBox = Make<TComboBox>(this, this, "InputBox", 336, 242, 257, 21);
    InputBox->Style = csDropDownList;
    InputBox->SetHint("The input the next take records from");
    InputLabel->SetFocusControl(InputBox);
    // The box is filled once with no list given, before the watch exists; after that the watch's
    // reports supply the lists. The callback holds this window, so the watch must not report once
    // the window is gone.
    ShowInputs(std::nullopt);
    InputsWatch = std::make_unique<SoundInputsWatch>(
        [this](const std::vector<SoundInput>& listed) { ShowInputs(listed); });
}

// Tab order of the window's direct children, then inside the reverb group.
void TForm1::SetTabOrder() {
    // Numbers follow the order of this list, so moving a name moves its tab stop. Controls inside
    // the first three group boxes are not numbered here.
    int order = 0;
    for (TControl* c : std::initializer_list<TControl*>{
             Button3, GroupBox1, GroupBox2, GroupBox3, Chart1, Chart2, CheckBox5, Button4, Button5,
             ProgressBar1, MediaPlayer1, Button7, Button8, Button9, GroupBox4, Button10, Button11,
             StopAfterEdit, InputBox})
        c->TabOrder = order++;
    // Counting restarts because tab order is kept separately within each parent. The depth slider
    // and its box come before the delay pair.
    order = 0;
    for (TControl* c :
         std::initializer_list<TControl*>{TrackBar2, Edit2, TrackBar1, Edit1, Button6, ComboBox1})
        c->TabOrder = order++;
}

// Needs all the controls to exist, since it goes through their pointers.
void TForm1::BindEvents() {
    OnShow = Bind(this, &TForm1::FormShow);
    OnClose = Bind(this, &TForm1::FormClose);
    OnDropFiles = [this](const std::vector<DroppedItem>& items) { FormDropFiles(items); };
    Button3->OnClick = Bind(this, &TForm1::Button3Click);
    CheckBox1->OnClick = Bind(this, &TForm1::CheckBox1Click);
    CheckBox2->OnClick = Bind(this, &TForm1::CheckBox2Click);
    CheckBox3->OnClick = Bind(this, &TForm1::CheckBox3Click);
    CheckBox4->OnClick = Bind(this, &TForm1::CheckBox4Click);
    CheckBox6->OnClick = Bind(this, &TForm1::CheckBox6Click);
    CheckBox7->OnClick = Bind(this, &TForm1::CheckBox7Click);
    CheckBox8->OnClick = Bind(this, &TForm1::CheckBox8Click);
    BitBtn2->OnClick = Bind(this, &TForm1::BitBtn2Click);
    BitBtn3->OnClick = Bind(this, &TForm1::BitBtn3Click);
    BitBtn5->OnClick = Bind(this, &TForm1::BitBtn5Click);
    MediaPlayer1->OnClick = Bind(this, &TForm1::MediaPlayer1Click);
    Button1->OnClick = Bind(this, &TForm1::Button1Click);
    Button2->OnClick = Bind(this, &TForm1::Button2Click);
    BindEditEvents();
    Chart1->OnZoom = Bind(this, &TForm1::Chart1Zoom);
    Chart1->OnMouseDown = Bind(this, &TForm1::Chart1MouseDown);
    Chart1->OnMouseMove = Bind(this, &TForm1::Chart1MouseMove);
    Chart1->OnMouseUp = Bind(this, &TForm1::Chart1MouseUp);
    Chart2->OnMouseDown = Bind(this, &TForm1::Chart2MouseDown);
    Chart2->OnMouseMove = Bind(this, &TForm1::Chart2MouseMove);
    Chart2->OnMouseUp = Bind(this, &TForm1::Chart2MouseUp);
    Timer1->OnTimer = Bind(this, &TForm1::Timer1Timer);
}

// The edit and reverb commands, their two sliders with their text boxes, and the zoom buttons.
void TForm1::BindEditEvents() {
    // Slider and box update each other. Typing 450 in Edit1 makes TextToSlider cut the text to 300
    // and move the slider to 300; moving the slider writes its position back into the box.
    TrackBar1->OnChange = Bind(this, &TForm1::TrackBar1Change);
    Edit1->OnChange = Bind(this, &TForm1::Edit1Change);
    TrackBar2->OnChange = Bind(this, &TForm1::TrackBar2Change);
    Edit2->OnChange = Bind(this, &TForm1::Edit2Change);
    ComboBox1->OnChange = Bind(this, &TForm1::ComboBox1Change);
    InputBox->OnDropDown = Bind(this, &TForm1::InputBoxDropDown);
    InputBox->OnChange = Bind(this, &TForm1::InputBoxChange);
    Button7->OnClick = Bind(this, &TForm1::Button7Click);
    Button4->OnClick = Bind(this, &TForm1::Button4Click);
    Button10->OnClick = Bind(this, &TForm1::Button10Click);
    Button11->OnClick = Bind(this, &TForm1::Button11Click);
    // A row in EditCommands gets its button bound here without further code. The handler later
    // finds its row again through EditCommandOf, which returns the first row with that button, so
    // a button should appear in one row only. Save and Undo run no edit pass and are bound by hand
    // above.
    for (const EditCommand& command : EditCommands)
        (this->*command.Button)->OnClick = Bind(this, command.Handler);
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    CreateControls();
    BindEvents();
    BindKeys();
    // The player and the edit commands wait for a file.
    MediaPlayer1->SetTimeFormat(tfBytes);
    MediaPlayer1->SetEnabled(false);
    EnableEditButtons(false);
    // Selects the first preset, whose 50 ms and 20 percent equal the values the sliders were
    // created with.
    FillReverbPresets();
    ShownFile::RemoveStalePartials();
}

// Defined here, where AudioIn.h is included, so the sound input watch is destroyed with its full
// type known.
TForm1::~TForm1() = default;

// The window fills the width of the screen's free area (the screen less its panels) from that
// area's top-left corner, unless that would take it past the area's bottom: then its height
// decides.
void TForm1::FormShow(TObject*) {
    SetBounds(Screen->AvailableLeft(), Screen->AvailableTop(), ClientWidth(), ClientHeight());
    // The outer size is measured, so the frame and title bar also have to fit the free area.
    int width = OuterWidth(), height = OuterHeight();
    int64_t areaWidth = Screen->AvailableWidth(), areaHeight = Screen->AvailableHeight();
    // Compares areaWidth / width with areaHeight / height by cross-multiplying, which avoids
    // fractions; the 64-bit areas keep the products from overflowing. The smaller ratio wins. For
    // a 760 by 560 window in a 1920 by 1040 area, 1075200 exceeds 790400, so the height decides:
    // the scale is 1040 / 560, and the width grows to about 1411.
    if (areaWidth * height <= areaHeight * width)
        ScaleBy(static_cast<int>(areaWidth), width);
    else
        ScaleBy(static_cast<int>(areaHeight), height);
}

// Exit has already made both calls when its Close leads here, so each must tolerate being called a
// second time.
void TForm1::FormClose(TObject*, TCloseAction&) {
    FinishRecording();
    Shown.EndEdit();
}

void TForm1::Button3Click(TObject*) {
    ZeroMeters();
    // The recording is finished while the recorder still exists; FreeRecorder has to come after
    // it.
    FinishRecording();
    Shown.EndEdit();
    Take.FreeRecorder();
    Close();
}

// Each pair behaves as two radio buttons: checking one unchecks its partner; unchecking one
// checks its partner, whose handler then stores the partner's value.
void TForm1::PairClick(TCheckBox* box, TCheckBox* partner, int value, int& field) {
    // Checking Mono unchecks Stereo, which runs Stereo's handler; that takes the other branch and
    // checks Mono again. The chain ends there because setting a box to the state it already has
    // raises no click.
    if (box->Checked()) {
        partner->SetChecked(false);
        field = value;
    } else {
        // Nothing is stored here directly. Unchecking Stereo checks Mono, and Mono's handler sets
        // Channels to 1.
        partner->SetChecked(true);
    }
}

void TForm1::RateClick(TCheckBox* box, TCheckBox* other1, TCheckBox* other2, int value) {
    // Unchecking the other two boxes below runs their handlers, which must stop here or they would
    // overwrite the new rate. Unlike a pair, an unchecked rate box selects no other, and
    // SampleRate keeps its last value.
    if (!box->Checked()) return;
    other1->SetChecked(false);
    other2->SetChecked(false);
    SampleRate = value;
}

// The number passed by each of these handlers must agree with its box's caption, since the field
// receives the number and the user sees the caption.
void TForm1::CheckBox1Click(TObject*) {
    PairClick(CheckBox1, CheckBox2, 1, Channels);
}
void TForm1::CheckBox2Click(TObject*) {
    PairClick(CheckBox2, CheckBox1, 2, Channels);
}
void TForm1::CheckBox3Click(TObject*) {
    PairClick(CheckBox3, CheckBox4, 8, BitsPerSample);
}
void TForm1::CheckBox4Click(TObject*) {
    PairClick(CheckBox4, CheckBox3, 16, BitsPerSample);
}
void TForm1::CheckBox6Click(TObject*) {
    RateClick(CheckBox6, CheckBox7, CheckBox8, 11025);
}
void TForm1::CheckBox7Click(TObject*) {
    RateClick(CheckBox7, CheckBox6, CheckBox8, 22050);
}
void TForm1::CheckBox8Click(TObject*) {
    RateClick(CheckBox8, CheckBox6, CheckBox7, 44100);
}
