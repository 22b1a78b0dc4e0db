# Thin wrapper around CMake: the README's commands.
BUILD ?= build
JOBS ?= $(shell nproc)
# ccache hits across clones of the tree (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export QT_QPA_PLATFORM ?= $(if $(DISPLAY)$(WAYLAND_DISPLAY),,offscreen)

.PHONY: deps configure build demo test bench package soak fuzz sanitize clean

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

# A test that hangs fails on its own time limit (cmake/ZarvoTest.cmake sets one per label);
# TEST_TIMEOUT is the limit of any test without one of its own.
TEST_TIMEOUT ?= 900
# Tests run two per core: most of their time is spent waiting for the simulated registrar's
# replies and the link's time limits (a run of every test keeps less than half a core busy),
# and the slowest take as long at four beside each other as at two.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
test: build
	@bash scripts/test.sh $(BUILD) $(TEST_JOBS) --timeout $(TEST_TIMEOUT)

bench: build
	@bash scripts/bench.sh $(BUILD)

# The Debian package of what build made (with the distribution's hardening flags,
# cmake/Hardening.cmake): $(BUILD)/zarvo_<version>-1_<arch>.deb
package: build
	@cd $(BUILD) && cpack -G DEB

# Long runs of the reliability suite: downloads killed 100 times per family, a 10-minute watch.
soak: build
	@bash scripts/soak.sh $(BUILD)

# libFuzzer with the address and undefined-behaviour checkers, FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The unit and e2e tests built with the address and undefined-behaviour checkers.
sanitize:
	@bash scripts/sanitize.sh build-sanitize

clean:
	rm -rf $(BUILD) build-fuzz build-sanitize
