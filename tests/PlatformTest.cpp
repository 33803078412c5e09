// The platform's rules that the window's handlers rely on.
#include "Chart.h"
#include "Forms.h"
#include "PlaybackFeed.h"
#include "Settings.h"
#include "SilenceWatch.h"
#include "SoundCalls.h"
#include "SoundMessages.h"
#include "SoundThread.h"
#include "SpscRing.h"
#include "SysUtils.h"
#include "TestData.h"
#include "TestDoubles.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct MulDivCase {
    int a, b, c, expected;
};
class MulDivTable : public ::testing::TestWithParam<MulDivCase> {};
TEST_P(MulDivTable, RoundsHalvesAwayFromZero) {
    auto [a, b, c, expected] = GetParam();
    EXPECT_EQ(MulDiv(a, b, c), expected) << a << "*" << b << "/" << c;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTable,
    ::testing::Values(MulDivCase{5, 1, 2, 3}, MulDivCase{-5, 1, 2, -3}, MulDivCase{7, 1, 2, 4},
                      MulDivCase{-7, 1, 2, -4}, MulDivCase{4, 1, 3, 1}, MulDivCase{-4, 1, 3, -1},
                      MulDivCase{5, 1, -2, -3}, MulDivCase{1, 1, 0, -1},
                      MulDivCase{INT_MAX, 2, 1, -1}, MulDivCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                      MulDivCase{614400, 1, 61440, 10}, MulDivCase{92160, 1, 61440, 2},
                      MulDivCase{92156, 1, 61440, 1}));

