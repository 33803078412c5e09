// Forms, the application object and the screen.
#pragma once

#include "StdCtrls.h"

#include <functional>

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = TEvent<TObject*, TCloseAction&>;
enum TPosition { poDesigned, poDesktopCenter };

class TForm : public TWinControl {
  public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    int ClientWidth() const override { return clientWidth_; }
    int ClientHeight() const override { return clientHeight_; }
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    // The outer size, frame included (once the window system has told it).
    int OuterWidth() const;
    int OuterHeight() const;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ChangeScale(int M, int D) override;
    // The scale the form was fitted with: the product of its ChangeScale ratios.
    double Scale() const { return scale_; }
    // The placement and scrolling the form was designed with, kept as it states them. They are
    // not applied: a form is placed by its own OnShow (the main window goes to the corner of the
    // work area, as a centred one would hide behind a panel or outgrow a small screen), and a
    // form never scrolls.
    TPosition Position = poDesigned;
    bool AutoScroll = false;

    void Show();
    void Close();
    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    // Runs the close request as the window's close command does; true when it closed.
    bool HandleCloseRequest();
    // A key ("Ctrl+R", "Esc", "Media Play") that runs action while this window is active and
    // takes input; a focused text box keeps the keys it edits with.
    void AddShortCut(const std::string& keys, std::function<void()> action);
    // Files dropped onto the window, as a file manager drags them: their local paths, or the
    // address of each that is no local file. Told once the drop is over, never while input is
    // blocked; unset, the window takes no drops.
    struct DroppedItem {
        std::string Name; // a local path, or the dropped address as the source named it
        bool Local = true;
    };
    std::function<void(const std::vector<DroppedItem>& items)> OnDropFiles;
    // While set, user input and close requests are refused; paints and messages still run.
    void SetInputBlocked(bool blocked);
    bool InputBlocked() const { return inputBlocked_; }
    std::string ClassName() const override { return "TForm"; }

  protected:
    void ApplyCaption() override;
    void ApplyColor() override;

  private:
    int clientWidth_ = 0, clientHeight_ = 0;
    double scale_ = 1.0;
    bool inputBlocked_ = false;
};

constexpr unsigned MB_OK = 0x0, MB_YESNO = 0x4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

class TApplication : public TComponent {
  public:
    TApplication();
    ~TApplication() override;
    void Initialize();
    std::string Title;
    template <class T> void CreateForm(T*& reference) {
        reference = new T(this); // NOLINT(cppcoreguidelines-owning-memory): the application owns it
        if (!mainForm_) mainForm_ = reference;
    }
    TForm* MainForm() const { return mainForm_; }
    // Told by the main form as its destruction begins.
    void ForgetMainForm() { mainForm_ = nullptr; }
    // Shows the main form (unless shown already) and runs the message loop until it closes.
    void Run();
    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
    void ProcessMessages();
    // Waits for the next message and handles it (and any that came with it).
    void HandleMessage();
    // The top-level error report: shows the exception's message.
    void ShowException(const std::exception& e);
    void Terminate();
    // Names the program to the desktop: its desktop entry and icon (from the icon theme, or
    // the icons installed beside the program under share/icons).
    void SetDesktopIdentity(const std::string& desktopId);
    // What must be finished if the program ends at once without its windows closing (the
    // display went away and the toolkit ends the program); an empty one clears it.
    static void FinishAtAbruptEnd(std::function<void()> finish);
    std::string ClassName() const override { return "TApplication"; }

  private:
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

class TScreen {
  public:
    int Width() const;
    // The area left to windows: the screen less the panels and docks of the desktop.
    int AvailableLeft() const;
    int AvailableTop() const;
    int AvailableWidth() const;
    int AvailableHeight() const;
};
extern TScreen* Screen;

// Starts the platform for a program: the Qt application object with the given arguments.
void InitPlatform(int& argc, char** argv);
// Ends the platform: the Qt application object goes, after every form.
void ShutdownPlatform();
// Whether a display is at hand (or the headless platform was chosen).
bool DisplayAvailable();
