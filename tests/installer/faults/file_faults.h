// File-operation fault injection. The library interposes the C library's file calls (open,
// read, write, sync, close, rename, unlink, mkdir and their relatives) and makes the Nth of them
// that touches a directory tree fail with a chosen errno, without carrying it out (a close is
// carried out all the same, as close() always releases the descriptor). It works preloaded into
// the real binary (LD_PRELOAD, configured by environment variables) or linked into a test, which
// arms it through the calls below.
//
// Environment, read when the library is loaded:
//   GI_FAULT_ROOT   the directory tree whose operations count (nothing counts without it)
//   GI_FAULT_AT     1-based number of the operation that fails, or two of them ("N,M"): both
//                   fail; 0 or absent: none fails
//   GI_FAULT_ERRNO  the errno it fails with (default EIO)
//   GI_FAULT_OPS    comma-separated kinds that count (default all): open, read, write, sync,
//                   close, rename, unlink, mkdir
//   GI_FAULT_WRITE_MOVES_NOTHING  when set to 1, a write made to fail returns 0 (moves no byte)
//                   instead of failing with the errno
//   GI_FAULT_TRACE  a file that receives one line per counted operation: "<n> <kind> <path>",
//                   with " FAILED" appended to the ones made to fail
//   GI_FAULT_JOURNAL  a file that receives what a replay of the run needs: every operation of the
//                   tree that was carried out, whatever GI_FAULT_OPS says, with the bytes written
//                   (the record format is described in file_faults.cpp)
// Operations on descriptors (read, write, sync, close) count when the descriptor was opened
// inside the tree.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts counting afresh under `root` with the given settings (`ops` and `trace` may be null:
// every kind, no trace). Only descriptors opened after this call are known to lie in the tree.
void giFaultArm(const char* root, long at, int error, const char* ops, const char* trace);
// After giFaultArm: the operation numbered `at` fails too (0: only the one giFaultArm named).
void giFaultAlsoAt(long at);
// After giFaultArm: the writes made to fail return 0, moving no byte, instead of failing.
void giFaultWritesMoveNothing(void);
// After giFaultArm: only the operations on the root itself count, not those on what lies under it.
void giFaultRootOnly(void);
// Stops counting and failing; closes the trace and the journal.
void giFaultDisarm(void);
// The number of operations counted since the last arm.
long giFaultCount(void);

#ifdef __cplusplus
}
#endif
