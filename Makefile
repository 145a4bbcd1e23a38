# Setting up:
# make run   - install what is missing, build, start Jivex
# make test  - install what is missing, build, run every test
# Beyond:
# make bench - build, measure Jivex beside its peers, write bench/RESULTS.md
#              (BEFORE=an/earlier/jivex: its peak memory beside, as the target)
# make install [PREFIX=/usr/local] - install the program and its manual page
# make package - a Debian package (build/package/jivex_*.deb)
# make web   - install what is missing, build the web page into build-web/site
# make web-serve - the web page on http://127.0.0.1:$(WEB_PORT)/
# make fuzz  - build the fuzz targets with clang and run each FUZZ_SECONDS
#              (default 60; CI runs 600, a longer run: FUZZ_SECONDS=3600)
PRESET ?= default
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
WEB_PORT ?= 8000
CMAKE_FLAGS := $(if $(CI),-DJIVEX_WERROR=ON,)

.PHONY: run test bench build deps sanitize fuzz web web-serve web-deps install package clean

run: build
	./build/jivex

test: build
	ctest --preset default
	@ctest --preset default -N -R '^web_page$$' | grep -q 'Total Tests: 1' || \
	  echo "make test: the browser test was skipped; tools/install-web-deps brings what it needs."
	@ctest --preset default -N -R '^GuestService\.' | grep -q 'Total Tests: [1-9]' || \
	  echo "make test: the guest service's test was skipped; tools/install-deps ssh brings sshd."

bench: deps
	@tools/install-deps bench
	cmake --preset default $(CMAKE_FLAGS) -DJIVEX_BENCH=ON >/dev/null
	cmake --build --preset default
	python3 bench/suite.py --results bench/RESULTS.md $(if $(BEFORE),--before $(BEFORE))

build: deps
	cmake --preset default $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset default

# Builds first only where nothing is built yet, so that `make && sudo make
# install` leaves the build folder to its owner.
install:
	@[ -x build/jivex ] || $(MAKE) build
	cmake --install build --prefix "$(PREFIX)"

package: build
	@tools/install-deps package
	cd build && cpack

sanitize: deps
	cmake --preset sanitize $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize

fuzz: deps
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset fuzz
	fuzz/run $(FUZZ_SECONDS)

web: web-deps
	emcmake cmake --preset web $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset web

web-serve: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/site

deps:
	@tools/install-deps

web-deps:
	@tools/install-web-deps

clean:
	rm -rf build build-sanitize build-web build-fuzz
