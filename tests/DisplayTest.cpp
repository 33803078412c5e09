// Showing files in the charts, choosing files, selecting and zooming.
#include "EditCommands.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <cstring>
#include <filesystem>

using Showing = WindowTest;

// One file layout and what the chart must make of it: step is the number of frames one point
// stands for, points the length of each series drawn.
struct DecimationCase {
    const char* name;
    int channels, bits;
    int64_t dataBytes;
    int64_t step, points;
};
class Decimation : public WindowTest, public ::testing::WithParamInterface<DecimationCase> {};

// The samples are all alike because only the counts matter here. The second series is filled for
// stereo alone, and no box may appear, not even for the empty file.
TEST_P(Decimation, OneFramePerPointStepFrames) {
    const auto& c = GetParam();
    WriteWave("f.wav", c.channels, 44100, c.bits, std::vector<uint8_t>(size_t(c.dataBytes), 7));
    ShowFile("f.wav");
    EXPECT_TRUE(boxes.Calls.empty());
    EXPECT_EQ(form->Shown.PointStep(), c.step);
    EXPECT_EQ(form->Series1->Count(), c.points);
    EXPECT_EQ(form->Series2->Count(), c.channels == 2 ? c.points : 0);
}

// The step is the frame count over 15360, rounded, and at least 1. 92160 bytes are 23040 frames, a
// ratio of exactly 1.5, which rounds up to 2; one frame fewer gives 1. A group cut short at the
// end still gets a point: 614403 frames at 40 to a point make 15361. An odd byte at the end of
// 16-bit data makes no sample, so 1001 bytes give 500 points.
INSTANTIATE_TEST_SUITE_P(Table, Decimation,
                         ::testing::Values(DecimationCase{"ten", 2, 16, 614400, 10, 15360},
                                           DecimationCase{"oneAndHalf", 2, 16, 92160, 2, 11520},
                                           DecimationCase{"justUnder", 2, 16, 92156, 1, 23039},
                                           DecimationCase{"exactlyT", 2, 16, 61440, 1, 15360},
                                           DecimationCase{"empty", 2, 16, 0, 1, 0},
                                           DecimationCase{"oddMono16", 1, 16, 1001, 1, 500},
                                           DecimationCase{"bigMono8", 1, 8, 15360 * 40 + 3, 40,
                                                          15361}),
                         [](const auto& test) { return std::string(test.param.name); });

// 8-bit samples are unsigned with silence at 128, and the chart draws them less 128: 0 becomes
// -128, 255 becomes 127 and the extra 200 becomes 72. One stray byte is too short to be a chunk,
// which is why it counts as a sample.
TEST_F(Showing, EightBitValuesAndTrailingBytesAreDrawn) {
    WriteWave("m8.wav", 1, 11025, 8, {0, 128, 255});
    auto bytes = ReadFileBytes("m8.wav");
    bytes.push_back(200); // a trailing byte behind the data chunk is drawn as a sample
    WriteFileBytes("m8.wav", bytes);
    ShowFile("m8.wav");
    ASSERT_EQ(form->Series1->Count(), 4);
    EXPECT_EQ(form->Series1->YValue(0), -128);
    EXPECT_EQ(form->Series1->YValue(1), 0);
    EXPECT_EQ(form->Series1->YValue(2), 127);
    EXPECT_EQ(form->Series1->YValue(3), 72);
    EXPECT_TRUE(form->CheckBox1->Checked());
    EXPECT_TRUE(form->CheckBox3->Checked());
    EXPECT_TRUE(form->CheckBox6->Checked());
    EXPECT_FALSE(form->CheckBox2->Checked() || form->CheckBox4->Checked() ||
                 form->CheckBox8->Checked());
    EXPECT_EQ(form->Chart1->LeftAxis.Maximum(), 128);
    EXPECT_EQ(form->Chart1->LeftAxis.Minimum(), -128);
}

