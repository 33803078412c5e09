// Every file and stream call of each command, failed in turn: the chosen file stays byte for
// byte, the working copy is the old one or the new one whole, no temporary is left, the user is
// told, and the same command works once the fault is gone.
#include "AudioIn.h"
#include "EditCommands.h"
#include "TestDoubles.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QAbstractButton>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {
std::vector<uint8_t> Ramp(int frames) {
    return Sawtooth16(frames, 200, 40);
}

// The window, its scratch folder and scripted boxes for one run of a command.
struct CommandRun {
    ScratchDir dir;
    BoxLog boxes;
    ChooserScript chooser;
    SimulatedWaveIn device;
    std::unique_ptr<TForm1> form;
    CommandRun() {
        UseSimulatedWaveIn(&device);
        form = std::make_unique<TForm1>(nullptr);
        UseSimulatedWaveOut(*form->MediaPlayer1);
        form->Show();
        WriteFileBytes("a.wav", WaveBytes(1, 22050, 16, Ramp(4000)));
        chooser.Names.push_back(std::string("a.wav"));
        form->Button2Click(form->Button2);
    }
    ~CommandRun() {
        form.reset();
        UseSimulatedWaveIn(nullptr);
    }
    void Select(int left, int right) { SelectPlotPixels(*form, left, right); }
    void Record() {
        chooser.Names.push_back(std::string("take"));
        boxes.Answers = {IDYES};
        form->Button1Click(form->Button1);
        // Through the buttons, as a user presses them: a device error becomes the window's box.
        Press("Record");
        DeliverPosted();
        StepSimulatedWaveIn(kStereoBuffer * 3);
        DeliverPosted();
        Press("Stop");
        DeliverPosted();
    }
    void Press(const char* button) {
        form->MediaPlayer1->Widget()->findChild<QAbstractButton*>(button)->click();
    }
    void Save() {
        chooser.Names.push_back(std::string("saved"));
        boxes.Answers = {IDYES};
        form->Button10Click(form->Button10);
    }
    // What the user was told: the boxes and the status line.
    std::string Told() const {
        std::string told;
        for (const auto& c : boxes.Calls)
            told += (told.empty() ? "" : "; ") + c.Text;
        std::string status = form->Label5->Caption();
        if (status.rfind("Can't", 0) == 0) told += (told.empty() ? "" : "; ") + status;
        return told.empty() ? "nothing" : told;
    }
};

// What a failing call may leave of a file a command writes.
enum class Leaves {
    CleanOrBefore,        // the clean run's file or what was there before, never a mix
    CleanOrWholeBeginning // also a take cut short: a whole header and the device's first frames
};
struct Output {
    const char* Name;
    Leaves Rule;
};
// A command: what runs before it without faults, the command itself, and the files it writes
// beside the chosen a.wav.
struct Command {
    const char* Name;
    std::function<void(CommandRun&)> Prepare;
    std::function<void(CommandRun&)> Act;
    std::vector<Output> Outputs;
};

// Every edit command of the window's table, then Save, Undo and a recording.
std::vector<Command> AllCommands() {
    std::vector<Command> all;
    for (const EditCommand& c : EditCommands)
        all.push_back({c.Name,
                       [&c](CommandRun& r) {
                           if (c.NeedsSelection) r.Select(100, 300);
                       },
                       [&c](CommandRun& r) { c.Run(*r.form); },
                       {{"temp.wav", Leaves::CleanOrBefore}}});
    std::vector<Command> others = {
        {"Save",
         [](CommandRun& r) { r.form->Button5Click(r.form->Button5); },
         [](CommandRun& r) { r.Save(); },
         {{"temp.wav", Leaves::CleanOrBefore}, {"saved.wav", Leaves::CleanOrBefore}}},
        {"Undo",
         [](CommandRun& r) { r.form->Button5Click(r.form->Button5); },
         [](CommandRun& r) { r.form->Button11Click(r.form->Button11); },
         {{"temp.wav", Leaves::CleanOrBefore}}},
        {"Record and Stop",
         [](CommandRun&) {},
         [](CommandRun& r) { r.Record(); },
         {{"take.wav", Leaves::CleanOrWholeBeginning}}},
    };
    all.insert(all.end(), others.begin(), others.end());
    return all;
}
const std::vector<Command> kCommands = AllCommands();

std::optional<std::vector<uint8_t>> Contents(const char* name) {
    if (!std::filesystem::exists(name)) return std::nullopt;
    return ReadFileBytes(name);
}

// The command's files, and the points the charts show (as text).
using Snapshot = std::map<std::string, std::optional<std::vector<uint8_t>>>;
Snapshot Take(const Command& c, const CommandRun& r) {
    Snapshot s;
    for (const Output& out : c.Outputs)
        s[out.Name] = Contents(out.Name);
    std::string points = std::to_string(r.form->Series1->Count());
    s["(points)"] = std::vector<uint8_t>(points.begin(), points.end());
    return s;
}

