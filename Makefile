# make run   - install what is missing, build, start Jivex
# make test  - install what is missing, build, run every test
PRESET ?= default
CMAKE_FLAGS := $(if $(CI),-DJIVEX_WERROR=ON,)

.PHONY: run test build deps sanitize clean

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

deps:
	@tools/install-deps

clean:
	rm -rf build build-sanitize
