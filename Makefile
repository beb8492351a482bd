# Korvane: the two commands a newcomer needs are `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PACKAGES := g++ cmake locales ninja-build pkg-config \
	qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev \
	dbus dbus-daemon python3-dbus desktop-file-utils libgtest-dev libgmock-dev libbenchmark-dev libgsl-dev librapidcheck-dev libfftw3-dev python3-numpy python3-jeepney python3-pytest python3-gi python3-pyvisa-py python3-pymeasure \
	scdoc groff-base fonts-dejavu-core fonts-noto-mono

.PHONY: all deps configure build run test bench clean fuzz

all: build

deps:
	@PACKAGES="$(PACKAGES)" tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run-simulated.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS)
	tools/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# libFuzzer with clang: the main project with KORVANE_BUILD_FUZZERS in build-fuzz/, apart from
# the main build; builds every fuzzer that fuzz/CMakeLists.txt lists and runs each for
# FUZZ_SECONDS (600), two at a time (fuzz/run-fuzzers.sh).
fuzz: deps
	@PACKAGES="clang-14 libclang-rt-14-dev" tools/install-deps.sh
	FUZZ_SECONDS="$(FUZZ_SECONDS)" fuzz/run-fuzzers.sh

# `make install PREFIX=DIR` (default /usr/local): the programs, the desktop entry and icons, and
# the D-Bus files, which name the program under PREFIX. DESTDIR=... stages it for a package.
PREFIX ?= /usr/local
.PHONY: install
install: configure
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX))
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

# `make package`: the Debian package $(BUILD)/korvane_VERSION_ARCH.deb (CPack), installed under
# /usr. `make package-test` (as root) also lints it, installs it, runs it as an ordinary user
# and purges it (tools/package-test.sh). Their tools are not needed by `make test`.
PACKAGE_PACKAGES := dpkg-dev lintian appstream desktop-file-utils dbus-daemon
.PHONY: package package-test
package: configure
	@PACKAGES="$(PACKAGE_PACKAGES)" tools/install-deps.sh
	cmake --build $(BUILD) -j $(JOBS) --target package

package-test: package
	tools/package-test.sh $(BUILD)
