// Opens the driver's private steps to its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/async_operation.h"
#include "installer/async_progress.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"

namespace installer {

// Forwards each call unchanged to the Installer static of the same name and keeps no state of its
// own, so a test that goes through it runs the driver's own code. The aliases let tests name
// Installer's nested types. ExtractBundle comes in two forms: one takes an executor and gives back
// a shared operation, the other takes a progress sink and gives back the bare routine.
struct InstallerTestAccess {
    using Operation = Installer::AsyncOperation;
    using Operations = Installer::Operations;
    using Totals = Installer::OperationTotals;

    static std::u16string GetSizeString(std::int64_t size) {
        return Installer::GetSizeString(size);
    }
    static void InstallInitialize(IInstallerGUI& gui) { Installer::InstallInitialize(gui); }
    // Both arguments are taken by value and moved on, so the routine and the callback pass to the
    // wrapped call.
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
    // The bundle routine itself, reporting to `progress`.
    static engine::Routine ExtractBundle(std::shared_ptr<IAsyncProgress> progress,
                                         std::u16string bundle) {
        return Installer::ExtractBundle(std::move(progress), std::move(bundle));
    }
    static bool GetProgress(const Totals& totals, float& progress, std::int32_t& completed,
                            std::int64_t& current, std::int64_t& total) {
        return Installer::GetProgress(totals, progress, completed, current, total);
    }
    static bool GetError(const Operations& operations, std::optional<std::u16string>& message) {
        return Installer::GetError(operations, message);
    }
};

}  // namespace installer