TEST_F(Showing, MonoThenMonoThenStereoKeepsTheLayoutInStep) {
    WriteWave("m.wav", 1, 22050, 16, Samples16({1, 2}));
    WriteWave("s.wav", 2, 22050, 16, Samples16({1, 2}));
    // The height is taken before a file is shown, as the measure for both layouts. A mono file
    // hides Chart2 and gives Chart1 the room of both.
    int height = form->Chart1->Height();
    ShowFile("m.wav");
    EXPECT_FALSE(form->Chart2->Visible());
    EXPECT_EQ(form->Chart1->Height(), 2 * height);
    EXPECT_EQ(form->Chart1->Title[0], "Mono Channel");
    // A second mono file must leave the height at twice the original; doubling whatever height it
    // finds would make it four times.
    ShowFile("m.wav");
    EXPECT_EQ(form->Chart1->Height(), 2 * height);
    ShowFile("s.wav");
    EXPECT_TRUE(form->Chart2->Visible());
    EXPECT_EQ(form->Chart1->Height(), height);
    EXPECT_EQ(form->Chart1->Title[0], "Left Channel");
    EXPECT_EQ(form->Chart2->Title[0], "Right Channel");
}

// The files fail in different ways one after the other on the same form: the rate, the channel
// count, a file that ends after four bytes, and a missing data chunk. Each adds one box, in that
// order.
TEST_F(Showing, RefusedFilesSayWhyAndKeepWhatTheyMust) {
    WriteWave("r48.wav", 1, 48000, 8, {1, 2, 3});
    ShowFile("r48.wav");
    WriteWave("c3.wav", 3, 44100, 16, {1, 2, 3, 4, 5, 6});
    ShowFile("c3.wav");
    WriteFileBytes("short.wav", {'R', 'I', 'F', 'F'});
    ShowFile("short.wav");
    auto bad = WaveBytes(2, 22050, 8, {1, 2});
    // The RIFF header takes 12 bytes and the format chunk 24, so offset 36 holds the id of the
    // data chunk. Overwriting it leaves a file with a good format but no data.
    std::memcpy(bad.data() + 36, "LIST", 4);
    WriteFileBytes("list.wav", bad);
    ShowFile("list.wav");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Not a valid sample rate / FORMAT ERROR",
                                                    "Not a valid WAVE file / FORMAT ERROR",
                                                    "Not a valid WAVE file / FORMAT ERROR",
                                                    "Not a valid WAVE file / FORMAT ERROR"}));
    // After the data test fails the file's channels and width stay; the rate never changed.
    EXPECT_EQ(form->Channels, 2);
    // The layout expected here is the one list.wav was written with: 2 channels, 8 bits, 22050 Hz.
    EXPECT_EQ(form->BitsPerSample, 8);
    EXPECT_EQ(form->SampleRate, 22050);
    EXPECT_EQ(form->Series1->Count(), 0);
    // A step of 0 and a handle of 0 are the state of a form that shows no file.
    EXPECT_EQ(form->Shown.PointStep(), 0);
    EXPECT_EQ(form->Shown.FileHandle(), 0);
}

// Here the rejected file is the first one the form meets, so the values checked are the ones the
// window started with, and the ticked box must still agree with them.
TEST_F(Showing, RateFailureKeepsTheWindowsRate) {
    WriteWave("r48.wav", 1, 48000, 8, {1, 2, 3});
    ShowFile("r48.wav");
    EXPECT_EQ(form->SampleRate, 44100);
    EXPECT_EQ(form->Channels, 1);
    EXPECT_TRUE(form->CheckBox8->Checked());
}

// Layouts other than one or two channels of 8 or 16 bits are refused with the loader's box,
// whatever file was shown before, and no edit ever runs on one: drawn as 16-bit they were noise,
// and Normalise damaged their samples.
struct OddFormatCase {
    const char* name;
    int channels, bits;
};
class OddFormats : public WindowTest, public ::testing::WithParamInterface<OddFormatCase> {};

TEST_P(OddFormats, AreRefusedAndNeverEdited) {
    const auto& c = GetParam();
    // 120 bytes make whole frames in each layout of the table, so a refusal cannot come from a
    // frame cut short.
    WriteWave("odd.wav", c.channels, 44100, c.bits, std::vector<uint8_t>(120, 9));
    WriteWave("m8.wav", 1, 11025, 8, {1, 2, 3});
    WriteWave("m16.wav", 1, 22050, 16, Samples16({1, 2}));
    WriteWave("s16.wav", 2, 22050, 16, Samples16({1, 2}));
    // The form is kept through the loop, so the refused file meets the state left by nothing, by
    // mono of both widths and by stereo. The boxes are cleared after the good file, leaving only
    // the refusal to be counted.
    for (const char* before : {"", "m8.wav", "m16.wav", "s16.wav"}) {
        SCOPED_TRACE(before);
        if (*before) ShowFile(before);
        boxes.Calls.clear();
        ShowFile("odd.wav");
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Not a valid WAVE file / FORMAT ERROR"}));
        EXPECT_FALSE(form->Shown.IsShown());
        EXPECT_EQ(form->Series1->Count(), 0);
        // The handler is called directly, so the test does not lean on the button being disabled.
        // An edit writes its result to temp.wav, so that file's absence shows that none ran.
        form->Button5Click(form->Button5);
        EXPECT_FALSE(FileExists("temp.wav")) << "an edit ran on the refused file";
    }
}

