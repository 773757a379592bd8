// Installing a signal's handler with the semantics this app relies on, the same under every libc
// and sanitizer: std::signal may reset the handler after one signal, or (as TSan's does) leave
// out SA_RESTART, so that a write to a terminal that is briefly full fails with EINTR and the
// stream that made it stays silent for the rest of the run.
#pragma once

namespace hosts {

// `handler` (or SIG_DFL) for `signal`; system calls it interrupts restart. Async-signal-safe.
void setSignalHandler(int signal, void (*handler)(int)) noexcept;

}  // namespace hosts
