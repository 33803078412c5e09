// A main window in a scratch folder, with message boxes and file dialogs scripted.
#pragma once

#include "AudioIn.h"
#include "Main.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

// Frames per capture buffer of a stereo take, the window's default format.
constexpr int kStereoBuffer = RecordBufferFrames(2);

// The player's buttons that look pressable on the screen: those whose glyph shows its own colour
// (green Play, black Stop, red Record) rather than the grey of a disabled one.
inline TButtonSet PlayerButtonsDrawnEnabled(TMediaPlayer* player) {
    struct Look {
        TMPBtnType Type;
        const char* Name;
        bool (*Coloured)(QRgb);
    };
    const Look looks[] = {
        {btPlay, "Play", [](QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > 80; }},
        {btStop, "Stop", [](QRgb c) { return qAlpha(c) == 255 && qGray(c) < 40; }},
        {btRecord, "Record", [](QRgb c) { return qRed(c) > qGreen(c) + 80; }},
    };
    TButtonSet drawn = 0;
    for (const Look& look : looks) {
        auto* button = player->Widget()->findChild<QWidget*>(look.Name);
        if (!button) continue;
        QImage shot = button->grab().toImage();
        int coloured = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                coloured += look.Coloured(shot.pixel(x, y));
        if (coloured >= 12) drawn |= Btn(look.Type);
    }
    return drawn;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test begins with nothing chosen (the run's own configuration folder).
        std::filesystem::remove(TSettings::DefaultPath());
        form = std::make_unique<TForm1>(nullptr);
    }
    void TearDown() override { form.reset(); }

    // Chooses a playback file through "Playback Filename".
    void ShowFile(const std::string& name) {
        chooser.Names.push_back(name);
        form->Button2Click(form->Button2);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& c : boxes.Calls)
            texts.push_back(c.Text + " / " + c.Caption);
        return texts;
    }

    ScratchDir dir;
    BoxLog boxes;
    ChooserScript chooser;
    std::unique_ptr<TForm1> form;
};

// A window whose player runs on the simulated output clock instead of a sound device.
class SimulatedOutputWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseSimulatedWaveOut(*form->MediaPlayer1);
    }
};

// A shown window with the simulated capture device and the simulated output clock.
class SimulatedAudioWindowTest : public SimulatedOutputWindowTest {
  protected:
    void SetUp() override {
        UseSimulatedWaveIn(&config);
        SimulatedOutputWindowTest::SetUp();
        form->Show();
    }
    void TearDown() override {
        SimulatedOutputWindowTest::TearDown();
        UseSimulatedWaveIn(nullptr);
    }
    SimulatedWaveIn config;
};
