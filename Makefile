# Lumora: `make run` builds and starts the program, `make test` runs the
# whole test suite. Both install what is missing first.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# ccache, when the machine has it, shares compiled objects between build
# folders and worktrees.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# CI (CI=true, as CI services set it) builds with warnings as errors; set
# each time so that a build folder does not keep it from an earlier run.
ifeq ($(CI),true)
WERROR_FLAG = -DLUMORA_WERROR=ON
else
WERROR_FLAG = -DLUMORA_WERROR=OFF
endif

.PHONY: all deps configure build run test bench demo fuzz sanitize screenshots clean

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WERROR_FLAG) $(LAUNCHER) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@sh scripts/run.sh $(BUILD)/src/lumora

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every benchmark program: plotting, stepping and intake, the fix, the map.
bench: build
	@for b in $(BUILD)/bench/lumora_bench*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; "$$b" || exit 1; echo; done

demo: build
	@sh scripts/demo.sh $(BUILD)

fuzz: deps
	@sh scripts/fuzz.sh

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@$(MAKE) test BUILD=build-sanitize BUILD_TYPE=Debug CMAKE_FLAGS=-DLUMORA_SANITIZE=ON

screenshots: build
	@sh scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
