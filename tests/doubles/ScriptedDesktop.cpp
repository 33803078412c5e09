// The desktop of the tests: boxes and file dialogs answered from scripts, and a screen of a
// chosen size; what no script covers is the real desktop's.
#include "StdCtrls.h"
#include "TestDoubles.h"

namespace {
// Each override answers from its script or chosen size when one is set and otherwise calls the
// Desktop base, so a test replaces only the parts it sets. The setters below all write to one
// shared instance, whose settings last until they are set again.
class ScriptedDesktop final : public Desktop {
  public:
    MessageBoxResponder Responder;
    FileChooserFn Chooser;
    int Width = 0; // 0: the real screen
    TRect Available;

    int ScreenWidth() const override { return Width > 0 ? Width : Desktop::ScreenWidth(); }
    TRect AvailableArea() const override {
        return Width > 0 ? Available : Desktop::AvailableArea();
    }
    int MessageBox(const MessageBoxCall& call) override {
        return Responder ? Responder(call) : Desktop::MessageBox(call);
    }
    bool ChooseFile(TOpenDialog& dialog) override {
        if (!Chooser) return Desktop::ChooseFile(dialog);
        // An empty result is a cancel: FileName keeps its old value and the caller gets false.
        std::optional<std::string> chosen = Chooser(dialog.Title);
        if (chosen) dialog.FileName = *chosen;
        return chosen.has_value();
    }
};

ScriptedDesktop& Scripted() {
    static ScriptedDesktop desktop;
    // Repeated on every call, so any setter puts this desktop back in use; being static, it
    // outlives the call that installs it.
    UseDesktop(&desktop);
    return desktop;
}
} // namespace

void SetMessageBoxResponder(MessageBoxResponder responder) {
    Scripted().Responder = std::move(responder);
}

void SetFileChooser(FileChooserFn chooser) {
    Scripted().Chooser = std::move(chooser);
}

void SetScreenWidth(int width) {
    // Integer arithmetic: 1366 gives 4098 / 4 = 1024.
    SetScreenSize(width, width * 3 / 4);
}

void SetScreenSize(int width, int availableHeight) {
    SetScreenArea(width, 0, 0, width, availableHeight);
}

void SetScreenArea(int width, int availableLeft, int availableTop, int availableWidth,
                   int availableHeight) {
    ScriptedDesktop& d = Scripted();
    d.Width = width;
    // Sizes become edges: left 50 and width 900 give right 950.
    d.Available = Rect(availableLeft, availableTop, availableLeft + availableWidth,
                       availableTop + availableHeight);
}
