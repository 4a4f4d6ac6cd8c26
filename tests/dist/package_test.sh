#!/usr/bin/env bash
# Installs the Debian package, runs the recorder and the picture converter
# (on an SVG and a WebP) from it as an ordinary user, removes the package and
# checks that none of its files is left.
#   package_test.sh DEB root    into a dpkg --root tree, using this machine's
#                               libraries (quick)
#   package_test.sh DEB chroot  with apt-get into a fresh Debian made by
#                               debootstrap (downloads about 150 MB the first
#                               time; later runs reuse what is kept in
#                               /var/cache/lanterna-package-test)
# Run as root (dpkg, chroot and the test user need it).
set -euo pipefail
deb="$(realpath "$1")"; mode="${2:-root}"
user=lanterna-pkgtest
fail() { echo "package test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root"
work="$(mktemp -d /tmp/lanterna-pkg.XXXXXX)"
chmod 755 "$work"  # the test user runs the program from inside it
mounted=()  # innermost last
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
  # Never removed through a mount that would not go: it may hold the cache.
  if grep -qF " $work/" /proc/mounts; then echo "package test: $work is still mounted; left in place" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"

# The package's own paths, without the folders it shares with others.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' >"$work/paths"

root="$work/root"
case "$mode" in
  root)
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    run_in() { "$@"; }
    prefix="$root"
    ;;
  chroot)
    # The downloaded packages are kept between runs, so a run after the first
    # fetches only the archive's indexes and what changed since.
    cache=/var/cache/lanterna-package-test
    mkdir -p "$cache/debootstrap" "$cache/apt/partial"
    debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$root" http://deb.debian.org/debian \
      >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
    mount -t proc proc "$root/proc"; mounted+=("$root/proc")
    mount --bind "$cache/apt" "$root/var/cache/apt/archives"; mounted+=("$root/var/cache/apt/archives")
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    run_in() { chroot "$root" "$@"; }
    prefix=""
    # The chroot has no /dev/pts for dpkg's terminal log; a download that
    # breaks off is tried again.
    apt_options=(-o Dpkg::Use-Pty=0 -o Acquire::Retries=3)
    ;;
  *) fail "unknown mode '$mode' (root or chroot)" ;;
esac

# What was there before, so a folder the package shares is not counted.
(cd "$root" && find . -xdev -mindepth 1 | sed 's|^\.||') | sort >"$work/before"

case "$mode" in
  root) dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 \
          || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; } ;;
  chroot)
    cp "$deb" "$root/tmp/"
    run_in apt-get update -qq "${apt_options[@]}"
    DEBIAN_FRONTEND=noninteractive run_in apt-get install -y -qq "${apt_options[@]}" "/tmp/$(basename "$deb")" \
      >"$work/apt.log" 2>&1 \
      || { tail -20 "$work/apt.log" >&2; fail "apt-get install failed"; }
    ;;
esac

[ -x "$root/usr/libexec/xscreensaver/lanterna" ] || fail "the hack's link in /usr/libexec/xscreensaver does not reach the program"

# The recorder, as an ordinary user in a fresh home.
run_in sh -c "id -u $user >/dev/null 2>&1 || useradd -M $user"
home=/tmp/lanterna-pkgtest-home; seen="$root$home"   # seen: the same folder from here
[ "$mode" = root ] && { home="$work/home"; seen="$home"; }
mkdir -p "$seen" && run_in chown "$user" "$home"
run_in runuser -u "$user" -- sh -c "cd '$home' && HOME='$home' $prefix/usr/bin/lanterna --record x.gif --frames 10" \
  || fail "lanterna --record x.gif --frames 10 failed as $user"
# The saver with music on this machine's Xvfb (root mode: the chroot has no
# X server), SDL's disk driver recording it: it plays through the package's
# own library, and says nothing of it.
if [ "$mode" = root ]; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  runuser -u "$user" -- sh -c "cd '$home' && HOME='$home' DISPLAY=:$(head -1 "$work/display") \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw timeout -s TERM 3 $prefix/usr/bin/lanterna s 2>errors" || true
  kill "$xvfb"
  grep -q "music" "$seen/errors" && fail "the saver played no music: $(cat "$seen/errors")"
  [ -s "$seen/audio.raw" ] || fail "the saver opened no audio device: $(cat "$seen/errors")"
fi
gif="$seen/x.gif"
[ "$(head -c 6 "$gif")" = GIF89a ] || fail "$gif is not a GIF"
frames="$(gifsicle --info "$gif" | grep -c '^  + image')"
[ "$frames" -eq 10 ] || fail "$gif: expected 10 frames, got $frames"
# lanterna-picture reads SVG and WebP through gdk-pixbuf's loaders, modules
# that no library dependency brings.
cat >"$seen/p.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="64" height="48"/>
<rect x="8" y="24" width="48" height="16" fill="#c04020"/></svg>
SVG
convert -size 64x48 xc:black -fill '#c04020' -draw 'rectangle 8,24 56,40' "$seen/p.webp"
run_in chown "$user" "$home/p.svg" "$home/p.webp"
for picture in p.svg p.webp; do
  run_in runuser -u "$user" -- sh -c "cd '$home' && HOME='$home' $prefix/usr/bin/lanterna-picture $picture $picture.bmp" \
    >"$work/picture.log" 2>&1 || { cat "$work/picture.log" >&2; fail "lanterna-picture $picture failed as $user"; }
  [ "$(head -c 2 "$seen/$picture.bmp")" = BM ] || fail "lanterna-picture $picture made no BMP"
done
run_in userdel "$user"
rm -rf "$seen"

case "$mode" in
  root) dpkg --root="$root" -r lanterna >/dev/null ;;
  chroot) DEBIAN_FRONTEND=noninteractive run_in apt-get remove -y -qq "${apt_options[@]}" lanterna >/dev/null ;;
esac
left=()
while read -r p; do
  grep -qxF "$p" "$work/before" && continue
  { [ -e "$root$p" ] || [ -L "$root$p" ]; } && left+=("$p")
done <"$work/paths"
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
echo "package test ($mode): installed, recorded 10 frames and converted an SVG and a WebP as $user, removed without a trace"
