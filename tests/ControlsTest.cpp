// The package's gauge checked to the pixel, its track bar's window style, and its contents.
#include "ControlsPackage.h"
#include "Forms.h"
#include "Xgauge.h"
#include "Xtrackbar.h"

#include <QImage>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Resolves a colour constant such as clHighlight into the plain value that At returns for a
// painted pixel, so the two can be compared directly.
uint32_t Rgb(TColor c) {
    return ColorToRGB(c);
}
// QImage::pixel returns alpha in the top byte; the mask drops it, since the expected values carry
// only 24 bits of colour.
uint32_t At(TxGauge& g, int x, int y) {
    return g.CanvasImage().pixel(x, y) & 0xFFFFFF;
}

struct GaugeFixture : ::testing::Test {
    TForm form{nullptr};
    TxGauge* gauge = nullptr;
    void SetUp() override {
        gauge = new TxGauge(&form);
        gauge->SetParent(&form);
    }
    void Paint() { gauge->PaintNow(); }
};
} // namespace

using Gauge = GaugeFixture;

// The gauge starts with a range of 0 to 100, so a progress of 50 over 150 pixels gives 150 * 50 /
// 100 = 75. The bar then covers columns 0 to 74, and column 75 is the first one of the background.
TEST_F(Gauge, HalfFullFillsHalfTheWidthAndReadsFiftyPercent) {
    gauge->SetBorderStyle(gbNone);
    gauge->SetProgress(50);
    Paint();
    EXPECT_EQ(gauge->Width(), 150);
    EXPECT_EQ(gauge->PixelWidth(), 75);
    EXPECT_EQ(At(*gauge, 74, 1), Rgb(clHighlight));
    EXPECT_EQ(At(*gauge, 75, 1), Rgb(clBtnFace));
    EXPECT_EQ(At(*gauge, 0, 0), Rgb(clHighlight)); // no border: the bar reaches the edge
}

// Two of three is 66.67 percent, and the cast to int cuts it to 66. A maximum of 0 leaves a range
// with no width, where the percentage is defined as 100 instead of being divided out, and the
// progress is pulled down to 0.
TEST_F(Gauge, PercentagesAndTheEmptyAndDegenerateRanges) {
    gauge->SetMaxValue(3);
    gauge->SetProgress(2);
    gauge->CalculatePercentDone();
    EXPECT_EQ(int(gauge->PercentDone()), 66);
    gauge->SetMaxValue(0);
    gauge->CalculatePercentDone();
    EXPECT_EQ(gauge->PercentDone(), 100);
    EXPECT_EQ(gauge->Progress(), 0);
}

TEST_F(Gauge, TextChangesColourExactlyAtTheBarsEdge) {
    gauge->SetBorderStyle(gbNone);
    gauge->SetWidth(150);
    gauge->SetProgress(50);
    Paint();
    // Over the bar the text is drawn in TextBackColor, over the rest in TextForeColor: each is
    // the colour of the other area, so text pixels exist on both sides of x = 75.
    int onBar = 0, onRest = 0;
    // With the border off, a pixel on the bar's side that is not the bar's colour must belong to
    // the text, and likewise on the other side. Only "more than none" is asked, because the exact
    // number depends on the font.
    for (int y = 0; y < gauge->Height(); ++y)
        for (int x = 0; x < 150; ++x) {
            uint32_t p = At(*gauge, x, y);
            if (x < 75 && p != Rgb(clHighlight)) ++onBar;
            if (x >= 75 && p != Rgb(clBtnFace)) ++onRest;
        }
    EXPECT_GT(onBar, 0);
    EXPECT_GT(onRest, 0);
    // Without the text the same row must be two flat areas meeting at x = 75, which shows that the
    // odd pixels counted before came from the text.
    gauge->SetShowText(false);
    Paint();
    for (int x = 0; x < 150; ++x)
        EXPECT_EQ(At(*gauge, x, 10), x < 75 ? Rgb(clHighlight) : Rgb(clBtnFace));
}

