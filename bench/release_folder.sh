#!/usr/bin/env bash
# Lays out a release-like folder from the system's own files in memory
# (/dev/shm) and times quimbar-cli on it at the default thread count and at
# --threads 1, beside tar | zstd -1 -T0, tar | lz4 -1, tar -xf and the backup
# of the same bytes as one file; best of N runs each.
#
#   bench/release_folder.sh [--mib N] [--small N] [--runs N] [--cli PATH] [--root DIR] [--keep]
#
#   --mib N    size of the mixed folder in MiB (default 256)
#   --small N  files of the small-file folder (default 10000; 0 skips it)
#   --runs N   runs per command, the best is shown (default 3)
#   --cli P    quimbar-cli to time (default build/cli/quimbar-cli)
#   --root D   where the folders go (default /dev/shm/quimbar-release-bench)
#   --keep     leave the folders there
#
# The mixed folder takes, by size, ELF libraries (40 %), PE programs and
# libraries (38 %, from Wine or mingw-w64 when installed, else more ELF),
# text and documentation (6 %), headers (6 %), .gz (5 %) and .png (1 %);
# the small-file folder takes headers of less than 16 KiB only, each again
# under another name when there are fewer than asked for. Times are wall-clock seconds
# from /usr/bin/time; the commands compared in one line run in turn. The
# reference points come from Debian packages (lz4 is optional):
#   apt-get install zstd lz4 time
set -euo pipefail

mib=256
small=10000
runs=3
cli=
keep=0
root=/dev/shm/quimbar-release-bench
while [ $# -gt 0 ]; do
    case $1 in
    --mib) mib=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--mib N] [--small N] [--runs N] [--cli PATH] [--root DIR] [--keep]" >&2
        exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${cli:-$here/build/cli/quimbar-cli}")
[ -x "$cli" ] || { echo "no quimbar-cli at $cli (build first)" >&2; exit 1; }
command -v zstd >/dev/null || { echo "zstd missing: apt-get install zstd" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 1; }

rm -rf "$root"
mkdir -p "$root/rel" "$root/small"
[ "$keep" = 1 ] || trap 'rm -rf "$root"' EXIT

# Copies files from the "size path" lines on stdin into $1 until $2 bytes
# are there, named <class>-<n>-<name> so that the folder stays flat.
fill() {
    local dest=$1 budget=$2 class=$3 n=0 total=0 f size
    while IFS=' ' read -r size f && [ "$total" -lt "$budget" ]; do
        [ -r "$f" ] && [ "$size" -gt 0 ] && [ "$size" -lt $((64 << 20)) ] || continue
        cp "$f" "$dest/$class-$n-$(basename "$f")"
        total=$((total + size))
        n=$((n + 1))
    done
}
list() { find "$@" -type f -printf '%s %p\n' 2>/dev/null | sort -k 2; }
elf() { list /usr/lib /usr/libexec -name '*.so*'; }
pe() { list /usr/lib /usr/share /usr/x86_64-w64-mingw32 /usr/i686-w64-mingw32 \
    \( -iname '*.dll' -o -iname '*.exe' \); }
bytes=$((mib << 20))
fill "$root/rel" $((bytes * 40 / 100)) elf < <(elf)
fill "$root/rel" $((bytes * 38 / 100)) pe < <(pe)
fill "$root/rel" $((bytes * 6 / 100)) txt < <(list /usr/share/doc /usr/share/man \
    /usr/share/common-licenses ! -name '*.gz')
fill "$root/rel" $((bytes * 6 / 100)) h < <(list /usr/include -name '*.h')
fill "$root/rel" $((bytes * 5 / 100)) gz < <(list /usr/share -name '*.gz')
fill "$root/rel" $((bytes * 1 / 100)) png < <(list /usr/share -name '*.png')
# ELF makes up what the other classes could not fill.
have=$(du -sb "$root/rel" | cut -f1)
[ "$have" -ge "$bytes" ] || fill "$root/rel" $((bytes - have)) elf2 < <(elf | tac)
if [ "$small" -gt 0 ]; then
    find /usr/include -name '*.h' -type f -size -16k | sort >"$root/headers"
    [ -s "$root/headers" ] || { echo "no headers in /usr/include" >&2; exit 1; }
    n=0
    while [ "$n" -lt "$small" ]; do
        while IFS= read -r f && [ "$n" -lt "$small" ]; do
            cp "$f" "$root/small/h-$n-$(basename "$f")"
            n=$((n + 1))
        done <"$root/headers"
    done
fi

