# Thin front over CMake. `make` builds the host build into build/host,
# `make test` builds and runs every test (plain and ASan+UBSan builds),
# `make run` starts the main job.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps host asan test run bench clean

all: host

deps:
	@sh tools/ensure_deps.sh

build/host/Makefile: deps
	@cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build/asan/Makefile: deps
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DOXBOW_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null

host: build/host/Makefile
	@$(MAKE) --no-print-directory -C build/host -j$(JOBS)

asan: build/asan/Makefile
	@$(MAKE) --no-print-directory -C build/asan -j$(JOBS)

test: host asan
	@cd build/host && ctest --output-on-failure -j$(JOBS)
	@cd build/asan && ctest --output-on-failure -j$(JOBS)

run: host
	@build/host/oxbow $(ARGS)

bench: host
	@python3 bench/run.py build/host/oxbow

clean:
	rm -rf build
