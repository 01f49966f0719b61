# SPDX-License-Identifier: MIT
# A thin layer over CMake. The programs land in build/melodata, build/install
# and build/hofmake; build-asan/ holds the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, build-fuzz/ the fuzz targets.

BUILD := build
ASAN_BUILD := build-asan
LIBCXX_BUILD := build-libcxx
FUZZ_BUILD := build-fuzz
JOBS := $(shell nproc 2>/dev/null || echo 2)
FUZZ_TARGETS := song_file player_file keys text_to_number dos_paths song_csv
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
# Further cmake options for the release build, e.g. -DBUILD_TESTING=OFF.
CMAKE_FLAGS ?=

.PHONY: all build test test-quick asan libcxx lint cross-test aarch64 pi32 windows windows-test fuzz fuzz-build bench demo install package clean

all: build

# Only a compiler, cmake and make are needed here: without GoogleTest the
# tests are simply not built.
build:
	@scripts/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Everything: the tests on the release build and on the sanitizer build,
# the static checks, and a few seconds of each fuzz target.
test:
	@scripts/install-deps test
	$(MAKE) test-quick asan libcxx lint cross-test windows-test
	$(MAKE) fuzz FUZZ_SECONDS=3

test-quick:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan:
	CXX=clang++ cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMELO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The same sources built with clang and LLVM's own C++ library, and their
# unit tests: the code asks nothing of its C++ library beyond the standard.
# Debian's GoogleTest library is built for GCC's, so it is built here from
# its sources, and the benchmarks, which need Debian's library, are left out.
libcxx:
	@scripts/install-deps libcxx
	CC=clang CXX=clang++ cmake -S . -B $(LIBCXX_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
	  -DMELO_GTEST_FROM_SOURCE=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
	cmake --build $(LIBCXX_BUILD) -j $(JOBS)
	ctest --test-dir $(LIBCXX_BUILD) --output-on-failure -j $(JOBS) -E '^end_to_end$$'

# The Raspberry Pi's two kinds, each built alone into build-<kind>/ with
# the programs at its top and a .deb of its architecture beside them:
# aarch64 for 64-bit Pi OS (arm64), pi32 for 32-bit Pi OS (armhf) on every
# Pi from the Zero and the Pi 1 on, linked statically, with a .tar.gz of the
# programs alone for any other 32-bit ARM Linux.
TOOLCHAIN_aarch64 := aarch64-linux-gnu
TOOLCHAIN_pi32 := arm-linux-gnueabi
aarch64 pi32:
	@scripts/install-deps $@
	cmake -S . -B build-$@ -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/$(TOOLCHAIN_$@).cmake \
	  -DMELO_NATIVE_BUILD_DIR=$(CURDIR)/$(BUILD)
	cmake --build build-$@ -j $(JOBS)
	cd build-$@ && cpack -G DEB > /dev/null && ls *.deb && { ls *.tar.gz 2>/dev/null || true; }

# Their unit tests under qemu-user (pi32's on the Pi 1's ARM1176), and the
# same sysop session with each as with this machine's build.
cross-test: build aarch64 pi32
	@scripts/install-deps cross-test
	ctest --test-dir build-aarch64 --output-on-failure -j $(JOBS)
	ctest --test-dir build-pi32 --output-on-failure -j $(JOBS)

# Windows 10 and 11 (x86-64), cross-built with mingw-w64 into build-windows/:
# melodata.exe, install.exe and hofmake.exe at its top, each running alone,
# and the release zip beside them.
windows:
	@scripts/install-deps windows
	cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
	cmake --build build-windows -j $(JOBS)
	cd build-windows && cpack -G ZIP > /dev/null && ls *.zip

# Its unit tests and the end-to-end tests, under Wine, and clang-tidy over
# the Windows half of common/.
windows-test: build windows
	@scripts/install-deps windows-test
	ctest --test-dir build-windows --output-on-failure -j $(JOBS)
	scripts/lint build-windows windows

lint:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release > /dev/null
	scripts/lint $(BUILD)

fuzz-build:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMELO_FUZZ=ON -DMELO_SANITIZE=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS, from a copy of its seeds in fuzz/corpus/.
# The targets work in a folder of their own, so every path given is absolute.
fuzz: fuzz-build
	@for target in $(FUZZ_TARGETS); do \
	  dir=$(CURDIR)/$(FUZZ_BUILD); \
	  mkdir -p $$dir/corpus/$$target && cp fuzz/corpus/$$target/* $$dir/corpus/$$target/ && \
	  echo "fuzz: $$target for $(FUZZ_SECONDS) s" && \
	  $$dir/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$$dir/ \
	    $$dir/corpus/$$target > $$dir/fuzz-$$target.log 2>&1 || { tail -40 $$dir/fuzz-$$target.log; exit 1; }; \
	  grep -E "^stat::number_of_executed_units" $$dir/fuzz-$$target.log; \
	done; echo "fuzz: no crash"

# Speed at the largest SONGS.DAT (the alphabetical sort, the list, a
# deletion) and the bytes the terminal gets for two screens, each as a ratio
# against a reference measured in the same run.
bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/songlist_bench
	/usr/bin/python3 bench/terminal_bytes.py $(BUILD)
	/usr/bin/python3 bench/whole_jobs.py $(BUILD)

# Sample files in demo/ (kept out of git), then the song utility on them.
# demo/drive_d is drive D: for the installer (see the README).
demo: build
	@mkdir -p demo/drive_d/BBS/MELO demo/drive_d/BBS/NODE1 demo/drive_d/BBS/NODE2
	@cd demo && { [ -e SONGS.DAT ] && [ -e PLAYER.MDR ] || ../$(BUILD)/demo_data; }
	cd demo && ../$(BUILD)/melodata

# Programs, man pages and README under $(PREFIX), as GNUInstallDirs lays
# them out: make install PREFIX=/opt/melodrome
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package in build/ (the Windows zip is make windows's).
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(LIBCXX_BUILD) $(FUZZ_BUILD) build-aarch64 build-pi32 build-armhf build-windows