TEST(MulDiv64, KeepsLengthsPastTwoGiB) {
    EXPECT_EQ(MulDiv64(3'000'000'001LL, 1, 2), 1'500'000'001LL);
    EXPECT_EQ(MulDiv64(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv64(1, 1, 0), -1);
}

TEST(FileFunctions, HandlesNeverZeroAndBadHandlesFail) {
    ScratchDir dir;
    int h = FileCreate("a.bin");
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileWrite(h, "abcd", 4), 4);
    FileClose(h);
    EXPECT_TRUE(FileExists("a.bin"));
    for (int bad : {0, -1}) {
        char b[4];
        EXPECT_EQ(FileRead(bad, b, 4), -1);
        EXPECT_EQ(FileWrite(bad, b, 4), -1);
        EXPECT_EQ(FileSeek(bad, 0, soFromBeginning), -1);
    }
    EXPECT_EQ(FileOpen("missing.bin", fmOpenRead), -1);
    EXPECT_TRUE(DeleteFile("a.bin"));
    EXPECT_FALSE(FileExists("a.bin"));
}

TEST(FileFunctions, SeeksPastTwoGiBInASparseFile) {
    ScratchDir dir;
    int h = FileCreate("big.bin");
    const int64_t far = 3'000'000'000LL;
    ASSERT_EQ(FileSeek(h, far, soFromBeginning), far);
    ASSERT_EQ(FileWrite(h, "xy", 2), 2);
    EXPECT_EQ(FileSeek(h, 0, soFromEnd), far + 2);
    EXPECT_EQ(FileSeek(h, far, soFromBeginning), far);
    char b[2];
    EXPECT_EQ(FileRead(h, b, 2), 2);
    EXPECT_EQ(b[1], 'y');
    FileClose(h);
}

// Few pieces go one call each, many go in batches: both must give the pieces a plain read gives,
// stop at the first piece cut short by the file's end, and refuse bad handles.
TEST(FileFunctions, StridedReadsGiveWhatPlainReadsGive) {
    ScratchDir dir;
    int h = FileCreate("pieces.bin");
    std::vector<uint8_t> bytes(300'000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    ASSERT_EQ(FileWrite(h, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    struct Case {
        int64_t first, stride, count;
        int piece;
        int64_t whole;
    };
    for (Case c : {Case{44, 1000, 10, 4, 10}, Case{44, 4096, 73, 4, 73}, Case{0, 3, 2000, 2, 2000},
                   Case{44, 299'960 / 2, 3, 4, 2}, Case{44, 10'000, 100, 4, 30},
                   Case{299'998, 0, 80, 4, 0}, Case{5, 0, 70, 1, 70}}) {
        std::vector<uint8_t> got(size_t(c.count * c.piece), 0xEE);
        EXPECT_EQ(FileReadStrided(h, c.first, c.stride, c.count, c.piece, got.data()), c.whole)
            << c.first << " " << c.stride << " " << c.count;
        for (int64_t k = 0; k < c.whole; ++k)
            for (int b = 0; b < c.piece; ++b)
                ASSERT_EQ(got[size_t(k * c.piece + b)], bytes[size_t(c.first + k * c.stride + b)])
                    << "piece " << k;
    }
    EXPECT_EQ(FileSeek(h, 0, soFromCurrent), int64_t(bytes.size())); // the position stays
    FileClose(h);
    uint8_t b[4];
    for (int bad : {0, -1, 9999})
        EXPECT_EQ(FileReadStrided(bad, 0, 4, 100, 4, b), 0);
}

// Reads long enough to be split between two threads give what one read gives, and leave the
// position behind the bytes read, also when the file ends early.
TEST(FileFunctions, LongReadsGiveEveryByteAndTheRightPosition) {
    ScratchDir dir;
    int h = FileCreate("long.bin");
    const int64_t length = (int64_t(70) << 20) + 12345;
    std::vector<std::pair<int64_t, char>> marks = {
        {0, 'a'}, {4095, 'b'}, {length / 2, 'c'}, {(length / 2) & ~4095, 'd'}, {length - 1, 'e'}};
    for (auto [at, c] : marks) {
        FileSeek(h, at, soFromBeginning);
        FileWrite(h, &c, 1);
    }
    for (int64_t from : {int64_t(0), int64_t(3)}) {
        std::vector<char> got(size_t(length + 100), 'x');
        FileSeek(h, from, soFromBeginning);
        ASSERT_EQ(FileRead(h, got.data(), length + 100), length - from);
        EXPECT_EQ(FileSeek(h, 0, soFromCurrent), length);
        for (auto [at, c] : marks)
            EXPECT_EQ(at >= from ? got[size_t(at - from)] : c, c) << at;
        EXPECT_EQ(got[size_t(length - from)], 'x');
        EXPECT_EQ(std::count(got.begin(), got.begin() + (length - from), '\0'),
                  length - from - int64_t(std::count_if(marks.begin(), marks.end(), [&](auto m) {
                      return m.first >= from;
                  })));
    }
    FileClose(h);
}

TEST(LargeBlocks, AlignedForLargePagesAndWholeOrNull) {
    for (int64_t bytes :
         {int64_t(1), int64_t(4096), int64_t(3) << 20, (int64_t(10) << 20) + 16428}) {
        auto* p = static_cast<uint8_t*>(AllocateLargeBlock(bytes));
        ASSERT_NE(p, nullptr);
        if (bytes >= (1 << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 << 20), 0u);
        }
        std::memset(p, 0x5A, size_t(bytes));
        EXPECT_EQ(p[bytes - 1], 0x5A);
        std::free(p);
    }
    for (int64_t bad : {int64_t(0), int64_t(-5), INT64_MAX})
        EXPECT_EQ(AllocateLargeBlock(bad), nullptr);
}

std::string Contents(const char* name) {
    std::string s(64, '\0');
    int h = FileOpen(name, fmOpenRead);
    s.resize(size_t(std::max<int64_t>(0, FileRead(h, s.data(), 64))));
    FileClose(h);
    return s;
}

TEST(FileFunctions, RenameReplacesAFileAndLeavesEverythingWhenItCannot) {
    ScratchDir dir;
    auto make = [](const char* name, const char* text) {
        int h = FileCreate(name);
        FileWrite(h, text, int64_t(strlen(text)));
        FileClose(h);
    };
    make("new.wav", "new");
    make("old.wav", "old");
    EXPECT_EQ(RenameFile("new.wav", "old.wav"), RenameResult::Ok);
    EXPECT_EQ(Contents("old.wav"), "new");
    EXPECT_FALSE(FileExists("new.wav"));
    EXPECT_EQ(RenameFile("old.wav", "fresh.wav"), RenameResult::Ok);
    EXPECT_EQ(Contents("fresh.wav"), "new");
    ASSERT_EQ(mkdir("folder", 0700), 0);
    EXPECT_EQ(RenameFile("fresh.wav", "folder"), RenameResult::Failed);
    EXPECT_EQ(Contents("fresh.wav"), "new");
    EXPECT_EQ(RenameFile("missing.wav", "fresh.wav"), RenameResult::Failed);
    EXPECT_EQ(Contents("fresh.wav"), "new");
    ASSERT_EQ(link("fresh.wav", "same.wav"), 0);
    for (const char* to : {"fresh.wav", "same.wav"}) {
        EXPECT_EQ(RenameFile("fresh.wav", to), RenameResult::Ok);
        EXPECT_EQ(Contents(to), "new");
    }
}

TEST(Components, OwnerDestroysWhatItOwnsAndNotifies) {
    struct Watcher : TComponent {
        using TComponent::TComponent;
        TComponent* removed = nullptr;
        void Notification(TComponent* c, TOperation op) override {
            if (op == opRemove) removed = c;
        }
    };
    Watcher watcher(nullptr);
    auto* owner = new TComponent(nullptr);
    auto* child = new TComponent(owner);
    watcher.FreeNotification(child);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(watcher.removed, child);
}

TEST(Components, LoadedLikeAStoredForm) {
    bool loadingDuringAssign = false;
    auto* c = LoadComponent<TComponent>(
        nullptr, [&](TComponent& x) { loadingDuringAssign = x.ComponentState & csLoading; });
    EXPECT_TRUE(loadingDuringAssign);
    EXPECT_FALSE(c->ComponentState & csLoading);
    delete c;
}

struct Counter : TObject {
    int clicks = 0;
    void Hit(TObject*) { ++clicks; }
};

TEST(Controls, CheckBoxRaisesOnClickOnlyOnARealChange) {
    TForm form(nullptr);
    Counter counter;
    auto* box = new TCheckBox(&form);
    box->SetParent(&form);
    box->OnClick = Bind(&counter, &Counter::Hit);
    box->SetChecked(false);
    EXPECT_EQ(counter.clicks, 0);
    box->SetChecked(true);
    box->SetChecked(true);
    EXPECT_EQ(counter.clicks, 1);
    box->Click();
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(counter.clicks, 2);
}

TEST(Controls, TrackBarClampsAndRaisesOnlyOnChange) {
    TForm form(nullptr);
    Counter counter;
    auto* bar = new TTrackBar(&form);
    bar->SetMax(300);
    bar->OnChange = Bind(&counter, &Counter::Hit);
    bar->SetPosition(500);
    EXPECT_EQ(bar->Position(), 300);
    bar->SetPosition(300);
    bar->SetPosition(-5);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(counter.clicks, 2);
}

TEST(Controls, EditRaisesOnlyOnChangeAndComboIndexFromCodeRaisesNothing) {
    TForm form(nullptr);
    Counter edits, combos;
    auto* edit = new TEdit(&form);
    edit->OnChange = Bind(&edits, &Counter::Hit);
    edit->SetText("50");
    edit->SetText("50");
    EXPECT_EQ(edits.clicks, 1);
    auto* combo = new TComboBox(&form);
    combo->Items.Add("a");
    combo->Items.Add("b");
    combo->OnChange = Bind(&combos, &Counter::Hit);
    combo->SetItemIndex(1);
    EXPECT_EQ(combos.clicks, 0);
    combo->Select(0);
    EXPECT_EQ(combos.clicks, 1);
    EXPECT_EQ(combo->GetItemIndex(), 0);
}

TEST(Controls, ScaleByScalesPlacesSizesAndFonts) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 500, 300);
    auto* box = new TGroupBox(&form);
    box->SetParent(&form);
    box->SetBounds(10, 20, 100, 50);
    auto* inner = new TButton(&form);
    inner->SetParent(box);
    inner->SetBounds(4, 6, 40, 20);
    form.ScaleBy(2, 1);
    EXPECT_EQ(form.ClientWidth(), 1000);
    EXPECT_EQ(box->Left(), 20);
    EXPECT_EQ(box->Width(), 200);
    EXPECT_EQ(inner->Top(), 12);
    EXPECT_EQ(inner->Font()->Height, -22);
}

