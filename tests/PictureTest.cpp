// What the window shows, read from its widgets' pixels and fonts: fitting on common screens,
// whole captions, charts that show the file of the moment, the cursor, the keyboard's path.
#include "AudioIn.h"
#include "QtBridge.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyleOption>
#include <QTest>
#include <QTimer>

namespace {
// Waveform pixels (the series' red) inside a chart's plot area, per plot column.
std::vector<int> RedColumns(TChart* chart) {
    QImage shot = chart->Widget()->grab().toImage();
    TRect plot = chart->ChartRect();
    std::vector<int> columns(static_cast<size_t>(plot.Width()), 0);
    for (int x = plot.Left; x < plot.Right; ++x) {
        for (int y = plot.Top; y < plot.Bottom; ++y) {
            if (shot.pixel(x, y) == qRgb(255, 0, 0)) ++columns[static_cast<size_t>(x - plot.Left)];
        }
    }
    return columns;
}
int RedPixels(TChart* chart) {
    int total = 0;
    for (int n : RedColumns(chart))
        total += n;
    return total;
}

// A loud sine over the whole file, 16-bit stereo.
std::vector<uint8_t> Tone(int frames) {
    std::vector<int> values;
    for (int i = 0; i < frames; ++i) {
        int v = static_cast<int>(20000 * std::sin(i * 0.05));
        values.push_back(v);
        values.push_back(-v);
    }
    return Samples16(values);
}

// Why a caption does not fit its widget, or "" when it does, in the font the widget paints with.
std::string Clipped(TControl* c) {
    QWidget* w = c->Widget();
    QFontMetrics fm = w->fontMetrics();
    QString text = QString::fromStdString(c->Caption());
    QRect room = w->rect();
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        room = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        QRect label =
            w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w);
        // The style sizes the title's box from the title itself: it fits when the box does.
        return w->rect().contains(label) ? "" : "title box outside the group";
    } else if (!qobject_cast<QLabel*>(w)) {
        return "";
    }
    if (text.isEmpty()) return "";
    if (fm.horizontalAdvance(text) > room.width())
        return "width " + std::to_string(fm.horizontalAdvance(text)) + " > " +
               std::to_string(room.width());
    if (fm.height() > room.height())
        return "height " + std::to_string(fm.height()) + " > " + std::to_string(room.height());
    return "";
}
// Ink columns of a text line in an image, in the lower half of its digits (below the left axis's
// lowest label, which stands beside the first bottom label): each group's width, left to right.
std::vector<int> InkWidths(const QImage& image, int textTop, const QFontMetrics& metrics) {
    int top = textTop + metrics.ascent() / 2 + 2;
    int bottom = std::min(image.height(), textTop + metrics.ascent());
    std::vector<int> widths;
    int start = -1, last = -1000;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < 50;
        if (!ink) continue;
        // Letters of one label lie closer together than two average letters; labels lie apart.
        if (x - last > metrics.averageCharWidth() * 2) {
            if (start >= 0) widths.push_back(last - start + 1);
            start = x;
        }
        last = x;
    }
    if (start >= 0) widths.push_back(last - start + 1);
    return widths;
}

QFont AxisFontOf(TChart* chart) {
    TFont axis;
    axis.Assign(chart->Font());
    axis.Height = MulDiv(chart->Font()->Height, 9, 11);
    return QtFontOf(axis);
}

// The ink widths of the bottom axis labels on a chart.
std::vector<int> BottomLabelWidths(TChart* chart) {
    return InkWidths(chart->Widget()->grab().toImage(), chart->ChartRect().Bottom + 2,
                     QFontMetrics(AxisFontOf(chart)));
}

// The ink width of a text drawn alone in a chart's axis font, measured as on the chart.
int ExpectedLabelWidth(TChart* chart, const std::string& text) {
    QFont font = AxisFontOf(chart);
    QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(ToQt(text)) + 10, metrics.height(),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignHCenter | Qt::AlignTop, ToQt(text));
    p.end();
    std::vector<int> widths = InkWidths(image, 0, metrics);
    return widths.empty() ? 0 : widths.front();
}
} // namespace

