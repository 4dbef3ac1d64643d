#!/usr/bin/env bash
# win32_window_test.sh QUIMBAR.EXE MAKE_DEMO_RELEASE.EXE WORK_DIR [SCREENSHOT.png]
#
# QUIMBAR.EXE under Wine on a virtual X display, driven as a user drives it:
# it is started in a demo release folder, "Criar arquivos" is clicked in
# both modes and with each system, every "Concluído." box is answered with
# Enter, and the upload folder is checked after each build. The window's
# controls are no X windows: clicks go to coordinates of the client area,
# whose origin is the X window that Wine makes for the dialog. Nothing is
# read from inside the program: the stored states show in what the builds
# write. With SCREENSHOT, the window after the first compressed build is
# saved there as a PNG (the target window_screenshot of a Windows tree
# writes docs/window-windows.png so).
#
# Wine runs in a prefix of its own under WORK_DIR with its own wineserver,
# tied to this display and stopped at the end. Exits 77 (skipped) when
# Xvfb, xdotool or Wine is missing.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 QUIMBAR.EXE MAKE_DEMO_RELEASE.EXE WORK_DIR [SCREENSHOT.png]" >&2
    exit 2
fi
exe=$(realpath "$1")
make_demo=$(realpath "$2")
work=$3
screenshot=${4:+$(realpath -m "$4")}
here=$(dirname "$(realpath "$0")")
. "$here/wine_display.sh"

require_tools Xvfb xdotool wine wineserver python3
prepare_wine_prefix

