# make run   builds the program and starts it in this terminal.
# make test  builds everything and runs the unit and end-to-end tests.
# Both first install the Debian packages they need (as root) or say which.

# One build folder for each configuration, so that no target changes another's
# CMake cache: the program alone (make build, run, install, deb), the tests
# (make test, test-unit, test-web's native part, check-tidy), the benchmarks,
# and the sanitized and web builds.
BUILD       ?= build
BUILD_TEST  ?= build-test
BUILD_BENCH ?= build-bench
BUILD_ASAN  ?= build-asan
BUILD_TSAN  ?= build-tsan
BUILD_WEB   ?= build-web
WEB_PORT    ?= 8611
JOBS        ?= 2
# Extra CMake options for every build, e.g. -DKEYWARBLER_WERROR=ON as CI sets.
CMAKE_OPTIONS ?=
# The sanitizer runs take PipeWire's own route at one quantum (512) and
# PulseAudio's: the other PipeWire routes run the same code as one of those,
# and would add a minute or more to each run. The streams' own tests run in
# the test program, not in the sanitized binary. They leave out the listening
# beside two CPU hogs too: a sanitized build is several times slower than the
# one learners run, and what it proves on a busy machine is the real build's.
# Empty it to run them.
SANITIZED_TESTS ?= -E 'PipeWire$$|Quantum256|Quantum1024|PipeWirePulse|PipeWireAlsa|StreamTest|BusyMachine'
# Which of the end-to-end tests the sanitized binaries run, by label: CI runs
# the listening ones (-L listening) apart from the others (-L e2e -LE listening).
SANITIZED_E2E ?= -L e2e
# The one version, from CMakeLists.txt's project().
VERSION := $(shell sed -n 's/^project.keywarbler VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

BUILD_PACKAGES := g++ cmake make pkg-config libncurses-dev libtermkey-dev libasound2-dev \
                  libpipewire-0.3-dev libpulse-dev \
                  libasound2-plugins
TEST_PACKAGES  := $(BUILD_PACKAGES) googletest libgtest-dev tmux pulseaudio pulseaudio-utils \
                  alsa-utils
# A private PipeWire for the listening test, without its recommends: they
# pull in pipewire-alsa, which would remove pulseaudio.
PIPEWIRE_PACKAGES := pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon
BENCH_PACKAGES := $(TEST_PACKAGES) cw cwcp sox
FUZZ_PACKAGES  := $(BUILD_PACKAGES) clang libclang-rt-14-dev
DEB_PACKAGES   := $(BUILD_PACKAGES) dpkg-dev debhelper fakeroot lintian
LINT_PACKAGES  := $(BUILD_PACKAGES) clang-format clang-tidy git nodejs pyflakes3 shellcheck
WEB_PACKAGES   := emscripten nodejs cmake make python3 console-data
# The browser tests: Debian's chromium driven over the DevTools protocol and
# firefox-esr over WebDriver BiDi, both from Python (python3-websocket),
# listening through the private PulseAudio server.
WEB_TEST_PACKAGES := $(TEST_PACKAGES) chromium firefox-esr python3-websocket python3
# Everything that .ci/run needs, installed in one go. It builds no Debian
# package, so DEB_PACKAGES stay out: they are 160 packages more to install
# (make deb installs them itself).
# ccache keeps the compilers' work for CI's next run on the same machine.
CI_PACKAGES    := $(sort $(TEST_PACKAGES) $(FUZZ_PACKAGES) $(LINT_PACKAGES) $(WEB_PACKAGES) \
                    $(WEB_TEST_PACKAGES) ccache)

.PHONY: all build run test test-build test-run test-unit test-web test-web-keys test-web-browsers \
        test-sanitize test-sanitize-build test-sanitize-unit test-sanitize-e2e \
        test-tsan test-tsan-build test-tsan-unit test-tsan-e2e bench bench-timing fuzz \
        install uninstall deb web web-run check-format check-tidy print-packages \
        print-pipewire-packages clean

all: build

build:
	@scripts/ensure-packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD) -DKEYWARBLER_TESTS=OFF $(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j$(JOBS) --target keywarbler

run: build
	./$(BUILD)/keywarbler

# TEST_BUILD_DONE=1 says that the test build is configured and built already
# (CI builds it once, before the steps that run side by side use it): the
# targets that use it leave it as it is, and test-build builds without configuring.
TEST_BUILD_DONE ?=

# The test build: the program, the unit and end-to-end tests and the browser
# tests' native part, in $(BUILD_TEST); TEST_TARGETS names some of them only.
TEST_TARGETS ?=
test-build:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	$(if $(TEST_BUILD_DONE),,cmake -S . -B $(BUILD_TEST) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS))
	cmake --build $(BUILD_TEST) -j$(JOBS) $(if $(TEST_TARGETS),--target $(TEST_TARGETS))

