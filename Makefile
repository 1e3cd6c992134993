# The two commands of the project: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-san
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
ARGS       ?=

MAKEFLAGS += --no-print-directory

CONFIGURE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_WERROR=$(WERROR) $(2) >/dev/null

.PHONY: all build run test test-plain test-san install clean

all: build

build:
	@$(call CONFIGURE,$(BUILD),)
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (its build log shown only when it fails) and starts
# it in the current terminal and directory.
run:
	@$(call CONFIGURE,$(BUILD),)
	@cmake --build $(BUILD) --target zolt -j $(JOBS) >$(BUILD)/run-build.log 2>&1 \
	  || { cat $(BUILD)/run-build.log; exit 1; }
	@./$(BUILD)/zolt $(ARGS)

# Every test, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test: test-plain test-san

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-san:
	@$(call CONFIGURE,$(SAN_BUILD),-DZOLT_SANITIZE=ON)
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