using Controls = WindowTest;

struct ScreenCase {
    const char* name;
    int width, height;
};
class Screens : public WindowTest, public ::testing::WithParamInterface<ScreenCase> {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        SetScreenWidth(0);
    }
};

TEST_P(Screens, TheWholeWindowLiesOnTheScreenWithEveryCaptionWhole) {
    const auto& c = GetParam();
    SetScreenSize(c.width, c.height);
    form->Show();
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), 0);
    EXPECT_LE(form->OuterWidth(), c.width);
    EXPECT_LE(form->OuterHeight(), c.height);
    EXPECT_LE(form->Chart2->Top() + form->Chart2->Height(), form->ClientHeight());
    if (c.width * 3 == c.height * 4) {
        EXPECT_NEAR(form->OuterWidth(), c.width, 1);
    }
    // Both labels that name a file, with a long name in them.
    form->Label3->SetCaption("/home/someone/recordings/take.wav");
    form->Label4->SetCaption("/home/someone/recordings/final.wav");
    for (TComponent* component : form->Components()) {
        if (auto* control = dynamic_cast<TControl*>(component)) {
            EXPECT_EQ(Clipped(control), "") << control->Name << " \"" << control->Caption() << "\"";
        }
    }
    // The charts' titles and axis labels grow with the window.
    EXPECT_NEAR(form->Chart1->Font()->Height, form->Button3->Font()->Height, 0);
    TRect plot = form->Chart1->ChartRect();
    EXPECT_GE(plot.Top, QFontMetrics(form->Chart1->Widget()->font()).height());
}

// The lower edit buttons reach into the chart's title margin: on the window they look as they do
// alone, nothing of the chart over them.
TEST_P(Screens, TheEditButtonsAreDrawnWholeAboveTheChart) {
    SetScreenSize(GetParam().width, GetParam().height);
    form->Show();
    for (TButton* b : {form->Button4, form->Button9, form->Button11}) {
        // The rounded corners show what lies behind: compared inside them.
        QRect inner = b->Widget()->rect().adjusted(3, 3, -3, -3);
        QImage onWindow = form->Widget()->grab(inner.translated(b->Widget()->pos())).toImage();
        QImage alone = b->Widget()->grab(inner).toImage();
        EXPECT_EQ(onWindow.convertToFormat(QImage::Format_RGB32),
                  alone.convertToFormat(QImage::Format_RGB32))
            << b->Caption() << " is covered";
    }
}

// What a window fitted to a screen shows at its scale, in pixels.
struct ShownSizes {
    double WindowWidth, Indicator, Glyph, BoxText, BoxIcon, BoxWidth, CaptionWidth;
    int TextLines;
};

// The height of the pixels in an image that match a test.
template <class Match> int InkHeight(const QImage& image, Match match) {
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixel(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom < top ? 0 : bottom - top + 1;
}

ShownSizes SizesAt(int width, int height) {
    SetScreenSize(width, height);
    TForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    SetScreenWidth(0);
    WriteWave("t.wav", 2, 44100, 16, Samples16({1, 2, 3, 4}));
    form->ChoosePlaybackFile("t.wav"); // Play enabled: its glyph green
    ShownSizes s{};
    s.WindowWidth = form->ClientWidth();
    QWidget* box = form->CheckBox2->Widget();
    QStyleOptionButton option;
    option.initFrom(box);
    s.Indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).height();
    QImage play = form->MediaPlayer1->Widget()->findChild<QWidget*>("Play")->grab().toImage();
    s.Glyph = InkHeight(play, [](QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > 80; });
    bool seen = false;
    WhenModal<QMessageBox>(
        [&](QMessageBox* shown) {
            auto* label = shown->findChild<QLabel*>("qt_msgbox_label");
            s.BoxText = QFontInfo(label->font()).pixelSize();
            s.TextLines = label->height() / QFontMetrics(label->font()).height();
            s.BoxIcon = shown->iconPixmap().height();
            s.BoxWidth = shown->width();
            QFont title = QApplication::font();
            title.setBold(true);
            s.CaptionWidth = QFontMetrics(title).horizontalAdvance(shown->windowTitle());
            shown->accept();
        },
        &seen);
    SetMessageBoxResponder(nullptr);
    Application->MessageBox("File not found", "PLAYBACK FILE", MB_OK | MB_ICONWARNING);
    EXPECT_TRUE(seen) << "no box at " << width;
    delete form;
    return s;
}

