# make run   - install what is missing, build, start Jivex
# make test  - install what is missing, build, run every test
# make bench - build, measure Jivex beside its peers, write bench/RESULTS.md
PRESET ?= default
CMAKE_FLAGS := $(if $(CI),-DJIVEX_WERROR=ON,)

.PHONY: run test bench build deps sanitize clean

run: build
	./build/jivex

test: build
	ctest --preset default

bench: build
	@tools/install-deps bench
	python3 bench/suite.py --results bench/RESULTS.md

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
