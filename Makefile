# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake. Every target installs the missing packages of its purpose
# first (scripts/install-deps): play and record only what the program links.
BUILD ?= build
ASAN_BUILD ?= build-asan
DATA ?= data
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps build play record test test-asan bench assets clean install package web figures

all: build

deps:
	@scripts/install-deps $(PURPOSE)

# A first configure for play or record leaves the tests, benchmarks and tools out, so it
# needs none of their libraries; build, test and bench turn them on.
FULL_FLAGS = -DBUILD_TESTING=ON -DFC_BUILD_TOOLS=ON -DFC_BUILD_BENCH=ON
$(BUILD)/build.ninja:
	@scripts/install-deps play
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=OFF -DFC_BUILD_TOOLS=OFF -DFC_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	@scripts/install-deps test
	cmake -S . -B $(BUILD) $(FULL_FLAGS) >/dev/null
	cmake --build $(BUILD)

# The program alone: no test, benchmark or tool is built before the window opens.
play:
	@scripts/install-deps play
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) --target firechronicle
	$(BUILD)/firechronicle --data $(DATA)

record:
	@scripts/install-deps record
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) --target firechronicle
	$(BUILD)/firechronicle --data $(DATA) --record demo.mp4

# The tests build with warnings as errors; a plain build does not stop on a new warning.
test:
	@scripts/install-deps test
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DFC_WERROR=ON $(FULL_FLAGS) >/dev/null
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)
	@$(MAKE) --no-print-directory test-asan

$(ASAN_BUILD)/build.ninja:
	@scripts/install-deps test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DFC_SANITIZE=ON -DFC_WERROR=ON $(CMAKE_FLAGS)

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$$(nproc)

bench: build
	cmake --build $(BUILD) --target benchmarks
	$(BUILD)/bench/benchmarks

# The performance note, docs/performance.md, measured here; BEFORE=older build folder or
# program gives before/after ratios, the two run in turn on one core; RECORD=1 times a
# whole recording too, INSTRUCTIONS=1 counts instructions (valgrind), which load does not move.
figures: build
	$(if $(INSTRUCTIONS),@scripts/install-deps play valgrind)
	bench/figures --build $(BUILD) $(if $(BEFORE),--before $(BEFORE)) $(if $(RECORD),--record) $(if $(INSTRUCTIONS),--instructions)

assets: build
	cmake --build $(BUILD) --target assets

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The .deb is built as a distribution builds it, in a folder of its own: Release with
# Debian's flags (hardening=+all), warnings as errors, no tests, benchmarks or test
# libraries, the program in /usr/games and its data in /usr/share/games.
PACKAGE_BUILD ?= build-package
$(PACKAGE_BUILD)/build.ninja:
	@scripts/install-deps package
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFC_WERROR=ON \
	  -DBUILD_TESTING=OFF -DFC_BUILD_BENCH=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
	  -DFC_INSTALL_DATADIR=share/games/firechronicle -DFC_DEB=ON \
	  $(CMAKE_FLAGS)

package: $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD)
	cd $(PACKAGE_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) build-web

# The demo for a web browser in build-web/: this CMake description through emcmake
# (emscripten), built in build-web/.work/cmake; see the README.
web:
	@scripts/build-web

# Fuzzing with libFuzzer (clang): FUZZ_SECONDS per target.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
# libxmp from its source package with the fuzzer's instrumentation (scripts/build-fuzz-libxmp),
# so the module target is not blind to the kit's parser.
$(FUZZ_BUILD)/libxmp/lib/pkgconfig/libxmp.pc:
	@scripts/install-deps fuzz
	scripts/build-fuzz-libxmp $(FUZZ_BUILD)

$(FUZZ_BUILD)/build.ninja: $(FUZZ_BUILD)/libxmp/lib/pkgconfig/libxmp.pc
	CXX=clang++ PKG_CONFIG_PATH=$(abspath $(FUZZ_BUILD))/libxmp/lib/pkgconfig \
	  cmake --fresh -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFC_FUZZ=ON -DFC_WERROR=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)

fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target fuzz_dpf fuzz_music
	@for t in dpf music; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t 2>&1 | tail -n 12 || exit 1; \
	done

# The Windows build, cross-built with mingw-w64: build-windows/ and its zip.
# test-windows runs its suite under Wine and compares a whole run with this build's.
WINDOWS_BUILD ?= build-windows
.PHONY: windows test-windows
windows:
	WINDOWS_BUILD=$(WINDOWS_BUILD) scripts/build-windows

test-windows: windows build
	WINDOWS_BUILD=$(WINDOWS_BUILD) BUILD=$(BUILD) scripts/check-windows
