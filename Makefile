# make run   - install what is missing, build, start Jivex
# make test  - install what is missing, build, run every test
# make web   - install what is missing, build the web page into build-web/site
# make web-serve - the web page on http://127.0.0.1:$(WEB_PORT)/
# make bench - build, measure Jivex beside its peers, write bench/RESULTS.md
# make fuzz  - build the fuzz targets with clang and run each FUZZ_SECONDS
#              (default 60; a longer run: make fuzz FUZZ_SECONDS=3600)
PRESET ?= default
FUZZ_SECONDS ?= 60
WEB_PORT ?= 8000
CMAKE_FLAGS := $(if $(CI),-DJIVEX_WERROR=ON,)

.PHONY: run test bench build deps sanitize fuzz web web-serve web-deps clean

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

fuzz: deps
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset fuzz
	fuzz/run $(FUZZ_SECONDS)

web: web-deps
	cmake --preset web $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset web

web-serve: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/site

deps:
	@tools/install-deps

web-deps:
	@tools/install-web-deps

clean:
	rm -rf build build-sanitize build-web build-fuzz