TEST(Application, ExceptionInAHandlerIsReportedNotThrownThroughQt) {
    BoxLog boxes;
    TForm form(nullptr);
    struct Thrower : TObject {
        void Boom(TObject*) { throw EInOutError("waveInOpen: no device"); }
    } thrower;
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->OnClick = Bind(&thrower, &Thrower::Boom);
    form.Show();
    static_cast<QAbstractButton*>(button->Widget())->click();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].Text, "waveInOpen: no device");
    EXPECT_EQ(boxes.Calls[0].Flags & 0xF0, MB_ICONERROR);
}

TEST(ChartCanvas, NotXorFiguresDrawnTwiceRestoreEveryPixel) {
    TForm form(nullptr);
    auto* chart = new TChart(&form);
    chart->SetParent(&form);
    chart->SetBounds(0, 0, 300, 120);
    auto* series = new TFastLineSeries(&form);
    series->SetChart(chart);
    for (int i = 0; i < 1000; ++i)
        series->Add((i * 37) % 2000 - 1000);
    chart->LeftAxis.SetMinMax(-1000, 1000);
    chart->Repaint();
    QImage before = chart->Image().copy();
    TCanvas* c = chart->Canvas();
    c->Pen.SetMode(pmNotXor);
    c->Brush.SetStyle(bsClear);
    c->Rectangle(200, 10, 60, 100); // right to left
    c->MoveTo(150, 10);
    c->LineTo(150, 100);
    EXPECT_NE(chart->Image(), before);
    c->Rectangle(200, 10, 60, 100);
    c->MoveTo(150, 10);
    c->LineTo(150, 100);
    EXPECT_EQ(chart->Image(), before);
}

