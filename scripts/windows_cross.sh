#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64: Qt 6.4.2 (qtbase, qtmultimedia) and the libraries
# the program links, from Debian's source packages, built once into a cache folder outside the tree
# and reused while their versions stay the same; then the program itself (without the web engine and
# Qt Pdf, which mingw cannot build), laid out with its DLLs, Qt's plugins and the Chinese
# translations, and started under Wine for a smoke test.
# Usage: scripts/windows_cross.sh [--no-smoke]
# Environment: VELTRO_WINDOWS_CACHE (default ~/.cache/veltro-windows), JOBS (default nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${VELTRO_WINDOWS_CACHE:-$HOME/.cache/veltro-windows}"
jobs="${JOBS:-$(nproc)}"
smoke=1
[ "${1:-}" = "--no-smoke" ] && smoke=0
start=$(date +%s)
src="$cache/src"
prefix="$cache/prefix"
builds="$cache/build"
stamps="$cache/stamps"
mkdir -p "$src" "$prefix" "$builds" "$stamps"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(g++-mingw-w64-x86-64 clang-16 llvm-16 wine wine64 dpkg-dev cmake ninja-build pkg-config qt6-base-dev-tools
  qt6-base-dev qt6-shadertools-dev qt6-shader-baker qt6-translations-l10n xvfb xauth xdotool imagemagick autoconf automake libtool autopoint gettext)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