// Four channels of 2 bits add up to 8 bits a frame, the same as mono 8-bit, so the frame size
// alone cannot tell a good layout from a bad one; channels and width have to be checked
// separately.
INSTANTIATE_TEST_SUITE_P(Table, OddFormats,
                         ::testing::Values(OddFormatCase{"fourChannelsOf2Bits", 4, 2},
                                           OddFormatCase{"fourChannelsOf8Bits", 4, 8},
                                           OddFormatCase{"threeChannelsOf8Bits", 3, 8},
                                           OddFormatCase{"stereoOf12Bits", 2, 12},
                                           OddFormatCase{"monoOf24Bits", 1, 24},
                                           OddFormatCase{"monoOf32Bits", 1, 32}),
                         [](const auto& test) { return std::string(test.param.name); });

// Chunks another program wrote behind the data (notes, tags) are not samples: the file is drawn,
// described and selected exactly as the same file without them. Bytes that are not whole chunks
// are the samples of a take whose header lags its data, drawn to its last frame.
TEST_F(Showing, ChunksBehindTheDataAreNotSamples) {
    std::vector<int> v(3001);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int(i % 50) * 300 - 7000;
    WriteWave("plain.wav", 1, 22050, 16, Samples16(v));
    auto bytes = ReadFileBytes("plain.wav");
    // Builds a RIFF chunk: the id, the size as four bytes with the lowest first, the body, and a
    // zero byte to keep the length even. The size does not count that byte, so the 25-byte LIST
    // body takes 8 + 25 + 1 = 34 bytes and a reader has to skip the padding to find the next
    // chunk.
    auto chunk = [](const std::string& id, std::vector<uint8_t> body) {
        std::vector<uint8_t> c(id.begin(), id.end());
        for (int shift = 0; shift < 32; shift += 8)
            c.push_back(uint8_t(body.size() >> shift));
        c.insert(c.end(), body.begin(), body.end());
        if (body.size() % 2) c.push_back(0);
        return c;
    };
    auto list = chunk("LIST", std::vector<uint8_t>(25, 0x7F)), id3 = chunk("id3 ", {1, 2, 3, 4});
    std::vector<uint8_t> noted = bytes;
    noted.insert(noted.end(), list.begin(), list.end());
    noted.insert(noted.end(), id3.begin(), id3.end());
    WriteFileBytes("noted.wav", noted);
    // Shows a file and returns what a user gets from it: the values drawn and the chart's
    // accessible description.
    auto drawn = [&](const char* name) {
        ShowFile(name);
        std::vector<double> ys;
        for (int i = 0; i < form->Series1->Count(); ++i)
            ys.push_back(form->Series1->YValue(i));
        return std::make_pair(ys, form->Chart1->Widget()->accessibleDescription().toStdString());
    };
    auto plain = drawn("plain.wav");
    // The description begins with the file name. "plain.wav" has 9 characters, so cutting those
    // and putting "noted.wav" in front gives the text expected for the second file.
    EXPECT_EQ(drawn("noted.wav"),
              std::make_pair(plain.first, "noted.wav" + plain.second.substr(9)));
    EXPECT_TRUE(boxes.Calls.empty());
    // Played to the data chunk's end, however far the range asks.
    UseSimulatedWaveOut(*form->MediaPlayer1);
    form->MediaPlayer1->FileName = "noted.wav";
    form->MediaPlayer1->Open();
    form->MediaPlayer1->SetFrom(0);
    // The range asked for is the length of the whole file, header and extra chunks included, so it
    // reaches past the samples. The position must still stop at 3001 * 2 = 6002 bytes.
    form->MediaPlayer1->SetTo(int64_t(noted.size()));
    form->MediaPlayer1->Play();
    AdvanceSimulatedWaveOut(60000);
    EXPECT_EQ(form->MediaPlayer1->GetPosition(), int64_t(v.size()) * 2);
    form->MediaPlayer1->Stop();
    // Not whole chunks: the bytes behind are drawn.
    std::vector<uint8_t> lagging = bytes;
    // Read as a chunk, these ten bytes would have the size bytes 0, 30, 0, 40, or 671096320, far
    // more than the file holds. They are therefore not a whole chunk and become five more 16-bit
    // samples.
    lagging.insert(lagging.end(), {0, 10, 0, 20, 0, 30, 0, 40, 0, 50});
    WriteFileBytes("lagging.wav", lagging);
    EXPECT_EQ(drawn("lagging.wav").first.size(), plain.first.size() + 5);
}