// Points added in blocks give the same series, axis and picture as points added one by one.
TEST(ChartSeries, ValuesAddedInBlocksDrawLikeValuesAddedOneByOne) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 320, 300);
    auto chartWith = [&](int top) {
        auto* chart = new TChart(&form);
        chart->SetParent(&form);
        chart->SetBounds(0, top, 300, 120);
        chart->LeftAxis.SetMinMax(-1000, 1000);
        auto* series = new TFastLineSeries(&form);
        series->SetChart(chart);
        return std::pair{chart, series};
    };
    auto [single, singleSeries] = chartWith(0);
    auto [blocks, blockSeries] = chartWith(140);
    form.Show();
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(float((i * 37) % 2000 - 1000));
    single->Image(); // drawn once while empty, so a missed update would show
    blocks->Image();
    for (float v : values)
        singleSeries->Add(v);
    blockSeries->AddValues({values.begin(), values.begin() + 300});
    blockSeries->AddValues({});
    blockSeries->AddValues({values.begin() + 300, values.end()});
    EXPECT_EQ(blockSeries->Values(), singleSeries->Values());
    EXPECT_EQ(blocks->BottomAxis.Maximum(), 999);
    EXPECT_EQ(blocks->BottomAxis.Maximum(), single->BottomAxis.Maximum());
    EXPECT_EQ(blocks->Image(), single->Image());
}

// The ring between two threads: everything written comes out once, in order, across its end,
// and a full ring takes nothing more.
TEST(Ring, CarriesEveryElementInOrderBetweenTwoThreads) {
    SpscRing<uint8_t> ring(5);
    const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ring.Write(in, 7), 5);
    EXPECT_EQ(ring.Write(in, 1), 0);
    uint8_t out[8] = {};
    EXPECT_EQ(ring.Read(out, 3), 3);
    EXPECT_EQ(ring.Write(in + 5, 2), 2); // across the end
    uint8_t first = 0;
    ASSERT_TRUE(ring.Peek(first));
    EXPECT_EQ(first, 4);
    ring.Drop(1);
    EXPECT_EQ(ring.Read(out + 3, 8), 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    EXPECT_FALSE(ring.Peek(first));

    SpscRing<int64_t> numbers(64);
    constexpr int64_t kCount = 200000;
    std::thread producer([&] {
        for (int64_t next = 0; next < kCount;)
            next += numbers.Write(&next, 1);
    });
    int64_t expected = 0, wrong = 0;
    while (expected < kCount) {
        int64_t value = 0;
        if (numbers.Read(&value, 1) == 1) wrong += value != expected++;
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(numbers.ReadCount(), kCount);
}

// The sound output's feed at 1000 frames a second, 16-bit mono: two bytes a millisecond. The
// range is bytes 100 to 700 of data whose byte i is i & 0xFF, all of it in the ring at once.
struct FeedFixture {
    std::vector<uint8_t> data = std::vector<uint8_t>(800);
    PlaybackFeed feed;
    explicit FeedFixture(int leadMs) {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i);
        feed.Start({data.data(), 100, 700, 1, 16, 1000}, leadMs);
    }
    // Fills a block of frames that the device plays from dacTime; the bytes it got.
    std::vector<uint8_t> Fill(int64_t frames, double dacTime) {
        std::vector<uint8_t> out(size_t(frames * 2), 0xEE);
        feed.Fill(out.data(), frames, dacTime);
        return out;
    }
};

