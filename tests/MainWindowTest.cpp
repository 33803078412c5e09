// The main window as it opens, its screen fitting, Exit, and the sample attribute boxes.
#include "WindowFixture.h"

using Window = WindowTest;

TEST_F(Window, OpensWithDefaultsAndEditCommandsDisabled) {
    EXPECT_EQ(form->Caption(), "Sonmara/Player");
    EXPECT_FALSE(form->MediaPlayer1->Enabled());
    for (TButton* b : {form->Button7, form->Button8, form->Button9, form->Button10, form->Button11})
        EXPECT_FALSE(b->Enabled()) << b->Caption();
    // The checked boxes and the three fields below have to agree: CheckBox2 goes with 2 channels,
    // CheckBox4 with 16 bits, CheckBox8 with 44100.
    EXPECT_TRUE(form->CheckBox2->Checked());
    EXPECT_TRUE(form->CheckBox4->Checked());
    EXPECT_TRUE(form->CheckBox8->Checked());
    for (TCheckBox* b : {form->CheckBox1, form->CheckBox3, form->CheckBox6, form->CheckBox7})
        EXPECT_FALSE(b->Checked());
    EXPECT_EQ(form->Channels, 2);
    EXPECT_EQ(form->BitsPerSample, 16);
    EXPECT_EQ(form->SampleRate, 44100);
    EXPECT_EQ(form->MediaPlayer1->TimeFormat(), tfBytes);
    EXPECT_FALSE(form->BitBtn2->Visible());
    EXPECT_FALSE(form->CheckBox5->Visible());
    EXPECT_TRUE(form->CheckBox5->Checked());
}

TEST_F(Window, PresetListHoldsTheEightRoomsWithDelayAndDepthOfTheForm) {
    const char* names[] = {"Small Hall - Empty", "Small Hall - Full",  "Medium Hall - Empty",
                           "Medium Hall - Full", "Large Hall - Empty", "Large Hall - Full",
                           "Short Echo",         "Long Echo"};
    ASSERT_EQ(form->ComboBox1->Items.Count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form->ComboBox1->Items[i], names[i]);
    EXPECT_EQ(form->ComboBox1->GetItemIndex(), 0);
    // Each track bar starts at the same number as its edit box, so a changed default has to show
    // in both.
    EXPECT_EQ(form->TrackBar1->Position(), 50);
    EXPECT_EQ(form->TrackBar2->Position(), 20);
    EXPECT_EQ(form->Edit1->Text(), "50");
    EXPECT_EQ(form->Edit2->Text(), "20");
}

TEST_F(Window, ControlsCarryTheirNamesAndTabOrder) {
    EXPECT_EQ(form->Button6->Widget()->objectName().toStdString(), "Button6");
    EXPECT_EQ(form->Button6->Widget()->accessibleName().toStdString(), "Add Reverb");
    auto order = form->TabOrderList();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], form->Button3);
    EXPECT_EQ(order[1], form->GroupBox1);
    auto inner = form->GroupBox4->TabOrderList();
    EXPECT_EQ(inner.front(), form->TrackBar2);
}

TEST_F(Window, FirstShowingFitsTheScreenWidthFromTheTopLeft) {
    SetScreenWidth(1024);
    // The window starts away from the corner, so Left and Top of 0 prove that Show moved it.
    form->SetBounds(32, 62, 753, 537);
    form->Show();
    SetScreenWidth(0);
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), 0);
    // The outer width (frame included) spans the screen; all inside scales by the same ratio.
    EXPECT_NEAR(form->OuterWidth(), 1024, 2);
    // With no frame the ratio would be 1024 / 753, about 1.36: the chart becomes some 980 wide and
    // starts near 359, and the font height goes from -11 to about -15, keeping its sign.
    double ratio = form->ClientWidth() / 753.0;
    EXPECT_NEAR(form->Chart1->Width(), 721 * ratio, 2);
    EXPECT_NEAR(form->Chart1->Top(), 264 * ratio, 2);
    EXPECT_NEAR(form->Button3->Font()->Height, -11 * ratio, 1);
}

// Panels at the screen's edges: the window starts at the free area's corner and fits its width
// (or its height, where the width would take it past the bottom).
TEST_F(Window, FirstShowingFitsTheAreaLeftByPanels) {
    struct Area {
        int left, top, width, height;
    };
    for (Area a : {Area{0, 30, 1280, 994}, Area{48, 0, 1232, 1024}, Area{0, 32, 1366, 704}}) {
        // The fit belongs to a form's first showing, so each area needs a new form in place of the
        // fixture's.
        form = std::make_unique<TForm1>(nullptr);
        // The first argument is the full screen width, panel included: 48 + 1232 = 1280 for a
        // panel on the left.
        SetScreenArea(a.left + a.width, a.left, a.top, a.width, a.height);
        form->Show();
        SetScreenWidth(0);
        SCOPED_TRACE(std::to_string(a.left) + "," + std::to_string(a.top));
        EXPECT_EQ(form->Left(), a.left);
        EXPECT_EQ(form->Top(), a.top);
        EXPECT_LE(form->OuterWidth(), a.width);
        EXPECT_LE(form->OuterHeight(), a.height);
        // Cross-multiplied form of width / 753 <= height / 537, which avoids rounding. For 1280 by
        // 994 it compares 687360 with 748482, so the width decides; for 1366 by 704 it compares
        // 733542 with 530112, so the height does and the window stays narrower than the area.
        bool widthDecides = int64_t(a.width) * 537 <= int64_t(a.height) * 753;
        EXPECT_NEAR(widthDecides ? form->OuterWidth() : form->OuterHeight(),
                    widthDecides ? a.width : a.height, 4); // whole-pixel scaling
    }
}

