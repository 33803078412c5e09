// One measured action of the main window, headless, in its own process so that its peak memory
// is its own: prints "<seconds per run> <peak resident kB>".
//   command_bench show|show-steady|EDIT|header|stream-copy FILE
//     EDIT: an edit command's key, as `command_bench --list` prints them
//     show: the first file the window shows; show-steady: the same file shown again by a window
//     that has shown one already (fonts, chart images and the process warmed up), per show
//   command_bench record-handler|record-handler-mono|timer-tick|paint-chart|band|cursor
//   command_bench buffer-frames            (frames per capture buffer: stereo, then mono)
//   command_bench generate FILE SECONDS    (a 16-bit stereo 44100 file, not timed)
//   command_bench capture-latency          (prints median, worst latency and CPU per buffer)
//   command_bench long-record SECONDS      (prints frames recorded, frames out of sequence)
//   command_bench play-latency|record-latency RUNS
//     on the test sound server: from a press of Play to the first frame of the file heard at the
//     sink's monitor, or from a press of Record to the first frame captured; prints the median,
//     the worst and the stream's own reported latency, in seconds
#include "AudioIn.h"
#include "EditCommands.h"
#include "EditStream.h"
#include "Main.h"
#include "SoundCalls.h"
#include "SoundInputs.h"
#include "TestData.h"
#include "TestDoubles.h"
#include "WindowState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

