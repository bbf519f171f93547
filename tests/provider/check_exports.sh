#!/usr/bin/env bash
# Checks the product library's export table against the .def file: exactly
# those names, nothing more. For the Windows DLL it also checks that only
# system DLLs are imported (the mingw runtime is linked in statically).
# Usage: check_exports.sh <library> <ZervalisK2.def> <nm|objdump tool>
# With "-" for the .def, a Windows program shipped beside it: no exports,
# system DLLs only.
set -eu
lib="$1"; def="$2"; tool="$3"
if [ "$def" = - ]; then
  expected=""
else
  expected=$(awk '/^EXPORTS/{on=1; next} on && NF && $1 !~ /^;/ {print $1}' "$def" | sort)
fi
case "$lib" in
  *.tsp|*.dll|*.exe)
    dump=$("$tool" -p "$lib")
    actual=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
             awk '/^\t\[/ {print $NF}' | sort)
    imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
    bad=$(printf '%s\n' "$imports" | grep -vE '^(kernel32|user32|advapi32|gdi32|msvcrt|ntdll|comctl32|comdlg32|shell32|ole32|oleaut32|ws2_32|tapi32|msi|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' || true)
    if [ -n "$bad" ]; then
      echo "FAIL: $lib imports non-system DLLs:"; echo "$bad"; exit 1
    fi
    # A program shipped in the program folder runs elevated from there, and the
    # loader looks for an imported DLL that is not one of the system's known
    # DLLs in the program's folder first: tapi32.dll is loaded by the program
    # itself, from the system folder only.
    if [ "$def" = - ] && printf '%s\n' "$imports" | grep -qx 'tapi32.dll'; then
      echo "FAIL: $lib imports tapi32.dll, which the loader looks for beside the program first"; exit 1
    fi
    echo "imports: $(echo $imports)"
    ;;
  *)
    actual=$("$tool" -D --defined-only "$lib" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort)
    ;;
esac
if [ "$expected" != "$actual" ]; then
  echo "FAIL: export table of $lib differs from $def"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
if [ "$def" = - ]; then
  echo "OK: no exports"
else
  echo "OK: $(echo "$actual" | wc -l) exports, exactly the names of $(basename "$def")"
fi
