// The interposed file calls of file_faults.h. Each wrapper asks whether the call touches the
// tree, counts it, fails it when its number comes up, and otherwise passes it to the C library's
// own function (found with RTLD_NEXT). Nothing here allocates on the way of a call.
#include "file_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One bit per kind, so a set of kinds is a plain OR: "write,sync" becomes 2 | 4 = 6, and failHere
// tests membership with a single AND.
enum Kind : unsigned {
    kOpen = 1,
    kWrite = 2,
    kSync = 4,
    kRename = 8,
    kUnlink = 16,
    kMkdir = 32,
    kClose = 64,
    kRead = 128
};

// The one table of names, read in both directions: parseKinds turns a name into its bit, kindName
// turns a bit into the name shown in the trace. A kind left out here could not be selected by name
// and would be traced as "?".
constexpr struct {
    Kind kind;
    const char* name;
} kKinds[] = {{kOpen, "open"},   {kRead, "read"},     {kWrite, "write"},   {kSync, "sync"},
              {kClose, "close"}, {kRename, "rename"}, {kUnlink, "unlink"}, {kMkdir, "mkdir"}};

const char* kindName(Kind kind) {
    for (const auto& entry : kKinds) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "?";
}

// Matches whole list entries. In "openat,sync" the hit on "open" is followed by 'a' and is
// rejected, so the mask is 4, sync alone. A null or empty list sets every bit. Unknown words are
// ignored, so a list of nothing but unknown words gives 0 and no operation counts.
unsigned parseKinds(const char* list) {
    if (list == nullptr || *list == '\0') {
        return ~0u;
    }
    unsigned mask = 0;
    for (const auto& entry : kKinds) {
        const std::size_t length = std::strlen(entry.name);
        // The search goes on after a rejected hit, because the name may first turn up inside a
        // longer word: in "reads,read" the second hit is the one that matches.
        for (const char* at = std::strstr(list, entry.name); at;
             at = std::strstr(at + 1, entry.name)) {
            // The order matters: at[-1] is read after `at == list` has been ruled out, so nothing
            // before the start of the list is touched.
            const bool starts = at == list || at[-1] == ',';
            const bool ends = at[length] == '\0' || at[length] == ',';
            if (starts && ends) {
                mask |= entry.kind;
            }
        }
    }
    return mask;
}

// The settings are written while disarmed and published by `armed`.
struct Settings {
    // Held without trailing slashes; inTree relies on that when it looks at the character after
    // the prefix.
    char root[4096] = {};
    std::size_t rootLength = 0;
    // Numbers start at 1, so 0 matches no operation.
    long at = 0;
    int error = EIO;
    unsigned kinds = ~0u;
    // Below zero means there is no trace; the journal descriptor follows the same rule.
    int trace = -1;
    int journal = -1;
};
// Its initial values are constants, as are those of the atomics below, so they are in place before
// armFromEnvironment runs as a load-time constructor. A member that needed run-time construction
// could be initialized after that and wipe the settings out.
Settings s_settings;
std::atomic<bool> s_armed{false};
// Shared by all threads. The atomic increment gives each counted operation a number of its own,
// even when two arrive at once.
std::atomic<long> s_count{0};
// Set after arming, so they are atomics of their own.
std::atomic<long> s_secondAt{0};
std::atomic<bool> s_writesMoveNothing{false};
std::atomic<bool> s_rootOnly{false};

// Descriptors opened inside the tree; larger numbers are looked up through /proc.
constexpr int kTrackedFds = 4096;
// A false entry lets fdInTree answer without a system call. A true one means no more than that the
// descriptor is worth looking up: its path is still read and compared.
std::atomic<bool> s_tracked[kTrackedFds];

// RTLD_NEXT starts the search after the object holding this code, so a wrapper reaches the next
// definition of the name instead of itself.
template <class Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Declares a local `real_<name>` with the exact type of the function it stands for. Being static,
// it is looked up the first time control passes and reused afterwards.
#define REAL(name) static const auto real_##name = real<decltype(&name)>(#name)

