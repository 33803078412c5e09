// The media player's buttons and the cursor that moves across both charts while a range plays.
#include "AudioIn.h"
#include "Main.h"

#include <cmath>

int64_t TForm1::BytesPerPoint() const {
    return Shown.PointStep() * Shown.Format().FrameBytes();
}

// Stop comes on before Play and Record go off, so that their focus moves to it.
void TForm1::EnableStopOnly() {
    MediaPlayer1->SetEnabledButtons(Btn(btStop));
    MediaPlayer1->SetAutoEnable(false);
}

void TForm1::EnablePlayAndRecord() {
    MediaPlayer1->SetAutoEnable(false);
    MediaPlayer1->SetEnabledButtons(Btn(btPlay) | Btn(btRecord));
    MediaPlayer1->SetAutoEnable(true);
}

void TForm1::PlayVisibleRange(bool fromPlayButton) {
    if (fromPlayButton) PlaybackUsed = true;
    ClearTakeLength();
    ChartGeometry g = Chart1Geometry();
    int64_t bytesPerPoint = BytesPerPoint();
    int64_t rangeBytes = (g.LastPoint - g.FirstPoint) * bytesPerPoint;
    int64_t frameBytes = Shown.Format().FrameBytes();
    int64_t interval =
        rangeBytes > frameBytes * ChartPointBudget ? rangeBytes / ChartPointBudget : 1;
    Timer1->SetInterval(static_cast<int>(std::min<int64_t>(interval, 1 << 30)));
    try {
        StartPlayer(g.FirstPoint * bytesPerPoint, g.LastPoint * bytesPerPoint);
    } catch (const EMCIDeviceError& e) {
        // The player goes idle before the box: Play and Record work again, Stop has nothing.
        EndPlayback();
        Application->MessageBox(e.Message, "PLAYBACK FILE", MB_OK | MB_ICONWARNING);
    }
}

void TForm1::StartPlayer(int64_t from, int64_t to) {
    // A zoom after an earlier playback names the file again, as Play does.
    MediaPlayer1->FileName = PlaybackFileName;
    MediaPlayer1->Open();
    MediaPlayer1->SetTimeFormat(tfBytes);
    MediaPlayer1->SetFrom(from);
    MediaPlayer1->SetTo(to);
    Cursor.From = MediaPlayer1->From();
    Cursor.To = MediaPlayer1->To();
    EnableStopOnly();
    MediaPlayer1->Play();
    Timer1->SetEnabled(true);
}

// The cursor line on one chart, in not-xor: drawn twice, it is gone.
void TForm1::DrawCursorLine(TChart* chart, int x) {
    TRect plot = chart->ChartRect();
    TCanvas* c = chart->Canvas();
    c->Pen.SetMode(pmNotXor);
    c->MoveTo(x, plot.Top);
    c->LineTo(x, plot.Bottom);
}

// Draws the cursor on both charts and notes which drawing of each it stands on.
void TForm1::DrawCursor(int x) {
    int i = 0;
    for (TChart* chart : {Chart1, Chart2}) {
        DrawCursorLine(chart, x);
        Cursor.DrawnAt[i++] = chart->DrawCount();
    }
}

// Removes the line of the last tick from each chart that still shows it: a chart redrawn since
// then has lost it already, and a second line there would stay behind.
void TForm1::EraseCursor() {
    if (!Cursor.LineDrawn()) return;
    int i = 0;
    for (TChart* chart : {Chart1, Chart2}) {
        chart->DrawIfStale();
        if (chart->DrawCount() == Cursor.DrawnAt[i++]) DrawCursorLine(chart, Cursor.CursorPrevX.X);
    }
    Cursor.CursorPrevX.X = 0;
}

// Whether a redraw of either chart has wiped the line of the last tick.
bool TForm1::CursorWiped() const {
    return Chart1->DrawCount() != Cursor.DrawnAt[0] || Chart2->DrawCount() != Cursor.DrawnAt[1];
}

void TForm1::EndPlayback() {
    Timer1->SetEnabled(false);
    EraseCursor();
    Cursor.CursorPrevX.X = 0;
    MediaPlayer1->Stop();
    EnablePlayAndRecord();
    MediaPlayer1->FileName = "";
    MediaPlayer1->Open();
}

void TForm1::Timer1Timer(TObject*) {
    // The playback ends once its last byte has been heard (the player stops playing then).
    if (Cursor.To == Cursor.From || !MediaPlayer1->Playing()) return EndPlayback();
    int64_t pos = std::min(MediaPlayer1->GetPosition(), Cursor.To);
    TRect plot = Chart1->ChartRect();
    float fraction = static_cast<float>(double(pos - Cursor.From) * (plot.Right - plot.Left) /
                                        double(Cursor.To - Cursor.From));
    int x = plot.Left + static_cast<int>(std::trunc(fraction));
    if (x == Cursor.CursorPrevX.X && !CursorWiped()) return; // the line already stands there
    EraseCursor();
    DrawCursor(x);
    Cursor.CursorPrevX.X = x;
}

void TForm1::MediaPlayer1Click(TObject*, TMPBtnType Button, bool&) {
    if (Button == btPlay) {
        if (!PlaybackFileName.empty()) PlayVisibleRange(true);
    } else if (Button == btRecord) {
        if (Take.FileName().empty() || PlaybackUsed) return RefuseRecord();
        PlaybackFileName = Take.FileName();
        Label4->SetCaption(PlaybackFileName);
        EnableStopOnly();
        BitBtn5Click(MediaPlayer1);
    } else if (Button == btStop) {
        Take.Drain();
        Take.FreeRecorder();
        EndPlayback();
        BitBtn2Click(MediaPlayer1);
    }
}

// Record that would start no capture (no record file, or Play used since it was chosen) leaves
// the player idle and the charts as they are, and says what to do.
void TForm1::RefuseRecord() {
    EnablePlayAndRecord();
    // After a Play the record file's name is still on the screen: it must be chosen again.
    const char* text =
        Take.FileName().empty() ? "Choose a record file first" : "Choose the record file again";
    Application->MessageBox(text, "RECORD FILE", MB_OK | MB_ICONWARNING);
}
