#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what was installed, and builds and runs a
# small caller against it twice: through the CMake package and through pkg-config.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX CXX_FLAGS EXE_LINKER_FLAGS [EMULATOR]
# EMULATOR, in a cross build, is the command that runs the target's programs, parts joined by |.
set -euo pipefail
build=$1 consumer=$2 cxx=$3 cxxflags=$4 ldflags=$5
IFS='|' read -r -a emulator <<<"${6:-}"

work=$(mktemp -d "${TMPDIR:-/tmp}/bandrec-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"; fail "cmake --install"; }

libdir=$(dirname "$(find "$prefix" -name libbandrecrecycle.so -print -quit)")
[[ -n $libdir && -d $libdir ]] || fail "libbandrecrecycle.so not installed"
for file in include/bandrecrecycle/bandrecrecycle.h bin/bandrec-recycle bin/bandrec-sample-root \
        share/doc/libbandrecrecycle/README.md share/doc/libbandrecrecycle/docs/library.md \
        share/doc/libbandrecrecycle/docs/device.md share/doc/libbandrecrecycle/docs/tools.md \
        share/doc/libbandrecrecycle/docs/build.md; do
    [[ -e $prefix/$file ]] || fail "$file not installed"
done
# Each tool with its man page and its completion, under the names man and bash-completion look for.
for tool in "$prefix"/bin/bandrec-*; do
    name=$(basename "$tool")
    [[ -e $prefix/share/man/man1/$name.1 ]] || fail "no man page for $name"
    grep -q "^complete .* $name\b" "$prefix/share/bash-completion/completions/$name" ||
        fail "no bash completion for $name"
done
for library in libbandrecrecycle.so libvtlog.so; do
    readelf -d "$libdir/$library" | grep -q "Library soname: \[$library\]" ||
        fail "$library has no SONAME $library"
done
[[ -e $libdir/cmake/bandrecrecycle/bandrecrecycleConfig.cmake ]] || fail "no CMake package"
[[ -e $libdir/pkgconfig/bandrecrecycle.pc ]] || fail "no pkg-config file"

# The installed tools find the installed libraries by themselves.
"${emulator[@]}" "$prefix/bin/bandrec-recycle" --version | grep -q '^bandrec-recycle V' || fail "installed tool"

root=$work/root
mkdir "$root"
check_run() {  # name, program
    local out
    out=$("${emulator[@]}" "$2" "$root" 600 2>"$work/$1.err") || { cat "$work/$1.err"; fail "$1 consumer run"; }
    [[ $out == "recyleLogPath answered 0" ]] || fail "$1 consumer printed: $out"
    grep -q 'BANDREC_CLEAR_LOG: bandrec clearLog V' "$work/$1.err" ||
        { cat "$work/$1.err"; fail "$1 consumer: no banner"; }
    grep -q "BANDREC_CLEAR_LOG: clearLogFolder $root size is 0 M" "$work/$1.err" ||
        { cat "$work/$1.err"; fail "$1 consumer: no gate line"; }
}

# Through the CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log"; fail "consumer configure"; }
cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1 || {
    cat "$work/cmake.log"; fail "consumer build"; }
check_run cmake "$work/cmake-build/consumer"

# Through pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -r -a pcflags <<<"$(pkg-config --cflags --libs bandrecrecycle)"
read -r -a extra <<<"$cxxflags $ldflags"
"$cxx" "${extra[@]}" -o "$work/pc-consumer" "$consumer/main.cpp" "${pcflags[@]}" ||
    fail "pkg-config consumer build"
LD_LIBRARY_PATH=$libdir check_run pkg-config "$work/pc-consumer"
echo "installed, found and linked both ways"