// The position is the byte heard at a time: the block that starts at a device time begins with
// the byte the callback was at when it filled that block, not with the byte after it.
TEST(PlaybackFeed, PositionIsTheByteHeardByTheDevicesClock) {
    struct Case {
        double now;
        int64_t position;
    };
    FeedFixture f(0);
    f.Fill(100, 10.0); // bytes 100-299 from 10.0 s
    f.Fill(100, 10.1); // bytes 300-499 from 10.1 s
    f.Fill(50, 10.2);  // bytes 500-599 from 10.2 s
    // (Times lie half a frame into a frame: the clock's arithmetic is in doubles.)
    for (Case c : {Case{10.2005, 500}, Case{10.2255, 550}, Case{10.0995, 300}, Case{10.1495, 400},
                   Case{9.0, 100}, Case{10.2605, 600}, Case{11.0, 600}}) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(f.feed.Position(c.now, 0.15), c.position); // never past what was sent
    }
    // Without device times: what was sent less the latency.
    FeedFixture late(0);
    late.Fill(200, 0);
    EXPECT_EQ(late.feed.Position(5.0, 0.05), 400);
    EXPECT_EQ(late.feed.Position(5.0, 1.0), 100);
}

// The silence before the range comes first, and the range's first byte is heard after it; past
// the range's end the device gets silence and the position stays at the end.
TEST(PlaybackFeed, LeadSilenceThenTheRangeThenSilence) {
    FeedFixture f(50); // 50 ms: 100 bytes of silence
    std::vector<uint8_t> first = f.Fill(75, 20.0);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 100),
              std::vector<uint8_t>(100, 0));
    EXPECT_EQ(first[100], 100);
    EXPECT_EQ(first[149], 149 & 0xFF);
    EXPECT_EQ(f.feed.Position(20.0505, 0.15), 100);
    EXPECT_EQ(f.feed.Position(20.0605, 0.15), 120);
    std::vector<uint8_t> rest = f.Fill(300, 20.075); // bytes 150-699, then silence
    EXPECT_EQ(rest[0], 150);
    EXPECT_EQ(rest[549], 699 & 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(rest.begin() + 550, rest.end()), std::vector<uint8_t>(50, 0));
    EXPECT_EQ(f.feed.Position(20.3485, 0.15), 696);
    EXPECT_EQ(f.feed.Position(20.35, 0.15), 700);
}

// 8-bit samples are unsigned: their silence, before the range and after it, is 0x80.
TEST(PlaybackFeed, EightBitSilenceIsTheMiddleValue) {
    std::vector<uint8_t> data(400, 0x10);
    PlaybackFeed feed;
    feed.Start({data.data(), 0, 200, 1, 8, 1000}, 50); // 50 ms: 50 bytes of lead
    std::vector<uint8_t> out(300, 0xEE);
    feed.Fill(out.data(), 300, 1.0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 50), std::vector<uint8_t>(50, 0x80));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 50, out.begin() + 250),
              std::vector<uint8_t>(200, 0x10));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 250, out.end()), std::vector<uint8_t>(50, 0x80));
}

// A stop drains the device only once the range's last byte has been handed over; a stop before
// that cuts at once.
TEST(PlaybackFeed, AllSentExactlyWhenTheLastByteIsTaken) {
    FeedFixture f(0);
    EXPECT_FALSE(f.feed.AllSent());
    f.Fill(299, 1.0);
    EXPECT_FALSE(f.feed.AllSent()); // one frame to go
    f.Fill(1, 1.299);
    EXPECT_TRUE(f.feed.AllSent());
    f.Fill(10, 1.3);
    EXPECT_TRUE(f.feed.AllSent());
}

