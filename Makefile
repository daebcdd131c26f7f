# make run   — set up what is missing, build the page and the host, start Nuvra
# make test  — the same set-up, then every test suite
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

PREFIX ?= /usr/local

.PHONY: all deps page host install run test test-host test-unit test-page test-cli test-e2e bench clean

all: host

deps:
	@scripts/deps.sh

page: deps
	@npx tsc --noEmit -p tsconfig.json
	@npx vite build --logLevel warn
	@touch dist/.build-stamp

host: page
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# make install PREFIX=$$HOME/.local: the program, its resources, a desktop entry and an icon.
install: host
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

run: host
	./$(BUILD)/nuvra

test: host
	@$(MAKE) --no-print-directory test-host test-unit test-page test-cli test-e2e

test-host:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-unit:
	@npx vitest run

test-page:
	@if ls tests/page/*.test.mjs >/dev/null 2>&1; then \
	  scripts/with-display.sh node --test --test-concurrency=1 tests/page/; \
	else echo "no page tests yet"; fi

test-cli:
	@NUVRA_BUILD_DIR=$(abspath $(BUILD)) node --test --test-concurrency=1 tests/cli/

test-e2e:
	@scripts/with-display.sh node --test --test-concurrency=1 tests/e2e/

bench: host
	@bench/startup/run.sh

clean:
	rm -rf $(BUILD) dist
