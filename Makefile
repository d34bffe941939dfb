# make run   builds the program and starts it in this terminal.
# make test  builds everything and runs the unit and end-to-end tests.
# Both first install the Debian packages they need (as root) or say which.

BUILD       ?= build
BUILD_ASAN  ?= build-asan
JOBS        ?= 2

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev libtermkey-dev libasound2-dev \
                  libasound2-plugins
TEST_PACKAGES  := $(BUILD_PACKAGES) googletest libgtest-dev tmux pulseaudio pulseaudio-utils \
                  alsa-utils
# A private PipeWire for the listening test, without its recommends: they
# pull in pipewire-alsa, which would remove pulseaudio.
PIPEWIRE_PACKAGES := pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon
BENCH_PACKAGES := $(TEST_PACKAGES) cw cwcp sox
FUZZ_PACKAGES  := $(BUILD_PACKAGES) clang libclang-rt-14-dev
DEB_PACKAGES   := $(BUILD_PACKAGES) dpkg-dev debhelper fakeroot

.PHONY: all build run test test-sanitize bench fuzz install deb clean

all: build

build:
	@scripts/ensure-packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD) -DKEYWARBLER_TESTS=OFF
	cmake --build $(BUILD) -j$(JOBS) --target keywarbler

run: build
	./$(BUILD)/keywarbler

test:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	cmake -S . -B $(BUILD) -DKEYWARBLER_TESTS=ON
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure

# The same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	cmake -S . -B $(BUILD_ASAN) -DKEYWARBLER_TESTS=ON -DKEYWARBLER_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure

# Figures: display speed, idle CPU and paste memory, and the sound against cw.
bench:
	@scripts/ensure-packages.sh $(BENCH_PACKAGES) time procps
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	cmake -S . -B $(BUILD) -DKEYWARBLER_TESTS=ON
	cmake --build $(BUILD) -j$(JOBS) --target keywarbler display_bench sound_bench
	./$(BUILD)/bench/display_bench 20
	bench/keyboard/all.sh $(BUILD)/keywarbler 3
	./$(BUILD)/bench/sound_bench

# The key decoder under libFuzzer for two minutes of CPU.
fuzz:
	@scripts/ensure-packages.sh $(FUZZ_PACKAGES)
	fuzz/run.sh 120

install: build
	cmake --install $(BUILD)

# A Debian binary package, left in $(BUILD)/deb/.
deb:
	@scripts/ensure-packages.sh $(DEB_PACKAGES)
	dpkg-buildpackage -us -uc -b
	dh_clean
	mkdir -p $(BUILD)/deb
	mv ../keywarbler_1.0-1_*.deb ../keywarbler_1.0-1_*.buildinfo ../keywarbler_1.0-1_*.changes $(BUILD)/deb/

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