// The two names fail for different reasons and get different boxes. Neither may become the
// playback file, and looking for the missing one must not create it.
TEST_F(Showing, MissingPlaybackFileAndTooLongName) {
    ShowFile("nothing.wav");
    ShowFile(std::string(260, 'a'));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"File not found / PLAYBACK FILE",
                                                    "File name too long / FILENAME"}));
    EXPECT_TRUE(form->PlaybackFileName.empty());
    EXPECT_FALSE(FileExists("nothing.wav"));
}

// The name is given without an extension and gets ".wav" added. The label and the player must both
// hold the completed name, since the player opens the file by its own copy.
TEST_F(Showing, PlaybackNameIsCompletedAndHandedToThePlayer) {
    WriteWave("tone.wav", 2, 44100, 16, Samples16({1, 2, 3, 4}));
    ShowFile(dir.Path("tone"));
    EXPECT_EQ(form->PlaybackFileName, dir.Path("tone") + ".wav");
    EXPECT_EQ(form->Label4->Caption(), form->PlaybackFileName);
    EXPECT_EQ(form->MediaPlayer1->FileName, form->PlaybackFileName);
    EXPECT_TRUE(form->MediaPlayer1->Enabled());
    EXPECT_TRUE(form->MediaPlayer1->AutoEnable());
    EXPECT_EQ(chooser.Titles.back(), "Playback File");
}

TEST_F(Showing, RecordFilenameCompletesAsksAndResets) {
    std::filesystem::create_directory("with.dot");
    WriteWave("take.wav", 2, 44100, 16, Samples16({1, 2}));
    ShowFile("take.wav");
    // The button is switched on by hand so that finding it off later proves the window was reset,
    // and not merely that it had been off from the start.
    form->Button7->SetEnabled(true);
    // Declined overwrite: the window stays reset with no record file.
    boxes.Answers = {IDNO};
    // "take" has no extension, so it is completed first and the question is about take.wav, the
    // file that is also on display. The reset comes even though the answer is no; only the file
    // itself is spared.
    chooser.Names = {std::string("take")};
    form->Button1Click(form->Button1);
    EXPECT_EQ(BoxTexts().back(), "This file exists. Overwrite? / FILENAME");
    EXPECT_TRUE(form->Take.FileName().empty());
    EXPECT_FALSE(form->Button7->Enabled());
    EXPECT_TRUE(FileExists("take.wav"));
    // Accepted: the old file goes.
    boxes.Answers = {IDYES};
    chooser.Names = {std::string("take")};
    form->Button1Click(form->Button1);
    EXPECT_EQ(form->Take.FileName(), "take.wav");
    EXPECT_FALSE(FileExists("take.wav"));
    EXPECT_EQ(form->Series1->Count(), 0);
    EXPECT_EQ(form->Label3->Caption(), "take.wav");
    // A dot in the folder keeps the name as chosen.
    chooser.Names = {dir.Path("with.dot/take")};
    // The dot belongs to the folder and not to the file name, and this name is kept without
    // ".wav". The folder has no such file, so no question about overwriting is needed.
    form->Button1Click(form->Button1);
    EXPECT_EQ(form->Take.FileName(), dir.Path("with.dot/take"));
    EXPECT_EQ(chooser.Titles.back(), "Record File");
}

// A mouse drag on a chart, with the cursor placed where the handlers read it.
void Drag(TChart* chart, int x0, int x1, int y = 60) {
    QWidget* w = chart->Widget();
    // Moves the real cursor and returns the same point for the event, so that a handler reading
    // either of them sees one position.
    auto at = [&](int x) {
        QCursor::setPos(w->mapToGlobal(QPoint(x, y)));
        return QPoint(x, y);
    };
    QTest::mousePress(w, Qt::LeftButton, {}, at(x0));
    // The drag is made in about five moves, as a hand would make it. The loop ends only when x
    // lands exactly on x1, so the distance has to be a multiple of the step: 200 pixels go in
    // steps of 40, 10 pixels in steps of 2.
    for (int x = x0; x != x1; x += (x1 > x0 ? 1 : -1) * std::max(1, std::abs(x1 - x0) / 5))
        QTest::mouseMove(w, at(x));
    QTest::mouseMove(w, at(x1));
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(x1));
}