// A match must end at a path boundary. With root "/data/game" (length 10), "/data/game" and
// "/data/game/a" are inside, while "/data/game2" is not, as its character 10 is '2'. Reading
// path[rootLength] stays within the string because the comparison has just matched that many
// characters.
bool inTree(const char* path) {
    const Settings& s = s_settings;
    return std::strncmp(path, s.root, s.rootLength) == 0 &&
           (path[s.rootLength] == '\0' ||
            (path[s.rootLength] == '/' && !s_rootOnly.load(std::memory_order_relaxed)));
}

// The absolute form of `path` taken relative to `dirfd`, in `buffer`; false when unknown.
bool absolute(int dirfd, const char* path, char (&buffer)[8192]) {
    if (path == nullptr) {
        return false;
    }
    if (path[0] == '/') {
        // snprintf returns the length the whole text would need, so a path that does not fit
        // yields false instead of being compared in a shortened form.
        return std::snprintf(buffer, sizeof buffer, "%s", path) < static_cast<int>(sizeof buffer);
    }
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) {
            return false;
        }
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        // readlink does not terminate what it writes; one byte is held back for the terminator set
        // below.
        const ssize_t length = ::readlink(link, base, sizeof base - 1);
        if (length < 0) {
            return false;
        }
        base[length] = '\0';
    }
    return std::snprintf(buffer, sizeof buffer, "%s/%s", base, path) <
           static_cast<int>(sizeof buffer);
}

// The armed check comes first: its acquire load makes the settings visible before inTree reads
// them, and a disarmed call costs almost nothing. The buffer is filled even for a path outside the
// tree, which renameOperation uses to journal both names.
bool pathInTree(int dirfd, const char* path, char (&buffer)[8192]) {
    return s_armed.load(std::memory_order_acquire) && absolute(dirfd, path, buffer) &&
           inTree(buffer);
}

// Asks the kernel for the descriptor's current path, so a file renamed while open is reported
// under its new name.
bool fdInTree(int fd, char (&buffer)[8192]) {
    if (!s_armed.load(std::memory_order_acquire) || fd < 0) {
        return false;
    }
    // Descriptors opened before arming have no mark and end here. Numbers of 4096 and up have no
    // entry and go straight to the lookup.
    if (fd < kTrackedFds && !s_tracked[fd].load(std::memory_order_relaxed)) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, buffer, sizeof buffer - 1);
    if (length < 0) {
        return false;
    }
    buffer[length] = '\0';
    return inTree(buffer);
}

// Numbers outside the table are ignored, among them the -1 of a failed open, so callers need not
// check.
void track(int fd, bool inside) {
    if (fd >= 0 && fd < kTrackedFds) {
        s_tracked[fd].store(inside, std::memory_order_relaxed);
    }
}

// Counts one operation of the tree; true when this one is to fail (errno is then set).
bool failHere(Kind kind, const char* path) {
    const Settings& s = s_settings;
    // A kind that was not selected takes no number. With "write" alone selected, the third write
    // is number 3 however many opens came before it.
    if ((s.kinds & kind) == 0) {
        return false;
    }
    // fetch_add returns the value before the increment, hence the + 1 for 1-based numbers.
    const long number = s_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool fail = number == s.at || number == s_secondAt.load(std::memory_order_relaxed);
    if (s.trace >= 0) {
        REAL(write);
        char line[8400];
        const int length = std::snprintf(line, sizeof line, "%ld %s %s%s\n", number, kindName(kind),
                                         path, fail ? " FAILED" : "");
        if (length > 0) {
            // Goes to the real function, since the wrapper would treat the trace line as one more
            // write to examine.
            real_write(s.trace, line,
                       static_cast<std::size_t>(length) < sizeof line
                           ? static_cast<std::size_t>(length)
                           : sizeof line - 1);
        }
    }
    if (fail) {
        // Set last, because writing the trace line can change errno.
        errno = s.error;
    }
    return fail;
}

// Leaves errno set when it returns true, through failHere. While disarmed it is false, as fdInTree
// then refuses every descriptor.
bool failFd(Kind kind, int fd) {
    char buffer[8192];
    return fdInTree(fd, buffer) && failHere(kind, buffer);
}

// The journal (GI_FAULT_JOURNAL) holds what a replay of the run needs: one record per operation
// of the tree that was carried out, written once it is done (a close just before), so that its
// order is one the operations really had. Records are text lines of tab-separated fields:
//   open <fd> <flags> <path>      rename <from> <to>      unlink <path> (files and directories)
//   write <fd> <offset> <length>, then the <length> bytes written
//   truncate <fd> <length>        sync <fd> (fsync or fdatasync)      close <fd>      mkdir <path>
std::mutex s_journalLock;