// Indicators, glyphs and message boxes grow as the window does; a box holds its caption.
TEST(Scaling, IndicatorsGlyphsAndBoxesGrowWithTheWindow) {
    ScratchDir dir;
    ShownSizes small = SizesAt(1024, 768), large = SizesAt(3840, 2160);
    double ratio = large.WindowWidth / small.WindowWidth;
    auto expectRatio = [&](const char* what, double a, double b) {
        ASSERT_GT(a, 0) << what << " not found";
        EXPECT_NEAR(b / a / ratio, 1.0, 0.15) << what << ": " << a << " px, then " << b << " px";
    };
    expectRatio("check box indicator", small.Indicator, large.Indicator);
    expectRatio("player glyph", small.Glyph, large.Glyph);
    expectRatio("message box text", small.BoxText, large.BoxText);
    expectRatio("message box icon", small.BoxIcon, large.BoxIcon);
    for (const ShownSizes& s : {small, large}) {
        EXPECT_GE(s.BoxWidth, s.CaptionWidth + 100) << "the box is narrower than its caption";
        EXPECT_EQ(s.TextLines, 1) << "\"File not found\" wraps";
    }
}

// The focused control shows a frame at every scale: its picture focused differs from the one
// unfocused by a closed line around its middle, as thick as the window's scale.
TEST_P(Screens, TheFocusedControlShowsAFrame) {
    SetScreenSize(GetParam().width, GetParam().height);
    form->Show();
    QApplication::setActiveWindow(form->Widget());
    double scale = form->Scale();
    for (TWinControl* control :
         std::initializer_list<TWinControl*>{form->Button3, form->CheckBox2, form->TrackBar1}) {
        QWidget* w = control->Widget();
        w->clearFocus();
        QImage plain = w->grab().toImage();
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(w->hasFocus()) << control->Name;
        QImage focused = w->grab().toImage();
        // The changed pixels: their bounding box, and how many lie on each of its four sides.
        QRect box;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != plain.pixel(x, y)) box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty()) << control->Name << " shows no focus frame";
        int sides[4] = {0, 0, 0, 0}, thickness = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            int run = 0;
            for (int x = box.left(); x <= box.right(); ++x) {
                if (focused.pixel(x, y) == plain.pixel(x, y)) continue;
                sides[0] += x == box.left();
                sides[1] += x == box.right();
                sides[2] += y == box.top();
                sides[3] += y == box.bottom();
            }
            for (int x = box.left(); x <= box.right() && focused.pixel(x, y) != plain.pixel(x, y);
                 ++x)
                ++run;
            thickness = std::max(thickness, run);
        }
        for (int side : sides)
            EXPECT_GE(side, box.height() / 8) << control->Name << ": the frame is not closed";
        EXPECT_GE(thickness, static_cast<int>(scale)) << control->Name << " at scale " << scale;
        EXPECT_LT(thickness, box.width() / 3) << control->Name << ": a fill, not a frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Common, Screens,
                         ::testing::Values(ScreenCase{"s1024x768", 1024, 768},
                                           ScreenCase{"s1280x1024", 1280, 1024},
                                           ScreenCase{"s1366x768", 1366, 768},
                                           ScreenCase{"s1920x1080", 1920, 1080},
                                           ScreenCase{"s3840x2160", 3840, 2160}),
                         [](const auto& test) { return std::string(test.param.name); });

