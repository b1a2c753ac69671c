# Halvix64 — two commands do all set-up on a fresh Debian 12 machine:
#   make run    install what is needed, build, start the program
#   make test   install what is needed, build, run every test
.PHONY: run test deps build build-asan build-tsan test-fast test-asan test-tsan bench bench-flood bench-net fuzz clean install deb

PACKAGES := cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev \
            libasound2-dev libfontconfig-dev libgtest-dev libgmock-dev libbenchmark-dev \
            fontconfig fonts-dejavu-core xvfb xdotool xclip imagemagick x11-utils x11-xkb-utils lrzsz ser2net python3 \
            dpkg-dev desktop-file-utils man-db lintian
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= 2

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

build/Makefile: CMakeLists.txt
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps build/Makefile
	cmake --build build -j$(JOBS)

build-asan: deps
	@[ -f build-asan/Makefile ] || cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVIX_SANITIZE=ON -DHALVIX_BENCH=OFF >/dev/null
	cmake --build build-asan -j$(JOBS)

build-tsan: deps
	@[ -f build-tsan/Makefile ] || cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DHALVIX_TSAN=ON -DHALVIX_BENCH=OFF >/dev/null
	cmake --build build-tsan -j$(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "make run: no X display (DISPLAY is not set); start Halvix64 from an X session." >&2; exit 1; fi
	./build/Halvix64

# Every tier: unit and widget tests offscreen, end-to-end tests under a
# private Xvfb; then the unit and widget tests again under AddressSanitizer
# and UBSan, and the threaded tests under ThreadSanitizer.
test: build build-asan build-tsan
	tools/with-xvfb.sh ctest --test-dir build --output-on-failure -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --test-dir build-asan --output-on-failure -j$(JOBS) -L 'unit|widget|threads'
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -L threads

test-fast: build
	tools/with-xvfb.sh ctest --test-dir build --output-on-failure -j$(JOBS)

# Installs the program, halvix-replay, the desktop entry, the icon and the
# manual page under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

# Builds build/halvix64_<version>_amd64.deb (install it with
# `sudo apt install ./build/halvix64_*.deb`).
deb: build
	cd build && cpack -G DEB >/dev/null && ls -1 halvix64_*.deb

bench: build
	./build/bench/halvix-bench

# The real program next to xterm and GTKTerm under a private Xvfb, one
# table: receive floods, key latency, idle cost in the first 20 s and after
# the first minute, resident memory, start-up (xterm and gtkterm are needed
# only here). BENCH_FLAGS=--quick skips the idle after the first minute;
# BENCH_FLAGS="--base path/to/Halvix64" adds another build's column.
BENCH_FLAGS ?=
bench-flood: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) xterm gtkterm"
	tools/with-xvfb.sh python3 bench/flood/flood_bench.py build $(BENCH_FLAGS)

# A text flood through ser2net (as shipped, and with 64 KiB buffers) next to
# the same flood on a local pty, under a private Xvfb.
bench-net: build
	tools/with-xvfb.sh python3 bench/flood/net_flood_bench.py build

# Fuzzes the receive path for FUZZ_SECONDS (default 300) with libFuzzer;
# FUZZ_TARGET=settings, palette, xmodem or telnet fuzzes the settings file,
# the palette file, the XMODEM download or the Telnet codec instead.
FUZZ_SECONDS ?= 300
FUZZ_TARGET ?= receive
FUZZ_SUFFIX = $(if $(filter receive,$(FUZZ_TARGET)),,-$(FUZZ_TARGET))
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) clang libclang-rt-14-dev"
	@[ -f build-fuzz/Makefile ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DHALVIX_FUZZ=ON -DHALVIX_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j$(JOBS) --target $(FUZZ_TARGET)-fuzz
	mkdir -p build-fuzz/corpus$(FUZZ_SUFFIX)
	QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/tools/$(FUZZ_TARGET)-fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -len_control=0 \
	    -timeout=10 -detect_leaks=0 build-fuzz/corpus$(FUZZ_SUFFIX) tools/fuzz/seeds$(FUZZ_SUFFIX)

clean:
	rm -rf build build-asan build-tsan build-fuzz
