// The installer's process-wide state (the bridge's directories, the installer state, the
// permission answer) is put back as a fresh process has it in one call, so that a host starting a
// package anew and every test fixture reset all of it, including what is added later.
#pragma once

namespace installer {

void resetProcessState();

}  // namespace installer
