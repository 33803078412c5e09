// The input list under the reverb group: the inputs the desktop names, the one chosen for the next
// take.
#include "Main.h"

void TForm1::ShowInputs(const std::optional<std::vector<SoundInput>>& listed) {
    ChosenInput::Items items = Input.List(listed);
    InputBox->Items.Clear();
    for (const std::string& text : items.Texts)
        InputBox->Items.Add(text);
    InputBox->SetItemIndex(items.Chosen);
}

void TForm1::InputBoxDropDown(TObject*) {
    ShowInputs(waveInListInputs());
}

void TForm1::InputBoxChange(TObject*) {
    // "No inputs found" chooses nothing: the list shows the choice as it was.
    if (!Input.Choose(InputBox->GetItemIndex())) ShowInputs(waveInListInputs());
}

bool TForm1::ChosenInputThere() {
    if (Input.IsDefault()) return true;
    std::vector<SoundInput> listed = waveInListInputs();
    ShowInputs(listed);
    return Input.AmongListed(listed);
}
