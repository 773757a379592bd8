#include "scripted_gui.h"

#include <utility>

#include "brisk/text/utf.h"

namespace installer::testing {

std::u16string stateName(InstallerGUIState state) {
    switch (state) {
        case InstallerGUIState::Information:
            return u"Information";
        case InstallerGUIState::ReadyToInstall:
            return u"ReadyToInstall";
        case InstallerGUIState::Installing:
            return u"Installing";
    }
    return u"?";
}

// The scheduler shares m_clock, so m_clock must be declared before m_scheduler, since members
// initialise in declaration order.
ScriptedGui::ScriptedGui()
    : m_clock(std::make_shared<engine::ManualClock>()), m_scheduler(m_clock) {}

engine::RoutineHandle ScriptedGui::Start(engine::Routine routine) {
    return m_scheduler.start(std::move(routine));
}

void ScriptedGui::Stop(engine::RoutineHandle handle) {
    m_scheduler.stop(handle);
}

void ScriptedGui::Message(std::u16string value) {
    // Copy before the move below, which may leave value empty.
    m_message = value;
    record("Message", std::move(value));
}

void ScriptedGui::Title(std::u16string value) {
    m_title = value;
    record("Title", std::move(value));
}

void ScriptedGui::Progress(float value) {
    m_progress = value;
    // The text form has six decimals, so 0.5 is logged as "0.500000"; the raw float goes along for
    // numeric checks.
    record("Progress", brisk::text::fromUtf8(std::to_string(value)), value);
}

void ScriptedGui::State(InstallerGUIState value) {
    m_state = value;
    record("State", stateName(value));
}

void ScriptedGui::InstallText(std::u16string value) {
    m_installText = value;
    record("InstallText", std::move(value));
}

void ScriptedGui::SetButtonState(bool hasPermission) {
    m_buttonState = hasPermission;
    record("SetButtonState", hasPermission ? u"true" : u"false");
}

void ScriptedGui::step() {
    // Advance first, so routines resumed by this step see the new time.
    m_clock->advance(1.0 / 60.0);
    m_scheduler.step();
}

void ScriptedGui::steps(int frames) {
    for (int i = 0; i < frames; ++i) {
        step();
    }
}

// Checks before each step and once after the last: limit 3 allows three steps and four checks,
// limit 0 just one check.
bool ScriptedGui::stepUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) {
            return true;
        }
        step();
    }
    return done();
}

// Returns copies in write order, empty if nothing matches.
std::vector<GuiWrite> ScriptedGui::writesOf(const std::string& member) const {
    std::vector<GuiWrite> result;
    for (const auto& write : m_writes) {
        if (write.member == member) {
            result.push_back(write);
        }
    }
    return result;
}

std::vector<std::u16string> ScriptedGui::valuesOf(const std::string& member) const {
    std::vector<std::u16string> result;
    for (const auto& write : writesOf(member)) {
        result.push_back(write.value);
    }
    return result;
}

void ScriptedGui::record(std::string member, std::u16string value, float number) {
    m_writes.push_back({m_scheduler.frame(), std::move(member), std::move(value), number});
    // The entry is already in the log when the optional hook runs.
    if (onWrite) {
        onWrite(m_writes.back());
    }
}

}  // namespace installer::testing
