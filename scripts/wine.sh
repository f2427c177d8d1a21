# Wine as every script of the project runs it: sourced by scripts/run.sh,
# tests/e2e/run.sh and bench/run.sh. Defines functions only.

wine_fonts=/usr/share/wine/fonts   # Debian's fonts-wine: MS Sans Serif, Marlett
# Wine takes its ANSI code page from the Unix locale: under this one it is 932.
cp932_locale=ja_JP.UTF-8

# Whether that locale exists (scripts/setup.sh generates it).
have_cp932_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'
}

# A 32-bit prefix, no debug output, no menu entries or file links on the host, and
# a home of the run's own: Wine links Desktop and Documents into $HOME.
wine_environment() {  # HOME_DIR
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
  unset WINESERVER WINELOADER
  export HOME=$1
  mkdir -p "$HOME"
}

# Starts an Xvfb of our own on a free display and waits until it is up: sets
# DISPLAY and xvfb_pid. Fails, with Xvfb's own words, when it does not come up.
start_xvfb() {  # WORK_DIR
  local work=$1
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$(head -1 "$work/display")
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
  return 0
}

# What a prefix needs beside wineboot's making. Debian's Wine leaves the Windows
# font folder empty; the dialog's MS Sans Serif and the caption buttons' Marlett
# come from there. Unmanaged windows close about 2 s sooner on a bare X server.
furnish_wine_prefix() {  # PREFIX
  local prefix=$1
  cp "$wine_fonts"/* "$prefix/drive_c/windows/Fonts/" &&
    WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 &&
    WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f \
      >/dev/null 2>&1
}

# Makes the prefix with wineboot and furnishes it.
make_wine_prefix() {  # PREFIX
  WINEPREFIX=$1 wineboot -i && furnish_wine_prefix "$1"
}
