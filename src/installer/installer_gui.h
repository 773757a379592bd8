// The driver's whole view of the screen. The screen implements it and hands itself to the
// driver, which shows everything through it and starts its routines on it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/coroutine_executor.h"

namespace installer {

// The screen's mode.
enum class InstallerGUIState : std::int32_t {
    Information = 0,     // a message is shown; Install cannot be pressed
    ReadyToInstall = 1,  // Install can be pressed
    Installing = 2,      // an install run is under way; its progress is shown
};

// Each property is a getter and a setter of the same name. Only the main thread calls these.
// The executor base is virtual: the screen is also an engine Component, itself an executor, and
// both paths must meet in one executor.
class IInstallerGUI : public virtual engine::ICoroutineExecutor {
public:
    // The main status text.
    virtual std::u16string Message() const = 0;
    virtual void Message(std::u16string value) = 0;
    // The title line; the driver sets it to the package name.
    virtual std::u16string Title() const = 0;
    virtual void Title(std::u16string value) = 0;
    // Progress of the install run, 0 to 1.
    virtual float Progress() const = 0;
    virtual void Progress(float value) = 0;
    // The screen's mode; read before an install starts, set at every change of mode.
    virtual InstallerGUIState State() const = 0;
    virtual void State(InstallerGUIState value) = 0;
    // The progress detail text of an install run.
    virtual std::u16string InstallText() const = 0;
    virtual void InstallText(std::u16string value) = 0;
    // true offers the Install button, false the permission-request button instead.
    virtual void SetButtonState(bool hasPermission) = 0;
};

}  // namespace installer
