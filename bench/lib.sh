# Sourced by bench/run.sh and bench/profile.sh: private X servers and the programs compared.
# Needs: $tools (the built bench tools), $out (build/bench), $work (a scratch folder).

export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
server_pid="" wm_pid="" busy_pid=""

# The busy screen: bench/busy_screen drawing over the capture rectangle every 40 ms (with
# --spot, the partial screen: a 60 x 20 spot in its middle).
start_busy() {  # start_busy WIDTH HEIGHT [--spot]
  "$tools/busy_screen" "$@" &
  busy_pid=$!
}

stop_display() {
  [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null && wait "$busy_pid" 2>/dev/null
  busy_pid=""
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid="" wm_pid=""
  return 0
}

# A fresh X server on a display number nobody else holds, with openbox and the pattern.
start_display() {  # start_display WIDTHxHEIGHT
  local n number="" first=$((150 + RANDOM % 100))
  for ((n = first; n < first + 100; n++)); do
    [ -e "/tmp/.X$n-lock" ] && continue
    exec 3< <(exec Xvfb ":$n" -displayfd 1 -screen 0 "$1x24" -dpi 96 -nolisten tcp 2>/dev/null)
    server_pid=$!
    if read -r -t 10 number <&3; then break; fi
    server_pid=""
  done
  exec 3<&-
  [ -n "$server_pid" ] || { echo "no X server would start" >&2; exit 1; }
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY  # the mirror reads this X server, not a Wayland desktop around it
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  local end=$((SECONDS + 10))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $SECONDS -lt $end ] || { echo "openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
  "$tools/screen_pattern"
}

# Orvel and Orvel.exe read their window's place and outer size from Corvane.ini beside them.
write_settings() {  # write_settings DIR TOP OUTER_W OUTER_H
  printf '[INFO2]\r\nScreenXPos=0\r\nScreenYPos=%s\r\nScreenWidth=%s\r\nScreenHeight=%s\r\n' \
    "$2" "$3" "$4" >"$1/Corvane.ini"
}

# The outer size whose client area is CLIENT_W x CLIENT_H: one probe start finds the frame.
place_window() {  # place_window DIR TOP CLIENT_W CLIENT_H COMMAND...
  local dir=$1 top=$2 cw=$3 ch=$4 probe w h
  shift 4
  write_settings "$dir" "$top" "$cw" "$ch"
  probe=$("$tools/frame_counter" --probe --name OrvelForm --timeout-ms 60000 -- "$@") || return 0
  w=${probe#*client=}; w=${w%%x*}
  h=${probe#*client=*x}; h=${h%% *}
  write_settings "$dir" "$top" $((cw + cw - w)) $((ch + ch - h))
}

# Sets title (frame_counter's window options) and cmd for one program at one workload; for
# orvel and Orvel.exe it also places their window, so the display must be up.
program_command() {  # program_command NAME WORKLOAD CAPTURE_W CAPTURE_H CLIENT_W CLIENT_H TOP
  local name=$1 workload=$2 w=$3 h=$4 cw=$5 ch=$6 top=$7 size_args=()
  [ "$workload" = default ] || size_args=("$w" "$h")  # the default workload is orvel's default
  case "$name" in
    floor)
      title=(--name memory_floor)
      cmd=("$tools/memory_floor" "$w" "$h" "$cw" "$ch" 0 "$top") ;;
    xzoom)
      # xzoom sets no position hint, so the window manager centres it; it is moved once it draws.
      title=(--name "xzoom x1" --move-to "0,$top")
      cmd=(xzoom -source "${w}x${h}+0+0" -mag 1 -delay 40) ;;
    ffplay)
      # SDL's software renderer: under Xvfb its OpenGL one would be Mesa's, on the CPU.
      title=(--name bench_ffplay)
      cmd=(ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -framerate 25
           -video_size "${w}x${h}" -i "$DISPLAY+0,0"
           -vf "scale=$cw:$ch:flags=neighbor,setsar=1" -c:v rawvideo -f nut -
           '|' env SDL_RENDER_DRIVER=software ffplay -loglevel error -window_title bench_ffplay
           -left 0 -top "$top" -x "$cw" -y "$ch" -an -f nut -i -) ;;
    orvel|before)
      # before: another build of orvel (bench/run.sh --before), measured the same way.
      local exe="$out/linux/orvel"
      [ "$name" = before ] && exe=$before_exe
      mkdir -p "$work/$name"
      cp "$exe" "$work/$name/orvel"
      title=(--name OrvelForm)
      cmd=("$work/$name/orvel" "${size_args[@]}")
      place_window "$work/$name" "$top" "$cw" "$ch" "${cmd[@]}" ;;
    wine)
      mkdir -p "$work/wine"
      cp "$out/windows/Orvel.exe" "$work/wine/Orvel.exe"
      title=(--name OrvelForm --timeout-ms 60000)
      cmd=(wine "$work/wine/Orvel.exe" "${size_args[@]}")
      place_window "$work/wine" "$top" "$cw" "$ch" "${cmd[@]}" ;;
    *) echo "unknown program $name" >&2; exit 2 ;;
  esac
}

# The two workloads: capture size, client size, screen size, the window's top edge.
workload_args() {  # workload_args default|large
  case "$1" in
    default) echo 600 200 665 354 1280x1024 400 ;;
    large) echo 1280 720 1280 720 2560x1600 800 ;;
    *) echo "unknown workload $1" >&2; exit 2 ;;
  esac
}
