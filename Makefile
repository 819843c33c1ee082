# The two commands of the README:
#   make run   installs what is missing, builds and starts the viewer (MODEL=path: on that model)
#   make test  installs what is missing, builds and runs every test
# Developer targets: make bench, make asan, make fuzz, make format, make format-check,
# make package (the Debian package, build/release/project1_VERSION_amd64.deb),
# make expected (writes the test models' expected outputs anew, tests/expected/).

JOBS ?= $(shell nproc)

.PHONY: run program test setup build bench asan fuzz format format-check install package expected

setup:
	@sh scripts/setup.sh

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Only what the viewer needs: the program and the full program it starts, none of the tests,
# fuzz replay or benchmarks.
program: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target Project1 project1-full

run: program
	@sh scripts/run.sh "$(MODEL)"

# The unit tests run twice: in the release build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer (the asan target; its preset leaves out the e2e and package
# labels: they test the program as a user runs it, which the release build is).
test: build
	@ctest --preset release -j $(JOBS)
	@$(MAKE) --no-print-directory asan

asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# After an intended change of what the program prints or draws: the test models' expected
# outputs written anew from the release build (review the diff before committing it).
expected: build
	@python3 tests/expected/check_expected.py --program build/release/Project1 --refresh \
	  tests/models/*.obj

package: build
	@cmake --build --preset release --target package

bench: build
	@bash scripts/bench.sh

fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
