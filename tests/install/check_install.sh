#!/usr/bin/env bash
# Installs the build into a scratch root and builds the Debian package, then checks what a
# desktop needs: the program, the .desktop entry, the icon and the AppStream metainfo, each
# valid, and a package that holds them and depends on the libraries the program links.
#   check_install.sh BUILD_DIR CMAKE CPACK APP_ID VERSION
set -euo pipefail
build=$1 cmake=$2 cpack=$3 id=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

files=(
  bin/quorvel
  share/applications/$id.desktop
  share/icons/hicolor/scalable/apps/$id.svg
  share/metainfo/$id.metainfo.xml
)

"$cmake" --install "$build" --prefix "$work/root" >"$work/install.log"
for f in "${files[@]}"; do
  [ -f "$work/root/$f" ] || fail "cmake --install placed no $f"
done
[ -x "$work/root/bin/quorvel" ] || fail "the installed program is not executable"

out=$(desktop-file-validate "$work/root/share/applications/$id.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate complains: $out"

appstreamcli validate --no-net "$work/root/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli validate"
# The tree as a whole: the metainfo's launchable names the installed .desktop file.
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"
grep -q "<release version=\"$version\"" "$work/root/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not name release $version"

(cd "$build" && "$cpack" -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack"
}
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
listing=$(dpkg-deb -c "${debs[0]}")
for f in "${files[@]}"; do
  grep -q " \./usr/$f\$" <<<"$listing" || fail "the package lacks /usr/$f; it holds:
$listing"
done
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for pkg in libsndfile1 libportaudio2 libavformat59 libavcodec59 libavutil57 libqt6widgets6 \
  qt6-qpa-plugins; do
  grep -Eq "(^|, )$pkg( |,|\$)" <<<"$depends" || fail "Depends lacks $pkg: $depends"
done
echo "install and package checks passed: ${debs[0]##*/}"
echo "Depends: $depends"