class Selection : public SimulatedOutputWindowTest {
  protected:
    // The base class has to run first because it provides the form. The file holds 614400 / 4 =
    // 153600 frames, drawn as 15360 points of 10 frames. Zooms are made silent so that a test
    // which zooms does not start playback by the way.
    void SetUp() override {
        SimulatedOutputWindowTest::SetUp();
        form->Show();
        WriteWave("s.wav", 2, 44100, 16, std::vector<uint8_t>(614400, 1));
        ShowFile("s.wav");
        SetZoomsSilent(*form, true);
    }
};

// Each key does what its button does, through the window's keyboard, and nothing while its
// button is off; a focused text box keeps Delete for itself; each button's hint and description
// name its key.
TEST_F(Selection, EachKeyDoesWhatItsButtonDoes) {
    // Shortcuts and keyboard focus work only in the active window, so the test waits for
    // activation before it sends a key.
    QWidget* window = form->Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // As the keyboard sends a key: to the widget with the focus.
    auto press = [&](const char* keys) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : window, QKeySequence(keys));
    };
    // Choosing the file in the setup left titles in the chooser's list; with them gone, a title
    // found after the next keys can only come from those keys.
    chooser.Titles.clear();
    // Off: Save, Undo and Delete with no edit or band; Record with no record file.
    for (const char* keys : {"Ctrl+S", "Ctrl+Z", "Del", "Ctrl+R"})
        press(keys);
    EXPECT_TRUE(chooser.Titles.empty()) << "a key of a button that is off asked for a file";
    EXPECT_EQ(form->PlaybackFileName, "s.wav");
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    // Both keys start playback, and Timer1 runs as long as it lasts. Esc between them brings the
    // player back to rest, so the second key is tested from the same state as the first.
    for (const char* play : {"Ctrl+P", "Ctrl+Space"}) {
        press(play);
        EXPECT_TRUE(form->Timer1->Enabled()) << play << " did not play";
        press("Esc");
        EXPECT_FALSE(form->Timer1->Enabled()) << "Esc did not stop";
    }
    TRect plot = form->Chart1->ChartRect();
    Drag(form->Chart1, plot.Left + 100, plot.Left + 300);
    // The window is activated again after the drag so that setFocus really moves the keyboard to
    // the text box.
    window->activateWindow();
    form->Edit1->Widget()->setFocus();
    press("Del"); // the delay box's own Delete
    EXPECT_EQ(form->PlaybackFileName, "s.wav") << "Delete in a text box deleted the band";
    // A button has no use for Delete itself, so with the focus there the key reaches the window's
    // shortcut and removes the band.
    form->Button7->Widget()->setFocus();
    press("Del");
    EXPECT_EQ(form->PlaybackFileName, "temp.wav") << "Delete did not delete the band";
    EXPECT_LT(ReadFileBytes("temp.wav").size(), ReadFileBytes("s.wav").size());
    chooser.Names = {std::string("saved.wav")};
    press("Ctrl+S");
    EXPECT_TRUE(FileExists("saved.wav")) << "Ctrl+S did not save";
    // Starts again from the unedited file, so that the name Ctrl+Z must bring back is known to be
    // s.wav and not temp.wav.
    ShowFile("s.wav");
    form->Button5->Click(); // Normalise
    press("Ctrl+Z");
    EXPECT_EQ(form->PlaybackFileName, "s.wav") << "Ctrl+Z did not undo";
    chooser.Names = {std::string("other.wav")};
    WriteWave("other.wav", 1, 22050, 16, Samples16({5, 6, 7}));
    press("Ctrl+O");
    EXPECT_EQ(form->PlaybackFileName, "other.wav") << "Ctrl+O did not choose a file to play";
    chooser.Names = {std::string("take")};
    press("Ctrl+Shift+O");
    EXPECT_EQ(form->Take.FileName(), "take.wav") << "Ctrl+Shift+O did not choose a record file";
    EXPECT_EQ(form->Button2->Widget()->toolTip().toStdString(), "Playback Filename (Ctrl+O)");
    EXPECT_EQ(form->Button8->Widget()->accessibleDescription().toStdString(), "Key: Delete");
    auto* record = window->findChild<QWidget*>("Record");
    EXPECT_EQ(record->toolTip().toStdString(), "Record (Ctrl+R)");
    // This has to come last, since it closes the window that the other keys are sent to.
    press("Ctrl+Q");
    EXPECT_FALSE(window->isVisible()) << "Ctrl+Q did not exit";
}

