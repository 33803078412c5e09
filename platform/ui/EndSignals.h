// Inside the platform only: SIGTERM, SIGHUP and SIGINT end the program through its window, but
// for those it was started with ignored; once the window has closed, another one ends the
// program at once.
#pragma once

#include <functional>

// From the next turn of the event loop on, one of the signals calls closeWindow on the loop's
// thread, again every 100 ms until it answers true.
void CloseOnEndSignals(const std::function<bool()>& closeWindow);
// The window has closed: from now on one of the signals ends the program at once.
void EndSignalsEndAtOnce();
// What must be finished if the program ends without its window closing first (the toolkit ends
// it at once when the display goes away): run at the process's exit, unless cleared by an
// empty one first.
void FinishAtAbruptExit(std::function<void()> finish);
