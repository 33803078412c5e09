// Handlers run from the event loop: an exception one throws is reported, and never reaches the
// loop.
#pragma once

#include "Interface.h"

#include <exception>
#include <functional>

// Where an exception a handler threw is told: standard error, until the program's application
// installs its own (its box).
class HandlerFailures : public Interface {
  public:
    virtual void Report(const std::exception& e) = 0;
};
// Installs report; nullptr returns to standard error.
void UseHandlerFailures(HandlerFailures* report);

// Runs a handler; an exception it throws goes to the installed report.
void Dispatch(const std::function<void()>& handler);
