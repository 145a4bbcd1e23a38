# Setting up:
# make       - install what building needs where it is missing, build Jivex
# make run   - the same, then start Jivex
# make test  - install what the tests need besides, build, run every test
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

.PHONY: all run test bench build sanitize fuzz web web-serve install package clean

# The program alone: the tests are built by make test.
all: build

run: build
	./build/jivex

build:
	@tools/install-deps
	cmake --preset default $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset default --target jivex

test:
	@tools/install-deps test
	cmake --preset default $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset default
	ctest --preset default
	@ctest --preset default -N -R '^web_page$$' | grep -q 'Total Tests: 1' || \
	  echo "make test: the browser test was skipped; tools/install-web-deps brings what it needs."
	@ctest --preset default -N -R '^GuestService\.' | grep -q 'Total Tests: [1-9]' || \
	  echo "make test: the guest service's test was skipped; tools/install-deps ssh brings sshd."
	@ctest --preset default -N -R 'pulseaudio' | grep -q 'Total Tests: [1-9]' || \
	  echo "make test: the sound test through PulseAudio was skipped; tools/install-deps sound brings it."
	@ctest --preset default -N -R 'pipewire' | grep -q 'Total Tests: [1-9]' || \
	  echo "make test: the sound test through PipeWire was skipped; tools/install-deps sound brings it."

bench:
	@tools/install-deps bench
	cmake --preset default $(CMAKE_FLAGS) -DJIVEX_BENCH=ON >/dev/null
	cmake --build --preset default
	python3 bench/suite.py --results bench/RESULTS.md $(if $(BEFORE),--before $(BEFORE))

# Builds first only where nothing is built yet, so that `make && sudo make
# install` leaves the build folder to its owner.
install:
	@[ -x build/jivex ] || $(MAKE) build
	cmake --install build --prefix "$(PREFIX)"

package: build
	@tools/install-deps package
	cd build && cpack

sanitize:
	@tools/install-deps test
	cmake --preset sanitize $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize

fuzz:
	@tools/install-deps fuzz
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset fuzz
	fuzz/run $(FUZZ_SECONDS)

web:
	@tools/install-web-deps
	emcmake cmake --preset web $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset web

web-serve: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/site

clean:
	rm -rf build build-sanitize build-web build-fuzz
