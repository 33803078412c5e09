// The one place where tests, the fuzz target, the torture driver and the bench write the main
// window's fields instead of going through its handlers, and why.
#pragma once

#include "Main.h"

// A band on Chart1 from left to right, in pixels from the plot's left edge, as a drag leaves it
// in SelectionRect. The drag itself goes through the mouse handlers and the screen's cursor
// (tested in the display tests); the edit tests, the fuzz target, the driver the torture script
// kills and the bench need the same band without a pointer on a display.
inline void SelectPlotPixels(TForm1& form, int left, int right) {
    TRect plot = form.Chart1->ChartRect();
    form.Selection.SelectionRect = {plot.Left + left, plot.Top, plot.Left + right, plot.Bottom};
}

// The file the window plays and names, without showing it: a Play or an edit of a file that is not
// (or no longer) the shown one (the status and fuzz tests), and the bench's shows of one file
// again and again.
inline void PointAtPlaybackFile(TForm1& form, const std::string& name) {
    form.PlaybackFileName = name;
}

// A record file named as the dialog leaves it: the bench's recordings run without a dialog.
inline void NameRecordFile(TForm1& form, const std::string& name) {
    form.Take.ChooseFile(name);
}

// Whether a zoom plays the visible range: the selection and picture tests zoom without a player
// (silent), or watch the cursor that a zoom's playback draws.
inline void SetZoomsSilent(TForm1& form, bool silent) {
    form.Selection.ZoomSilent = silent;
}

// The window as a zoom into r leaves it, on Chart1: the edit tests' "Apply to whole file?".
inline void ZoomChart1To(TForm1& form, const TRect& r) {
    form.Selection.Zoomed = true;
    form.Chart1->ZoomRect(r);
}

// Play not used since the record file was chosen, so that Record starts a take over a file
// shown after a playback.
inline void ForgetPlayUse(TForm1& form) {
    form.PlaybackUsed = false;
}

// A band drag under way from anchor, as a mouse press on Chart1 leaves it: the bench times the
// moves that follow.
inline void BeginBand(TForm1& form, TPoint anchor) {
    form.Selection.DragAnchor = anchor;
    form.Selection.Dragging = true;
    form.Selection.BandRect = form.Selection.SelectionRect;
}
