#!/bin/sh
# check-binaries.sh <objdump> <gui program> <console programs...>
# Each program must be PE32+ for x86-64 without a DLL import of the C++ runtime,
# libgcc or winpthread; the first must be a GUI program, the others console ones.
objdump=$1
shift
status=0
first=1
for exe in "$@"; do
  headers=$("$objdump" -p "$exe") || { echo "FAIL cannot read $exe"; status=1; continue; }
  name=${exe##*/}
  echo "$headers" | grep -q 'file format pei-x86-64' || { echo "FAIL $name is not PE32+ x86-64"; status=1; }
  echo "$headers" | grep -qE '^Magic[[:space:]]+020b' || { echo "FAIL $name has no PE32+ header"; status=1; }
  if echo "$headers" | grep -iE 'DLL Name: (libstdc\+\+|libgcc|libwinpthread)'; then
    echo "FAIL $name imports a runtime DLL"
    status=1
  fi
  if [ $first = 1 ]; then want='(Windows GUI)'; else want='(Windows CUI)'; fi
  echo "$headers" | grep -E '^Subsystem' | grep -qF "$want" || { echo "FAIL $name is not $want"; status=1; }
  echo "checked $name: $(echo "$headers" | grep -E 'DLL Name' | awk '{print $3}' | tr '\n' ' ')"
  first=0
done
exit $status
