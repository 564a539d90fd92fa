# The two commands a newcomer types: `make run` and `make test`.
BUILD ?= build
# `make deb` puts the Debian package there.
DEB_BUILD ?= build-deb
# `make install` puts HUZ under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc)
ARGS ?=
# The build's progress only, not the "Entering directory" lines of CMake's recursive make.
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-run deps-windows build run test check format fuzz test-sanitizers bench deb \
  install uninstall clean windows test-windows
all: build

# scripts/install-deps has four sets of packages: build, run, test and windows. Building and
# running HUZ needs the first two; the Windows build build and windows; the tests need all four.
deps:
	@bash scripts/install-deps build run test windows

deps-run:
	@bash scripts/install-deps build run

deps-windows:
	@bash scripts/install-deps build windows

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything: the program, its libraries, the tests and the benchmarks' support.
build: deps
	@$(CONFIGURE) -DHUZ_TESTS=ON -DHUZ_DEB_DIR="$(abspath $(DEB_BUILD))" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and its two libraries. Without a display the window cannot open: the cycle
# runs headless on the default settings file.
run: deps-run
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target huz
	@if [ -z "$(ARGS)" ] && [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display, so HUZ runs without its window: ./$(BUILD)/huz --headless"; \
	  exec ./$(BUILD)/huz --headless; \
	fi; \
	exec ./$(BUILD)/huz $(ARGS)

# The tests check the Debian package and the Windows build too.
test: build deb
	cd $(BUILD) && ctest --output-on-failure -j 2
	@$(MAKE) test-windows
	@$(MAKE) fuzz FUZZ_SECONDS=20

# The tests that start no server (the label `unit`; tests/CMakeLists.txt gives every test its tier).
check: build deb
	cd $(BUILD) && ctest --output-on-failure -j 2 -L '^unit$$'

# Formats every tracked C++ file as CI's check wants it.
format:
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

# The libFuzzer targets (fuzz/) in a clang tree of their own, each run for FUZZ_SECONDS under
# AddressSanitizer and UndefinedBehaviorSanitizer; a finding fails (its input is kept in
# $(FUZZ_BUILD)/fuzz/findings/).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHUZ_FUZZ=ON -DHUZ_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test in a build with AddressSanitizer and UndefinedBehaviorSanitizer, then the tests of
# the code that runs threads of its own (the probe, the waits, the password store, the sound, the
# cycle: the label `threads`) in a build with ThreadSanitizer; any finding fails. THREAD_TARGETS
# builds those tests. tests/sanitizers/ holds the script, the options and the suppressions, which
# name libraries only.
THREAD_TARGETS = huz_echo_socket_tests huz_host_lookup_tests huz_local_wait_tests \
  huz_secret_store_tests huz_serve_sound_tests huz_icmp_tests huz_ping_tests \
  huz_probe_command_tests huz_cycle_tests huz_cycle_samba_tests
test-sanitizers: deps
	@bash tests/sanitizers/run address,undefined build-asan $(JOBS) ''
	@bash tests/sanitizers/run thread build-tsan $(JOBS) 'label:^threads$$' $(THREAD_TARGETS)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bash bench/run $(BUILD)

# The build is configured for PREFIX, since the program finds its libraries and the systemd unit
# finds the program by their installed places; $(BUILD)/install_manifest.txt then lists every file
# installed, for `make uninstall` (given the same DESTDIR).
install: deps-run
	@$(CONFIGURE) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target huz huz_icon
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package $(DEB_BUILD)/huz_<version>_amd64.deb, built with debhelper from a copy of the
# source tree (scripts/make-deb).
deb: deps-run
	@bash scripts/make-deb $(DEB_BUILD) $(JOBS)

uninstall:
	@DESTDIR="$(DESTDIR)" bash scripts/uninstall $(BUILD)/install_manifest.txt

# The Windows build in $(WIN_BUILD), cross-compiled with mingw-w64 against a Qt for Windows that
# scripts/build-qt-windows builds once from Debian's qt6-base source into /var/cache/huz/
# ($(WIN_BUILD)/qt-prefix names it). So far it holds the Windows seams written and their tests.
WIN_BUILD ?= build-win
windows: deps-windows
	@qt=$$(bash scripts/build-qt-windows $(JOBS)) && mkdir -p $(WIN_BUILD) && \
	  echo "$$qt" >$(WIN_BUILD)/qt-prefix
	@"$$(cat $(WIN_BUILD)/qt-prefix)/bin/qt-cmake" -S . -B $(WIN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows build's tests under Wine, in a fresh Wine prefix (tests/windows/run); they need the
# test set too.
test-windows: deps windows
	@bash tests/windows/run $(WIN_BUILD) "$$(cat $(WIN_BUILD)/qt-prefix)"

clean:
	rm -rf $(BUILD) $(DEB_BUILD) $(WIN_BUILD)