// Progress is left at its starting value, which equals the minimum, so the bar has no width and
// even column 0 shows the background.
TEST_F(Gauge, AtMinimumThereIsNoBar) {
    gauge->SetBorderStyle(gbNone);
    gauge->SetShowText(false);
    Paint();
    EXPECT_EQ(gauge->BarRect().Right, 0);
    EXPECT_EQ(At(*gauge, 0, 5), Rgb(clBtnFace));
}

// The colours expected at six sample points, as 0xRRGGBB. innerTop lies one row below the top edge
// and tells a border of one line from a border of two.
struct BorderCase {
    TGaugeBorders border;
    uint32_t topLeft, top, left, bottom, right, innerTop;
};
// GaugeFixture is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Borders : public GaugeFixture, public ::testing::WithParamInterface<BorderCase> {};
TEST_P(Borders, LinesWhereTheStyleDrawsThem) {
    auto c = GetParam();
    gauge->SetShowText(false);
    gauge->SetBorderStyle(c.border);
    Paint();
    // Edges are sampled at their middle, away from the corners where two lines meet. Progress
    // stays at the minimum and the text is off, so neither the bar nor a glyph can cover a sample.
    int w = gauge->Width(), h = gauge->Height();
    EXPECT_EQ(At(*gauge, 0, 0), c.topLeft);
    EXPECT_EQ(At(*gauge, w / 2, 0), c.top);
    EXPECT_EQ(At(*gauge, 0, h / 2), c.left);
    EXPECT_EQ(At(*gauge, w / 2, h - 1), c.bottom);
    EXPECT_EQ(At(*gauge, w - 1, h / 2), c.right);
    EXPECT_EQ(At(*gauge, w / 2, 1), c.innerTop);
}
// Grey face, white, mid grey, black and dark grey. gbSunken and gbDeepSunken differ in the table
// only at innerTop: face for the first, dark grey for the second.
const uint32_t F = 0xC0C0C0, W = 0xFFFFFF, S = 0x808080, K = 0x000000, D = 0x404040;
INSTANTIATE_TEST_SUITE_P(Table, Borders,
                         ::testing::Values(BorderCase{gbNone, F, F, F, F, F, F},
                                           BorderCase{gbSingle, K, K, K, K, K, F},
                                           BorderCase{gbSunken, S, S, S, W, W, F},
                                           BorderCase{gbDeepSunken, S, S, S, W, W, D},
                                           BorderCase{gbRaised, W, W, W, S, S, F}));

// Paint counts are read straight after each setter, so a repaint has to be counted by then. Limits
// are clamped against each other: a maximum of -10 stops at the minimum 0, and a minimum of 50
// then stops at the maximum 0.
TEST_F(Gauge, SettersClampAndRepaintAsTheyShould) {
    Paint();
    int paints = gauge->PaintCount();
    gauge->SetProgress(-5);
    EXPECT_EQ(gauge->Progress(), 0);
    EXPECT_EQ(gauge->PaintCount(), paints + 1); // repaints even unchanged
    gauge->SetProgress(500);
    EXPECT_EQ(gauge->Progress(), 100);
    // clHighlight is already the bar's colour, so the count stays at the two repaints the progress
    // calls caused.
    gauge->SetBarForeColor(clHighlight);
    EXPECT_EQ(gauge->PaintCount(), paints + 2); // no change, no repaint
    gauge->SetMaxValue(-10);
    EXPECT_EQ(gauge->MaxValue(), 0);
    EXPECT_EQ(gauge->Progress(), 0);
    gauge->SetMinValue(50);
    EXPECT_EQ(gauge->MinValue(), 0);
    // A minimum raised past the progress takes the progress with it: never below 0 %.
    gauge->SetMaxValue(100);
    gauge->SetProgress(10);
    gauge->SetMinValue(40);
    // The progress of 10 lies below the new minimum of 40 and moves up to it, which makes the
    // percentage (40 - 40) / (100 - 40) = 0.
    EXPECT_EQ(gauge->Progress(), 40);
    Paint();
    EXPECT_EQ(gauge->PercentDone(), 0.0f);
}

