// A scripted screen for the driver's tests: it starts routines on a scheduler stepped by the
// test with a manual clock, and records every write with the frame it happened in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/scheduler.h"
#include "installer/installer_gui.h"

namespace installer::testing {

struct GuiWrite {
    std::uint64_t frame;
    std::string member;  // "Message", "Title", "Progress", "State", "InstallText", "SetButtonState"
    std::u16string value;
    float number = 0.0f;  // Progress only
};

std::u16string stateName(InstallerGUIState state);

class ScriptedGui final : public IInstallerGUI {
public:
    ScriptedGui();

    engine::RoutineHandle Start(engine::Routine routine) override;
    void Stop(engine::RoutineHandle handle) override;

    std::u16string Message() const override { return m_message; }
    void Message(std::u16string value) override;
    std::u16string Title() const override { return m_title; }
    void Title(std::u16string value) override;
    float Progress() const override { return m_progress; }
    void Progress(float value) override;
    InstallerGUIState State() const override { return m_state; }
    void State(InstallerGUIState value) override;
    std::u16string InstallText() const override { return m_installText; }
    void InstallText(std::u16string value) override;
    void SetButtonState(bool hasPermission) override;

    // One frame: the clock moves on by a sixtieth of a second, then the scheduler steps.
    void step();
    void steps(int frames);
    // Steps until `done` holds, at most `limit` frames; false when it never held.
    bool stepUntil(const std::function<bool()>& done, int limit = 10000);
    std::uint64_t frame() const { return m_scheduler.frame(); }
    engine::Scheduler& scheduler() { return m_scheduler; }
    std::size_t running() const { return m_scheduler.count(); }

    const std::vector<GuiWrite>& writes() const { return m_writes; }
    void writesClear() { m_writes.clear(); }
    std::vector<GuiWrite> writesOf(const std::string& member) const;
    std::vector<std::u16string> valuesOf(const std::string& member) const;
    std::optional<bool> buttonState() const { return m_buttonState; }
    // Called after each write is recorded, to look at the world at that moment.
    std::function<void(const GuiWrite&)> onWrite;

private:
    void record(std::string member, std::u16string value, float number = 0.0f);

    std::shared_ptr<engine::ManualClock> m_clock;
    engine::Scheduler m_scheduler;
    std::vector<GuiWrite> m_writes;
    std::u16string m_message;
    std::u16string m_title;
    float m_progress = 0.0f;
    InstallerGUIState m_state = InstallerGUIState::Information;
    std::u16string m_installText;
    std::optional<bool> m_buttonState;
};

}  // namespace installer::testing