TEST_F(Selection, DragOnChart1SelectsAndEnablesTheThreeButtons) {
    TRect plot = form->Chart1->ChartRect();
    Drag(form->Chart1, plot.Left + 100, plot.Left + 300);
    // The band takes its sides from the drag and its top and bottom from the plot, whatever height
    // the mouse was at. A drag on Chart1 only selects; zooming waits for a button.
    EXPECT_EQ(form->Selection.SelectionRect.Left, plot.Left + 100);
    EXPECT_EQ(form->Selection.SelectionRect.Right, plot.Left + 300);
    EXPECT_EQ(form->Selection.SelectionRect.Top, plot.Top);
    EXPECT_EQ(form->Selection.SelectionRect.Bottom, plot.Bottom);
    EXPECT_FALSE(form->Selection.Dragging);
    for (TButton* b : {form->Button7, form->Button8, form->Button9})
        EXPECT_TRUE(b->Enabled());
    EXPECT_FALSE(form->Chart1->Zoomed());
}

// Each edit command's button, pressed as a user presses it, runs that command: a band command's
// button is enabled by a drag on Chart1, the others by the file shown.
TEST_F(Selection, EachEditButtonRunsItsCommand) {
    auto shown = ReadFileBytes("s.wav");
    // The loop walks the table of commands itself, so a command added there is tested without a
    // change here. Each pass shows s.wav again and so begins without a band and without the
    // previous result on display.
    for (const EditCommand& command : EditCommands) {
        SCOPED_TRACE(command.Name);
        ShowFile("s.wav");
        // The table names the button as a pointer to a member of the form, so the object has to be
        // supplied here to get the real button.
        TButton* button = form.get()->*command.Button;
        EXPECT_EQ(button->Caption(), command.Name);
        EXPECT_EQ(button->Enabled(), !command.NeedsSelection);
        TRect plot = form->Chart1->ChartRect();
        if (command.NeedsSelection) Drag(form->Chart1, plot.Left + 100, plot.Left + 300);
        // The result of the previous pass is removed, so the temp.wav read below must have been
        // written by this command.
        DeleteFile("temp.wav");
        button->Click();
        EXPECT_EQ(form->PlaybackFileName, "temp.wav");
        auto copy = ReadFileBytes("temp.wav");
        // Only "delete" may make the file shorter. Key is turned into a std::string so that the
        // text is compared and not the address.
        EXPECT_EQ(copy.size() < shown.size(), command.Key == std::string("delete"));
        EXPECT_NE(copy, shown);
    }
    // Button10 belongs to no entry of the table, and asking for its command must throw instead of
    // returning some other one.
    EXPECT_THROW(EditCommandOf(*form, form->Button10), std::logic_error);
}

TEST_F(Selection, BandShowsOnBothChartsAndZoomInClearsIt) {
    form->Chart1->Repaint();
    form->Chart2->Repaint();
    // The pictures are deep copies, because the charts paint over their own images when the band
    // is drawn.
    QImage clean1 = form->Chart1->Image().copy(), clean2 = form->Chart2->Image().copy();
    TRect plot = form->Chart1->ChartRect();
    Drag(form->Chart1, plot.Left + 50, plot.Left + 250);
    EXPECT_NE(form->Chart1->Image(), clean1);
    EXPECT_NE(form->Chart2->Image(), clean2);
    // Zooming in uses up the band: both charts zoom, and the three buttons that need a selection
    // go off again.
    form->Button7Click(form->Button7);
    EXPECT_TRUE(form->Chart1->Zoomed());
    EXPECT_TRUE(form->Chart2->Zoomed());
    for (TButton* b : {form->Button7, form->Button8, form->Button9})
        EXPECT_FALSE(b->Enabled());
    EXPECT_TRUE(form->Selection.Zoomed); // "Zoom In" clears the silence: the zoomed range plays
    EXPECT_TRUE(form->Timer1->Enabled());
    form->Button4Click(form->Button4);
    EXPECT_FALSE(form->Chart1->Zoomed());
    EXPECT_FALSE(form->Selection.Zoomed);
    // After zooming out the picture must match the one taken before the drag exactly, so no trace
    // of the band may be left.
    EXPECT_EQ(form->Chart1->Image(), clean1);
}