class Charts : public SimulatedAudioWindowTest {
  protected:
    void SetUp() override {
        SimulatedAudioWindowTest::SetUp();
        WriteWave("long.wav", 2, 44100, 16, Tone(44100));
        WriteWave("short.wav", 2, 44100, 16, Tone(4410));
    }
    void ZoomIntoTheMiddle() {
        TRect plot = form->Chart1->ChartRect();
        SelectPlotPixels(*form, plot.Width() / 3, plot.Width() / 2);
        form->Button7Click(form->Button7);
    }
    // Both charts as they stand, and as a fresh redraw of the same state shows them.
    void ExpectNoStrayLines() {
        for (TChart* chart : {form->Chart1, form->Chart2}) {
            QImage shown = chart->Widget()->grab().toImage();
            chart->Repaint();
            EXPECT_EQ(shown, chart->Widget()->grab().toImage()) << chart->Name;
        }
    }
};

TEST_F(Charts, EmptyChartsShowNoWaveform) {
    ShowFile("long.wav");
    ASSERT_GT(RedPixels(form->Chart1), 0);
    ASSERT_GT(RedPixels(form->Chart2), 0);
    WriteWave("r48.wav", 2, 48000, 16, Tone(100));
    ShowFile("r48.wav"); // refused by the loader
    EXPECT_EQ(RedPixels(form->Chart1), 0);
    EXPECT_EQ(RedPixels(form->Chart2), 0);
    ShowFile("long.wav");
    chooser.Names.push_back(std::string("take"));
    form->Button1Click(form->Button1); // "Record Filename"
    EXPECT_EQ(RedPixels(form->Chart1), 0);
    EXPECT_EQ(RedPixels(form->Chart2), 0);
    ShowFile("long.wav");
    ForgetPlayUse(*form);
    form->MediaPlayer1->Press(btRecord);
    ASSERT_TRUE(form->Take.Capturing());
    EXPECT_EQ(RedPixels(form->Chart1), 0);
    EXPECT_EQ(RedPixels(form->Chart2), 0);
    form->MediaPlayer1->Press(btStop);
}

TEST_F(Charts, ALoadAfterAZoomShowsTheWholeNewFile) {
    ShowFile("long.wav");
    ZoomIntoTheMiddle();
    ASSERT_TRUE(form->Chart1->Zoomed());
    ShowFile("short.wav");
    EXPECT_FALSE(form->Selection.Zoomed);
    EXPECT_FALSE(form->Chart1->Zoomed());
    EXPECT_EQ(form->Chart1->BottomAxis.Maximum(), form->Series1->Count() - 1);
    for (TChart* chart : {form->Chart1, form->Chart2}) {
        auto columns = RedColumns(chart);
        EXPECT_GT(columns.front() + columns[1], 0) << chart->Name;
        EXPECT_GT(columns.back() + columns[columns.size() - 2], 0) << chart->Name;
    }
    // "Zoom Out" then changes nothing.
    QImage before = form->Chart1->Widget()->grab().toImage();
    form->Button4Click(form->Button4);
    EXPECT_EQ(form->Chart1->Widget()->grab().toImage(), before);
}

TEST_F(Charts, StopAfterAZoomsPlaybackKeepsTheShownFile) {
    chooser.Names.push_back(std::string("take"));
    form->Button1Click(form->Button1); // a record file is chosen
    ShowFile("long.wav");
    SetZoomsSilent(*form, false);
    ZoomIntoTheMiddle(); // the zoom plays the visible range
    ASSERT_TRUE(form->Timer1->Enabled());
    form->MediaPlayer1->Press(btStop);
    EXPECT_GT(RedPixels(form->Chart1), 0);
    EXPECT_GT(RedPixels(form->Chart2), 0);
    EXPECT_EQ(form->PlaybackFileName, "long.wav");
    EXPECT_EQ(form->Label4->Caption(), "long.wav");
    EXPECT_EQ(form->Channels, 2);
    EXPECT_EQ(form->BitsPerSample, 16);
    EXPECT_FALSE(FileExists("take.wav"));
}

