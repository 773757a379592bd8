// Opens the driver's private steps to its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/async_operation.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"

namespace installer {

struct InstallerTestAccess {
    using Operation = Installer::AsyncOperation;
    using Operations = Installer::Operations;

    static std::u16string GetSizeString(std::int64_t size) {
        return Installer::GetSizeString(size);
    }
    static void InstallInitialize(IInstallerGUI& gui) { Installer::InstallInitialize(gui); }
    static engine::Routine Try(engine::Routine routine, Installer::ErrorCallback error) {
        return Installer::Try(std::move(routine), std::move(error));
    }
    static std::shared_ptr<Operation> ExtractGame(engine::ICoroutineExecutor& exec) {
        return Installer::ExtractGame(exec);
    }
    static std::shared_ptr<Operation> ExtractBundle(engine::ICoroutineExecutor& exec,
                                                    const std::u16string& bundle) {
        return Installer::ExtractBundle(exec, bundle);
    }
    static bool GetProgress(const Operations& operations, float& progress, std::int32_t& completed,
                            std::int64_t& current, std::int64_t& total) {
        return Installer::GetProgress(operations, progress, completed, current, total);
    }
    static bool GetError(const Operations& operations, std::optional<std::u16string>& message) {
        return Installer::GetError(operations, message);
    }
};

}  // namespace installer