// Three drags show the rule: 10 pixels to the right is not enough, 200 to the left does not count,
// and 100 to the right zooms both charts. The first two must leave the chart as it was, since the
// later checks build on that.
TEST_F(Selection, DragOnChart2ZoomsWiderThanTenPixelsOnly) {
    TRect plot = form->Chart2->ChartRect();
    Drag(form->Chart2, plot.Left + 100, plot.Left + 110);
    EXPECT_FALSE(form->Chart1->Zoomed());
    Drag(form->Chart2, plot.Left + 300, plot.Left + 100);
    EXPECT_FALSE(form->Chart1->Zoomed());
    Drag(form->Chart2, plot.Left + 100, plot.Left + 200);
    EXPECT_TRUE(form->Chart1->Zoomed());
    EXPECT_TRUE(form->Chart2->Zoomed());
    EXPECT_FALSE(form->Button8->Enabled());
    EXPECT_FALSE(form->Selection.Zoomed); // silent: no playback, nothing marked
}

TEST_F(Selection, MovesWithoutAButtonChangeNothing) {
    // Compared with the rectangle found beforehand and not with an empty one, so the test holds
    // whatever the form starts with.
    TRect before = form->Selection.SelectionRect;
    QWidget* w = form->Chart1->Widget();
    QCursor::setPos(w->mapToGlobal(QPoint(200, 50)));
    QTest::mouseMove(w, QPoint(200, 50));
    EXPECT_EQ(form->Selection.SelectionRect, before);
}

// g gives the first and last point on the axis and the left and right pixels of the plot; left and
// right are the ends of the band in pixels, and start and length the bytes expected.
struct RangeCase {
    const char* name;
    ChartGeometry g;
    int left, right;
    int64_t start, length;
};
class ByteRanges : public ::testing::TestWithParam<RangeCase> {};
TEST_P(ByteRanges, PixelsBecomeWholePointsInsideTheData) {
    const auto& c = GetParam();
    // A pixel becomes the nearest point, and a point is 10 * 4 = 40 bytes. In "middle", pixel 296
    // is 250 / 1000 * 15359 = 3839.75, so point 3840 and byte 153600; pixel 796 gives point 11519
    // and byte 460760, and the length is the difference, 307160.
    ByteRange r = SelectionByteRange(c.g, c.left, c.right, 10, 4, 614400);
    EXPECT_EQ(r.Start, c.start);
    // An end before the plot counts as its first point, and an end past the data stops at byte
    // 614400: in "pastRight" that leaves 614400 - 460760 = 153640. A band drawn backwards, one
    // without width or one starting behind the data has length 0, not a negative one, while its
    // start stays as computed.
    EXPECT_EQ(r.Length, c.length);
}
// 15360 points over plot pixels 46..1046 (1000 wide), 10 frames of 4 bytes per point.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteRanges,
    ::testing::Values(RangeCase{"middle", {0, 15359, 46, 1046}, 296, 796, 153600, 307160},
                      RangeCase{"rightToLeft", {0, 15359, 46, 1046}, 796, 296, 460760, 0},
                      RangeCase{"pastLeft", {0, 15359, 46, 1046}, 0, 296, 0, 153600},
                      RangeCase{"pastRight", {0, 15359, 46, 1046}, 796, 2000, 460760, 153640},
                      RangeCase{"startsBeyondData", {0, 15359, 46, 1046}, 1100, 1200, 647520, 0},
                      RangeCase{"zoomed", {1000, 2000, 46, 1046}, 46, 546, 40000, 20000},
                      RangeCase{"pressOnly", {0, 15359, 46, 1046}, 500, 500, 278920, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// A file the player cannot play says why in its box and leaves the player idle.
TEST_F(Showing, PlayOfAFileThePlayerRefusesSaysWhyAndStaysIdle) {
    struct Case {
        int channels, bits;
        const char* text;
    };
    const Case cases[] = {
        {1, 24,
         "Can't play this file: it has 24-bit samples; the player plays 8-bit and 16-bit "
         "samples / PLAYBACK FILE"},
        {3, 8,
         "Can't play this file: it has 3 channels; the player plays mono and stereo files "
         "/ PLAYBACK FILE"},
    };
    form->Show();
    for (const Case& c : cases) {
        WriteWave("odd.wav", c.channels, 22050, c.bits, std::vector<uint8_t>(3000, 9));
        ShowFile("odd.wav"); // the loader's box
        // The loader's refusal was already reported when the file was shown; clearing it leaves
        // only the box that Play brings up.
        boxes.Calls.clear();
        form->MediaPlayer1->Widget()->findChild<QAbstractButton*>("Play")->click();
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.text}));
        // Play and Record are the buttons of an idle player. The drawn state is checked as well as
        // the stored one, because a user sees only the former.
        EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
        EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
        EXPECT_FALSE(form->Timer1->Enabled());
    }
}

