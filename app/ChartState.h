// What the charts hold between the mouse's and the player's events: the selection and zoom, and
// the playback cursor. Plain values the window keeps; no widget.
#pragma once

#include "Graphics.h"

#include <cstdint>

// The selection and zoom, as the mouse and the zoom commands leave them.
struct ChartSelection {
    bool Dragging = false;   // a selection band follows the mouse
    bool Zoomed = false;     // the charts show a zoomed range
    bool ZoomSilent = false; // a zoom plays nothing (after Clear)
    TPoint DragAnchor;       // where the drag began
    TRect BandRect;          // the band drawn now
    TRect SelectionRect;     // the selection in pixels

    // A drag begins at p on a plot: the band is empty there, the selection spans the plot's
    // height.
    void Begin(TPoint p, const TRect& plot) {
        DragAnchor = p;
        SelectionRect.Top = plot.Top;
        SelectionRect.Bottom = plot.Bottom;
        BandRect = {p.X, plot.Top, p.X, plot.Bottom};
        Dragging = true;
    }
    // The selection from where the drag began to x, across the plot's height.
    TRect To(int x, const TRect& plot) const { return {DragAnchor.X, plot.Top, x, plot.Bottom}; }
    // Whether the selection is wider than a click (10 pixels).
    bool WiderThanAClick() const { return SelectionRect.Right - SelectionRect.Left > 10; }
};

// The cursor that moves across both charts while a range plays.
struct PlaybackCursor {
    int64_t From = 0, To = 0; // the bytes the player plays
    TPoint CursorPrevX;       // X: where the line stands now; 0 while none is drawn
    int DrawnAt[2] = {0, 0};  // the drawing of each chart the line was drawn on

    bool LineDrawn() const { return CursorPrevX.X != 0; }
};