# Every test of the test build, JOBS at a time: the listening tests (label
# e2e-listening) each run alone. CTEST_OPTIONS picks, e.g. -L e2e or -LE e2e.
# test-run runs them on what is built already.
CTEST_OPTIONS ?=
RUN_TESTS = ctest --test-dir $(BUILD_TEST) --output-on-failure -j$(JOBS) $(CTEST_OPTIONS)
test: test-build
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	$(RUN_TESTS)
test-run:
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	$(RUN_TESTS)

# The quick loop: the unit tests only (no terminal, no sound server).
test-unit:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD_TEST) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS)
	cmake --build $(BUILD_TEST) -j$(JOBS) --target keywarbler_tests
	ctest --test-dir $(BUILD_TEST) --output-on-failure -j$(JOBS) -LE e2e

# The page in headless chromium and then in headless firefox-esr: its
# screens, keys and sound, after the key mapping's own tests under node.
# Ends with "N passed, N failed".
test-web:
	@scripts/ensure-packages.sh $(WEB_TEST_PACKAGES)
	cmake -S . -B $(BUILD_TEST) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS)
	cmake --build $(BUILD_TEST) -j$(JOBS) --target web_rhythm_check
	$(MAKE) test-web-keys
	$(MAKE) test-web-browsers

# The browser tests alone, on the page and the rhythm check already built,
# in each of WEB_BROWSERS (empty: every browser): the quiet tests of every
# browser side by side, then those that hear or time the page one browser at
# a time.
WEB_BROWSERS ?=
test-web-browsers:
	/usr/bin/python3 -B tests/web/run_tests.py --site $(BUILD_WEB) \
	  --rhythm-check $(BUILD_TEST)/tests/web/web_rhythm_check --side-by-side \
	  $(foreach browser,$(WEB_BROWSERS),--browser $(browser))

# A sanitized build in $(1) with the CMake option $(2): the program and the
# unit tests, all that its runs need.
define sanitized-build
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(1) -DKEYWARBLER_TESTS=ON -D$(2)=ON $(CMAKE_OPTIONS)
	cmake --build $(1) -j$(JOBS) --target keywarbler keywarbler_tests
endef

# The end-to-end tests of the ordinary test build ($(BUILD_TEST)), run on the
# binary of the sanitized build in $(1), with the variables in $(2): the
# harness needs no sanitizer of its own, and is built once.
define e2e-on-sanitized-binary
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	@test -x $(1)/keywarbler || { echo "no $(1)/keywarbler: build it first" >&2; exit 1; }
	$(if $(TEST_BUILD_DONE),,$(MAKE) test-build TEST_TARGETS=keywarbler_e2e_tests)
	$(2) KEYWARBLER_BINARY=$(abspath $(1))/keywarbler KEYWARBLER_SANITIZED=1 \
	  ctest --test-dir $(BUILD_TEST) --output-on-failure -j$(JOBS) $(SANITIZED_E2E) $(SANITIZED_TESTS)
endef

# The same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer:
# the unit tests, then the end-to-end tests on its binary.
test-sanitize: test-sanitize-unit test-sanitize-e2e
test-sanitize-build:
	$(call sanitized-build,$(BUILD_ASAN),KEYWARBLER_SANITIZE)
test-sanitize-unit: test-sanitize-build
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j$(JOBS) $(SANITIZED_TESTS)
test-sanitize-e2e:
	$(call e2e-on-sanitized-binary,$(BUILD_ASAN))

# The same tests built with ThreadSanitizer: the keyboard, sound and main
# threads and the lock-free queue and futex event between them. Reports go to
# files, one set for the unit tests and one for each run of the end-to-end
# tests (TSAN_E2E_REPORTS names it: runs may go on at once), so that one from
# the program inside a tmux pane is seen too.
TSAN_LOG = $(abspath $(BUILD_TSAN))/tsan-report
TSAN_ENV = TSAN_OPTIONS="log_path=$(TSAN_LOG)-$(1) suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)"
define tsan-reports-fail
	@if ls $(TSAN_LOG)-$(1).* >/dev/null 2>&1; then cat $(TSAN_LOG)-$(1).*; exit 1; fi
endef
test-tsan: test-tsan-unit test-tsan-e2e
test-tsan-build:
	$(call sanitized-build,$(BUILD_TSAN),KEYWARBLER_TSAN)
test-tsan-unit: test-tsan-build
	rm -f $(TSAN_LOG)-unit.*
	$(call TSAN_ENV,unit) ctest --test-dir $(BUILD_TSAN) --output-on-failure -j$(JOBS) $(SANITIZED_TESTS)
	$(call tsan-reports-fail,unit)
TSAN_E2E_REPORTS ?= e2e
test-tsan-e2e:
	rm -f $(TSAN_LOG)-$(TSAN_E2E_REPORTS).*
	$(call e2e-on-sanitized-binary,$(BUILD_TSAN),$(call TSAN_ENV,$(TSAN_E2E_REPORTS)))
	$(call tsan-reports-fail,$(TSAN_E2E_REPORTS))

