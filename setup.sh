#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quorvane, builds, and then (by the first word):
#   ./setup.sh run    builds the sample Data tree and starts the game on it
#   ./setup.sh test   builds with AddressSanitizer + UBSan and runs every test headless
#   ./setup.sh build  only builds (the default)
#   ./setup.sh fuzz-build [TARGET]  builds the libFuzzer targets (or the one
#                     named) in build-fuzz with clang; tools/fuzz.sh uses it
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
what=${1:-build}

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libegl1 libgl1
  libode-dev libopenal-dev libopenal-data
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libpng-dev zlib1g-dev
  libimagequant-dev libsquish-dev
  clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The fuzz targets need clang with its libFuzzer runtime.
have_fuzz_toolchain() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o "$probe" - >/dev/null 2>&1
  local ok=$?
  rm -f "$probe"
  return $ok
}

build_fuzz() {
  cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
  cmake --build "$top/build-fuzz" -j "$jobs" --target "${1:-fuzz_all}"
}

install_missing

case "$what" in
  build)
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ;;
  run)
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=OFF
    if [ -x build/tools/qvdata ]; then
      build/tools/qvdata "$top/build/game"
    fi
    if [ ! -d build/game/System ]; then
      echo "setup: the sample data generator is not built yet; the game cannot start yet."
      exit 0
    fi
    # The installation path, where the game looks when it is started outside
    # its System folder (a relative XDG_CONFIG_HOME is ignored, as the game does).
    config=${XDG_CONFIG_HOME:-}
    case "$config" in /*) ;; *) config="$HOME/.config" ;; esac
    registry="$config/quorvane"
    mkdir -p "$registry"
    printf '[HKEY_LOCAL_MACHINE\\Software\\Trevanne\\Quorvane Dovu]\nPath=%s/\n' "$top/build/game" > "$registry/registry.ini"
    cd build/game/System
    exec "$top/build/quorvane"
    ;;
  test)
    # clang when it is there (the fuzz targets need it anyway): it builds the
    # sanitized test tree in about two thirds of gcc's time.
    compiler=()
    if command -v clang++ >/dev/null 2>&1; then
      compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF "${compiler[@]}"
    export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
    # intercept_tls_get_addr=0: LeakSanitizer's tracer otherwise reads the
    # dynamic TLS blocks it recorded, and on newer kernels and glibc it has
    # met a stale block of the GL driver's threads and crashed at exit
    # (signal 11 in the tracer) after every test had passed.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$top/tests/lsan.supp":print_suppressions=0
    cd build-asan
    # A failing test is run up to twice more before it counts, so that a machine
    # under heavy load does not fail a run: software GL shares the cores, and
    # LeakSanitizer's tracer has now and then crashed at exit after the test
    # itself had passed (the GL tests now run llvmpipe without threads of its
    # own, see cmake/QvTargets.cmake). A real fault fails every time and is
    # printed.
    ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3
    # Every fuzz target over its seeds and regression inputs, and a fixed
    # number of mutations each. The replays above already ran the seeds and
    # regression inputs; the mutation runs need a second, clang build of the
    # whole tree, which a two-core machine cannot afford within the test
    # budget, so they run on four cores or more (or with QV_FUZZ_ALWAYS=1).
    cores=$(nproc 2>/dev/null || echo 2)
    if [ "$cores" -lt 4 ] && [ -z "${QV_FUZZ_ALWAYS:-}" ]; then
      echo "setup: fewer than 4 cores: the libFuzzer mutation runs are skipped (QV_FUZZ_ALWAYS=1 runs them)"
    elif have_fuzz_toolchain; then
      build_fuzz
      cd "$top/build-fuzz"
      ctest --output-on-failure -j "$jobs" --timeout 600
    else
      echo "setup: clang with libFuzzer is not installed; the fuzz targets are skipped"
    fi
    ;;
  fuzz-build)
    if ! have_fuzz_toolchain; then
      echo "setup: clang with libFuzzer is not installed; the fuzz targets cannot be built" >&2
      exit 1
    fi
    build_fuzz "${2:-}"
    ;;
  *)
    echo "usage: $0 [build|run|test|fuzz-build]" >&2
    exit 2
    ;;
esac
