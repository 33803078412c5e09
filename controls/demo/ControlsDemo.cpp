// A form showing the package's controls: the gauge in its five border styles and the track bar
// with and without its selection range.
#include "Forms.h"
#include "Xgauge.h"
#include "Xtrackbar.h"

int main(int argc, char** argv) {
    InitPlatform(argc, argv);
    {
        // The inner block ends the application's lifetime before ShutdownPlatform runs.
        TApplication application;
        application.Title = "Controls";
        TForm* form = nullptr;
        application.CreateForm(form);
        form->SetCaption("Controls");
        form->SetBounds(0, 0, 420, 300);
        // Indexed by the same i that is cast to TGaugeBorders below, so the names must keep the
        // enum's order.
        const char* names[] = {"gbNone", "gbSingle", "gbSunken", "gbDeepSunken", "gbRaised"};
        // Rows lie 30 pixels apart and progress climbs by 20: the last row, i = 4, puts its gauge
        // at y = 130 with progress 90.
        for (int i = 0; i < 5; ++i) {
            auto* label = NewComponent<TLabel>(form);
            label->SetParent(form);
            label->SetBounds(12, 14 + i * 30, 100, 16);
            label->SetCaption(names[i]);
            auto* gauge = NewComponent<TxGauge>(form);
            gauge->SetParent(form);
            gauge->SetBounds(120, 10 + i * 30, 200, 22);
            gauge->SetBorderStyle(TGaugeBorders(i));
            gauge->SetProgress(10 + i * 20);
        }
        for (int i = 0; i < 2; ++i) {
            auto* label = NewComponent<TLabel>(form);
            label->SetParent(form);
            label->SetBounds(12, 170 + i * 50, 100, 32);
            label->SetCaption(i ? "EnableSelRange" : "no selection");
            auto* bar = NewComponent<TxTrackBar>(form);
            bar->SetParent(form);
            bar->SetBounds(120, 164 + i * 50, 280, 32);
            bar->SetMax(100);
            bar->Frequency = 10;
            bar->SetPosition(50);
            bar->SetSelStart(30);
            bar->SetSelEnd(70);
            // Row 0 passes false, which the constructor has already set, so the setter returns at
            // once; row 1 turns the range on with the selection 30 to 70 already given.
            bar->SetEnableSelRange(i == 1);
        }
        application.Run();
    }
    ShutdownPlatform();
    return 0;
}