// Does not look at the selected kinds, so operations that take no number are journaled too.
bool journaling() {
    return s_settings.journal >= 0 && s_armed.load(std::memory_order_acquire);
}

// A write may take fewer bytes than offered; the loop then goes on from the first byte not yet
// taken. It uses the real write so that journal output is neither counted nor journaled. Callers
// are not told of an error.
void writeOut(int fd, const char* bytes, std::size_t length) {
    REAL(write);
    while (length > 0) {
        const ssize_t written = real_write(fd, bytes, length);
        if (written <= 0 && errno != EINTR) {
            return;
        }
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
    }
}

// One record: the line, then the first `length` bytes of the parts.
void journalRecord(const char* line, const iovec* parts = nullptr, int count = 0,
                   std::size_t length = 0) {
    // Held over the line and its bytes together, so a record from another thread cannot land
    // between them.
    const std::lock_guard lock(s_journalLock);
    writeOut(s_settings.journal, line, std::strlen(line));
    // `length` is what the write moved, which may be less than the parts hold. For parts of 10 and
    // 20 bytes and a length of 15, it copies 10 from the first and 5 from the second.
    for (int part = 0; part < count && length > 0; ++part) {
        const std::size_t size = std::min(parts[part].iov_len, length);
        writeOut(s_settings.journal, static_cast<const char*>(parts[part].iov_base), size);
        length -= size;
    }
}

__attribute__((format(printf, 1, 2))) void journal(const char* format, ...) {
    // Fits the longest record, a rename with two paths of 8191 characters: 6 + 1 + 8191 + 1 + 8191
    // + 1 = 16391. A longer line would be dropped whole by the check below, not cut.
    char line[16500];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        journalRecord(line);
    }
}

// `kind` is the record's first word, not a Kind. The descriptor must still be open and marked,
// because fdInTree looks it up.
void journalFd(const char* kind, int fd) {
    char buffer[8192];
    if (journaling() && fdInTree(fd, buffer)) {
        journal("%s\t%d\n", kind, fd);
    }
}

// Carries out an operation on a path of the tree unless it is the one to fail; journals it as
// `entry` once done.
template <class Call>
int pathOperation(Kind kind, const char* entry, int dirfd, const char* path, const Call& call) {
    char buffer[8192];
    const bool inside = pathInTree(dirfd, path, buffer);
    if (inside && failHere(kind, buffer)) {
        return -1;
    }
    const int result = call();
    // A call that failed by itself has used up a number but changed nothing to replay, so it is
    // left out of the journal.
    if (inside && result == 0 && journaling()) {
        journal("%s\t%s\n", entry, buffer);
    }
    return result;
}

// A rename counts once, under whichever name lies in the tree.
template <class Call>
int renameOperation(int fromDir, const char* from, int toDir, const char* to, const Call& call) {
    char source[8192] = "";
    char target[8192] = "";
    const bool fromInside = pathInTree(fromDir, from, source);
    // Both names are resolved before either result is tested. Folding the two calls into one `||`
    // would skip the second and leave its buffer empty in the journal record.
    const bool toInside = pathInTree(toDir, to, target);
    // One call to failHere for the pair, so a rename within the tree takes one number. The target
    // is the name traced when both are inside.
    if ((toInside || fromInside) && failHere(kRename, toInside ? target : source)) {
        return -1;
    }
    const int result = call();
    if ((toInside || fromInside) && result == 0 && journaling()) {
        journal("rename\t%s\t%s\n", source, target);
    }
    return result;
}

// Carries out a read unless it is the one to fail.
template <class Call>
ssize_t countedRead(int fd, const Call& call) {
    return failFd(kRead, fd) ? -1 : call();
}

