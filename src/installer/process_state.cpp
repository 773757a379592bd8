/*
 * Resets the installer state, the file utilities and the installer, in that order, through their
 * static Reset functions.
 */
#include "installer/process_state.h"

#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"

namespace installer {

void resetProcessState() {
    InstallerState::Reset();
    FileUtils::Reset();
    Installer::Reset();
}

}  // namespace installer