xvfb_pid=
wine_pid=
cleanup() {
    [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# --- The display and the prefix.
start_wine_display 1280x800x24

# --- The release folder, with the program in it; the current directory is
# another folder, so the program folder can only come from the program file.
release=$work/release
rm -rf "$release"
wine "$make_demo" "$release" >/dev/null
cp "$exe" "$release/QUIMBAR.EXE"
# A Portuguese name: the program reads it in UTF-16, and the rows hold it
# in Windows-1252.
printf 'Leia antes de instalar.\r\n' >"$release/Instruções.txt"
cd "$work"
wine "$release/QUIMBAR.EXE" >"$work/quimbar.log" 2>&1 &
wine_pid=$!

window=$(timeout 60 xdotool search --sync --name '^Cria arquivos para atualiza' | head -n 1) ||
    fail "the window did not open"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The client area lies centred at the bottom of the X window; without a
# window manager the X window is the client area itself.
border=$(((WIDTH - 913) / 2))
origin_x=$((X + border))
origin_y=$((Y + HEIGHT - 456 - border))
[ "$border" -ge 0 ] && [ $((HEIGHT - 456 - border)) -ge 0 ] ||
    fail "the window is ${WIDTH}x${HEIGHT}, smaller than its client area of 913x456"
sleep 0.5

upload=$(find "$release" -maxdepth 1 -type d -iname TempUpload)
[ "$(basename "$upload")" = TempUpLoad ] || fail "no folder TempUpLoad after start: $(ls "$release")"

# Clicks the middle of a rectangle of the client area: left top width height.
click() {
    xdotool mousemove --sync $((origin_x + $1 + $3 / 2)) $((origin_y + $2 + $4 / 2)) click 1
    sleep 0.2
}
# Item `index` of a radio group, laid out as the window does with the
# 13-pixel line of its font: one column below the caption, equal shares.
click_item() {  # group_left group_top group_width group_height count index
    local available=$(($4 - 13 - 5))
    local height=$((available / $5))
    local top=$((13 + 1 + (available % $5) / 2))
    click $(($1 + 8)) $(($2 + top + $6 * height)) $(($3 - 18)) "$height"
}
system() { click_item 16 8 281 224 6 "$1"; }
option() { click_item 309 8 234 123 2 "$1"; }
build() {  # [key]: Enter on the focused button instead of a click
    rm -f "$upload"/*
    if [ "${1:-}" = key ]; then
        timeout 20 xdotool windowfocus --sync "$window" key Return
    else
        click 353 163 137 25  # "Criar arquivos"
    fi
    local box
    box=$(timeout 60 xdotool search --sync --onlyvisible --name '^QUIMBAR$' | head -n 1) ||
        fail "no box after the build"
    # Without a window manager Wine waits two seconds for the box to be
    # withdrawn; the next click waits until it is gone.
    timeout 20 xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^QUIMBAR$' 2>/dev/null | grep -q . || return 0
        sleep 0.1
    done
    fail "the box after the build did not close"
}
expect_files() {  # the names the upload folder holds, in any order
    local got expected
    got=$(cd "$upload" && ls | sort | tr '\n' ' ')
    expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$got" = "$expected" ] || fail "the upload folder holds '$got', expected '$expected'"
}
expect_list() {  # list file, then its lines after the header, in any order
    local file=$upload/$1
    shift
    [ -f "$file" ] || fail "no $(basename "$file")"
    printf '%s\r\n' "Arquivo;Extensao;Versao;subpasta;ArqCompactado" >"$work/expected"
    printf '%s\r\n' "$@" | sort >>"$work/expected"
    { head -n 1 "$file"; tail -n +2 "$file" | sort; } >"$work/got"
    cmp -s "$work/expected" "$work/got" || fail "$(basename "$file"): $(cat -A "$work/got")"
}

archives="cliente.bkp config.bkp instruções.bkp leiame.bkp readme.bkp relatorios.bkp servico.bkp setup.bkp"
versioned_rows=("cliente.bkp;.exe;1.0.3.140;;T" "relatorios.bkp;.dll;2.4.1.77;;T"
                "servico.bkp;.exe;3.0.0.5;;T" "setup.bkp;.EXE;1.0.3.12;;T")

# 1. As stored: compressed, one archive per file, no list file. The focus
# starts on "Criar arquivos", and Enter clicks the focused button.
build key
expect_files $archives
if [ -n "$screenshot" ]; then
    xdotool mousemove 0 0
    sleep 0.5
    python3 "$here/x11_grab.py" "$window" "$screenshot"
fi
echo "ok: stored states build one archive per file and save no list"

# 2. The list ticked: system 1 is selected, the version filter is on.
click 632 16 225 17  # "Criar arquivo com a lista de atualização"
build
expect_files $archives list_atucarvelo.txt
expect_list list_atucarvelo.txt "${versioned_rows[@]}"
echo "ok: the list of system 1 holds the versioned archives only"

# 3. Copies, with each of the six systems.
option 0
lists=(list_atucarvelo.txt list_atudunesta.txt list_atuombrin.txt list_atutalvek.txt
       list_atubrisoma.txt list_atuventuli.txt)
for i in 0 1 2 3 4 5; do
    system "$i"
    build
    expect_files cliente.exe config.ini instruções.txt leiame.txt "${lists[$i]}" readme \
        relatorios.dll servico.exe setup.exe
done
expect_list list_atuventuli.txt "cliente.exe;1.0.3.140;;" "config.ini;;;" \
    "$(printf 'instru\xe7\xf5es.txt;;;')" "leiame.txt;;;" "readme;;;" \
    "relatorios.dll;2.4.1.77;;" "servico.exe;3.0.0.5;;" "setup.exe;1.0.3.12;;"
echo "ok: copies listed for each of the six systems, names in Windows-1252"

# 4. Compressed again, the join option shown again and ticked.
option 1
click 308 137 244 17  # "Juntar arquivos compactados, num só arquivo"
build
expect_files arqlist_atuventuli.bkp list_atuventuli.txt
expect_list list_atuventuli.txt "arqlist_atuventuli.bkp;;;;T"
echo "ok: one joined archive for system 6"

# Closes the window with its close command and waits for the program's end.
close_window() {
    xdotool key alt+F4
    for _ in $(seq 100); do
        if ! kill -0 "$wine_pid" 2>/dev/null; then
            wait "$wine_pid" || fail "QUIMBAR.EXE ended with $?"
            wine_pid=
            return 0
        fi
        sleep 0.1
    done
    fail "the window did not close on Alt+F4"
}
# Answers the box that a command ends with.
answer_box() {
    local box
    box=$(timeout 60 xdotool search --sync --onlyvisible --name '^QUIMBAR$' | head -n 1) ||
        fail "no box after the command"
    timeout 20 xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^QUIMBAR$' 2>/dev/null | grep -q . || return 0
        sleep 0.1
    done
    fail "the box after the command did not close"
}

# 5. Escape does not close the window; its close command does.
timeout 20 xdotool windowfocus --sync "$window" key Escape
sleep 0.5
kill -0 "$wine_pid" 2>/dev/null || fail "Escape closed the window"
close_window
echo "ok: Escape keeps the window, Alt+F4 closes it"

# 6. A program folder outside Windows-1252 is that folder, never the
# look-alike that the ANSI code page gives for its name ("Orel" for "Ωrel"),
# which stays as it is.
omega=$work/Ωrel
lookalike=$work/Orel
rm -rf "$omega" "$lookalike"
mkdir -p "$omega" "$lookalike"
cp "$exe" "$omega/QUIMBAR.EXE"
printf 'old' >"$omega/velho.bkp"
printf 'keep' >"$lookalike/importante.bkp"
wine "$omega/QUIMBAR.EXE" >"$work/quimbar-omega.log" 2>&1 &
wine_pid=$!
window=$(timeout 60 xdotool search --sync --name '^Cria arquivos para atualiza' | head -n 1) ||
    fail "the window did not open in $omega"
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 913) / 2))
origin_x=$((X + border))
origin_y=$((Y + HEIGHT - 456 - border))
sleep 0.5
[ -d "$omega/TempUpLoad" ] || fail "no folder TempUpLoad in $omega: $(ls "$omega")"
click 353 195 137 25  # "deletar bakups"
answer_box
[ ! -e "$omega/velho.bkp" ] || fail "velho.bkp was not deleted"
[ "$(cat "$lookalike/importante.bkp")" = keep ] || fail "the look-alike's importante.bkp changed"
[ "$(ls "$lookalike")" = importante.bkp ] || fail "the look-alike holds $(ls "$lookalike")"
close_window
echo "ok: a program folder outside Windows-1252 is itself"
exit 0