# Figures: display speed, idle CPU and paste memory, and the sound against cw.
bench:
	@scripts/ensure-packages.sh $(BENCH_PACKAGES) time procps
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	cmake -S . -B $(BUILD_BENCH) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS)
	cmake --build $(BUILD_BENCH) -j$(JOBS) --target keywarbler display_bench sound_bench
	./$(BUILD_BENCH)/bench/display_bench 20
	bench/keyboard/all.sh $(BUILD_BENCH)/keywarbler 3
	./$(BUILD_BENCH)/bench/sound_bench

# Key, screen and sound on one clock on every route, and "PARIS" beside two
# CPU hogs as root and as the ordinary user nobody: BENCH_RUNS runs of each.
BENCH_RUNS ?= 5
bench-timing:
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	@scripts/ensure-packages.sh --no-install-recommends $(PIPEWIRE_PACKAGES)
	cmake -S . -B $(BUILD_BENCH) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS)
	cmake --build $(BUILD_BENCH) -j$(JOBS) --target keywarbler timing_bench
	./$(BUILD_BENCH)/bench/timing_bench $(BENCH_RUNS)

# The key decoder under libFuzzer for two minutes of CPU.
fuzz:
	@scripts/ensure-packages.sh $(FUZZ_PACKAGES)
	fuzz/run.sh 120

install: build
	cmake --install $(BUILD)

# Removes what `make install` put in place (with the same DESTDIR), by the
# list it wrote.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)" >&2; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -fv
	rm -f $(BUILD)/install_manifest.txt

# Every tracked C++ and JavaScript file as .clang-format has it, and the
# scripts' checks: node --check, pyflakes3 and shellcheck.
check-format:
	@scripts/ensure-packages.sh $(LINT_PACKAGES)
	scripts/check-format.sh
	JOBS=$(JOBS) scripts/check-scripts.sh

# clang-tidy's bugprone and performance checks (.clang-tidy) over the
# program's sources, as they are compiled in $(BUILD_TEST).
check-tidy:
	@scripts/ensure-packages.sh $(LINT_PACKAGES) $(TEST_PACKAGES)
	$(if $(TEST_BUILD_DONE),,cmake -S . -B $(BUILD_TEST) -DKEYWARBLER_TESTS=ON $(CMAKE_OPTIONS))
	scripts/check-tidy.sh $(BUILD_TEST)

# The Debian packages that .ci/run installs, one line.
print-packages:
	@echo $(CI_PACKAGES)

# The PipeWire packages, which CI installs without their recommends.
print-pipewire-packages:
	@echo $(PIPEWIRE_PACKAGES)

# A Debian binary package, left in $(BUILD)/deb/.
deb:
	@scripts/ensure-packages.sh $(DEB_PACKAGES)
	dpkg-buildpackage -us -uc -b
	dh_clean
	mkdir -p $(BUILD)/deb
	for f in ../keywarbler_$(VERSION)-*_* ../keywarbler-dbgsym_$(VERSION)-*_*.deb; do \
	  if [ -e "$$f" ]; then mv "$$f" $(BUILD)/deb/; fi; \
	done
	lintian $(BUILD)/deb/keywarbler_$(VERSION)-*_*.changes

# The program as a static web page in $(BUILD_WEB)/ (index.html, page/,
# keywarbler.js, keywarbler.wasm), built with emscripten; its CMake build
# tree is $(BUILD_WEB)/cmake/, which the page does not need.
# Debian's emscripten finds its JavaScript packages through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

web:
	@scripts/ensure-packages.sh $(WEB_PACKAGES)
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(BUILD_WEB)/cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKEYWARBLER_WEB_OUTPUT=$(CURDIR)/$(BUILD_WEB)
	$(EMSCRIPTEN_ENV) cmake --build $(BUILD_WEB)/cmake -j$(JOBS)

# Serves the page on this machine only.
web-run: web
	@echo "KEYWARBLER's page: http://127.0.0.1:$(WEB_PORT)/  (Ctrl-C stops the server)"
	cd $(BUILD_WEB) && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The page's parts that need no browser, in node: the key mapping against
# its table, the canvas drawing, the screen-reader log and the numbers the
# page shares with the program. They run the page's scripts as built into
# $(BUILD_WEB), beside the constants.js made from the program's headers.
test-web-keys: web
	$(EMSCRIPTEN_ENV) cmake --build $(BUILD_WEB)/cmake -j$(JOBS) --target keywarbler_keymap
	KEYMAP_MODULE=$(CURDIR)/$(BUILD_WEB)/cmake/keymap/keymap.js KEYWARBLER_SITE=$(CURDIR)/$(BUILD_WEB) \
	  node --test tests/console/browser/

clean:
	rm -rf $(BUILD) $(BUILD_TEST) $(BUILD_BENCH) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_WEB) build-fuzz
