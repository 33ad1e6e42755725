# The two commands of the README. Both install what they need first.
.PHONY: run test deps frontend build-debug build-release build-asan

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

# The embedded interface, built before CMake configures (it globs frontend/out).
frontend: deps
	bash scripts/build-frontend.sh

# The program alone: `make run` does not wait for the tests and benchmarks of this preset.
build-release: frontend
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target norvessa

build-debug: frontend
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

build-asan: frontend
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build-release
	./build/release/main/norvessa $(ARGS)

# The test script installs the packages itself, as its first timed stage.
test:
	bash scripts/test.sh
