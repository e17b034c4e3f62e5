# The two commands a newcomer needs: `make run` and `make test`.
# Both install what is missing (as root; otherwise they print the one line to
# run), configure with the CMake presets and build.

SHELL := /bin/bash
PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell n=$$(nproc); echo $$(( n > 8 ? 8 : n )))

# One LLVM release for everything, named in cmake/llvm-version, with each Debian
# release's own mingw-w64 runtime, Wine and libraries.
LLVM := $(shell sed -n 's/^\([0-9][0-9]*\)$$/\1/p' cmake/llvm-version)
PACKAGES := g++-mingw-w64-x86-64-posix wine64 cmake ninja-build libspdlog-dev libfmt-dev \
	libtomlplusplus-dev googletest zip unzip clang-$(LLVM) libclang-rt-$(LLVM)-dev \
	lld-$(LLVM) llvm-$(LLVM) python3

.PHONY: all deps configure build test run package release bench fuzz native-test fresh-check clean

all: build

deps:
	@tools/deps $(PACKAGES)

# Afresh when the build folder was configured with another toolchain.
configure: deps
	@tools/configure $(BUILD) --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Every ctest program under Wine (a persistent wineserver makes each start in
# milliseconds), then the native ones; the last line counts them, passed and
# failed, and names the tests that skipped themselves above it.
test: build
	@tools/run-tests $(PRESET) $(JOBS)

# Only what the run needs: the plugin, the stand-in game (with its stand-in
# steam_api64.dll) and the zip, with ninja quiet but for warnings and errors;
# the Wine prefix is made meanwhile. Then the run as a fresh install has it: the
# shipped default settings file, no custom file.
run: configure
	@tools/wine/prefix & prefix=$$!; \
	echo "Building the plugin, the stand-in game and the zip ($(BUILD))..."; \
	cmake --build --preset $(PRESET) -j $(JOBS) --target quiet-lobby-kit standin-game -- --quiet; status=$$?; \
	wait $$prefix && [ $$status -eq 0 ] || exit 1; \
	zip=$$(tools/package $(BUILD) dist) || exit 1; \
	echo; tools/run-standin $(BUILD); status=$$?; \
	echo; echo "Zip for mod managers: $${zip#$(CURDIR)/}"; exit $$status

package: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target quiet-lobby-kit -- --quiet
	@zip=$$(tools/package $(BUILD) dist) && zip=$${zip#$(CURDIR)/} && echo "Zip for mod managers: $$zip" && \
	echo "Optional file, the player's own settings file: $$(dirname "$$zip")/quiet-lobby-kit-custom-settings-$${zip##*/quiet-lobby-kit-}" && \
	echo "Mod page's description (BBCode): $${zip%.zip}-mod-page.txt"

# The version and the change log checked first, then `make test` and `make
# package`; the README's "Making a release" says what to change before.
release: deps
	@tools/release $(PRESET) $(JOBS)

# The figures under a persistent wineserver: the one already running in the
# prefix, left running, or one of its own for the run.
bench: build
	@tools/wine/prefix
	@tools/wine/server with bench/run "$(BUILD)"

# The whole suite, or the test programs whose names match TESTS (a ctest
# pattern), N times in a row after one build, with LOAD more busy processes
# beside it when given: `make repeat N=25 TESTS=run-standin LOAD=8`. No run is
# retried; each failing run's output is shown, and the last line counts them.
.PHONY: repeat
repeat: build
	@tools/repeat --preset $(PRESET) --jobs $(JOBS) $(if $(LOAD),--load $(LOAD)) $(or $(N),5) $(if $(TESTS),-R '$(TESTS)')

# The platform-free readers built for Linux with the sanitizers, their tests and
# a short run of each fuzzer; `make fuzz` runs the fuzzers for longer.
native-test: deps
	@tools/run-tests --native $(PRESET) $(JOBS)

fuzz: deps
	@tools/fuzz

# `make test` on a bare Debian root made with debootstrap, as a newcomer's
# machine has it: Debian 13, or Debian 12 with RELEASE=12; takes minutes, so it
# is not part of `make test`. JOBS given here is passed on; otherwise the root's
# make test takes its own default.
fresh-check:
	@tools/fresh-check $(if $(RELEASE),--release $(RELEASE)) $(if $(filter command line,$(origin JOBS)),--jobs $(JOBS))

clean:
	rm -rf build dist
