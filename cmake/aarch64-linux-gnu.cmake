# Cross build for arm64 (aarch64) Linux with Debian's cross compiler and the arm64 libraries that
# multiarch installs beside the native ones (scripts/install-deps arm64). Programs built here run
# on this machine under qemu's user-mode emulator: the tests, their discovery, and the packing of
# the demo at build time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live in /usr/lib/aarch64-linux-gnu; the headers are shared with the native
# build in /usr/include (multiarch keeps the architecture-dependent ones apart).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the arm64 .pc files only, so no native library is linked by mistake.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# libc6:arm64 puts the arm64 dynamic loader at /lib/ld-linux-aarch64.so.1, where the programs ask
# for it, so qemu needs no sysroot (-L).
find_program(GI_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GI_QEMU_AARCH64})