int64_t FileSize(const std::string& name) {
    int handle = FileOpen(name, fmOpenRead);
    int64_t size = FileSeek(handle, 0, soFromEnd);
    FileClose(handle);
    return size;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs fn n times and returns seconds per run.
template <class Fn> double PerRun(int n, Fn fn) {
    auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        fn();
    return Seconds(start) / n;
}

void SelectMiddleHalf(TForm1& f) {
    TRect plot = f.Chart1->ChartRect();
    SelectPlotPixels(f, plot.Width() / 4, plot.Width() * 3 / 4);
}

// A 16-bit stereo file of a varying signal, written in blocks.
void WriteTestWave(const char* name, int64_t frames) {
    WaveFileHeader h = BuildWaveHeader(2, 44100, 16);
    h.DataSize = uint32_t(frames * 4);
    h.RiffSize = h.DataSize + 36;
    FILE* f = std::fopen(name, "wb");
    std::fwrite(&h, 44, 1, f);
    std::vector<int16_t> block(1 << 20);
    for (int64_t done = 0; done < frames * 2;) {
        size_t n = size_t(std::min<int64_t>(int64_t(block.size()), frames * 2 - done));
        for (size_t i = 0; i < n; ++i)
            block[i] = int16_t(int(((done + int64_t(i)) * 2654435761u) >> 20) % 20000 - 10000);
        std::fwrite(block.data(), 2, n, f);
        done += int64_t(n);
    }
    std::fclose(f);
}

double FileCommand(TForm1& f, const std::string& command, const std::string& file) {
    auto show = [&] {
        PointAtPlaybackFile(f, file);
        f.LoadWaveform(file);
    };
    if (command == "header")
        return PerRun(1, [&] {
            int h = FileOpen(file, fmOpenRead);
            WaveFileHeader header;
            FileRead(h, &header, sizeof header);
            FileClose(h);
        });
    if (command == "stream-copy")
        return PerRun(1, [&] {
            // The input and output of every edit alone: the file streamed through the edit's
            // block unchanged into a new file that then replaces the working copy.
            EditStream stream;
            int64_t length = FileSize(file);
            if (!stream.Open(file, length, SampleFormat{2, 16})) std::exit(3);
            int out = FileCreateNew("temp.wav.partial");
            stream.WriteChanged(out, stream.Header(), 44, 44, 0, nullptr, nullptr);
            FileClose(out);
            RenameFile("temp.wav.partial", "temp.wav");
        });
    if (command == "show") return PerRun(1, show);
    if (command == "show-steady") return show(), PerRun(5, show);
    show();
    PointAtPlaybackFile(f, file);
    const EditCommand* edit = FindEditCommand(command);
    if (!edit) {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        std::exit(2);
    }
    f.ComboBox1->Select(7); // the reverb's settings: "Long Echo"
    if (edit->NeedsSelection) SelectMiddleHalf(f);
    auto start = Clock::now();
    edit->Run(f);
    return Seconds(start);
}

double WindowAction(TForm1& f, const std::string& action) {
    // 23039 frames give the most points a chart shows; a minute for the playback ticks.
    WriteTestWave("bench-input.wav", action == "timer-tick" ? 60 * 44100 : 23039);
    f.Show();
    PointAtPlaybackFile(f, "bench-input.wav");
    f.LoadWaveform(f.PlaybackFileName);
    if (action == "paint-chart") return PerRun(50, [&] { f.Chart1->Redraw(); });
    if (action == "band")
        return PerRun(500, [&] {
            BeginBand(f, {100, 20});
            f.Chart1MouseMove(f.Chart1, 0, 0, 0);
        });
    if (action == "cursor")
        return PerRun(500, [&] {
            TRect plot = f.Chart1->ChartRect();
            f.Chart1->Canvas()->Pen.SetMode(pmNotXor);
            for (TChart* c : {f.Chart1, f.Chart2}) {
                c->Canvas()->MoveTo(300, plot.Top);
                c->Canvas()->LineTo(300, plot.Bottom);
            }
        });
    if (action == "timer-tick") {
        bool doDefault = true;
        f.MediaPlayer1Click(f.MediaPlayer1, btPlay, doDefault);
        double t = PerRun(500, [&] {
            AdvanceSimulatedWaveOut(10);
            f.Timer1Timer(f.Timer1);
        });
        return t;
    }
    std::fprintf(stderr, "unknown action %s\n", action.c_str());
    std::exit(2);
}

// From a buffer's completion on the device's thread to the start of OnSample on the UI thread,
// over 1000 buffers of 256 mono frames from the device paced in real time.
struct LatencyProbe : TObject {
    TRecorder* recorder = nullptr;
    std::vector<double> latencies;
    void Sample(TObject*) {
        const WAVEHDR& h = recorder->Header(
            (recorder->CurrentBuffer() + TRecorder::BufferCount - 1) % TRecorder::BufferCount);
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        latencies.push_back(double(now - int64_t(h.reserved)) * 1e-9);
    }
};

void CaptureLatency() {
    static SimulatedWaveIn device;
    device.Paced = true;
    UseSimulatedWaveIn(&device);
    LatencyProbe probe;
    TRecorder recorder(nullptr);
    probe.recorder = &recorder;
    recorder.AutoStart = false;
    recorder.Quality()->SetFrequency(44100);
    recorder.SetBufSize(RecordBufferFrames(1));
    recorder.OnSample = Bind(&probe, &LatencyProbe::Sample);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    recorder.Start();
    while (probe.latencies.size() < 1000)
        Application->HandleMessage();
    getrusage(RUSAGE_SELF, &after);
    recorder.Stop();
    auto cpu = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    std::sort(probe.latencies.begin(), probe.latencies.end());
    std::printf("%.9f %.9f %.9f\n", probe.latencies[500], probe.latencies.back(),
                (cpu(after) - cpu(before)) / 1000);
}

// A recording through the window at real-time pace; the device counts frames, so the file shows
// any lost or damaged buffer.
void LongRecord(TForm1& f, double seconds) {
    static SimulatedWaveIn device;
    device.Paced = true;
    UseSimulatedWaveIn(&device);
    NameRecordFile(f, "long.wav");
    f.BitBtn5Click(f.BitBtn5);
    auto start = Clock::now();
    while (Seconds(start) < seconds) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    f.FinishRecording();
    FILE* in = std::fopen("long.wav", "rb");
    std::fseek(in, 44, SEEK_SET);
    std::vector<int16_t> frame(2);
    int64_t frames = 0, wrong = 0;
    while (std::fread(frame.data(), 2, 2, in) == 2) {
        if (frame[0] != int16_t(frames * 2) || frame[1] != int16_t(frames * 2 + 1)) ++wrong;
        ++frames;
    }
    std::fclose(in);
    std::printf("%lld %lld\n", (long long)frames, (long long)wrong);
}

// The sink's monitor, read in small blocks by a recorder of the sound server's own: when the
// first sample louder than a threshold was played, on the steady clock, since Arm.
class MonitorEar {
  public:
    // The recorder's process id comes first on the pipe, so that only this recorder is ended.
    MonitorEar()
        : pipe_(popen("echo $$; exec parec --device=sonmara_sink.monitor --format=s16le "
                      "--rate=44100 --channels=1 --raw --latency-msec=1",
                      "r")) {
        if (pipe_ && std::fscanf(pipe_, "%d", &pid_) == 1 && std::fgetc(pipe_) == '\n')
            reader_ = std::thread([this] { Listen(); });
    }
    ~MonitorEar() {
        stop_ = true;
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (reader_.joinable()) reader_.join();
        if (pipe_) pclose(pipe_);
    }
    void Arm() {
        std::lock_guard guard(lock_);
        heard_.reset();
    }
    std::optional<Clock::time_point> Heard() {
        std::lock_guard guard(lock_);
        return heard_;
    }

  private:
    void Listen() {
        int16_t block[64];
        while (!stop_) {
            size_t n = std::fread(block, 2, 64, pipe_);
            if (n == 0) return;
            auto now = Clock::now();
            for (size_t i = 0; i < n; ++i)
                if (std::abs(block[i]) > 1000) {
                    // The samples after it in the block were played after it.
                    auto at = now - std::chrono::microseconds(int64_t(n - i) * 1000000 / 44100);
                    std::lock_guard guard(lock_);
                    if (!heard_) heard_ = at;
                    break;
                }
        }
    }
    FILE* pipe_;
    int pid_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::optional<Clock::time_point> heard_;
};

template <class Done> bool PumpFor(Done done, double seconds) {
    auto start = Clock::now();
    while (!done() && Seconds(start) < seconds) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

void PrintLatencies(std::vector<double> latencies, double reported) {
    if (latencies.empty()) std::exit(3);
    std::sort(latencies.begin(), latencies.end());
    std::printf("%.6f %.6f %.6f\n", latencies[latencies.size() / 2], latencies.back(), reported);
}

// Presses of Play on a shown file that is loud from its first frame, the window started a second
// before, each heard through before the next.
void PlayLatency(TForm1& f, int runs) {
    WriteWave("tone.wav", 1, 44100, 16, Samples16(std::vector<int>(44100 / 2, 8000)));
    StartSoundLibraryEarly(); // as the program's window does as it starts
    MonitorEar ear;
    SetFileChooser([](const std::string&) { return std::optional<std::string>("tone.wav"); });
    f.Button2Click(f.Button2);
    PumpFor([] { return false; }, 1.0);
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        ear.Arm();
        auto press = Clock::now();
        f.MediaPlayer1->Press(btPlay);
        if (!PumpFor([&] { return ear.Heard().has_value(); }, 5)) std::exit(4);
        latencies.push_back(std::chrono::duration<double>(*ear.Heard() - press).count());
        PumpFor([&] { return !f.Timer1->Enabled(); }, 10);
        PumpFor([] { return false; }, 0.5);
    }
    PrintLatencies(latencies, f.MediaPlayer1->OutputLatencySeconds());
}

// Presses of Record while the sink plays a loud tone: from the press to the moment the first
// frame of the take was captured (its buffer's hand-back, less the buffer's own length).
void RecordLatency(TForm1& f, int runs) {
    WriteWave("tone.wav", 1, 44100, 16, Samples16(std::vector<int>(44100 * 60, 8000)));
    StartSoundLibraryEarly();
    FILE* player = popen("exec paplay tone.wav", "r");
    PumpFor([] { return false; }, 1.0);
    std::vector<double> latencies;
    double reported = 0;
    for (int run = 0; run < runs; ++run) {
        SetFileChooser([](const std::string&) { return std::optional<std::string>("take.wav"); });
        f.Button1Click(f.Button1);
        auto press = Clock::now();
        f.MediaPlayer1->Press(btRecord);
        if (!f.Take.Capturing()) std::exit(4);
        TRecorder& r = *f.Take.Recorder();
        if (!PumpFor([&] { return r.Header(0).dwFlags & WHDR_DONE || r.CurrentBuffer() > 0; }, 5))
            std::exit(5);
        double bufferSeconds = double(r.BufSize()) / r.Quality()->Frequency();
        auto handedBack = Clock::time_point(Clock::duration(int64_t(r.Header(0).reserved)));
        latencies.push_back(std::chrono::duration<double>(handedBack - press).count() -
                            bufferSeconds);
        reported = waveInGetLatency(r.GetHandle());
        f.MediaPlayer1->Press(btStop);
        DeleteFile("take.wav");
        PumpFor([] { return false; }, 0.3);
    }
    std::system("pkill -f 'paplay tone.wav'");
    pclose(player);
    PrintLatencies(latencies, reported);
}

double RecordHandler(TForm1& f, bool stereo) {
    static SimulatedWaveIn device;
    UseSimulatedWaveIn(&device);
    if (!stereo) {
        f.CheckBox1->Click();
    }
    NameRecordFile(f, "bench-record.wav");
    f.BitBtn5Click(f.BitBtn5);
    Application->ProcessMessages();
    StepSimulatedWaveIn(f.Take.Recorder()->BufSize());
    for (int i = 0; i < 1000 && !f.Take.Recorder()->Buffer8; ++i) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!f.Take.Recorder()->Buffer8) std::exit(3);
    double t = PerRun(2000, [&] { f.Recorder1Sample(f.Take.Recorder()); });
    f.FinishRecording();
    return t;
}
} // namespace

