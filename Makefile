# The two commands of the README. Both install what they need first.
.PHONY: run test deps frontend build-debug build-release build-asan

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

# The embedded interface, built before CMake configures (it globs frontend/out).
frontend: deps
	bash scripts/build-frontend.sh

build-release: frontend
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-debug: frontend
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

build-asan: frontend
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build-release
	./build/release/main/norvessa $(ARGS)

test: deps
	bash scripts/test.sh
