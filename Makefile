# A thin layer over CMake: the build lives in build/, the programs land in
# build/melodata, build/install and build/hofmake.

BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test bench demo install package clean

all: build

build:
	@scripts/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Programs, man pages and README under $(PREFIX), as GNUInstallDirs lays
# them out: make install PREFIX=/opt/melodrome
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in build/: make package
package: build
	cd $(BUILD) && cpack -G DEB

# Speed at the largest SONGS.DAT: the alphabetical sort and a deletion.
bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target songlist_bench
	$(BUILD)/songlist_bench

# Sample files in demo/ (kept out of git), then the song utility on them.
# demo/drive_d is drive D: for the installer (see the README).
demo: build
	@mkdir -p demo/drive_d/BBS/MELO demo/drive_d/BBS/NODE1 demo/drive_d/BBS/NODE2
	@cd demo && { [ -e SONGS.DAT ] && [ -e PLAYER.MDR ] || ../$(BUILD)/demo_data; }
	cd demo && ../$(BUILD)/melodata

clean:
	rm -rf $(BUILD)