TEST(TrackBar, SelectionRangeStyleFollowsEnableSelRange) {
    TForm form(nullptr);
    auto* bar = new TxTrackBar(&form);
    bar->SetParent(&form);
    EXPECT_FALSE(bar->EnableSelRange());
    EXPECT_FALSE(bar->WindowStyle() & TBS_ENABLESELRANGE);
    EXPECT_EQ(bar->WindowCreations(), 1);
    // Changing the property on a bar that has its window builds the window anew, from 1 creation
    // to 2; setting the same value again must not.
    bar->SetEnableSelRange(true);
    EXPECT_EQ(bar->WindowCreations(), 2);
    EXPECT_TRUE(bar->ShowsSelRange());
    bar->SetEnableSelRange(true);
    EXPECT_EQ(bar->WindowCreations(), 2);
    // Values set while a component is being loaded are there before its window is made, so a
    // single creation already carries the style.
    auto* loaded = LoadComponent<TxTrackBar>(&form, [&](TxTrackBar& t) {
        t.SetParent(&form);
        t.SetEnableSelRange(true);
    });
    EXPECT_EQ(loaded->WindowCreations(), 1);
    EXPECT_TRUE(loaded->ShowsSelRange());
}

TEST(Package, RegistersOnVornixAndRunsUnitHooksInOrder) {
    // The list of registered components outlives a single test, so it is emptied first; otherwise
    // the size and the indices below would depend on what ran before.
    ClearRegisteredComponents();
    Xgauge::Register();
    Xtrackbar::Register();
    ASSERT_EQ(RegisteredComponents().size(), 2u);
    EXPECT_EQ(RegisteredComponents()[0].Page, "Vornix");
    EXPECT_EQ(RegisteredComponents()[0].ClassName, "TxGauge");
    EXPECT_EQ(RegisteredComponents()[1].ClassName, "TxTrackBar");
    // The counters are compared with their values at this point, not with fixed numbers, because
    // the units may already have been started in this process.
    int g = Xgauge::InitCount(), t = Xtrackbar::InitCount(), c = ControlsPackage::InitCount();
    ControlsPackage::Initialize();
    EXPECT_EQ(Xgauge::InitCount(), g + 1);
    EXPECT_EQ(Xtrackbar::InitCount(), t + 1);
    EXPECT_EQ(ControlsPackage::InitCount(), c + 1);
    ControlsPackage::Finalize();
    // Finalizing undoes every unit the table started, the package's own included.
    EXPECT_EQ(Xgauge::InitCount(), g);
    EXPECT_EQ(Xtrackbar::InitCount(), t);
    EXPECT_EQ(ControlsPackage::InitCount(), c);
}

TEST(Package, DescriptionAndPaletteBitmapAreInTheLibrary) {
    const PackageResource* d = ControlsPackage::FindResource("DESCRIPTION");
    ASSERT_NE(d, nullptr);
    std::string text;
    // The text is stored with two bytes to a character, low byte first, so every second byte
    // spells it out. This works for plain ASCII only.
    for (unsigned i = 0; i < d->Size; i += 2)
        text += char(d->Data[i]);
    EXPECT_EQ(text, "Controls");
    const PackageResource* b = ControlsPackage::FindResource("TXGAUGE");
    ASSERT_NE(b, nullptr);
    QImage image = QImage::fromData(b->Data, int(b->Size), "BMP");
    EXPECT_EQ(image.width(), 24);
    EXPECT_EQ(image.height(), 24);
    // A BMP file starts with a 14-byte file header, and the bit depth lies 14 bytes into the info
    // header behind it, hence offset 28.
    EXPECT_EQ(b->Data[28], 4); // 4 bits per pixel: 16 colours
    // The palette is stored blue, green, red: the gauge's bar is navy, its face silver.
    EXPECT_EQ(image.pixel(5, 10), qRgb(0, 0, 128));
    EXPECT_EQ(image.pixel(0, 0), qRgb(192, 192, 192));
}