TEST_F(Charts, ZoomingDuringAPlaybackLeavesNoCursorBehind) {
    ShowFile("long.wav");
    form->MediaPlayer1->Press(btPlay);
    for (int step = 0; step < 6; ++step) {
        AdvanceSimulatedWaveOut(20);
        form->Timer1Timer(form->Timer1);
        if (step == 1) ZoomIntoTheMiddle();
        if (step == 3) form->Button4Click(form->Button4);
        if (step == 4) form->Chart2->Repaint();
    }
    ASSERT_TRUE(form->Timer1->Enabled());
    form->MediaPlayer1->Press(btStop);
    ExpectNoStrayLines();
    // To the end of a playback, through a zoom and a repaint.
    form->MediaPlayer1->Press(btPlay);
    AdvanceSimulatedWaveOut(300);
    form->Timer1Timer(form->Timer1);
    form->Button4Click(form->Button4);
    form->Chart1->Repaint();
    AdvanceSimulatedWaveOut(2000);
    form->Timer1Timer(form->Timer1);
    form->Timer1Timer(form->Timer1);
    EXPECT_FALSE(form->Timer1->Enabled());
    ExpectNoStrayLines();
}

TEST_F(Charts, TheLastAxisLabelIsDrawnWhole) {
    WriteWave("n.wav", 1, 44100, 16, std::vector<uint8_t>(15871 * 2, 0));
    ShowFile("n.wav");
    QImage shot = form->Chart1->Widget()->grab().toImage();
    TRect plot = form->Chart1->ChartRect();
    // Ink of the bottom labels ends before the chart's right edge.
    int rightmost = 0;
    for (int y = plot.Bottom + 2; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 60) rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, plot.Right - 40);
    EXPECT_LT(rightmost, shot.width() - 1);
}

