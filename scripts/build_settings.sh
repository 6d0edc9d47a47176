# How scripts/test and scripts/demo configure and build: sourced by both (with $root set to the
# source tree), so that they use one build folder the same way and neither builds again what the
# other built. ccache is used when it is installed.
#   tovik_configure BUILD [cmake options...]   configures BUILD with Ninja and the launcher
#   tovik_main_options                          the options of the main build (tests, benchmarks)
#   tovik_jobs                                  parallel jobs of a build and of a test run:
#                                               TOVIK_JOBS when set, else every core (nproc)
tovik_launcher=()
if command -v ccache >/dev/null; then
  tovik_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the source tree are cached relative to it: clones in other folders share.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi
tovik_main_options=(-DTOVIK_BUILD_TESTS=ON -DTOVIK_BUILD_BENCH=ON)
tovik_jobs=${TOVIK_JOBS:-$(nproc)}
case "$tovik_jobs" in
  '' | *[!0-9]* | 0)
    echo "TOVIK_JOBS must be a number of jobs (1 or more), not \"$tovik_jobs\"" >&2
    exit 2
    ;;
esac

tovik_configure() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja "${tovik_launcher[@]}" "$@" >/dev/null
}
