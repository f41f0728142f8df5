# Sourced by scripts/build and scripts/build-win64. qv_generator DIR prints the CMake
# generator for the build tree DIR: Ninja when it is installed (it starts the compilers
# with less overhead and keeps all cores busy to the end). A tree made by another generator
# is cleared first, since CMake cannot switch a tree's generator.
qv_generator() {
  local dir=$1 generator="Unix Makefiles" cached
  command -v ninja >/dev/null && generator=Ninja
  if [[ -f $dir/CMakeCache.txt ]]; then
    cached=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
    [[ $cached == "$generator" ]] || rm -rf "$dir"
  fi
  echo "$generator"
}
