#!/usr/bin/env bash
# Runs the configuration dialog test program under Wine on a virtual X
# server of its own, with COM1 mapped to a pseudo-terminal telephone that
# answers every line, then turns the program's screenshot into a PNG.
#   config_dialog_wine_test.sh PROGRAM.exe ZervalisK2.tsp SCREENSHOT.png \
#       PTY_ECHO LINK SHIM WITH_PTY_COM
set -u
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run is not installed (apt-get install xvfb)" >&2
  exit 77
fi
prog=$1 library=$2 png=$3 echo_bin=$4 link=$5 shim=$6 with_pty_com=$7
bmp="${png%.png}.bmp"
rm -f "$bmp" "$png"

# shellcheck source=../wine/pty_telephone.sh
. "$(dirname "${BASH_SOURCE[0]}")/../wine/pty_telephone.sh"
start_pty_telephone "$echo_bin" "$link"

# Wine's own Tahoma and Marlett (Debian's fonts-wine) draw the dialog as
# Windows does; the caption's close button is a Marlett glyph.
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  if [ -f "/usr/share/wine/fonts/$font" ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
    cp -n "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
done

# Wine's desktop process belongs to the X server it started with: end one
# left from an earlier run, so that everything below uses this X server.
# Without a window manager Wine draws the dialog's frame and caption itself.
wineserver -k >/dev/null 2>&1
"$with_pty_com" "$shim" COM1 "$link" \
  xvfb-run -a -s "-screen 0 640x480x24" sh -c '
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
    wine "$0" "$1" "$2"; status=$?
    wineserver -k >/dev/null 2>&1
    exit $status' "$prog" "$library" "$bmp"
status=$?
if [ -f "$bmp" ]; then
  if command -v convert >/dev/null 2>&1 && convert "$bmp" "$png"; then
    rm -f "$bmp"
    echo "screenshot saved: $png"
  else
    echo "screenshot saved: $bmp (ImageMagick's convert is not available)"
  fi
fi
exit $status
