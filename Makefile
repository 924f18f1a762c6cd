# ZEMTAR0: `make run` builds and starts the program, `make test` builds and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# Where `make run` starts zemtar0, so that its page file lands there and not in the sources.
DATA_DIR ?= $(if $(XDG_DATA_HOME),$(XDG_DATA_HOME),$(HOME)/.local/share)/zemtar
PREFIX ?= /usr/local

.PHONY: deps deps-run run build install test test-release test-asan test-fuzz bench bench-desktop bench-explore bench-atlas bench-find bench-records bench-serve bench-tiles bench-count bench-series bench-high bench-wide clean

# What the tests need besides what running needs.
deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

build: deps-run
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZEMTAR_TESTS=OFF
	cmake --build build-release -j $(JOBS)

run: build
	mkdir -p "$(DATA_DIR)"
	cd "$(DATA_DIR)" && "$(CURDIR)/build-release/zemtar0"

# zemtar0 and zemtar into PREFIX/bin (sudo for a system prefix: `sudo make install`).
install: build
	cmake --install build-release --prefix "$(PREFIX)"

test: deps test-release test-asan test-fuzz

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEMTAR_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-fuzz:
	cmake -S . -B build-fuzz -DZEMTAR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DZEMTAR_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz -j $(JOBS)
	ctest --test-dir build-fuzz --output-on-failure -V

bench: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	cd build && ./bench/zemtar_bench

# zemtar over 1,000 pages near 10^12 beside primesieve with the same threads.
bench-atlas: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/atlas.sh build/zemtar

# zemtar find, stats and index beside the plain iterator programs and primesieve, at -j 1
# and -j 2 up to FIND_LIMIT (twice it at -j 2), on all threads up to LIMIT.
FIND_LIMIT ?= 1e10
LIMIT ?= 1e11
bench-find: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/find.sh build/zemtar $(FIND_LIMIT) $(LIMIT)

# zemtar count beside primesieve's program near 10^12 (primes alone, then every k-tuplet).
bench-count: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/count.sh build/zemtar

# zemtar stats of 100 pages near 10^18 beside primesieve -c1 ... -c6 at -j 1, 2 and all cores.
bench-high: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/high_pages.sh build/zemtar

# zemtar stats past 2^64 - 1 on one thread and all beside PARI/GP's forprime, 100 pages near 10^20, the costs a candidate.
bench-wide: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/wide_vs_pari.sh build/zemtar build/bench/wide_arith

# The maximal gaps below 10^13 against the published table, and the index of those pages, beside primesieve.
bench-records: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/records.sh build/zemtar

# Desktop costs of zemtar0 in a real X window; BEFORE=path/to/zemtar0 adds an older build beside it.
bench-desktop: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/desktop.sh build/bench/desktop_probe build/zemtar0 $(BEFORE)

# zemtar serve under each attack beside normal clients; ZEMTAR=path/to/zemtar for another build,
# SERVE_SECONDS=20 for shorter runs, SHAPES=none,slow for some.
ZEMTAR ?= build/zemtar
bench-serve: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	python3 bench/serve_load.py --zemtar $(ZEMTAR) $(if $(SERVE_SECONDS),--seconds $(SERVE_SECONDS)) $(if $(SHAPES),--shapes $(SHAPES))

# zemtar serve's hot tiles beside nginx serving the same bytes as files, wrk on both;
# TILES_SECONDS=30 for longer runs.
bench-tiles: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	python3 bench/serve_tiles.py --zemtar $(ZEMTAR) $(if $(TILES_SECONDS),--seconds $(TILES_SECONDS))

# /api/series over an index below 10^13 (SERIES_DB=...) beside the sqlite3 program's query of the same buckets.
SERIES_DB ?= /tmp/idx/e13.sqlite
bench-series: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	python3 bench/serve_series.py --zemtar $(ZEMTAR) --db $(SERIES_DB)

bench-explore: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMTAR_BENCH=ON
	cmake --build build -j $(JOBS)
	bash bench/explore.sh build/bench/desktop_probe build/zemtar build/zemtar0

clean:
	rm -rf build build-release build-asan build-fuzz
