# A thin layer over CMake: the build lives in build/, the programs land in
# build/melodata, build/install and build/hofmake.

BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test bench demo clean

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

# Speed at the largest SONGS.DAT: the alphabetical sort and a deletion.
bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target songlist_bench
	$(BUILD)/songlist_bench

# Sample files in demo/ (kept out of git), then the song utility on them.
demo: build
	@mkdir -p demo
	@cd demo && { [ -e SONGS.DAT ] || ../$(BUILD)/demo_data; }
	cd demo && ../$(BUILD)/melodata

clean:
	rm -rf $(BUILD)
