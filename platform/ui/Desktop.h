// What the program meets of the desktop: the screen it is shown on, and the boxes and file
// dialogs that ask the user. The desktop's own are used unless a program installs another.
#pragma once

#include "Graphics.h"
#include "Interface.h"

#include <string>

class TOpenDialog;

struct MessageBoxCall {
    std::string Text, Caption;
    unsigned Flags = 0;
};

class Desktop : public Interface {
  public:
    // The primary screen's width, and its area left to windows (less panels and docks).
    virtual int ScreenWidth() const;
    virtual TRect AvailableArea() const;
    // Shows a message box over the main window; the answer (IDOK, IDYES, IDNO).
    virtual int MessageBox(const MessageBoxCall& call);
    // Runs the dialog's file chooser; false when the user cancels, else its FileName is set.
    virtual bool ChooseFile(TOpenDialog& dialog);
};

// The desktop in use. Installing nullptr returns to the real one; an installed object must
// outlive its use.
Desktop& CurrentDesktop();
void UseDesktop(Desktop* desktop);
