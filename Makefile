# make run   - install what is missing, build, start Jivex
# make test  - install what is missing, build, run every test
# make fuzz  - build the fuzz targets with clang and run each FUZZ_SECONDS
#              (default 60; a longer run: make fuzz FUZZ_SECONDS=3600)
PRESET ?= default
FUZZ_SECONDS ?= 60
CMAKE_FLAGS := $(if $(CI),-DJIVEX_WERROR=ON,)

.PHONY: run test build deps sanitize fuzz clean

run: build
	./build/jivex

test: build
	ctest --preset default

build: deps
	cmake --preset default $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset default

sanitize: deps
	cmake --preset sanitize $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize

fuzz: deps
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset fuzz
	fuzz/run $(FUZZ_SECONDS)

deps:
	@tools/install-deps

clean:
	rm -rf build build-sanitize build-fuzz
