# Thin front over CMake. `make` builds the host build into build/host,
# `make test` builds and runs every test (plain and ASan+UBSan builds, the
# fuzz targets, and the target build's where the Arm tools are installed),
# `make run` starts the main job, `make target` builds the firmware image for
# the chip into build/target and prints its size report, `make fuzz` runs
# the fuzz targets for a while.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make fuzz: seconds per target, and parallel jobs for each.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

# Written by the set-up once its probes pass: "native" or "emulated" (32-bit
# programs run under qemu-i386). Re-probed when missing or older than the
# set-up script; `make deps` re-probes on demand.
STAMP := build/setup.stamp
EXEC_MODE = $(shell cat $(STAMP))
EMULATED_NOTE = 32-bit programs run under user-mode emulation (qemu-i386) here: leak detection is off in the sanitizer build, the board tests run in the plain build only, and times are several times slower than native.
# LeakSanitizer cannot run under emulation: the fuzz runs turn it off there,
# and hold the guest to the 3 GiB the sanitizers expect (see CMakeLists.txt).
FUZZ_ENV = $(if $(filter emulated,$(EXEC_MODE)),OX_FUZZ_DETECT_LEAKS=0 QEMU_RESERVED_VA=0xbf000000)

# The target build needs the arm-none-eabi cross compiler; its Python suite
# also needs qemu-system-arm (the set-up installs both where it can).
HAVE_ARM = $(shell command -v arm-none-eabi-g++ >/dev/null 2>&1 && echo yes)
HAVE_QEMU_ARM = $(shell command -v qemu-system-arm >/dev/null 2>&1 && echo yes)
NO_QEMU_NOTE = qemu-system-arm is missing: the Python suite does not run on the emulated Cortex-M4.
NO_ARM_NOTE = arm-none-eabi-g++ is missing: the target build and the emulated Cortex-M4 suite do not run (sh tools/ensure_deps.sh installs them as root).

.PHONY: all deps host asan target target-build fuzz-build fuzz test run bench clean

all: host

deps:
	@sh tools/ensure_deps.sh

$(STAMP): tools/ensure_deps.sh
	@sh tools/ensure_deps.sh

build/host/Makefile: $(STAMP)
	@cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_EXEC_MODE=$(EXEC_MODE) $(CMAKE_FLAGS) >/dev/null

build/asan/Makefile: $(STAMP)
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DOXBOW_SANITIZE=ON -DOX_EXEC_MODE=$(EXEC_MODE) $(CMAKE_FLAGS) >/dev/null

build/target/Makefile: $(STAMP)
	@cmake -S . -B build/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
		-DOX_HOST_BUILD_DIR=$(CURDIR)/build/host $(CMAKE_FLAGS) >/dev/null

build/fuzz/Makefile: $(STAMP)
	@cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXBOW_FUZZ=ON -DOX_EXEC_MODE=$(EXEC_MODE) $(CMAKE_FLAGS) >/dev/null

host: build/host/Makefile
	@$(MAKE) --no-print-directory -C build/host -j$(JOBS)

asan: build/asan/Makefile
	@$(MAKE) --no-print-directory -C build/asan -j$(JOBS)

target-build: build/target/Makefile
	@$(MAKE) --no-print-directory -C build/target -j$(JOBS)

target: target-build
	@python3 tools/size_report.py build/target/fernlight.elf

# The libFuzzer targets of tests/fuzz (clang, ASan+UBSan).
fuzz-build: build/fuzz/Makefile
	@$(MAKE) --no-print-directory -C build/fuzz -j$(JOBS)

# Runs every fuzz target for FUZZ_SECONDS; new inputs are kept in
# build/fuzz/fuzz-work/corpus, findings land in build/fuzz/fuzz-work/findings.
fuzz: fuzz-build
	@status=0; for a in build/fuzz/fuzz-targets/*.args; do \
	    n=$$(basename $$a .args); \
	    $(FUZZ_ENV) python3 tools/run_fuzz.py --fuzzer build/fuzz/tests/fuzz/$$n --seconds $(FUZZ_SECONDS) \
	        --jobs $(FUZZ_JOBS) --work build/fuzz/fuzz-work $$(cat $$a) || status=1; \
	done; exit $$status

# The emulated suite uses the host build's library bundle.
test: host asan fuzz-build
	@if [ "$(EXEC_MODE)" = emulated ]; then echo "note: $(EMULATED_NOTE)"; fi
	@cd build/host && ctest --output-on-failure -j$(JOBS)
	@cd build/asan && ctest --output-on-failure -j$(JOBS)
	@cd build/fuzz && ctest --output-on-failure -j$(JOBS)
ifeq ($(HAVE_ARM),yes)
	@$(MAKE) --no-print-directory target-build
	@if [ "$(HAVE_QEMU_ARM)" != yes ]; then echo "note: $(NO_QEMU_NOTE)"; fi
	@cd build/target && ctest --output-on-failure -j$(JOBS)
else
	@echo "note: $(NO_ARM_NOTE)"
endif

run: host
	@build/host/fernlight $(ARGS)

bench: host
	@python3 bench/run.py --exec-mode $(EXEC_MODE) build/host/oxbow

clean:
	rm -rf build