std::string ErrorName(int error) {
    return error == ShortTransfer ? "short" : error == EINTR ? "EINTR" : strerrorname_np(error);
}

std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".partial") left.push_back(e.path().filename().string());
    return left;
}

// A recording whose header states exactly the bytes behind it (or, where the sizes could not be
// written, states none, which the loader reads by the file's length), and whose data are the
// device's frames from the first.
void ExpectWholeRecording(const std::vector<uint8_t>& take, const std::string& where) {
    ASSERT_GE(take.size(), 44u) << where;
    WaveFileHeader h = HeaderOf(take);
    if (h.DataSize != 0 || h.RiffSize != 0) {
        EXPECT_EQ(h.DataSize, take.size() - 44) << where;
        EXPECT_EQ(h.RiffSize, take.size() - 8) << where;
    }
    // The device's sample n*2+c of frame n, channel c: in mono 2n, in stereo the sample's index.
    int step = h.ChannelCount == 1 ? 2 : 1;
    for (size_t at = 44; at + 1 < take.size(); at += 2)
        ASSERT_EQ(Sample16At(take, at), int16_t((at - 44) / 2 * size_t(step)))
            << where << " at " << at;
}

class FaultSteps : public ::testing::TestWithParam<Command> {
  protected:
    void TearDown() override { ClearFaultPlan(); }
};

// The state of each output after a failing call, for the table; fails the test where an output
// is what its rule does not allow.
std::string OutputStates(const Command& c, Snapshot& before, Snapshot& after, Snapshot& clean,
                         const std::string& where) {
    std::string states;
    for (const Output& out : c.Outputs) {
        const auto& now = after[out.Name];
        bool isNew = now == clean[out.Name], isOld = now == before[out.Name];
        std::string state = isNew && isOld ? "same"
                            : isNew        ? "new"
                            : isOld        ? (now ? "old" : "absent")
                                           : "mixed";
        if (out.Rule == Leaves::CleanOrWholeBeginning && now && !isNew) {
            ExpectWholeRecording(*now, where);
            isOld = true;
            state = "kept " + std::to_string(now->size() - 44) + " bytes";
        }
        EXPECT_TRUE(isNew || isOld) << where << ": " << out.Name << " is a mix";
        states += std::string(states.empty() ? "" : ", ") + out.Name + " " + state;
    }
    return states;
}

// A clean run of the command: what it leaves, and how often it makes each kind of call.
Snapshot CleanRun(const Command& c, int calls[FaultCallKinds]) {
    CommandRun clean;
    c.Prepare(clean);
    SetFaultPlan({});
    c.Act(clean);
    for (int k = 0; k < FaultCallKinds; ++k)
        calls[k] = FaultCallCount(FaultCall(k));
    ClearFaultPlan();
    return Take(c, clean);
}

TEST_P(FaultSteps, EachFailingCallLosesNothingAndSaysSo) {
    const Command& c = GetParam();
    int calls[FaultCallKinds] = {};
    Snapshot clean = CleanRun(c, calls);
    std::ofstream table;
    if (const char* path = std::getenv("SONMARA_FAULT_TABLE")) table.open(path, std::ios::app);
    for (int k = 0; k < FaultCallKinds; ++k) {
        auto call = FaultCall(k);
        bool transfer = call == FaultCall::Read || call == FaultCall::Write;
        std::vector<int> errors = {EIO, ENOSPC, EACCES};
        if (transfer) errors.insert(errors.end(), {EINTR, ShortTransfer});
        for (int n = 1; n <= calls[k]; ++n)
            for (int error : errors) {
                std::string where = std::string(c.Name) + ", " + FaultCallName(call) + " #" +
                                    std::to_string(n) + " " + ErrorName(error);
                CommandRun r;
                auto chosen = ReadFileBytes("a.wav");
                c.Prepare(r);
                Snapshot before = Take(c, r);
                r.boxes.Calls.clear();
                r.form->Label5->SetCaption("");
                SetFaultPlan({call, n, error});
                c.Act(r);
                ClearFaultPlan();
                Snapshot after = Take(c, r);
                EXPECT_EQ(ReadFileBytes("a.wav"), chosen) << where;
                EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << where;
                std::string states = OutputStates(c, before, after, clean, where);
                std::string told = r.Told();
                if (table.is_open())
                    table << "| " << c.Name << " | " << FaultCallName(call) << " #" << n << " | "
                          << ErrorName(error) << " | " << told << " | " << states << " |\n";
                if (after == clean) continue;
                EXPECT_NE(told, "nothing") << where << ": the command failed silently";
                // Once the fault is gone the same command gives the clean result.
                r.chooser.Names.push_back(std::string("a.wav"));
                r.form->Button2Click(r.form->Button2);
                c.Prepare(r);
                c.Act(r);
                EXPECT_EQ(Take(c, r), clean) << where << ": the next command";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSteps, ::testing::ValuesIn(kCommands),
                         [](const auto& test) {
                             std::string name = test.param.Name;
                             std::erase(name, ' ');
                             return name;
                         });
} // namespace