// Every failure of the player has a text, and no two codes of the player or the capture share
// one; the text call cuts a text to the room it is given.
TEST(SoundMessages, EveryCodeHasItsOwnText) {
    std::vector<std::string> texts;
    for (int f = 0; f < int(PlayerFailure::Count); ++f) {
        texts.push_back(PlayerFailureText(PlayerFailure(f)));
        EXPECT_FALSE(texts.back().empty()) << "player failure " << f << " has no text";
    }
    for (MMRESULT r = MMSYSERR_NOERROR; r <= MMSYSERR_NOANSWER; ++r)
        if (const char* text = CaptureResultText(r)) texts.push_back(text);
    for (MMRESULT r : {MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_ALLOCATED, MMSYSERR_NODRIVER,
                       MMSYSERR_NOMEM, MMSYSERR_INVALPARAM, WAVERR_BADFORMAT, MMSYSERR_NOANSWER})
        EXPECT_NE(CaptureResultText(r), nullptr) << "the capture gives " << r << " without a text";
    for (const std::string& t : texts)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), t), 1) << t;
    EXPECT_EQ(PlayerFailureText(PlayerFailure::CannotOpenFile, "a.wav"),
              "Can't open the file to play: a.wav");
    char small[8];
    EXPECT_EQ(waveOutGetErrorTextA(WAVERR_BADFORMAT, small, sizeof small), MMSYSERR_NOERROR);
    EXPECT_STREQ(small, "The sou");
    EXPECT_EQ(waveOutGetErrorTextA(12345, small, sizeof small), MMSYSERR_BADERRNUM);
}

// Standard error keeps the program's own lines, whichever thread writes them and whenever: only
// the sound libraries' own lines are dropped. A library's line written in pieces leaves another
// thread's line between them whole, an empty line behind it goes with it, and a piece that
// cannot begin a library's line goes out at once, without waiting for its end.
TEST(StandardError, KeepsEveryLineButTheSoundLibrariesOwn) {
    QuietSoundLibraries();
    StandardErrorCapture capture;
    std::fprintf(stderr, "Sonmara: first\n");
    ASSERT_TRUE(CallWithin(kSoundWindowBudget,
                           [] { std::fprintf(stderr, "Sonmara: open the sound input: x\n"); }, {}));
    std::atomic<int> step{0};
    std::thread library([&] {
        std::fprintf(stderr, "ALSA lib pcm.c:1:(open) ");
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        std::fprintf(stderr, "Unknown PCM\n");
        std::fputc('\n', stderr);
        std::fprintf(stderr, "Expression 'x' failed\n");
    });
    while (step != 1)
        std::this_thread::yield();
    std::fprintf(stderr, "Sonmara: between\n");
    step = 2;
    library.join();
    std::fprintf(stderr, "Sonmara: no end of line yet");
    std::fflush(stderr);
    EXPECT_EQ(capture.Text(), "Sonmara: first\nSonmara: open the sound input: x\n"
                              "Sonmara: between\nSonmara: no end of line yet");
    std::fprintf(stderr, "\n");
}

// The sound thread answers every request that returns at once, however many come.
TEST(SoundThread, AnswersEveryQuickRequest) {
    SoundThread sound;
    int ran = 0, answered = 0;
    for (int i = 0; i < 5000; ++i)
        answered += sound.CallWithin(kSoundWindowBudget, [&] { ++ran; }, {});
    EXPECT_EQ(answered, 5000);
    EXPECT_EQ(ran, 5000);
}

// Behind a call that hangs, a request not yet begun by its deadline is given up and never runs;
// the hung one's undo runs once it returns; the thread then serves the next request.
TEST(SoundThread, ARequestGivenUpBeforeItBeganNeverRuns) {
    SoundThread sound;
    std::atomic<bool> release{false}, undone{false}, late{false};
    bool hungAnswered = sound.CallWithin(
        std::chrono::milliseconds(50),
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { undone = true; });
    EXPECT_FALSE(hungAnswered);
    EXPECT_FALSE(sound.CallWithin(std::chrono::milliseconds(50), [&] { late = true; }, {}));
    release = true;
    EXPECT_TRUE(sound.CallWithin(kSoundWindowBudget * 10, [] {}, {}))
        << "the thread never came back";
    EXPECT_TRUE(undone);
    EXPECT_FALSE(late);
}

