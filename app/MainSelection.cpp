// Choosing a region with the mouse on either chart, and zooming both charts.
#include "Main.h"

#include <algorithm>
#include <cmath>

// Cuts the axis ends to whole points, dropping the fraction: an axis from 10.7 to 50.9 gives
// points 10 to 50. PlayVisibleRange multiplies these by the bytes per point, so a playback starts
// and ends on a whole frame.
ChartGeometry TForm1::Chart1Geometry() const {
    TRect plot = Chart1->ChartRect();
    return {static_cast<int64_t>(std::trunc(Chart1->BottomAxis.Minimum())),
            static_cast<int64_t>(std::trunc(Chart1->BottomAxis.Maximum())), plot.Left, plot.Right};
}

// With a point step of 10 and 4-byte frames a point is 40 bytes, so a selection from point 5 to
// point 8 starts at byte 200 and is 120 bytes long. The start is held at 0 or above, the end at
// the data's size, and the length never falls below zero.
ByteRange TForm1::SelectionBytes(const ChartGeometry& g) const {
    return SelectionByteRange(g, Selection.SelectionRect.Left, Selection.SelectionRect.Right,
                              Shown.PointStep(), Shown.Format().FrameBytes(), Shown.DataBytes());
}

// In not-xor a second drawing of the same rectangle removes the first; the clear brush leaves the
// inside untouched.
void TForm1::DrawBand(TChart* chart, const TRect& r) {
    TCanvas* c = chart->Canvas();
    c->Pen.SetMode(pmNotXor);
    c->Brush.SetStyle(bsClear);
    c->Rectangle(r);
}

void TForm1::DragStart(TChart* chart) {
    TPoint p = chart->GetCursorPos();
    TRect plot = chart->ChartRect();
    Selection.Begin(p, plot);
}

void TForm1::DragMove(TChart* chart) {
    if (!Selection.Dragging) return;
    TPoint p = chart->GetCursorPos();
    TRect plot = chart->ChartRect();
    Selection.SelectionRect = Selection.To(p.X, plot);
    for (TChart* c : {Chart1, Chart2}) {
        // BandRect still holds the band of the previous move, so this drawing erases it and the
        // next one shows the new band. BandRect must take the new rectangle only after both charts
        // are done.
        DrawBand(c, Selection.BandRect);
        DrawBand(c, Selection.SelectionRect);
    }
    Selection.BandRect = Selection.SelectionRect;
}

void TForm1::DragEnd(TChart* chart) {
    TPoint p = chart->GetCursorPos();
    TRect plot = chart->ChartRect();
    Selection.SelectionRect = Selection.To(p.X, plot);
}

void TForm1::Chart1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    DragStart(Chart1);
}
void TForm1::Chart2MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    DragStart(Chart2);
}
void TForm1::Chart1MouseMove(TObject*, TShiftState, int, int) {
    DragMove(Chart1);
}
void TForm1::Chart2MouseMove(TObject*, TShiftState, int, int) {
    DragMove(Chart2);
}

void TForm1::Chart1MouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    DragEnd(Chart1);
    // A drag on this chart only offers the selection to the buttons; Button7Click zooms to it,
    // while a drag on Chart2 zooms on release.
    Selection.Dragging = false;
    EnableSelectionButtons(true);
}

void TForm1::Chart2MouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    DragEnd(Chart2);
    ZoomBothToSelection();
    Selection.Dragging = false;
}

void TForm1::Button7Click(TObject*) {
    // Cleared before the zoom, because Chart1Zoom returns without playing while it is set.
    Selection.ZoomSilent = false;
    ZoomBothToSelection();
    Chart1->Repaint();
    Chart2->Repaint();
    EnableSelectionButtons(false);
}

void TForm1::Button4Click(TObject*) {
    UndoZoomBoth();
}

// Both charts zoom to the selection's pixels; a selection of 10 pixels or less is a click.
void TForm1::ZoomBothToSelection() {
    if (!Selection.WiderThanAClick()) return;
    // A drag that runs past the plot zooms to its edge: never beyond the file's ends.
    TRect plot = Chart1->ChartRect(), zoom = Selection.SelectionRect;
    zoom.Left = std::max(zoom.Left, plot.Left);
    zoom.Right = std::min(zoom.Right, plot.Right);
    // A selection wholly outside the plot turns inside out when clipped: 610 to 640 against a
    // right edge of 600 leaves a width of -10.
    if (zoom.Right - zoom.Left <= 0) return;
    Chart1->ZoomRect(zoom);
    Chart2->ZoomRect(zoom);
}

void TForm1::UndoZoomBoth() {
    Chart1->UndoZoom();
    Chart2->UndoZoom();
    Selection.Zoomed = false;
}

void TForm1::Chart1Zoom(TObject*) {
    // While a take runs, the player is its Stop: a zoom plays nothing.
    if (Selection.ZoomSilent || Take.Running()) return;
    Selection.Zoomed = true;
    // Passing false leaves PlaybackUsed as it was, so hearing a zoomed range does not make Record
    // refuse, as a press of Play does.
    if (!PlaybackFileName.empty()) PlayVisibleRange(false);
}
