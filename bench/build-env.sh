# Sourced by bench/run.sh and bench/callgrind.sh: installs the benchmark
# packages, configures the Release benchmark build (the `bench` preset, or
# $BUILD_DIR when set) and leaves its folder in $build.
bash scripts/deps.sh bench
if [ -n "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DLEXISHIFT_BUILD_TESTS=OFF \
        -DLEXISHIFT_BUILD_BENCH=ON >/dev/null
  build="$BUILD_DIR"
else
  cmake --preset bench >/dev/null
  build=build/bench
fi
