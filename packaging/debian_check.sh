#!/usr/bin/env bash
# Builds the Debian package from the source tree and installs it with dpkg on a fresh Debian 12:
# a minimal debootstrap with only the programs the check itself runs (GIO, python3-gi with
# GNOME's thumbnail factory, bubblewrap for its sandbox) and the package's dependencies. There
# debian_inside.py installs the package, checks the MIME type, the thumbnail and a clean removal.
# The base system is made once and kept under the source tree's build/; every run works on a
# fresh copy of it, in a mount namespace of its own, so the machine running the check keeps no
# mount and no file of it. Needs root (chroot, mounts).
#   debian_check.sh SOURCE_DIR MAKE_SAMPLES WORK_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR MAKE_SAMPLES WORK_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
make_samples=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "installing a package on a fresh Debian needs root (chroot and mounts)"
for tool in debootstrap unshare chroot flock readelf dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/setup installs it)"
done

# run_in_copy ROOT COMMAND...: COMMAND run as root on the Debian system in ROOT (chrooted), in a
# mount namespace that ends with it: nothing it mounts reaches the machine, whose mounts may be
# shared. The namespace's /dev (a mount point on a machine and in a chroot alike, where / is not)
# is made private and a tmpfs of its own on /dev/shm holds ROOT's bind mount, itself made private
# before anything is mounted in it. That mount point is the chroot's root, as bubblewrap's
# pivot_root needs. The kernel refuses a chrooted process a user namespace, the first thing
# bubblewrap asks for when the system offers them: there the limit it reads,
# /proc/sys/user/max_user_namespaces, says 0, and bubblewrap, run as root, builds GNOME's sandbox
# (its mount, process and network namespaces, its seccomp filter) without one.
run_in_copy() {
  unshare --mount --propagation unchanged bash -euc '
    mount --make-rprivate /dev
    mount -t tmpfs tmpfs /dev/shm
    mkdir /dev/shm/root
    mount --bind "$1" /dev/shm/root
    mount --make-private /dev/shm/root
    root=/dev/shm/root
    shift
    mount -t proc proc "$root/proc"
    echo 0 >/dev/shm/no-user-namespaces
    mount --bind /dev/shm/no-user-namespaces "$root/proc/sys/user/max_user_namespaces"
    mount --bind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/run"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
  ' _ "$@"
}

# The package, from a Release tree of its own: no tests, no sanitizers.
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARY_TESTS=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure failed"; }
cmake --build "$work/build" -j4 --target package >"$work/build.log" 2>&1 \
  || { tail -40 "$work/build.log" >&2; fail "building the package failed"; }
debs=("$work"/build/tessary_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single tessary_*.deb in $work/build"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# What the package holds, checked without installing it: its files under /usr, stripped programs,
# compressed manual pages, the version written once in the project.
version=$(sed -nE 's/^project\(Tessary VERSION ([0-9.]+) .*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q shared-mime-info || fail "Depends lacks shared-mime-info"
contents=$work/contents
dpkg-deb -x "$deb" "$contents"
expected=(usr/bin/kelread usr/bin/kel-thumbnailer usr/share/man/man1/kelread.1.gz
          usr/share/thumbnailers/kel-thumbnailer.thumbnailer
          usr/share/mime/packages/tessary-kel-drawing.xml)
[ -f "$source_dir/tools/thumbnailer/kel-thumbnailer.1" ] \
  && expected+=(usr/share/man/man1/kel-thumbnailer.1.gz)
for file in "${expected[@]}"; do
  [ -f "$contents/$file" ] || fail "the package lacks /$file"
done
outside=$(cd "$contents" && find . -mindepth 1 -not -path './usr' -not -path './usr/*')
[ -z "$outside" ] || fail "the package holds files outside /usr: $outside"
extra=$(cd "$contents" && find usr -type f | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "the package holds unexpected files: $extra"
for program in kelread kel-thumbnailer; do
  if readelf -S "$contents/usr/bin/$program" | grep -qE '\.symtab|\.debug_'; then
    fail "/usr/bin/$program is not stripped"
  fi
done
for page in "$contents"/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page is not gzip"
done

# The base system: debootstrap, then the check's own programs from Debian's mirror. Made once
# (about a minute), under a lock, and replaced when the list below changes.
base_packages="shared-mime-info libglib2.0-bin python3-gi gir1.2-gnomedesktop-3.0 bubblewrap"
cache=$source_dir/build/debian-base
key=$(echo "bookworm $base_packages" | sha256sum | cut -c1-16)
base=$cache/$key
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ ! -f "$base/.complete" ]; then
  echo "making the Debian base system in $base"
  rm -rf "$base" "$base.new"
  debootstrap --variant=minbase bookworm "$base.new" http://deb.debian.org/debian \
    >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log" >&2; rm -rf "$base.new"; fail "debootstrap failed"; }
  cp /etc/resolv.conf "$base.new/etc/resolv.conf"
  run_in_copy "$base.new" DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -qq && apt-get install -y -qq --no-install-recommends $base_packages && apt-get clean" \
    >"$work/base-packages.log" 2>&1 \
    || { tail -20 "$work/base-packages.log" >&2; rm -rf "$base.new"; fail "installing the base packages failed"; }
  touch "$base.new/.complete"
  find "$cache" -mindepth 1 -maxdepth 1 -type d -not -name "$key.new" -exec rm -rf {} +
  mv "$base.new" "$base"
fi
flock -u 9

# A fresh copy with the package, the samples and the check in it.
root=$work/root
cp -a "$base" "$root"
mkdir -p "$root/tmp/check"
cp "$deb" "$root/tmp/check/tessary.deb"
cp "$here/debian_inside.py" "$root/tmp/check/"
"$make_samples" "$root/tmp/check/samples" >/dev/null
status=0
run_in_copy "$root" python3 /tmp/check/debian_inside.py /tmp/check || status=$?
rm -rf "$root"
[ "$status" -eq 0 ] || fail "the check on the fresh Debian failed"
echo "package installed, used and removed cleanly"
