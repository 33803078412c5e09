// Keys for the transport and the commands: each does what its button does, and nothing while
// that button is off. Each button's hint shows its keys, and a screen reader hears them.
#include "Main.h"

#include <vector>

namespace {
struct ButtonKey {
    TButton* TForm1::*Button;
    const char* Keys;  // as the platform reads them
    const char* Shown; // as the hint shows them
};
const ButtonKey kButtonKeys[] = {
    {&TForm1::Button2, "Ctrl+O", "Ctrl+O"},  {&TForm1::Button1, "Ctrl+Shift+O", "Ctrl+Shift+O"},
    {&TForm1::Button10, "Ctrl+S", "Ctrl+S"}, {&TForm1::Button11, "Ctrl+Z", "Ctrl+Z"},
    {&TForm1::Button8, "Del", "Delete"},     {&TForm1::Button3, "Ctrl+Q", "Ctrl+Q"},
};

struct PlayerKey {
    TMPBtnType Button;
    const char* Name;
    std::vector<const char*> Keys; // the last: the desktop's media key
    const char* Shown;
};
const PlayerKey kPlayerKeys[] = {
    {btPlay, "Play", {"Ctrl+Space", "Ctrl+P", "Media Play"}, "Ctrl+Space or Ctrl+P"},
    {btStop, "Stop", {"Esc", "Media Stop"}, "Esc"},
    {btRecord, "Record", {"Ctrl+R", "Media Record"}, "Ctrl+R"},
};
} // namespace

void TForm1::BindKeys() {
    for (const ButtonKey& key : kButtonKeys) {
        TButton* button = this->*key.Button;
        AddShortCut(key.Keys, [button] { button->Click(); });
        button->SetHint(button->Caption() + " (" + key.Shown + ")");
        button->SetAccessibleDescription(std::string("Key: ") + key.Shown);
    }
    for (const PlayerKey& key : kPlayerKeys) {
        for (const char* keys : key.Keys)
            AddShortCut(keys, [this, button = key.Button] { PressPlayerKey(button); });
        MediaPlayer1->SetButtonHint(key.Button, std::string(key.Name) + " (" + key.Shown + ")",
                                    std::string("Key: ") + key.Shown);
    }
}

// A player's key presses its button while the button can be pressed; Record's key only once a
// record file is chosen (the button itself then says what is missing).
void TForm1::PressPlayerKey(TMPBtnType button) {
    if (!MediaPlayer1->Enabled() || !(MediaPlayer1->ActiveButtons() & Btn(button))) return;
    if (button == btRecord && Take.FileName().empty()) return;
    MediaPlayer1->Press(button);
}