// The bottom axis labels the shown file's time. Each label's ink on the chart is as wide as its
// expected text in the axis font: "0:02.5" and the point number 7875 are told apart.
TEST_F(Charts, TheBottomAxisShowsTimeWiderZoomedInFar) {
    WriteWave("five.wav", 1, 22050, 16, std::vector<uint8_t>(22050 * 5 * 2, 0));
    ShowFile("five.wav");
    auto expectLabels = [&](const std::vector<std::string>& expected) {
        std::vector<int> widths = BottomLabelWidths(form->Chart1);
        ASSERT_EQ(widths.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            // Within two pixels of sub-pixel placement; a letter more or less is five or more.
            EXPECT_NEAR(widths[i], ExpectedLabelWidth(form->Chart1, expected[i]), 2) << expected[i];
    };
    EXPECT_EQ(form->Chart1->BottomAxis.Maximum(), 15749);
    expectLabels({"0:00.0", "0:01.2", "0:02.5", "0:03.7", "0:05.0"});
    EXPECT_EQ(form->Chart1->BottomAxis.Label(7875, 3937), "0:02.5");
    // Zoomed in twice to a few dozen points: labels a few milliseconds apart.
    for (int zoom = 0; zoom < 2; ++zoom) {
        TRect plot = form->Chart1->ChartRect();
        int from = plot.Left + plot.Width() / 2;
        SelectPlotPixels(*form, from - plot.Left, from - plot.Left + plot.Width() / 20);
        form->Button7Click(form->Button7);
    }
    double lo = form->Chart1->BottomAxis.Minimum(), hi = form->Chart1->BottomAxis.Maximum();
    std::vector<std::string> zoomed;
    for (int i = 0; i <= 4; ++i)
        zoomed.push_back(TimeLabel(std::round(lo + (hi - lo) * i / 4) * 7 / 22050.0,
                                   (hi - lo) / 4 * 7 / 22050.0));
    EXPECT_EQ(zoomed.front().size(), 8u) << zoomed.front(); // m:ss.mmm
    expectLabels(zoomed);
}

TEST_F(Controls, TabVisitsTheControlsInTheFormsOrder) {
    WriteWave("long.wav", 2, 44100, 16, Tone(4410));
    form->Show();
    chooser.Names.push_back(std::string("long.wav"));
    form->Button2Click(form->Button2); // the player is enabled
    QWidget* window = form->Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    form->Button3->Widget()->setFocus();
    std::vector<std::string> visited;
    for (int i = 0; i < 24; ++i) {
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The window's own controls, then those added beside them, then round to Exit.
    std::vector<std::string> expected = {
        "Button3",   "CheckBox1", "CheckBox2",     "CheckBox3", "CheckBox4", "CheckBox6",
        "CheckBox7", "CheckBox8", "Button1",       "Button2",   "Button4",   "Button5",
        "Play",      "Record",    "TrackBar2",     "Edit2",     "TrackBar1", "Edit1",
        "Button6",   "ComboBox1", "StopAfterEdit", "InputBox",  "Button3",   "CheckBox1"};
    EXPECT_EQ(visited, expected);
}

// By keyboard alone: a button that goes off when pressed hands the focus to an enabled
// neighbour, never on round the tab order to Exit, so Space twice on Undo leaves the window
// open; Play and Stop keep the focus in the player; Enter presses a button as Space does.
class Keyboard : public SimulatedOutputWindowTest {};

TEST_F(Keyboard, TheFocusStaysWhereTheUserWorks) {
    WriteWave("long.wav", 2, 44100, 16, Tone(44100));
    form->Show();
    ShowFile("long.wav");
    QWidget* window = form->Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto press = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };
    auto focused = [] { return QApplication::focusWidget()->objectName().toStdString(); };
    form->Button5->Widget()->setFocus();
    press(Qt::Key_Return); // Normalise
    ASSERT_EQ(form->PlaybackFileName, "temp.wav") << "Enter did not press Normalise";
    for (TButton* offWhenPressed : {form->Button11, form->Button10}) {
        form->Button5Click(form->Button5);
        chooser.Names.push_back(std::string("saved.wav"));
        offWhenPressed->Widget()->setFocus();
        press(Qt::Key_Space);
        ASSERT_FALSE(offWhenPressed->Enabled());
        EXPECT_TRUE(focused() == "Button4" || focused() == "Button5")
            << "after " << offWhenPressed->Caption() << " the focus is on " << focused();
        press(Qt::Key_Space);
        EXPECT_TRUE(window->isVisible()) << "the second Space closed the window";
    }
    ShowFile("long.wav");
    window->findChild<QWidget*>("Play")->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(form->Timer1->Enabled()) << "Space did not press Play";
    EXPECT_EQ(focused(), "Stop");
    press(Qt::Key_Space);
    EXPECT_FALSE(form->Timer1->Enabled()) << "Space did not press Stop";
    EXPECT_EQ(focused(), "Play");
    // The keypad's Enter presses a button as Return does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(form->Timer1->Enabled()) << "the keypad's Enter did not press Play";
    press(Qt::Key_Return);
    EXPECT_FALSE(form->Timer1->Enabled()) << "Return did not press Stop";
}

TEST_F(Controls, TheFileDialogRefusesAFolderThatDoesNotExist) {
    SetFileChooser(nullptr);
    bool refused = false, readOnlyBox = true, resizable = false, dialogSeen = false,
         boxSeen = false;
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            readOnlyBox = false;
            for (auto* box : dialog->findChildren<QCheckBox*>())
                readOnlyBox = readOnlyBox || box->isVisible();
            resizable = dialog->minimumSize() != dialog->maximumSize();
            dialog->findChild<QLineEdit*>("fileNameEdit")
                ->setText(QString::fromStdString(dir.Path("no/such/folder/x.wav")));
            WhenModal<QMessageBox>(
                [&, dialog](QMessageBox* box) {
                    refused = dialog->isVisible();
                    box->accept();
                    QTimer::singleShot(100, dialog, &QDialog::reject);
                },
                &boxSeen);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        },
        &dialogSeen);
    form->OpenDialog1->Title = "Playback File";
    EXPECT_FALSE(form->OpenDialog1->Execute());
    ASSERT_TRUE(dialogSeen) << "the dialog never came";
    EXPECT_TRUE(boxSeen) << "no box refused the name";
    EXPECT_TRUE(refused);
    EXPECT_FALSE(readOnlyBox);
    EXPECT_TRUE(resizable);
}

