# The two commands of the project: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-san
TSAN_BUILD ?= build-tsan
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
ARGS       ?=
GCC_CXX    ?= g++
CLANG_CXX  ?= clang++
CLANG_TIDY ?= clang-tidy

# The Debian packages, in two lists. BUILD_PACKAGES build the program: the
# compiler and CMake, libssl-dev (SHA-256 of the parts) and libisal-dev
# (Reed-Solomon and CRC32C of the recovery parts). TEST_PACKAGES are what the
# tests need beyond them. `make run` and `make install` check the first list,
# `make test` both.
BUILD_PACKAGES = cmake g++ make pkg-config libssl-dev libisal-dev
TEST_PACKAGES = libgtest-dev libvterm-dev tmux \
                groff-base man-db dpkg-dev file strace lintian bsdutils bash-completion \
                clang libclang-rt-14-dev clang-tidy \
                xvfb xterm stterm rxvt-unicode kitty x11-apps xdotool screen

MAKEFLAGS += --no-print-directory

# $(1) the build folder, $(2) the compiler, $(3) more options.
CONFIGURE = cmake -S . -B $(1) -DCMAKE_CXX_COMPILER=$(2) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DZOLT_WERROR=$(WERROR) $(3) >/dev/null
SAN_CONFIGURE = $(call CONFIGURE,$(SAN_BUILD),$(CLANG_CXX),-DZOLT_TESTS=ON -DZOLT_SANITIZE=ON)
TSAN_CONFIGURE = $(call CONFIGURE,$(TSAN_BUILD),$(CLANG_CXX),-DZOLT_TESTS=ON -DZOLT_TSAN=ON)
# $(1) the packages to check: those not installed are installed with apt-get
# as root; otherwise make stops with the one apt-get line to run. The names
# are read when the recipe runs, so `make -n` shows which list a target checks.
CHECK_PACKAGES = missing=; \
  for p in $(1); do \
    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' \
      || missing="$$missing $$p"; \
  done; \
  if [ -n "$$missing" ]; then \
    if [ "$$(id -u)" = 0 ]; then \
      echo "Installing:$$missing"; \
      DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
    else \
      echo "Missing packages. Run:"; \
      echo "  sudo apt-get install -y --no-install-recommends$$missing"; \
      exit 1; \
    fi; \
  fi

.PHONY: all build run test test-quick test-plain test-san test-tsan tidy fuzz deps build-deps \
        install uninstall clean

all: build

build: deps
	@$(call CONFIGURE,$(BUILD),$(GCC_CXX),-DZOLT_TESTS=ON)
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (its build log shown only when it fails) and starts
# it in the current terminal, in the folder make runs in: the top of the
# checkout, where the parts of a split land.
run: build-deps
	@$(call CONFIGURE,$(BUILD),$(GCC_CXX),-DZOLT_TESTS=OFF)
	@cmake --build $(BUILD) --target zolt -j $(JOBS) >$(BUILD)/run-build.log 2>&1 \
	  || { cat $(BUILD)/run-build.log; exit 1; }
	@./$(BUILD)/zolt $(ARGS)

# The packages the program needs to build.
build-deps:
	@$(call CHECK_PACKAGES,$(BUILD_PACKAGES))

# The packages the program and its tests need.
deps:
	@$(call CHECK_PACKAGES,$(BUILD_PACKAGES) $(TEST_PACKAGES))

# Both compilers and the linter: every test built and run with gcc; everything
# built with clang under AddressSanitizer and UndefinedBehaviorSanitizer, where
# the unit tier runs (the platform, engine, ui and shell tests and the layers
# check), the end-to-end tests with their real terminals and timing left to
# the plain build; the engine's and the files layer's tests once more under
# ThreadSanitizer; then clang-tidy; then the fuzz targets.
test: test-plain test-san test-tsan tidy fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The gcc build's tests but those labelled `slow` (the part of 4 100 000 000
# bytes, the terminal emulators under Xvfb, the install and uninstall): the
# quick loop while working.
# `make test` and .ci/run run them all.
test-quick: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE '^slow$$'

test-san: deps
	@$(SAN_CONFIGURE)
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L '^unit$$'

# The code that runs on several threads under ThreadSanitizer: the engine's
# tests (the split's workers among them) and the files layer's, labelled
# `threads`, built with clang in a folder of their own and run through ctest,
# $(JOBS) at a time; any report fails.
TSAN_TESTS = engine_tests platform_files_tests
test-tsan: deps
	@$(TSAN_CONFIGURE)
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L '^threads$$'

