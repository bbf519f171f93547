#!/usr/bin/env bash
# The main job for now: builds both artefacts, shows the export table of the
# Windows DLL ZervalisK2.tsp, and lets the native provider library enumerate
# and build the lines of a sample configuration (a registry file in a
# throw-away prefix; see README, "The Linux stand-in for Windows").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac

for preset in native win64; do
  cmake --preset "$preset" -B "$root/$preset" >/dev/null
  cmake --build "$root/$preset" --target ZervalisK2 -j"$jobs" >/dev/null
done
tsp=$root/win64/provider/ZervalisK2.tsp
so=$root/native/provider/libZervalisK2.so

echo "== $tsp: exported functions"
x86_64-w64-mingw32-objdump -p "$tsp" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/^\t\[/ {print "  " $NF}'
echo "== $tsp: imported DLLs"
x86_64-w64-mingw32-objdump -p "$tsp" | awk '/DLL Name:/ {print "  " $3}'

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cat >"$prefix/system.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\TSPINTERFACE\ZervalisK2]
"NumLines"=dword:00000002
"Line0"="Reception,COM1,100,9600,8N1,"
"Line1"="Sales,COM2,201,19200,8N1,9"
REG
echo "== sample registry ($prefix/system.reg)"
sed 's/^/  /' "$prefix/system.reg"

echo "== $so: what the provider enumerates"
ZK2_PREFIX="$prefix" python3 - "$so" <<'PY'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
D, L = ctypes.c_uint32, ctypes.c_int32
COMPLETION = ctypes.CFUNCTYPE(None, D, L)
done = COMPLETION(lambda request, result: None)

version = D(0)
lib.TSPI_lineNegotiateTSPIVersion.restype = L
lib.TSPI_lineNegotiateTSPIVersion(D(0xFFFFFFFF), D(0x00010003), D(0x00030000), ctypes.byref(version))
lines, phones = D(0), D(0)
lib.TSPI_providerEnumDevices.restype = L
lib.TSPI_providerEnumDevices(D(1), ctypes.byref(lines), ctypes.byref(phones), None, None, None)
print("  TSPI version 0x%08X, %d line(s), %d phone(s)" % (version.value, lines.value, phones.value))

base = 0
lib.TSPI_providerInit.restype = L
result = lib.TSPI_providerInit(D(0x00020000), D(1), D(base), D(0), ctypes.c_size_t(lines.value),
                               ctypes.c_size_t(phones.value), done, None)
print("  TSPI_providerInit: %d" % result)
def text(buf, size_at, offset_at):
    size = int.from_bytes(buf[size_at:size_at + 4], "little")
    offset = int.from_bytes(buf[offset_at:offset_at + 4], "little")
    return buf[offset:offset + size].decode("utf-16-le").rstrip("\0") if size else ""
for device in range(base, base + lines.value):
    buf = ctypes.create_string_buffer(1024)
    buf[0:4] = (1024).to_bytes(4, "little")
    lib.TSPI_lineGetDevCaps.restype = L
    r = lib.TSPI_lineGetDevCaps(D(device), D(0x00020000), D(0), buf)
    if r != 0:
        print("  line %d: TSPI_lineGetDevCaps 0x%08X (not built)" % (device, r & 0xFFFFFFFF))
        continue
    raw = buf.raw
    print("  line %d: %-12s provider info %r" % (device, text(raw, 32, 36), text(raw, 12, 16)))
lib.TSPI_providerShutdown(D(0x00020000), D(1))
PY