// The names a file dialog lists in the folder it shows, once its model has read them (within
// budgetMs).
QStringList ListedNames(QFileDialog* dialog, int budgetMs = 30000) {
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    QStringList names;
    PumpUntil(
        [&] {
            names.clear();
            QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                names << view->model()->index(r, 0, root).data().toString();
            return names.size() >= 2;
        },
        budgetMs);
    return names;
}

// The dialog opens where the last name was accepted, and lists wave files in any case.
TEST_F(Controls, TheFileDialogRemembersItsFolderAndListsUpperCaseWaveFiles) {
    SetFileChooser(nullptr);
    std::filesystem::create_directory("takes");
    for (const char* name : {"takes/Upper.WAV", "takes/lower.wav", "takes/notes.txt"})
        WriteFileBytes(name, {1});
    std::string shownFirst, shownSecond;
    QStringList listed;
    bool seen = false;
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            shownFirst = dialog->directory().absolutePath().toStdString();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("takes/lower.wav");
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        },
        &seen);
    form->OpenDialog1->Title = "Record File";
    ASSERT_TRUE(form->OpenDialog1->Execute());
    ASSERT_TRUE(seen) << "the first dialog never came";
    EXPECT_EQ(form->OpenDialog1->FileName, dir.Path("takes/lower.wav"));
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            shownSecond = dialog->directory().absolutePath().toStdString();
            listed = ListedNames(dialog);
            dialog->reject();
        },
        &seen);
    form->OpenDialog1->Title = "Playback File";
    EXPECT_FALSE(form->OpenDialog1->Execute());
    ASSERT_TRUE(seen) << "the second dialog never came";
    EXPECT_EQ(shownFirst, std::filesystem::current_path().string());
    EXPECT_EQ(shownSecond, dir.Path("takes"));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"Upper.WAV", "lower.wav"}));
}

// The first Down arrow in the file list selects the first file, and the list shows it.
TEST_F(Controls, TheFileListsFirstDownArrowSelectsTheFirstFile) {
    SetFileChooser(nullptr);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        WriteFileBytes(name, {1});
    QStringList selected;
    bool seen = false, drawn = false;
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            auto* list = dialog->findChild<QAbstractItemView*>("listView");
            // The three files listed and sorted, as the user sees them before pressing Down.
            auto listed = [&] {
                QModelIndex first = list->model()->index(0, 0, list->rootIndex());
                return list->model()->rowCount(list->rootIndex()) == 3 &&
                       first.data().toString() == "a.wav";
            };
            PumpUntil(listed, 30000);
            list->setFocus(Qt::TabFocusReason);
            QTest::keyClick(list, Qt::Key_Down);
            selected = dialog->selectedFiles();
            // The selected file is drawn as such on the list.
            QRect item = list->visualRect(list->currentIndex());
            QImage shot = list->viewport()->grab().toImage();
            QRgb highlight = list->palette().color(QPalette::Highlight).rgb();
            for (int x = item.left(); x <= item.right() && !drawn; ++x)
                drawn = shot.pixel(x, item.center().y()) == highlight;
            dialog->reject();
        },
        &seen);
    form->OpenDialog1->Title = "Playback File";
    EXPECT_FALSE(form->OpenDialog1->Execute());
    ASSERT_TRUE(seen) << "the dialog never came";
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(QFileInfo(selected.first()).fileName().toStdString(), "a.wav");
    EXPECT_TRUE(drawn) << "the selected file is not drawn selected";
}

// The file dialog and a message box lie inside the screen's work area, at any scale factor (this
// test runs again at QT_SCALE_FACTOR 2, where the work area is half as large).
TEST_F(Controls, TheFileDialogAndABoxFitTheWorkArea) {
    SetFileChooser(nullptr);
    form->Show();
    QRect area = form->Widget()->screen()->availableGeometry();
    QRect dialogAt, boxAt;
    bool seen = false;
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            dialogAt = dialog->geometry();
            dialog->reject();
        },
        &seen);
    form->OpenDialog1->Title = "Playback File";
    form->OpenDialog1->Execute();
    ASSERT_TRUE(seen) << "the dialog never came";
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            boxAt = box->geometry();
            box->accept();
        },
        &seen);
    SetMessageBoxResponder(nullptr);
    Application->MessageBox("This file already exists! Overwrite it?", "SAVE FILE",
                            MB_YESNO | MB_ICONQUESTION);
    ASSERT_TRUE(seen) << "the box never came";
    for (QRect at : {dialogAt, boxAt})
        EXPECT_TRUE(area.contains(at))
            << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << " outside "
            << area.width() << "x" << area.height();
}

