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
    form.SelectionRect = {plot.Left + left, plot.Top, plot.Left + right, plot.Bottom};
}
