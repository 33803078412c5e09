// A main window in a scratch folder, with message boxes and file dialogs scripted.
#pragma once

#include "AudioIn.h"
#include "Main.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { form = std::make_unique<TForm1>(nullptr); }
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
        UseSimulatedWaveOut(true);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        UseSimulatedWaveOut(false);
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