// A dialog larger than the work area in one direction only is fitted too: it ends inside the
// area in both directions, keeping what fitted.
TEST_F(Controls, ADialogTooLargeInOneDirectionFitsTheWorkArea) {
    form->Show();
    QRect area = form->Widget()->screen()->availableGeometry();
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "too wide" : "too tall");
        QDialog dialog(form->Widget());
        QSize wanted = wide ? QSize(area.width() * 3 / 2, area.height() / 3)
                            : QSize(area.width() / 3, area.height() * 3 / 2);
        dialog.setMinimumSize(wanted);
        dialog.resize(wanted);
        FitInWorkArea(&dialog);
        QRect at(dialog.pos(), dialog.size());
        EXPECT_TRUE(area.contains(at))
            << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << " outside "
            << area.width() << "x" << area.height();
        EXPECT_EQ(wide ? at.height() : at.width(), wide ? wanted.height() : wanted.width());
    }
}

TEST_F(Controls, ThumbLengthSizesTheThumb) {
    form->Show();
    for (TTrackBar* bar : {form->TrackBar1, form->TrackBar2}) {
        auto* slider = static_cast<QSlider*>(bar->Widget());
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = Qt::Horizontal;
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = slider->value();
        opt.tickPosition = slider->tickPosition();
        QRect thumb = slider->style()->subControlRect(QStyle::CC_Slider, &opt,
                                                      QStyle::SC_SliderHandle, slider);
        EXPECT_EQ(thumb.height(), bar->ThumbLength);
    }
}

TEST_F(Controls, AProgressBarWithNoRangeIsDrawnEmpty) {
    form->Show();
    form->ProgressBar1->SetMax(0);
    auto* bar = static_cast<QProgressBar*>(form->ProgressBar1->Widget());
    QImage shot = bar->grab().toImage();
    QRgb fill = bar->palette().color(QPalette::Highlight).rgb();
    int filled = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            filled += shot.pixel(x, y) == fill;
    EXPECT_EQ(filled, 0);
    EXPECT_GT(bar->maximum(), bar->minimum());
}

// On a scaled screen the chart is drawn at the screen's own pixels, so its text is crisp, and
// the playback cursor, a one-pixel line, is one device pixel wide at any scale.
TEST_F(Controls, TheChartIsDrawnAtTheScreensPixels) {
    WriteWave("quiet.wav", 2, 44100, 16, std::vector<uint8_t>(44100 * 4, 0));
    UseSimulatedWaveOut(*form->MediaPlayer1);
    form->Show();
    ShowFile("quiet.wav");
    form->Chart1->Repaint();
    qreal ratio = form->Chart1->Widget()->devicePixelRatioF();
    QImage clean = form->Chart1->Image().copy();
    EXPECT_EQ(clean.devicePixelRatio(), ratio);
    EXPECT_EQ(clean.width(), int(std::ceil(form->Chart1->ClientWidth() * ratio)));
    EXPECT_EQ(clean.height(), int(std::ceil(form->Chart1->ClientHeight() * ratio)));
    form->MediaPlayer1->Press(btPlay);
    AdvanceSimulatedWaveOut(500);
    form->Timer1Timer(form->Timer1);
    QImage cursor = form->Chart1->Image();
    TRect plot = form->Chart1->ChartRect();
    int row = int((plot.Top + plot.Bottom) / 2 * ratio), changed = 0;
    for (int x = 0; x < clean.width(); ++x)
        changed += cursor.pixel(x, row) != clean.pixel(x, row) ? 1 : 0;
    EXPECT_EQ(changed, 1) << "the cursor line is " << changed << " device pixels wide";
    form->MediaPlayer1->Press(btStop);
}