# interleave PREPARE -- A... [-- B...]: runs each command line $runs times,
# the lines in turn (so that a slow moment of the machine falls on all of
# them), each after PREPARE (run untimed); best[k] is then the best
# wall-clock time of line k (from 0).
best=()
interleave() {
    local prepare=$1 i k t arg lines=() line=()
    shift
    for arg in "$@" --; do
        if [ "$arg" = -- ]; then
            [ ${#line[@]} -eq 0 ] || lines+=("$(printf '%q ' "${line[@]}")")
            line=()
        else
            line+=("$arg")
        fi
    done
    best=()
    for ((i = 0; i < runs; i++)); do
        for k in "${!lines[@]}"; do
            eval "$prepare"
            eval "/usr/bin/time -f %e -o \"$root/time\" ${lines[$k]}" >/dev/null 2>"$root/stderr" ||
                { cat "$root/stderr" >&2; exit 1; }
            t=$(tail -n 1 "$root/time")
            if [ -z "${best[$k]:-}" ] || awk -v a="$t" -v b="${best[$k]}" 'BEGIN { exit !(a < b) }'; then
                best[k]=$t
            fi
        done
    done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }'; }

cd "$root"
row() {  # FOLDER LABEL PREPARE ARGS...: the command at the default and at one thread
    local folder=$1 label=$2 prepare=$3
    shift 3
    interleave "$prepare" -- "$cli" "$@" -- "$cli" "$@" --threads 1
    printf '%-8s %-16s %8s %8s %8s\n' "$folder" "$label" "${best[0]}" "${best[1]}" \
        "$(ratio "${best[0]}" "${best[1]}")"
}

files=$(find rel -maxdepth 1 -type f | wc -l)
echo "rel: $files files, $(du -sm rel | cut -f1) MiB; small: $(find small -type f | wc -l) files," \
    "$(du -sm small | cut -f1) MiB; $(nproc) threads; best of $runs (s)"
printf '%-8s %-16s %8s %8s %8s\n' folder command default "1 thread" ratio
for folder in rel small; do
    [ "$folder" = small ] && [ "$small" = 0 ] && continue
    row "$folder" "build --join" "rm -rf $folder/TempUpload" build "$folder" --join
    row "$folder" "build" "rm -rf $folder/TempUpload" build "$folder"
    rm -rf "$folder/TempUpload"
    row "$folder" "backup" "rm -f $folder.bkp" backup "$folder.bkp" "$folder/*"
    row "$folder" "test" "" test "$folder.bkp"
    row "$folder" "restore" "rm -rf out" restore "$folder.bkp" out
done
rm -rf out

# The same bytes as one file (the format stores files below 2 GiB), and the
# reference programs on the folder.
backup_folder='' backup_one=''
if [ "$(du -sb rel | cut -f1)" -lt $((2 << 30)) ]; then
    mkdir one
    cat rel/* >one/rel.bin
    interleave "rm -f folder.bkp one.bkp" -- "$cli" backup folder.bkp "rel/*" -- \
        "$cli" backup one.bkp "one/*"
    backup_folder=${best[0]} backup_one=${best[1]}
    rm -rf one one.bkp folder.bkp
fi
tar -cf rel.tar rel
lz4_line=()
command -v lz4 >/dev/null && lz4_line=(-- sh -c 'tar -cf - rel | lz4 -1 -q -f - rel.tar.lz4')
interleave "rm -rf rel/TempUpload" -- "$cli" build rel --join -- \
    sh -c 'tar -cf - rel | zstd -1 -T0 -q -o rel.tar.zst -f' "${lz4_line[@]}"
join=${best[0]} zstd_rel=${best[1]} lz4_rel=${best[2]:-}
interleave "rm -rf out x; mkdir x" -- "$cli" restore rel.bkp out -- tar -xf rel.tar -C x
restore=${best[0]} untar=${best[1]}
rm -rf out x rel/TempUpload

echo
echo "build --join rel: $join s; tar -cf - rel | zstd -1 -T0: $zstd_rel s; ratio $(ratio "$join" "$zstd_rel")"
[ -z "$lz4_rel" ] ||
    echo "build --join rel: $join s; tar -cf - rel | lz4 -1: $lz4_rel s; ratio $(ratio "$join" "$lz4_rel")"
[ -n "$backup_one" ] && echo "backup rel: $backup_folder s; the same bytes as one file:" \
    "$backup_one s; ratio $(ratio "$backup_folder" "$backup_one")"
echo "restore rel: $restore s; tar -xf rel.tar: $untar s; ratio $(ratio "$restore" "$untar")"
