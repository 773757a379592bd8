# The project's front door. Every target installs what is missing first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CRASH_ITERATIONS ?= 100

.PHONY: all deps configure build test test-crash test-faults test-arm64 asan tsan bench fuzz run screenshots format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default -j $(JOBS)

# Kills the installer at random moments while it installs a game, then checks the device.
test-crash: build
	@CRASH_ITERATIONS=$(CRASH_ITERATIONS) scripts/crash-test

# Fails each file operation of an install run in turn, with EIO and with ENOSPC, then checks the
# record and the files, and that a rerun ends as a clean install does.
test-faults: build
	@scripts/fault-test --jobs $(JOBS)

# The demo game across its two installer packages, on a fresh simulated device: in a window when
# a display is there, else in the terminal. Builds only the app and the demo, and presses Install
# for you (--yes).
run: configure
	@cmake --build --preset default -j $(JOBS) --target game-installer demo_packages
	@echo "Running the demo game; Install is pressed for you (--yes)."
	@build/default/src/hosts/game-installer run --yes

# The gallery in docs/: the main screens, rendered in a window on a virtual X server (Xvfb).
screenshots: configure
	@scripts/install-deps screenshots
	@cmake --build --preset default -j $(JOBS) --target game-installer demo_packages
	@scripts/screenshots build/default docs

# The whole suite cross-built for arm64 (the phone's processor) and run under qemu's user-mode
# emulator, the Java bridge tests on the arm64 JDK. Installs what is missing, the cross toolchain
# and the arm64 libraries included.
test-arm64:
	@scripts/install-deps arm64
	@cmake --preset arm64 >/dev/null
	@cmake --build --preset arm64 -j $(JOBS)
	@ctest --preset arm64 -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@scripts/run-benchmarks build/release

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
