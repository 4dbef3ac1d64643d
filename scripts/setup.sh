# Sourced by ./run, ./test and .ci/run: installs the Debian packages that are
# missing (apt-get, through sudo when not root). Usage: quimbar_require PKG...
# Prints the command prefix that gains root (nothing when root already).
quimbar_sudo() {
    if [ "$(id -u)" -eq 0 ]; then return 0; fi
    if command -v sudo >/dev/null 2>&1; then echo sudo; return 0; fi
    echo "error: root rights needed ($*) and sudo is not installed" >&2
    return 1
}

# The packages of "$@" that are not installed, one per line.
quimbar_missing() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            echo "$pkg"
        fi
    done
}

quimbar_require() {
    local missing
    mapfile -t missing < <(quimbar_missing "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo
    sudo=$(quimbar_sudo "packages missing: ${missing[*]}") || return 1
    # Packages of a foreign architecture (name:arch) need it enabled first;
    # the update below then fetches its lists.
    local pkg arch
    for pkg in "${missing[@]}"; do
        case "$pkg" in *:*) arch=${pkg##*:}
            if ! { [ "$arch" = "$(dpkg --print-architecture)" ] ||
                   dpkg --print-foreign-architectures | grep -qx "$arch"; }; then
                $sudo dpkg --add-architecture "$arch"
            fi ;;
        esac
    done
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and testing need.
QUIMBAR_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    liblz4-dev libzstd-dev
    lintian tzdata
)
# Fonts of the widths the window's fixed layout was drawn for.
QUIMBAR_RUN_PACKAGES=(fonts-liberation)
# Sanitizer and fuzzing runs (CI).
QUIMBAR_CHECK_PACKAGES=(clang libclang-rt-14-dev)
# Showing the window without a desktop, taking its screenshot, and clicking
# in the Windows window, whose controls are no X windows.
QUIMBAR_DISPLAY_PACKAGES=(xvfb xauth xdotool)
# Cross-compiling the Windows programs (the -posix compilers come with
# mingw-w64) and running their tests under 64- and 32-bit Wine.
# The programs' icon is drawn from the Linux icon's drawing.
QUIMBAR_WINDOWS_PACKAGES=(mingw-w64 wine wine64 wine32:i386 librsvg2-bin icoutils)

# Number of parallel build jobs: the machine's processors.
quimbar_jobs() { nproc 2>/dev/null || echo 2; }

# Runs "$@" with the Wine prefix $1 (created on first use) served by one
# persistent wineserver, stopped afterwards, on failure too. Without it each
# program start waits for the previous server's helpers to let go of its
# output pipes. The server is started before wineboot so that the helpers
# wineboot starts hold wineboot's output, not the tests'.
quimbar_with_wine() {
    local prefix=$1
    shift
    mkdir -p "$prefix"
    export WINEPREFIX="$prefix" WINEDEBUG=-all
    wineserver -p
    trap 'WINEPREFIX="'"$prefix"'" wineserver -k 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    local started=$SECONDS
    if ! wineboot --init </dev/null >"$prefix.wineboot.log" 2>&1; then
        echo "error: wineboot failed, see $prefix.wineboot.log" >&2
        return 1
    fi
    echo "Wine prefix $prefix ready in $((SECONDS - started)) s"
    local status=0
    "$@" || status=$?
    wineserver -k
    trap - EXIT INT TERM
    unset WINEPREFIX WINEDEBUG
    return $status
}