// One listing of the inputs the desktop names, as the input list makes it; seconds.
double ListInputsSeconds() {
    auto start = Clock::now();
    size_t inputs = waveInListInputs().size();
    double seconds = Seconds(start);
    if (inputs == 0) std::exit(3);
    return seconds;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "buffer-frames") {
        std::printf("%d %d\n", RecordBufferFrames(2), RecordBufferFrames(1));
        return 0;
    }
    if (std::string(argv[1]) == "generate" && argc == 4) {
        WriteTestWave(argv[2], std::llround(std::atof(argv[3]) * 44100));
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitPlatform(argc, argv);
    double seconds = 0;
    {
        TApplication application;
        SetMessageBoxResponder([](const MessageBoxCall& c) {
            std::fprintf(stderr, "box: %s\n", c.Text.c_str());
            return IDYES;
        });
        TForm1 form(nullptr);
        std::string what = argv[1];
        if (what == "--list") {
            PrintEditCommands(form, stdout);
            return 0;
        }
        if (what == "play-latency" || what == "record-latency") {
            int runs = argc > 2 ? std::atoi(argv[2]) : 11;
            if (what == "play-latency")
                PlayLatency(form, runs);
            else
                RecordLatency(form, runs);
            return 0;
        }
        if (what == "list-inputs") {
            std::printf("%.9f %ld\n", ListInputsSeconds(), PeakKb());
            return 0;
        }
        UseSimulatedWaveOut(*form.MediaPlayer1);
        if (what == "capture-latency" || what == "long-record") {
            if (what == "capture-latency")
                CaptureLatency();
            else
                LongRecord(form, argc > 2 ? std::atof(argv[2]) : 10);
            return 0; // these print their own figures
        }
        if (argc > 2)
            seconds = FileCommand(form, what, argv[2]);
        else if (what == "record-handler")
            seconds = RecordHandler(form, true);
        else if (what == "record-handler-mono")
            seconds = RecordHandler(form, false);
        else
            seconds = WindowAction(form, what);
    }
    ShutdownPlatform();
    std::printf("%.9f %ld\n", seconds, PeakKb());
    return 0;
}