# Source packages: bookworm's, and trixie's for the few whose bookworm files the mirror lacks.
list=/etc/apt/sources.list.d/veltro-windows-src.sources
if [ ! -f "$list" ]; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee "$list" >/dev/null
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
host_cmake=/usr/lib/x86_64-linux-gnu/cmake
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELTRO_MINGW_PREFIX="$prefix"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}")
qt_cross=("${cross[@]}" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake")
# Coroutine code is built by clang: GCC 12 miscompiles coroutine temporaries.
clang_toolchain="$root/cmake/mingw-w64-x86_64-clang.cmake"
clang_cross=("${qt_cross[@]}" -DCMAKE_TOOLCHAIN_FILE="$clang_toolchain")

# fetch <source package>/<suite> <orig tarball glob>: downloads once, unpacks the upstream tarball
# into $src/<package>, prints the folder. The suite is named: without it apt takes the newest of both
# (trixie's Qt 6.8 and curl 8), whatever the glob asks for.
fetch() {
  local pkg="$1" glob="$2" name="${1%%/*}"
  if [ ! -d "$src/$name" ]; then
    (cd "$src" && apt-get source --download-only "$pkg" >/dev/null 2>&1 || true)
    local tarball
    tarball="$(ls "$src"/$glob 2>/dev/null | head -1)"
    [ -n "$tarball" ] || { echo "windows: no source of $pkg" >&2; exit 1; }
    mkdir -p "$src/$name.tmp"
    tar -xf "$tarball" -C "$src/$name.tmp"
    mv "$src/$name.tmp/"* "$src/$name"
    rmdir "$src/$name.tmp"
  fi
  echo "$src/$name"
}

# step <name> <version> <command...>: runs the command once per version.
step() {
  local name="$1" version="$2"
  shift 2
  if [ "$(cat "$stamps/$name" 2>/dev/null)" = "$version" ]; then return 0; fi
  echo "== windows: $name $version"
  local t=$(date +%s)
  "$@"
  echo "$version" >"$stamps/$name"
  echo "== windows: $name built in $(( $(date +%s) - t )) s"
}
# stage_done <what>: the time since the last stage ended.
stage_t=$start
stage_done() {
  echo "== windows: $1 in $(( $(date +%s) - stage_t )) s"
  stage_t=$(date +%s)
}

cmake_lib() {
  local name="$1" dir="$2"
  shift 2
  cmake -S "$dir" -B "$builds/$name" "$@" >"$builds/$name.log" 2>&1 || { tail -40 "$builds/$name.log"; exit 1; }
  ninja -C "$builds/$name" -j "$jobs" install >>"$builds/$name.log" 2>&1 || { tail -40 "$builds/$name.log"; exit 1; }
}

build_qtbase() {
  # Widgets without OpenGL, D-Bus, SQL, printing or tablets (Debian's sources lack the Wintab header);
  # TLS through Schannel; Qt's own copies of zlib,
  # PCRE2, FreeType, HarfBuzz, libpng and libjpeg.
  cmake_lib qtbase "$(fetch qt6-base/bookworm 'qt6-base_6.4.2*.orig.tar.*')" "${qt_cross[@]}" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_schannel=ON -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_tabletevent=OFF
}
build_qtmultimedia() {
  # The call ring and field voice recording, on Windows Media Foundation (no FFmpeg). Three changes
  # for a cross-build: the shader baker and its macros come from the host (qt6-shader-baker) instead
  # of a cross-built ShaderTools, and mingw's import libraries and headers are named in lower case
  # (the sources name them as on Windows' case-blind file system).
  local dir
  dir="$(fetch qt6-multimedia/bookworm 'qt6-multimedia_6.4.2.orig.tar.*')"
  sed -i 's|^find_package(Qt6 COMPONENTS ShaderTools)$|find_package(Qt6ShaderToolsTools REQUIRED CONFIG PATHS "${QT_HOST_PATH_CMAKE_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)|' \
    "$dir/src/multimedia/CMakeLists.txt"
  sed -i -E 's/^(find_library\(WMF_[A-Z0-9]+_LIBRARY) ([A-Za-z0-9]+)/\1 \L\2/' "$dir/cmake/FindWMF.cmake"
  grep -rlE '^#include [<"](Wmcodecdsp|Mferror|Mfreadwrite|Mfidl|Dbt|Functiondiscoverykeys_devpkey|InitGuid|QUrl)\.h' \
    "$dir/src/multimedia/windows" "$dir/src/plugins/multimedia" |
    xargs -r sed -i -E 's/^(#include [<"])(Wmcodecdsp|Mferror|Mfreadwrite|Mfidl|Dbt|Functiondiscoverykeys_devpkey|InitGuid|QUrl)\.h/\1\L\2\E.h/'
  cmake_lib qtmultimedia "$dir" "${qt_cross[@]}" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_ffmpeg=OFF \
    -DFEATURE_gstreamer=OFF -DFEATURE_spatialaudio=OFF
}
build_curl() {
  cmake_lib curl "$(fetch curl/bookworm 'curl_7.88.1.orig.tar.gz')" "${cross[@]}" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNICODE=ON
}
build_md4c() {
  cmake_lib md4c "$(fetch md4c/bookworm 'md4c_0.4.8.orig.tar.gz')" "${cross[@]}" -DBUILD_SHARED_LIBS=ON -DBUILD_MD2HTML_EXECUTABLE=OFF
}
build_qrencode() {
  cmake_lib qrencode "$(fetch qrencode/bookworm 'qrencode_4.1.1.orig.tar.*')" "${cross[@]}" -DBUILD_SHARED_LIBS=ON -DWITH_TOOLS=OFF \
    -DWITH_TESTS=OFF
}
build_json() {
  cmake_lib json "$(fetch nlohmann-json3/bookworm 'nlohmann-json3_3.11.2.orig.tar.gz')" "${cross[@]}" -DJSON_BuildTests=OFF -DJSON_Install=ON
}
build_libexif() {
  local dir
  dir="$(fetch libexif/bookworm 'libexif_0.6.24.orig.tar.gz')"
  mkdir -p "$builds/libexif"
  # The upstream tarball carries no configure script.
  [ -x "$dir/configure" ] || (cd "$dir" && autoreconf -fi >"$builds/libexif.log" 2>&1)
  (cd "$builds/libexif" && "$dir/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-static \
    --disable-docs --disable-nls >"$builds/libexif.log" 2>&1 && make -j "$jobs" install >>"$builds/libexif.log" 2>&1) ||
    { tail -40 "$builds/libexif.log"; exit 1; }
}
build_qcoro() {
  rm -rf "$builds/qcoro"
  cmake_lib qcoro "$(fetch qcoro/trixie 'qcoro_0.12.0.orig.tar.gz')" "${clang_cross[@]}" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_BUILD_TESTING=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTQUICK=OFF \
    -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTTEST=OFF
}
build_qtkeychain() {
  # Windows' own credential store (the wincred backend). Its /utf-8 is an MSVC flag that gcc reads as
  # a file name.
  local dir
  dir="$(fetch qtkeychain/trixie 'qtkeychain_0.15.0.orig.tar.gz')"
  sed -i 's|add_definitions( /utf-8 -DUNICODE )|add_definitions( -DUNICODE )\n    if(MSVC)\n        add_definitions( /utf-8 )\n    endif()|' \
    "$dir/qtkeychain/CMakeLists.txt"
  cmake_lib qtkeychain "$dir" "${qt_cross[@]}" -DBUILD_WITH_QT6=ON \
    -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF
}

step qtbase 6.4.2-noopengl-1 build_qtbase
step qtmultimedia 6.4.2-wmf-1 build_qtmultimedia
step curl 7.88.1-schannel-1 build_curl
step md4c 0.4.8-1 build_md4c
step qrencode 4.1.1-1 build_qrencode
step json 3.11.2-1 build_json
step libexif 0.6.24-1 build_libexif
step qcoro 0.12.0-clang-1 build_qcoro
step qtkeychain 0.15.0-1 build_qtkeychain
stage_done "libraries ready"

# The program: clang for mingw (cmake/mingw-w64-x86_64-clang.cmake), without the web engine (and
# without Qt Pdf, which this Qt lacks).
app_build="$cache/build-app"
echo "== windows: the program"
# A build folder configured from another checkout is configured afresh (ccache keeps that cheap).
if [ -f "$app_build/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$app_build/CMakeCache.txt"; then
  rm -f "$app_build/CMakeCache.txt"
fi
# The development service the program reaches on loopback (the smoke test starts one on it).
dev_port="${VELTRO_DEV_SERVICE_PORT:-18250}"
cmake -S "$root" -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$clang_toolchain" \
  -DVELTRO_MINGW_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
  -DVELTRO_WEB_ENGINE=OFF -DVELTRO_BUILD_TESTS=OFF -DVELTRO_BUILD_BENCHMARKS=OFF -DVELTRO_DEV_SERVICE_PORT="$dev_port" \
  >"$cache/build-app.log" 2>&1 ||
  { tail -40 "$cache/build-app.log"; exit 1; }
ninja -C "$app_build" -j "$jobs" >>"$cache/build-app.log" 2>&1 || { grep -A20 FAILED "$cache/build-app.log" | head -60; exit 1; }
stage_done "the program built"

# The folder to ship: the programs, the modules and every DLL they import that is not Windows' own
# (found by reading their import tables; qrencode puts its DLL in lib), Qt's plugins and Qt's Chinese catalogues.
dist="$cache/dist/corvalane"
rm -rf "$dist"
mkdir -p "$dist/translations"
dll_dirs=("$app_build/bin" "$prefix/bin" "$prefix/lib" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
declare -A copied=()
# place <file> <destination folder>: copies the file and, once each, the DLLs it imports.
place() {
  local file="$1" dest="$2" dll dir
  cp "$file" "$dest/"
  while read -r dll; do
    [ -n "${copied[${dll,,}]:-}" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        copied[${dll,,}]=1
        place "$dir/$dll" "$dist"
        break
      fi
    done
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
}
for f in "$app_build"/bin/*.exe "$app_build"/bin/*.dll; do
  # The development service stays on the building machine.
  [ "$(basename "$f")" = veltro_dev_service.exe ] && continue
  copied[$(basename "${f,,}")]=1
  place "$f" "$dist"
done
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qgif.dll imageformats/qico.dll \
  imageformats/qjpeg.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll multimedia/windowsmediaplugin.dll; do
  mkdir -p "$dist/$(dirname "$plugin")"
  place "$prefix/plugins/$plugin" "$dist/$(dirname "$plugin")"
done
cp /usr/share/qt6/translations/{qt,qtbase,qtmultimedia}_zh_CN.qm "$dist/translations/"
echo "== windows: laid out in $dist ($(du -sh "$dist" | cut -f1))"
stage_done "laid out"

[ "$smoke" = 1 ] || exit 0
# Smoke test under Wine (a prefix of its own, fresh from a kept template each run so that no saved
# session skips the welcome page; on Xvfb through Wine's X11 driver): the welcome page, a sign-in by
# text-message code as the demo manager against the development service on loopback, the home and
# the files page. Screenshots land in <cache>/smoke-*.png; the program's request log shows that each
# step reached the service. The development service runs on Linux: VELTRO_DEV_SERVICE, or else a
# Linux build's in build-test/ or build/ of this checkout.
echo "== windows: smoke test under Wine"
service="${VELTRO_DEV_SERVICE:-}"
for candidate in "$root/build-test/bin/veltro_dev_service" "$root/build/bin/veltro_dev_service"; do
  [ -n "$service" ] || { [ -x "$candidate" ] && service="$candidate"; }
done
if [ -z "$service" ]; then
  echo "windows: no development service for the smoke test: build veltro_dev_service for Linux or set VELTRO_DEV_SERVICE" >&2
  exit 1
fi
export WINEDEBUG=-all
template="${TMPDIR:-/tmp}/veltro-windows-wine-template"
export WINEPREFIX="${TMPDIR:-/tmp}/veltro-windows-wine-run"
# The registry reaches the template's files only when its wine server ends: wait for it before a copy.
[ -d "$template" ] || { WINEPREFIX="$template" wineboot -i >/dev/null 2>&1; WINEPREFIX="$template" wineserver -w; }
rm -rf "$WINEPREFIX"
cp -a "$template" "$WINEPREFIX"
rm -f "$cache"/smoke-*.png
service_data="$(mktemp -d)"
# Wine hands no QT_* variables to the program: a batch file sets them.
printf 'set QT_FORCE_STDERR_LOGGING=1\r\nset QT_LOGGING_RULES=veltro.http.debug=true\r\ncorvalane.exe\r\n' >"$dist/smoke.bat"
xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
  dist="$1" cache="$2" port="$3" data="$4" service="$5"
  "$service" --port "$port" --data-folder "$data" >"$cache/smoke-service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 60); do grep -q "^listening" "$cache/smoke-service.log" && break; sleep 1; done
  cd "$dist" && wine cmd /c smoke.bat >"$cache/smoke-wine.log" 2>&1 &
  window=""
  for _ in $(seq 90); do
    sleep 1
    window="$(xdotool search --onlyvisible --name "企业版" 2>/dev/null | head -1)" && [ -n "$window" ] && break
  done
  # click <x> <y>: a click at a point of the 1280x720 window.
  click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 1; }
  sleep 8
  import -window root "$cache/smoke-welcome.png"
  if [ -n "$window" ]; then
    click 223 431          # 登录企业工作台
    sleep 2
    click 578 321          # 验证码登录
    click 638 398          # 手机号
    xdotool type --delay 50 13800000001
    click 578 476          # 验证码
    xdotool type --delay 50 246810
    click 539 519          # 我已阅读并同意以下协议
    import -window root "$cache/smoke-sign-in.png"
    wc -l <"$cache/smoke-wine.log" >"$cache/smoke-home.mark"
    click 802 565          # 登录
    sleep 12
    import -window root "$cache/smoke-home.png"
    wc -l <"$cache/smoke-wine.log" >"$cache/smoke-files.mark"
    click 949 68           # 资料库
    sleep 10
    import -window root "$cache/smoke-files.png"
  fi
  wineserver -k
  kill "$service_pid" 2>/dev/null
  wait' smoke "$dist" "$cache" "$dev_port" "$service_data" "$service"
rm -rf "$service_data" "$dist/smoke.bat"
# Each shown page is not one colour (an empty screen is) and differs from the one before it.
failed=0
previous=""
for page in welcome sign-in home files; do
  shot="$cache/smoke-$page.png"
  spread="$(convert "$shot" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)"
  if ! awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
    echo "windows: the $page page did not show under Wine ($shot)" >&2
    failed=1
  elif [ -n "$previous" ] && [ "$(compare -metric AE "$previous" "$shot" null: 2>&1 || true)" = 0 ]; then
    echo "windows: the $page page looks as the step before ($shot)" >&2
    failed=1
  fi
  previous="$shot"
done
# The requests of each step, answered, in the log after the click that made them: the sign-in and
# the home's workflows after 登录, the listing of the files after 资料库.
check_request() {  # <step> <request>
  if ! tail -n +"$(cat "$cache/smoke-$1.mark" 2>/dev/null || echo 999999)" "$cache/smoke-wine.log" | grep -Eq "Http: $2"; then
    echo "windows: no request \"$2\" after the $1 step under Wine (see $cache/smoke-wine.log)" >&2
    failed=1
  fi
}
check_request home 'POST .*login_with_code\.php.* -> 200'
check_request home 'GET .*enterprise_workflows\.php.* -> 200'
check_request files 'GET .*file_spaces\.php.* -> 200'
rm -f "$cache"/smoke-*.mark
[ "$failed" = 0 ] || exit 1
stage_done "smoke test"
echo "== windows: welcome, sign-in, home and files showed under Wine ($cache/smoke-*.png); done after $(( $(date +%s) - start )) s"
