#!/usr/bin/env bash
# The program as a user gets it from the package: installs the build into a
# temporary prefix, checks the desktop entry and the icons, then starts the
# installed program twice on a virtual display (Xvfb) as a user who cannot
# write beside it, typing a URL into each run and closing the window from
# its menu. The second run's save must hold both URLs, which it can only if
# it read back what the first one saved in the XDG data folder. Last, builds
# the .deb and has lintian check it.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
xvfb_pid=""
program_pid=""

cleanup() {
    set +e
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; fi
    wait 2>/dev/null
    chmod -R u+w "$work"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/sorrel bin/sorrel-relay share/applications/sorrel.desktop \
    share/man/man1/sorrel.1.gz share/man/man1/sorrel-relay.1.gz \
    share/doc/sorrel/copyright share/doc/sorrel/changelog.gz; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for size in 16 32 48; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/sorrel.png" ] || fail "no ${size}px icon"
done
# The theme trusts the folder's name; a mismatched picture looks wrong.
for icon in "$prefix"/share/icons/hicolor/*x*/apps/sorrel.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    file "$icon" | grep -q "PNG image data, ${size/x/ x }," || fail "$icon is not $size"
done

"$prefix/bin/sorrel-relay" --help | grep -q "^Usage: sorrel-relay" || fail "the relay does not start"
# Both answer without a display and without touching any database.
[ "$(env -u DISPLAY "$prefix/bin/sorrel" --version)" = "sorrel $version" ] || fail "sorrel --version"
env -u DISPLAY "$prefix/bin/sorrel" --help | grep -q "^Usage: sorrel" || fail "sorrel --help"

echo "== desktop entry"
entry=$prefix/share/applications/sorrel.desktop
desktop-file-validate "$entry"
for line in "Name=灯塔纸船" "Exec=sorrel" "Icon=sorrel" "Type=Application"; do
    grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^GenericName=[A-Za-z]' "$entry" || fail "the desktop entry lacks an English GenericName"

echo "== the installed program keeps its URL history in the XDG data folder"
# An installed program cannot write beside itself. As root every folder is
# writable, so the program runs as nobody; anyone else loses the write bit.
chmod 755 "$work"
chmod a-w "$prefix/bin"
home=$work/home
runtime=$work/runtime
mkdir -p "$home" "$runtime"
chmod 700 "$runtime"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chown nobody:nogroup "$home" "$runtime"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# Xvfb picks a free display itself and names it once it takes connections;
# -noreset, as the program connects once to check the display and then again.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(head -n 1 "$work/display")
export DISPLAY=$display

# Waits for the program to end and gives its exit status; 124 when it did
# not end in time.
wait_program() {
    for _ in $(seq 300); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            local status=0
            wait "$program_pid" || status=$?
            program_pid=""
            return "$status"
        fi
        sleep 0.1
    done
    return 124
}

# Starts the installed program with a clean environment (no XDG_DATA_HOME,
# no QT_QPA_PLATFORM), submits url in the URL box and closes the window with
# the window's own menu, as a user would.
run_program_with_url() {
    local url=$1
    env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$display" LANG=C.UTF-8 \
        PATH=/usr/bin:/bin "${as_user[@]}" "$prefix/bin/sorrel" >"$work/program.log" 2>&1 &
    program_pid=$!
    local window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/program.log" >&2; fail "the program showed no window"; }

    # The URL box is the first control and takes the focus with the window.
    xdotool windowfocus --sync "$window"
    sleep 0.5
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$url"
    xdotool key Return
    sleep 0.5
    # The status strip at the bottom has no control of its own, so a right
    # click there opens the window's menu; X picks its "退出(&X)".
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 8)) click 3
    for _ in $(seq 50); do
        [ "$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l)" -ge 2 ] && break
        sleep 0.1
    done
    xdotool key x
    local status=0
    wait_program || status=$?
    [ "$status" = 0 ] || { cat "$work/program.log" >&2; fail "the program ended with $status"; }
}

stored_urls() {
    sqlite3 "$home/.local/share/sorrel/sorrel.db" "select string from tb_url order by rowid" |
        paste -sd ' '
}

run_program_with_url "127.0.0.1:9/alpha/"
[ -f "$home/.local/share/sorrel/sorrel.db" ] || fail "no database under \$HOME/.local/share/sorrel"
[ ! -e "$prefix/bin/database" ] || fail "a database folder appeared beside the installed program"
[ "$(stored_urls)" = "127.0.0.1:9/alpha/" ] || fail "first run stored: $(stored_urls)"

run_program_with_url "127.0.0.1:9/beta/"
# Most recent first; alpha is there only if the second run loaded it.
[ "$(stored_urls)" = "127.0.0.1:9/beta/ 127.0.0.1:9/alpha/" ] ||
    fail "second run stored: $(stored_urls)"

echo "== the .deb and lintian"
cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/deb/sorrel_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-dejavu-core fonts-noto-cjk libqt6widgets6 libsqlite3-0 libuv1; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
# No error and no warning; the info tags left (no bindnow or fortify
# hardening, a .comment section in the stripped binaries) are not shown.
lintian --fail-on error,warning "$deb"
echo "PASS"