// Carries out a write of the parts at `offset` (-1: at the descriptor's position) unless it is
// the one to fail (which gives -1 with errno set, or 0 when writes are to move nothing), and
// journals the bytes it moved.
template <class Call>
ssize_t countedWrite(int fd, off64_t offset, const iovec* parts, int count, const Call& call) {
    if (failFd(kWrite, fd)) {
        // errno has been set in both cases; with 0 the caller sees a write that made no progress
        // instead of an error.
        return s_writesMoveNothing.load(std::memory_order_relaxed) ? 0 : -1;
    }
    const ssize_t written = call();
    char buffer[8192];
    if (written > 0 && journaling() && fdInTree(fd, buffer)) {
        // The write has succeeded, and the lookups and journal output that follow must not alter
        // the errno the caller sees.
        const int saved = errno;
        // The write has moved the position past its bytes.
        const off64_t at = offset >= 0 ? offset : ::lseek64(fd, 0, SEEK_CUR) - written;
        // `at` is where the first byte went: if the position is 400 after a write of 300 bytes,
        // the record says 100.
        char line[96];
        std::snprintf(line, sizeof line, "write\t%d\t%lld\t%zd\n", fd, static_cast<long long>(at),
                      written);
        // Passed on directly, not through journal(), because the bytes have to follow the line
        // under the same lock.
        journalRecord(line, parts, count, static_cast<std::size_t>(written));
        errno = saved;
    }
    return written;
}

// Serves fsync and fdatasync alike, which share one kind and one record. A sync that fails leaves
// no record, so a replay does not take the data as flushed.
template <class Call>
int countedSync(int fd, const Call& call) {
    if (failFd(kSync, fd)) {
        return -1;
    }
    const int result = call();
    if (result == 0) {
        journalFd("sync", fd);
    }
    return result;
}

// A truncate is not counted (no fault kind has it), only journaled.
template <class Call>
int journaledTruncate(int fd, off64_t length, const Call& call) {
    const int result = call();
    char buffer[8192];
    if (result == 0 && journaling() && fdInTree(fd, buffer)) {
        journal("truncate\t%d\t%lld\n", fd, static_cast<long long>(length));
    }
    return result;
}

// Tells whether the caller passed a mode; fetching an argument that was not passed is undefined.
// O_TMPFILE contains the bit of O_DIRECTORY, so all of its bits are compared: a plain nonzero test
// would also accept an ordinary directory open.
bool wantsMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Opens through `open`, counting it when the path lies in the tree and remembering the result.
template <class Open>
int countedOpen(int dirfd, const char* path, int flags, const Open& open) {
    char buffer[8192];
    const bool inside = pathInTree(dirfd, path, buffer);
    if (inside && failHere(kOpen, buffer)) {
        return -1;
    }
    const int fd = open();
    // A path through a link into the tree counts for the descriptor's operations all the same.
    track(fd, true);
    // fdInTree turns away unmarked descriptors, which is why the mark is set first and then
    // replaced by the real answer. When the given path was outside, the lookup also puts the
    // resolved path in `buffer`, and that is what gets journaled. Such an open takes no number
    // itself, but later operations on its descriptor do.
    const bool tracked = inside || fdInTree(fd, buffer);
    track(fd, tracked);
    if (fd >= 0 && tracked && journaling()) {
        const int saved = errno;
        journal("open\t%d\t%d\t%s\n", fd, flags, buffer);
        errno = saved;
    }
    return fd;
}

