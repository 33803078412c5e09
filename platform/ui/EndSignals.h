// Inside the platform only: SIGTERM, SIGHUP and SIGINT end the program through its window.
#pragma once

#include <functional>

// From the next turn of the event loop on, one of the signals calls closeWindow on the loop's
// thread, again every 100 ms until it answers true.
void CloseOnEndSignals(const std::function<bool()>& closeWindow);