# clang-tidy with the tree's .clang-tidy, $(JOBS) at a time; any finding fails.
# It reads the sources of the clang build's compile_commands.json changed since
# the checkout left TIDY_BASE, and those that include a changed header
# (tests/tidy_sources.sh); TIDY_ALL=1 (.ci/run) reads every one. The findings
# are kept in $(SAN_BUILD)/tidy.log and shown without the compiler's counts.
TIDY_BASE ?= main
TIDY_ALL  ?=
tidy: deps
	@$(SAN_CONFIGURE)
	@tests/tidy_sources.sh $(SAN_BUILD)/compile_commands.json $(if $(TIDY_ALL),,$(TIDY_BASE)) \
	  >$(SAN_BUILD)/tidy-sources.txt
	@echo "clang-tidy on $$(wc -l <$(SAN_BUILD)/tidy-sources.txt) sources of" \
	  "$(SAN_BUILD)/compile_commands.json$(if $(TIDY_ALL),, changed since $(TIDY_BASE); TIDY_ALL=1 for all)"
	@xargs -r -P $(JOBS) -n 4 $(CLANG_TIDY) -p $(SAN_BUILD) --quiet --warnings-as-errors='*' \
	  <$(SAN_BUILD)/tidy-sources.txt >$(SAN_BUILD)/tidy.log 2>&1; status=$$?; \
	  grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$$' $(SAN_BUILD)/tidy.log; \
	  if [ $$status -ne 0 ]; then echo "clang-tidy: findings above"; exit 1; fi

# The fuzz targets of the clang build (libFuzzer under ASan and UBSan), all at
# once, each for FUZZ_RUNS inputs from its seed corpus in tests/fuzz/corpus and
# the inputs earlier runs found, kept in $(SAN_BUILD)/fuzz. The seed is fixed
# and the count alone ends a run, so that `make test` on a clean clone tries
# the same inputs every time, on a quiet machine or a loaded one, and its
# verdict is reproducible; FUZZ_SEED=0 (a random seed) and more runs explore
# further, FUZZ_SECONDS=N stops each after N seconds whatever its count. A
# finding (a broken property, a crash, an input that runs over a minute: a
# hang, never a slow machine) fails: its input is kept there beside the log,
# and the log's end shown.
FUZZ_SECONDS ?=
comma := ,
FUZZ_RUNS ?= 200000
FUZZ_SEED ?= 1
# The whole set's target splits, merges, checks and repairs a set each input:
# fewer inputs, for a count that ends within seconds.
FUZZ_SET_RUNS ?= 150
FUZZERS = input_decoder control_file set
fuzz: deps
	@$(SAN_CONFIGURE)
	@cmake --build $(SAN_BUILD) --target fuzzers -j $(JOBS)
	@echo "fuzzing $(FUZZERS): $(FUZZ_RUNS) inputs each, set $(FUZZ_SET_RUNS) (seed $(FUZZ_SEED))$(if $(FUZZ_SECONDS),$(comma) at most $(FUZZ_SECONDS) s)"
	@runs=""; for f in $(FUZZERS); do \
	  mkdir -p $(SAN_BUILD)/fuzz/$$f; \
	  count=$(FUZZ_RUNS); [ $$f = set ] && count=$(FUZZ_SET_RUNS); \
	  ./$(SAN_BUILD)/tests/fuzz/$${f}_fuzz $(if $(FUZZ_SECONDS),-max_total_time=$(FUZZ_SECONDS)) -runs=$$count -seed=$(FUZZ_SEED) -timeout=60 \
	    -artifact_prefix=$(SAN_BUILD)/fuzz/$$f- $(SAN_BUILD)/fuzz/$$f tests/fuzz/corpus/$$f \
	    >$(SAN_BUILD)/fuzz/$$f.log 2>&1 & runs="$$runs $$f:$$!"; \
	done; status=0; for run in $$runs; do \
	  f=$${run%%:*}; \
	  if wait $${run##*:}; then \
	    echo "$$f: $$(grep -o 'Done [0-9]* runs' $(SAN_BUILD)/fuzz/$$f.log), no finding"; \
	  else \
	    status=1; echo "$$f: a finding ($(SAN_BUILD)/fuzz/$$f.log):"; \
	    tail -n 30 $(SAN_BUILD)/fuzz/$$f.log; \
	  fi; \
	done; exit $$status

# Builds the program with no test (the build packages alone) and installs it
# stripped, with its manual page, copyright, changelog and bash completion,
# under $(DESTDIR)$(PREFIX): the same files as the Debian package of this build.
PREFIX ?= /usr/local
install: build-deps
	@$(call CONFIGURE,$(BUILD),$(GCC_CXX),-DZOLT_TESTS=OFF)
	@cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# What the install puts under $(DESTDIR)$(PREFIX), as package/CMakeLists.txt
# installs it (the install round-trip test holds the two to one list). `make
# uninstall` with the PREFIX and DESTDIR of the install removes these and the
# program's own documents folder; the folders it shares with other programs
# (bin/, share/man/man1/, ...) stay.
INSTALLED = bin/zolt share/man/man1/zolt.1.gz share/doc/zolt/copyright \
            share/doc/zolt/changelog.gz share/bash-completion/completions/zolt
INSTALLED_FOLDERS = share/doc/zolt
uninstall:
	rm -f $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED))
	@for d in $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED_FOLDERS)); do \
	  if [ -d "$$d" ]; then rmdir --ignore-fail-on-non-empty "$$d"; fi; \
	done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
