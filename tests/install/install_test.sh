#!/usr/bin/env bash
# install_test.sh MODE BUILD_DIR WORK_DIR VERSION
#
# The programs as users install and start them, from the build folder
# BUILD_DIR, in the scratch folder WORK_DIR (emptied first):
#   tree     cmake --install into a staging folder (DESTDIR, prefix /usr):
#            exactly the expected files, the installed programs run and
#            tell the project's VERSION, the man page reads.
#   package  cpack -G DEB: quimbar_VERSION_ARCH.deb with the Depends on the
#            Qt 6 runtime and its platform plugins, and the same files.
#   start    the window (Qt's offscreen platform) started as users start
#            it: linked into a release folder, given FOLDER, installed and
#            given FOLDER; each time TempUpload appears in the release
#            folder and nowhere else.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 tree|package|start BUILD_DIR WORK_DIR VERSION" >&2
    exit 2
fi
mode=$1
build=$(realpath "$2")
work=$3
version=$4
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The files under a folder, one relative path a line, sorted.
files_under() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }

expected_files() {
    LC_ALL=C sort <<'EOF'
bin/quimbar
bin/quimbar-cli
share/applications/quimbar.desktop
share/doc/quimbar/README.md
share/doc/quimbar/changelog.gz
share/doc/quimbar/copyright
share/doc/quimbar/docs/cli-session.md
share/doc/quimbar/docs/window-windows.png
share/doc/quimbar/docs/window.png
share/icons/hicolor/scalable/apps/quimbar.svg
share/man/man1/quimbar-cli.1.gz
share/man/man1/quimbar.1.gz
share/quimbar/installed
EOF
}

expect_files() {  # FOLDER: its files are exactly the expected ones
    diff -u <(expected_files) <(files_under "$1") >"$work/files.diff" ||
        fail "installed files differ from the expected ones:"$'\n'"$(cat "$work/files.diff")"
}

install_tree() {  # PREFIX_DIR: installs with prefix /usr under a DESTDIR, gives PREFIX_DIR=DESTDIR/usr
    DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
        fail "cmake --install: $(cat "$work/install.log")"
}

case $mode in
tree)
    install_tree
    usr=$work/stage/usr
    expect_files "$usr"
    [ "$("$usr/bin/quimbar-cli" --version)" = "quimbar-cli $version" ] || fail "quimbar-cli --version"
    # Help and version need no display.
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quimbar" --version)" = "quimbar $version" ] ||
        fail "quimbar --version"
    # Without a display it says so in one line and fails, never aborts.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/quimbar" "$work" \
        >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
    [ "$status" = 1 ] && [ "$(wc -l <"$work/nodisplay.err")" = 1 ] &&
        grep -q '^quimbar: no display' "$work/nodisplay.err" ||
        fail "quimbar without a display: exit $status, $(cat "$work/nodisplay.err")"
    gzip -t "$usr/share/man/man1/quimbar-cli.1.gz" || fail "the man page is no gzip file"
    page=$(gzip -dc "$usr/share/man/man1/quimbar-cli.1.gz")
    for text in '.TH QUIMBAR-CLI 1' '.SS build' '.SS restore' '.SH EXIT STATUS' '  130  interrupted' \
        'default: the working' "\"quimbar-cli $version\""; do
        grep -qF -- "$text" <<<"$page" || fail "the man page lacks '$text'"
    done
    desktop=$usr/share/applications/quimbar.desktop
    grep -qx 'Exec=quimbar %f' "$desktop" || fail "the desktop entry does not start quimbar"
    grep -qx 'Icon=quimbar' "$desktop" || fail "the desktop entry names no quimbar icon"
    ;;

package)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        fail "cpack: $(cat "$work/cpack.log")"
    deb=$work/package/quimbar_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"
    [ "$(dpkg-deb -f "$deb" Package)" = quimbar ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libc6 libstdc++6; do
        grep -qE "(^|, )${package//+/\\+}( |,|$)" <<<"$depends" ||
            fail "Depends lacks $package: $depends"
    done
    dpkg-deb -x "$deb" "$work/extracted"
    expect_files "$work/extracted/usr"
    # The same build gives the same package, byte for byte.
    sleep 1
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/again" >"$work/cpack.log" 2>&1 ||
        fail "cpack again: $(cat "$work/cpack.log")"
    cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "a second cpack gave other bytes"
    # Debian's own checks, errors and warnings alike.
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(cat "$work/lintian.log")"
    ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian: $(cat "$work/lintian.log")"
    ;;

start)
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$work/runtime"
    window=$build/app/quimbar
    [ -x "$window" ] || fail "no window program at $window"

    # Starts the window from the working folder CWD with the arguments,
    # waits until RELEASE/TempUpload is there, ends the window and checks
    # that no other of the FOLDERS got one.
    expect_upload_in() {  # CWD RELEASE FOLDERS... -- PROGRAM ARGS...
        local cwd=$1 release=$2
        shift 2
        local others=()
        while [ "$1" != -- ]; do others+=("$1"); shift; done
        shift
        (cd "$cwd" && exec "$@" >"$work/window.log" 2>&1) &
        local pid=$! waited=0
        while [ ! -d "$release/TempUpload" ] && kill -0 "$pid" 2>/dev/null && [ $waited -lt 600 ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        [ -d "$release/TempUpload" ] ||
            fail "$* (in $cwd) made no $release/TempUpload: $(cat "$work/window.log")"
        local other
        for other in "${others[@]}"; do
            [ ! -e "$other/TempUpload" ] || fail "$* (in $cwd) made $other/TempUpload"
        done
    }

    mkdir -p "$work/programs" "$work/linked" "$work/named" "$work/cwd"
    cp "$window" "$work/programs/quimbar"
    ln -s "$work/programs/quimbar" "$work/linked/quimbar"
    # Linked into a release folder, started by a relative path: that folder.
    expect_upload_in "$work/cwd" "$work/linked" "$work/programs" "$work/cwd" -- ../linked/quimbar
    # FOLDER, relative to the working folder, wins over the program's own.
    expect_upload_in "$work/cwd" "$work/named" "$work/programs" "$work/cwd" -- \
        "$work/programs/quimbar" ../named
    # Installed: FOLDER is delivered, never the programs' folder.
    install_tree
    usr=$work/stage/usr
    mkdir -p "$work/installed-release"
    expect_upload_in "$work/cwd" "$work/installed-release" "$usr/bin" "$work/cwd" -- \
        "$usr/bin/quimbar" "$work/installed-release"
    ;;

*)
    echo "unknown mode '$mode'" >&2
    exit 2
    ;;
esac
echo "OK: $mode"
