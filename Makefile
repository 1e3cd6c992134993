# The two commands of the project: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-san
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
ARGS       ?=

# The Debian packages the tests need beyond a compiler and CMake; the one list.
TEST_PACKAGES = cmake g++ make pkg-config libgtest-dev libvterm-dev tmux \
                groff-base man-db dpkg-dev file \
                xvfb xterm stterm rxvt-unicode x11-apps xdotool

MAKEFLAGS += --no-print-directory

CONFIGURE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_WERROR=$(WERROR) $(2) >/dev/null
MISSING   = $(shell for p in $(TEST_PACKAGES); do \
              dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' \
              || echo $$p; done)

.PHONY: all build run test test-plain test-san deps install clean

all: build

build: deps
	@$(call CONFIGURE,$(BUILD),-DZOLT_TESTS=ON)
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (its build log shown only when it fails) and starts
# it in the current terminal and directory. Needs only the compiler and CMake.
run:
	@$(call CONFIGURE,$(BUILD),-DZOLT_TESTS=OFF)
	@cmake --build $(BUILD) --target zolt -j $(JOBS) >$(BUILD)/run-build.log 2>&1 \
	  || { cat $(BUILD)/run-build.log; exit 1; }
	@./$(BUILD)/zolt $(ARGS)

# Installs the test packages that are missing: with apt-get as root, otherwise
# it stops and prints the line to run.
deps:
	@missing="$(MISSING)"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	  else \
	    echo "Missing packages for the tests. Run:"; \
	    echo "  sudo apt-get install -y --no-install-recommends $$missing"; \
	    exit 1; \
	  fi; \
	fi

# Every test, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test: test-plain test-san

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-san: deps
	@$(call CONFIGURE,$(SAN_BUILD),-DZOLT_TESTS=ON -DZOLT_SANITIZE=ON)
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
