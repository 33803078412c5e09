// The window's edit commands in one table: each one's name, the button that runs it with its
// handler, what it works on, and the pass that streams the file into the working copy. The handlers
// run the shared sequence (TForm1::RunEdit) with the row of their button; the window binds the
// buttons, the tests, the fuzz target, the drivers and the bench iterate the same rows, and the
// scripts read them from `torture_drive --list`. A new command is a row, a pass, a button and its
// handler.
#pragma once

#include "Main.h"

#include <cstdio>
#include <string>

struct EditCommand {
    const char* Name;                  // as on its button
    const char* Key;                   // for command lines: "normalise", "reverb", ...
    TButton* TForm1::*Button;          // the button that runs it
    void (TForm1::*Handler)(TObject*); // the button's handler, the window's only entry
    bool NeedsSelection;               // works on the band's bytes (else the whole file)
    bool SilencesZoom;                 // a zoom into its result plays nothing
    bool MeasuresFirst;                // reads the file once before writing the copy
    // Streams the file into the working copy; false when it could not.
    bool (TForm1::*Pass)(const ChartGeometry&, const ProgressFn&);
    // Runs the command as a click on its button does.
    void Run(TForm1& form) const { (form.*Handler)(form.*Button); }
};

inline const EditCommand EditCommands[] = {
    {"Normalise", "normalise", &TForm1::Button5, &TForm1::Button5Click, false, false, true,
     &TForm1::NormalisePass},
    {"Add Reverb", "reverb", &TForm1::Button6, &TForm1::Button6Click, false, false, true,
     &TForm1::ReverbPass},
    {"Delete", "delete", &TForm1::Button8, &TForm1::Button8Click, true, false, false,
     &TForm1::DeletePass},
    {"Clear", "clear", &TForm1::Button9, &TForm1::Button9Click, true, true, false,
     &TForm1::ClearPass},
};

// The row of a command by its key; nullptr for none.
const EditCommand* FindEditCommand(const std::string& key);
// The row of the command a button of the form runs; throws std::logic_error for another button.
const EditCommand& EditCommandOf(const TForm1& form, const TButton* button);
// One line a command, for the scripts: its key, "band" or "whole", and the middle of its button
// in the window's client coordinates at design size.
void PrintEditCommands(const TForm1& form, std::FILE* out);
