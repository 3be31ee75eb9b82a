# The two commands of the README: `make run` and `make test`. Both do their own set-up.
.PHONY: setup build run dev test bench install package clean

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

run: build
	./build/tovi

# The development loop (see the README): the windows load the interface from its
# development server, so an interface change shows without building the program again.
dev: build
	@bash scripts/dev.sh

test: build
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

install: build
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package of build/ (CPack), written into build/.
package: build
	cd build && cpack

clean:
	rm -rf build build-asan build-tsan
