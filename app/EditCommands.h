// The window's edit commands in one table: each one's name, the button that runs it, whether it
// works on the selected band, and the pass it runs on the file read whole. The handlers run the
// shared sequence (TForm1::RunEdit) with their row; tests, the fuzz target, the torture driver
// and the bench iterate the same rows. A new command is a row, a pass and a handler.
#pragma once

#include "Main.h"

#include <array>
#include <string>

struct EditCommand {
    const char* Name;                           // as on its button
    const char* Key;                            // for command lines: "normalise", "reverb", ...
    TButton* TForm1::*Button;                   // the button that runs it
    bool NeedsSelection;                        // Delete and Clear: the band's bytes
    void (TForm1::*Handler)(TObject*);          // the button's handler, the window's only entry
    void (TForm1::*Pass)(const ChartGeometry&); // the change to the file read whole
    // Runs the command as a click on its button does.
    void Run(TForm1& form) const { (form.*Handler)(form.*Button); }
};

extern const std::array<EditCommand, 4> EditCommands;
// The row of a command by its key; nullptr for none.
const EditCommand* FindEditCommand(const std::string& key);
