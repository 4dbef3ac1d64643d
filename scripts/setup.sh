# Sourced by ./run, ./test and .ci/run: installs the Debian packages that are
# missing (apt-get, through sudo when not root). Usage: quimbar_require PKG...
quimbar_require() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "error: packages missing (${missing[*]}) and not root, and sudo is not installed" >&2
            return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and testing need.
QUIMBAR_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    liblz4-dev libzstd-dev
)
# Fonts of the widths the window's fixed layout was drawn for.
QUIMBAR_RUN_PACKAGES=(fonts-liberation)
# Sanitizer and fuzzing runs (CI).
QUIMBAR_CHECK_PACKAGES=(clang libclang-rt-14-dev)
# Showing the window without a desktop, and taking its screenshot.
QUIMBAR_DISPLAY_PACKAGES=(xvfb xauth)

# Number of parallel build jobs: the machine's processors.
quimbar_jobs() { nproc 2>/dev/null || echo 2; }