// A sound thread that goes ends its thread once what was queued has run; one held in a hung call
// is let go at its owner's budget, and ends on its own once the call returns.
TEST(SoundThread, QuitsWhenItGoesAndLetsAHungCallGo) {
    std::atomic<int> ran{0};
    auto sound = std::make_unique<SoundThread>(std::chrono::seconds(30));
    for (int i = 0; i < 3; ++i)
        sound->Post([&] { ++ran; });
    sound.reset();
    EXPECT_EQ(ran, 3) << "what was queued did not run before the thread ended";
    std::atomic<bool> release{false}, returned{false};
    auto held = std::make_unique<SoundThread>(std::chrono::milliseconds(100));
    held->Post([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
    });
    held.reset(); // returns at its budget, the call still under way
    EXPECT_FALSE(returned);
    release = true;
    for (int i = 0; i < 30000 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(returned) << "the hung call never came back";
}

// One press's requests share one deadline, nested actions included; a wait outside any action
// has its own budget.
TEST(SoundThread, AnActionsRequestsShareItsDeadline) {
    {
        SoundAction action;
        auto deadline = SoundDeadline(kSoundWindowBudget * 2);
        EXPECT_LE(deadline, std::chrono::steady_clock::now() + kSoundWindowBudget);
        SoundAction nested;
        EXPECT_EQ(SoundDeadline(kSoundWindowBudget * 2), deadline);
        EXPECT_LT(SoundDeadline(std::chrono::milliseconds(0)), deadline);
    }
    EXPECT_GT(SoundDeadline(kSoundWindowBudget * 2),
              std::chrono::steady_clock::now() + kSoundWindowBudget);
}

// Silence is counted on the clock it is given: a stream heard again starts it afresh.
TEST(SilenceWatch, CountsQuietFromTheLastTimeItWasHeard) {
    SilenceWatch watch;
    const int64_t second = 1'000'000'000;
    EXPECT_FALSE(watch.QuietFor(2 * second, 10 * second));
    EXPECT_FALSE(watch.QuietFor(2 * second, 11 * second));
    watch.Heard();
    EXPECT_FALSE(watch.QuietFor(2 * second, 12 * second));
    EXPECT_FALSE(watch.QuietFor(2 * second, 14 * second));
    EXPECT_TRUE(watch.QuietFor(2 * second, 14 * second + 1));
}

// A process held stopped for longer than the silence limit carries on: the stall counts at most
// the longest step on the running clock, whichever of its threads wakes first (a stream's
// watcher reading the clock, or the clock's ticker), and the clock never goes back.
TEST(RunningClock, AStallCountsOneStepWhicheverThreadWakesFirst) {
    const int64_t period = RunningClock::kPeriod, step = RunningClock::kLongestStep;
    for (bool readerFirst : {true, false}) {
        SCOPED_TRACE(readerFirst ? "the reader wakes first" : "the ticker wakes first");
        int64_t steady = 7'000'000'000;
        RunningClock clock([&] { return steady; }, false);
        SilenceWatch watch;
        for (int i = 0; i < 5; ++i) {
            steady += period;
            clock.Tick();
        }
        int64_t before = clock.Now();
        EXPECT_EQ(before, 5 * period);
        watch.Heard();
        EXPECT_FALSE(watch.QuietFor(3'000'000'000, before));
        steady += 40'000'000'000; // the process is stopped for 40 s
        if (!readerFirst) clock.Tick();
        int64_t first = clock.Now();
        EXPECT_FALSE(watch.QuietFor(3'000'000'000, first)) << "the stall was taken for silence";
        clock.Tick();
        int64_t after = clock.Now();
        EXPECT_LE(first - before, step);
        EXPECT_GE(after, first);
        EXPECT_LE(after - before, step);
        steady += period;
        clock.Tick();
        EXPECT_EQ(clock.Now(), after + period) << "the clock does not run on at the steady pace";
    }
}

// A clock of its own ticks on its own thread, and ends it when it goes.
TEST(RunningClock, TicksOnItsOwnAndEndsItsThread) {
    std::atomic<int64_t> steady{0};
    auto clock = std::make_unique<RunningClock>([&] { return steady.load(); });
    // Without ticks the clock would stop at one step past its last tick.
    auto ticked = [&] { return clock->Now() > RunningClock::kLongestStep; };
    for (int i = 0; i < 3000 && !ticked(); ++i) {
        steady += RunningClock::kPeriod / 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ticked()) << "the clock never ticked";
    clock.reset(); // joins its thread: a hang here is a thread that did not quit
}

// The files a folder holds, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a user chose is there at the next start: each key keeps its value when another is
// written, and a value holds any text of one line. A key or value that cannot be stored is
// refused and the file stays as it was.
TEST(Settings, KeepEachChoiceAndRefuseWhatCannotBeStored) {
    ScratchDir dir;
    TSettings settings(dir.Path("config/sonmara/settings"));
    EXPECT_EQ(settings.Read("input"), std::nullopt);
    ASSERT_TRUE(settings.Write("input", "pulse:alsa_input.usb-Mic=1 (2)"));
    ASSERT_TRUE(settings.Write("stop.after", "0:05"));
    ASSERT_TRUE(settings.Write("input", "pulse:sonmara_sink.monitor"));
    TSettings next(settings.Path());
    EXPECT_EQ(next.Read("input"), "pulse:sonmara_sink.monitor");
    EXPECT_EQ(next.Read("stop.after"), "0:05");
    EXPECT_EQ(next.Read("stop"), std::nullopt);
    auto before = ReadFileBytes(settings.Path());
    const std::pair<const char*, const char*> refused[] = {
        {"", "x"}, {"in put", "x"}, {"a=b", "x"}, {"input", "two\nlines"}, {"input", "cr\r"}};
    for (auto [key, value] : refused)
        EXPECT_FALSE(settings.Write(key, value)) << key << " = " << value;
    EXPECT_EQ(ReadFileBytes(settings.Path()), before);
    EXPECT_EQ(FilesIn(dir.Path("config/sonmara")), (std::vector<std::string>{"settings"}));
}

// A settings file edited by hand keeps its good lines; one that cannot be read is never written
// over, and a write that fails leaves the choices before it and no partial file.
TEST(Settings, AFileThatCannotBeReadOrWrittenLosesNothing) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("sonmara"));
    std::string path = dir.Path("sonmara/settings");
    std::string text = "no equals sign\n=no key\ninput=pulse:mic\nbad key=x\nlast=no newline";
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    TSettings settings(path);
    EXPECT_EQ(settings.Read("input"), "pulse:mic");
    EXPECT_EQ(settings.Read("last"), "no newline");
    auto before = ReadFileBytes(path);
    SetFaultPlan({FaultCall::Write, 1, ENOSPC});
    EXPECT_FALSE(settings.Write("input", "pulse:other"));
    ClearFaultPlan();
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FilesIn(dir.Path("sonmara")), (std::vector<std::string>{"settings"}));
    std::filesystem::create_directories(dir.Path("folder/settings"));
    TSettings unreadable(dir.Path("folder/settings"));
    EXPECT_EQ(unreadable.Read("input"), std::nullopt);
    EXPECT_FALSE(unreadable.Write("input", "pulse:mic"));
}

// The file's place follows the XDG rule: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; nowhere without either.
TEST(Settings, TheFileIsInTheUsersConfigurationFolder) {
    struct Case {
        const char *config, *home, *path;
    };
    const Case cases[] = {{"/cfg", "/home/u", "/cfg/sonmara/settings"},
                          {"relative", "/home/u", "/home/u/.config/sonmara/settings"},
                          {nullptr, "/home/u", "/home/u/.config/sonmara/settings"},
                          {nullptr, nullptr, ""}};
    std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(TSettings::DefaultPath(), c.path) << (c.config ? c.config : "(unset)");
    }
    config.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    home.empty() ? unsetenv("HOME") : setenv("HOME", home.c_str(), 1);
}
