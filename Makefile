# Thin front over CMake. `make` builds the host build into build/host,
# `make test` builds and runs every test (plain and ASan+UBSan builds),
# `make run` starts the main job.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Written by the set-up once its probes pass: "native" or "emulated" (32-bit
# programs run under qemu-i386). Re-probed when missing or older than the
# set-up script; `make deps` re-probes on demand.
STAMP := build/setup.stamp
EXEC_MODE = $(shell cat $(STAMP))
EMULATED_NOTE = 32-bit programs run under user-mode emulation (qemu-i386) here: leak detection is off in the sanitizer build and times are several times slower than native.

.PHONY: all deps host asan test run bench clean

all: host

deps:
	@sh tools/ensure_deps.sh

$(STAMP): tools/ensure_deps.sh
	@sh tools/ensure_deps.sh

build/host/Makefile: $(STAMP)
	@cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_EXEC_MODE=$(EXEC_MODE) $(CMAKE_FLAGS) >/dev/null

build/asan/Makefile: $(STAMP)
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DOXBOW_SANITIZE=ON -DOX_EXEC_MODE=$(EXEC_MODE) $(CMAKE_FLAGS) >/dev/null

host: build/host/Makefile
	@$(MAKE) --no-print-directory -C build/host -j$(JOBS)

asan: build/asan/Makefile
	@$(MAKE) --no-print-directory -C build/asan -j$(JOBS)

test: host asan
	@if [ "$(EXEC_MODE)" = emulated ]; then echo "note: $(EMULATED_NOTE)"; fi
	@cd build/host && ctest --output-on-failure -j$(JOBS)
	@cd build/asan && ctest --output-on-failure -j$(JOBS)

run: host
	@build/host/fernlight $(ARGS)

bench: host
	@python3 bench/run.py --exec-mode $(EXEC_MODE) build/host/oxbow

clean:
	rm -rf build
