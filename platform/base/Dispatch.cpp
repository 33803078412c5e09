// Handlers' exceptions, reported where the program said.
#include "Dispatch.h"

#include "Installed.h"
#include "System.h"

#include <cstdio>

namespace {
class StandardErrorReport final : public HandlerFailures {
  public:
    void Report(const std::exception& e) override {
        std::fprintf(stderr, "Sonmara: %s\n", e.what());
    }
};

StandardErrorReport standardErrorReport;
Installed<HandlerFailures> report(&standardErrorReport);
} // namespace

void UseHandlerFailures(HandlerFailures* failures) {
    report.Use(failures);
}

void Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // Looked up only after the throw, so a report the handler itself installed already
        // receives this exception.
        report.Get().Report(e);
    } catch (...) {
        // A thrown value outside std::exception has no what() to read, so an Exception with a
        // fixed text is reported.
        report.Get().Report(Exception("Unknown error"));
    }
}
