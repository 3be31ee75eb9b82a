# The two commands of the README: `make run` and `make test`. Both do their own set-up.
.PHONY: setup build run test bench install clean

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

run: build
	./build/tovi

test: build
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

install: build
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build build-asan build-tsan