// Runs when the library is loaded, before main. Without GI_FAULT_ROOT it returns at once and
// everything stays disarmed, as a test that arms by itself needs.
void armFromEnvironment() __attribute__((constructor));
void armFromEnvironment() {
    const char* root = std::getenv("GI_FAULT_ROOT");
    if (root == nullptr || *root == '\0') {
        return;
    }
    const char* at = std::getenv("GI_FAULT_AT");
    const char* error = std::getenv("GI_FAULT_ERRNO");
    giFaultArm(root, at ? std::atol(at) : 0, error ? std::atoi(error) : EIO,
               std::getenv("GI_FAULT_OPS"), std::getenv("GI_FAULT_TRACE"));
    // atol stops at the comma, so "3,7" has armed 3 above, and the text after the comma gives 7.
    // This has to follow giFaultArm, which resets the second number to 0.
    const char* second = at ? std::strchr(at, ',') : nullptr;
    if (second != nullptr) {
        giFaultAlsoAt(std::atol(second + 1));
    }
    const char* nothing = std::getenv("GI_FAULT_WRITE_MOVES_NOTHING");
    if (nothing != nullptr && std::strcmp(nothing, "1") == 0) {
        giFaultWritesMoveNothing();
    }
    // Opened after arming because giFaultArm begins by disarming, which closes any journal. If the
    // open fails, the descriptor is -1 and journaling stays off.
    const char* journalPath = std::getenv("GI_FAULT_JOURNAL");
    if (journalPath != nullptr && *journalPath != '\0') {
        REAL(open);
        s_settings.journal =
            real_open(journalPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

}  // namespace

extern "C" {

// `root` must be an absolute path, and one without symbolic links if descriptors are to count:
// inTree compares text, and /proc reports resolved paths. Disarming first closes the previous
// trace and journal and stops new calls from reading settings that are being rewritten.
void giFaultArm(const char* root, long at, int error, const char* ops, const char* trace) {
    giFaultDisarm();
    Settings& s = s_settings;
    std::snprintf(s.root, sizeof s.root, "%s", root);
    s.rootLength = std::strlen(s.root);
    // "/data/game//" shrinks from length 12 to 10. The bound of 1 keeps a root of "/" from
    // becoming empty.
    while (s.rootLength > 1 && s.root[s.rootLength - 1] == '/') {
        s.root[--s.rootLength] = '\0';
    }
    s.at = at;
    s.error = error;
    s.kinds = parseKinds(ops);
    if (trace != nullptr && *trace != '\0') {
        // The real open, so the trace file is not taken for an operation of the run. Appending
        // keeps lines already in it.
        REAL(open);
        s.trace = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    // Marks from an earlier arming would otherwise let old descriptors count under the new root.
    for (auto& fd : s_tracked) {
        fd.store(false, std::memory_order_relaxed);
    }
    s_count.store(0, std::memory_order_relaxed);
    s_secondAt.store(0, std::memory_order_relaxed);
    s_writesMoveNothing.store(false, std::memory_order_relaxed);
    s_rootOnly.store(false, std::memory_order_relaxed);
    // Must stay last: the release store pairs with the acquire loads in pathInTree and fdInTree,
    // so a thread that sees true also sees the settings and resets above.
    s_armed.store(true, std::memory_order_release);
}

void giFaultAlsoAt(long at) {
    s_secondAt.store(at, std::memory_order_relaxed);
}

void giFaultRootOnly(void) {
    s_rootOnly.store(true, std::memory_order_relaxed);
}

void giFaultWritesMoveNothing(void) {
    s_writesMoveNothing.store(true, std::memory_order_relaxed);
}

// Clears the flag before closing, so that calls starting afterwards leave the files alone.
// Resetting each descriptor to -1 makes a second call harmless. The count is kept and can still be
// read.
void giFaultDisarm(void) {
    s_armed.store(false, std::memory_order_release);
    REAL(close);
    for (int* fd : {&s_settings.trace, &s_settings.journal}) {
        if (*fd >= 0) {
            real_close(*fd);
            *fd = -1;
        }
    }
}

// Covers the selected kinds, including operations made to fail. After a run armed with `at` 0, it
// is the highest number a later identical run could name.
long giFaultCount(void) {
    return s_count.load(std::memory_order_relaxed);
}

int open(const char* path, int flags, ...) {
    REAL(open);
    mode_t mode = 0;
    // Without a mode argument 0 is passed on, which the real function ignores for such flags.
    if (wantsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return countedOpen(AT_FDCWD, path, flags, [&] { return real_open(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    mode_t mode = 0;
    if (wantsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return countedOpen(AT_FDCWD, path, flags, [&] { return real_open64(path, flags, mode); });
}

// A relative path is resolved against `dirfd`, so a file opened through a directory descriptor of
// the tree counts as well.
int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    mode_t mode = 0;
    if (wantsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return countedOpen(dirfd, path, flags, [&] { return real_openat(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    mode_t mode = 0;
    if (wantsMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return countedOpen(dirfd, path, flags, [&] { return real_openat64(dirfd, path, flags, mode); });
}

// Journaled with the flags creat() is defined to stand for, so a replay sees an ordinary open that
// truncates.
int creat(const char* path, mode_t mode) {
    REAL(creat);
    return countedOpen(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC,
                       [&] { return real_creat(path, mode); });
}

// The descriptor is released even when the close is made to fail, as a real close() does.
int close(int fd) {
    REAL(close);
    // Decided while the descriptor is still open, since its path can no longer be looked up after
    // the close.
    const bool fail = failFd(kClose, fd);
    // Once the descriptor is released, another thread may be given the same number. Journaling and
    // unmarking come before the real close so that its "open" record cannot precede this "close",
    // nor its mark be erased.
    journalFd("close", fd);
    track(fd, false);
    const int result = real_close(fd);
    if (fail) {
        // Set again because the journal and the real close have run since failFd set it.
        errno = s_settings.error;
        return -1;
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
    REAL(read);
    return countedRead(fd, [&] { return real_read(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    REAL(pread);
    return countedRead(fd, [&] { return real_pread(fd, buffer, count, offset); });
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    REAL(pread64);
    return countedRead(fd, [&] { return real_pread64(fd, buffer, count, offset); });
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
    REAL(readv);
    return countedRead(fd, [&] { return real_readv(fd, vector, count); });
}

ssize_t preadv(int fd, const struct iovec* vector, int count, off_t offset) {
    REAL(preadv);
    return countedRead(fd, [&] { return real_preadv(fd, vector, count, offset); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
    REAL(write);
    // Lets countedWrite treat a single buffer like a vector. The cast is there because iov_base is
    // not const; the journal merely reads the bytes.
    const iovec part{const_cast<void*>(buffer), count};
    return countedWrite(fd, -1, &part, 1, [&] { return real_write(fd, buffer, count); });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    REAL(pwrite);
    const iovec part{const_cast<void*>(buffer), count};
    return countedWrite(fd, offset, &part, 1,
                        [&] { return real_pwrite(fd, buffer, count, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    REAL(pwrite64);
    const iovec part{const_cast<void*>(buffer), count};
    return countedWrite(fd, offset, &part, 1,
                        [&] { return real_pwrite64(fd, buffer, count, offset); });
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    REAL(writev);
    return countedWrite(fd, -1, vector, count, [&] { return real_writev(fd, vector, count); });
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    REAL(pwritev);
    return countedWrite(fd, offset, vector, count,
                        [&] { return real_pwritev(fd, vector, count, offset); });
}

int ftruncate(int fd, off_t length) {
    REAL(ftruncate);
    return journaledTruncate(fd, length, [&] { return real_ftruncate(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
    REAL(ftruncate64);
    return journaledTruncate(fd, length, [&] { return real_ftruncate64(fd, length); });
}

int fsync(int fd) {
    REAL(fsync);
    return countedSync(fd, [&] { return real_fsync(fd); });
}

int fdatasync(int fd) {
    REAL(fdatasync);
    return countedSync(fd, [&] { return real_fdatasync(fd); });
}

int rename(const char* from, const char* to) {
    REAL(rename);
    return renameOperation(AT_FDCWD, from, AT_FDCWD, to, [&] { return real_rename(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat);
    return renameOperation(fromDir, from, toDir, to,
                           [&] { return real_renameat(fromDir, from, toDir, to); });
}

// Shares the count and the "rename" record with the other two; the flags go to the real call
// alone.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2);
    return renameOperation(fromDir, from, toDir, to,
                           [&] { return real_renameat2(fromDir, from, toDir, to, flags); });
}

int unlink(const char* path) {
    REAL(unlink);
    return pathOperation(kUnlink, "unlink", AT_FDCWD, path, [&] { return real_unlink(path); });
}

// With AT_REMOVEDIR this removes a directory; it counts as an unlink either way.
int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    return pathOperation(kUnlink, "unlink", dirfd, path,
                         [&] { return real_unlinkat(dirfd, path, flags); });
}

// There is no kind for directories: selecting "unlink" covers rmdir and remove too, and the record
// is the same.
int rmdir(const char* path) {
    REAL(rmdir);
    return pathOperation(kUnlink, "unlink", AT_FDCWD, path, [&] { return real_rmdir(path); });
}

int remove(const char* path) {
    REAL(remove);
    return pathOperation(kUnlink, "unlink", AT_FDCWD, path, [&] { return real_remove(path); });
}

// Creating a directory that already exists takes a number, but as the real call then fails, no
// record is written.
int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    return pathOperation(kMkdir, "mkdir", AT_FDCWD, path, [&] { return real_mkdir(path, mode); });
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(mkdirat);
    return pathOperation(kMkdir, "mkdir", dirfd, path,
                         [&] { return real_mkdirat(dirfd, path, mode); });
}

}  // extern "C"