TEST_F(Window, ExitWithNothingDoneClosesWithoutFreeingAnything) {
    form->Show();
    form->Button3Click(form->Button3);
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_FALSE(FileExists(ShownFile::WorkingCopyName))
        << "an Exit with nothing done wrote a copy";
}

// Box, then the expected checks of the seven boxes (1,2,3,4,6,7,8) and fields after a click.
struct AttributeCase {
    const char* name;
    std::vector<int> clicks; // box numbers clicked in order
    // Needs seven entries, because the test reads one for each box without checking the length.
    std::vector<bool> checked;
    int channels, bits, rate;
};
// WindowTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Attributes : public WindowTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, GroupsBehaveAsRadioButtons) {
    const AttributeCase& c = GetParam();
    // Indexed by box number. 0 and 5 are null, so a case must not click them.
    TCheckBox* byNumber[] = {nullptr,         form->CheckBox1, form->CheckBox2,
                             form->CheckBox3, form->CheckBox4, nullptr,
                             form->CheckBox6, form->CheckBox7, form->CheckBox8};
    for (int n : c.clicks)
        byNumber[n]->Click();
    size_t i = 0;
    for (int n : {1, 2, 3, 4, 6, 7, 8})
        EXPECT_EQ(byNumber[n]->Checked(), c.checked[i++]) << n;
    EXPECT_EQ(form->Channels, c.channels);
    EXPECT_EQ(form->BitsPerSample, c.bits);
    EXPECT_EQ(form->SampleRate, c.rate);
}

// Boxes 1 and 2, like 3 and 4, hand over to each other: unchecking 4 checks 3 and gives 8 bits,
// and a second click on 4 brings 16 back. The rate boxes differ: unchecking 8 leaves all three
// clear while the rate stays 44100. The names become part of the test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Clicks, Attributes,
    ::testing::Values(AttributeCase{"uncheck16", {4}, {0, 1, 1, 0, 0, 0, 1}, 2, 8, 44100},
                      AttributeCase{"uncheck16twice", {4, 4}, {0, 1, 0, 1, 0, 0, 1}, 2, 16, 44100},
                      AttributeCase{"mono", {1}, {1, 0, 0, 1, 0, 0, 1}, 1, 16, 44100},
                      AttributeCase{"uncheckStereo", {2}, {1, 0, 0, 1, 0, 0, 1}, 1, 16, 44100},
                      AttributeCase{"rate22050", {7}, {0, 1, 0, 1, 0, 1, 0}, 2, 16, 22050},
                      AttributeCase{"uncheckRate", {8}, {0, 1, 0, 1, 0, 0, 0}, 2, 16, 44100},
                      AttributeCase{
                          "rate11025then44100", {6, 8}, {0, 1, 0, 1, 0, 0, 1}, 2, 16, 44100}),
    [](const auto& test) { return std::string(test.param.name); });

// The input list's items for what the desktop lists, before and after a choice, and the choice
// found again by the next start in the same settings.
TEST(InputList, ItemsFollowWhatIsListedAndTheChoiceIsKept) {
    ScratchDir dir;
    TSettings settings(dir.Path("config/settings"));
    const SoundInput mic{"pulse:mic", "Microphone"}, line{"pulse:line", "Line In"};
    using Listed = std::optional<std::vector<SoundInput>>;
    struct Case {
        // No value and an empty list are different cases: only the empty list adds the "No inputs
        // found" line.
        Listed listed;
        std::vector<std::string> texts;
        int chosen;
    };
    auto check = [](ChosenInput& input, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            ChosenInput::Items items = input.List(c.listed);
            EXPECT_EQ(items.Texts, c.texts);
            EXPECT_EQ(items.Chosen, c.chosen) << items.Texts.back();
        }
    };
    ChosenInput first(settings);
    check(first, {{std::nullopt, {"System default"}, 0},
                  {Listed(std::vector<SoundInput>{}), {"System default", "No inputs found"}, 0},
                  {Listed{{mic, line}}, {"System default", "Microphone", "Line In"}, 0}});
    // Choose takes an index into the items last listed, so the empty list is given again to make 1
    // the "No inputs found" line. With both inputs listed, 0 is the default and 2 is Line In.
    first.List(Listed(std::vector<SoundInput>{}));
    EXPECT_FALSE(first.Choose(1)) << "\"No inputs found\" chose an input";
    EXPECT_TRUE(first.IsDefault());
    first.List(Listed{{mic, line}});
    EXPECT_TRUE(first.Choose(2));
    EXPECT_EQ(first.Input(), line);
    // A second object on the same settings stands for the next start.
    ChosenInput next(settings);
    EXPECT_EQ(next.Input(), line);
    // The kept input stays chosen whatever is listed: by its stored name before a list exists, as
    // an added last line when it is missing, and at its new index 1 when it is listed first.
    check(next, {{std::nullopt, {"System default", "Line In"}, 1},
                 {Listed{{mic}}, {"System default", "Microphone", "Line In (not connected)"}, 2},
                 {Listed{{line, mic}}, {"System default", "Line In", "Microphone"}, 1}});
    EXPECT_TRUE(next.AmongListed({line}));
    EXPECT_FALSE(next.AmongListed({mic}));
    next.List(Listed(std::vector<SoundInput>{}));
    EXPECT_FALSE(next.Choose(5));
    EXPECT_TRUE(next.Choose(0));
    // A third object reads the settings afresh, so this checks what was stored and not what next
    // holds in memory.
    EXPECT_TRUE(ChosenInput(settings).IsDefault()) << "System default was not kept";
}
