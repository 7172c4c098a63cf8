# Front door: make | make run ARGS="..." | make test | make sanitize | make fuzz | make bench | make static | make install PREFIX=... | make uninstall | make package
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
STATIC_BUILD ?= build-static
PACKAGE_BUILD ?= build-package
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# CI builds warning-free or not at all.
CMAKE_FLAGS ?= $(if $(CI),-DQX_WERROR=ON)

configure = cmake -S . -B $(1) $$( [ -f $(1)/CMakeCache.txt ] || ! command -v ninja >/dev/null || echo -G Ninja ) $(CMAKE_FLAGS) $(2) >/dev/null

.PHONY: all deps build run test sanitize fuzz bench install uninstall package static clean

all: build

deps:
	@tools/deps.sh product

build: deps
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD) -j$(JOBS)

# A fully static qorvex in $(STATIC_BUILD)/ (user and group names then come from /etc files only).
static:
	@tools/deps.sh product
	@$(call configure,$(STATIC_BUILD),-DCMAKE_BUILD_TYPE=Release -DQX_STATIC=ON -DQX_TESTS=OFF)
	@cmake --build $(STATIC_BUILD) --target qorvex -j$(JOBS)

run: build
	@$(BUILD)/qorvex $(ARGS)

# Ends with the list of the tests that were skipped, and why.
test:
	@tools/deps.sh test
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD) -j$(JOBS)
	@cd $(BUILD) && s=0; ctest --output-on-failure -j$(JOBS) --output-junit ctest.xml || s=$$?; \
		python3 ../tools/skipped.py ctest.xml; exit $$s

sanitize:
	@tools/deps.sh test
	@$(call configure,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON)
	@cmake --build $(ASAN_BUILD) -j$(JOBS)
	@cd $(ASAN_BUILD) && s=0; ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j$(JOBS) --output-junit ctest.xml || s=$$?; \
		python3 ../tools/skipped.py ctest.xml; exit $$s

fuzz:
	@tools/deps.sh fuzz
	@CXX=clang++ $(call configure,$(FUZZ_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON)
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)
	@tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@tools/deps.sh bench
	@cmake --build $(BUILD) --target microbench -j$(JOBS) 2>/dev/null || true
	@bench/run.sh $(BUILD)

# Only the product (stripped), its manual pages and completion: installing needs no test framework.
install:
	@tools/deps.sh product
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD) --target qorvex docs -j$(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	cd $(DESTDIR)$(PREFIX)/bin && [ ! -x ./qorvex ] || ./qorvex --uninstall
	rm -f $(DESTDIR)$(PREFIX)/bin/qorvex $(DESTDIR)$(PREFIX)/share/bash-completion/completions/qorvex
	rm -f $(DESTDIR)$(PREFIX)/share/man/man1/qorvex.1* $(DESTDIR)$(PREFIX)/share/man/man1/qorvex-*.1*

# A Debian package in $(PACKAGE_BUILD)/package/.
package:
	@tools/deps.sh package
	@$(call configure,$(PACKAGE_BUILD),-DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF)
	@cmake --build $(PACKAGE_BUILD) --target qorvex docs -j$(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/package/*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(STATIC_BUILD) $(PACKAGE_BUILD)