namespace {
// Drops addresses onto the window as a file manager's drag ends there, and lets the window
// hear of it.
void DropOnto(TForm1& form, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* window = form.Widget();
    QPointF middle(window->width() / 2.0, window->height() / 2.0);
    // Both events keep a pointer to mime, so it has to live until they are delivered; sendEvent
    // returns only after that. The enter event goes first, as in a real drag, and gives the window
    // the chance to accept the addresses.
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // Lets work that the drop handler puts off until the event loop run before the caller checks
    // the result.
    QApplication::processEvents();
}
} // namespace

// A file dropped onto the window is shown as Playback Filename shows it, with the same checks
// and words; of several, the first; a folder or an address of no local file gets a box and
// changes nothing; while an edit runs, a drop does nothing.
TEST_F(Showing, ADroppedFileIsShownAsIfChosen) {
    auto Local = [this](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(dir.Path(name)));
    };
    auto ScratchPath = [this](const std::string& name) { return dir.Path(name); };
    form->Show();
    WriteWave("a.wav", 2, 22050, 16, Sawtooth16(4000, 100, 300));
    WriteWave("b.wav", 1, 22050, 16, Sawtooth16(3000, 100, 300));
    WriteFileBytes("bad.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    std::filesystem::create_directory("folder");
    // Two files in one drop: a.wav is listed first and must win. Its 4000 samples in two channels
    // make 2000 frames, while b.wav would give 3000 points, so the count also tells which one was
    // drawn.
    DropOnto(*form, {Local("a.wav"), Local("b.wav")});
    EXPECT_EQ(form->PlaybackFileName, ScratchPath("a.wav"));
    EXPECT_EQ(form->Series1->Count(), 2000) << "a.wav's frames";
    EXPECT_TRUE(boxes.Calls.empty());
    struct Refused {
        QUrl url;
        std::string box;
    };
    const Refused refused[] = {
        {Local("folder"), ScratchPath("folder") + " is a folder; drop a wave file"},
        {QUrl("https://example.com/c.wav"),
         "https://example.com/c.wav is not a file on this computer; drop a wave file"}};
    for (const Refused& r : refused) {
        boxes.Calls.clear();
        DropOnto(*form, {r.url});
        ASSERT_EQ(boxes.Calls.size(), 1u) << r.box;
        EXPECT_EQ(boxes.Calls[0].Text, r.box);
        // The name from the earlier drop must survive both refusals, as neither address reaches
        // the loader.
        EXPECT_EQ(form->PlaybackFileName, ScratchPath("a.wav")) << r.box;
    }
    // The loader's own refusal, as Playback Filename gets it.
    boxes.Calls.clear();
    DropOnto(*form, {Local("bad.wav")});
    std::vector<std::string> dropped = BoxTexts();
    boxes.Calls.clear();
    // The same bad file is now chosen through the dialog, and its boxes are compared with those of
    // the drop. The check that the drop gave a box at all keeps two empty lists from passing as
    // equal.
    chooser.Names.push_back(ScratchPath("bad.wav"));
    form->Button2Click(form->Button2);
    EXPECT_FALSE(dropped.empty());
    EXPECT_EQ(dropped, BoxTexts());
    // Nothing while input is blocked, as during an edit.
    form->SetInputBlocked(true);
    DropOnto(*form, {Local("b.wav")});
    // Input is released before the check, so that a failure there does not leave the form blocked.
    // b.wav is a good file, so only the block can have kept it from being shown.
    form->SetInputBlocked(false);
    EXPECT_NE(form->PlaybackFileName, ScratchPath("b.wav"));
}
