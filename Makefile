# The two commands of the README. Both install what they need first.
.PHONY: run test deps build-debug build-release build-asan

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build-release
	./build/release/main/norvessa $(ARGS)

test: deps
	bash scripts/test.sh
